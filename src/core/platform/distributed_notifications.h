// SPDX-License-Identifier: MIT
// Machine-wide notices between this program and its sibling applications: a
// name and an optional dictionary of values, nothing else. Applications are
// named by their application id ("jp.orvendel.quorlin").
#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QVariantMap>

#include "core/platform/registration.h"

namespace veskaro {

class DistributedNotifications {
public:
    virtual ~DistributedNotifications() = default;

    // Posts at once, from this application.
    virtual void post(const QString& name, const QVariantMap& userInfo = {}) = 0;
    // `handler` runs on the main thread for each notice of that name posted by
    // the application `fromApplication` and by no one else: a notice whose
    // sender cannot be shown to be that application is dropped (and logged
    // without its contents).
    [[nodiscard]] virtual std::unique_ptr<Registration> observe(const QString& name, const QString& fromApplication,
                                                                std::function<void(const QVariantMap&)> handler) = 0;
    // Whether the application runs now (as far as this side can tell without blocking).
    [[nodiscard]] virtual bool isApplicationRunning(const QString& application) = 0;
};

} // namespace veskaro
