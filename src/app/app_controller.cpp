// SPDX-License-Identifier: MIT
// Construction and the work that runs once at start: settings, observers,
// key registrations, the history clean-up, the statistics teaser, the
// Accessibility prompt and the preparation of the on-device speech model.
#include "app/app_controller.h"
#include "app/dictation_session.h"

#include <QPointer>
#include <QThreadPool>

#include "core/formatting/claude_models.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/tap_relay.h"
#include "core/audio/wav_duration.h"
#include "core/audio/system_audio_muter.h"
#include "core/history/history_folder.h"
#include "core/history/history_retention.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/recognition/scribe_upload_body.h"
#include "core/recognition/speech_model_folder.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"
#include "platform/user_defaults.h"

namespace veskaro {

using namespace std::chrono_literals;

// The session's view of the controller: the status and what is derived from
// it, the notices, undo and the measurement stay here, where the menu and the
// windows observe them.
class AppController::SessionHost final : public DictationSession::Host {
public:
    // The host keeps a reference, so the controller has to outlive it. As a nested class it reads
    // the controller's private members directly, which lets the session work through this
    // interface without those members being made public.
    explicit SessionHost(AppController& controller) : c(controller) {}

    // Handed out by reference: a caller that needs the status from before a setStatus call has to
    // copy it first.
    const Status& status() const override { return c.m_status; }
    void setStatus(const Status& status) override { c.setStatus(status); }
    void failDictation(const QString& reason) override { c.failDictation(reason); }
    bool micHeldForStart() const override { return c.m_micHeldForStart; }
    void setMicHeldForStart(bool held) override { c.setMicHeldForStart(held); }
    std::optional<QString> cancellableFinishID() const override { return c.m_cancellableFinishID; }
    void setCancellableFinishID(std::optional<QString> id) override { c.setCancellableFinishID(std::move(id)); }
    const ResolvedFormatMode& activeResolved() const override { return c.m_activeResolved; }
    const PrivacyStatus& activePrivacy() const override { return c.m_activePrivacy; }
    void setActiveDictation(const ResolvedFormatMode& mode, const PrivacyStatus& privacy) override
    {
        c.setActiveDictation(mode, privacy);
    }
    void setMuteHoldUntil(const QDateTime& until) override { c.setMuteHoldUntil(until); }
    void syncWaveformPanel() override { c.syncWaveformPanel(); }
    void syncCancelKey() override { c.syncCancelKey(); }
    void syncAudioMute() override { c.syncAudioMute(); }

    void clearInsertNotice() override
    {
        c.m_presenter.takeDownNotice();
    }
    void showInsertNotice(const QString& text, bool isConfirmation) override { c.showInsertNotice(text, isConfirmation); }
    QString lastText() const override { return c.m_lastText; }
    void setLastText(const QString& text) override { c.setLastText(text); }
    void refreshStatsTeaser() override { c.refreshStatsTeaser(); }

    EngineKind effectiveEngineKind() const override { return c.effectiveEngineKind(); }
    FormatterEngineKind effectiveFormatterEngine() const override { return c.effectiveFormatterEngine(); }
    bool effectiveFormatterEnabled() const override { return c.effectiveFormatterEnabled(); }
    PrivacyStatus makePrivacyStatus(bool modeIsNumbers, bool spokenCommands) const override
    {
        return c.makePrivacyStatus(modeIsNumbers, spokenCommands);
    }
    bool shouldPlayFeedbackSounds() const override { return c.shouldPlayFeedbackSounds(); }
    bool hasSpeechModel() const override { return c.hasSpeechModel(); }
    bool isEnginePreparing() const override { return c.m_enginePreparing; }
    DictationEngines& engines() override { return c.engines(); }
    ResolvedFormatMode resolveAutoMode() override { return c.resolveAutoMode(); }
    void switchFormatMode(FormatMode mode) override { c.switchFormatMode(mode); }
    void openEmojiPalette(const std::optional<QString>& categoryID) override { c.openEmojiPalette(categoryID); }
    void runInBackground(std::function<void()> job) override { c.runInBackground(std::move(job)); }

    // A measurement is in progress for as long as the optional holds a value. Its start time is a
    // separate optional inside it, so a measurement can be on before its recording has begun.
    bool measuring() const override { return c.m_voiceMeasurement.has_value(); }
    std::optional<QDateTime> measurementStartedAt() const override
    {
        // nullopt means either that no measurement is running or that one is running and has not
        // started yet; measuring() tells the two apart.
        return c.m_voiceMeasurement ? c.m_voiceMeasurement->startedAt : std::nullopt;
    }
    void markMeasurementStarted(const QDateTime& at) override
    {
        // Without a measurement the time is dropped. Writing it anyway would dereference an empty
        // optional.
        if (c.m_voiceMeasurement)
            c.m_voiceMeasurement->startedAt = at;
    }
    std::optional<VoiceMeasurement> takeVoiceMeasurement() override
    {
        // Moving out of an optional leaves it engaged with a moved-from value, so the reset that
        // follows is what makes measuring() false. The caller becomes the owner of the
        // measurement, and a second call gets nullopt.
        std::optional<VoiceMeasurement> taken = std::move(c.m_voiceMeasurement);
        c.m_voiceMeasurement.reset();
        return taken;
    }
    void failVoiceMeasurementIfNeeded(const QString& message) override { c.failVoiceMeasurementIfNeeded(message); }

    void noteInsertionAttempt(const QString& text) override
    {
        // The text goes into two members because they end differently: forgetLastInsertedText()
        // clears m_lastInserted alone, while m_lastAttemptedInsertion keeps the text after that.
        // The palette flag is lowered here because this attempt comes from a dictation.
        c.m_lastInserted = text;
        c.m_lastAttemptedInsertion = text;
        c.m_lastAttemptWasFromEmojiPalette = false;
    }
    void setLastInsertedPid(std::optional<qint32> pid) override { c.m_lastInsertedPid = pid; }
    void forgetLastInsertedText() override { c.m_lastInserted.reset(); }
    // Stores the value without a signal. announceUndo() sends it, so the session can first bring
    // related fields such as the inserted text and the pid up to date, and observers then read a
    // consistent set.
    void setUndoAvailability(UndoAvailability undo) override { c.m_undoAvailability = undo; }
    void announceUndo() override { Q_EMIT c.undoAvailabilityChanged(); }

private:
    AppController& c;
};

// m_services has to be initialised first, since the members after it are built from it. Its
// defaults and clock are dereferenced here without a check and must not be null; services such as
// the recorder, hotkey and inserter are tested before use in the body. The lambdas handed to
// m_statsTeaser and m_files read m_dictionary, which is made only in the body, so those members
// must not call them while they are being constructed.
AppController::AppController(ControllerServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_defaults(*m_services.defaults),
      m_clock(*m_services.clock),
      m_settings(AppSettings::Services{.defaults = m_services.defaults,
                                       .clock = m_services.clock,
                                       .loginItem = m_services.loginItem,
                                       .inputDevices = m_services.inputDevices,
                                       .customModeStore = m_services.customModeStore,
                                       .cloudSync = m_services.cloudSync}),
      m_keys(m_settings, m_services.hotkey, m_services.micKeyTap),
      m_presenter(m_settings, m_keys, m_clock),
      m_historyFolder(m_services.historyFolder.isEmpty() ? HistoryFolder::path() : m_services.historyFolder),
      m_statsTeaser(StatsTeaser::Services{.clock = m_services.clock,
                                          .defaults = m_services.defaults,
                                          .historyFolder = m_historyFolder,
                                          .dictionary = [this] { return m_dictionary->current(); },
                                          .executor = m_services.teaserExecutor}),
      m_muteHoldUntil(HistoryFolder::distantPast()),
      m_files(FileTranscriptionHost::Services{
          .clock = m_services.clock,
          .defaults = m_services.defaults,
          .keyRing = m_services.keyRing,
          .claudeEndpoint = claudeEndpoint(),
          .cloud = m_services.elevenLabs,
          .onDevice = m_services.onDeviceFileEngine,
          .decoder = m_services.audioFileDecoder,
          .dictionaryPath =
              m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath,
          .historyDirectory = m_historyFolder,
          .settings =
              [this] {
                  // Built anew at each call, so a file transcription works from the settings, the
                  // engine in force and the installed models of that moment, not from those at
                  // start.
                  return FileTranscriptionSettings{
                      .effectiveEngine = effectiveEngineKind(),
                      .separateSpeakers = m_settings.separateSpeakers(),
                      .normalizeDigits = m_settings.normalizeDigits(),
                      .fullyOnDevice = m_settings.fullyOnDevice(),
                      .dictationSendsText = privacyStatus().sendsTextToCloud(),
                      .speechModelInstalled = hasSpeechModel(),
                  };
              },
          .setSeparateSpeakers = [this](bool on) { m_settings.setSeparateSpeakers(on); },
          .dictionary = [this] { return m_dictionary->current(); },
          .cloudKeyStored = m_services.elevenLabsKeyPresent,
          .summarizerKeyStored = m_services.claudeKeyPresent,
          .windowSide = m_services.fileTranscriptionWindowSide,
      }),
      m_undo(InsertionUndo::Services{.clock = m_services.clock,
                                     .inserter = m_services.inserter,
                                     .workspace = m_services.workspace,
                                     .pushToTalk = m_services.pushToTalk}),
      m_emojiPalette(EmojiPaletteCommands::Services{.palette = m_services.emojiPalette,
                                                    .inserter = m_services.inserter,
                                                    .workspace = m_services.workspace,
                                                    .pushToTalk = m_services.pushToTalk}),
      m_setupPresenter(m_services.decideFirstRunSetup),
      m_copier(LatestTextCopier::Services{
          .historyFolder = m_historyFolder,
          .pasteboard = m_services.pasteboard,
          .isRecording = [this] { return m_status.kind == Status::Kind::Recording; },
          .copyOnHistoryOpen = [this] { return m_settings.copyLatestOnHistoryOpen(); },
          .showNotice = [this](const QString& text, bool isConfirmation) { showInsertNotice(text, isConfirmation); },
      })
{
    // Runs before the dictionary, the snippets and the session exist. That works because it
    // connects signals and sets the recorder's microphone, and neither step reaches for them.
    followSettings();
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::hotkeyLabelChanged);
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::statusTextChanged);
    connect(&m_keys, &KeyBindings::keyRegistrationChanged, this, &AppController::keyRegistrationChanged);
    connect(&m_files, &FileTranscriptionHost::stateChanged, this, &AppController::fileTranscriptionChanged);
    connect(&m_statsTeaser, &StatsTeaser::changed, this, &AppController::statsTeaserChanged);
    connect(&m_copier, &LatestTextCopier::historyOpenNoteChanged, this, &AppController::historyOpenCopyNoteChanged);
    // Notices reach the presenter from several places, among them the session host and the copier.
    // Listening to the presenter gives them one route: observers are told first, then the waveform
    // panel is brought in line.
    connect(&m_presenter, &StatusPresenter::noticeChanged, this, [this] {
        Q_EMIT insertNoticeChanged();
        syncWaveformPanel();
    });
    // The keeper compiles the dictionary again whenever its content changes.
    const QString dictionaryPath =
        m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath;
    m_dictionary = std::make_unique<CompiledDictionaryKeeper>(UserDictionary(dictionaryPath, m_defaults, m_clock),
                                                              m_clock);
    // A separate object over the same path: the one above was given away to the keeper. The
    // session receives both, the keeper for the compiled form and this one for the dictionary
    // itself.
    m_userDictionary = std::make_unique<UserDictionary>(dictionaryPath, m_defaults, m_clock);
    // The standard snippet file gets its sample when there is none yet.
    m_snippets = std::make_unique<CompiledSnippetsKeeper>(
        m_services.snippetsPath.isEmpty() ? SnippetStore(m_defaults, m_clock)
                                          : SnippetStore(m_services.snippetsPath, m_defaults, m_clock),
        m_clock);
    // The host and the three objects above come before the session, which takes a reference to the
    // host and raw pointers to the others. They have to stay alive for as long as the session uses
    // them.
    m_sessionHost = std::make_unique<SessionHost>(*this);
    m_dictation = std::make_unique<DictationSession>(DictationSession::Dependencies{
        .host = *m_sessionHost,
        .services = m_services,
        .settings = m_settings,
        .clock = m_clock,
        .historyFolder = m_historyFolder,
        .dictionary = m_dictionary.get(),
        .snippets = m_snippets.get(),
        .userDictionary = m_userDictionary.get(),
    });
    connect(m_dictation.get(), &DictationSession::finishTaskEnded, this, &AppController::finishTaskEnded);

    // The recorder's level drives the panel's bars; it arrives on the audio thread.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        // The level is copied into a queued call, so the panel's model is touched on the
        // controller's thread and the audio thread does not wait for it. The controller is checked
        // again inside, because it may have gone between the posting and the delivery.
        recorder->setOnLevel([self](float level) {
            QMetaObject::invokeMethod(self, [self, level] {
                if (self && self->m_services.waveformPanel)
                    self->m_services.waveformPanel->model().setTarget(level);
            }, Qt::QueuedConnection);
        });
    }
    // A microphone pulled mid-way leaves a finished file: it is recognised as if stopped.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        // A loss reported outside a recording is ignored. If the user has just stopped, for
        // example, the status is no longer Recording and the same audio is not finished a second
        // time.
        recorder->setOnCaptureLost([self](const AudioRecorderError&) {
            if (!self || self->m_status.kind != Status::Kind::Recording)
                return;
            DiagnosticLog::write(QStringLiteral("録音中にマイクが外れたので、そこまでを確定する"));
            self->finishRecording();
        });
    }
    // The sibling's audio announcement decides the muting.
    if (auto* bridge = m_services.micBridge) {
        QPointer<AppController> self(this);
        bridge->setOnPeerStateChanged([self] {
            if (self)
                self->syncAudioMute();
        });
    }
    // A key saved or removed anywhere (the settings, a test's key ring): the key
    // warnings and the privacy status follow at once.
    if (m_services.keyRing)
        connect(m_services.keyRing, &KeyRing::changed, this, [this] { keyRingDidChange(); });
    // Imported content (a backup, sync): the custom modes as the file now holds them.
    connect(&UserContentNotifications::instance(), &UserContentNotifications::veskaroUserContentDidImport, this,
            [this] { m_settings.reloadCustomModes(); });
    // Sync starts once per process.
    if (m_services.cloudSync)
        m_services.cloudSync->start();

    // Key callbacks.
    if (auto* hotkey = m_services.hotkey) {
        // The key services are raw pointers owned elsewhere and may outlive the controller. Each
        // callback therefore holds a QPointer and does nothing once the controller is gone;
        // capturing a plain this would leave a dangling pointer in the service.
        QPointer<AppController> self(this);
        hotkey->onToggle = [self] {
            if (self)
                self->toggle();
        };
        hotkey->onCancel = [self] {
            if (self)
                self->escapePressed();
        };
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle. The variable is there to take the result, not to wait for it.
        hotkey->onCopyLatest = [self] {
            if (self)
                [[maybe_unused]] auto copying = self->copyLatestAndNotify();
        };
    }
    if (auto* tap = m_services.micKeyTap) {
        QPointer<AppController> self(this);
        tap->onToggle = [self] {
            if (self)
                self->toggle();
        };
        // After a loss the key is tried again when the application next becomes active, through
        // restartMicKeyIfStopped().
        tap->onLost = [self] {
            if (self)
                self->m_keys.micKeyLost();
        };
    }

    // Keys are registered only once the settings that name them are loaded.
    m_hasInitialized = true;
    // Makes the first registration. Until the flag above is set, the setting effects in
    // followSettings() skip reapplying the toggle key, so nothing is registered ahead of this
    // call.
    m_keys.start();

    // Hold-to-talk.
    if (auto* ptt = m_services.pushToTalk) {
        // The callbacks are in place before the service starts, so the first press already finds
        // its handler.
        QPointer<AppController> self(this);
        ptt->onPress = [self] {
            if (self)
                self->pushToTalkPressed();
        };
        ptt->onRelease = [self](double heldSeconds) {
            if (self)
                self->pushToTalkReleased(heldSeconds);
        };
        ptt->onInterrupt = [self] {
            if (self)
                self->pushToTalkInterrupted();
        };
        // The key is set even when push-to-talk is off. Turning it on later just calls start(),
        // which then already has the chosen key.
        ptt->reconfigure(m_settings.pushToTalkKey());
        if (m_settings.pushToTalkEnabled())
            ptt->start();
    }

    // The inserter's report of a text that did not land, and its diagnostic lines.
    if (auto* inserter = m_services.inserter) {
        QPointer<AppController> self(this);
        inserter->onInsertionDidNotLand = [self](TextInserter::InsertionFailure failure) {
            if (self)
                self->insertionDidNotLand(failure);
        };
        // This callback and the next capture nothing and only turn their arguments into a log
        // line, so unlike the one above they need no check that the controller still exists.
        inserter->onInsertionTrace = [](TextInserter::InsertionPath path, std::optional<QString> frontApp,
                                        std::optional<AccessibleRole> role) {
            DiagnosticLog::write(TextInserter::insertionTraceLine(path, frontApp, role));
        };
        inserter->onClipboardBorrowBlocked = [](TextInserter::BorrowBlock block) {
            DiagnosticLog::write(TextInserter::borrowBlockLine(block));
        };
    }

    // Background work that never touches the controller's state. The menu's
    // teaser is counted when the menu opens: its history scan and calendar
    // data would otherwise stay in an idle program's memory.
    cleanUpExpiredHistory();
    {
        // The time is read here and copied into the job. The job may run on another thread and
        // must not reach back for m_clock.
        const QDateTime now = m_clock.now();
        runInBackground([now] { ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, now); });
    }

    // Both run on: each re-checks the controller after every wait.
    [[maybe_unused]] auto prompt = promptForAccessibilityUnlessSetupOpens();
    // Comes last because it may change the status and start prepareEngine(), which expects a fully
    // built controller.
    prepareOnDeviceIfChosen();
}

// Defined in this file because a unique_ptr can delete only a complete type, and SessionHost is
// complete only here.
AppController::~AppController() = default;

// Also called from the constructor's initialiser list, for m_files. It may therefore read nothing
// but m_services, which is ready by then; a later member would still be uninitialised.
QUrl AppController::claudeEndpoint() const
{
    return m_services.claudeEndpoint.isEmpty() ? ClaudeModels::defaultEndpoint() : m_services.claudeEndpoint;
}

// --- The dictation session ---

void AppController::toggle() { m_dictation->toggle(); }
// These forwarders use m_dictation without a check, so they may be called only once the
// constructor has made the session. The callbacks that lead here are installed after that point.
void AppController::pushToTalkPressed() { m_dictation->pushToTalkPressed(); }
void AppController::pushToTalkReleased(double heldSeconds) { m_dictation->pushToTalkReleased(heldSeconds); }
void AppController::pushToTalkInterrupted() { m_dictation->pushToTalkInterrupted(); }
void AppController::startRecording() { m_dictation->startRecording(); }
void AppController::finishRecording() { m_dictation->finishRecording(); }
void AppController::cancelRecording() { m_dictation->cancelRecording(); }
AppController::PendingAction AppController::pendingAction() const { return m_dictation->pendingAction(); }
void AppController::setPendingAction(PendingAction action) { m_dictation->setPendingAction(action); }
bool AppController::isStartingRecording() const { return m_dictation->isStartingRecording(); }
bool AppController::pttRecording() const { return m_dictation->pttRecording(); }
int AppController::runningFinishTasks() const { return m_dictation->runningFinishTasks(); }
bool AppController::activeSecureField() const { return m_dictation->activeSecureField(); }
const std::optional<ScreenContext>& AppController::screenContext() const { return m_dictation->screenContext(); }
std::optional<QDateTime> AppController::lastCanceledAt() const { return m_dictation->lastCanceledAt(); }

// Engines supplied with the services win. Otherwise the controller builds its own on the first
// call and keeps them, so later calls return the same object and its state lasts from one
// dictation to the next.
DictationEngines& AppController::engines()
{
    if (m_services.dictationEngines)
        return *m_services.dictationEngines;
    if (!m_ownEngines) {
        // Copied before it is moved into the engines, so the function in m_services stays usable.
        auto keyPresent = m_services.elevenLabsKeyPresent;
        m_ownEngines = std::make_unique<RealDictationEngines>(m_services.engine, m_services.elevenLabs,
                                                              m_services.claudeFormatter, m_services.onDeviceFormatter,
                                                              std::move(keyPresent));
    }
    return *m_ownEngines;
}

// Each setting sets its effect in motion; the windows observe the settings themselves.
void AppController::followSettings()
{
    connect(&m_settings, &AppSettings::alertRequested, this, &AppController::alertRequested);

    // The controller is the context object, so the connections end with it. Qt accepts a functor
    // with fewer parameters than the signal has, which is why most effects take none and read the
    // setting's present value themselves.
    const auto follow = [this](auto signal, auto effect) { connect(&m_settings, signal, this, effect); };
    follow(&AppSettings::micKeyEnabledChanged, [this] { m_keys.reapplyMicKey(); });
    follow(&AppSettings::muteWhileRecordingChanged, [this] { syncAudioMute(); });
    follow(&AppSettings::waveformPanelEnabledChanged, [this] { syncWaveformPanel(); });
    follow(&AppSettings::waveformPanelStyleChanged, [this] { syncWaveformPanel(); });
    // Assigning the same engine again arrives with the flag false: the model in memory is left
    // alone, but the preparation check at the end still runs, so choosing the on-device engine
    // again can retry a preparation that failed.
    follow(&AppSettings::engineKindAssigned, [this](bool switched) {
        // The speech model holds hundreds of MiB: it stays in memory only while
        // the on-device engine is chosen (privacy mode and password fields load
        // it again when they need it), and is back before the next dictation.
        if (switched && m_services.engine) {
            // Only an engine that is already prepared is warmed up here. One that is not ready
            // goes through prepareOnDeviceIfChosen() below, and prepareEngine() ends with a
            // warm-up of its own.
            if (m_settings.engineKind() == EngineKind::ElevenLabsScribe)
                m_services.engine->release();
            else if (m_services.engine->isReady())
                [[maybe_unused]] auto warming = m_services.engine->warmUp();
        }
        prepareOnDeviceIfChosen();
    });
    follow(&AppSettings::microphoneUIDChanged, [this] { applyPreferredMicrophone(); });
    // The application opens no realtime cloud session, so none is to be cancelled here.
    follow(&AppSettings::fullyOnDeviceChanged, [this, wasOn = m_settings.fullyOnDevice()]() mutable {
        // Privacy mode puts the on-device engine in force over the cloud: its
        // model is loaded now and given back when the mode ends, as when the
        // engine itself is chosen.
        const bool on = m_settings.fullyOnDevice();
        // Applies only while the cloud engine is the chosen one. With ElevenLabsScribe, turning
        // the mode on warms the model up and turning it off releases it. With the on-device engine
        // chosen neither happens, since a release at the end of the mode would take away the model
        // the next dictation needs. The comparison with wasOn skips a signal that brings no
        // change.
        if (on != wasOn && m_services.engine && m_settings.engineKind() == EngineKind::ElevenLabsScribe) {
            if (!on)
                m_services.engine->release();
            else if (m_services.engine->isReady())
                [[maybe_unused]] auto warming = m_services.engine->warmUp();
        }
        // The lambda carries its own copy of the last value, which is why it is mutable. Without
        // this update the next switch would be compared with the value from the start.
        wasOn = on;
        prepareOnDeviceIfChosen();
    });
    follow(&AppSettings::copyLatestHotkeyChanged, [this] { m_keys.reapplyCopyLatestHotkey(); });
    follow(&AppSettings::toggleHotkeyChanged, [this] {
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
    });
    follow(&AppSettings::pushToTalkEnabledChanged, [this] {
        if (m_services.pushToTalk) {
            if (m_settings.pushToTalkEnabled())
                m_services.pushToTalk->start();
            else
                m_services.pushToTalk->stop();
        }
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        // Sent last, so that whoever reads the status text again finds the listener and the toggle
        // key already changed.
        Q_EMIT statusTextChanged();
    });
    follow(&AppSettings::pushToTalkKeyChanged, [this] {
        // The new key does not start the listener: whether it runs is decided by the enabled
        // setting alone.
        if (m_services.pushToTalk)
            m_services.pushToTalk->reconfigure(m_settings.pushToTalkKey());
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        Q_EMIT statusTextChanged();
    });
    follow(&AppSettings::cloudSyncEnabledChanged, [this] {
        // During construction the service is started by the constructor itself, so a change that
        // arrives before the flag is set is not passed on.
        if (m_hasInitialized && m_services.cloudSync)
            m_services.cloudSync->setEnabled(m_settings.cloudSyncEnabled());
    });
    // The signals report changes only, so the stored microphone has to be applied once by hand.
    applyPreferredMicrophone();
}

void AppController::applyPreferredMicrophone()
{
    if (!m_services.recorder)
        return;
    const QString uid = m_settings.microphoneUID();
    // An empty setting stands for no preference and is passed on as nullopt, so the recorder is
    // not asked for a device with an empty name.
    m_services.recorder->setPreferredDeviceUid(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
}

// The job may run on a pool thread and may still be running when the controller is gone. It should
// own copies of what it needs and not capture this.
void AppController::runInBackground(std::function<void()> job)
{
    if (m_services.runInBackground)
        m_services.runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

// Settings, defaults and clock are read here, on the caller's thread, and go into the job as
// values. The deletion itself can take its time on the disk without holding up the start.
void AppController::cleanUpExpiredHistory()
{
    const qint64 setting = m_settings.historyRetentionDays();
    const auto autoAppliedAt = m_defaults.dateValue(HistoryRetentionPolicy::autoAppliedAtKey);
    const QString folder = m_historyFolder;
    const QDateTime now = m_clock.now();
    runInBackground([folder, setting, autoAppliedAt, now] {
        [[maybe_unused]] const auto removed = HistoryRetentionPolicy::cleanUp(folder, setting, autoAppliedAt, now);
    });
}

// Runs synchronously up to the sleep. If no setup window is expected it prompts at once and ends;
// otherwise it gives the window 3 s. A window that opened after 1 s, say, has set hasOpened, and
// no prompt follows.
QCoro::Task<void> AppController::promptForAccessibilityUnlessSetupOpens()
{
    QPointer<AppController> self(this);
    if (!m_setupPresenter.decisionOrDecide()) {
        // The answer is not needed: asking shows the desktop's prompt when permission is missing.
        if (m_services.inserter)
            [[maybe_unused]] const bool trusted = m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true);
        co_return;
    }
    // The setup window explains the permission itself: prompt only when it
    // did not open within 3 s.
    co_await m_clock.sleep(3s);
    // The controller may have been destroyed during the sleep, so members are reached through
    // self, and only after it has been tested.
    if (self && !self->m_setupPresenter.hasOpened && self->m_services.inserter)
        [[maybe_unused]] const bool trusted = self->m_services.inserter->ensureAccessibilityPermission(/*prompt=*/true);
}

// Prepares the engine, shows its progress in the status and then warms it up. m_enginePreparing is
// set before the first wait, so a call to prepareOnDeviceIfChosen() in the meantime does not start
// a second preparation.
QCoro::Task<void> AppController::prepareEngine()
{
    QPointer<AppController> self(this);
    if (!m_services.engine)
        co_return;
    m_enginePreparing = true;
    auto progress = [self](const QString& message) {
        // Queued to the controller's thread. A message that is delivered late, after a recording
        // has begun or the preparation has ended, fails the Preparing test and does not overwrite
        // the newer status.
        QMetaObject::invokeMethod(self, [self, message] {
            if (self && self->m_status.kind == Status::Kind::Preparing)
                self->setStatus(Status::preparing(message));
        }, Qt::QueuedConnection);
    };
    OnDeviceSpeechEngine* engine = m_services.engine;
    const auto prepared = co_await engine->prepare(progress);
    // The members may be used directly again after this test, but not before it: the controller
    // can be destroyed while the engine prepares.
    if (!self)
        co_return;
    // Cleared on success and on failure alike. If it stayed set after a failure,
    // prepareOnDeviceIfChosen() would return early from then on and the model could not be
    // prepared again.
    m_enginePreparing = false;
    // A recording started meanwhile keeps its own status.
    if (!prepared) {
        if (m_status.kind == Status::Kind::Preparing)
            setStatus(Status::error(prepared.error().description()));
        // The status shows the full description, while the log gets the form meant for logs.
        DiagnosticLog::write(QStringLiteral("音声モデルを準備できませんでした: ") + prepared.error().logSafeDescription());
        co_return;
    }
    if (m_status.kind == Status::Kind::Preparing)
        setStatus(Status::idle());
    // The status is already idle, so the user can start dictating while the model warms up.
    // Nothing follows this wait, so no further check of self is needed.
    co_await engine->warmUp();
}

// Asks the folder at each call and caches nothing, so a model added or removed while the program
// runs is noticed. True means that files are there, not that they are loaded.
bool AppController::hasSpeechModel() const
{
    const QString folder =
        m_services.speechModelFolder.isEmpty() ? SpeechModelFolder::path() : m_services.speechModelFolder;
    return !SpeechModelFolder::installedFiles(folder).isEmpty();
}

// Can be called at any time and repeatedly. It goes through the cases in order: another engine in
// force, no model, preparation under way, engine ready; only when none of them applies does it
// start a preparation. The status of a running dictation is left as it is throughout.
void AppController::prepareOnDeviceIfChosen()
{
    using Kind = Status::Kind;
    // Only a status that no dictation owns is replaced here.
    const bool statusIsFree = m_status.kind == Kind::Preparing || m_status.kind == Kind::Idle;
    // With the cloud engine in force the on-device recogniser is not needed:
    // nothing of it is prepared (on a desktop without it, that only failed).
    if (effectiveEngineKind() != EngineKind::OnDevice) {
        // Idle with the missing-model text differs from plain idle, so switching to the cloud
        // engine removes that text. When the status is already plain idle, nothing is set or
        // announced.
        if (statusIsFree && m_status != Status::idle())
            setStatus(Status::idle());
        return;
    }
    if (!hasSpeechModel()) {
        // The comparison also keeps the log short: a second call with the text already showing
        // writes nothing.
        if (statusIsFree && m_status != Status::idle(StatusPresenter::kMissingModelText)) {
            DiagnosticLog::write(QStringLiteral("音声モデルがないので、オンデバイス認識の準備をしません"));
            setStatus(Status::idle(StatusPresenter::kMissingModelText));
        }
        return;
    }
    if (m_enginePreparing)
        return;
    // A ready engine needs no work; what may remain is the missing-model text from before, and
    // that alone is cleared.
    if (engines().onDeviceReady()) {
        if (m_status == Status::idle(StatusPresenter::kMissingModelText))
            setStatus(Status::idle());
        return;
    }
    // A model arrived after the start, or an earlier preparation failed.
    if (m_status.kind == Kind::Idle || m_status.kind == Kind::Error)
        setStatus(Status::preparing(StatusPresenter::kLoadingModelText));
    // Starts even when the status belongs to a dictation and was not replaced above.
    // prepareEngine() then leaves that status alone, since it writes only over Preparing.
    [[maybe_unused]] auto preparation = prepareEngine();
}

// Serves both directions: with a new model the preparation starts, and when the last one is
// removed the missing-model text appears, provided the on-device engine is in force.
void AppController::speechModelsChanged()
{
    prepareOnDeviceIfChosen();
}

// Undoes what reaches beyond the program: the muted audio is restored first, then the session
// shared over the bridge is ended. Either service may be absent.
void AppController::applicationWillTerminate()
{
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (m_services.micBridge)
        m_services.micBridge->endSession();
}

void AppController::applicationDidBecomeActive()
{
    if (m_services.cloudSync)
        m_services.cloudSync->syncNow();
    // Picks up a microphone key that was lost while the program was in the background.
    m_keys.restartMicKeyIfStopped();
}

} // namespace veskaro
