// SPDX-License-Identifier: MIT
// The CSV form of the snippets, in the program's CSV dialect (csv_core.h):
// four columns 合言葉, 本文, メモ, 更新日時, headers matched by a few
// accepted names in any case, and a template that explains itself in
// comment lines. A row whose trigger begins with "# " or "// " is a comment.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/dictionary/skipped_row.h"
#include "core/dictionary/snippet_store.h"

namespace veskaro::SnippetCSV {

[[nodiscard]] QByteArray encode(const QList<SnippetStore::Snippet>& snippets);
[[nodiscard]] QByteArray templateData();
// UTF-8 (with or without the mark), UTF-16 with a mark or Shift-JIS; nullopt
// when the bytes decode as none of them.
[[nodiscard]] std::optional<QString> decodeText(const QByteArray& bytes);
// The snippets of a snippet CSV, and the rows left out with their reasons:
// a row whose quotes are broken, one without a 合言葉 or without a 本文. A row
// shorter than the header has empty cells where it stops; cells beyond the
// header are no part of it. Blank and comment rows are left out without a
// word. nullopt when the text is not a snippet CSV (no 合言葉 column).
struct Read {
    QList<SnippetStore::Snippet> snippets;
    QList<SkippedRow> skipped;
    bool operator==(const Read&) const = default;
};
[[nodiscard]] std::optional<Read> read(const QString& text);
// read() without the list of rows left out.
[[nodiscard]] std::optional<QList<SnippetStore::Snippet>> parse(const QString& text);

} // namespace veskaro::SnippetCSV
