// SPDX-License-Identifier: MIT
#include "platform/linux/portal/desktop_portal_layers.h"

#include <QGuiApplication>
#include <QStringList>

#include "core/kit/clock.h"
#include "core/kit/hotkey_keys.h"
#include "core/platform/user_defaults.h"
#include "platform/linux/portal/desktop_portal.h"
#include "platform/linux/portal/portal_global_hot_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "platform/linux/portal/portal_modifier_keys.h"

namespace veskaro {

const QString DesktopPortalLayers::kRestoreTokenKey = QStringLiteral("wayland.remoteDesktopRestoreToken");

namespace {
// The start/stop shortcut the settings chose, offered to the desktop's
// dialog as the suggestion (the stored setting's default when unset).
QString suggestedToggleTrigger(const UserDefaults& defaults)
{
    const auto stored = defaults.stringValue(QStringLiteral("toggleHotkey"));
    const ToggleHotkey toggle =
        stored ? ToggleHotkeys::fromRaw(*stored).value_or(ToggleHotkey::ControlShiftSpace) : ToggleHotkey::ControlShiftSpace;
    return PortalGlobalHotKeys::triggerFor(ToggleHotkeys::key, ToggleHotkeys::modifiers(toggle));
}
} // namespace

DesktopPortalLayers::DesktopPortalLayers(UserDefaults& defaults, QDBusConnection bus, Keyboard keyboard, Clock* clock)
    : m_ownClock(clock ? nullptr : std::make_unique<RealClock>()),
      m_portal(std::make_unique<DesktopPortal>(std::move(bus)))
{
    // Cancel and push-to-talk get no suggested key: Esc taken from every
    // application would be worse than none, and a lone modifier is not a
    // trigger every desktop accepts. The user picks them in the dialog.
    m_shortcuts = std::make_unique<PortalGlobalShortcuts>(
        *m_portal,
        std::vector<PortalGlobalShortcuts::Shortcut>{
            {PortalGlobalHotKeys::kToggleId, QStringLiteral("音声入力の開始・停止"), suggestedToggleTrigger(defaults)},
            {PortalModifierKeys::kPushToTalkId, QStringLiteral("押している間だけ音声入力"), QString()},
            {PortalGlobalHotKeys::kCancelId, QStringLiteral("音声入力の取り消し"), QString()},
            {PortalGlobalHotKeys::kCopyLatestId, QStringLiteral("最新の結果をコピー"), QString()},
        });
    m_hotKeys = std::make_unique<PortalGlobalHotKeys>(*m_shortcuts);
    m_modifierKeys = std::make_unique<PortalModifierKeys>(*m_shortcuts);
    if (keyboard == Keyboard::Portal)
        m_keyboard = std::make_unique<PortalKeyboardOutput>(
        *m_portal, PortalKeyboardOutput::TokenStore{
                       [&defaults] { return defaults.stringValue(kRestoreTokenKey).value_or(QString()); },
                       [&defaults](const QString& token) { defaults.setString(kRestoreTokenKey, token); }});
    if (m_keyboard)
        m_keyboard->waitForReleaseOf(*m_shortcuts, clock ? *clock : *m_ownClock);
}

DesktopPortalLayers::~DesktopPortalLayers() = default;

void DesktopPortalLayers::start()
{
    // A program outside a sandbox is known to the portal by the application
    // id it registers first (newer portals); the desktop keeps its shortcuts
    // and its consent under that name. It is the launcher entry's name, and
    // dotted: GNOME's shortcut dialog drops a request from an id that is not.
    // Older portals lack the call, and the layers start either way.
    m_portal->call(QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"),
                   {QGuiApplication::desktopFileName(), QVariantMap()}, m_shortcuts.get(), [this](bool, const QString&) {
                       m_shortcuts->start();
                       if (m_keyboard)
                           m_keyboard->start();
                   });
}

QString DesktopPortalLayers::statusText() const
{
    QStringList lines;
    if (const QString text = m_shortcuts->statusText(); !text.isEmpty())
        lines << text;
    if (const QString text = m_keyboard ? m_keyboard->statusText() : QString(); !text.isEmpty())
        lines << text;
    return lines.join(QLatin1Char('\n'));
}

} // namespace veskaro
