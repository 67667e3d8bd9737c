// SPDX-License-Identifier: MIT
// A desktop for links in tests: which schemes have an application, and what was opened.
#pragma once

#include <QSet>
#include <QStringList>

#include "core/platform/url_launcher.h"

namespace veskaro {

class FakeUrlLauncher final : public UrlLauncher {
public:
    bool hasHandler(const QString& scheme) override { return handledSchemes.contains(scheme); }
    bool open(const QString& url) override
    {
        if (failOpen)
            return false;
        opened << url;
        return true;
    }

    QSet<QString> handledSchemes{QStringLiteral("https")};
    bool failOpen = false;
    QStringList opened;
};

} // namespace veskaro
