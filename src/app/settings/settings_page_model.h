// SPDX-License-Identifier: MIT
// What every settings page model shares: the controller it binds to and one
// `changed()` signal that fires whenever the controller publishes any change
// (a setting, a derived value, the key ring), so a page re-evaluates its
// show and hide conditions from the controller and keeps no state of its own.
#pragma once

#include <QObject>

namespace veskaro {

class AppController;

class SettingsPageModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPageModel(AppController& controller, QObject* parent = nullptr);

    [[nodiscard]] AppController& controller() const { return m_controller; }

Q_SIGNALS:
    void changed();

private:
    AppController& m_controller;
};

} // namespace veskaro
