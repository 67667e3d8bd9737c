// SPDX-License-Identifier: MIT
// The formatting step of a finished dictation, between the text chain's two
// halves: the mode the spoken commands left in force, whether a language
// model formats the text and which one, what the user is told when the chosen
// one cannot be used, and how a text of several lines is formatted line by
// line so that a failed call never loses a line.
//   "メールモード 明日の会議は…" (forced mail)   → the mail mode, formatted
//   a snippet, the numbers mode, "@整形なし"      → no formatter call at all
// A password field's text never goes to the cloud: Claude is not chosen for it.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/formatting/format_mode.h"
#include "core/formatting/formatter_engine_kind.h"

namespace veskaro::FormattingStep {

// Shorter texts are not worth a formatter's time (counted after the rules).
inline constexpr qsizetype kMinimumCharacters = 12;

// The mode one dictation is formatted in once its spoken commands ran: the
// mode chosen at the start, a built-in one a command switched to, or for a
// spoken "automatic" the application-routed mode judged at the start.
[[nodiscard]] ResolvedFormatMode modeAfterCommands(const std::optional<FormatMode>& forced,
                                                   const ResolvedFormatMode& atStart,
                                                   const std::optional<ResolvedFormatMode>& autoAtStart);

struct Inputs {
    ResolvedFormatMode mode = ResolvedFormatMode::standard(); // after the spoken commands
    QString rulesText;        // the text after the dictionary's rules
    bool isSnippet = false;
    bool skipCommand = false; // the spoken "no formatting" command
    bool isMeasurement = false;
    bool formatterSetting = false; // the user's switch as set
    bool formatterEnabled = false; // in force now (privacy mode and a measurement decide too)
    FormatterEngineKind engineInForce = FormatterEngineKind::OnDevice;
    bool claudeAllowedAtStart = false; // the start found Claude chosen and switched on
    bool secureField = false;
    bool cancelled = false; // Esc inside the cancel window
    // The user chose formatting or its engine; false for a fresh install's
    // defaults, whose local server the user may never have heard of.
    bool formattingChosen = true;
    // Asked only for the formatter chosen: each may cost a look-up.
    std::function<bool()> claudeKeyPresent;
    std::function<bool()> onDeviceAvailable;
    // Why the local model cannot run, in the user's words.
    std::function<std::optional<QString>()> onDeviceUnavailableText;
};

struct Plan {
    FormatterEngineKind engine = FormatterEngineKind::OnDevice;
    bool runs = false;
    // The formatter the user wants cannot be used: the text goes in as
    // spoken and this says why.
    std::optional<QString> unusableReason;
    // Whether the dictation ends in a notice of it. Not for the on-device
    // formatter of a fresh install's defaults: nobody chose it, and the
    // first-run checklist and the settings say what it needs.
    bool tellsUser = false;
    // The user wanted formatting and the chosen formatter can run: a reason
    // told earlier no longer holds.
    bool usable = false;
};

[[nodiscard]] Plan plan(const Inputs& inputs);

// The history's note for a text that went in unformatted, and the notice.
[[nodiscard]] QString historySkipNote(const QString& reason);
[[nodiscard]] QString skipNotice(const QString& reason);

// One formatter call; nothing back leaves the text as it was.
using FormatOne = std::function<QCoro::Task<std::optional<QString>>(QString)>;

struct Outcome {
    QString text;
    bool formatted = false; // the dictionary runs again over a formatter's words
    std::optional<QString> formatterOutput;
    std::optional<FormatterEngineKind> formatter;
    int formattedLines = 0;
};

// Formats `text` (the chain's prepared text) with `formatOne`. A mode that may
// restructure, or a single line, goes whole; otherwise each line long enough
// goes alone and a line that comes back empty-handed stays as spoken.
// `stopped` is asked before every call: once it says so no further text
// leaves, and `formatOne` is not called again.
[[nodiscard]] QCoro::Task<Outcome> run(QString text, QString rulesText, ResolvedFormatMode mode,
                                       FormatterEngineKind engine, FormatOne formatOne,
                                       std::function<bool()> stopped);

} // namespace veskaro::FormattingStep
