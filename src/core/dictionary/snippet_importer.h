// SPDX-License-Identifier: MIT
// Bringing a snippet CSV the user picked into the snippet file, and writing
// the file out as CSV. The import merges by trigger: the same trigger, or one
// that normalises alike, replaces the stored text when it differs and is
// skipped when it does not; anything else is added, up to the store's cap.
//
//   合言葉 "マイアドレス" over a stored "まいあどれす"  → updated in place
//   the same row twice in one file                     → one snippet
//
// A row without a trigger or without content is left out, never stored empty;
// the import names it with its line.
#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/dictionary/import_undo.h"
#include "core/dictionary/skipped_row.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/expected.h"
#include "core/kit/files.h"

namespace veskaro {

class SnippetImporter {
public:
    using Snippet = SnippetStore::Snippet;

    struct Result {
        int added = 0;
        int updated = 0;
        int skipped = 0;
        [[nodiscard]] bool isEmpty() const { return added == 0 && updated == 0; }
        bool operator==(const Result&) const = default;
    };
    enum class Error { Unreadable, UnrecognizedFormat, TooLarge, TooManyEntries };
    [[nodiscard]] static QString description(Error error);
    struct Failure {
        std::optional<Error> importError;
        std::optional<SnippetStore::SaveError> saveError;
        [[nodiscard]] QString description() const;
        [[nodiscard]] QString logDescription() const;
    };
    struct Merged {
        QList<Snippet> snippets;
        Result result;
    };
    // An import of a file the user picked: what the merge did, the rows it
    // left out and why, and the way back (absent when nothing was written).
    struct FileImport {
        Result result;
        QList<SkippedRow> skippedRows;
        std::shared_ptr<const ImportUndo> undo;
    };

    static constexpr qint64 kMaxFileBytes = 5 * 1024 * 1024;

    // Imports into and exports from `store`; the merge is stamped with its
    // clock and announced where the store announces its saves.
    explicit SnippetImporter(SnippetStore store);

    // Reads a CSV the user picked and merges it by normalised trigger.
    [[nodiscard]] Expected<FileImport, Failure> importCSV(const QString& path) const;
    Expected<void, files::FileError> exportCSV(const QString& destination) const;

    [[nodiscard]] static Expected<Merged, Error> merge(const QList<Snippet>& incoming, const QList<Snippet>& stored,
                                                       qsizetype cap, const QDateTime& now);

private:
    SnippetStore m_store;
};

} // namespace veskaro
