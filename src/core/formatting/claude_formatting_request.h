// SPDX-License-Identifier: MIT
// The request of a formatting call: the system prompt (base rules, the fixed
// instructions, the mode's style, the glossary, the screen's homonyms and
// text), the user message that wraps the dictation in its tags, and the body
// with the sampling and output format each model family takes. Shared with
// the on-device formatter, which sends the same prompt to a local model.
#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "core/formatting/format_mode.h"

namespace veskaro::ClaudeFormattingRequest {

[[nodiscard]] QJsonObject requestBody(const QString& text, const QString& model, const ResolvedFormatMode& mode,
                                      const QStringList& contextWords, const std::optional<QString>& screenContext,
                                      bool normalizeDigits, const QStringList& homonymAnchors);
// The system prompt for a model: its rules (prompt file included) and the blocks.
[[nodiscard]] QString systemPrompt(const QString& model, const ResolvedFormatMode& mode,
                                   const QStringList& contextWords, const std::optional<QString>& screenContext,
                                   bool normalizeDigits, const QStringList& homonymAnchors);
// The same assembly with the rules given.
[[nodiscard]] QString assemblePrompt(const QString& rules, const ResolvedFormatMode& mode,
                                     const QStringList& contextWords, const std::optional<QString>& screenContext,
                                     bool normalizeDigits, const QStringList& homonymAnchors);
[[nodiscard]] QString userMessage(const QString& text);
[[nodiscard]] const QJsonObject& structuredOutputFormat();

// The prompt's fixed pieces, exposed so that their exact bytes can be checked.
[[nodiscard]] const QString& fixedBlock();
[[nodiscard]] const QString& digitBlock();
[[nodiscard]] const QString& customModeSafetyBlock();
[[nodiscard]] const QString& homonymAnchorsGuidance();

} // namespace veskaro::ClaudeFormattingRequest
