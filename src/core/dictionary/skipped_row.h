// SPDX-License-Identifier: MIT
// A line of a user's file that an import left out, and why, so that the
// import can say so instead of dropping it in silence or taking it in
// wrongly:
//
//   {3, BrokenQuote} → "3行目: 引用符（"）が閉じていません"
//
// Blank lines and comment lines are no such rows: they are meant to be left out.
#pragma once

#include <QList>
#include <QString>

namespace veskaro {

struct SkippedRow {
    enum class Reason {
        BrokenQuote, // a quoted value never closed, or text after its closing quote
        NoPattern,   // a dictionary row with cells but an empty 変換元
        NoTrigger,   // a snippet row with cells but an empty 合言葉
        NoContent,   // a snippet row with a 合言葉 but an empty 本文
    };
    int line = 0; // in the file, counted from 1
    Reason reason = Reason::BrokenQuote;

    [[nodiscard]] static QString reasonText(Reason reason);
    // "3行目: 変換元が空です"
    [[nodiscard]] QString description() const;
    bool operator==(const SkippedRow&) const = default;

    // The list as the import's dialog shows it: one line each, the first
    // `shown` of them, then how many more.
    [[nodiscard]] static QString listText(const QList<SkippedRow>& rows, qsizetype shown);
};

} // namespace veskaro
