// SPDX-License-Identifier: MIT
// The CSV form of the user dictionary: one row per replacement rule, per
// recognition hint and per loose context word. A row with an empty 変換先 is a
// hint; a row with one is a rule.
//
// Rows written by this program also carry a 種別 cell ("ルール" on rule rows),
// so that a rule comes back exactly as it went out: a deletion rule (empty
// 変換先) stays a rule, and a pattern or replacement of white space keeps it.
// Files without that column (written by hand or by older versions) read as
// they always did. Besides the listed header names, the editor's own words
// for the two sides (誤認識される表記, 正しい表記) name those columns.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

#include "core/dictionary/skipped_row.h"
#include "core/dictionary/user_dictionary.h"

namespace veskaro::DictionaryCSV {

[[nodiscard]] QByteArray encode(const UserDictionary::File& file);
[[nodiscard]] QByteArray templateData();
// The entries of a dictionary CSV, and the rows left out with their reasons:
// a row whose quotes are broken, one with cells but no 変換元. A row shorter
// than the header has empty cells where it stops ("ほげ,ホゲ" under the
// template's eight columns is a rule); cells beyond the header are no part of
// it. Blank and comment rows are left out without a word. nullopt when the
// text is not a dictionary CSV (no 変換元 column).
struct Read {
    UserDictionary::File file;
    QList<SkippedRow> skipped;
    bool operator==(const Read&) const = default;
};
[[nodiscard]] std::optional<Read> read(const QString& text);
// read() without the list of rows left out.
[[nodiscard]] std::optional<UserDictionary::File> parse(const QString& text);
[[nodiscard]] std::optional<QString> decodeText(const QByteArray& bytes);

} // namespace veskaro::DictionaryCSV
