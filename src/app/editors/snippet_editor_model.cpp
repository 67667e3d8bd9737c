// SPDX-License-Identifier: MIT
#include "app/editors/snippet_editor_model.h"

#include "app/editors/editor_rows.h"
#include "core/dictionary/dictionary_kana_order.h"
#include "core/kit/text.h"

namespace veskaro {

namespace {

using Row = SnippetEditorModel::SnippetRow;

// Each call makes new ids, so a row's id says nothing about the same snippet in another load. Code
// that compares two loads has to go by keyOf() instead, as the merge does.
QList<Row> rowsOf(const QList<SnippetStore::Snippet>& snippets)
{
    QList<Row> rows;
    rows.reserve(snippets.size());
    for (const SnippetStore::Snippet& s : snippets)
        rows.append(Row{QUuid::createUuid(), s.trigger, s.content, s.comment, s.updatedAt});
    return rows;
}

// Snippets match across writers by their trigger as matching compares it.
QString keyOf(const Row& row)
{
    return SnippetStore::normalize(row.trigger);
}

} // namespace

// Members are initialised in declaration order, so m_store already holds the moved store when
// m_file asks it for its path. The autosave gets write() as a callback, so saves run through this
// object.
SnippetEditorModel::SnippetEditorModel(Clock& clock, SnippetStore store, QObject* parent)
    : QObject(parent), m_clock(clock), m_store(std::move(store)),
      m_file(m_store.storePath(), [](const QByteArray& b) { return SnippetStore::decode(b).has_value(); },
             QStringLiteral("定型文"), QStringLiteral("定型文")),
      m_autosave(clock, [this] { return write(); }),
      m_origin(UserContentNotifications::newOrigin())
{
    m_autosave.observeUserContent(m_store.notifications(), UserContentNotifications::Store::Snippets,
                                  [this](UserContentNotifications::Origin origin) { storeChangedElsewhere(origin); });
}

const Row* SnippetEditorModel::snippet(const QUuid& id) const
{
    return EditorRows::find(m_snippets, id);
}

void SnippetEditorModel::load()
{
    auto loaded = m_file.open<SnippetStore::File>(&SnippetStore::decode);
    // A missing or unreadable file leaves an empty snapshot, not nullopt. The guards on m_snapshot
    // in the other methods therefore mean only that load() has not run yet.
    m_snapshot = loaded ? loaded.value().value_or(SnippetStore::File{}) : SnippetStore::File{};
    m_snippets = rowsOf(m_snapshot->snippets);
    // Must follow the filling of m_snippets: these contents and rows are what later saves and
    // merges compare against to tell the user's edits from untouched rows.
    EditorRows::remember(m_snippets, m_savedContents, m_base);
    m_autosave.noteLoaded();
    Q_EMIT snippetsChanged();
    Q_EMIT reloaded();
    Q_EMIT fileNoteChanged();
}

void SnippetEditorModel::followChangeBehind()
{
    if (!m_snapshot || !m_file.changedWithNothingPending(m_autosave))
        return;
    // load() replaces every id, so the frozen order would name rows that no longer exist; it has
    // to be frozen again afterwards.
    load();
    freezeNewestFirstOrder();
}

void SnippetEditorModel::flush()
{
    m_autosave.flush();
}

void SnippetEditorModel::revert()
{
    if (m_snapshot) {
        // The encoded snapshot is only the fallback for when no readable file was opened;
        // otherwise the kept bytes go back. noteWritten() runs inside this call, before the reload
        // below.
        const std::optional<bool> wroteBack = m_file.putBackForRevert(
            m_autosave, m_clock.now(), SnippetStore::encode(*m_snapshot), [this](const EditorFile::Written& written) { noteWritten(written); });
        if (!wroteBack)
            return;
        // Needed even when nothing was written back, since the rows may hold edits that never
        // reached the file.
        load();
        m_autosave.noteReverted(*wroteBack);
    }
    freezeNewestFirstOrder();
}

// Incomplete rows are left out of the file but stay in m_snippets, so a half-typed snippet remains
// in the window. A row with trigger "addr" and a text of two line breaks is skipped, for example.
SnippetStore::File SnippetEditorModel::fileFromRows() const
{
    SnippetStore::File file;
    for (const Row& row : m_snippets) {
        // The text may not be only line breaks; the trigger's test keeps them.
        if (text::trimmedWhitespace(row.trigger).isEmpty() || text::trimmedWhitespaceAndNewlines(row.content).isEmpty())
            continue;
        file.snippets.append(SnippetStore::Snippet{row.trigger, row.content, row.comment, row.updatedAt});
    }
    return file;
}

std::optional<QString> SnippetEditorModel::write()
{
    const QDateTime now = m_clock.now();
    // Stamping comes before fileFromRows() so that the new dates reach the file. Only rows that
    // differ from m_savedContents move.
    EditorRows::stamp(m_snippets, m_savedContents, now);
    const SnippetStore::File file = fileFromRows();
    auto written = m_file.write(SnippetStore::encode(file), now);
    if (!written)
        return written.error();
    noteWritten(*written);
    // Reached only after a successful write. If a save at 10:00 fails, the edited rows still
    // differ from the remembered contents, and a retry at 10:05 stamps them 10:05.
    EditorRows::remember(m_snippets, m_savedContents, m_base);
    return std::nullopt;
}

void SnippetEditorModel::noteWritten(const EditorFile::Written& written)
{
    m_file.noteWritten(written);
    {
        // The scope marks the announcement with m_origin, by which storeChangedElsewhere() knows
        // this model's own save and ignores it. It closes before fileNoteChanged, so whatever the
        // slots do is not marked as this window's.
        const UserContentNotifications::OriginScope scope(m_origin);
        m_store.announceSaved(written.brokenCopy.has_value());
    }
    Q_EMIT fileNoteChanged();
}

void SnippetEditorModel::storeChangedElsewhere(UserContentNotifications::Origin origin)
{
    if (origin == m_origin || !m_snapshot)
        return;
    if (!m_autosave.isDirty()) {
        load();
        freezeNewestFirstOrder();
        return;
    }
    const files::FileStamp before = m_file.stampNow();
    const auto loaded = m_store.loadChecked();
    // A file that reads as empty is no list of removals: the rows stay, and
    // the save keeps the broken file aside.
    if (!loaded)
        return;
    m_file.noteRead(before, std::nullopt);
    // With A untouched and B edited here, and a store now holding a changed A, the old B and a new
    // C, the result is the store's A under its old row id, the edited B, and C under a new id.
    EditorRows::merge(m_snippets, m_base, m_savedContents, rowsOf(loaded.value()), keyOf);
    Q_EMIT snippetsChanged();
    Q_EMIT reloaded();
    // The merged list still carries the user's pending edits, which the store does not have yet.
    m_autosave.scheduleSave();
}

void SnippetEditorModel::setSnippets(QList<Row> snippets)
{
    // Row equality leaves out updatedAt, so a list that differs only in dates is dropped here: no
    // signal, no save.
    if (snippets == m_snippets)
        return;
    m_snippets = std::move(snippets);
    Q_EMIT snippetsChanged();
    m_autosave.scheduleSave();
}

// An id that is no longer in the list changes nothing, and setSnippets() then returns early.
void SnippetEditorModel::updateSnippet(const Row& row)
{
    setSnippets(EditorRows::replacing(m_snippets, row));
}

void SnippetEditorModel::appendSnippet(Row row)
{
    setSnippets(EditorRows::appending(m_snippets, std::move(row)));
}

void SnippetEditorModel::removeSnippet(const QUuid& id)
{
    setSnippets(EditorRows::removing(m_snippets, id));
}

// Only builds the row; it joins the list, and gets saved, once it is passed to appendSnippet().
Row SnippetEditorModel::newSnippet(const QString& trigger, const QString& content) const
{
    return Row{QUuid::createUuid(), text::trimmedWhitespace(trigger), content, std::nullopt, m_clock.now()};
}

void SnippetEditorModel::setSort(EditorSortOrder order)
{
    m_sort = order;
    freezeNewestFirstOrder();
}

// The order is kept as a list of ids, so a row whose date moves on a save does not jump to the top
// while the user is working on it.
void SnippetEditorModel::freezeNewestFirstOrder()
{
    m_frozen = EditorRows::newestFirst(m_snippets);
    Q_EMIT displayOrderChanged();
}

QList<QUuid> SnippetEditorModel::displayedIds() const
{
    switch (m_sort) {
    case EditorSortOrder::OldestFirst:
        return EditorRows::ids(m_snippets);
    case EditorSortOrder::NewestFirst:
        return EntryRecency::applyingFrozenOrder(m_frozen, EditorRows::ids(m_snippets));
    case EditorSortOrder::Kana: {
        QStringList triggers;
        for (const Row& row : m_snippets)
            triggers.append(row.trigger);
        return EditorRows::idsAt(m_snippets,
                                 DictionaryKanaOrder::ruleOrder(triggers, QStringList(triggers.size(), QString())));
    }
    }
    return {};
}

std::unique_ptr<SnippetEditorModel> makeUserSnippetEditorModel(Clock& clock, UserDefaults& defaults,
                                                               UserContentNotifications& notifications)
{
    return std::make_unique<SnippetEditorModel>(clock, SnippetStore(defaults, clock, notifications));
}

} // namespace veskaro
