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
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "app/editors/editor_autosave.h"
#include "core/formatting/custom_format_mode.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"

namespace veskaro {

class AppController;

// What the editor needs of the controller: its published list, the one way
// to replace it, and where other writers announce their changes and imports.
// A failed replacement answers with the reason.
struct CustomModesAccess {
    std::function<QList<CustomFormatMode>()> current;
    std::function<std::optional<QString>(const QList<CustomFormatMode>&)> replace;
    UserContentNotifications& notifications;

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

private:
    std::optional<QString> write();
    void storeChangedElsewhere(UserContentNotifications::Origin origin);

    Clock& m_clock;
    CustomModesAccess m_access;
    EditorAutosave m_autosave;
    const UserContentNotifications::Origin m_origin;
    QList<CustomFormatMode> m_modes;
    // The controller's list as of the last load, save or merge.
    QList<CustomFormatMode> m_base;
    bool m_loaded = false;
};

} // namespace veskaro
