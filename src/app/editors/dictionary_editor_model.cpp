// SPDX-License-Identifier: MIT
#include "app/editors/dictionary_editor_model.h"

#include <QFutureWatcher>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include "app/controller/background_result.h"
#include "app/editors/editor_rows.h"
#include "core/dictionary/dictionary_csv.h"
#include "core/dictionary/dictionary_kana_order.h"
#include "core/dictionary/regex_safety.h"
#include "core/kit/files.h"
#include "core/kit/text.h"
#include "core/text/japanese_reading.h"

namespace veskaro {

namespace {

using Rule = UserDictionary::Rule;
using Hint = UserDictionary::Hint;
using RuleRow = DictionaryEditorModel::RuleRow;
using WordRow = DictionaryEditorModel::WordRow;

// Rules match across writers by their pattern and kind, as the merge of
// imports matches them; words by the word as stored.
QString ruleKey(const RuleRow& row)
{
    // The flag is always the last character, so two different rules never share a key: plain "ab"
    // gives "ab0", regex "ab" gives "ab1", and a plain pattern "ab1" gives "ab10".
    return row.pattern + QChar(row.isRegex ? u'1' : u'0');
}

// Uses the trimming that fileFromRows applies before it stores a word, so a row with stray spaces
// still meets its stored entry.
QString wordKey(const WordRow& row)
{
    return text::trimmedWhitespace(row.word);
}

// Ids live only in memory and are made anew on each read. The same rule read twice has two ids,
// which is why a merge has to pair rows by key instead.
RuleRow rowFromRule(const Rule& rule)
{
    return RuleRow{QUuid::createUuid(),  rule.pattern, rule.replacement, rule.isRegexRule(), rule.comment,
                   rule.isEnabled(),     rule.group.value_or(QString()), rule.updatedAt};
}

WordRow rowFromHint(const Hint& hint)
{
    return WordRow{QUuid::createUuid(), hint.word, hint.reading.value_or(QString()), hint.updatedAt};
}

QList<RuleRow> ruleRows(const UserDictionary::File& file)
{
    QList<RuleRow> rows;
    rows.reserve(file.rules.size());
    for (const Rule& rule : file.rules)
        rows.append(rowFromRule(rule));
    return rows;
}

// Hints first; then the older context words that no hint already names.
QList<WordRow> wordRows(const UserDictionary::File& file)
{
    // Hints {A} with context words {A, B} give the rows A, B. Only hint words go into the set, so
    // a context word listed twice makes two rows. A context word has no reading and no update
    // time; fileFromRows later puts it among the hints like any other row.
    QList<WordRow> rows;
    QSet<QString> hintWords;
    for (const Hint& hint : file.hints.value_or(QList<Hint>())) {
        rows.append(rowFromHint(hint));
        hintWords.insert(hint.word);
    }
    for (const QString& word : file.contextWords.value_or(QStringList()))
        if (!hintWords.contains(word))
            rows.append(WordRow{QUuid::createUuid(), word, QString(), std::nullopt});
    return rows;
}

} // namespace

// Members are built in the order the class declares them: m_file asks m_dictionary for its path,
// so m_dictionary has to stay declared before it. The autosave keeps a callback to write(), and
// m_origin is the mark by which this model recognises its own announcements later.
DictionaryEditorModel::DictionaryEditorModel(Clock& clock, UserDictionary dictionary, RegexGuard& guard,
                                             Sources sources, QObject* parent)
    : QObject(parent), m_clock(clock), m_guard(guard), m_dictionary(std::move(dictionary)),
      m_file(m_dictionary.storePath(), [](const QByteArray& b) { return UserDictionary::decode(b).has_value(); },
             QStringLiteral("辞書"), QStringLiteral("辞書の置換ルールと認識ヒント")),
      m_autosave(clock, [this] { return write(); }), m_origin(UserContentNotifications::newOrigin()),
      m_suggestions(clock, guard, std::move(sources.historyFolder)),
      m_readingLookup(sources.readingLookup ? std::move(sources.readingLookup)
                                            : [](const QString& word) { return JapaneseReading::hiragana(word); })
{
    // Follows the dictionary store only. The origin is passed on because this model's own saves
    // are announced through the same notifications.
    m_autosave.observeUserContent(m_dictionary.notifications(), UserContentNotifications::Store::Dictionary,
                                  [this](UserContentNotifications::Origin origin) { storeChangedElsewhere(origin); });
}

DictionaryEditorModel::~DictionaryEditorModel() = default;

const RuleRow* DictionaryEditorModel::rule(const QUuid& id) const
{
    return EditorRows::find(m_rules, id);
}

const WordRow* DictionaryEditorModel::word(const QUuid& id) const
{
    return EditorRows::find(m_words, id);
}

// --- Load, save, revert ---

void DictionaryEditorModel::load()
{
    // A write still running would afterwards remember rows this load replaces.
    m_autosave.waitForWrite();
    auto loaded = m_file.open<UserDictionary::File>(&UserDictionary::decode);
    // A failed open and an open that yields no file both end as an empty dictionary, so m_snapshot
    // is set after every load. Elsewhere an unset snapshot therefore means that nothing has been
    // loaded yet.
    m_snapshot = loaded ? loaded.value().value_or(UserDictionary::File::empty()) : UserDictionary::File::empty();
    m_rules = ruleRows(*m_snapshot);
    m_words = wordRows(*m_snapshot);
    // The rows have new ids now, and the saved contents are looked up by id. Left as they were,
    // they would match no row at the next stamping.
    rememberSavedContents();
    m_autosave.noteLoaded();
    m_suggestions.reset();
    // The signals come last, when rows, snapshot and autosave state agree, since a connected table
    // reads the model back from within its slot.
    Q_EMIT rulesChanged();
    Q_EMIT wordsChanged();
    Q_EMIT reloaded();
    Q_EMIT fileNoteChanged();
}

void DictionaryEditorModel::followChangeBehind()
{
    // Before the first load there is nothing to follow, and with edits pending a reload would
    // throw them away.
    if (!m_snapshot || !m_file.changedWithNothingPending(m_autosave))
        return;
    load();
    freezeNewestFirstOrder();
}

// May block until running lookups end. keys() returns a copy, which lets applyLookedUpReading
// erase entries during the loop. The readings go in before the autosave is flushed, because each
// one filled in schedules a save that this flush then has to carry out.
void DictionaryEditorModel::flush()
{
    // A reading still on its way belongs to a row the user has added.
    for (const QUuid& id : m_pendingReadings.keys())
        applyLookedUpReading(id);
    m_autosave.flush();
}

void DictionaryEditorModel::revert()
{
    if (m_snapshot) {
        // The callback lets a write made here go through the same bookkeeping and announcement as
        // an ordinary save. An empty result means the file could not be put back, so nothing is
        // reloaded.
        const std::optional<bool> wroteBack = m_file.putBackForRevert(
            m_autosave, m_clock.now(), UserDictionary::encode(*m_snapshot), [this](const EditorFile::Written& written) { noteWritten(written); });
        if (!wroteBack)
            return;
        // Reads the restored file back into new rows and a new snapshot. noteReverted has to
        // follow, as load itself tells the autosave that a plain load took place.
        load();
        m_autosave.noteReverted(*wroteBack);
    }
    freezeNewestFirstOrder();
}

UserDictionary::File DictionaryEditorModel::fileFromRows() const
{
    UserDictionary::File file;
    for (const RuleRow& row : m_rules) {
        // A half-filled rule is left out of the file but stays in the list, so the user can finish
        // it. The trimmed copies serve only this test; pattern and replacement are handed on as
        // typed.
        if (text::trimmedWhitespace(row.pattern).isEmpty() || text::trimmedWhitespace(row.replacement).isEmpty())
            continue;
        const QString group = text::trimmedWhitespace(row.group);
        // Default values are left absent: a plain, enabled rule without a group gets no regex
        // flag, no enabled flag and no group. A regex rule carries true, a switched-off one false.
        file.rules.append(Rule{row.pattern, row.replacement, row.isRegex ? std::optional<bool>(true) : std::nullopt,
                               row.comment, row.enabled ? std::nullopt : std::optional<bool>(false),
                               group.isEmpty() ? std::nullopt : std::optional<QString>(group), row.updatedAt});
    }
    QList<Hint> hints;
    for (const WordRow& row : m_words) {
        const QString word = text::trimmedWhitespace(row.word);
        if (word.isEmpty())
            continue;
        // Readings lose line breaks at their ends as well as spaces; one that is then empty is
        // stored as absent, while its word is kept.
        const QString reading = text::trimmedWhitespaceAndNewlines(row.reading);
        hints.append(Hint{word, reading.isEmpty() ? std::nullopt : std::optional<QString>(reading), row.updatedAt});
    }
    // Set even when the list is empty, so the file says that there are no hints instead of leaving
    // the field out.
    file.hints = hints;
    return file;
}

// The autosave's save on the main thread: returns the error text, or nothing on success. After a
// failure the saved contents stay as they were, so the rows still count as changed at the next
// attempt.
std::optional<QString> DictionaryEditorModel::write()
{
    const QDateTime now = m_clock.now();
    // Has to come before fileFromRows, which copies each row's update time into the file.
    stampChangedRows(now);
    const UserDictionary::File file = fileFromRows();
    auto written = m_file.write(UserDictionary::encode(file), now);
    if (!written)
        return written.error();
    noteWritten(*written);
    rememberSavedContents();
    return std::nullopt;
}

void DictionaryEditorModel::noteWritten(const EditorFile::Written& written)
{
    m_file.noteWritten(written);
    {
        // The announcement must be made while this scope lives: it carries m_origin, and
        // storeChangedElsewhere ignores that origin. Without it, each save would make the model
        // reload or merge its own file.
        const UserContentNotifications::OriginScope scope(m_origin);
        m_dictionary.announceSaved(written.brokenCopy.has_value());
    }
    Q_EMIT fileNoteChanged();
}

void DictionaryEditorModel::writeInBackground(EditorAutosave::Runner runner)
{
    m_autosave.setBackgroundWrite([this] { return stageWrite(); }, std::move(runner));
}

// The rows and the file are taken here, on the main thread; only the
// encoding and the disk work run elsewhere. What was written becomes the
// remembered state when the write is done, even if the rows moved on.
EditorAutosave::StagedWrite DictionaryEditorModel::stageWrite()
{
    const QDateTime now = m_clock.now();
    stampChangedRows(now);
    // Shared by the two callbacks: the work fills it on the worker, and finish reads it once the
    // work has ended.
    auto result = std::make_shared<EditorFile::Written>();
    EditorAutosave::StagedWrite staged;
    // The file is compared with the version last read or written at the
    // write itself, on the worker: a change made after the rows were taken
    // is kept beside them.
    staged.work = [editorFile = m_file, file = fileFromRows(), now, result]() -> std::optional<QString> {
        // Works on copies of the file object, the rows' file and the time, never on the model,
        // whose members may change on the main thread meanwhile.
        auto written = editorFile.write(UserDictionary::encode(file), now);
        if (!written)
            return written.error();
        *result = *written;
        return std::nullopt;
    };
    // Takes copies of the rows as staged. If a row read "A" at staging and the user makes it "AB"
    // during the write, "A" is remembered as saved, so "AB" still counts as a change and gets its
    // own time at the next save.
    staged.finish = [this, rules = m_rules, words = m_words, result](bool succeeded) {
        if (!succeeded)
            return;
        noteWritten(*result);
        rememberSaved(rules, words);
    };
    return staged;
}

// Takes the rows as arguments because those written may no longer be the current ones;
// rememberSavedContents does the same for the current rows.
void DictionaryEditorModel::rememberSaved(const QList<RuleRow>& rules, const QList<WordRow>& words)
{
    EditorRows::remember(rules, m_savedRuleContents, m_baseRules);
    EditorRows::remember(words, m_savedWordContents, m_baseWords);
}

// Compares each row with its content as last saved. That content has no enabled flag, so switching
// a rule on or off is no change of content here.
void DictionaryEditorModel::stampChangedRows(const QDateTime& now)
{
    EditorRows::stamp(m_rules, m_savedRuleContents, now);
    EditorRows::stamp(m_words, m_savedWordContents, now);
}

void DictionaryEditorModel::rememberSavedContents()
{
    EditorRows::remember(m_rules, m_savedRuleContents, m_baseRules);
    EditorRows::remember(m_words, m_savedWordContents, m_baseWords);
}

// --- Other writers ---

void DictionaryEditorModel::storeChangedElsewhere(UserContentNotifications::Origin origin)
{
    if (origin == m_origin || !m_snapshot)
        return; // our own save, or the window has not loaded yet
    // Merged against the file as our own running write leaves it.
    m_autosave.waitForWrite();
    // With nothing unsaved the store simply replaces the rows. Otherwise both sides hold changes
    // and have to be merged.
    if (!m_autosave.isDirty()) {
        load();
        freezeNewestFirstOrder();
        return;
    }
    mergeFromStore();
}

void DictionaryEditorModel::mergeFromStore()
{
    // Taken before the read, so that a change landing during the read is not mistaken for one
    // already seen.
    const files::FileStamp before = m_file.stampNow();
    const auto loaded = m_dictionary.loadChecked();
    // A file that reads as empty is no list of removals: the rows stay, and
    // the save keeps the broken file aside.
    if (!loaded)
        return;
    m_file.noteRead(before, std::nullopt);
    const UserDictionary::File& stored = loaded.value();
    // A three-way merge: the rows on screen, the rows as the store last held them, and the rows it
    // holds now. The base tells a row the user added from one that the other writer removed. The
    // snapshot is left alone, so a revert still goes back to the latest load.
    EditorRows::merge(m_rules, m_baseRules, m_savedRuleContents, ruleRows(stored), ruleKey);
    EditorRows::merge(m_words, m_baseWords, m_savedWordContents, wordRows(stored), wordKey);
    m_suggestions.markStale();
    Q_EMIT rulesChanged();
    Q_EMIT wordsChanged();
    Q_EMIT reloaded();
    // The merged rows hold edits the file does not have yet, so they still need a save.
    m_autosave.scheduleSave();
}

// --- Suggestions ---

void DictionaryEditorModel::loadSuggestions()
{
    if (!m_suggestions.loading())
        m_suggestions.load(m_dictionary.load());
}

void DictionaryEditorModel::acceptSuggestion(const DictionarySuggestion& suggestion)
{
    const std::optional<DictionarySuggestion::Rule> rule = m_suggestions.take(suggestion);
    if (!rule)
        return;
    // Only a plain rule with the same pattern counts as known; a regex rule spelled the same does
    // not block the suggestion. The suggestion has been taken from the list by now, even if no
    // rule is added.
    const bool known = std::any_of(m_rules.cbegin(), m_rules.cend(),
                                   [&](const RuleRow& row) { return !row.isRegex && row.pattern == rule->wrong; });
    if (known)
        return;
    const QDateTime now = m_clock.now();
    appendRule(RuleRow{QUuid::createUuid(), rule->wrong, rule->right, false, DictionarySuggestions::comment(now), true,
                       QString(), now});
    m_autosave.flush();
}

// --- Edits ---

void DictionaryEditorModel::setRules(QList<RuleRow> rules)
{
    // Equality leaves out the update time, so lists that differ only in times cause no signal and
    // no save. A changed order or enabled flag does count.
    if (rules == m_rules)
        return;
    m_rules = std::move(rules);
    m_suggestions.markStale();
    Q_EMIT rulesChanged();
    m_autosave.scheduleSave();
}

// The one way in for word edits: update, append and remove build a new list and pass it here, so
// the signal, the stale suggestions and the save cannot be forgotten.
void DictionaryEditorModel::setWords(QList<WordRow> words)
{
    if (words == m_words)
        return;
    m_words = std::move(words);
    m_suggestions.markStale();
    Q_EMIT wordsChanged();
    m_autosave.scheduleSave();
}

void DictionaryEditorModel::updateRule(const RuleRow& row)
{
    setRules(EditorRows::replacing(m_rules, row));
}

void DictionaryEditorModel::updateWord(const WordRow& row)
{
    setWords(EditorRows::replacing(m_words, row));
}

void DictionaryEditorModel::appendRule(RuleRow row)
{
    setRules(EditorRows::appending(m_rules, std::move(row)));
}

void DictionaryEditorModel::appendWord(WordRow row)
{
    setWords(EditorRows::appending(m_words, std::move(row)));
}

void DictionaryEditorModel::removeRule(const QUuid& id)
{
    setRules(EditorRows::removing(m_rules, id));
}

void DictionaryEditorModel::removeWord(const QUuid& id)
{
    setWords(EditorRows::removing(m_words, id));
}

RuleRow DictionaryEditorModel::newRule(const QString& pattern, const QString& replacement, bool isRegex) const
{
    return RuleRow{QUuid::createUuid(), text::trimmedWhitespace(pattern), text::trimmedWhitespace(replacement),
                   isRegex, std::nullopt, true, QString(), m_clock.now()};
}

WordRow DictionaryEditorModel::newWord(const QString& word, const QString& reading) const
{
    return WordRow{QUuid::createUuid(), text::trimmedWhitespace(word), text::trimmedWhitespaceAndNewlines(reading),
                   m_clock.now()};
}

// --- Display order ---

void DictionaryEditorModel::setRuleSort(EditorSortOrder order)
{
    m_ruleSort = order;
    // Freezing is also what emits displayOrderChanged, so it is needed even when the chosen order
    // is not newest first.
    freezeNewestFirstOrder();
}

void DictionaryEditorModel::setWordSort(EditorSortOrder order)
{
    m_wordSort = order;
    freezeNewestFirstOrder();
}

void DictionaryEditorModel::freezeNewestFirstOrder()
{
    // Both lists are frozen together, so a new sort order for the rules also brings the words'
    // newest-first order up to date.
    m_frozenRules = EditorRows::newestFirst(m_rules);
    m_frozenWords = EditorRows::newestFirst(m_words);
    Q_EMIT displayOrderChanged();
}

QList<QUuid> DictionaryEditorModel::displayedRuleIds() const
{
    switch (m_ruleSort) {
    case EditorSortOrder::OldestFirst:
        return EditorRows::ids(m_rules);
    case EditorSortOrder::NewestFirst:
        // The frozen list may name rows removed since and lack rows added since, so it is applied
        // to the current ids instead of being returned as it is.
        return EntryRecency::applyingFrozenOrder(m_frozenRules, EditorRows::ids(m_rules));
    case EditorSortOrder::Kana: {
        // Two parallel lists in stored order, with entry i of each belonging to row i. The order
        // comes back as positions, which idsAt turns into row ids.
        QStringList replacements, patterns;
        for (const RuleRow& row : m_rules) {
            replacements.append(row.replacement);
            patterns.append(row.pattern);
        }
        return EditorRows::idsAt(m_rules, DictionaryKanaOrder::ruleOrder(replacements, patterns));
    }
    }
    // Reached only by a value outside the enum, since each case returns.
    return {};
}

QList<QUuid> DictionaryEditorModel::displayedWordIds() const
{
    switch (m_wordSort) {
    case EditorSortOrder::OldestFirst:
        return EditorRows::ids(m_words);
    case EditorSortOrder::NewestFirst:
        return EntryRecency::applyingFrozenOrder(m_frozenWords, EditorRows::ids(m_words));
    case EditorSortOrder::Kana: {
        // By the word alone, in the same collation; equal words keep their order.
        QStringList words;
        for (const WordRow& row : m_words)
            words.append(row.word);
        // The second key is an empty string for each word, as the two lists have to be equally
        // long: three words go with three empty strings.
        return EditorRows::idsAt(m_words, DictionaryKanaOrder::ruleOrder(words, QStringList(words.size(), QString())));
    }
    }
    return {};
}

std::optional<QString> DictionaryEditorModel::ruleWarning(const QString& pattern, bool isRegex) const
{
    return isRegex ? RegexRuleSafety::warningText(pattern, m_guard) : std::nullopt;
}

void DictionaryEditorModel::requestReading(const QString& word)
{
    // Counted up for a word without kanji too, so that a lookup still running for an earlier word
    // cannot put its reading over the empty one reported below.
    const quint64 generation = ++m_readingGeneration;
    m_readingDelay.reset();
    // A word without kanji has no reading: said at once, so a filled-in
    // reading goes as soon as its word does.
    if (!JapaneseReading::containsKanji(word)) {
        Q_EMIT readingReady(word, QString());
        return;
    }
    m_readingDelay = m_clock.schedule(kReadingDelay, [this, word, generation] {
        runInBackground(
            this, [lookup = m_readingLookup, word] { return lookup(word); },
            [this, word, generation](const std::optional<QString>& reading) {
                // Typing a second word during the first lookup moves the counter from 1 to 2; the
                // first result arrives with 1 and is dropped.
                if (generation == m_readingGeneration)
                    Q_EMIT readingReady(word, reading.value_or(QString()));
            });
    });
}

void DictionaryEditorModel::appendWordLookingUpReading(WordRow row)
{
    // Copied out first, because the row is moved into the list next.
    const QUuid id = row.id;
    const QString word = row.word;
    appendWord(std::move(row));
    if (!JapaneseReading::containsKanji(word))
        return;
    QFuture<std::optional<QString>> future =
        QtConcurrent::run([lookup = m_readingLookup, word] { return lookup(word); });
    // Registered before the watcher is started, so both the finished signal and a flush find the
    // entry.
    m_pendingReadings.insert(id, PendingReading{word, future});
    auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        applyLookedUpReading(id);
    });
    // Set after the connection is made, so that a lookup already finished by now is still
    // reported.
    watcher->setFuture(future);
}

// Taken once: when the lookup ends, or earlier by a flush that waits for it.
void DictionaryEditorModel::applyLookedUpReading(const QUuid& id)
{
    const auto pending = m_pendingReadings.constFind(id);
    if (pending == m_pendingReadings.constEnd())
        return;
    // A copy, as erasing destroys the entry. With the entry gone, the second caller, be it the
    // watcher or a flush, finds nothing and returns.
    const PendingReading taken = *pending;
    m_pendingReadings.erase(pending);
    // Blocks until the lookup is done, which matters only when a flush comes first; the watcher
    // calls here after the end.
    const std::optional<QString> looked = taken.lookup.result();
    const QString reading = text::trimmedWhitespaceAndNewlines(looked.value_or(QString()));
    const WordRow* current = word(id);
    // The user's own reading, or a row changed or gone meanwhile, stays as it is.
    if (reading.isEmpty() || !current || current->word != taken.word || !current->reading.isEmpty())
        return;
    // Works on a copy: current points into m_words, which updateWord replaces.
    WordRow filled = *current;
    filled.reading = reading;
    updateWord(filled);
}

std::unique_ptr<DictionaryEditorModel> makeUserDictionaryEditorModel(Clock& clock, UserDefaults& defaults,
                                                                     RegexGuard& guard,
                                                                     UserContentNotifications& notifications)
{
    return std::make_unique<DictionaryEditorModel>(
        clock, UserDictionary(UserDictionary::filePath(), defaults, clock, notifications), guard);
}

std::optional<QString> DictionaryEditorModel::exportCSVTemplate(const QString& path)
{
    // A failure comes back as a sentence for the user, with the reason in brackets; an empty
    // result means the template was written.
    if (auto written = files::writeAtomically(path, DictionaryCSV::templateData()); !written)
        return QStringLiteral("ファイルに書き込めませんでした（") + files::writeFailureReason(written.error()) +
               QStringLiteral("）");
    return std::nullopt;
}

} // namespace veskaro
