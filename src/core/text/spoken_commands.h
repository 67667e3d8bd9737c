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

#include "core/text/built_in_format_mode.h"

namespace veskaro::SpokenCommands {

// What the commands did.
struct Result {
    QString text;
    std::optional<FormatMode> forcedMode = std::nullopt; // the last mode command applied
    bool skipFormatting = false;         // "そのまま"
    bool copyOnly = false;               // "コピー"
    QStringList appliedCommands = {};    // one label per command, in order
    bool appliedNonModeCommand = false;

    // The forced mode, when the utterance held nothing but mode switches.
    [[nodiscard]] std::optional<FormatMode> modeSwitchOnly() const;

    friend bool operator==(const Result&, const Result&) = default;
};

// `now` is read in `zone` for the date and time commands; the pipeline passes
// the clock's time and the system zone.
[[nodiscard]] Result apply(const QString& text, const QDateTime& now,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// Phrases offered to recognisers as hints.
[[nodiscard]] const QStringList& hintPhrases();

} // namespace veskaro::SpokenCommands
