// SPDX-License-Identifier: MIT
// The base rules at the head of every formatting prompt: one built-in text per
// model family, or the user's own text from "format-prompt.txt" in the data
// folder, read afresh for every request so that an edit applies at once.
#pragma once

#include <optional>

#include <QString>

namespace veskaro::ClaudeFormattingRules {

// The haiku-4 family's rules (1705 bytes of UTF-8, no final line feed).
[[nodiscard]] const QString& defaultRules();
// The rules of newer models (3866 bytes of UTF-8, no final line feed).
[[nodiscard]] const QString& newerModelRules();

// <data folder>/format-prompt.txt
[[nodiscard]] QString promptFilePath();

// The prompt file's text trimmed at both ends; nothing when it is missing,
// unreadable, not UTF-8 or blank.
[[nodiscard]] std::optional<QString> customRulesText();

// The rules for a model id: the family's built-in text, or the custom rules
// unless they merely repeat the other family's built-in text.
[[nodiscard]] QString rules(const QString& modelId, const std::optional<QString>& custom);

// rules() with the prompt file's current content, for "claude-haiku-4-5" / any model.
[[nodiscard]] QString activeRules();
[[nodiscard]] QString activeRules(const QString& modelId);
[[nodiscard]] bool customRulesActive();

// Writes the haiku-4 family's rules and one line feed when no prompt file
// exists; failures are ignored and an existing file, even empty, stays.
void ensurePromptFileExists();

} // namespace veskaro::ClaudeFormattingRules
