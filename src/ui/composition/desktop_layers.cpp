// SPDX-License-Identifier: MIT
#include "ui/composition/desktop_layers.h"

#include <memory>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "app/first_run_setup/first_run_setup_model.h"
#include "app/settings/toggle_shortcut_guide.h"
#include "core/shell/diagnostic_log.h"
#include "platform/linux/portal/desktop_portal_layers.h"
#include "platform/linux/portal/portal_global_hot_keys.h"
#include "platform/linux/portal/portal_global_shortcuts.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "platform/linux/portal/portal_modifier_keys.h"
#include "platform/linux/wayland/sway_focused_window.h"
#include "platform/linux/wayland/wayland_keyboard_output.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"

namespace veskaro {

namespace {

// Sway names the window that has the focus; a native one that is not on the
// accessibility bus (foot) is known by its process from it.
AtspiWorkspace::NativeFocus nativeFocusOf(const DisplaySession::Environment& environment)
{
    // Without Sway's socket the returned function is empty, which means there is no such source of
    // the focus.
    const QString socket = environment("SWAYSOCK");
    if (socket.isEmpty())
        return {};
    // std::function must be copyable, so the SwayFocusedWindow is held by a shared pointer and all
    // copies use the same one.
    return [sway = std::make_shared<SwayFocusedWindow>(socket)]() -> std::optional<qint32> {
        const auto window = sway->focused();
        // Windows on XWayland give no process here; only a native Wayland window is answered for.
        if (!window || window->xwayland)
            return std::nullopt;
        return window->pid;
    };
}

// A portal layer's trouble goes to the log each time its state changes.
template <typename Layer>
void logStatusChanges(Layer& layer)
{
    // With the layer itself as context, the connection ends when the layer does. An empty status
    // text means there is nothing to log.
    QObject::connect(&layer, &Layer::stateChanged, &layer, [&layer] {
        if (const QString text = layer.statusText(); !text.isEmpty())
            DiagnosticLog::write(text);
    });
}

} // namespace

// The members are initialised in the order the header declares them, and several need earlier
// ones: m_environment reads m_currentDesktop, m_kind is detected through m_environment, and
// m_atspiWorkspace takes m_x11Workspace. Keep that order when adding members. The body then
// collects what the session offers, lets DisplaySession choose, and points each interface at the
// chosen layer.
DesktopLayers::DesktopLayers(UserDefaults& defaults, Accessibility& accessibility, const QString& startCommand)
    : m_currentDesktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP")),
      m_startCommand(startCommand),
      m_environment([this](const char* name) {
          // Answers the desktop's name from the copy read at the start, so every decision made
          // through m_environment sees the same desktop; other variables are read when asked for.
          return qstrcmp(name, "XDG_CURRENT_DESKTOP") == 0 ? m_currentDesktop : DisplaySession::systemVariable(name);
      }),
      m_kind(DisplaySession::detect(m_environment)),
      m_desktopSettings(m_currentDesktop),
      m_atspiWorkspace(accessibility, m_x11Workspace, nativeFocusOf(m_environment)),
      m_loginItem(startCommand)
{
    // An entry left by a checkout that moved, or by a build before the
    // program was installed, starts this program again.
    if (const auto refreshed = m_loginItem.refreshProgram(); !refreshed)
        DiagnosticLog::write(refreshed.error().message);
    else if (*refreshed == XdgAutostartLoginItem::Refresh::Rewritten)
        DiagnosticLog::write(QStringLiteral("自動起動の設定をこのプログラムに向け直しました"));

    DisplaySession::Offers offers;
    // GNOME and KDE: hot keys, the push-to-talk hold and the synthetic keys
    // go through the desktop portal.
    if (m_kind == DisplaySession::Kind::Gnome || m_kind == DisplaySession::Kind::Kde) {
        DiagnosticLog::write(QStringLiteral("Wayland: キーはデスクトップのポータルを通します"));
        m_portal = std::make_unique<DesktopPortalLayers>(defaults);
        // Connected before start(), so that a state change during the start is logged too.
        logStatusChanges(m_portal->shortcuts());
        logStatusChanges(m_portal->keyboardOutput());
        m_portal->start();
        // Offered as soon as the portal layers are started, without waiting for them to be bound;
        // later trouble shows through their status texts.
        offers.portal = true;
    }
    // Both Wayland layers are built first, because only a built one can say whether it is
    // available. Those not chosen are dropped below.
    if (const auto socket = DisplaySession::waylandSocket(m_environment)) {
        m_waylandKeys = std::make_unique<WaylandKeyboardOutput>(socket->toLocal8Bit());
        offers.virtualKeyboard = m_waylandKeys->isAvailable();
        m_waylandClipboard = std::make_unique<WlrDataControlPasteboard>(socket->toLocal8Bit());
        offers.dataControl = m_waylandClipboard->isAvailable();
    }
    m_layers = DisplaySession::choose(m_kind, offers);
    DiagnosticLog::write(DisplaySession::describe(m_kind, m_layers));
    if (const QString missing = DisplaySession::missingText(m_kind, m_layers); !missing.isEmpty())
        DiagnosticLog::write(missing);

    using Keys = DisplaySession::KeyOutput;
    // From here on a non-null pointer means the layer is in use; the clipboard choice further down
    // relies on that.
    if (m_layers.keys != Keys::VirtualKeyboard)
        m_waylandKeys.reset();
    if (m_layers.clipboard != DisplaySession::Clipboard::DataControl)
        m_waylandClipboard.reset();
    const bool portalKeys = m_layers.hotKeys == DisplaySession::HotKeys::Portal;
    // m_portal exists only on GNOME and KDE, so the portal may be chosen only where it was offered
    // above. The casts give both branches of the conditional a common type.
    m_hotKeys = portalKeys ? static_cast<GlobalHotKeys*>(&m_portal->hotKeys()) : &m_x11HotKeys;
    m_modifierKeys = portalKeys ? static_cast<ModifierKeys*>(&m_portal->modifierKeys()) : &m_x11ModifierKeys;
    // Three ways out, the X11 output being the one left when neither the portal nor the virtual
    // keyboard was chosen.
    m_keyboardOutput = m_layers.keys == Keys::Portal            ? static_cast<KeyboardOutput*>(&m_portal->keyboardOutput())
                       : m_layers.keys == Keys::VirtualKeyboard ? static_cast<KeyboardOutput*>(m_waylandKeys.get())
                                                                : &m_x11Keys;
    // GNOME's compositor takes XWayland's clipboard over before its programs
    // can paste it, and copies every new text as it does.
    m_qtPasteboard.setTakenOverByDesktop(m_kind == DisplaySession::Kind::Gnome
                                         && m_layers.clipboard == DisplaySession::Clipboard::X11);
    // Non-null only if the data-control clipboard was both built and chosen; otherwise Qt's
    // clipboard serves.
    m_pasteboard = m_waylandClipboard ? static_cast<Pasteboard*>(m_waylandClipboard.get()) : &m_qtPasteboard;
    // Only a pure X11 session asks the X11 workspace directly. The others go through
    // m_atspiWorkspace, which was given the X11 one.
    m_workspace = m_kind == DisplaySession::Kind::X11 ? static_cast<Workspace*>(&m_x11Workspace) : &m_atspiWorkspace;
}

// Defined here, where the layer types are complete: the header only declares them, and unique_ptr
// cannot delete an incomplete type.
DesktopLayers::~DesktopLayers() = default;

// Some of the probes capture this, so they must not be called after this object is gone.
void DesktopLayers::describe(FirstRunSetupProbes& probes)
{
    probes.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    probes.x11Session = [kind = m_kind] {
        // Both must hold: under Wayland the program's own windows may still run on xcb through
        // XWayland, and the platform name alone would then pass for an X11 session.
        return QGuiApplication::platformName() == QLatin1String("xcb") && kind == DisplaySession::Kind::X11;
    };
    // Worked out once, here; the layers do not change after the constructor.
    probes.sessionAdvice = [advice = DisplaySession::checklistAdvice(m_kind, m_layers)] { return advice; };
    probes.desktop = &m_desktopSettings;
    // Without a portal the two probes below are left as the caller had them.
    if (!m_portal)
        return;
    probes.waylandKeysProblem = [this] { return m_portal->statusText(); };
    probes.toggleShortcutGuide = [this] {
        // Asked at each call, since the state changes while the program runs. A shortcut that is
        // bound or still starting needs no guide, hence the empty text.
        const auto state = m_portal->shortcuts().state();
        if (state == PortalGlobalShortcuts::State::Bound || state == PortalGlobalShortcuts::State::Starting)
            return QString();
        // The desktop runs the command by name when it is installed.
        const bool onPath = QFileInfo(QStandardPaths::findExecutable(QStringLiteral("veskaro"))).canonicalFilePath()
                            == QFileInfo(m_startCommand).canonicalFilePath();
        // The short name is suggested only if the veskaro found on the search path is the same
        // file as the start command, symbolic links resolved. Otherwise the shortcut could start
        // another copy, so the full command is shown.
        return toggleShortcutGuide(shortcutDesktopOf(m_currentDesktop),
                                   onPath ? QStringLiteral("veskaro") : m_startCommand);
    };
}

} // namespace veskaro
