// SPDX-License-Identifier: MIT
// The program's system-wide shortcuts through the desktop portal: each of
// our combinations stands for one portal shortcut (start/stop, cancel,
// copy-latest), bound to whatever key the user chose in the desktop's
// dialog. The combination asked for is only the suggestion made then; a
// registration never asks the user again. Main thread only.
#pragma once

#include <map>

#include <QObject>

#include "core/platform/global_hot_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"

namespace veskaro {

class PortalGlobalHotKeys final : public QObject, public GlobalHotKeys {
    Q_OBJECT
public:
    static const QString kToggleId;     // "toggle"
    static const QString kCancelId;     // "cancel"
    static const QString kCopyLatestId; // "copy-latest"

    explicit PortalGlobalHotKeys(PortalGlobalShortcuts& shortcuts, QObject* parent = nullptr);

    [[nodiscard]] Expected<std::unique_ptr<Subscription>, Failure>
    registerHotKey(HotkeyKey key, std::uint32_t modifiers, std::function<void()> onPressed) override;

    // The portal's trigger text ("CTRL+ALT+space") for a combination.
    [[nodiscard]] static QString triggerFor(HotkeyKey key, std::uint32_t modifiers);
    [[nodiscard]] static QString idFor(HotkeyKey key);

private:
    PortalGlobalShortcuts& m_shortcuts;
    std::map<QString, SubscriberSlot<>> m_slots;
};

} // namespace veskaro
