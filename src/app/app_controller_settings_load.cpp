// SPDX-License-Identifier: MIT
// Loading the settings from the user defaults, once, at start: each setting
// by its own rule, no effect run, nothing written back but the one-time
// formatting-mode migration and the retention policy's default.
#include "app/app_controller.h"
#include "app/settings_keys.h"

#include "core/formatting/custom_format_mode_store.h"
#include "core/history/history_retention.h"
#include "core/shell/diagnostic_log.h"
#include "platform/login_item.h"
#include "platform/user_defaults.h"

namespace veskaro {

namespace keys = SettingsKeys;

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

// The plain Boolean settings, in the order of the settings table.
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

// --- Assignments: publish, write, then the effect ---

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
    m_copyLatestHotkey = loadEnum(keys::copyLatestHotkey, CopyLatestHotkeys::fromRaw, CopyLatestHotkey::ControlShiftV);

    if (const auto ids = d.stringListValue(keys::unverifiedPasteAppIds))
        m_unverifiedPasteAppIds = *ids;
    else if (present(keys::unverifiedPasteAppIds))
        logUnusable(keys::unverifiedPasteAppIds);

    m_toggleHotkey = loadEnum(keys::toggleHotkey, ToggleHotkeys::fromRaw, ToggleHotkey::ControlShiftSpace);
    // pushToTalkEnabled: without a stored Boolean, on exactly when a key was chosen.
    if (const auto v = d.boolValue(keys::pushToTalkEnabled)) {
        m_pushToTalkEnabled = *v;
    } else {
        if (present(keys::pushToTalkEnabled))
            logUnusable(keys::pushToTalkEnabled);
        m_pushToTalkEnabled = d.stringValue(keys::pushToTalkKey).has_value();
    }
    // A fresh installation holds right Ctrl: fn never reaches an X application
    // (the keyboard handles it itself), and right Ctrl is on every keyboard and
    // rarely held alone. A stored choice is kept, whatever it is.
    m_pushToTalkKey = loadEnum(keys::pushToTalkKey, PushToTalkKeys::fromRaw, PushToTalkKey::RightControl);

    m_cloudSyncEnabled = m_services.cloudSync && m_services.cloudSync->isEnabled();

    {
        const auto stored = d.intValue(HistoryRetentionPolicy::settingKey);
        if (present(HistoryRetentionPolicy::settingKey) && HistoryRetentionPolicy::resolve(stored) != stored)
            logUnusable(HistoryRetentionPolicy::settingKey);
        m_historyRetentionDays = int(HistoryRetentionPolicy::establish(d, m_clock.now(), /*wipeHistoryOnMigration=*/false));
    }

    m_waveformPanelStyle = loadEnum(keys::waveformPanelStyle, WaveformPanelStyles::fromRaw, WaveformPanelStyle::Subtle);

    m_launchAtLogin = m_services.loginItem && m_services.loginItem->status() == LoginItem::Status::Enabled;

    if (m_services.recorder)
        m_services.recorder->setPreferredDeviceUid(m_microphoneUID.isEmpty() ? std::nullopt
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

} // namespace veskaro
