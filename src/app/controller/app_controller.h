// SPDX-License-Identifier: MIT
// The one controller of the program, on the main thread for the whole run: it
// builds the parts and wires them to each other, to the services and to the
// settings (each setting sets its effect in motion here), and derives from
// the dictation's published state what follows from it (the recording panel,
// what Esc does and whether it is taken, the sibling notice, muting, the
// menu's line). It owns no widget: the tray menu and the windows observe its
// signals and those of its parts.
//
// The parts: AppSettings (the settings), KeyBindings (the key registrations),
// StatusPresenter (the status texts and the notice), DictationSession (one
// dictation from key to text and the typing-speed measurement),
// DictationPolicy (what the settings mean for a dictation now),
// MicrophoneChoice, AudioMuting, InsertionUndo and EmojiPaletteCommands,
// StartupWork (the start-up work), LatestTextCopier, StatsTeaser and
// FileTranscriptionHost.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include "app/controller/controller_services.h"
#include "app/controller/key_bindings.h"
#include "app/controller/startup_work.h"
#include "app/dictation/audio_muting.h"
#include "app/dictation/copy_latest.h"
#include "app/dictation/dictation_policy.h"
#include "app/dictation/dictation_session.h"
#include "app/dictation/dictation_status.h"
#include "app/dictation/insertion_undo.h"
#include "app/dictation/measurement_slot.h"
#include "app/dictation/microphone_choice.h"
#include "app/dictation/status_presenter.h"
#include "app/emoji_palette/emoji_palette_commands.h"
#include "app/emoji_palette/emoji_palette_panel.h"
#include "app/file_transcription/file_transcription_host.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "app/history/history_recognition.h"
#include "app/recording_panel/waveform_panel_controller.h"
#include "app/settings/app_settings.h"
#include "app/sync/cloud_sync.h"
#include "app/tray/stats_teaser.h"
#include "core/audio/audio_input_devices.h"
#include "core/audio/audio_recorder.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/dictionary/user_dictionary.h"
#include "core/history/recordings_in_use.h"
#include "core/formatting/custom_format_mode.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "core/kit/hotkey_keys.h"
#include "core/recognition/common/engine_registry.h"
#include "core/triggers/hotkey_manager.h"
#include "core/triggers/mic_key_tap.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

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

    explicit AppController(ControllerServices services, QObject* parent = nullptr);
    ~AppController() override;

    // --- The parts, each read, driven and observed there ---
    // The settings store, for settings no other part of the controller reads.
    [[nodiscard]] UserDefaults& userDefaults() const { return m_defaults; }
    // Where user content is announced: the windows' editors listen there.
    [[nodiscard]] UserContentNotifications& userContent() const { return m_userContent; }
    // The settings: read, written and observed there (each write sets its
    // effect in motion here).
    [[nodiscard]] AppSettings& settings() { return m_settings; }
    [[nodiscard]] const AppSettings& settings() const { return m_settings; }
    [[nodiscard]] const DictationPolicy& policy() const { return m_policy; }
    // The recognisers the user can choose, the device's first.
    [[nodiscard]] const EngineRegistry& recognisers() const { return m_recognisers; }
    [[nodiscard]] MicrophoneChoice& microphoneChoice() { return m_microphones; }
    [[nodiscard]] const MicrophoneChoice& microphoneChoice() const { return m_microphones; }
    [[nodiscard]] DictationSession& session() { return *m_dictation; }
    [[nodiscard]] const DictationSession& session() const { return *m_dictation; }
    // The typing-speed measurement armed for the next dictation, if any.
    [[nodiscard]] MeasurementSlot& measurement() { return m_measurement; }
    [[nodiscard]] InsertionUndo& insertionUndo() { return m_undo; }
    [[nodiscard]] const InsertionUndo& insertionUndo() const { return m_undo; }
    [[nodiscard]] AudioMuting& muting() { return m_muting; }
    [[nodiscard]] StartupWork& startup() { return m_startup; }
    [[nodiscard]] const StartupWork& startup() const { return m_startup; }
    [[nodiscard]] const KeyBindings& keyBindings() const { return m_keys; }
    [[nodiscard]] const StatusPresenter& presenter() const { return m_presenter; }
    [[nodiscard]] FirstRunSetupPresenter& setupPresenter() { return m_setupPresenter; }
    // The sync behind `cloudSyncEnabled`, for the settings: its folder, the
    // size warning and what keeps it from syncing. Null in tests without one.
    [[nodiscard]] services::CloudSync* cloudSync() const { return m_services.cloudSync; }

    // An API key was stored or removed (the key ring's change notice calls
    // it): what depends on the keys (the key warnings, the privacy status) is
    // published again.
    void keyRingDidChange() { Q_EMIT keyRingChanged(); }

    // --- The status and what follows from it ---
    [[nodiscard]] const Status& status() const { return m_status; }
    // Publishes and re-derives the panel, Esc, the sibling notice and muting,
    // on every set (also of an equal value).
    void setStatus(const Status& status);
    // A dictation that ends in a failure: the status says why, and the panel
    // shows the reason as a notice long enough to read it.
    void failDictation(const QString& reason);
    // A later success of the user's (a recording recognised again, a file
    // transcribed, an emoji inserted) ends the last failure's error: the
    // menu's status row no longer shows it.
    void clearErrorAfterSuccess();
    void syncWaveformPanel();
    void syncCancelKey();
    [[nodiscard]] QString symbolName() const { return StatusPresenter::symbolName(m_status); }
    [[nodiscard]] QString statusLine() const { return m_presenter.statusLine(m_status); }
    [[nodiscard]] QString lastText() const { return m_lastText; }
    void setLastText(const QString& text);
    [[nodiscard]] std::optional<QString> insertNotice() const { return m_presenter.notice(); }
    [[nodiscard]] bool insertNoticeIsConfirmation() const { return m_presenter.noticeIsConfirmation(); }
    [[nodiscard]] int insertNoticeGeneration() const { return m_presenter.noticeGeneration(); }
    void showInsertNotice(const QString& text, bool isConfirmation) { m_presenter.showInsertNotice(text, isConfirmation); }
    [[nodiscard]] std::optional<QString> statsTeaser() const { return m_statsTeaser.text(); }
    [[nodiscard]] QString statsTeaserText() const { return m_statsTeaser.text().value_or(QString()); }
    void refreshStatsTeaser() { m_statsTeaser.refresh(); }
    [[nodiscard]] QString historyDirectory() const { return m_historyFolder; }
    // Where the language-model clients this controller hands out send their requests.
    [[nodiscard]] QUrl claudeEndpoint() const;
    [[nodiscard]] bool hasInitialized() const { return m_hasInitialized; }

    // --- Esc: the dictation's, the palette's or the sibling's ---
    struct EscapeAction {
        enum class Kind { CancelFinish, CancelRecording, CloseEmojiPalette, YieldToPeer, None };
        Kind kind = Kind::None;
        QString finishID; // CancelFinish
        friend bool operator==(const EscapeAction&, const EscapeAction&) = default;
    };
    // What Esc does now.
    [[nodiscard]] EscapeAction escapeAction() const;
    void escapePressed();

    // --- What rides on a dictation besides it ---
    // The inserter's report that the last text did not land.
    void insertionDidNotLand(const TextInserter::InsertionFailure& failure);
    void undoLastInsertion();
    void openEmojiPalette(const std::optional<QString>& categoryID);
    // The palette's pick.
    void insertFromEmojiPalette(const QString& emoji);

    // --- Key registrations ---
    [[nodiscard]] QString hotkeyLabel() const { return m_keys.hotkeyLabel(); }

    // The user dictionary compiled at start and again after every change
    // notification: nothing reads the file during a dictation.
    [[nodiscard]] std::shared_ptr<const CompiledDictionary> dictionary() const { return m_dictionary->current(); }
    // The snippets, kept current the same way.
    [[nodiscard]] std::shared_ptr<const CompiledSnippets> snippets() const { return m_snippets->current(); }

    // --- File transcription ---
    // The flow behind the file-transcriber window, made on first use.
    [[nodiscard]] FileTranscriptionFlow& fileTranscriptionFlow() { return m_files.flow(); }
    [[nodiscard]] const FileTranscriptionState& fileTranscription() { return m_files.flow().state(); }
    // Asks for a file and starts it; false when the chooser was cancelled.
    bool beginFileTranscription() { return m_files.flow().beginFileTranscription(); }
    void cancelFileTranscription() { m_files.flow().cancelFileTranscription(); }

    // --- Copy-latest ---
    QCoro::Task<void> copyLatestAndNotify() { return m_copier.copyAndNotify(); }
    QCoro::Task<void> copyLatestForHistoryOpenIfEnabled() { return m_copier.copyForHistoryOpenIfEnabled(); }
    [[nodiscard]] std::optional<QString> historyOpenCopyNote() const { return m_copier.historyOpenNote(); }
    void historyWindowClosed() { m_copier.historyWindowClosed(); }
    // A kept recording recognised again, from the history.
    [[nodiscard]] HistoryRecognition& historyRecognition() { return m_historyRecognition; }
    // The recordings a dictation is writing or still recognising: the
    // history leaves them alone.
    [[nodiscard]] RecordingsInUse& recordingsInUse() { return m_recordingsInUse; }

public Q_SLOTS:
    // Connected by the composition root to the application's quit: the output
    // and the sibling are given back.
    void applicationWillTerminate();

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
    // The status as published, and everything derived from it.
    void adoptStatus(const Status& status);
    // The panel, Esc, the sibling and muting follow the dictation's state.
    void followSession();
    // Recording, or the microphone already held for a start.
    [[nodiscard]] bool microphoneInUse() const;

    ControllerServices m_services;
    EngineRegistry& m_recognisers;
    UserDefaults& m_defaults;
    Clock& m_clock;
    UserContentNotifications& m_userContent;
    AppSettings& m_settings;
    KeyBindings m_keys;
    StatusPresenter m_presenter;
    QString m_historyFolder;
    MeasurementSlot m_measurement;
    DictationPolicy m_policy;
    MicrophoneChoice m_microphones;
    AudioMuting m_muting;

    // Published outputs.
    Status m_status = Status::preparing(StatusPresenter::kPreparingText);
    QString m_lastText;
    std::optional<QString> m_lastDictationFailure; // the reason of the last dictation that failed
    StatsTeaser m_statsTeaser;
    bool m_hasInitialized = false;
    FileTranscriptionHost m_files;

    InsertionUndo m_undo;
    EmojiPaletteCommands m_emojiPalette;
    std::unique_ptr<UserDictionary> m_userDictionary; // the vocabulary for hints and formatters
    FirstRunSetupPresenter m_setupPresenter;
    StartupWork m_startup;
    LatestTextCopier m_copier;
    RecordingsInUse m_recordingsInUse;
    HistoryRecognition m_historyRecognition;
    std::unique_ptr<CompiledDictionaryKeeper> m_dictionary;
    std::unique_ptr<CompiledSnippetsKeeper> m_snippets;
    // The dictation, last: it goes first, before everything it was handed.
    std::unique_ptr<DictationSession> m_dictation;
};

} // namespace veskaro
