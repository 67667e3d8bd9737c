// SPDX-License-Identifier: MIT
// The guards that decide whether a model's output may replace what the user
// said, for the cloud and the on-device formatter alike. They compare
// "comparable characters": user-perceived characters without white space,
// punctuation and symbols. A refused output is no error: the dictated text is
// used, and the refusal says why (log-safe, never the text).
//
//   "明日は晴れです" → "明日は晴れです。"        accepted
//   "会議は三時からですか" → "会議は三時からです。" refused: the final "か" is lost
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "core/formatting/format_mode.h"

namespace veskaro {

// Why a model's output was not used.
enum class FormattingRefusal {
    CutOff,            // the answer hit its token limit
    ModelRefused,      // the model declined to answer (stop reason "refusal"); any text is partial
    AddedBlankLines,   // more blank lines than the dictation, in a mode that adds none
    NotFaithful,       // too long, or too few of the dictation's character pairs
    DroppedTooMuch,    // too little of the dictation kept
    LostFinalParticle, // a final "が" or "か" went missing
};
// A log-safe Japanese reason.
[[nodiscard]] QString logReason(FormattingRefusal refusal);

// The output to use, or why the dictated text is used instead.
struct FinalizedOutput {
    QString text;
    std::optional<FormattingRefusal> refusal;
};

namespace ClaudeFormattingGuards {

[[nodiscard]] int blankLineCount(const QString& text);
// Nothing when the output is empty once the input tags and outer blanks are gone.
[[nodiscard]] std::optional<QString> finalizeOutput(const QString& raw, const QString& original,
                                                    const ResolvedFormatMode& mode, bool normalizeDigits);
[[nodiscard]] std::optional<FinalizedOutput> finalize(const QString& raw, const QString& original,
                                                      const ResolvedFormatMode& mode, bool normalizeDigits);
[[nodiscard]] bool isFaithful(const QString& input, const QString& output, bool normalizeDigits);
[[nodiscard]] QStringList comparableCharacters(const QString& text);
[[nodiscard]] bool retainsFinalParticle(const QString& input, const QString& output);
// The retention test shared with the on-device formatter.
[[nodiscard]] bool retainsEnough(const QString& input, const QString& output, bool normalizeDigits,
                                 int minimumInputLength);
// The text without the input tags, trimmed at both ends.
[[nodiscard]] QString strippingInputTags(const QString& raw);

} // namespace ClaudeFormattingGuards
} // namespace veskaro
