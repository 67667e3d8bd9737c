// SPDX-License-Identifier: MIT
// What the controller needs of the global hot keys: the toggle shortcut
// (registered with a fallback that avoids the hold-to-talk modifier), the
// copy-latest shortcut and Esc, with their presses reported on the main thread.
#pragma once

#include <functional>

#include <QString>

#include "app/services/key_choices.h"

namespace veskaro::services {

class HotkeyManager {
public:
    virtual ~HotkeyManager() = default;

    // Drops the current toggle registration and registers the first shortcut,
    // the preferred one first, whose modifiers avoid the mask and which the
    // system accepts; its display name, or kRegistrationFailedLabel.
    virtual QString registerToggle(ToggleHotkey preferred, quint32 avoiding) = 0;
    // Drops the current copy-latest registration; Off registers nothing and
    // succeeds; otherwise whether the system accepted the shortcut.
    virtual bool registerCopyLatest(CopyLatestHotkey key) = 0;
    virtual void enableCancelKey() = 0;
    virtual void disableCancelKey() = 0;

    std::function<void()> onToggle;
    std::function<void()> onCancel;
    std::function<void()> onCopyLatest;

    static inline const QString kRegistrationFailedLabel = QStringLiteral("ホットキー登録失敗・メニューから操作");
};

} // namespace veskaro::services
