// SPDX-License-Identifier: MIT
// Spoken editing and mode commands: a marker word ("アットマーク", "@") and a
// command word, carried out on the recognised text.
//
//   今日は、アットマーク改行、晴れ          → 今日は\n晴れ
//   一文目です。二文目です。アットマーク削除 → 一文目です。
//   アットマークメール よろしくお願いします  → よろしくお願いします, mode "mail"
//
// Left alone: command words without the marker (メモを取る), and line breaks
// at either end of the result.
#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace veskaro::SpokenCommands {

// What the commands did. A mode is named by the case name under which the
// formatting mode is stored ("standard", "mail", "chat", "memo", "meeting",
// "todo", "prompt", "numbers", "auto").
struct Result {
    QString text;
    std::optional<QString> forcedMode = std::nullopt; // the last mode command applied
    bool skipFormatting = false;         // "そのまま"
    bool copyOnly = false;               // "コピー"
    QStringList appliedCommands = {};    // one label per command, in order
    bool appliedNonModeCommand = false;

    // The forced mode, when the utterance held nothing but mode switches.
    [[nodiscard]] std::optional<QString> modeSwitchOnly() const;

    friend bool operator==(const Result&, const Result&) = default;
};

// `now` is read in `zone` for the date and time commands; the pipeline passes
// the clock's time and the system zone.
[[nodiscard]] Result apply(const QString& text, const QDateTime& now,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// Phrases offered to recognisers as hints.
[[nodiscard]] const QStringList& hintPhrases();

// The display name of a built-in formatting mode, by its case name; empty for
// an unknown name.
[[nodiscard]] QString modeDisplayName(const QString& modeName);

} // namespace veskaro::SpokenCommands
