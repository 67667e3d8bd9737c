// SPDX-License-Identifier: MIT
// What every settings page model shares: the controller it binds to (and
// its settings, which the page writes) and one
// `changed()` signal that fires whenever the controller publishes any change
// (a setting, a derived value, the key ring), so a page re-evaluates its
// show and hide conditions from the controller and keeps no state of its own.
#pragma once

#include <QObject>

namespace veskaro {

class AppController;
class AppSettings;

class SettingsPageModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsPageModel(AppController& controller, QObject* parent = nullptr);

    [[nodiscard]] AppController& controller() const { return m_controller; }
    // Where a page writes a setting: the controller follows every assignment.
    [[nodiscard]] AppSettings& settings() const;

Q_SIGNALS:
    void changed();

private:
    AppController& m_controller;
};

} // namespace veskaro
