// SPDX-License-Identifier: MIT
#include "core/triggers/hotkey_manager.h"

namespace veskaro {

// Holds up to three system-wide shortcuts, each as a subscription that is dropped to give the
// shortcut up, and hands their presses to the callbacks set on the manager. The handlers capture
// this, so the manager must stay at one address while a shortcut is registered.
const QString HotkeyManager::kRegistrationFailedLabel = QStringLiteral("ホットキー登録失敗・メニューから操作");

HotkeyManager::HotkeyManager(GlobalHotKeys& hotKeys) : m_hotKeys(hotKeys) {}

QString HotkeyManager::registerToggle(ToggleHotkey preferred, std::uint32_t avoiding)
{
    // Dropped first, so the old registration is gone before the same combination may be asked for
    // again. If no candidate is accepted, no start/stop shortcut remains.
    m_toggle.reset();
    for (ToggleHotkey candidate : HotkeyConflict::orderedToggleCandidates(preferred, avoiding)) {
        auto registration = m_hotKeys.registerHotKey(ToggleHotkeys::key, ToggleHotkeys::modifiers(candidate), [this] {
            if (onToggle)
                onToggle();
        });
        if (registration) {
            m_toggle = std::move(registration).value();
            return ToggleHotkeys::displayName(candidate);
        }
    }
    return kRegistrationFailedLabel;
}

bool HotkeyManager::registerCopyLatest(CopyLatestHotkey choice)
{
    // The old shortcut goes even when the new one is refused, so a result of false means none is
    // registered.
    m_copyLatest.reset();
    const auto modifiers = CopyLatestHotkeys::modifiers(choice);
    if (!modifiers)
        return true;
    auto registration = m_hotKeys.registerHotKey(CopyLatestHotkeys::key, *modifiers, [this] {
        if (onCopyLatest)
            onCopyLatest();
    });
    if (!registration)
        return false;
    m_copyLatest = std::move(registration).value();
    return true;
}

void HotkeyManager::enableCancelKey()
{
    if (m_cancel)
        return;
    auto registration = m_hotKeys.registerHotKey(HotkeyKey::Escape, 0, [this] {
        if (onCancel)
            onCancel();
    });
    if (registration)
        m_cancel = std::move(registration).value();
}

void HotkeyManager::disableCancelKey()
{
    m_cancel.reset();
}

} // namespace veskaro
