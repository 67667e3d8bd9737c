// SPDX-License-Identifier: MIT
// The user's settings: each loaded once at start by its own rule (a stored
// value this version cannot use keeps the default and is logged by key), and
// written back on every assignment, also of an unchanged value unless said
// otherwise. Every assignment is announced after the write; what a setting
// sets in motion (a key registration, the recorder's device, the panel) is
// the listener's business, so the settings pages can bind here directly.
#pragma once

#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "app/recording_panel/waveform_panel_model.h"
#include "core/formatting/custom_format_mode.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/kit/hotkey_keys.h"
#include "core/recognition/common/engine_kind.h"

namespace veskaro {

class AudioInputDevices;
class Clock;
class LoginItem;
class UserDefaults;
namespace services {
class CloudSync;
}

class AppSettings final : public QObject {
    Q_OBJECT
public:
    // What the load rules and the write-back read besides the defaults file;
    // each may be absent (then its setting keeps its default).
    struct Services {
        UserDefaults* defaults = nullptr;
        Clock* clock = nullptr;
        LoginItem* loginItem = nullptr;
        AudioInputDevices* inputDevices = nullptr; // the name kept beside a chosen microphone
        CustomFormatModeStore* customModeStore = nullptr;
        services::CloudSync* cloudSync = nullptr; // keeps its own switch
        // The recognisers a stored "engineKind" may name (the program's
        // registration lists them); the device's always.
        QList<EngineKind> recognisers = {};
    };

    explicit AppSettings(Services services, QObject* parent = nullptr);

    [[nodiscard]] UserDefaults& userDefaults() const { return m_defaults; }

    [[nodiscard]] EngineKind engineKind() const { return m_engineKind; }
    void setEngineKind(EngineKind value);
    [[nodiscard]] QString microphoneUID() const { return m_microphoneUID; }
    void setMicrophoneUID(const QString& value);
    [[nodiscard]] QString microphoneName() const { return m_microphoneName; }
    // The on-device recogniser's model, a file name in the models folder;
    // empty: none chosen (the recogniser takes the catalogue's first there).
    [[nodiscard]] QString onDeviceModel() const { return m_onDeviceModel; }
    // An empty name forgets the choice.
    void setOnDeviceModel(const QString& fileName);
    // The on-device recogniser's decoding threads; 0 is automatic (the
    // physical cores), and is not stored.
    [[nodiscard]] int recognitionThreads() const { return m_recognitionThreads; }
    void setRecognitionThreads(int threads);
    // The device it computes on (SpeechDevices): empty for automatic (not
    // stored), "cpu", or a GPU's name.
    [[nodiscard]] QString recognitionDevice() const { return m_recognitionDevice; }
    void setRecognitionDevice(const QString& device);
    // Its cap on the tokens of one decoding pass; 0 is whisper.cpp's own.
    // Stored only by the end-to-end tests.
    [[nodiscard]] int recognitionMaxTokens() const { return m_recognitionMaxTokens; }
    [[nodiscard]] bool formatterEnabled() const { return m_formatterEnabled; }
    void setFormatterEnabled(bool value);
    [[nodiscard]] FormatterEngineKind formatterEngine() const { return m_formatterEngine; }
    void setFormatterEngine(FormatterEngineKind value);
    // The user set AI formatting or its engine themselves (or set up the
    // local model server, which stores the engine): a fresh install's
    // defaults are nobody's choice.
    [[nodiscard]] bool formattingChosen() const;
    [[nodiscard]] bool fullyOnDevice() const { return m_fullyOnDevice; }
    void setFullyOnDevice(bool value);
    [[nodiscard]] QString selectedModeID() const { return m_selectedModeID; }
    void setSelectedModeID(const QString& value);
    [[nodiscard]] QList<CustomFormatMode> customModes() const { return m_customModes; }
    // The file they are kept in; empty without a store.
    [[nodiscard]] QString customModesFilePath() const;
    [[nodiscard]] CopyLatestHotkey copyLatestHotkey() const { return m_copyLatestHotkey; }
    void setCopyLatestHotkey(CopyLatestHotkey value);
    [[nodiscard]] bool micKeyEnabled() const { return m_micKeyEnabled; }
    void setMicKeyEnabled(bool value);
    [[nodiscard]] bool copyLatestOnHistoryOpen() const { return m_copyLatestOnHistoryOpen; }
    void setCopyLatestOnHistoryOpen(bool value);
    [[nodiscard]] QStringList unverifiedPasteAppIds() const { return m_unverifiedPasteAppIds; }
    void setUnverifiedPasteAppIds(const QStringList& value);
    [[nodiscard]] ToggleHotkey toggleHotkey() const { return m_toggleHotkey; }
    void setToggleHotkey(ToggleHotkey value);
    [[nodiscard]] bool pushToTalkEnabled() const { return m_pushToTalkEnabled; }
    void setPushToTalkEnabled(bool value);
    [[nodiscard]] PushToTalkKey pushToTalkKey() const { return m_pushToTalkKey; }
    void setPushToTalkKey(PushToTalkKey value);
    [[nodiscard]] bool muteWhileRecording() const { return m_muteWhileRecording; }
    void setMuteWhileRecording(bool value);
    [[nodiscard]] bool deepContextEnabled() const { return m_deepContextEnabled; }
    void setDeepContextEnabled(bool value);
    [[nodiscard]] bool separateSpeakers() const { return m_separateSpeakers; }
    void setSeparateSpeakers(bool value);
    [[nodiscard]] bool normalizeDigits() const { return m_normalizeDigits; }
    void setNormalizeDigits(bool value);
    [[nodiscard]] bool convertSpokenEmoji() const { return m_convertSpokenEmoji; }
    void setConvertSpokenEmoji(bool value);
    [[nodiscard]] bool convertSpokenSymbols() const { return m_convertSpokenSymbols; }
    void setConvertSpokenSymbols(bool value);
    [[nodiscard]] bool cloudSyncEnabled() const { return m_cloudSyncEnabled; }
    // Not written here: the sync service keeps its own switch.
    void setCloudSyncEnabled(bool value);
    [[nodiscard]] int historyRetentionDays() const { return m_historyRetentionDays; }
    void setHistoryRetentionDays(int value);
    [[nodiscard]] bool feedbackSoundsEnabled() const { return m_feedbackSoundsEnabled; }
    void setFeedbackSoundsEnabled(bool value);
    [[nodiscard]] bool silenceSoundsOnWirelessOutput() const { return m_silenceSoundsOnWirelessOutput; }
    void setSilenceSoundsOnWirelessOutput(bool value);
    [[nodiscard]] bool waveformPanelEnabled() const { return m_waveformPanelEnabled; }
    void setWaveformPanelEnabled(bool value);
    [[nodiscard]] WaveformPanelStyle waveformPanelStyle() const { return m_waveformPanelStyle; }
    void setWaveformPanelStyle(WaveformPanelStyle value);
    [[nodiscard]] bool livePreviewEnabled() const { return m_livePreviewEnabled; }
    void setLivePreviewEnabled(bool value);
    [[nodiscard]] bool spokenCommandsEnabled() const { return m_spokenCommandsEnabled; }
    void setSpokenCommandsEnabled(bool value);
    [[nodiscard]] bool voiceNewlineEnabled() const { return m_voiceNewlineEnabled; }
    void setVoiceNewlineEnabled(bool value);
    // Stored by the desktop's autostart, not here: what it really holds is shown.
    [[nodiscard]] bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);

    // Saves the custom modes and falls back to the standard mode when the
    // selected custom mode is gone.
    // The failure of the write, if any; the list is published either way.
    std::optional<CustomFormatModeStoreError> replaceCustomModes(const QList<CustomFormatMode>& modes);
    // The custom modes as the file now holds them (after an import).
    void reloadCustomModes();
    void addUnverifiedPasteApp(const QString& appId);
    void removeUnverifiedPasteApp(const QString& appId);

Q_SIGNALS:
    void engineKindChanged();
    // After `engineKindChanged`: whether the value differs from the one before.
    void engineKindAssigned(bool switched);
    void microphoneUIDChanged();
    void onDeviceModelChanged();
    void recognitionThreadsChanged();
    void recognitionDeviceChanged();
    void formatterEnabledChanged();
    void formatterEngineChanged();
    void fullyOnDeviceChanged();
    void selectedModeIDChanged();
    void customModesChanged();
    void copyLatestHotkeyChanged();
    void micKeyEnabledChanged();
    void copyLatestOnHistoryOpenChanged();
    void unverifiedPasteAppIdsChanged();
    void toggleHotkeyChanged();
    void pushToTalkEnabledChanged();
    void pushToTalkKeyChanged();
    void muteWhileRecordingChanged();
    void deepContextEnabledChanged();
    void separateSpeakersChanged();
    void normalizeDigitsChanged();
    void convertSpokenEmojiChanged();
    void convertSpokenSymbolsChanged();
    void cloudSyncEnabledChanged();
    void historyRetentionDaysChanged();
    void feedbackSoundsEnabledChanged();
    void silenceSoundsOnWirelessOutputChanged();
    void waveformPanelEnabledChanged();
    void waveformPanelStyleChanged();
    void livePreviewEnabledChanged();
    void spokenCommandsEnabledChanged();
    void voiceNewlineEnabledChanged();
    void launchAtLoginChanged();
    // A modal message for the user: the desktop refused a change.
    void alertRequested(const QString& message, const QString& informativeText);

private:
    // A Boolean setting whose load rule is the plain one: a stored Boolean,
    // else the default.
    struct BoolSetting {
        QString key;
        bool AppSettings::*member;
        bool fallback;
        void (AppSettings::*changed)();
    };
    static const std::vector<BoolSetting>& boolSettings();
    void load();
    void loadFormatMode();
    void assignBool(bool AppSettings::*member, bool value);

    Services m_services;
    UserDefaults& m_defaults;
    bool m_isSyncingLaunchAtLogin = false;

    EngineKind m_engineKind = EngineKind::OnDevice;
    QString m_microphoneUID;
    QString m_microphoneName;
    QString m_onDeviceModel;
    int m_recognitionThreads = 0;
    QString m_recognitionDevice;
    int m_recognitionMaxTokens = 0;
    bool m_formatterEnabled = true;
    FormatterEngineKind m_formatterEngine = FormatterEngineKind::OnDevice;
    bool m_fullyOnDevice = false;
    QString m_selectedModeID = QStringLiteral("standard");
    QList<CustomFormatMode> m_customModes;
    CopyLatestHotkey m_copyLatestHotkey = CopyLatestHotkeys::defaultValue;
    bool m_micKeyEnabled = false;
    bool m_copyLatestOnHistoryOpen = false;
    QStringList m_unverifiedPasteAppIds;
    ToggleHotkey m_toggleHotkey = ToggleHotkey::ControlShiftSpace;
    bool m_pushToTalkEnabled = false;
    PushToTalkKey m_pushToTalkKey = PushToTalkKey::RightControl;
    bool m_muteWhileRecording = true;
    bool m_deepContextEnabled = false;
    bool m_separateSpeakers = false;
    bool m_normalizeDigits = true;
    bool m_convertSpokenEmoji = true;
    bool m_convertSpokenSymbols = true;
    bool m_cloudSyncEnabled = false;
    int m_historyRetentionDays = -30;
    bool m_feedbackSoundsEnabled = true;
    bool m_silenceSoundsOnWirelessOutput = true;
    bool m_waveformPanelEnabled = true;
    WaveformPanelStyle m_waveformPanelStyle = WaveformPanelStyle::Subtle;
    bool m_livePreviewEnabled = true;
    bool m_spokenCommandsEnabled = true;
    bool m_voiceNewlineEnabled = false;
    bool m_launchAtLogin = false;
};

} // namespace veskaro
