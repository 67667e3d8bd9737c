// SPDX-License-Identifier: MIT
// The keys that start, stop and copy: the start/stop shortcut, the
// copy-latest shortcut and the microphone key, registered from the settings.
// Neither shortcut may use the hold-to-talk key's modifier (it would fire
// while the user holds that key to talk), and what is actually in force is
// published for the status texts and the settings window.
#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/kit/hotkey_keys.h"

namespace veskaro {

class AppSettings;
class HotkeyManager;
class MicKeyTap;

class KeyBindings final : public QObject {
    Q_OBJECT
public:
    // Either key source may be absent (a desktop without global keys, a test).
    KeyBindings(const AppSettings& settings, HotkeyManager* hotkey, MicKeyTap* micKeyTap, QObject* parent = nullptr);

    // Registers every key; nothing is registered before, so the keys named
    // by settings still loading are never grabbed.
    void start();

    void reapplyToggleHotkey();
    void reapplyCopyLatestHotkey();
    void reapplyMicKey();
    // The tap stopped by itself (the desktop revoked the input device).
    void micKeyLost();
    // A tap the desktop stopped while we were in the background is started again.
    void restartMicKeyIfStopped();

    [[nodiscard]] QString hotkeyLabel() const { return m_hotkeyLabel; }
    [[nodiscard]] bool micKeyFailed() const { return m_micKeyFailed; }
    [[nodiscard]] CopyLatestHotkey effectiveCopyLatestHotkey() const { return m_effectiveCopyLatestHotkey; }
    [[nodiscard]] bool copyLatestHotkeyFailed() const { return m_copyLatestHotkeyFailed; }
    // Another program holds the chosen shortcut (or it was moved off the
    // hold-to-talk modifier): the label in force differs from the choice.
    [[nodiscard]] bool hotkeyConflicted() const;
    [[nodiscard]] bool toggleAvoidedForPushToTalk() const;
    [[nodiscard]] std::optional<ToggleHotkey> effectiveToggleHotkey() const;
    [[nodiscard]] bool pushToTalkUsesAlt() const;
    [[nodiscard]] bool copyLatestKeyLabelShown() const;
    [[nodiscard]] bool copyLatestAvoidedForPushToTalk() const;
    // The labels of the shortcuts registered now, which no other program
    // receives while they are.
    [[nodiscard]] QStringList shortcutsHeld() const;

Q_SIGNALS:
    void hotkeyLabelChanged();
    void keyRegistrationChanged();

private:
    [[nodiscard]] quint32 avoidedModifiers() const;

    const AppSettings& m_settings;
    HotkeyManager* m_hotkey;
    MicKeyTap* m_micKeyTap;
    bool m_started = false;
    QString m_hotkeyLabel = ToggleHotkeys::displayName(ToggleHotkey::ControlShiftSpace);
    bool m_micKeyFailed = false;
    CopyLatestHotkey m_effectiveCopyLatestHotkey = CopyLatestHotkey::Off;
    bool m_copyLatestHotkeyFailed = false;
};

} // namespace veskaro
