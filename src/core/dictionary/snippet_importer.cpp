// SPDX-License-Identifier: MIT
#include "core/dictionary/snippet_importer.h"

#include <QFileInfo>
#include <QSet>

#include "core/dictionary/snippet_csv.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

// Carries out an import the user can take back. importCSV() takes a file through size check,
// decoding and SnippetCSV::read(), then merges the rows into the store's list, saves the list if
// it changed and builds an undo from the list as it was before. merge() is static and gets its cap
// and time as arguments, so it touches neither file nor clock. Rows the reader refused travel
// beside the merge result, so the caller can list them.
SnippetImporter::SnippetImporter(SnippetStore store) : m_store(std::move(store)) {}

QString SnippetImporter::description(Error error)
{
    switch (error) {
    case Error::Unreadable:
        return QStringLiteral("ファイルを読み込めませんでした");
    case Error::UnrecognizedFormat:
        return QStringLiteral("対応していない形式です（「合言葉」列のあるCSVを選んでください）");
    case Error::TooLarge:
        // The 5MB is fixed text, unlike the entry count below, so it has to be changed together
        // with kMaxFileBytes.
        return QStringLiteral("ファイルが大きすぎます（最大 5MB まで）");
    case Error::TooManyEntries:
        return QStringLiteral("定型文が多すぎます（最大 ") + QString::number(SnippetStore::maxImportCount) + QStringLiteral(" 件まで）");
    }
    return {};
}

QString SnippetImporter::Failure::description() const
{
    if (importError)
        return SnippetImporter::description(*importError);
    return saveError ? saveError->description() : QString();
}

// Log wording, kept apart from description(): it names the operation that failed as well as the
// cause.
QString SnippetImporter::Failure::logDescription() const
{
    if (importError) {
        switch (*importError) {
        case Error::Unreadable:
            return QStringLiteral("定型文の読み込みに失敗しました: ファイルを読めません");
        case Error::UnrecognizedFormat:
            return QStringLiteral("定型文の読み込みに失敗しました: 形式を認識できません");
        case Error::TooLarge:
            return QStringLiteral("定型文の読み込みに失敗しました: ファイルが大きすぎます");
        case Error::TooManyEntries:
            return QStringLiteral("定型文の読み込みに失敗しました: 項目が多すぎます");
        }
    }
    return saveError ? saveError->logDescription() : QString();
}

Expected<SnippetImporter::FileImport, SnippetImporter::Failure> SnippetImporter::importCSV(const QString& path) const
{
    auto fail = [](Error e) { return unexpected(Failure{e, std::nullopt}); };
    const QFileInfo info(path);
    // The limit itself is allowed: 5,242,880 bytes pass, one more is TooLarge.
    if (info.exists() && info.isFile() && info.size() > kMaxFileBytes)
        return fail(Error::TooLarge);
    auto bytes = files::readAll(path);
    if (!bytes)
        return fail(Error::Unreadable);
    if (bytes->size() > kMaxFileBytes)
        return fail(Error::TooLarge);
    const std::optional<QString> text = SnippetCSV::decodeText(*bytes);
    if (!text)
        return fail(Error::Unreadable);
    auto incoming = SnippetCSV::read(*text);
    if (!incoming)
        return fail(Error::UnrecognizedFormat);

    // An open editor's pending edits reach the file before the merge reads it.
    m_store.notifications().postWillImport();
    // What the undo puts back; a file that cannot be read gives none.
    auto before = m_store.loadChecked();
    // If the checked load failed, the merge goes on from what load() gives, but `before` stays
    // empty and no undo is offered.
    auto merged = merge(incoming->snippets, before ? *before : m_store.load(), SnippetStore::maxImportCount,
                        m_store.clock().now());
    if (!merged)
        return fail(merged.error());
    // Two kinds of skip are reported: result.skipped counts rows equal to what is stored,
    // skippedRows lists rows refused for their quotes, trigger or content.
    FileImport done{merged->result, std::move(incoming->skipped), nullptr};
    // With nothing added or updated there is no save and no undo, yet the refused rows are still
    // returned.
    if (!merged->result.isEmpty()) {
        if (auto saved = m_store.save(SnippetStore::File{merged->snippets}); !saved)
            return unexpected(Failure{std::nullopt, saved.error()});
        // Has to follow the save, so that the undo is given the bytes this import left in the
        // file.
        const auto written = ImportUndo::bytesAt(m_store.storePath());
        if (before && written) {
            // The callbacks hold their own copies of the store and the old list, so the undo can
            // outlive this importer.
            done.undo = std::make_shared<const ImportUndo>(
                m_store.storePath(), *written,
                [store = m_store, list = *before] { return store.save(SnippetStore::File{list}).hasValue(); },
                [store = m_store] { store.notifications().postWillImport(); });
        }
    }
    return done;
}

// Pairs incoming rows with list positions one to one as long as free ones remain. Example: nothing
// is stored and the file has the same row three times. The first is appended at 0, the second
// finds 0 through byTrigger and is skipped as equal, the third finds 0 taken, falls back to
// `assigned` and is skipped too: added 1, skipped 2.
Expected<SnippetImporter::Merged, SnippetImporter::Error>
SnippetImporter::merge(const QList<Snippet>& incoming, const QList<Snippet>& stored, qsizetype cap,
                       const QDateTime& now)
{
    Merged merged{stored, {}};
    QList<Snippet>& result = merged.snippets;
    QSet<qsizetype> consumed;
    QHash<QString, QList<qsizetype>> byTrigger;
    QHash<QString, QList<qsizetype>> byKey;
    QHash<QString, qsizetype> assigned; // what this import last put under a key
    for (qsizetype k = 0; k < result.size(); ++k) {
        byTrigger[result[k].trigger].append(k);
        const QString key = SnippetStore::normalize(result[k].trigger);
        // A trigger that normalises to nothing gets no key, or all such snippets would match one
        // another.
        if (!key.isEmpty())
            byKey[key].append(k);
    }
    auto firstUnconsumed = [&](const QList<qsizetype>& positions) -> std::optional<qsizetype> {
        for (qsizetype p : positions)
            if (!consumed.contains(p))
                return p;
        return std::nullopt;
    };
    // Counts rows, not snippets: two differing rows landing on one position add two to `updated`.
    auto skipOrReplace = [&](qsizetype at, const Snippet& snippet) {
        if (result[at].recencyContent() == snippet.recencyContent()) {
            ++merged.result.skipped;
            return;
        }
        result[at] = snippet;
        result[at].updatedAt = now;
        ++merged.result.updated;
    };

    for (const Snippet& snippet : incoming) {
        const QString key = SnippetStore::normalize(snippet.trigger);
        // Left out without being counted in the result; this also covers a trigger that is not
        // empty but normalises to nothing.
        if (key.isEmpty() || snippet.content.isEmpty())
            continue;
        std::optional<qsizetype> candidate = firstUnconsumed(byTrigger.value(snippet.trigger));
        if (!candidate)
            candidate = firstUnconsumed(byKey.value(key));
        if (candidate) {
            consumed.insert(*candidate);
            assigned[key] = *candidate;
            skipOrReplace(*candidate, snippet);
            continue;
        }
        // Without this step, a surplus row for a key whose positions are all taken would be
        // appended as a duplicate.
        if (const auto it = assigned.constFind(key); it != assigned.cend()) {
            skipOrReplace(*it, snippet);
            continue;
        }
        // With a cap of 3 and 3 stored, a row that changes one of them passes, while a new trigger
        // ends the import before anything is saved.
        if (result.size() >= cap)
            return unexpected(Error::TooManyEntries);
        // The size before appending is the new snippet's position. Positions stay valid
        // throughout, because the list only grows and is never reordered.
        const qsizetype at = result.size();
        result.append(snippet);
        result.last().updatedAt = now;
        byTrigger[snippet.trigger].append(at);
        byKey[key].append(at);
        assigned[key] = at;
        ++merged.result.added;
    }
    return merged;
}

// Exports the stored list as it is on disk at the time; unlike importCSV(), it posts no
// notification beforehand.
Expected<void, files::FileError> SnippetImporter::exportCSV(const QString& destination) const
{
    return files::writeAtomically(destination, SnippetCSV::encode(m_store.load()));
}

} // namespace veskaro
