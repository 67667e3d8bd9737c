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

QString ruleKey(const UserDictionary::Rule& rule)
{
    return (rule.isRegexRule() ? QStringLiteral("R:") : QStringLiteral("P:")) + key(rule.pattern);
}

bool tooManyEntries(const UserDictionary::File& file)
{
    const qsizetype words = file.contextWords.value_or(QStringList()).size()
        + file.hints.value_or(QList<UserDictionary::Hint>()).size();
    return file.rules.size() > UserDictionary::kMaxImportEntries || words > UserDictionary::kMaxImportEntries;
}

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

Expected<File, ImportError> readFile(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > UserDictionary::kMaxImportBytes)
        return unexpected(ImportError::TooLarge);
    auto bytes = files::readAll(path);
    if (!bytes)
        return unexpected(ImportError::Unreadable);
    if (bytes->size() > UserDictionary::kMaxImportBytes)
        return unexpected(ImportError::TooLarge);
    auto file = parseData(*bytes);
    if (!file)
        return unexpected(ImportError::UnrecognizedFormat);
    return std::move(*file);
}

std::optional<File> parseData(const QByteArray& bytes)
{
    if (auto file = UserDictionary::decode(bytes)) {
        const bool hasEntries = !file->rules.isEmpty() || !file->contextWords.value_or(QStringList()).isEmpty()
            || !file->hints.value_or(QList<Hint>()).isEmpty();
        if (hasEntries)
            return file;
    }
    if (auto parsed = json::parse(bytes)) {
        if (!parsed->isArray())
            return std::nullopt;
        const QJsonArray array = parsed->toArray();
        const bool allTexts = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isString(); });
        const bool allObjects
            = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
        if (allTexts) {
            QStringList words;
            for (const QJsonValue& v : array)
                if (QString w = UserDictionary::trimmedWord(v.toString()); !w.isEmpty())
                    words.append(w);
            if (words.isEmpty())
                return std::nullopt;
            return File{{}, words, std::nullopt};
        }
        if (allObjects) {
            File file;
            for (const QJsonValue& v : array) {
                const QJsonObject o = v.toObject();
                const auto pattern = firstText(o, {"pattern", "from", "replace", "original", "word", "input"});
                const auto replacement
                    = firstText(o, {"replacement", "to", "with", "corrected", "output", "text"});
                if (pattern && replacement && !pattern->isEmpty() && !replacement->isEmpty())
                    file.rules.append(Rule{*pattern, *replacement, {}, {}, {}, {}, {}});
            }
            if (file.rules.isEmpty())
                return std::nullopt;
            return file;
        }
        return std::nullopt;
    }
    const auto decoded = CSVCore::decodeText(bytes);
    if (!decoded)
        return std::nullopt;
    if (auto csv = DictionaryCSV::parse(*decoded))
        return csv;
    return parseText(*decoded);
}

std::optional<File> parseText(const QString& input)
{
    QList<Rule> rules;
    QStringList words;
    const QString separators[] = {QStringLiteral("\u2192"), QStringLiteral("\t"), QStringLiteral(",")};
    qsizetype start = 0;
    for (qsizetype k = 0; k <= input.size(); ++k) {
        if (k < input.size() && !text::isNewline(input[k].unicode()))
            continue;
        const QString line = UserDictionary::trimmedWord(input.mid(start, k - start));
        start = k + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("//")))
            continue;
        bool isRule = false;
        for (const QString& sep : separators) {
            const qsizetype at = line.indexOf(sep);
            if (at < 0)
                continue;
            const QString left = UserDictionary::trimmedWord(line.left(at));
            const QString right = UserDictionary::trimmedWord(line.mid(at + sep.size()));
            if (!left.isEmpty() && !right.isEmpty()) {
                rules.append(Rule{left, right, {}, {}, {}, {}, {}});
                isRule = true;
                break;
            }
        }
        if (!isRule)
            words.append(line);
    }
    if (rules.isEmpty() && words.isEmpty())
        return std::nullopt;
    File file;
    file.rules = rules;
    if (!words.isEmpty())
        file.contextWords = words;
    return file;
}

// --- Judgement ---

RegexVerdicts judgeRegexRules(const File& file, std::chrono::milliseconds budget, const Clock& clock,
                              const std::atomic_bool* cancel)
{
    RegexVerdicts verdicts;
    const auto deadline = clock.monotonic() + std::chrono::nanoseconds(budget);
    int unjudged = 0;
    for (const Rule& rule : file.rules) {
        if (!rule.isRegexRule() || verdicts.contains(rule.pattern))
            continue;
        const bool outOfTime = clock.monotonic() >= deadline || (cancel && cancel->load());
        if (outOfTime) {
            ++unjudged;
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

QCoro::Task<Expected<ImportResult, ImportFailure>> importEntries(UserDictionary store, QString path)
{
    auto file = readFile(path);
    if (!file) {
        ImportFailure failure{file.error(), std::nullopt};
        DiagnosticLog::write(failure.logDescription());
        co_return unexpected(failure);
    }
    // Named, not temporaries inside the co_await: GCC 12 destroys such
    // temporaries twice across a suspension.
    auto merging = mergeInBackground(store, std::move(file.value()), store.clock().now());
    auto merged = co_await std::move(merging);
    co_return merged;
}

QCoro::Task<Expected<ImportResult, ImportFailure>> mergeInBackground(UserDictionary store, File file, QDateTime now)
{
    if (tooManyEntries(file))
        co_return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    const Clock* clock = &store.clock();
    const auto judge = [file, clock] { return judgeRegexRules(file, UserDictionary::kImportJudgementBudget, *clock); };
    QFuture<RegexVerdicts> judging = QtConcurrent::run(judge);
    const RegexVerdicts verdicts = co_await judging;
    co_return mergeInto(store, file, now, verdicts);
}

Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now)
{
    if (tooManyEntries(file))
        return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    return mergeInto(store, file, now, judgeRegexRules(file, UserDictionary::kImportJudgementBudget, store.clock()));
}

Expected<ImportResult, ImportFailure> mergeInto(const UserDictionary& store, const File& file, const QDateTime& now,
                                                const RegexVerdicts& verdicts)
{
    if (tooManyEntries(file))
        return unexpected(ImportFailure{ImportError::TooManyEntries, std::nullopt});
    // An open editor's pending edits reach the file before the merge reads it.
    if (store.storePath() == UserDictionary::filePath())
        store.notifications().postWillImport();
    // A broken stored file merges as empty; the save then keeps it aside.
    auto loaded = StoredJSONFile::load<File>(store.storePath(), &UserDictionary::decode);
    Merged merged = merge(loaded && loaded.value() ? *loaded.value() : File::empty(), file, now, verdicts);
    auto saved = store.save(merged.file);
    if (!saved)
        return unexpected(ImportFailure{std::nullopt, saved.error()});
    return merged.result;
}

Merged merge(const File& base, const File& file, const QDateTime& now, const RegexVerdicts& verdicts)
{
    ImportResult result;

    // Rules.
    QList<Rule> rules = base.rules;
    QHash<QString, qsizetype> ruleIndex;
    for (qsizetype k = 0; k < rules.size(); ++k)
        if (const QString rk = ruleKey(rules[k]); !ruleIndex.contains(rk))
            ruleIndex.insert(rk, k);
    for (const Rule& imported : file.rules) {
        if (imported.isRegexRule() && verdicts.value(imported.pattern, Safety::Dangerous) != Safety::Safe) {
            ++result.skippedUnsafeRules;
            continue;
        }
        const QString rk = ruleKey(imported);
        if (const auto it = ruleIndex.constFind(rk); it != ruleIndex.cend()) {
            Rule& stored = rules[*it];
            bool changed = false;
            if (!sameText(stored.replacement, imported.replacement)) {
                stored.replacement = imported.replacement;
                changed = true;
            }
            if (imported.comment && !imported.comment->isEmpty() && !sameText(stored.comment, *imported.comment)) {
                stored.comment = imported.comment;
                changed = true;
            }
            if (imported.group && !imported.group->isEmpty() && !sameText(stored.group, *imported.group)) {
                stored.group = imported.group;
                changed = true;
            }
            if (imported.enabled == false && stored.enabled != false) {
                stored.enabled = false;
                changed = true;
            } else if (imported.enabled == true && stored.enabled == false) {
                stored.enabled.reset();
                changed = true;
            }
            if (changed) {
                stored.updatedAt = now;
                ++result.updatedRules;
            }
            continue;
        }
        Rule added = imported;
        if (added.enabled == true)
            added.enabled.reset();
        added.updatedAt = now;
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
    QList<bool> wordRemoved(baseWords.size(), false);
    QHash<QString, QList<qsizetype>> wordIndex;
    for (qsizetype k = 0; k < baseWords.size(); ++k)
        wordIndex[key(UserDictionary::trimmedWord(baseWords[k]))].append(k);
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
        const bool readingGiven = reading && !reading->isEmpty();
        const QString hk = key(word);
        if (const auto it = hintIndex.constFind(hk); it != hintIndex.cend()) {
            Hint& stored = hints[*it];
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
    for (const QString& w : contextWords)
        known.insert(key(UserDictionary::trimmedWord(w)));
    for (const Hint& h : hints)
        known.insert(key(UserDictionary::trimmedWord(h.word)));
    for (const QString& importedWord : file.contextWords.value_or(QStringList())) {
        const QString word = UserDictionary::trimmedWord(importedWord);
        if (word.isEmpty() || known.contains(key(word)))
            continue;
        known.insert(key(word));
        appendHint(Hint{word, std::nullopt, now});
        ++result.addedWords;
    }

    Merged merged;
    merged.file.rules = std::move(rules);
    merged.file.contextWords = std::move(contextWords);
    if (!hints.isEmpty() || base.hints)
        merged.file.hints = std::move(hints);
    merged.result = result;
    return merged;
}

// --- Export ---

Expected<void, files::FileError> exportCSV(const UserDictionary& store, const QString& destination)
{
    return files::writeAtomically(destination, DictionaryCSV::encode(store.load()));
}

Expected<void, files::FileError> exportJSON(const UserDictionary& store, const QString& destination)
{
    if (store.storePath() == UserDictionary::filePath())
        UserDictionary::ensureFileExists();
    auto bytes = files::readAll(store.storePath());
    if (!bytes)
        return unexpected(bytes.error());
    return files::writeAtomically(destination, *bytes);
}

} // namespace veskaro::DictionaryImporter
