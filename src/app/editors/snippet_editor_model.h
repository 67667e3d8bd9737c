// SPDX-License-Identifier: MIT
// The model behind the snippet window: the snippets as one editable list,
// saved by the shared autosave with update times that move only when a
// snippet's trigger, text or comment changes, shown oldest first, newest
// first or by trigger, and reverted to the file as the window last loaded it.
// Like the dictionary editor it writes nothing on opening, follows changes
// of the snippets that others write meanwhile (not those of the other
// stores), never writes over a change nobody announced (EditorFile), and
// writes its pending edits before an import.
#pragma once

#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/editor_autosave.h"
#include "app/editors/editor_file.h"
#include "core/dictionary/entry_recency.h"
#include "core/dictionary/snippet_store.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

class SnippetEditorModel final : public QObject {
    Q_OBJECT
public:
    struct SnippetRow {
        QUuid id;
        QString trigger;
        QString content;
        std::optional<QString> comment;
        std::optional<QDateTime> updatedAt;

        [[nodiscard]] EntryRecency::SnippetContent recency() const { return {trigger, content, comment}; }
        bool operator==(const SnippetRow& o) const
        {
            return id == o.id && trigger == o.trigger && content == o.content && comment == o.comment;
        }
    };

    SnippetEditorModel(Clock& clock, SnippetStore store, QObject* parent = nullptr);

    void load();
    void flush();
    // As the dictionary editor's: the file as opened, byte for byte, or
    // nothing written when nothing was written since.
    void revert();
    // As the dictionary editor's: reads the file again when it changed
    // without a word and nothing is pending.
    void followChangeBehind();
    [[nodiscard]] std::optional<QString> fileNote() const { return m_file.note(); }
    [[nodiscard]] bool fileNoteIsWarning() const { return m_file.noteIsWarning(); }

    [[nodiscard]] const QList<SnippetRow>& snippets() const { return m_snippets; }
    [[nodiscard]] const SnippetRow* snippet(const QUuid& id) const;
    void setSnippets(QList<SnippetRow> snippets);
    void updateSnippet(const SnippetRow& row);
    void appendSnippet(SnippetRow row);
    void removeSnippet(const QUuid& id);
    // As the add form makes it: fresh id, stamped now, the trigger trimmed
    // of spaces, the text as typed.
    [[nodiscard]] SnippetRow newSnippet(const QString& trigger, const QString& content) const;

    [[nodiscard]] EditorAutosave& autosave() { return m_autosave; }
    [[nodiscard]] const EditorAutosave& autosave() const { return m_autosave; }
    [[nodiscard]] const std::optional<SnippetStore::File>& snapshot() const { return m_snapshot; }

    [[nodiscard]] EditorSortOrder sort() const { return m_sort; }
    void setSort(EditorSortOrder order);
    // Says so (displayOrderChanged): a load gives every row a new id, shown
    // as new rows in reverse stored order until the next freeze.
    void freezeNewestFirstOrder();
    [[nodiscard]] QList<QUuid> displayedIds() const;

    [[nodiscard]] SnippetStore::File fileFromRows() const;

Q_SIGNALS:
    void snippetsChanged();
    void reloaded();
    // A sort order was chosen or the newest-first order frozen again.
    void displayOrderChanged();
    void fileNoteChanged();

private:
    std::optional<QString> write();
    // Announced as this window's save.
    void noteWritten(const EditorFile::Written& written);
    void storeChangedElsewhere(UserContentNotifications::Origin origin);

    Clock& m_clock;
    SnippetStore m_store;
    EditorFile m_file;
    EditorAutosave m_autosave;
    const UserContentNotifications::Origin m_origin;

    QList<SnippetRow> m_snippets;
    std::optional<SnippetStore::File> m_snapshot;
    QHash<QUuid, EntryRecency::SnippetContent> m_savedContents;
    QHash<QUuid, SnippetRow> m_base;
    EditorSortOrder m_sort = EditorSortOrder::NewestFirst;
    QList<QUuid> m_frozen;
};

// The model over the user's own snippet file.
[[nodiscard]] std::unique_ptr<SnippetEditorModel> makeUserSnippetEditorModel(Clock& clock, UserDefaults& defaults,
                                                                             UserContentNotifications& notifications);

} // namespace veskaro
