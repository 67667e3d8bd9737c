// SPDX-License-Identifier: MIT
#include "ui/composition/update_services.h"

#include <QGuiApplication>

namespace veskaro {

// Joins the version source to the update notice. The notice reads and drives the source through
// four functions, hears of its changes by signal, and the application coming to the front is
// passed to the source.
UpdateServices::UpdateServices(AppController& controller, Clock& clock, QUrl address,
                               std::function<QNetworkAccessManager&()> network)
    : source(std::move(address), std::move(network), clock),
      notice(controller, clock,
             UpdateNotice::Source{[this] {
                                      // Read anew on each call. The functions capture `this`, so
                                      // this object must stay where it was built.
                                      return UpdateCheck::SourceState{source.newestVersion(), source.newestVersionCheckedAt(),
                                                                      source.isBusy(), source.requestRejected()};
                                  },
                                  [this] { return source.mayCheck(); }, [this] { source.refreshNow(); },
                                  [this] { source.checkOnNextActivation(); }},
             QStringLiteral(VESKARO_VERSION), UpdateNotice::guideAddress())
{
    QObject::connect(&source, &UpdateVersionSource::changed, &notice, &UpdateNotice::sourceChanged);
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &source, [this](Qt::ApplicationState state) {
        // Only becoming active counts; hiding or losing the focus does not.
        if (state == Qt::ApplicationActive)
            source.applicationBecameActive();
    });
}

} // namespace veskaro
