// SPDX-License-Identifier: MIT
// The desktop on X11: the window in front (_NET_ACTIVE_WINDOW, or the input
// focus where no window manager keeps that), its process and identity; and
// the file manager over org.freedesktop.FileManager1, with xdg-open where no
// file manager answers.
//
// What a window says about its application (its process, class and
// identity, read partly from /proc) is kept per window and process; only the
// title is read each time. Safe to ask from any thread.
#pragma once

#include <mutex>

#include <QHash>
#include <QObject>

#include "core/platform/workspace.h"

namespace veskaro {

class X11Workspace final : public QObject, public Workspace {
    Q_OBJECT
public:
    explicit X11Workspace(QObject* parent = nullptr);
    ~X11Workspace() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    // The window's process alone: the insertion asks it between the answer
    // and the paste, where the title's round trips would delay the text.
    std::optional<qint32> frontmostProcess() override;
    // The client windows the window manager lists (_NET_CLIENT_LIST), or the
    // root's mapped children where no window manager runs.
    QList<FrontmostApplication> windowedApplications() override;
    bool revealFiles(const QStringList& paths) override;
    bool openFolder(const QString& path) override;

    struct Identity {
        qint32 pid = 0;
        std::optional<QString> appId;
        QString displayName;
        std::optional<TerminalPaste> terminal;
    };

private:
    void* display(); // Display*, or null when there is no X server
    bool showInFileManager(const QString& method, const QStringList& paths, const QString& fallbackFolder);
    FrontmostApplication describe(unsigned long window);

    std::recursive_mutex m_lock; // over the display and the identities
    void* m_display = nullptr;   // Display*, opened on first use
    QHash<unsigned long, Identity> m_identities;
};

} // namespace veskaro
