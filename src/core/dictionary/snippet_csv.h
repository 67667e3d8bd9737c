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

#include "core/dictionary/snippet_store.h"

namespace veskaro::SnippetCSV {

[[nodiscard]] QByteArray encode(const QList<SnippetStore::Snippet>& snippets);
[[nodiscard]] QByteArray templateData();
// UTF-8 (with or without the mark), UTF-16 with a mark or Shift-JIS; nullopt
// when the bytes decode as none of them.
[[nodiscard]] std::optional<QString> decodeText(const QByteArray& bytes);
// nullopt when the text is not a snippet CSV (no 合言葉 column).
[[nodiscard]] std::optional<QList<SnippetStore::Snippet>> parse(const QString& text);

} // namespace veskaro::SnippetCSV
