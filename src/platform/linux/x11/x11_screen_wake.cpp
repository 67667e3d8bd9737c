// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_screen_wake.h"

#include <optional>

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

// Xlib last: its macros break other headers.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace veskaro {

namespace {

Display* applicationDisplay()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// Whether the monitors are in standby, suspend or off; nullopt when DPMS is
// switched off or unknown.
std::optional<bool> monitorsSaving(Display* display)
{
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(display, &level, &enabled) || !enabled)
        return std::nullopt;
    return level != DPMSModeOn;
}

} // namespace

X11ScreenWake::X11ScreenWake(Clock& clock) : m_clock(clock)
{
    Display* display = applicationDisplay();
    if (!display)
        return;
    int dpmsEvent = 0;
    int dpmsError = 0;
    if (DPMSQueryExtension(display, &dpmsEvent, &dpmsError) && DPMSCapable(display)) {
        m_dpms = true;
        m_monitorsSaving = monitorsSaving(display).value_or(false);
        m_poll = m_clock.schedule(kPowerSavingPoll, [this] { pollPowerSaving(); });
    }
    int eventBase = 0;
    int errorBase = 0;
    if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase))
        return;
    // The events go to every client that asks, on the root window of each screen.
    for (int screen = 0; screen < ScreenCount(display); ++screen)
        XScreenSaverSelectInput(display, RootWindow(display, screen), ScreenSaverNotifyMask);
    if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
        if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
            m_saverOn = info->state == ScreenSaverOn;
        XFree(info);
    }
    XFlush(display);
    m_eventBase = eventBase;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11ScreenWake::~X11ScreenWake()
{
    if (m_eventBase < 0)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (Display* display = applicationDisplay()) {
        for (int screen = 0; screen < ScreenCount(display); ++screen)
            XScreenSaverSelectInput(display, RootWindow(display, screen), 0);
        XFlush(display);
    }
}

void X11ScreenWake::pollPowerSaving()
{
    m_poll = m_clock.schedule(kPowerSavingPoll, [this] { pollPowerSaving(); });
    Display* display = applicationDisplay();
    if (!display)
        return;
    const bool saving = monitorsSaving(display).value_or(false);
    const bool woke = m_monitorsSaving && !saving;
    m_monitorsSaving = saving;
    if (woke)
        Q_EMIT screensWoke();
}

bool X11ScreenWake::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != m_eventBase + ScreenSaverNotify)
        return false;
    // The notify event's state is its second byte (as in xcb_screensaver_notify_event_t):
    // off, on, or cycling a pattern while on.
    const int state = reinterpret_cast<const std::uint8_t*>(event)[1];
    const bool on = state == ScreenSaverOn || state == ScreenSaverCycle;
    const bool woke = m_saverOn && !on;
    m_saverOn = on;
    if (woke)
        Q_EMIT screensWoke();
    return false; // other filters may want it too
}

} // namespace veskaro
