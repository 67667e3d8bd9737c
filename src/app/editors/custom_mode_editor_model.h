// SPDX-License-Identifier: MIT
// The model behind the custom-mode window: a working copy of the user's
// custom formatting modes that the window edits in place, cleaned and handed
// to the controller by the shared autosave (0.5 s after the last change, at
// once when the window closes). The working copy keeps what the user typed
// (blank names, over-long texts, a raw icon); only the stored list is clean.
//
// Opening the window writes nothing. A change of the custom modes made
// elsewhere (an import, a sync, another writer) reloads the copy while
// nothing is pending and is merged into it when the user has unsaved edits;
// saves of the dictionary or the snippets leave it alone, so a mode still
// without a name stays in the window. An import first gets the edits
// written. A failed write keeps the edits and says so in the footer.
// A change nobody announced (the file edited by hand, written by another
// program) is never written over either (EditorFile), as in the dictionary
// editor: with nothing pending the list is read again, with edits pending
// the other file is kept beside them.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "app/editors/editor_autosave.h"
#include "app/editors/editor_file.h"
#include "core/formatting/custom_format_mode.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

class AppController;

// What the editor needs of the controller: its list as the file holds it
// now, the one way to replace it, where other writers announce their changes
// and imports, and the file the list is kept in (empty: none). A failed
// replacement answers with the reason.
struct CustomModesAccess {
    std::function<QList<CustomFormatMode>()> current;
    std::function<std::optional<QString>(const QList<CustomFormatMode>&)> replace;
    UserContentNotifications& notifications;
    QString filePath;

    // The controller's list; empty and storing nothing once it is gone.
    [[nodiscard]] static CustomModesAccess of(AppController& controller);
};

class CustomModeEditorModel final : public QObject {
    Q_OBJECT
public:
    CustomModeEditorModel(Clock& clock, CustomModesAccess access, QObject* parent = nullptr);

    // The copy becomes the controller's list; writes nothing.
    void load();
    void flush();
    bool saveNow();
    // Reads the list again when another writer changed the file without a
    // word and nothing is pending (the window comes to the front).
    void followChangeBehind();
    // Where a copy of the file was kept; nothing while all is well.
    [[nodiscard]] std::optional<QString> fileNote() const { return m_file.note(); }
    [[nodiscard]] bool fileNoteIsWarning() const { return m_file.noteIsWarning(); }

    [[nodiscard]] const QList<CustomFormatMode>& modes() const { return m_modes; }
    // Every edit of the window; a real change schedules a save.
    void setModes(QList<CustomFormatMode> modes);
    void updateMode(qsizetype index, const CustomFormatMode& mode);
    void addMode();
    void duplicate(const CustomFormatMode& mode);
    void remove(const CustomFormatMode& mode);

    // The list as it is stored: blank names left out, every field cleaned.
    [[nodiscard]] static QList<CustomFormatMode> cleaned(const QList<CustomFormatMode>& modes);

    [[nodiscard]] EditorAutosave& autosave() { return m_autosave; }
    [[nodiscard]] const EditorAutosave& autosave() const { return m_autosave; }

Q_SIGNALS:
    // The list changed in shape (rows added, removed, replaced from outside).
    void modesReplaced();
    // fileNote() may say something else.
    void fileNoteChanged();

private:
    std::optional<QString> write();
    void storeChangedElsewhere(UserContentNotifications::Origin origin);

    Clock& m_clock;
    CustomModesAccess m_access;
    EditorFile m_file;
    EditorAutosave m_autosave;
    const UserContentNotifications::Origin m_origin;
    QList<CustomFormatMode> m_modes;
    // The controller's list as of the last load, save or merge.
    QList<CustomFormatMode> m_base;
    bool m_loaded = false;
};

} // namespace veskaro
