// SPDX-License-Identifier: MIT
// The text stages of a dictation, in the one order both passes run them: the
// finished dictation's and the live preview's of a partial result, which
// leaves out the stages that only a whole dictation can answer (snippet,
// number normaliser, second dictionary pass, corrections, sentence-end trim).
// Formatting sits in the middle and is asynchronous, so the chain is two
// calls: prepare() up to the text handed to the formatter, finish() after it.
// The snippet store and the user dictionary come in as functions, so that the
// chain knows neither.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "core/text/emoji_palette.h"
#include "core/text/mode_traits.h"
#include "core/text/spoken_commands.h"

namespace veskaro::DictationTextChain {

enum class Pass {
    Final,       // a finished dictation, before and after its formatting
    LivePreview, // a partial result shown on the recording panel
};

struct Settings {
    Pass pass = Pass::Final;
    bool spokenCommands = true;
    bool voiceNewline = false; // a 「改行」 said on its own is a line break
    bool convertSpokenSymbols = true;
    bool convertSpokenEmoji = true;
    bool normalizeDigits = true;
    bool voiceSpeedMeasurement = false; // also: no emoji-list request
};

struct Neighbours {
    // The snippet whose trigger the text is, or nothing.
    std::function<std::optional<QString>(const QString&)> matchSnippet;
    // The user dictionary's rules, compiled before the dictation
    // (CompiledDictionary::applier): applying them reads no file.
    std::function<QString(const QString&)> applyDictionary;
    // The formatting mode in force once the spoken commands ran (a command
    // may have switched it): resolved once, by the caller, who keeps the whole
    // mode for the formatting step. Without it a switched-to built-in mode
    // counts, and otherwise the standard one.
    std::function<ModeTraits(const std::optional<FormatMode>& forced)> resolveMode;
};

struct Prepared {
    QString text; // what the formatting step receives
    QString clearedText; // after the restart command and the emoji-list request
    QString rulesText;   // after the dictionary's rules (the command text for a snippet)
    SpokenCommands::Result commands;
    std::optional<EmojiPalette::Request> emojiPalette;
    bool isSnippet = false;
    ModeTraits mode;                // in effect after a spoken mode switch (commands.forcedMode names it)
    bool numbersNormalized = false; // the number normaliser stood in for formatting
};

[[nodiscard]] Prepared prepare(const QString& recognised, const Settings& settings, const Neighbours& neighbours,
                               const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());

// `formatted` is the formatting step's result (the prepared text itself when
// nothing formatted it); `wasFormatted` says whether the dictionary runs again
// over a formatter's words.
[[nodiscard]] QString finish(const Prepared& prepared, const QString& formatted, bool wasFormatted,
                             const Settings& settings, const Neighbours& neighbours);

} // namespace veskaro::DictationTextChain
