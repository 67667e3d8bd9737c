// SPDX-License-Identifier: MIT
// The one CSV dialect of the program, made to travel through spreadsheet
// programs: written as UTF-8 with a byte-order mark and CR LF line ends, with
// every value a spreadsheet would take for a formula guarded by a leading
// apostrophe; read back from what such programs save (UTF-8 with or without
// the mark, UTF-16 with a mark, Shift-JIS; comma or TAB separators).
//
// Bytes that do not decode fail the decoding: no character is ever replaced.
//
//   ["=1+1", "a,b"] → '=1+1,"a,b"
//   ["-1,5"]        → "'-1,5"
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace veskaro::CSVCore {

using Record = QStringList;
using Table = QList<Record>;

// = + - @ ' TAB CR
[[nodiscard]] const QSet<char32_t>& formulaInjectionTriggers();

[[nodiscard]] QByteArray encode(const Table& table);
[[nodiscard]] QString row(const Record& record);
// Frames finished lines as a file: the mark, the lines joined and ended by CR LF.
[[nodiscard]] QByteArray wrap(const QStringList& lines);

[[nodiscard]] std::optional<QString> decodeText(const QByteArray& bytes);
[[nodiscard]] QChar detectDelimiter(const QString& text);
[[nodiscard]] Table parseRecords(const QString& text, QChar delimiter);
[[nodiscard]] QString stripFormulaInjectionGuard(const QString& field);

// A user's file as records: the delimiter detected, every cell without its
// formula guard.
[[nodiscard]] Table readTable(const QString& text);

// A record of a user's file with the line it starts on (the first line is 1).
struct NumberedRecord {
    Record fields;
    int line = 0;
    bool operator==(const NumberedRecord&) const = default;
};
// A user's file read as readTable() reads it, except that a record whose
// quotes are broken — a quoted value never closed, or text other than spaces
// after a closing quote — is left out and named by its first line, and
// reading goes on at the line after that: one stray quote costs its own
// line, never the rest of the file.
struct CheckedTable {
    QList<NumberedRecord> records;
    QList<int> brokenQuoteLines;
    // Whether the first record stands before any broken one: a header to go by.
    [[nodiscard]] bool hasHeader() const
    {
        return !records.isEmpty() && (brokenQuoteLines.isEmpty() || records.front().line < brokenQuoteLines.front());
    }
    bool operator==(const CheckedTable&) const = default;
};
[[nodiscard]] CheckedTable readCheckedTable(const QString& text);
[[nodiscard]] CheckedTable readCheckedTable(const QString& text, QChar delimiter);
// For each key (its accepted header names, lower case), the first column whose
// header cell, without U+FEFF, trimmed and lower-cased, is one of them; -1
// when no column is. A column serves one key only, the first that accepts it.
[[nodiscard]] QList<qsizetype> headerColumns(const Record& header, const QList<QStringList>& aliases);

} // namespace veskaro::CSVCore
