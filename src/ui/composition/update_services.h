// SPDX-License-Identifier: MIT
// The update notice over the file that names the newest version, read over
// the network the program makes on first use. Part of the composition root.
#pragma once

#include <functional>

#include "app/update/update_notice.h"
#include "core/sync/update_version_source.h"

class QNetworkAccessManager;

namespace veskaro {

class AppController;
class Clock;

class UpdateServices {
public:
    // `address`: the build's (UpdateVersionSource::buildTimeAddress()).
    UpdateServices(AppController& controller, Clock& clock, QUrl address,
                   std::function<QNetworkAccessManager&()> network);

    UpdateVersionSource source;
    UpdateNotice notice;
};

} // namespace veskaro
