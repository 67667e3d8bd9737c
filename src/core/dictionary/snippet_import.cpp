// SPDX-License-Identifier: MIT
// Snippet CSV import, merge and export.
#include <QFileInfo>
#include <QSet>

#include "core/dictionary/snippet_csv.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/clock.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Merges a snippet CSV into the stored list and writes that list out again as CSV. importCSV()
// checks the size, then reads, decodes and parses the file, and hands the rows with the loaded
// list to mergeImport(), which works on lists alone; the outcome is saved only if it holds a
// change. Failures travel as an ImportFailure carrying either an import error or a save error,
// with one wording for the user and another for the log.
QString SnippetStore::description(ImportError error)
{
    switch (error) {
    case ImportError::Unreadable:
        return QStringLiteral("ファイルを読み込めませんでした");
    case ImportError::UnrecognizedFormat:
        return QStringLiteral("対応していない形式です（「合言葉」列のあるCSVを選んでください）");
    case ImportError::TooLarge:
        return QStringLiteral("ファイルが大きすぎます（最大 5MB まで）");
    case ImportError::TooManyEntries:
        return QStringLiteral("定型文が多すぎます（最大 ") + QString::number(maxImportCount) + QStringLiteral(" 件まで）");
    }
    return {};
}

// The import error is looked at first; with neither error set the text is empty.
QString SnippetStore::ImportFailure::description() const
{
    if (importError)
        return SnippetStore::description(*importError);
    return saveError ? saveError->description() : QString();
}

QString SnippetStore::ImportFailure::logDescription() const
{
    if (importError) {
        switch (*importError) {
        case ImportError::Unreadable:
            return QStringLiteral("定型文の読み込みに失敗しました: ファイルを読めません");
        case ImportError::UnrecognizedFormat:
            return QStringLiteral("定型文の読み込みに失敗しました: 形式を認識できません");
        case ImportError::TooLarge:
            return QStringLiteral("定型文の読み込みに失敗しました: ファイルが大きすぎます");
        case ImportError::TooManyEntries:
            return QStringLiteral("定型文の読み込みに失敗しました: 項目が多すぎます");
        }
    }
    return saveError ? saveError->logDescription() : QString();
}

Expected<SnippetStore::ImportResult, SnippetStore::ImportFailure> SnippetStore::importCSV(const QString& path) const
{
    auto fail = [](ImportError e) { return unexpected(ImportFailure{e, std::nullopt}); };
    const QFileInfo info(path);
    // Checked before reading, so that an oversized file is not loaded into memory.
    if (info.exists() && info.isFile() && info.size() > kMaxImportBytes)
        return fail(ImportError::TooLarge);
    auto bytes = files::readAll(path);
    if (!bytes)
        return fail(ImportError::Unreadable);
    // Checked again on the bytes actually read, since the file may have grown meanwhile or may not
    // have been reported as a regular file above.
    if (bytes->size() > kMaxImportBytes)
        return fail(ImportError::TooLarge);
    const std::optional<QString> text = SnippetCSV::decodeText(*bytes);
    if (!text)
        return fail(ImportError::Unreadable);
    const auto incoming = SnippetCSV::parse(*text);
    if (!incoming)
        return fail(ImportError::UnrecognizedFormat);

    auto merged = mergeImport(*incoming, load(), maxImportCount, m_clock->now());
    if (!merged)
        return fail(merged.error());
    // When the rows bring no change, the snippet file is not rewritten and the call still
    // succeeds.
    if (!merged->result.isEmpty()) {
        if (auto saved = save(File{merged->snippets}); !saved)
            return unexpected(ImportFailure{std::nullopt, saved.error()});
    }
    return merged->result;
}

// Matches each incoming row in three steps: a position with the same trigger, then one with the
// same normalised key, then the position this import last used for that key. A row that matches
// none is appended. Works on a copy of `stored`, so a failure leaves no partial list behind.
Expected<SnippetStore::Merged, SnippetStore::ImportError>
SnippetStore::mergeImport(const QList<Snippet>& incoming, const QList<Snippet>& stored, qsizetype cap,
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
        const QString key = normalize(result[k].trigger);
        if (!key.isEmpty())
            byKey[key].append(k);
    }
    // Positions are held in list order, so the earliest one not yet taken wins.
    auto firstUnconsumed = [&](const QList<qsizetype>& positions) -> std::optional<qsizetype> {
        for (qsizetype p : positions)
            if (!consumed.contains(p))
                return p;
        return std::nullopt;
    };
    // An equal row leaves the stored snippet untouched, its date included; a differing one
    // replaces it whole and is stamped with `now`.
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
        const QString key = normalize(snippet.trigger);
        if (key.isEmpty() || snippet.content.isEmpty())
            continue;
        // Exact spelling goes first: with "まいあどれす" at 0 and "マイアドレス" at 1, an incoming "マイアドレス"
        // takes 1, although both share a key.
        std::optional<qsizetype> candidate = firstUnconsumed(byTrigger.value(snippet.trigger));
        if (!candidate)
            candidate = firstUnconsumed(byKey.value(key));
        if (candidate) {
            // Taken even when the row turns out equal, so that a second row with this key moves on
            // to the next stored snippet sharing it.
            consumed.insert(*candidate);
            assigned[key] = *candidate;
            skipOrReplace(*candidate, snippet);
            continue;
        }
        // Reached when the file has more rows for a key than the list has positions; the last such
        // row wins instead of adding a duplicate.
        if (const auto it = assigned.constFind(key); it != assigned.cend()) {
            skipOrReplace(*it, snippet);
            continue;
        }
        // Only additions count against the cap: a full list still takes updates, but the first new
        // trigger fails the whole import.
        if (result.size() >= cap)
            return unexpected(ImportError::TooManyEntries);
        const qsizetype at = result.size();
        result.append(snippet);
        result.last().updatedAt = now;
        // Indexed at once, so later rows of the same file find the new snippet.
        byTrigger[snippet.trigger].append(at);
        byKey[key].append(at);
        assigned[key] = at;
        ++merged.result.added;
    }
    return merged;
}

// The dates are exported, but mergeImport() stamps its own time on what it adds or replaces, so
// they do not come back with a later import.
Expected<void, files::FileError> SnippetStore::exportCSV(const QString& destination) const
{
    return files::writeAtomically(destination, SnippetCSV::encode(load()));
}

} // namespace veskaro
