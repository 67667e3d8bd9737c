// SPDX-License-Identifier: MIT
// The desktop around the program: which application is in front, and the
// file manager.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace veskaro {

// A terminal program, known by its window's class: the key that pastes into
// it. Terminals take Ctrl+V as a character of their own (^V).
struct TerminalPaste {
    QString key; // "Ctrl+Shift+V", "Shift+Insert"
    // The key pastes the primary selection (X11's selected text), not the
    // clipboard: a text left for it goes there too.
    bool fromPrimarySelection = false;
    friend bool operator==(const TerminalPaste&, const TerminalPaste&) = default;
};

struct FrontmostApplication {
    qint32 pid = 0;
    // The identifier the routing and paste tables use (ApplicationIdentity);
    // nothing when the window gave no identity at all.
    std::optional<QString> appId;
    QString displayName; // may be empty
    std::optional<QString> windowTitle = std::nullopt; // the title of its window in front
    std::optional<TerminalPaste> terminal = std::nullopt; // a terminal program the identity table knows
    friend bool operator==(const FrontmostApplication&, const FrontmostApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    [[nodiscard]] virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // Only the process of the application in front: a layer that can tell it
    // for less than the whole description (its name and window title) says so.
    [[nodiscard]] virtual std::optional<qint32> frontmostProcess()
    {
        const auto app = frontmostApplication();
        return app ? std::optional<qint32>(app->pid) : std::nullopt;
    }
    // The applications with a window on the desktop now, one entry per
    // window (an application may appear more than once).
    [[nodiscard]] virtual QList<FrontmostApplication> windowedApplications() = 0;
    // Shows the files selected in the file manager (they share a folder);
    // false when none of them exists.
    virtual bool revealFiles(const QStringList& paths) = 0;
    // Opens the folder in the file manager.
    virtual bool openFolder(const QString& path) = 0;
};

} // namespace veskaro
