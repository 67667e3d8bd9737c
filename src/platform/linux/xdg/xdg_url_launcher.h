// SPDX-License-Identifier: MIT
// Links through the freedesktop tools: `xdg-mime query default
// x-scheme-handler/<scheme>` names the default application, `xdg-open`
// opens the link (given as one argument, never through a shell).
#pragma once

#include "core/platform/url_launcher.h"

namespace veskaro {

class XdgUrlLauncher final : public UrlLauncher {
public:
    [[nodiscard]] bool hasHandler(const QString& scheme) override;
    bool open(const QString& url) override;
};

} // namespace veskaro
