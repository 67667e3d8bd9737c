// SPDX-License-Identifier: MIT
// The program's system-wide shortcuts: start/stop (Space with modifiers), Esc
// as the cancel key while there is something to cancel, and copy-latest
// (V with modifiers). Each press runs its callback on the main thread, after
// the event dispatch has returned. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "core/kit/hotkey_keys.h"
#include "core/platform/global_hot_keys.h"

namespace veskaro {

class HotkeyManager {
public:
    explicit HotkeyManager(GlobalHotKeys& hotKeys);

    // Read when a press is delivered, so they may be set or changed any time.
    std::function<void()> onToggle;
    std::function<void()> onCancel;
    std::function<void()> onCopyLatest;

    // Drops the current start/stop shortcut and registers the first candidate
    // the system accepts (the preferred one first unless it uses `avoiding`,
    // the push-to-talk modifier). Returns its label, or kRegistrationFailedLabel.
    QString registerToggle(ToggleHotkey preferred, std::uint32_t avoiding);
    // True when the requested state holds: registered, or Off asked for.
    bool registerCopyLatest(CopyLatestHotkey choice);
    // Esc without modifiers; a failed registration is retried by the next call.
    void enableCancelKey();
    void disableCancelKey();

    [[nodiscard]] bool isCancelKeyEnabled() const { return m_cancel != nullptr; }

    static const QString kRegistrationFailedLabel;

private:
    GlobalHotKeys& m_hotKeys;
    std::unique_ptr<Subscription> m_toggle;
    std::unique_ptr<Subscription> m_cancel;
    std::unique_ptr<Subscription> m_copyLatest;
};

} // namespace veskaro
