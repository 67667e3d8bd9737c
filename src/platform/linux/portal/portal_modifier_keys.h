// SPDX-License-Identifier: MIT
// The push-to-talk key through the desktop portal: one portal shortcut the
// user binds to a key of their choice, whose press and release the
// push-to-talk detector reads as the hold of its key. The portal names no
// key, so whichever key the settings chose reads as held while the shortcut
// is; other keys are never reported (the portal shows us none). Main thread only.
#pragma once

#include <QObject>

#include "core/platform/modifier_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"

namespace veskaro {

class PortalModifierKeys final : public QObject, public ModifierKeys {
    Q_OBJECT
public:
    static const QString kPushToTalkId; // "push-to-talk"

    explicit PortalModifierKeys(PortalGlobalShortcuts& shortcuts, QObject* parent = nullptr);

    [[nodiscard]] bool canRead(PushToTalkKey key) const override;
    [[nodiscard]] bool isKeyDown(PushToTalkKey key) override;
    [[nodiscard]] std::uint64_t modifierFlags() override;
    [[nodiscard]] std::uint32_t nativeModifierState() override { return 0; }
    [[nodiscard]] std::unique_ptr<Subscription> watch(std::function<void(const Event&)> onEvent) override;
    [[nodiscard]] std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t) const override { return std::nullopt; }

private:
    [[nodiscard]] bool held() const;

    PortalGlobalShortcuts& m_shortcuts;
    SubscriberSlot<const Event&> m_watchers;
};

} // namespace veskaro
