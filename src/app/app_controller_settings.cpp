// SPDX-License-Identifier: MIT
// The settings: each assignment publishes, writes its key back (also when
// the value is unchanged, unless said otherwise) and applies its effect.
#include "app/app_controller.h"
#include "app/settings_keys.h"

#include "core/formatting/custom_format_mode_store.h"
#include "core/history/history_retention.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/shell/diagnostic_log.h"
#include "platform/login_item.h"
#include "platform/user_defaults.h"

namespace veskaro {

namespace keys = SettingsKeys;



void AppController::writeBool(const QString& key, bool value) { m_defaults.setBool(key, value); }

void AppController::assignBool(bool AppController::*member, bool value)
{
    for (const BoolSetting& s : boolSettings()) {
        if (s.member != member)
            continue;
        this->*member = value;
        Q_EMIT (this->*s.changed)();
        writeBool(s.key, value);
        if (s.effect)
            (this->*s.effect)();
        return;
    }
    Q_ASSERT(false);
}

void AppController::setFormatterEnabled(bool v) { assignBool(&AppController::m_formatterEnabled, v); }
void AppController::setMicKeyEnabled(bool v) { assignBool(&AppController::m_micKeyEnabled, v); }
void AppController::setCopyLatestOnHistoryOpen(bool v) { assignBool(&AppController::m_copyLatestOnHistoryOpen, v); }
void AppController::setMuteWhileRecording(bool v) { assignBool(&AppController::m_muteWhileRecording, v); }
void AppController::setDeepContextEnabled(bool v) { assignBool(&AppController::m_deepContextEnabled, v); }
void AppController::setSeparateSpeakers(bool v) { assignBool(&AppController::m_separateSpeakers, v); }
void AppController::setNormalizeDigits(bool v) { assignBool(&AppController::m_normalizeDigits, v); }
void AppController::setConvertSpokenEmoji(bool v) { assignBool(&AppController::m_convertSpokenEmoji, v); }
void AppController::setConvertSpokenSymbols(bool v) { assignBool(&AppController::m_convertSpokenSymbols, v); }
void AppController::setFeedbackSoundsEnabled(bool v) { assignBool(&AppController::m_feedbackSoundsEnabled, v); }
void AppController::setSilenceSoundsOnWirelessOutput(bool v) { assignBool(&AppController::m_silenceSoundsOnWirelessOutput, v); }
void AppController::setWaveformPanelEnabled(bool v) { assignBool(&AppController::m_waveformPanelEnabled, v); }
void AppController::setLivePreviewEnabled(bool v) { assignBool(&AppController::m_livePreviewEnabled, v); }
void AppController::setSpokenCommandsEnabled(bool v) { assignBool(&AppController::m_spokenCommandsEnabled, v); }
void AppController::setVoiceNewlineEnabled(bool v) { assignBool(&AppController::m_voiceNewlineEnabled, v); }

void AppController::setEngineKind(EngineKind value)
{
    const bool changed = m_engineKind != value;
    m_engineKind = value;
    Q_EMIT engineKindChanged();
    m_defaults.setString(keys::engineKind, rawValue(value));
    // The speech model holds hundreds of MiB: it stays in memory only while
    // the on-device engine is chosen (privacy mode and password fields load
    // it again when they need it), and is back before the next dictation.
    if (changed && m_services.engine) {
        if (value == EngineKind::ElevenLabsScribe)
            m_services.engine->release();
        else if (m_services.engine->isReady())
            [[maybe_unused]] auto warming = m_services.engine->warmUp();
    }
    prepareOnDeviceIfChosen();
}

void AppController::setMicrophoneUID(const QString& value)
{
    m_microphoneUID = value;
    Q_EMIT microphoneUIDChanged();
    m_defaults.setString(keys::microphoneUID, value);
    // The name is kept for a device that is not connected, so the windows
    // can still say which microphone was chosen.
    if (m_services.inputDevices) {
        if (const auto device = m_services.inputDevices->device(value)) {
            m_microphoneName = device->name;
            m_defaults.setString(keys::microphoneName, device->name);
        }
    }
    if (m_services.recorder)
        m_services.recorder->setPreferredDeviceUid(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

void AppController::setFormatterEngine(FormatterEngineKind value)
{
    m_formatterEngine = value;
    Q_EMIT formatterEngineChanged();
    m_defaults.setString(keys::formatterEngine, rawValue(value));
}

void AppController::setFullyOnDevice(bool value)
{
    m_fullyOnDevice = value;
    Q_EMIT fullyOnDeviceChanged();
    writeBool(keys::fullyOnDevice, value);
    // The application opens no realtime cloud session, so none is to be cancelled here.
    prepareOnDeviceIfChosen();
}

void AppController::setSelectedModeID(const QString& value)
{
    m_selectedModeID = value;
    Q_EMIT selectedModeIDChanged();
    m_defaults.setString(keys::formatMode, value);
}

void AppController::setCopyLatestHotkey(CopyLatestHotkey value)
{
    m_copyLatestHotkey = value;
    Q_EMIT copyLatestHotkeyChanged();
    m_defaults.setString(keys::copyLatestHotkey, CopyLatestHotkeys::rawValue(value));
    reapplyCopyLatestHotkey();
}

void AppController::setUnverifiedPasteAppIds(const QStringList& value)
{
    m_unverifiedPasteAppIds = value;
    Q_EMIT unverifiedPasteAppIdsChanged();
    m_defaults.setStringList(keys::unverifiedPasteAppIds, value);
}

void AppController::setToggleHotkey(ToggleHotkey value)
{
    m_toggleHotkey = value;
    Q_EMIT toggleHotkeyChanged();
    m_defaults.setString(keys::toggleHotkey, ToggleHotkeys::rawValue(value));
    if (m_hasInitialized)
        reapplyToggleHotkey();
}

void AppController::setPushToTalkEnabled(bool value)
{
    m_pushToTalkEnabled = value;
    Q_EMIT pushToTalkEnabledChanged();
    writeBool(keys::pushToTalkEnabled, value);
    if (m_services.pushToTalk) {
        if (value)
            m_services.pushToTalk->start();
        else
            m_services.pushToTalk->stop();
    }
    if (m_hasInitialized)
        reapplyToggleHotkey();
    Q_EMIT statusTextChanged();
}

void AppController::setPushToTalkKey(PushToTalkKey value)
{
    m_pushToTalkKey = value;
    Q_EMIT pushToTalkKeyChanged();
    m_defaults.setString(keys::pushToTalkKey, PushToTalkKeys::rawValue(value));
    if (m_services.pushToTalk)
        m_services.pushToTalk->reconfigure(value);
    if (m_hasInitialized)
        reapplyToggleHotkey();
    Q_EMIT statusTextChanged();
}

void AppController::setCloudSyncEnabled(bool value)
{
    m_cloudSyncEnabled = value;
    Q_EMIT cloudSyncEnabledChanged();
    // The sync service keeps its own switch.
    if (m_hasInitialized && m_services.cloudSync)
        m_services.cloudSync->setEnabled(value);
}

void AppController::setHistoryRetentionDays(int value)
{
    if (value == m_historyRetentionDays)
        return;
    m_historyRetentionDays = value;
    Q_EMIT historyRetentionDaysChanged();
    m_defaults.setInt(HistoryRetentionPolicy::settingKey, value);
    // A choice of the user's own: files from before the automatic default are
    // no longer spared. The next launch's clean-up applies it.
    m_defaults.remove(HistoryRetentionPolicy::autoAppliedAtKey);
}

void AppController::setWaveformPanelStyle(WaveformPanelStyle value)
{
    m_waveformPanelStyle = value;
    Q_EMIT waveformPanelStyleChanged();
    m_defaults.setString(keys::waveformPanelStyle, WaveformPanelStyles::rawValue(value));
    syncWaveformPanel();
}

void AppController::setLaunchAtLogin(bool value)
{
    if (m_isSyncingLaunchAtLogin || value == m_launchAtLogin || !m_services.loginItem)
        return;
    const bool old = m_launchAtLogin;
    m_launchAtLogin = value;
    Q_EMIT launchAtLoginChanged();
    LoginItem& item = *m_services.loginItem;
    const auto result = value ? item.registerItem() : item.unregisterItem();
    if (!result) {
        // Show what the system really holds, not what was asked for.
        m_isSyncingLaunchAtLogin = true;
        m_launchAtLogin = item.status() == LoginItem::Status::Enabled;
        if (m_launchAtLogin != value || m_launchAtLogin != old)
            Q_EMIT launchAtLoginChanged();
        m_isSyncingLaunchAtLogin = false;
        Q_EMIT alertRequested(QStringLiteral("自動起動を変更できませんでした"), result.error().message);
        return;
    }
    if (value && item.status() == LoginItem::Status::RequiresApproval)
        Q_EMIT alertRequested(QStringLiteral("承認が必要です"),
                              QStringLiteral("デスクトップの自動起動の設定で Veskaro を許可してください。"));
}

std::optional<CustomFormatModeStoreError> AppController::replaceCustomModes(const QList<CustomFormatMode>& modes)
{
    std::optional<CustomFormatModeStoreError> failure;
    if (m_services.customModeStore) {
        if (auto saved = m_services.customModeStore->replaceAll(modes); !saved) {
            DiagnosticLog::write(QStringLiteral("カスタムモードを保存できませんでした: ") + saved.error().logSafeDescription());
            failure = saved.error();
        }
    }
    m_customModes = modes;
    Q_EMIT customModesChanged();
    if (m_selectedModeID.startsWith(QLatin1String("custom:"))) {
        const bool stillThere = std::any_of(modes.begin(), modes.end(),
                                            [&](const CustomFormatMode& m) { return m.selectionID() == m_selectedModeID; });
        if (!stillThere)
            setSelectedModeID(QStringLiteral("standard"));
    }
    return failure;
}

void AppController::addUnverifiedPasteApp(const QString& appId)
{
    if (m_unverifiedPasteAppIds.contains(appId))
        return;
    setUnverifiedPasteAppIds(m_unverifiedPasteAppIds + QStringList{appId});
}

void AppController::removeUnverifiedPasteApp(const QString& appId)
{
    QStringList kept = m_unverifiedPasteAppIds;
    kept.removeAll(appId);
    setUnverifiedPasteAppIds(kept);
}

} // namespace veskaro
