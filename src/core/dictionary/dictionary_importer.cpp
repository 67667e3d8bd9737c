// SPDX-License-Identifier: MIT
#include "core/dictionary/dictionary_importer.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "core/dictionary/csv_core.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/kit/json.h"
#include "core/kit/user_content_notifications.h"
#include "core/kit/text.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro::DictionaryImporter {

namespace {

using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using Safety = RegexRuleSafety::Safety;

// Lookups compare texts by canonical equivalence.
QString key(const QString& s)
{
    return text::nfc(s);
}

// Whether an imported text differs from the stored one: a composed and a
// decomposed form of the same text are the same text.
bool sameText(const QString& a, const QString& b)
{
    return a == b || key(a) == key(b);
}

bool sameText(const std::optional<QString>& stored, const QString& imported)
{
    return stored && sameText(*stored, imported);
}

// The prefix keeps a plain rule and a regular expression with the same text apart: a.c gives
// "P:a.c" or "R:a.c", and both can stand in one dictionary.
QString ruleKey(const UserDictionary::Rule& rule)
{
    return (rule.isRegexRule() ? QStringLiteral("R:") : QStringLiteral("P:")) + key(rule.pattern);
}

bool tooManyEntries(const UserDictionary::File& file)
{
    // Loose words and hints share one limit, because a merge brings loose words in as hints; rules
    // are counted on their own. Exactly the limit is still accepted.
    const qsizetype words = file.contextWords.value_or(QStringList()).size()
        + file.hints.value_or(QList<UserDictionary::Hint>()).size();
    return file.rules.size() > UserDictionary::kMaxImportEntries || words > UserDictionary::kMaxImportEntries;
}

// The order of the keys is the order of preference. A value that is not a string is passed over,
// but an empty string is returned as found, and later keys are then not tried.
std::optional<QString> firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* k : keys) {
        const QJsonValue v = object.value(QLatin1String(k));
        if (v.isString())
            return v.toString();
    }
    return std::nullopt;
}


} // namespace

// --- Reading and recognising ---

Expected<Recognised, ImportError> readFile(const QString& path)
{
    const QFileInfo info(path);
    // Asks for the size first, so that a file far too large is not read into memory.
    if (info.exists() && info.isFile() && info.size() > UserDictionary::kMaxImportBytes)
        return unexpected(ImportError::TooLarge);
    auto bytes = files::readAll(path);
    if (!bytes)
        return unexpected(ImportError::Unreadable);
    // Checked again on the bytes in hand, since the file can grow between the two steps, and the
    // first test covers regular files only.
    if (bytes->size() > UserDictionary::kMaxImportBytes)
        return unexpected(ImportError::TooLarge);
    auto recognised = recognise(*bytes);
    if (!recognised)
        return unexpected(ImportError::UnrecognizedFormat);
    return std::move(*recognised);
}

std::optional<File> parseData(const QByteArray& bytes)
{
    auto recognised = recognise(bytes);
    if (!recognised)
        return std::nullopt;
    return std::move(recognised->file);
}

// Tries the formats from the strictest to the loosest: the dictionary's own format, a JSON array,
// a CSV with a known header, plain text. Plain text takes almost anything, so it has to come last,
// or the lines of the other formats would be read as words.
std::optional<Recognised> recognise(const QByteArray& bytes)
{
    if (auto file = UserDictionary::decode(bytes)) {
        const bool hasEntries = !file->rules.isEmpty() || !file->contextWords.value_or(QStringList()).isEmpty()
            || !file->hints.value_or(QList<Hint>()).isEmpty();
        // A file that decodes but has no entries is not accepted here and goes on to the general
        // JSON branch.
        if (hasEntries)
            return Recognised{std::move(*file), {}, false};
    }
    if (auto parsed = json::parse(bytes)) {
        // What parses as JSON is settled in this branch and never tried as CSV or plain text.
        if (!parsed->isArray())
            return std::nullopt;
        const QJsonArray array = parsed->toArray();
        const bool allTexts = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
        const bool allObjects
            = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
        // An empty array passes both tests; it ends up here, finds no words and is turned down.
        if (allTexts) {
            QStringList words;
            for (const QJsonValue& v : array)
                if (QString w = UserDictionary::trimmedWord(v.toString()); !w.isEmpty())
                    words.append(w);
            if (words.isEmpty())
                return std::nullopt;
            return Recognised{File{{}, words, std::nullopt}, {}, false};
        }
        if (allObjects) {
            File file;
            for (const QJsonValue& v : array) {
                const QJsonObject o = v.toObject();
                const auto pattern = firstText(o, {"pattern", "from", "replace", "original", "word", "input"});
                const auto replacement
                    = firstText(o, {"replacement", "to", "with", "corrected", "output", "text"});
                // Objects that lack one of the two texts, or have it empty, are left out without
                // an entry in the list of skipped rows. The array is turned down only when no
                // object gives a rule.
                if (pattern && replacement && !pattern->isEmpty() && !replacement->isEmpty())
                    file.rules.append(Rule{*pattern, *replacement, {}, {}, {}, {}, {}});
            }
            if (file.rules.isEmpty())
                return std::nullopt;
            return Recognised{std::move(file), {}, false};
        }
        return std::nullopt;
    }
    const auto decoded = CSVCore::decodeText(bytes);
    if (!decoded)
        return std::nullopt;
    // A CSV needs a header with a pattern column. Anything else, such as a bare list of "a,b"
    // lines, is read line by line as plain text.
    if (auto csv = DictionaryCSV::read(*decoded))
        return Recognised{std::move(csv->file), std::move(csv->skipped), false};
    return readText(*decoded);
}

std::optional<File> parseText(const QString& input)
{
    auto read = readText(input);
    // Stricter than readText(): a text that gave nothing but skipped lines is no result here.
    if (!read || (read->file.rules.isEmpty() && !read->file.contextWords))
        return std::nullopt;
    return std::move(read->file);
}

namespace {

// The rule of a TAB or comma line read as one CSV record: split at the first
// delimiter outside quotes. A replacement that is one cell (quoted, or with
// empty cells after it) is that cell; a longer one is the rest of the line as
// written ("e,f,g" → e → "f,g"). Nothing when a side is empty.
std::optional<Rule> ruleFromCells(const QString& line, QChar delimiter, const CSVCore::CheckedTable& cells)
{
    QStringList sides = cells.records.isEmpty() ? QStringList() : cells.records.front().fields;
    for (QString& side : sides)
        side = UserDictionary::trimmedWord(side);
    // Drops empty cells at the end, so "a,b,," counts as two cells and gives a → b.
    while (!sides.isEmpty() && sides.back().isEmpty())
        sides.removeLast();
    // "a," and ",b" give no rule; readText() then takes the whole line as a word.
    if (sides.size() < 2 || sides[0].isEmpty())
        return std::nullopt;
    if (sides.size() == 2)
        return sides[1].isEmpty() ? std::nullopt : std::optional<Rule>(Rule{sides[0], sides[1], {}, {}, {}, {}, {}});
    // The first cell ends at the first delimiter after its closing quote,
    // when it opens with one (a doubled quote inside is no closing one).
    qsizetype from = 0;
    // Moves past the quoted first cell, so that a delimiter inside it is not taken for the split.
    // In "a,b",c,d the scan stops at index 5, the comma after the closing quote, and the rest is
    // c,d.
    if (line.startsWith(u'"')) {
        from = 1;
        while (from < line.size()) {
            if (line[from] == u'"' && from + 1 < line.size() && line[from + 1] == u'"')
                from += 2;
            else if (line[from++] == u'"')
                break;
        }
    }
    // Cut from the line itself and not joined from the cells, so quotes and spacing inside the
    // rest stay as typed.
    const QString rest = UserDictionary::trimmedWord(line.mid(line.indexOf(delimiter, from) + 1));
    if (rest.isEmpty())
        return std::nullopt;
    return Rule{sides[0], rest, {}, {}, {}, {}, {}};
}

} // namespace

// Makes at most one entry of each line. An arrow is tried first, then a TAB or comma; a line that
// gives no rule by either becomes a word, unless its quotes are broken.
std::optional<Recognised> readText(const QString& input)
{
    Recognised read;
    read.plainText = true;
    QList<Rule> rules;
    QStringList words;
    const QString arrow = QStringLiteral("\u2192");
    int lineNumber = 0;
    qsizetype start = 0;
    // Runs one step past the last character, so that a last line without a line break is handled
    // like the others.
    for (qsizetype k = 0; k <= input.size(); ++k) {
        if (k < input.size() && !text::isNewline(input[k].unicode()))
            continue;
        const QString line = UserDictionary::trimmedWord(input.mid(start, k - start));
        // CR LF ends one line, as an editor counts them.
        if (k + 1 < input.size() && input[k] == u'\r' && input[k + 1] == u'\n')
            ++k;
        start = k + 1;
        // Counted before blank and comment lines are dropped, so the numbers reported for skipped
        // lines match the file.
        ++lineNumber;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("//")))
            continue;
        // The arrow goes before the separators and splits at its first place: "a,b → c" turns a,b
        // into c, and "a → b → c" turns a into "b → c". With one side empty the line goes on to
        // the tests below.
        if (const qsizetype at = line.indexOf(arrow); at >= 0) {
            const QString left = UserDictionary::trimmedWord(line.left(at));
            const QString right = UserDictionary::trimmedWord(line.mid(at + arrow.size()));
            if (!left.isEmpty() && !right.isEmpty()) {
                rules.append(Rule{left, right, {}, {}, {}, {}, {}});
                continue;
            }
        }
        // A TAB wins over a comma here, the reverse of CSVCore::detectDelimiter(), so a
        // TAB-separated line may have commas in its texts.
        const QChar delimiter = line.contains(u'\t') ? QLatin1Char('\t') : QLatin1Char(',');
        if (line.contains(delimiter)) {
            const CSVCore::CheckedTable cells = CSVCore::readCheckedTable(line, delimiter);
            // Such a line is reported and also kept out of the words.
            if (!cells.brokenQuoteLines.isEmpty()) {
                read.skipped.append(SkippedRow{lineNumber, SkippedRow::Reason::BrokenQuote});
                continue;
            }
            if (const auto rule = ruleFromCells(line, delimiter, cells)) {
                rules.append(*rule);
                continue;
            }
        }
        words.append(line);
    }
    // Skipped lines alone still make a result, so that the caller can tell the user about them.
    if (rules.isEmpty() && words.isEmpty() && read.skipped.isEmpty())
        return std::nullopt;
    read.file.rules = rules;
    // Left unset when there are no words; parseText() tests for exactly that.
    if (!words.isEmpty())
        read.file.contextWords = words;
    return read;
}

// --- Judgement ---

RegexVerdicts judgeRegexRules(const File& file, std::chrono::milliseconds budget, const Clock& clock,
                              const std::atomic_bool* cancel)
{
    RegexVerdicts verdicts;
    // Measured on the monotonic clock, so a change of the system time neither shortens nor
    // stretches the budget.
    const auto deadline = clock.monotonic() + std::chrono::nanoseconds(budget);
    int unjudged = 0;
    for (const Rule& rule : file.rules) {
        // Verdicts are stored under the pattern as written, the same key merge() looks up. A
        // pattern used by several rules is judged once.
        if (!rule.isRegexRule() || verdicts.contains(rule.pattern))
            continue;
        // Tested between patterns. A classification under way is not stopped by the deadline here;
        // it is only handed the cancel flag.
        const bool outOfTime = clock.monotonic() >= deadline || (cancel && cancel->load());
        if (outOfTime) {
            ++unjudged;
            // Time running out does not end the loop: the remaining patterns get a verdict that
            // makes merge() leave them out, and they are counted for the log.
            verdicts.insert(rule.pattern, Safety::Dangerous);
            continue;
        }
        verdicts.insert(rule.pattern, RegexRuleSafety::deepClassify(rule.pattern, cancel));
    }
    if (unjudged > 0)
        DiagnosticLog::write(QStringLiteral("辞書の読み込み: 時間内に確認できなかった正規表現ルール %1 件を除外しました")
                                 .arg(unjudged));
    return verdicts;
}

// --- Merge ---

namespace {

// What a merge saved, and what the stored file held before it, when that
// could be read (a missing file held nothing).
struct Saved {
    ImportResult result;
    std::optional<File> before;
};

Expected<Saved, ImportFailure> mergeAndSave(const UserDictionary& store, const File& file, const QDateTime& now,
                                            const RegexVerdicts& verdicts)
{
    // The mergeInto() that takes verdicts does not count entries itself, so the limit is held here
    // for all ways in.
    if (tooManyEntries(file))
        return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    // An open editor's pending edits reach the file before the merge reads it.
    if (store.storePath() == UserDictionary::filePath())
        store.notifications().postWillImport();
    // A broken stored file merges as empty; the save then keeps it aside.
    auto loaded = StoredJSONFile::load<File>(store.storePath(), &UserDictionary::decode);
    // Three cases: a file that was read gives its contents, a missing one gives an empty
    // dictionary, and one that could not be read leaves this unset. The merge starts from empty in
    // the last two, but only the last rules out an undo.
    std::optional<File> before;
    if (loaded)
        before = loaded.value() ? *loaded.value() : File::empty();
    Merged merged = merge(before.value_or(File::empty()), file, now, verdicts);
    auto saved = store.save(merged.file);
    if (!saved)
        return unexpected(ImportFailure{std::nullopt, saved.error()});
    return Saved{merged.result, std::move(before)};
}

// The file comes by value because the caller may go on before the judging ends. The clock is a
// bare pointer, and what it points to has to live until the task is done.
QCoro::Task<RegexVerdicts> judgeInBackground(File file, const Clock* clock)
{
    // Runs on a pool thread with its own copy of the file. No cancel flag is passed, so only the
    // budget ends the judging early.
    const auto judge = [file, clock] { return judgeRegexRules(file, UserDictionary::kImportJudgementBudget, *clock); };
    QFuture<RegexVerdicts> judging = QtConcurrent::run(judge);
    const RegexVerdicts verdicts = co_await judging;
    co_return verdicts;
}

} // namespace

// Store and path are taken by value, so that they live in the coroutine across the wait. The order
// is read, count, judge, merge and save, then prepare the undo; a failure up to the save returns
// at once.
QCoro::Task<Expected<FileImport, ImportFailure>> importEntries(UserDictionary store, QString path)
{
    auto recognised = readFile(path);
    if (!recognised) {
        ImportFailure failure{recognised.error(), std::nullopt};
        DiagnosticLog::write(failure.logDescription());
        co_return unexpected(failure);
    }
    // Counted before the judging, so that no time is spent on patterns of a file that will be
    // turned down.
    if (tooManyEntries(recognised->file))
        co_return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    // Taken once before the wait, so all entries this import touches carry the same time.
    const QDateTime now = store.clock().now();
    // Named, not temporaries inside the co_await: GCC 12 destroys such
    // temporaries twice across a suspension.
    auto judging = judgeInBackground(recognised->file, &store.clock());
    const RegexVerdicts verdicts = co_await std::move(judging);
    // The stored file is read in here, after the wait, so edits saved while the patterns were
    // being judged are part of the merge.
    auto saved = mergeAndSave(store, recognised->file, now, verdicts);
    if (!saved)
        co_return unexpected(saved.error());
    FileImport done{saved->result, std::move(recognised->skipped), recognised->plainText, nullptr};
    // No undo is offered when nothing changed, or when the earlier contents are unknown and could
    // not be put back.
    if (!done.result.isEmpty() && saved->before) {
        // Read after the save, so these are the bytes the import left behind. If they cannot be
        // read, the import still counts as done, only without an undo.
        if (auto written = ImportUndo::bytesAt(store.storePath())) {
            // The callbacks own copies of the store and of the earlier contents, because they are
            // called after this coroutine has ended.
            done.undo = std::make_shared<const ImportUndo>(
                store.storePath(), std::move(*written),
                [store, before = std::move(*saved->before)] { return store.save(before).hasValue(); },
                [store] {
                    if (store.storePath() == UserDictionary::filePath())
                        store.notifications().postWillImport();
                });
        }
    }
    co_return done;
}

QCoro::Task<Expected<ImportResult, ImportFailure>> mergeInBackground(UserDictionary store, File file, QDateTime now)
{
    // The same order as in importEntries(): the count is checked before the patterns are judged in
    // the background.
    if (tooManyEntries(file))
        co_return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    auto judging = judgeInBackground(file, &store.clock());
    const RegexVerdicts verdicts = co_await std::move(judging);
    co_return mergeInto(store, file, now, verdicts);
}

Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now)
{
    if (tooManyEntries(file))
        return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    // Judges on the calling thread, which is held up meanwhile; mergeInBackground() does the same
    // work without that.
    return mergeInto(store, file, now, judgeRegexRules(file, UserDictionary::kImportJudgementBudget, store.clock()));
}

// The verdicts should come from the same file: a regular expression without one is treated as
// dangerous and left out.
Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now,
                                                const RegexVerdicts& verdicts)
{
    auto saved = mergeAndSave(store, file, now, verdicts);
    if (!saved)
        return unexpected(saved.error());
    return saved->result;
}

// Works on copies and touches neither the disk nor its arguments. Imported entries change or
// extend the stored ones; the only stored entry that goes away is a loose word, when it becomes a
// hint.
Merged merge(const File& base, const File& file, const QDateTime& now, const RegexVerdicts& verdicts)
{
    ImportResult result;

    // Rules.
    QList<Rule> rules = base.rules;
    // Maps a rule's key to its first place in the list. Later duplicates already in the stored
    // file stay there but are never updated.
    QHash<QString, qsizetype> ruleIndex;
    for (qsizetype k = 0; k < rules.size(); ++k)
        if (const QString rk = ruleKey(rules[k]); !ruleIndex.contains(rk))
            ruleIndex.insert(rk, k);
    for (const Rule& imported : file.rules) {
        // Tested before the lookup, so a pattern not judged safe cannot change a stored rule
        // either.
        if (imported.isRegexRule() && verdicts.value(imported.pattern, Safety::Dangerous) != Safety::Safe) {
            ++result.skippedUnsafeRules;
            continue;
        }
        const QString rk = ruleKey(imported);
        if (const auto it = ruleIndex.constFind(rk); it != ruleIndex.cend()) {
            Rule& stored = rules[*it];
            bool changed = false;
            // A replacement that differs only in composed or decomposed form is no change and
            // keeps the stored spelling and date.
            if (!sameText(stored.replacement, imported.replacement)) {
                stored.replacement = imported.replacement;
                changed = true;
            }
            // An empty comment in the file means nothing was said: it never clears a stored one.
            // The group below follows the same rule.
            if (imported.comment && !imported.comment->isEmpty() && !sameText(stored.comment, *imported.comment)) {
                stored.comment = imported.comment;
                changed = true;
            }
            if (imported.group && !imported.group->isEmpty() && !sameText(stored.group, *imported.group)) {
                stored.group = imported.group;
                changed = true;
            }
            // The field has three states, and unset counts as on. An imported false switches the
            // rule off, true switches a disabled one back on by clearing the field, and unset
            // leaves it alone.
            if (imported.enabled == false && stored.enabled != false) {
                stored.enabled = false;
                changed = true;
            } else if (imported.enabled == true && stored.enabled == false) {
                stored.enabled.reset();
                changed = true;
            }
            // Counted once however many fields changed; an identical rule keeps its old date and
            // is not counted.
            if (changed) {
                stored.updatedAt = now;
                ++result.updatedRules;
            }
            continue;
        }
        Rule added = imported;
        // Being on is stored as unset, the same form the update above leaves.
        if (added.enabled == true)
            added.enabled.reset();
        added.updatedAt = now;
        // The size before the append is the new rule's place. A repeat later in the same file then
        // finds it: a → b followed by a → c adds one rule, counts one update and ends as a → c.
        ruleIndex.insert(rk, rules.size());
        rules.append(added);
        ++result.addedRules;
    }

    // Hints.
    QList<Hint> hints = base.hints.value_or(QList<Hint>());
    QHash<QString, qsizetype> hintIndex;
    for (qsizetype k = 0; k < hints.size(); ++k)
        if (const QString hk = key(UserDictionary::trimmedWord(hints[k].word)); !hintIndex.contains(hk))
            hintIndex.insert(hk, k);
    const QStringList baseWords = base.contextWords.value_or(QStringList());
    // Words are marked and not erased at once, so that the positions held in wordIndex stay right
    // during the loop.
    QList<bool> wordRemoved(baseWords.size(), false);
    // Holds a list of places for each key, because the stored file may have the same word more
    // than once.
    QHash<QString, QList<qsizetype>> wordIndex;
    for (qsizetype k = 0; k < baseWords.size(); ++k)
        wordIndex[key(UserDictionary::trimmedWord(baseWords[k]))].append(k);
    // Enters the hint in the index as well, so that a repeat later in the file updates it instead
    // of adding another.
    const auto appendHint = [&](Hint hint) {
        const QString hk = key(hint.word);
        if (!hintIndex.contains(hk))
            hintIndex.insert(hk, hints.size());
        hints.append(std::move(hint));
    };
    for (const Hint& imported : file.hints.value_or(QList<Hint>())) {
        const QString word = UserDictionary::trimmedWord(imported.word);
        if (word.isEmpty())
            continue;
        std::optional<QString> reading;
        if (imported.reading)
            reading = UserDictionary::trimmedWord(*imported.reading);
        // A reading of white space only is trimmed to nothing and counts as not given.
        const bool readingGiven = reading && !reading->isEmpty();
        const QString hk = key(word);
        if (const auto it = hintIndex.constFind(hk); it != hintIndex.cend()) {
            Hint& stored = hints[*it];
            // For a known hint only the reading can change; an import without one leaves the
            // stored reading as it is.
            if (readingGiven && !sameText(stored.reading, *reading)) {
                stored.reading = reading;
                stored.updatedAt = now;
                ++result.updatedReadings;
            }
            continue;
        }
        qsizetype wordAt = -1;
        for (qsizetype k : wordIndex.value(hk))
            if (!wordRemoved[k]) {
                wordAt = k;
                break;
            }
        // A new word becomes a hint. A word stored as loose moves to the hints only when a reading
        // comes with it, and counts as an updated reading; without one it stays where it is.
        if (wordAt < 0) {
            appendHint(Hint{word, readingGiven ? reading : std::nullopt, now});
            ++result.addedWords;
        } else if (readingGiven) {
            wordRemoved[wordAt] = true;
            appendHint(Hint{word, reading, now});
            ++result.updatedReadings;
        }
    }
    QStringList contextWords;
    for (qsizetype k = 0; k < baseWords.size(); ++k)
        if (!wordRemoved[k])
            contextWords.append(baseWords[k]);

    // Context words always come in as hints.
    QSet<QString> known;
    // Collects the words left after the hint pass, both loose and hints, so that the loop below
    // adds only what is in neither list.
    for (const QString& w : contextWords)
        known.insert(key(UserDictionary::trimmedWord(w)));
    for (const Hint& h : hints)
        known.insert(key(UserDictionary::trimmedWord(h.word)));
    for (const QString& importedWord : file.contextWords.value_or(QStringList())) {
        const QString word = UserDictionary::trimmedWord(importedWord);
        if (word.isEmpty() || known.contains(key(word)))
            continue;
        // Makes a word repeated within the file come in, and count, once.
        known.insert(key(word));
        appendHint(Hint{word, std::nullopt, now});
        ++result.addedWords;
    }

    Merged merged;
    merged.file.rules = std::move(rules);
    merged.file.contextWords = std::move(contextWords);
    // The hint list stays unset only if the stored file had none and the import brought none.
    if (!hints.isEmpty() || base.hints)
        merged.file.hints = std::move(hints);
    merged.result = result;
    return merged;
}

// --- Export ---

Expected<void, files::FileError> exportCSV(const UserDictionary& store, const QString& destination)
{
    // Goes through the loaded dictionary, so the CSV shows the entries as the program reads them.
    return files::writeAtomically(destination, DictionaryCSV::encode(store.load()));
}

Expected<void, files::FileError> exportJSON(const UserDictionary& store, const QString& destination)
{
    if (store.storePath() == UserDictionary::filePath())
        UserDictionary::ensureFileExists();
    // Copies the stored bytes as they are, without decoding them; a file that cannot be read gives
    // its error back to the caller.
    auto bytes = files::readAll(store.storePath());
    if (!bytes)
        return unexpected(bytes.error());
    return files::writeAtomically(destination, *bytes);
}

} // namespace veskaro::DictionaryImporter
