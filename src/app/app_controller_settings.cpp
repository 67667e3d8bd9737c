// SPDX-License-Identifier: MIT
// The settings: how each is loaded from the user defaults (once, at start,
// without effects), written back on every assignment and applied.
#include "app/app_controller.h"

#include "core/formatting/custom_format_mode_store.h"
#include "core/history/history_retention.h"
#include "core/shell/diagnostic_log.h"
#include "platform/login_item.h"
#include "platform/user_defaults.h"

namespace veskaro {

namespace keys {
const QString engineKind = QStringLiteral("engineKind");
const QString microphoneUID = QStringLiteral("microphoneUID");
const QString microphoneName = QStringLiteral("microphoneName");
const QString formatterEngine = QStringLiteral("formatterEngine");
const QString fullyOnDevice = QStringLiteral("fullyOnDevice");
const QString formatMode = QStringLiteral("formatMode");
const QString copyLatestHotkey = QStringLiteral("copyLatestHotkey");
const QString unverifiedPasteBundleIDs = QStringLiteral("unverifiedPasteBundleIDs");
const QString toggleHotkey = QStringLiteral("toggleHotkey");
const QString pushToTalkEnabled = QStringLiteral("pushToTalkEnabled");
const QString pushToTalkKey = QStringLiteral("pushToTalkKey");
const QString waveformPanelStyle = QStringLiteral("waveformPanelStyle");
const QString autoModeMigrated = QStringLiteral("autoModeMigratedToFormatMode");
const QString autoModeEnabled = QStringLiteral("autoModeEnabled");
} // namespace keys

namespace {

// A stored value this version cannot use: the setting keeps its default and
// the log names the key, never the value (it may be anything).
void logUnusable(const QString& key)
{
    DiagnosticLog::write(QStringLiteral("設定「%1」の保存値を読めないため、既定値を使います").arg(key));
}

bool isSelectableModeID(const QString& id)
{
    return FormatModes::fromRaw(id).has_value() || id.startsWith(QLatin1String("custom:"));
}

} // namespace

// The Boolean settings whose load rule is the plain one: a stored Boolean,
// else the default.
struct AppController::BoolSetting {
    QString key;
    bool AppController::*member;
    bool fallback;
    void (AppController::*changed)();
    void (AppController::*effect)(); // after the write; may be null
};

const std::vector<AppController::BoolSetting>& AppController::boolSettings()
{
    static const std::vector<BoolSetting> table{
        {QStringLiteral("formatterEnabled"), &AppController::m_formatterEnabled, true, &AppController::formatterEnabledChanged, nullptr},
        {QStringLiteral("micKeyEnabled"), &AppController::m_micKeyEnabled, false, &AppController::micKeyEnabledChanged, &AppController::reapplyMicKey},
        {QStringLiteral("copyLatestOnHistoryOpen"), &AppController::m_copyLatestOnHistoryOpen, false, &AppController::copyLatestOnHistoryOpenChanged, nullptr},
        {QStringLiteral("muteWhileRecording"), &AppController::m_muteWhileRecording, true, &AppController::muteWhileRecordingChanged, &AppController::syncAudioMute},
        {QStringLiteral("deepContextEnabled"), &AppController::m_deepContextEnabled, false, &AppController::deepContextEnabledChanged, nullptr},
        {QStringLiteral("separateSpeakers"), &AppController::m_separateSpeakers, false, &AppController::separateSpeakersChanged, nullptr},
        {QStringLiteral("normalizeDigits"), &AppController::m_normalizeDigits, true, &AppController::normalizeDigitsChanged, nullptr},
        {QStringLiteral("convertSpokenEmoji"), &AppController::m_convertSpokenEmoji, true, &AppController::convertSpokenEmojiChanged, nullptr},
        {QStringLiteral("convertSpokenSymbols"), &AppController::m_convertSpokenSymbols, true, &AppController::convertSpokenSymbolsChanged, nullptr},
        {QStringLiteral("feedbackSoundsEnabled"), &AppController::m_feedbackSoundsEnabled, true, &AppController::feedbackSoundsEnabledChanged, nullptr},
        // The key and the property are named differently.
        {QStringLiteral("silenceFeedbackSoundsOnWirelessOutput"), &AppController::m_silenceSoundsOnWirelessOutput, true, &AppController::silenceSoundsOnWirelessOutputChanged, nullptr},
        {QStringLiteral("waveformPanelEnabled"), &AppController::m_waveformPanelEnabled, true, &AppController::waveformPanelEnabledChanged, &AppController::syncWaveformPanel},
        {QStringLiteral("livePreviewEnabled"), &AppController::m_livePreviewEnabled, true, &AppController::livePreviewEnabledChanged, nullptr},
        {QStringLiteral("spokenCommandsEnabled"), &AppController::m_spokenCommandsEnabled, true, &AppController::spokenCommandsEnabledChanged, nullptr},
        {QStringLiteral("voiceNewlineEnabled"), &AppController::m_voiceNewlineEnabled, false, &AppController::voiceNewlineEnabledChanged, nullptr},
    };
    return table;
}

void AppController::loadSettings()
{
    UserDefaults& d = m_defaults;
    const QStringList unreadable = d.unreadableKeys();
    auto present = [&](const QString& key) { return d.contains(key) || unreadable.contains(key); };

    // engineKind: only exactly "elevenlabs" selects the cloud.
    {
        const auto raw = d.stringValue(keys::engineKind);
        const auto kind = raw ? engineKindFromRaw(*raw) : std::nullopt;
        m_engineKind = kind.value_or(EngineKind::OnDevice);
        if (!kind && present(keys::engineKind))
            logUnusable(keys::engineKind);
    }
    // microphoneUID and its companion name.
    if (const auto uid = d.stringValue(keys::microphoneUID))
        m_microphoneUID = *uid;
    else if (present(keys::microphoneUID))
        logUnusable(keys::microphoneUID);
    m_microphoneName = d.stringValue(keys::microphoneName).value_or(QString());

    for (const BoolSetting& s : boolSettings()) {
        if (const auto v = d.boolValue(s.key)) {
            this->*s.member = *v;
        } else {
            this->*s.member = s.fallback;
            if (present(s.key))
                logUnusable(s.key);
        }
    }

    // formatterEngine: a stored "claude" gives Claude, anything else the device.
    {
        const auto raw = d.stringValue(keys::formatterEngine);
        m_formatterEngine = raw == QStringLiteral("claude") ? FormatterEngineKind::Claude : FormatterEngineKind::OnDevice;
        if (present(keys::formatterEngine) && !(raw && formatterEngineKindFromRaw(*raw)))
            logUnusable(keys::formatterEngine);
    }
    // fullyOnDevice: a stored value that is not a Boolean turns privacy mode
    // on, the safe reading of a value we cannot interpret.
    if (const auto v = d.boolValue(keys::fullyOnDevice))
        m_fullyOnDevice = *v;
    else
        m_fullyOnDevice = present(keys::fullyOnDevice);

    loadFormatMode();
    if (m_services.customModeStore)
        m_customModes = m_services.customModeStore->all();

    const auto loadEnum = [&](const QString& key, auto fromRaw, auto fallback) {
        const auto raw = d.stringValue(key);
        const auto value = raw ? fromRaw(*raw) : std::nullopt;
        if (!value && present(key))
            logUnusable(key);
        return value.value_or(fallback);
    };
    m_copyLatestHotkey = loadEnum(keys::copyLatestHotkey, copyLatestHotkeyFromRaw, CopyLatestHotkey::ControlShiftV);

    if (const auto ids = d.stringListValue(keys::unverifiedPasteBundleIDs))
        m_unverifiedPasteBundleIDs = *ids;
    else if (present(keys::unverifiedPasteBundleIDs))
        logUnusable(keys::unverifiedPasteBundleIDs);

    m_toggleHotkey = loadEnum(keys::toggleHotkey, toggleHotkeyFromRaw, ToggleHotkey::ControlShiftSpace);
    // pushToTalkEnabled: without a stored Boolean, on exactly when a key was chosen.
    if (const auto v = d.boolValue(keys::pushToTalkEnabled)) {
        m_pushToTalkEnabled = *v;
    } else {
        if (present(keys::pushToTalkEnabled))
            logUnusable(keys::pushToTalkEnabled);
        m_pushToTalkEnabled = d.stringValue(keys::pushToTalkKey).has_value();
    }
    m_pushToTalkKey = loadEnum(keys::pushToTalkKey, pushToTalkKeyFromRaw, PushToTalkKey::FnKey);

    m_cloudSyncEnabled = m_services.cloudSync && m_services.cloudSync->isEnabled();

    {
        const auto stored = d.intValue(HistoryRetentionPolicy::settingKey);
        if (present(HistoryRetentionPolicy::settingKey) && HistoryRetentionPolicy::resolve(stored) != stored)
            logUnusable(HistoryRetentionPolicy::settingKey);
        m_historyRetentionDays = int(HistoryRetentionPolicy::establish(d, m_clock.now(), /*wipeHistoryOnMigration=*/false));
    }

    m_waveformPanelStyle = loadEnum(
        keys::waveformPanelStyle,
        [](const QString& raw) -> std::optional<services::WaveformPanelStyle> {
            if (raw == QLatin1String("prominent"))
                return services::WaveformPanelStyle::Prominent;
            if (raw == QLatin1String("subtle"))
                return services::WaveformPanelStyle::Subtle;
            return std::nullopt;
        },
        services::WaveformPanelStyle::Subtle);

    m_launchAtLogin = m_services.loginItem && m_services.loginItem->status() == LoginItem::Status::Enabled;

    if (m_services.recorder)
        m_services.recorder->setPreferredDeviceUID(m_microphoneUID.isEmpty() ? std::nullopt
                                                                             : std::optional<QString>(m_microphoneUID));
}

// The formatting mode, with the one-time move from the old automatic-mode
// switch: an installation that never turned automatic mode off starts in "auto".
void AppController::loadFormatMode()
{
    UserDefaults& d = m_defaults;
    const QString stored = d.stringValue(keys::formatMode).value_or(QString());
    QString mode = isSelectableModeID(stored) ? stored : QStringLiteral("standard");
    if (!stored.isEmpty() && !isSelectableModeID(stored))
        logUnusable(keys::formatMode);
    if (!d.contains(keys::autoModeMigrated)) {
        const auto legacy = d.value(keys::autoModeEnabled);
        const bool turnedOff = legacy && std::holds_alternative<bool>(*legacy) && !std::get<bool>(*legacy);
        if (!turnedOff && mode != QLatin1String("numbers") && !mode.startsWith(QLatin1String("custom:"))) {
            mode = QStringLiteral("auto");
            d.setString(keys::formatMode, mode);
        }
        d.setBool(keys::autoModeMigrated, true);
        d.remove(keys::autoModeEnabled);
    }
    m_selectedModeID = mode;
}

// --- Assignments: publish, write, then the effect ---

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
    m_engineKind = value;
    Q_EMIT engineKindChanged();
    m_defaults.setString(keys::engineKind, rawValue(value));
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
        m_services.recorder->setPreferredDeviceUID(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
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
    m_defaults.setString(keys::copyLatestHotkey, rawValue(value));
    reapplyCopyLatestHotkey();
}

void AppController::setUnverifiedPasteBundleIDs(const QStringList& value)
{
    m_unverifiedPasteBundleIDs = value;
    Q_EMIT unverifiedPasteBundleIDsChanged();
    m_defaults.setStringList(keys::unverifiedPasteBundleIDs, value);
}

void AppController::setToggleHotkey(ToggleHotkey value)
{
    m_toggleHotkey = value;
    Q_EMIT toggleHotkeyChanged();
    m_defaults.setString(keys::toggleHotkey, rawValue(value));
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
    m_defaults.setString(keys::pushToTalkKey, rawValue(value));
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

void AppController::setWaveformPanelStyle(services::WaveformPanelStyle value)
{
    m_waveformPanelStyle = value;
    Q_EMIT waveformPanelStyleChanged();
    m_defaults.setString(keys::waveformPanelStyle, rawValue(value));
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

void AppController::replaceCustomModes(const QList<CustomFormatMode>& modes)
{
    if (m_services.customModeStore) {
        if (auto saved = m_services.customModeStore->replaceAll(modes); !saved)
            DiagnosticLog::write(QStringLiteral("カスタムモードを保存できませんでした: ") + saved.error().logSafeDescription());
    }
    m_customModes = modes;
    Q_EMIT customModesChanged();
    if (m_selectedModeID.startsWith(QLatin1String("custom:"))) {
        const bool stillThere = std::any_of(modes.begin(), modes.end(),
                                            [&](const CustomFormatMode& m) { return m.selectionID() == m_selectedModeID; });
        if (!stillThere)
            setSelectedModeID(QStringLiteral("standard"));
    }
}

void AppController::addUnverifiedPasteApp(const QString& bundleID)
{
    if (m_unverifiedPasteBundleIDs.contains(bundleID))
        return;
    setUnverifiedPasteBundleIDs(m_unverifiedPasteBundleIDs + QStringList{bundleID});
}

void AppController::removeUnverifiedPasteApp(const QString& bundleID)
{
    QStringList kept = m_unverifiedPasteBundleIDs;
    kept.removeAll(bundleID);
    setUnverifiedPasteBundleIDs(kept);
}

} // namespace veskaro
