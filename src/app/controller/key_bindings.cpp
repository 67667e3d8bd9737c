// SPDX-License-Identifier: MIT
#include "app/controller/key_bindings.h"

#include "app/settings/app_settings.h"
#include "core/shell/diagnostic_log.h"
#include "core/triggers/hotkey_manager.h"
#include "core/triggers/mic_key_tap.h"

namespace veskaro {

// Turns the stored key settings into registrations and keeps what came of them, so the status
// queries answer from that record and the current settings. start() sets up the microphone key
// first, then the toggle shortcut, whose reapply goes on to the copy-latest shortcut. Both
// shortcuts are worked out against the push-to-talk modifier, so after a push-to-talk change
// reapplyToggleHotkey() covers both. Each signal follows the fields it reports, so a listener
// reads the new state.
KeyBindings::KeyBindings(const AppSettings& settings, HotkeyManager* hotkey, MicKeyTap* micKeyTap, QObject* parent)
    : QObject(parent), m_settings(settings), m_hotkey(hotkey), m_micKeyTap(micKeyTap)
{
}

void KeyBindings::start()
{
    // Must be set before reapplyMicKey(), which returns at once while it is false.
    m_started = true;
    reapplyMicKey();
    reapplyToggleHotkey();
}

quint32 KeyBindings::avoidedModifiers() const
{
    // Zero bars no modifier, which is the case while push-to-talk is off.
    return m_settings.pushToTalkEnabled() ? PushToTalkKeys::modifier(m_settings.pushToTalkKey()) : 0;
}

void KeyBindings::reapplyToggleHotkey()
{
    if (m_hotkey) {
        m_hotkeyLabel = m_hotkey->registerToggle(m_settings.toggleHotkey(), avoidedModifiers());
        Q_EMIT hotkeyLabelChanged();
    }
    reapplyCopyLatestHotkey();
}

void KeyBindings::reapplyCopyLatestHotkey()
{
    if (!m_hotkey)
        return;
    const CopyLatestHotkey chosen = CopyLatestHotkeys::effective(m_settings.copyLatestHotkey(), avoidedModifiers());
    const bool ok = m_hotkey->registerCopyLatest(chosen);
    m_copyLatestHotkeyFailed = !ok;
    // Stored even when registration failed: copyLatestAvoidedForPushToTalk() then reports only a
    // changed choice, and m_copyLatestHotkeyFailed carries the failure.
    m_effectiveCopyLatestHotkey = chosen;
    Q_EMIT keyRegistrationChanged();
}

void KeyBindings::reapplyMicKey()
{
    if (!m_started || !m_micKeyTap)
        return;
    auto& tap = *m_micKeyTap;
    if (m_settings.micKeyEnabled()) {
        const bool ok = tap.start();
        m_micKeyFailed = !ok;
        DiagnosticLog::write(ok ? QStringLiteral("micKey: マイクのキーの受け取りを開始")
                                : QStringLiteral("micKey: マイクのキーの受け取りを開始できなかった"));
    } else {
        if (tap.isRunning())
            DiagnosticLog::write(QStringLiteral("micKey: マイクのキーの受け取りを終了"));
        tap.stop();
        m_micKeyFailed = false;
    }
    Q_EMIT keyRegistrationChanged();
}

void KeyBindings::micKeyLost()
{
    if (!m_settings.micKeyEnabled())
        return;
    m_micKeyFailed = true;
    DiagnosticLog::write(QStringLiteral("micKey: マイクのキーの受け取りが切れた"));
    Q_EMIT keyRegistrationChanged();
}

void KeyBindings::restartMicKeyIfStopped()
{
    // Going through reapplyMicKey() refreshes the failure flag too, so one set by micKeyLost()
    // clears when the tap starts.
    if (m_settings.micKeyEnabled() && m_micKeyTap && !m_micKeyTap->isRunning())
        reapplyMicKey();
}

bool KeyBindings::hotkeyConflicted() const
{
    return m_hotkeyLabel != ToggleHotkeys::displayName(m_settings.toggleHotkey());
}

bool KeyBindings::toggleAvoidedForPushToTalk() const
{
    // A differing label alone does not tell the cause; the bit test narrows it to a chosen
    // shortcut that shares a modifier with the push-to-talk key.
    return m_settings.pushToTalkEnabled() && hotkeyConflicted() &&
           (ToggleHotkeys::modifiers(m_settings.toggleHotkey()) & PushToTalkKeys::modifier(m_settings.pushToTalkKey())) != 0;
}

std::optional<ToggleHotkey> KeyBindings::effectiveToggleHotkey() const
{
    for (ToggleHotkey k : kAllToggleHotkeys) {
        // Registration leaves only a label, so the key is found by matching names; a label that
        // fits no listed key gives nullopt.
        if (ToggleHotkeys::displayName(k) == m_hotkeyLabel)
            return k;
    }
    return std::nullopt;
}

bool KeyBindings::pushToTalkUsesAlt() const
{
    const PushToTalkKey key = m_settings.pushToTalkKey();
    return m_settings.pushToTalkEnabled() && (key == PushToTalkKey::LeftAlt || key == PushToTalkKey::RightAlt);
}

bool KeyBindings::copyLatestKeyLabelShown() const
{
    return m_effectiveCopyLatestHotkey != CopyLatestHotkey::Off && !m_copyLatestHotkeyFailed;
}

bool KeyBindings::copyLatestAvoidedForPushToTalk() const
{
    const CopyLatestHotkey chosen = m_settings.copyLatestHotkey();
    return chosen != CopyLatestHotkey::Off && m_effectiveCopyLatestHotkey != chosen;
}

QStringList KeyBindings::shortcutsHeld() const
{
    QStringList held;
    if (const auto toggle = effectiveToggleHotkey())
        held << ToggleHotkeys::displayName(*toggle);
    if (copyLatestKeyLabelShown())
        held << CopyLatestHotkeys::displayName(m_effectiveCopyLatestHotkey);
    return held;
}

} // namespace veskaro
