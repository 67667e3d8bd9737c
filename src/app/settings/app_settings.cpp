// SPDX-License-Identifier: MIT
#include "app/settings/app_settings.h"

#include <algorithm>

#include "app/settings/settings_keys.h"
#include "app/sync/cloud_sync.h"
#include "core/audio/audio_input_devices.h"
#include "core/history/history_retention.h"
#include "core/kit/clock.h"
#include "core/platform/login_item.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/recognition/on_device/speech_device.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace keys = SettingsKeys;

namespace {

// A stored value this version cannot use: the setting keeps its default and
// the log names the key, never the value (it may be anything).
void logUnusable(const QString& key)
{
    DiagnosticLog::write(QStringLiteral("設定「%1」の保存値を読めないため、既定値を使います").arg(key));
}

// A custom identifier passes on its prefix alone; whether such a mode still exists is not looked
// up here.
bool isSelectableModeID(const QString& id)
{
    return FormatModes::fromRaw(id).has_value() || id.startsWith(QLatin1String("custom:"));
}

} // namespace

// `services.defaults` is dereferenced in the initialiser list and `services.clock` in load(), so
// both must be set; the other pointers are tested before use. `m_defaults` is a reference, so the
// defaults object has to outlive this one.
AppSettings::AppSettings(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_defaults(*services.defaults)
{
    // Loading sets the members directly and emits no signal, so whoever connects after
    // construction has to read the starting values through the getters.
    load();
}

// The plain Boolean settings, in the order of the settings table.
const std::vector<AppSettings::BoolSetting>& AppSettings::boolSettings()
{
    // One row ties a key to its member, fallback and signal, and both load() and assignBool() work
    // from it. A new plain Boolean setting needs a row here besides its member, signal, getter and
    // setter; without the row it would neither be loaded nor be assignable. The table is built
    // once, on the first call.
    static const std::vector<BoolSetting> table{
        {keys::formatterEnabled, &AppSettings::m_formatterEnabled, true, &AppSettings::formatterEnabledChanged},
        {QStringLiteral("micKeyEnabled"), &AppSettings::m_micKeyEnabled, false, &AppSettings::micKeyEnabledChanged},
        {QStringLiteral("copyLatestOnHistoryOpen"), &AppSettings::m_copyLatestOnHistoryOpen, false, &AppSettings::copyLatestOnHistoryOpenChanged},
        {QStringLiteral("muteWhileRecording"), &AppSettings::m_muteWhileRecording, true, &AppSettings::muteWhileRecordingChanged},
        {QStringLiteral("deepContextEnabled"), &AppSettings::m_deepContextEnabled, false, &AppSettings::deepContextEnabledChanged},
        {QStringLiteral("separateSpeakers"), &AppSettings::m_separateSpeakers, false, &AppSettings::separateSpeakersChanged},
        {QStringLiteral("normalizeDigits"), &AppSettings::m_normalizeDigits, true, &AppSettings::normalizeDigitsChanged},
        {QStringLiteral("convertSpokenEmoji"), &AppSettings::m_convertSpokenEmoji, true, &AppSettings::convertSpokenEmojiChanged},
        {QStringLiteral("convertSpokenSymbols"), &AppSettings::m_convertSpokenSymbols, true, &AppSettings::convertSpokenSymbolsChanged},
        {QStringLiteral("feedbackSoundsEnabled"), &AppSettings::m_feedbackSoundsEnabled, true, &AppSettings::feedbackSoundsEnabledChanged},
        // The key and the property are named differently.
        {QStringLiteral("silenceFeedbackSoundsOnWirelessOutput"), &AppSettings::m_silenceSoundsOnWirelessOutput, true, &AppSettings::silenceSoundsOnWirelessOutputChanged},
        {QStringLiteral("waveformPanelEnabled"), &AppSettings::m_waveformPanelEnabled, true, &AppSettings::waveformPanelEnabledChanged},
        {QStringLiteral("livePreviewEnabled"), &AppSettings::m_livePreviewEnabled, true, &AppSettings::livePreviewEnabledChanged},
        {QStringLiteral("spokenCommandsEnabled"), &AppSettings::m_spokenCommandsEnabled, true, &AppSettings::spokenCommandsEnabledChanged},
        {QStringLiteral("voiceNewlineEnabled"), &AppSettings::m_voiceNewlineEnabled, false, &AppSettings::voiceNewlineEnabledChanged},
    };
    return table;
}

// --- Loading: each setting by its own rule, nothing written back but the
// one-time formatting-mode migration and the retention policy's default ---

void AppSettings::load()
{
    UserDefaults& d = m_defaults;
    // An entry the defaults could not read counts as present, so it is logged as unusable instead
    // of passing for a setting that was never stored.
    const QStringList unreadable = d.unreadableKeys();
    auto present = [&](const QString& key) { return d.contains(key) || unreadable.contains(key); };

    // engineKind: exactly the raw value of a registered recogniser.
    {
        // The device's own recogniser is accepted even when the registered list is empty; any
        // other stored name has to be in that list. A missing key gives OnDevice silently, while
        // an unregistered name gives OnDevice and a log line. The stored text stays as it is until
        // the next assignment.
        const auto raw = d.stringValue(keys::engineKind);
        const bool known = raw && (*raw == rawValue(EngineKind::OnDevice) ||
                                   m_services.recognisers.contains(EngineKind(*raw)));
        m_engineKind = known ? EngineKind(*raw) : EngineKind::OnDevice;
        if (!known && present(keys::engineKind))
            logUnusable(keys::engineKind);
    }
    if (const auto model = d.stringValue(QString(SpeechModelFolder::kModelSettingKey)))
        m_onDeviceModel = *model;
    else if (present(QString(SpeechModelFolder::kModelSettingKey)))
        logUnusable(QString(SpeechModelFolder::kModelSettingKey));
    // A count that makes no sense (written by hand) is automatic.
    m_recognitionThreads = int(std::max<qint64>(0, d.intValue(keys::recognitionThreads).value_or(0)));
    // Empty already means automatic, so a missing value needs no default of its own.
    m_recognitionDevice = d.stringValue(SpeechDevices::kSettingKey).value_or(QString());
    // The floor is applied to the 64-bit value before it becomes an int: a stored -4 gives 0, a
    // stored 256 stays 256.
    m_recognitionMaxTokens = int(std::max<qint64>(0, d.intValue(keys::recognitionMaxTokens).value_or(0)));

    // microphoneUID and its companion name.
    if (const auto uid = d.stringValue(keys::microphoneUID))
        m_microphoneUID = *uid;
    else if (present(keys::microphoneUID))
        logUnusable(keys::microphoneUID);
    // Read from the defaults and not from the device list, so the name is there even while the
    // microphone is unplugged.
    m_microphoneName = d.stringValue(keys::microphoneName).value_or(QString());

    for (const BoolSetting& s : boolSettings()) {
        if (const auto v = d.boolValue(s.key)) {
            this->*s.member = *v;
        } else {
            // The row's fallback replaces the member's initialiser in the class, so a new default
            // has to be entered in the table to take effect.
            this->*s.member = s.fallback;
            if (present(s.key))
                logUnusable(s.key);
        }
    }

    // formatterEngine: a stored "claude" gives Claude, anything else the device.
    {
        const auto raw = d.stringValue(keys::formatterEngine);
        // An empty optional never equals a raw value, so a missing key ends at OnDevice here
        // without a special case.
        m_formatterEngine = raw == rawValue(FormatterEngineKind::Claude) ? FormatterEngineKind::Claude
                                                                         : FormatterEngineKind::OnDevice;
        // Logged only when the text names no known engine kind. A stored raw value of the device
        // engine also takes the second branch above, but it is a valid choice and stays silent.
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

    // Shared rule for settings stored as the raw text of an enum. No key gives the fallback
    // silently; text that `fromRaw` does not know, or an entry that is no string, gives the
    // fallback and a log line. The stored entry is not touched.
    const auto loadEnum = [&](const QString& key, auto fromRaw, auto fallback) {
        const auto raw = d.stringValue(key);
        const auto value = raw ? fromRaw(*raw) : std::nullopt;
        if (!value && present(key))
            logUnusable(key);
        return value.value_or(fallback);
    };
    m_copyLatestHotkey = loadEnum(keys::copyLatestHotkey, CopyLatestHotkeys::fromRaw, CopyLatestHotkeys::defaultValue);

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
        // Asks the defaults and not `m_pushToTalkKey`, which is loaded further down and then holds
        // right Ctrl even when nobody chose a key. With no Boolean and a stored key the result is
        // on; with neither it is off. A key text that can no longer be interpreted still counts as
        // chosen.
        m_pushToTalkEnabled = d.stringValue(keys::pushToTalkKey).has_value();
    }
    // A fresh installation holds right Ctrl: fn never reaches an X application
    // (the keyboard handles it itself), and right Ctrl is on every keyboard and
    // rarely held alone. A stored choice is kept, whatever it is.
    m_pushToTalkKey = loadEnum(keys::pushToTalkKey, PushToTalkKeys::fromRaw, PushToTalkKey::RightControl);

    // The sync service owns this switch, so its state is asked for at each start; without a
    // service the setting is off.
    m_cloudSyncEnabled = m_services.cloudSync && m_services.cloudSync->isEnabled();

    {
        const auto stored = d.intValue(HistoryRetentionPolicy::settingKey);
        // Has to come before establish(), which may store a default: after that, present() would
        // no longer tell what the file held at launch.
        if (present(HistoryRetentionPolicy::settingKey) && HistoryRetentionPolicy::resolve(stored) != stored)
            logUnusable(HistoryRetentionPolicy::settingKey);
        m_historyRetentionDays =
            int(HistoryRetentionPolicy::establish(d, m_services.clock->now(), /*wipeHistoryOnMigration=*/false));
    }

    m_waveformPanelStyle = loadEnum(keys::waveformPanelStyle, WaveformPanelStyles::fromRaw, WaveformPanelStyle::Subtle);

    // Only a fully enabled entry counts as on; one still waiting for approval is shown as off at
    // start.
    m_launchAtLogin = m_services.loginItem && m_services.loginItem->status() == LoginItem::Status::Enabled;
}

// The formatting mode, with the one-time move from the old automatic-mode
// switch: an installation that never turned automatic mode off starts in "auto".
void AppSettings::loadFormatMode()
{
    UserDefaults& d = m_defaults;
    const QString stored = d.stringValue(keys::formatMode).value_or(QString());
    // Missing text is read as empty and falls to "standard" without a log line; only text that is
    // there but names no selectable mode is logged.
    QString mode = isSelectableModeID(stored) ? stored : QStringLiteral("standard");
    if (!stored.isEmpty() && !isSelectableModeID(stored))
        logUnusable(keys::formatMode);
    // The presence of the marker is what counts, not its value, so this block runs once per
    // defaults file.
    if (!d.contains(keys::autoModeMigrated)) {
        const auto legacy = d.value(keys::autoModeEnabled);
        // Only a stored Boolean false means the user switched automatic mode off. A missing entry,
        // or one of another type, counts as not switched off.
        const bool turnedOff = legacy && std::holds_alternative<bool>(*legacy) && !std::get<bool>(*legacy);
        // "numbers" and custom modes are kept as they are. With no old switch, a stored "standard"
        // becomes "auto" and is written back; with the old switch at false it stays "standard".
        if (!turnedOff && mode != QLatin1String("numbers") && !mode.startsWith(QLatin1String("custom:"))) {
            mode = QStringLiteral("auto");
            d.setString(keys::formatMode, mode);
        }
        // Set even when the mode was left alone. Without it, a user who picks "standard" later
        // would be moved to "auto" again at the next start.
        d.setBool(keys::autoModeMigrated, true);
        d.remove(keys::autoModeEnabled);
    }
    m_selectedModeID = mode;
}

// --- Assignments: write, then announce ---

void AppSettings::assignBool(bool AppSettings::*member, bool value)
{
    // The member pointer identifies the row, so a setter names only its member and gets the
    // matching key and signal from the table.
    for (const BoolSetting& s : boolSettings()) {
        if (s.member != member)
            continue;
        // The member and the store are both updated before the signal, so a listener sees the new
        // value whichever of the two it reads.
        this->*member = value;
        m_defaults.setBool(s.key, value);
        Q_EMIT (this->*s.changed)();
        return;
    }
    // Reached only for a member without a table row, such as `m_fullyOnDevice` or
    // `m_pushToTalkEnabled`. A debug build stops here; with assertions compiled out the call
    // changes nothing and emits nothing.
    Q_ASSERT(false);
}

// The setters in this group rely on assignBool() entirely. Booleans with a load rule of their own
// have no table row and are written out separately below.
void AppSettings::setFormatterEnabled(bool v) { assignBool(&AppSettings::m_formatterEnabled, v); }
void AppSettings::setMicKeyEnabled(bool v) { assignBool(&AppSettings::m_micKeyEnabled, v); }
void AppSettings::setCopyLatestOnHistoryOpen(bool v) { assignBool(&AppSettings::m_copyLatestOnHistoryOpen, v); }
void AppSettings::setMuteWhileRecording(bool v) { assignBool(&AppSettings::m_muteWhileRecording, v); }
void AppSettings::setDeepContextEnabled(bool v) { assignBool(&AppSettings::m_deepContextEnabled, v); }
void AppSettings::setSeparateSpeakers(bool v) { assignBool(&AppSettings::m_separateSpeakers, v); }
void AppSettings::setNormalizeDigits(bool v) { assignBool(&AppSettings::m_normalizeDigits, v); }
void AppSettings::setConvertSpokenEmoji(bool v) { assignBool(&AppSettings::m_convertSpokenEmoji, v); }
void AppSettings::setConvertSpokenSymbols(bool v) { assignBool(&AppSettings::m_convertSpokenSymbols, v); }
void AppSettings::setFeedbackSoundsEnabled(bool v) { assignBool(&AppSettings::m_feedbackSoundsEnabled, v); }
void AppSettings::setSilenceSoundsOnWirelessOutput(bool v) { assignBool(&AppSettings::m_silenceSoundsOnWirelessOutput, v); }
void AppSettings::setWaveformPanelEnabled(bool v) { assignBool(&AppSettings::m_waveformPanelEnabled, v); }
void AppSettings::setLivePreviewEnabled(bool v) { assignBool(&AppSettings::m_livePreviewEnabled, v); }
void AppSettings::setSpokenCommandsEnabled(bool v) { assignBool(&AppSettings::m_spokenCommandsEnabled, v); }
void AppSettings::setVoiceNewlineEnabled(bool v) { assignBool(&AppSettings::m_voiceNewlineEnabled, v); }

void AppSettings::setEngineKind(EngineKind value)
{
    // Compared before the member is overwritten. Assigning OnDevice over OnDevice still writes and
    // emits both signals, the second with false, so a listener can tell a repeated choice from a
    // real switch.
    const bool switched = m_engineKind != value;
    m_engineKind = value;
    m_defaults.setString(keys::engineKind, rawValue(value));
    Q_EMIT engineKindChanged();
    Q_EMIT engineKindAssigned(switched);
}

void AppSettings::setMicrophoneUID(const QString& value)
{
    m_microphoneUID = value;
    m_defaults.setString(keys::microphoneUID, value);
    // The name is kept for a device that is not connected, so the windows
    // can still say which microphone was chosen.
    if (m_services.inputDevices) {
        if (const auto device = m_services.inputDevices->device(value)) {
            m_microphoneName = device->name;
            m_defaults.setString(keys::microphoneName, device->name);
        }
    }
    // The companion name has no signal of its own, so this one comes after both values are
    // settled.
    Q_EMIT microphoneUIDChanged();
}

void AppSettings::setOnDeviceModel(const QString& fileName)
{
    // Only a real change is logged, although the write and the signal below happen on every call.
    if (fileName != m_onDeviceModel)
        DiagnosticLog::write(fileName.isEmpty() ? QStringLiteral("使う音声モデルの選択を外した")
                                                : QStringLiteral("使う音声モデルを「%1」にした").arg(fileName));
    m_onDeviceModel = fileName;
    // With the key removed, load() leaves the member at its empty initial value and logs nothing.
    if (fileName.isEmpty())
        m_defaults.remove(QString(SpeechModelFolder::kModelSettingKey));
    else
        m_defaults.setString(QString(SpeechModelFolder::kModelSettingKey), fileName);
    Q_EMIT onDeviceModelChanged();
}

void AppSettings::setRecognitionThreads(int threads)
{
    // The clamped value is what gets stored and shown: -3 becomes 0 and removes the key, 6 is
    // written as 6. load() applies the same floor.
    m_recognitionThreads = std::max(0, threads);
    // Automatic leaves no key, so that a later default applies.
    if (m_recognitionThreads > 0)
        m_defaults.setInt(keys::recognitionThreads, m_recognitionThreads);
    else
        m_defaults.remove(keys::recognitionThreads);
    Q_EMIT recognitionThreadsChanged();
}

void AppSettings::setRecognitionDevice(const QString& device)
{
    m_recognitionDevice = device;
    // Automatic is kept as an absent key, which load() reads back as the empty string.
    if (device.isEmpty())
        m_defaults.remove(SpeechDevices::kSettingKey);
    else
        m_defaults.setString(SpeechDevices::kSettingKey, device);
    Q_EMIT recognitionDeviceChanged();
}

bool AppSettings::formattingChosen() const
{
    // Tests whether the keys exist, not what they hold. load() never writes these two, so a fresh
    // installation answers false, and the first assignment of either makes it true even if it
    // repeats the default.
    return m_defaults.contains(keys::formatterEngine) || m_defaults.contains(keys::formatterEnabled);
}

// An unchanged engine must be written too: formattingChosen() looks for the stored key, so
// returning early on an equal value would lose the fact that a choice was made.
void AppSettings::setFormatterEngine(FormatterEngineKind value)
{
    m_formatterEngine = value;
    m_defaults.setString(keys::formatterEngine, rawValue(value));
    Q_EMIT formatterEngineChanged();
}

// Kept out of the Boolean table because an unreadable value loads as on here, not as a fixed
// fallback.
void AppSettings::setFullyOnDevice(bool value)
{
    m_fullyOnDevice = value;
    m_defaults.setBool(keys::fullyOnDevice, value);
    Q_EMIT fullyOnDeviceChanged();
}

// The identifier is stored unchecked. Callers must pass a built-in raw value or a custom mode's
// selection identifier; text that isSelectableModeID() rejects would be replaced by "standard" at
// the next start.
void AppSettings::setSelectedModeID(const QString& value)
{
    m_selectedModeID = value;
    m_defaults.setString(keys::formatMode, value);
    Q_EMIT selectedModeIDChanged();
}

// The raw text written here is what `fromRaw` has to recognise in load(). Renaming a raw value
// would make existing choices unusable and send them to the default; the same holds for the other
// enum settings below.
void AppSettings::setCopyLatestHotkey(CopyLatestHotkey value)
{
    m_copyLatestHotkey = value;
    m_defaults.setString(keys::copyLatestHotkey, CopyLatestHotkeys::rawValue(value));
    Q_EMIT copyLatestHotkeyChanged();
}

// Replaces the whole list as given. Duplicates are kept out by addUnverifiedPasteApp(), not here.
void AppSettings::setUnverifiedPasteAppIds(const QStringList& value)
{
    m_unverifiedPasteAppIds = value;
    m_defaults.setStringList(keys::unverifiedPasteAppIds, value);
    Q_EMIT unverifiedPasteAppIdsChanged();
}

void AppSettings::setToggleHotkey(ToggleHotkey value)
{
    m_toggleHotkey = value;
    m_defaults.setString(keys::toggleHotkey, ToggleHotkeys::rawValue(value));
    Q_EMIT toggleHotkeyChanged();
}

// Once a Boolean is stored, load() follows it and no longer infers the state from a chosen key.
void AppSettings::setPushToTalkEnabled(bool value)
{
    m_pushToTalkEnabled = value;
    m_defaults.setBool(keys::pushToTalkEnabled, value);
    Q_EMIT pushToTalkEnabledChanged();
}

// The running on/off state is not touched, but the stored key has a later effect: as long as no
// Boolean is stored for push-to-talk, the next load() turns it on because a key exists.
void AppSettings::setPushToTalkKey(PushToTalkKey value)
{
    m_pushToTalkKey = value;
    m_defaults.setString(keys::pushToTalkKey, PushToTalkKeys::rawValue(value));
    Q_EMIT pushToTalkKeyChanged();
}

// Changes only the value shown and announces it. load() asks the service again at the next start,
// so the assignment does not last unless the service's own switch is changed as well.
void AppSettings::setCloudSyncEnabled(bool value)
{
    m_cloudSyncEnabled = value;
    Q_EMIT cloudSyncEnabledChanged();
}

void AppSettings::setHistoryRetentionDays(int value)
{
    // Equal values must stop here, unlike in most setters: going on would remove the mark of the
    // automatic default and turn a default into the user's own choice.
    if (value == m_historyRetentionDays)
        return;
    m_historyRetentionDays = value;
    m_defaults.setInt(HistoryRetentionPolicy::settingKey, value);
    // A choice of the user's own: files from before the automatic default are
    // no longer spared. The next launch's clean-up applies it.
    m_defaults.remove(HistoryRetentionPolicy::autoAppliedAtKey);
    Q_EMIT historyRetentionDaysChanged();
}

void AppSettings::setWaveformPanelStyle(WaveformPanelStyle value)
{
    m_waveformPanelStyle = value;
    m_defaults.setString(keys::waveformPanelStyle, WaveformPanelStyles::rawValue(value));
    Q_EMIT waveformPanelStyleChanged();
}

void AppSettings::setLaunchAtLogin(bool value)
{
    // The flag stops a control bound to this setting from calling back in while the corrected
    // value is announced, which would send another request to the desktop. An equal value or a
    // missing login item leaves nothing to ask for.
    if (m_isSyncingLaunchAtLogin || value == m_launchAtLogin || !m_services.loginItem)
        return;
    const bool old = m_launchAtLogin;
    m_launchAtLogin = value;
    // Announced before the desktop is asked, so listeners see the requested value first and, on a
    // failure, the real one after it.
    Q_EMIT launchAtLoginChanged();
    LoginItem& item = *m_services.loginItem;
    const auto result = value ? item.registerItem() : item.unregisterItem();
    // Example: switching on from off fails and the entry is not enabled, so the member goes from
    // true back to false and a second signal resets the control.
    if (!result) {
        // Show what the system really holds, not what was asked for.
        m_isSyncingLaunchAtLogin = true;
        m_launchAtLogin = item.status() == LoginItem::Status::Enabled;
        if (m_launchAtLogin != value || m_launchAtLogin != old)
            Q_EMIT launchAtLoginChanged();
        m_isSyncingLaunchAtLogin = false;
        // Sent after the flag is cleared, so a new attempt made from the alert's handler is not
        // swallowed by the guard at the top.
        Q_EMIT alertRequested(QStringLiteral("自動起動を変更できませんでした"), result.error().message);
        return;
    }
    // The request itself succeeded, so the setting stays on and the user is only told what is left
    // to do.
    if (value && item.status() == LoginItem::Status::RequiresApproval)
        Q_EMIT alertRequested(QStringLiteral("承認が必要です"),
                              QStringLiteral("デスクトップの自動起動の設定で Veskaro を許可してください。"));
}

std::optional<CustomFormatModeStoreError> AppSettings::replaceCustomModes(const QList<CustomFormatMode>& modes)
{
    std::optional<CustomFormatModeStoreError> failure;
    // A failed save is remembered and not returned at once, because the new list is still
    // published and the selection still checked. Without a store the list lives only in memory and
    // no failure is reported.
    if (m_services.customModeStore) {
        if (auto saved = m_services.customModeStore->replaceAll(modes); !saved) {
            DiagnosticLog::write(QStringLiteral("カスタムモードを保存できませんでした: ") + saved.error().logSafeDescription());
            failure = saved.error();
        }
    }
    m_customModes = modes;
    Q_EMIT customModesChanged();
    // Runs after the new list is in place, so a listener to the selection's signal already finds
    // the list that caused the change. Built-in modes cannot disappear and skip the check.
    if (m_selectedModeID.startsWith(QLatin1String("custom:"))) {
        const bool stillThere = std::any_of(modes.begin(), modes.end(),
                                            [&](const CustomFormatMode& m) { return m.selectionID() == m_selectedModeID; });
        if (!stillThere)
            setSelectedModeID(QStringLiteral("standard"));
    }
    return failure;
}

QString AppSettings::customModesFilePath() const
{
    return m_services.customModeStore ? m_services.customModeStore->filePath() : QString();
}

void AppSettings::reloadCustomModes()
{
    if (!m_services.customModeStore)
        return;
    // Only reads and announces: nothing is written, and the selected mode is left as it is.
    m_customModes = m_services.customModeStore->all();
    Q_EMIT customModesChanged();
}

void AppSettings::addUnverifiedPasteApp(const QString& appId)
{
    // An application already listed causes neither a write nor a signal.
    if (m_unverifiedPasteAppIds.contains(appId))
        return;
    setUnverifiedPasteAppIds(m_unverifiedPasteAppIds + QStringList{appId});
}

void AppSettings::removeUnverifiedPasteApp(const QString& appId)
{
    QStringList kept = m_unverifiedPasteAppIds;
    // Takes out every occurrence, should a stored list hold duplicates. The result is written and
    // announced even if the application was not in it.
    kept.removeAll(appId);
    setUnverifiedPasteAppIds(kept);
}

} // namespace veskaro
