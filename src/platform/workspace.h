// SPDX-License-Identifier: MIT
// The desktop around the program: which application is in front, and the
// file manager.
#pragma once

#include <optional>

#include <QString>

namespace veskaro {

struct FrontmostApplication {
    qint32 pid = 0;
    // The identifier the routing and paste tables use (ApplicationIdentity);
    // nothing when the window gave no identity at all.
    std::optional<QString> bundleId;
    QString displayName; // may be empty
    std::optional<QString> windowTitle = std::nullopt; // the title of its window in front
    friend bool operator==(const FrontmostApplication&, const FrontmostApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    [[nodiscard]] virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
    // Shows the file selected in the file manager; false when nothing could be asked to.
    virtual bool revealFile(const QString& path) = 0;
    // Opens the folder in the file manager.
    virtual bool openFolder(const QString& path) = 0;
};

} // namespace veskaro
