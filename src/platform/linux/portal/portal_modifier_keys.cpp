// SPDX-License-Identifier: MIT
#include "platform/linux/portal/portal_modifier_keys.h"

namespace veskaro {

const QString PortalModifierKeys::kPushToTalkId = QStringLiteral("push-to-talk");

namespace {
// Every family bit and no side bit: the detector's reading of any chosen key
// is "held" (a mask without side bits is read by its family bits).
constexpr std::uint64_t kHeldFlags = ModifierFlags::function | ModifierFlags::super | ModifierFlags::alt
                                     | ModifierFlags::control | ModifierFlags::shift;
} // namespace

PortalModifierKeys::PortalModifierKeys(PortalGlobalShortcuts& shortcuts, QObject* parent)
    : QObject(parent), m_shortcuts(shortcuts)
{
    auto changed = [this](const QString& id) {
        if (id != kPushToTalkId)
            return;
        Event event;
        event.kind = Event::Kind::ModifierChanged;
        event.flags = held() ? kHeldFlags : 0;
        m_watchers.notify(event);
    };
    connect(&m_shortcuts, &PortalGlobalShortcuts::activated, this, changed);
    connect(&m_shortcuts, &PortalGlobalShortcuts::deactivated, this, changed);
}

bool PortalModifierKeys::held() const
{
    return m_shortcuts.isHeld(kPushToTalkId);
}

bool PortalModifierKeys::canRead(PushToTalkKey) const
{
    // The desktop reads the key the user bound, fn included where the
    // keyboard reports it.
    return true;
}

bool PortalModifierKeys::isKeyDown(PushToTalkKey)
{
    return held();
}

std::uint64_t PortalModifierKeys::modifierFlags()
{
    return held() ? kHeldFlags : 0;
}

std::unique_ptr<Subscription> PortalModifierKeys::watch(std::function<void(const Event&)> onEvent)
{
    return m_watchers.subscribe(std::move(onEvent));
}

} // namespace veskaro
