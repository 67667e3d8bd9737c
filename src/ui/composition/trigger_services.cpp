// SPDX-License-Identifier: MIT
#include "ui/composition/trigger_services.h"

#include "ui/composition/desktop_layers.h"

namespace veskaro {

// Builds the dictation triggers on the desktop's layers and the session signals that push-to-talk
// listens to.
TriggerServices::TriggerServices(Clock& clock, DesktopLayers& desktop)
    : notifications(QStringLiteral("jp.orvendel.veskaro")),
      micBridge(notifications, clock),
      hotkeys(desktop.hotKeys()),
      micKeyTap(keyEventTap, clock),
      screenWake(clock),
      pushToTalk(clock, PushToTalkDetector::SystemHooks{&desktop.modifierKeys(), &sessionSignals, {}})
{
    // Signal to signal: a wake seen through X11 also reaches whoever listens to the session
    // signals.
    QObject::connect(&screenWake, &X11ScreenWake::screensWoke, &sessionSignals, &DBusSessionSignals::screensWoke);
}

} // namespace veskaro
