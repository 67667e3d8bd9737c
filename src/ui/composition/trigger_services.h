// SPDX-License-Identifier: MIT
// What starts and stops a dictation besides the menu: the hot keys, the
// microphone key, the push-to-talk hold (let go when the screens sleep or
// lock), and the word from a sibling program that holds the microphone.
// Part of the composition root.
#pragma once

#include "core/audio/mic_session_bridge.h"
#include "core/triggers/hotkey_manager.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"
#include "platform/linux/dbus/dbus_distributed_notifications.h"
#include "platform/linux/dbus/dbus_session_signals.h"
#include "platform/linux/x11/x11_key_event_tap.h"
#include "platform/linux/x11/x11_screen_wake.h"

namespace veskaro {

class Clock;
class DesktopLayers;

class TriggerServices {
public:
    TriggerServices(Clock& clock, DesktopLayers& desktop);

    DBusDistributedNotifications notifications;
    MicSessionBridge micBridge;
    HotkeyManager hotkeys;
    X11KeyEventTap keyEventTap;
    MicKeyTap micKeyTap;
    DBusSessionSignals sessionSignals;
    X11ScreenWake screenWake;
    PushToTalkDetector pushToTalk;
};

} // namespace veskaro
