// SPDX-License-Identifier: MIT
// Bringing outside content into the dictionary and writing it out: reading
// and recognising a file the user picked (the dictionary's own JSON, a JSON
// array of words or of rule objects, the dictionary CSV, plain lines), the
// deep judgement of its regular-expression rules, the merge into the stored
// file, and the two exports.
//
//   「ぐーぐる→Google」 (a line)          → a rule
//   「ほげ,ホゲ,false」 (a line, no header) → the rule ほげ → 「ホゲ,false」
//   「"壊れた,行」 (a line)                → left out: "1行目: 引用符（"）が閉じていません"
//   ["語", "尾瑠弁電"] (a JSON array)      → two hints
//
// A regular-expression rule comes in only when the deep judgement found it
// safe; the merge never changes what is stored except by adding and updating.
#pragma once

#include <atomic>
#include <chrono>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/dictionary/user_dictionary.h"

namespace veskaro::DictionaryImporter {

using File = UserDictionary::File;
using ImportError = UserDictionary::ImportError;
using ImportFailure = UserDictionary::ImportFailure;
using ImportResult = UserDictionary::ImportResult;
using RegexVerdicts = UserDictionary::RegexVerdicts;

using FileImport = UserDictionary::FileImport;

// A file recognised: its entries, the lines left out and why, and whether
// it was read as plain lines (no JSON, no CSV header).
struct Recognised {
    File file;
    QList<SkippedRow> skipped;
    bool plainText = false;
    bool operator==(const Recognised&) const = default;
};
[[nodiscard]] Expected<Recognised, ImportError> readFile(const QString& path);
[[nodiscard]] std::optional<Recognised> recognise(const QByteArray& bytes);
[[nodiscard]] std::optional<File> parseData(const QByteArray& bytes);
// One entry per line: "A→B", "A<TAB>B" or "A,B" is a rule, split at the
// first separator ("e,f,g" is e → "f,g"), any other line a word. A TAB or
// comma line is read as one CSV record, so quotes work as in a CSV, and a
// line whose quote is broken is left out and named rather than read with
// its quotes. nullopt when the text holds no entry and no such line.
[[nodiscard]] std::optional<Recognised> readText(const QString& text);
[[nodiscard]] std::optional<File> parseText(const QString& text);

// Judges every regular-expression rule of `file` with the deep judgement
// within `budget` in total (clock time); unjudged rules are Dangerous.
[[nodiscard]] RegexVerdicts judgeRegexRules(const File& file, std::chrono::milliseconds budget, const Clock& clock,
                                            const std::atomic_bool* cancel = nullptr);

struct Merged {
    File file;
    ImportResult result;
};
// `incoming` merged into `stored`, entries added or changed stamped `now`; a
// regular-expression rule without a Safe verdict stays out.
[[nodiscard]] Merged merge(const File& stored, const File& incoming, const QDateTime& now,
                           const RegexVerdicts& verdicts);

// Reads, recognises and merges a file the user picked into `store`. The deep
// judgement runs on a worker thread; the merge and the save on the calling
// thread. What it changed can be taken back through the result's undo.
QCoro::Task<Expected<FileImport, ImportFailure>> importEntries(UserDictionary store, QString path);
QCoro::Task<Expected<ImportResult, ImportFailure>> mergeInBackground(UserDictionary store, File file, QDateTime now);
// Judging on the calling thread (bounded by kImportJudgementBudget).
Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now);
// With verdicts judged beforehand.
Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now,
                                                const RegexVerdicts& verdicts);

Expected<void, files::FileError> exportCSV(const UserDictionary& store, const QString& destination);
Expected<void, files::FileError> exportJSON(const UserDictionary& store, const QString& destination);

} // namespace veskaro::DictionaryImporter
