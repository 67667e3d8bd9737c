// SPDX-License-Identifier: MIT
// Registration of the keys that start and stop a dictation: neither shortcut
// may use the hold-to-talk key's modifier, and what is actually in force is
// published for the status texts and the settings window.
#include "app/app_controller.h"

#include "core/shell/diagnostic_log.h"

namespace veskaro {

quint32 AppController::avoidedModifiers() const
{
    return m_settings.pushToTalkEnabled() ? PushToTalkKeys::modifier(m_settings.pushToTalkKey()) : 0;
}

void AppController::reapplyToggleHotkey()
{
    if (m_services.hotkey) {
        m_hotkeyLabel = m_services.hotkey->registerToggle(m_settings.toggleHotkey(), avoidedModifiers());
        Q_EMIT hotkeyLabelChanged();
        Q_EMIT statusTextChanged();
    }
    reapplyCopyLatestHotkey();
}

void AppController::reapplyCopyLatestHotkey()
{
    if (!m_services.hotkey)
        return;
    const CopyLatestHotkey chosen = CopyLatestHotkeys::effective(m_settings.copyLatestHotkey(), avoidedModifiers());
    const bool ok = m_services.hotkey->registerCopyLatest(chosen);
    m_copyLatestHotkeyFailed = !ok;
    m_effectiveCopyLatestHotkey = chosen;
    Q_EMIT keyRegistrationChanged();
}

void AppController::reapplyMicKey()
{
    if (!m_hasInitialized || !m_services.micKeyTap)
        return;
    auto& tap = *m_services.micKeyTap;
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

void AppController::micKeyLost()
{
    if (!m_settings.micKeyEnabled())
        return;
    m_micKeyFailed = true;
    DiagnosticLog::write(QStringLiteral("micKey: マイクのキーの受け取りが切れた"));
    Q_EMIT keyRegistrationChanged();
}

} // namespace veskaro
