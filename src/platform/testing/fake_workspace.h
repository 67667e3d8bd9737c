// SPDX-License-Identifier: MIT
// A desktop whose front application a test sets, recording what the file
// manager was asked to show.
#pragma once

#include <QStringList>

#include "core/platform/workspace.h"

namespace veskaro {

class FakeWorkspace final : public Workspace {
public:
    std::optional<FrontmostApplication> frontmostApplication() override
    {
        ++frontmostQueries;
        return frontmost;
    }
    QList<FrontmostApplication> windowedApplications() override { return windowed; }
    bool revealFiles(const QStringList& paths) override
    {
        revealed << paths;
        return answers;
    }
    bool openFolder(const QString& path) override
    {
        opened << path;
        return answers;
    }

    // --- control side ---
    std::optional<FrontmostApplication> frontmost;
    QList<FrontmostApplication> windowed;
    int frontmostQueries = 0;
    QList<QStringList> revealed;
    QStringList opened;
    bool answers = true;
};

} // namespace veskaro
