// SPDX-License-Identifier: MIT
// Hot keys for tests: the shortcuts the system "refuses" are listed, and
// every registration is recorded.
#pragma once

#include <set>

#include <QStringList>

#include "app/services/hotkey_manager.h"

namespace veskaro {

class FakeHotkeyManager final : public services::HotkeyManager {
public:
    QString registerToggle(ToggleHotkey preferred, quint32 avoiding) override
    {
        ++toggleRegistrations;
        registeredToggle.reset();
        QList<ToggleHotkey> order{preferred};
        for (ToggleHotkey k : kAllToggleHotkeys) {
            if (k != preferred)
                order << k;
        }
        for (ToggleHotkey k : order) {
            if ((modifiers(k) & avoiding) != 0 || taken.count(rawValue(k)))
                continue;
            registeredToggle = k;
            return displayName(k);
        }
        return kRegistrationFailedLabel;
    }
    bool registerCopyLatest(CopyLatestHotkey key) override
    {
        ++copyLatestRegistrations;
        registeredCopyLatest = key;
        return key == CopyLatestHotkey::Off || !taken.count(rawValue(key));
    }
    void enableCancelKey() override { cancelKeyRegistered = true; }
    void disableCancelKey() override { cancelKeyRegistered = false; }

    // --- control side ---
    std::set<QString> taken; // raw values of shortcuts another program holds
    std::optional<ToggleHotkey> registeredToggle;
    CopyLatestHotkey registeredCopyLatest = CopyLatestHotkey::Off;
    bool cancelKeyRegistered = false;
    int toggleRegistrations = 0;
    int copyLatestRegistrations = 0;
};

} // namespace veskaro
