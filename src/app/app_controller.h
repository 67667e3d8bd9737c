// SPDX-License-Identifier: MIT
// The one controller of the program, on the main thread for the whole run:
// it sets what each user setting changes in motion (the settings themselves,
// their loading and write-back, are AppSettings'), the status of the
// dictation and its side effects (recording panel, Esc, muting, the sibling
// notice), the key registrations and the start-up work. It owns no widget:
// the tray menu and the windows observe its signals and those of its settings.
//
// The definitions are split along these seams: app_controller.cpp
// (construction and start-up), app_controller_status.cpp (the status and
// what follows from it; its texts and notice are StatusPresenter's),
// app_controller_input.cpp (Esc, the voice measurement, the entry points of
// undo and the emoji palette, whose work is InsertionUndo's and
// EmojiPaletteCommands'). The dictation itself (start, stop, cancel, the
// finish task) is DictationSession's; copy-latest, the statistics teaser and
// file transcription are LatestTextCopier's, StatsTeaser's and
// FileTranscriptionHost's.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QStringList>

#include "app/app_settings.h"
#include "app/dictation_status.h"
#include "app/copy_latest.h"
#include "app/stats_teaser.h"
#include "app/key_bindings.h"
#include "app/status_presenter.h"
#include "app/dictation_engines.h"
#include "app/emoji_palette_commands.h"
#include "app/first_run_setup_presenter.h"
#include "app/insertion_undo.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "app/services/cloud_sync.h"
#include "app/services/emoji_palette_panel.h"
#include "core/triggers/hotkey_manager.h"
#include "core/kit/hotkey_keys.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"
#include "app/waveform_panel_controller.h"
#include "app/file_transcription_host.h"
#include "core/insertion/text_inserter.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/formatting/custom_format_mode.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/format_mode.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/kit/clock.h"
#include "core/recognition/engine_kind.h"
#include "core/shell/coalesced_refresh.h"
#include "core/formatting/privacy_status.h"
#include "core/formatting/screen_context.h"
#include "core/dictionary/user_dictionary.h"

namespace veskaro {

class AudioDuration;
class ClaudeFormatter;
class KeyRing;
class TapRelay;
class Workspace;
class FeedbackSounds;
class MicSessionBridge;
class SystemAudioMuter;
class ElevenLabsEngine;
class OnDeviceFormatter;
class OnDeviceSpeechEngine;
class LoginItem;
class UserDefaults;
struct HistoryStats;
class AudioFileDecoder;
class TranscriptionEngine;
class DictationSession;

// Everything the controller works with, built by the composition root (or a
// test) and outliving the controller.
struct ControllerServices {
    UserDefaults* defaults = nullptr;
    Clock* clock = nullptr;
    RegexGuard* regexGuard = nullptr; // the run's one: the dictionary's rules run under it
    LoginItem* loginItem = nullptr;
    OnDeviceSpeechEngine* engine = nullptr;
    // The cloud recogniser and the formatters, for the dictation session.
    ElevenLabsEngine* elevenLabs = nullptr;
    ClaudeFormatter* claudeFormatter = nullptr;
    KeyRing* keyRing = nullptr; // the API keys; announces keys saved or removed
    OnDeviceFormatter* onDeviceFormatter = nullptr;
    CustomFormatModeStore* customModeStore = nullptr;
    AudioRecorder* recorder = nullptr;
    AudioInputDevices* inputDevices = nullptr;
    SystemAudioMuter* audioMuter = nullptr;
    MicSessionBridge* micBridge = nullptr;
    FeedbackSounds* feedbackSounds = nullptr; // for the dictation session
    HotkeyManager* hotkey = nullptr;
    MicKeyTap* micKeyTap = nullptr;
    PushToTalkDetector* pushToTalk = nullptr;
    WaveformPanelController* waveformPanel = nullptr;
    TextInserter* inserter = nullptr;
    Pasteboard* pasteboard = nullptr; // the clipboard that copy-latest writes
    services::CloudSync* cloudSync = nullptr;
    services::EmojiPalettePanel* emojiPalette = nullptr; // absent until the palette exists
    Workspace* workspace = nullptr;                      // the front application at a start
    // The recognisers and formatters of a dictation; built from the engines
    // above when absent.
    DictationEngines* dictationEngines = nullptr;
    // The reads at a start that may block (Accessibility): each returns work
    // already running off the main thread. Without them nothing is read.
    std::function<QFuture<std::optional<ScreenContext>>()> readScreenContext;
    std::function<QFuture<bool>()> readSecureField;
    // The length of a recording file; the WAV header's when absent.
    AudioDuration* audioDuration = nullptr;
    // Blocking preparation of what the cloud upload will need (loading a
    // module); run off the main thread once a cloud recording starts.
    std::function<void()> prepareCloudUpload;

    std::function<bool()> outputIsWireless;           // the output-route monitor's answer
    std::function<bool()> decideFirstRunSetup;        // whether the setup window opens by itself
    std::function<bool()> onDeviceFormatterAvailable; // the on-device language model can run
    // Why it cannot, in the user's words; nothing when it can.
    std::function<std::optional<QString>()> onDeviceFormatterUnavailableText;
    std::function<bool()> claudeKeyPresent;
    std::function<bool()> elevenLabsKeyPresent;
    // Runs blocking work off the main thread; the global thread pool when empty.
    std::function<void(std::function<void()>)> runInBackground;
    // Runs the statistics scan; off the main thread by default.
    CoalescedRefresh<std::optional<QString>>::Executor teaserExecutor;
    QString historyFolder;  // the history folder when empty
    QString dictionaryPath; // "dictionary.json" in the data folder when empty
    QString snippetsPath;   // "snippets.json" in the data folder, with its sample, when empty
    QString speechModelFolder; // the on-device models' folder (SpeechModelFolder::path()) when empty
    QUrl claudeEndpoint;    // the Messages endpoint of the user's setting; the default one when empty
    // File transcription (FileTranscriptionHost): the decoder of chosen
    // files, the on-device engine for whole files, and the window side of the
    // flow (file chooser, save panel, alerts, the file manager), filled in by
    // the user interface.
    AudioFileDecoder* audioFileDecoder = nullptr;
    TranscriptionEngine* onDeviceFileEngine = nullptr;
    std::function<void(FileTranscriptionServices&)> fileTranscriptionWindowSide;
};

class AppController final : public QObject {
    Q_OBJECT
    // Published outputs.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusTextChanged)
    Q_PROPERTY(QString symbolName READ symbolName NOTIFY statusTextChanged)
    Q_PROPERTY(QString hotkeyLabel READ hotkeyLabel NOTIFY hotkeyLabelChanged)
    Q_PROPERTY(QString lastText READ lastText WRITE setLastText NOTIFY lastTextChanged)
    Q_PROPERTY(QString statsTeaser READ statsTeaserText NOTIFY statsTeaserChanged)

public:
    using Status = DictationStatus;
    enum class PendingAction { None, Finish, Cancel };
    using UndoAvailability = veskaro::UndoAvailability;
    // What Esc does now.
    struct EscapeAction {
        enum class Kind { CancelFinish, CancelRecording, CloseEmojiPalette, YieldToPeer, None };
        Kind kind = Kind::None;
        QString finishID; // CancelFinish
        friend bool operator==(const EscapeAction&, const EscapeAction&) = default;
    };
    // An armed typing-speed measurement: the next dictation's text goes to
    // it instead of into an application.
    struct VoiceMeasurement {
        std::optional<QDateTime> startedAt;
        std::function<void(const QString& text, double seconds)> onFinish;
        std::function<void(const QString& message)> onError;
    };

    explicit AppController(ControllerServices services, QObject* parent = nullptr);
    ~AppController() override;

    // --- Settings ---
    // The settings store, for settings no other part of the controller reads.
    [[nodiscard]] UserDefaults& userDefaults() const { return m_defaults; }
    // The settings: read, written and observed there (each write sets its
    // effect in motion here).
    [[nodiscard]] AppSettings& settings() { return m_settings; }
    [[nodiscard]] const AppSettings& settings() const { return m_settings; }

    // An API key was stored or removed (the key ring's change notice calls
    // it): what depends on the keys (the key warnings, the privacy status) is
    // published again.
    void keyRingDidChange() { Q_EMIT keyRingChanged(); }

    // The sync behind `cloudSyncEnabled`, for the settings: its folder, the
    // size warning and what keeps it from syncing. Null in tests without one.
    [[nodiscard]] services::CloudSync* cloudSync() const { return m_services.cloudSync; }

    // --- Derived values ---
    [[nodiscard]] EngineKind effectiveEngineKind() const;
    [[nodiscard]] FormatterEngineKind effectiveFormatterEngine() const;
    [[nodiscard]] bool effectiveFormatterEnabled() const;
    [[nodiscard]] PrivacyStatus makePrivacyStatus(bool modeIsNumbers, bool spokenCommandsEnabled) const;
    [[nodiscard]] PrivacyStatus privacyStatus() const;
    [[nodiscard]] bool scribeKeyMissing() const;
    [[nodiscard]] bool hotkeyConflicted() const { return m_keys.hotkeyConflicted(); }
    [[nodiscard]] bool toggleAvoidedForPushToTalk() const { return m_keys.toggleAvoidedForPushToTalk(); }
    [[nodiscard]] std::optional<ToggleHotkey> effectiveToggleHotkey() const { return m_keys.effectiveToggleHotkey(); }
    [[nodiscard]] bool pushToTalkUsesAlt() const { return m_keys.pushToTalkUsesAlt(); }
    [[nodiscard]] bool selectedMicMissing() const;
    [[nodiscard]] bool copyLatestKeyLabelShown() const { return m_keys.copyLatestKeyLabelShown(); }
    [[nodiscard]] bool copyLatestAvoidedForPushToTalk() const { return m_keys.copyLatestAvoidedForPushToTalk(); }
    [[nodiscard]] bool shouldPlayFeedbackSounds() const;
    [[nodiscard]] std::vector<AudioInputDevice> microphones() const;
    [[nodiscard]] QString systemDefaultMicLabel() const;
    [[nodiscard]] QString symbolName() const { return StatusPresenter::symbolName(m_status); }
    [[nodiscard]] QString statusLine() const { return m_presenter.statusLine(m_status); }
    [[nodiscard]] const StatusPresenter& presenter() const { return m_presenter; }
    [[nodiscard]] QString historyDirectory() const { return m_historyFolder; }
    // Where the language-model clients this controller hands out send their requests.
    [[nodiscard]] QUrl claudeEndpoint() const;

    // --- Status and session outputs ---
    [[nodiscard]] const Status& status() const { return m_status; }
    // Publishes and re-derives the panel, Esc, the sibling notice and muting,
    // on every set (also of an equal value).
    void setStatus(const Status& status);
    [[nodiscard]] QString lastText() const { return m_lastText; }
    void setLastText(const QString& text);
    [[nodiscard]] std::optional<QString> lastInserted() const { return m_lastInserted; }
    [[nodiscard]] UndoAvailability undoAvailability() const { return m_undoAvailability; }
    [[nodiscard]] std::optional<QString> insertNotice() const { return m_presenter.notice(); }
    [[nodiscard]] bool insertNoticeIsConfirmation() const { return m_presenter.noticeIsConfirmation(); }
    [[nodiscard]] int insertNoticeGeneration() const { return m_presenter.noticeGeneration(); }
    void showInsertNotice(const QString& text, bool isConfirmation) { m_presenter.showInsertNotice(text, isConfirmation); }
    // A dictation that ends in a failure: the status says why, and the panel
    // shows the reason as a notice long enough to read it.
    void failDictation(const QString& reason);
    [[nodiscard]] std::optional<QString> statsTeaser() const { return m_statsTeaser.text(); }
    [[nodiscard]] QString statsTeaserText() const { return m_statsTeaser.text().value_or(QString()); }
    [[nodiscard]] PendingAction pendingAction() const;
    void setPendingAction(PendingAction action);

    // Session state the recording start, the stop and the cancel window set
    // (each then re-derives what depends on it).
    void setMicHeldForStart(bool held);
    [[nodiscard]] bool micHeldForStart() const { return m_micHeldForStart; }
    void setCancellableFinishID(std::optional<QString> id);
    [[nodiscard]] std::optional<QString> cancellableFinishID() const { return m_cancellableFinishID; }
    void setMuteHoldUntil(const QDateTime& until) { m_muteHoldUntil = until; }
    void setActiveDictation(const ResolvedFormatMode& mode, const PrivacyStatus& privacy);
    // Arms a measurement without callbacks (or disarms one).
    void setVoiceMeasurementArmed(bool armed);
    [[nodiscard]] bool voiceMeasurementArmed() const { return m_voiceMeasurement.has_value(); }
    [[nodiscard]] const ResolvedFormatMode& activeResolved() const { return m_activeResolved; }
    [[nodiscard]] const PrivacyStatus& activePrivacy() const { return m_activePrivacy; }
    [[nodiscard]] bool activeSecureField() const;
    [[nodiscard]] const std::optional<ScreenContext>& screenContext() const;
    [[nodiscard]] std::optional<QDateTime> lastCanceledAt() const;
    [[nodiscard]] std::optional<QString> lastAttemptedInsertion() const { return m_lastAttemptedInsertion; }

    // --- The dictation session ---
    // The user's keys (hot keys, the microphone key, the menu, hold-to-talk).
    void toggle();
    void escapePressed();
    [[nodiscard]] EscapeAction escapeAction() const;
    void pushToTalkPressed();
    void pushToTalkReleased(double heldSeconds);
    void pushToTalkInterrupted();
    void insertionDidNotLand(const TextInserter::InsertionFailure& failure);
    void startRecording();
    void finishRecording();
    void cancelRecording();
    [[nodiscard]] bool isStartingRecording() const;
    [[nodiscard]] bool pttRecording() const;
    // Finish tasks still running (Esc may have returned the status to idle).
    [[nodiscard]] int runningFinishTasks() const;
    bool startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                               std::function<void(const QString&)> onError);
    void cancelVoiceMeasurement();
    void failVoiceMeasurementIfNeeded(const QString& message);
    void undoLastInsertion();
    void openEmojiPalette(const std::optional<QString>& categoryID);
    // The palette's pick.
    void insertFromEmojiPalette(const QString& emoji);
    // A spoken "mode switch": the formatting mode of the next dictations.
    void switchFormatMode(FormatMode mode);
    [[nodiscard]] ResolvedFormatMode resolveAutoMode();

    void syncWaveformPanel();
    void syncCancelKey();
    void syncAudioMute();

    // --- Key registrations ---
    [[nodiscard]] const KeyBindings& keyBindings() const { return m_keys; }
    [[nodiscard]] QString hotkeyLabel() const { return m_keys.hotkeyLabel(); }
    [[nodiscard]] bool micKeyFailed() const { return m_keys.micKeyFailed(); }
    [[nodiscard]] CopyLatestHotkey effectiveCopyLatestHotkey() const { return m_keys.effectiveCopyLatestHotkey(); }
    [[nodiscard]] bool copyLatestHotkeyFailed() const { return m_keys.copyLatestHotkeyFailed(); }

    // --- Start-up ---
    [[nodiscard]] bool hasInitialized() const { return m_hasInitialized; }
    [[nodiscard]] bool isEnginePreparing() const { return m_enginePreparing; }
    // The models folder holds a file the on-device recogniser can load.
    [[nodiscard]] bool hasSpeechModel() const;
    [[nodiscard]] FirstRunSetupPresenter& setupPresenter() { return m_setupPresenter; }
    // The user dictionary compiled at start and again after every change
    // notification: nothing reads the file during a dictation.
    [[nodiscard]] std::shared_ptr<const CompiledDictionary> dictionary() const { return m_dictionary->current(); }
    // The snippets, kept current the same way.
    [[nodiscard]] std::shared_ptr<const CompiledSnippets> snippets() const { return m_snippets->current(); }
    void refreshStatsTeaser() { m_statsTeaser.refresh(); }

    // --- File transcription ---
    // The flow behind the file-transcriber window, made on first use.
    [[nodiscard]] FileTranscriptionFlow& fileTranscriptionFlow() { return m_files.flow(); }
    [[nodiscard]] const FileTranscriptionState& fileTranscription() { return m_files.flow().state(); }
    [[nodiscard]] std::optional<QString> fileTranscriptionNotice() { return m_files.flow().notice(); }
    // Asks for a file and starts it; false when the chooser was cancelled.
    bool beginFileTranscription() { return m_files.flow().beginFileTranscription(); }
    void cancelFileTranscription() { m_files.flow().cancelFileTranscription(); }

    // --- Copy-latest ---
    QCoro::Task<void> copyLatestAndNotify() { return m_copier.copyAndNotify(); }
    QCoro::Task<void> copyLatestForHistoryOpenIfEnabled() { return m_copier.copyForHistoryOpenIfEnabled(); }
    [[nodiscard]] std::optional<QString> historyOpenCopyNote() const { return m_copier.historyOpenNote(); }
    void historyWindowClosed() { m_copier.historyWindowClosed(); }

public Q_SLOTS:
    // Connected by the composition root to the application's quit and activation.
    void applicationWillTerminate();
    void applicationDidBecomeActive();
    // A model was installed, removed or chosen: the on-device recogniser is
    // prepared when it is in force and not ready yet, and the status follows.
    void speechModelsChanged();

Q_SIGNALS:
    void keyRingChanged();

    void statusChanged();
    void fileTranscriptionChanged();
    void statusTextChanged();
    void hotkeyLabelChanged();
    void lastTextChanged();
    void insertNoticeChanged();
    void statsTeaserChanged();
    void keyRegistrationChanged();
    void historyOpenCopyNoteChanged();
    // A modal message for the user (the UI shows it; the controller owns no widget).
    void alertRequested(const QString& message, const QString& informativeText);
    // A finish task ended (inserted, failed, or cancelled).
    void finishTaskEnded();
    void undoAvailabilityChanged();

private:
    void followSettings();
    void applyPreferredMicrophone();


    void cleanUpExpiredHistory();
    void runInBackground(std::function<void()> job);
    QCoro::Task<void> promptForAccessibilityUnlessSetupOpens();
    QCoro::Task<void> prepareEngine();
    void prepareOnDeviceIfChosen();

    [[nodiscard]] DictationEngines& engines();
    class SessionHost;

    ControllerServices m_services;
    UserDefaults& m_defaults;
    Clock& m_clock;
    AppSettings m_settings;
    KeyBindings m_keys;
    StatusPresenter m_presenter;
    QString m_historyFolder;

    // Published outputs and bookkeeping.
    Status m_status = Status::preparing(StatusPresenter::kPreparingText);
    QString m_lastText;
    std::optional<QString> m_lastInserted;
    UndoAvailability m_undoAvailability = UndoAvailability::None;
    StatsTeaser m_statsTeaser;
    bool m_hasInitialized = false;
    bool m_enginePreparing = false;
    QDateTime m_muteHoldUntil;
    bool m_mutePendingRecheck = false;
    std::unique_ptr<ScheduledCall> m_muteRecheck;
    FileTranscriptionHost m_files;

    // Session state read by the status side effects.
    ResolvedFormatMode m_activeResolved = ResolvedFormatMode::standard();
    PrivacyStatus m_activePrivacy = PrivacyStatus::onDevice();
    bool m_micHeldForStart = false;
    std::optional<QString> m_cancellableFinishID;
    std::optional<VoiceMeasurement> m_voiceMeasurement;
    std::optional<QString> m_lastAttemptedInsertion;
    bool m_lastAttemptWasFromEmojiPalette = false;
    // The application that received the last insertion: an undo goes only there.
    std::optional<qint32> m_lastInsertedPid;
    InsertionUndo m_undo;
    EmojiPaletteCommands m_emojiPalette;
    std::unique_ptr<DictationEngines> m_ownEngines;
    std::unique_ptr<UserDictionary> m_userDictionary; // the vocabulary for hints and formatters

    FirstRunSetupPresenter m_setupPresenter;
    LatestTextCopier m_copier;
    std::unique_ptr<CompiledDictionaryKeeper> m_dictionary;
    std::unique_ptr<CompiledSnippetsKeeper> m_snippets;
    std::unique_ptr<ScheduledCall> m_accessibilityWait;
    // The dictation, last: it goes first, before everything it was handed.
    std::unique_ptr<SessionHost> m_sessionHost;
    std::unique_ptr<DictationSession> m_dictation;
};

} // namespace veskaro
