// SPDX-License-Identifier: MIT
#include "platform/linux/portal/portal_global_hot_keys.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace veskaro {

// Turns the portal's shortcut ids into hot key callbacks. A registration maps its key to one of
// three fixed ids and subscribes the callback in that id's slot; an activated signal from the
// shared PortalGlobalShortcuts later looks the id up and notifies the slot. Registering sends
// nothing to the portal and depends only on the state the shortcuts have reached.
const QString PortalGlobalHotKeys::kToggleId = QStringLiteral("toggle");
const QString PortalGlobalHotKeys::kCancelId = QStringLiteral("cancel");
const QString PortalGlobalHotKeys::kCopyLatestId = QStringLiteral("copy-latest");

PortalGlobalHotKeys::PortalGlobalHotKeys(PortalGlobalShortcuts& shortcuts, QObject* parent)
    : QObject(parent), m_shortcuts(shortcuts)
{
    connect(&m_shortcuts, &PortalGlobalShortcuts::activated, this, [this](const QString& id) {
        // After the dispatch that delivered the press, as the X11 layer does:
        // a callback may drop its own registration.
        QTimer::singleShot(0, this, [this, id] {
            // The lookup waits until delivery, and find() rather than operator[] keeps an id
            // nobody registered from creating a slot.
            if (auto slot = m_slots.find(id); slot != m_slots.end())
                slot->second.notify();
        });
    });
}

QString PortalGlobalHotKeys::idFor(HotkeyKey key)
{
    switch (key) {
    case HotkeyKey::Space:
        return kToggleId;
    case HotkeyKey::Escape:
        return kCancelId;
    case HotkeyKey::V:
        break;
    }
    return kCopyLatestId;
}

QString PortalGlobalHotKeys::triggerFor(HotkeyKey key, std::uint32_t modifiers)
{
    // Modifiers come in a fixed order with the key last: control and shift with Space give
    // "CTRL+SHIFT+space", no modifiers just the key.
    QStringList parts;
    if (modifiers & HotkeyModifier::control)
        parts << QStringLiteral("CTRL");
    if (modifiers & HotkeyModifier::alt)
        parts << QStringLiteral("ALT");
    if (modifiers & HotkeyModifier::shift)
        parts << QStringLiteral("SHIFT");
    if (modifiers & HotkeyModifier::super)
        parts << QStringLiteral("LOGO");
    switch (key) {
    case HotkeyKey::Space:
        parts << QStringLiteral("space");
        break;
    case HotkeyKey::Escape:
        parts << QStringLiteral("Escape");
        break;
    case HotkeyKey::V:
        parts << QStringLiteral("v");
        break;
    }
    return parts.join(QLatin1Char('+'));
}

Expected<std::unique_ptr<Subscription>, GlobalHotKeys::Failure>
PortalGlobalHotKeys::registerHotKey(HotkeyKey key, std::uint32_t, std::function<void()> onPressed)
{
    // The modifiers are ignored, so a key has one slot whatever combination is asked for. The
    // state is checked only here: a slot made earlier stays when the shortcuts fail later.
    switch (m_shortcuts.state()) {
    case PortalGlobalShortcuts::State::Refused:
    case PortalGlobalShortcuts::State::Unavailable:
    case PortalGlobalShortcuts::State::Failed:
        return unexpected(Failure::Unavailable);
    case PortalGlobalShortcuts::State::Idle:
    case PortalGlobalShortcuts::State::Starting:
    case PortalGlobalShortcuts::State::Bound:
        break;
    }
    // While the consent dialog is open the registration stands: its key
    // works from the moment the user agrees.
    return m_slots[idFor(key)].subscribe(std::move(onPressed));
}

} // namespace veskaro
