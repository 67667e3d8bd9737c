// SPDX-License-Identifier: MIT
#include "app/controller/app_controller.h"

#include <QPointer>

#include "app/dictation/session_report_texts.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/formatting/claude_models.h"
#include "core/history/history_folder.h"
#include "core/kit/user_content_notifications.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"

namespace veskaro {

using Kind = DictationStatus::Kind;

namespace {

// A service's callback that reaches the controller only while it lives: the
// services outlive it.
template <class Act>
auto whileAlive(AppController* controller, Act act)
{
    // QPointer turns null once the controller is destroyed, so a late call from a service does
    // nothing. The returned lambda takes arguments of whatever number and type, which lets one
    // helper serve hooks with no argument, such as onToggle, and hooks that pass a value, such as
    // the held time of a release.
    return [self = QPointer<AppController>(controller), act](auto&&... args) {
        if (self)
            act(*self, std::forward<decltype(args)>(args)...);
    };
}

} // namespace

// The recognisers, defaults, clock, user content and settings are dereferenced here, and
// regexGuard and formatters in the body, so those services must not be null. Several members take
// references to earlier members, and C++ initialises them in the order of their declaration, not
// of this list. Lambdas that read m_dictionary or m_dictation may be stored here but not called
// yet: both are created only in the body.
AppController::AppController(ControllerServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_recognisers(*m_services.recognisers),
      m_defaults(*m_services.defaults),
      m_clock(*m_services.clock),
      m_userContent(*m_services.userContent),
      m_settings(*m_services.settings),
      m_keys(m_settings, m_services.hotkey, m_services.micKeyTap),
      m_presenter(m_settings, m_keys, m_clock),
      m_historyFolder(m_services.historyFolder.isEmpty() ? HistoryFolder::path() : m_services.historyFolder),
      m_policy(m_settings,
               DictationPolicy::Services{.onDeviceFormatterAvailable = m_services.onDeviceFormatterAvailable,
                                         .claudeKeyPresent = m_services.claudeKeyPresent,
                                         .outputIsWireless = m_services.outputIsWireless,
                                         .speechModelFolder = m_services.speechModelFolder,
                                         .workspace = m_services.workspace},
               m_recognisers, [this] { return m_measurement.armed(); }),
      m_microphones(m_settings, m_services.inputDevices, m_services.recorder),
      m_muting(m_services.audioMuter, m_services.micBridge, m_clock,
               [this] {
                   // Evaluated at each call, so a change of the setting or of the microphone
                   // counts at the next sync. microphoneInUse() is already true while a start
                   // holds the microphone, before the status says Recording.
                   return microphoneInUse() && m_settings.muteWhileRecording();
               }),
      m_statsTeaser(StatsTeaser::Services{.clock = m_services.clock,
                                          .defaults = m_services.defaults,
                                          .historyFolder = m_historyFolder,
                                          .dictionary = [this] { return m_dictionary->current(); },
                                          .executor = m_services.teaserExecutor}),
      m_files(FileTranscriptionHost::Services{
          .clock = m_services.clock,
          .defaults = m_services.defaults,
          .userContent = m_services.userContent,
          .keyRing = m_services.keyRing,
          .claudeEndpoint = claudeEndpoint(),
          .recognisers = &m_recognisers,
          .decoder = m_services.audioFileDecoder,
          .dictionaryPath =
              m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath,
          .historyDirectory = m_historyFolder,
          .settings =
              [this] {
                  // Built anew on each call, so the transcriber sees the current choices. The
                  // engine is the one the policy finds effective, which is not simply the stored
                  // engineKind, and whether dictation sends text is likewise read from the
                  // policy's privacy status.
                  return FileTranscriptionSettings{
                      .effectiveEngine = m_policy.effectiveEngineKind(),
                      .separateSpeakers = m_settings.separateSpeakers(),
                      .normalizeDigits = m_settings.normalizeDigits(),
                      .fullyOnDevice = m_settings.fullyOnDevice(),
                      .dictationSendsText = m_policy.privacyStatus().sendsTextToCloud(),
                      .speechModelInstalled = m_policy.hasSpeechModel(),
                  };
              },
          .setSeparateSpeakers = [this](bool on) { m_settings.setSeparateSpeakers(on); },
          .dictionary = [this] { return m_dictionary->current(); },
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
      m_startup(StartupWork::Dependencies{
          .services = m_services,
          .settings = m_settings,
          .policy = m_policy,
          .clock = m_clock,
          .historyFolder = m_historyFolder,
          .setupPresenter = m_setupPresenter,
          .keys = m_keys,
          .recognisers = m_recognisers,
          .status = [this]() -> const Status& { return m_status; },
          .setStatus = [this](const Status& status) { setStatus(status); },
      }),
      m_copier(LatestTextCopier::Services{
          .historyFolder = m_historyFolder,
          .pasteboard = m_services.pasteboard,
          .isRecording = [this] { return m_status.kind == Status::Kind::Recording; },
          .copyOnHistoryOpen = [this] { return m_settings.copyLatestOnHistoryOpen(); },
          .showNotice = [this](const QString& text, bool isConfirmation) { showInsertNotice(text, isConfirmation); },
          .pasteKeyInFront = [inserter = m_services.inserter](const QString& text) -> std::optional<QString> {
              // Captures the inserter pointer itself instead of the controller. Without an
              // inserter there is no paste key to name.
              return inserter ? inserter->pasteKeyInFront(text) : std::nullopt;
          },
      }),
      m_recordingsInUse(m_services.recorder),
      m_historyRecognition(HistoryRecognition::Services{
          .clock = &m_clock,
          .engineNow = [this]() -> Recogniser& { return m_policy.effectiveRecogniser(); },
          // The session is made below, before any recording can be recognised again.
          .finishText = [this](const QString& recognised) { return m_dictation->textRecognisedAgain(recognised); },
          .pasteboard = m_services.pasteboard,
          .recordingsInUse = &m_recordingsInUse,
      })
{
    // Connected before the session and the key hooks exist. The handlers that re-register the
    // toggle hotkey therefore test m_hasInitialized, which turns true only near the end of this
    // constructor.
    followSettings();
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::hotkeyLabelChanged);
    connect(&m_keys, &KeyBindings::hotkeyLabelChanged, this, &AppController::statusTextChanged);
    connect(&m_keys, &KeyBindings::keyRegistrationChanged, this, &AppController::keyRegistrationChanged);
    connect(&m_files, &FileTranscriptionHost::stateChanged, this, &AppController::fileTranscriptionChanged);
    // The end of an on-device rescue reaches the start-up work through the same slot as the end of
    // a dictation, connected further down.
    connect(&m_files, &FileTranscriptionHost::onDeviceRescueEnded, &m_startup, &StartupWork::dictationEnded);
    // stateChanged fires for other states too; only Done counts as a success that may take down an
    // earlier dictation's error.
    connect(&m_files, &FileTranscriptionHost::stateChanged, this, [this] {
        if (fileTranscription().kind == FileTranscriptionState::Kind::Done)
            clearErrorAfterSuccess();
    });
    // The file transcriber shows what these give (the cloud warning, the
    // speaker choice, whether minutes can be made) while it is open.
    for (auto signal : {&AppSettings::engineKindChanged, &AppSettings::fullyOnDeviceChanged,
                        &AppSettings::separateSpeakersChanged, &AppSettings::normalizeDigitsChanged,
                        &AppSettings::formatterEnabledChanged, &AppSettings::formatterEngineChanged,
                        &AppSettings::selectedModeIDChanged, &AppSettings::spokenCommandsEnabledChanged,
                        &AppSettings::deepContextEnabledChanged})
        connect(&m_settings, signal, &m_files, &FileTranscriptionHost::settingsDidChange);
    // A stored key is not an AppSettings value, so the loop above would miss it, though
    // summarizerKeyStored depends on it.
    connect(this, &AppController::keyRingChanged, &m_files, &FileTranscriptionHost::settingsDidChange);
    // changed also arrives while a recognition runs. Only one that has ended with its text copied
    // clears an earlier error; another outcome leaves it standing.
    connect(&m_historyRecognition, &HistoryRecognition::changed, this, [this] {
        if (!m_historyRecognition.running() && m_historyRecognition.lastOutcome() == HistoryRecognition::kCopiedText)
            clearErrorAfterSuccess();
    });
    connect(&m_statsTeaser, &StatsTeaser::changed, this, &AppController::statsTeaserChanged);
    connect(&m_copier, &LatestTextCopier::historyOpenNoteChanged, this, &AppController::historyOpenCopyNoteChanged);
    connect(&m_undo, &InsertionUndo::availabilityChanged, this, &AppController::undoAvailabilityChanged);
    // The panel shows the notice while the status is Idle or Error, so it has to be synced
    // whenever a notice appears or goes.
    connect(&m_presenter, &StatusPresenter::noticeChanged, this, [this] {
        Q_EMIT insertNoticeChanged();
        syncWaveformPanel();
    });
    // The keeper compiles the dictionary again whenever its content changes.
    const QString dictionaryPath =
        m_services.dictionaryPath.isEmpty() ? UserDictionary::filePath() : m_services.dictionaryPath;
    // Must exist before the session below, which holds a reference to it. The path falls back
    // exactly as it does for m_files above, so dictation and file transcription read the same
    // dictionary.
    m_dictionary = std::make_unique<CompiledDictionaryKeeper>(
        UserDictionary(dictionaryPath, m_defaults, m_clock, m_userContent), m_clock, *m_services.regexGuard);
    // A separate UserDictionary on the same path, since the keeper owns the one it was given. The
    // session receives both.
    m_userDictionary = std::make_unique<UserDictionary>(dictionaryPath, m_defaults, m_clock, m_userContent);
    // The standard snippet file gets its sample when there is none yet.
    m_snippets = std::make_unique<CompiledSnippetsKeeper>(
        m_services.snippetsPath.isEmpty() ? SnippetStore(m_defaults, m_clock, m_userContent)
                                          : SnippetStore(m_services.snippetsPath, m_defaults, m_clock, m_userContent),
        m_clock);
    // Built after the dictionary, the snippets and the user dictionary, because it takes
    // references to them. Choices that can change later, such as fullyOnDevice and
    // enginePreparing, go in as functions and are asked at the time of use. The current m_status
    // goes in as well, so a status set before this point is not lost.
    m_dictation = std::make_unique<DictationSession>(DictationSession::Dependencies{
        .sources = DictationSources{.settings = m_settings,
                                    .policy = m_policy,
                                    .clock = m_clock,
                                    .dictionary = *m_dictionary,
                                    .snippets = *m_snippets,
                                    .userDictionary = *m_userDictionary,
                                    .formatters = *m_services.formatters},
        .undo = m_undo,
        .measurement = m_measurement,
        .plan = RecognitionPlan::Dependencies{.clock = m_clock,
                                              .fullyOnDevice = [this] { return m_settings.fullyOnDevice(); },
                                              .recognisers = m_recognisers,
                                              .audioDuration = m_services.audioDuration,
                                              .enginePreparing = [this] { return m_startup.isEnginePreparing(); }},
        .text = DictationText::Dependencies{.claudeKeyPresent = m_services.claudeKeyPresent,
                                            .onDeviceFormatterUnavailableText =
                                                m_services.onDeviceFormatterUnavailableText},
        .recording =
            DictationRecording::Dependencies{
                .historyFolder = m_historyFolder,
                .recognisers = m_recognisers,
                .enginePreparing = [this] { return m_startup.isEnginePreparing(); },
                .services = {.recorder = m_services.recorder,
                             .recordingsInUse = &m_recordingsInUse,
                             .micBridge = m_services.micBridge,
                             .audioMuter = m_services.audioMuter,
                             .feedbackSounds = m_services.feedbackSounds,
                             .inserter = m_services.inserter,
                             .workspace = m_services.workspace,
                             .customModeStore = m_services.customModeStore,
                             .readScreenContext = m_services.readScreenContext,
                             .readSecureField = m_services.readSecureField,
                             .prepareCloudUpload = m_services.prepareCloudUpload,
                             .runInBackground = m_services.runInBackground}},
        .delivery = DictationDelivery::Dependencies{.undo = m_undo,
                                                    .clock = m_clock,
                                                    .inserter = m_services.inserter,
                                                    .pushToTalk = m_services.pushToTalk,
                                                    .tracksFrontApplication = m_services.workspace != nullptr,
                                                    .recognisers = m_recognisers,
                                                    .lastText = [this] { return m_lastText; },
                                                    .runInBackground = m_services.runInBackground},
        .status = m_status,
    });
    // What the session publishes, and what the controller derives from it.
    connect(m_dictation.get(), &DictationSession::statusChanged, this, &AppController::adoptStatus);
    // A dictation that ends in a failure: the panel shows the reason long enough to read it.
    connect(m_dictation.get(), &DictationSession::failed, this, [this](const QString& reason) {
        // Kept so that clearErrorAfterSuccess() can tell this error from others by its text. The
        // status itself is not set here, unlike in failDictation().
        m_lastDictationFailure = reason;
        m_presenter.showFailureNotice(reason);
    });
    connect(m_dictation.get(), &DictationSession::stateChanged, this, [this] {
        // An invalid time means that no hold is asked for. A valid one is passed on before
        // followSession(), whose last step syncs the muting and so already takes the hold into
        // account.
        if (const QDateTime& until = m_dictation->recording().muteHoldUntil(); until.isValid())
            m_muting.holdUntil(until);
        followSession();
    });
    connect(m_dictation.get(), &DictationSession::startAsked, this, [this] { m_presenter.takeDownNotice(); });
    // The last text has two sources, the session itself and its delivery (connected below). Both
    // end in setLastText(), so m_lastText and its signal stay together.
    connect(m_dictation.get(), &DictationSession::lastTextChanged, this, &AppController::setLastText);
    const DictationSession& session = *m_dictation;
    connect(&session.recording(), &DictationRecording::liveTextChanged, this, [this](const QString& text) {
        if (m_services.waveformPanel)
            m_services.waveformPanel->model().setLiveText(text);
    });
    connect(&session.text(), &DictationText::noticeRequested, this, &AppController::showInsertNotice);
    connect(&session.delivery(), &DictationDelivery::lastTextChanged, this, &AppController::setLastText);
    connect(&session.delivery(), &DictationDelivery::noticeRequested, this, &AppController::showInsertNotice);
    connect(&session.delivery(), &DictationDelivery::historyChanged, this, &AppController::refreshStatsTeaser);
    connect(&session.delivery(), &DictationDelivery::emojiPaletteRequested, this, &AppController::openEmojiPalette);
    // Connected before the notice handler below. Qt calls slots in the order of connection, so
    // listeners of the controller's own signal hear of the end before a notice about broken files
    // is put up.
    connect(m_dictation.get(), &DictationSession::finishTaskEnded, this, &AppController::finishTaskEnded);
    // A dictation that ran without a broken dictionary or snippet file says
    // so once it is done, unless its own notice (a failure, the text left on
    // the clipboard) is up: that one stays, and a later dictation tells.
    connect(m_dictation.get(), &DictationSession::finishTaskEnded, this, [this] {
        DictationText& text = m_dictation->text();
        const std::optional<QString> notice = text.brokenFilesNotice();
        if (!notice || m_presenter.notice())
            return;
        showInsertNotice(*notice, /*isConfirmation=*/false);
        // Marked as told only after the notice was shown. The early return above skips this line,
        // which is what leaves the message pending for a later dictation.
        text.brokenFilesTold();
    });
    // A dictation ends either through a finish task or without one, for which the session has a
    // separate signal. The start-up work must hear both, or work it put off for a dictation could
    // go on waiting.
    connect(m_dictation.get(), &DictationSession::finishTaskEnded, &m_startup, &StartupWork::dictationEnded);
    connect(m_dictation.get(), &DictationSession::endedWithoutFinish, &m_startup, &StartupWork::dictationEnded);

    // The recorder's level drives the panel's bars; it arrives on the audio thread.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        recorder->setOnLevel([self](float level) {
            // Queued, so the audio thread does not wait for the panel and the model is changed in
            // the controller's thread. The pointer is tested again inside, because the controller
            // may have gone between the posting and the run.
            QMetaObject::invokeMethod(self, [self, level] {
                if (self && self->m_services.waveformPanel)
                    self->m_services.waveformPanel->model().setTarget(level);
            }, Qt::QueuedConnection);
        });
    }
    // A microphone pulled mid-way leaves a finished file: it is recognised as if stopped.
    if (auto* recorder = m_services.recorder) {
        QPointer<AppController> self(this);
        recorder->setOnCaptureLost([self](const AudioRecorderError&) {
            // A loss reported after the recording has stopped must not start a second finish, so
            // only the Recording status lets it through.
            if (!self || self->m_status.kind != Status::Kind::Recording)
                return;
            DiagnosticLog::write(QStringLiteral("録音中にマイクが外れたので、そこまでを確定する"));
            self->m_dictation->finishRecording();
        });
    }
    // The sibling's audio announcement decides the muting.
    if (auto* bridge = m_services.micBridge)
        bridge->setOnPeerStateChanged(whileAlive(this, [](AppController& c) { c.m_muting.sync(); }));
    // A key saved or removed anywhere (the settings, a test's key ring): the key
    // warnings and the privacy status follow at once.
    if (m_services.keyRing)
        connect(m_services.keyRing, &KeyRing::changed, this, [this] { keyRingDidChange(); });
    // Imported content (a backup, sync): the custom modes as the file now holds them.
    connect(&m_userContent, &UserContentNotifications::veskaroUserContentDidImport, this,
            [this](UserContentNotifications::Origin, UserContentNotifications::Stores stores) {
                // An import names the stores it touched. One that brought, say, only a dictionary
                // leaves the custom modes in memory as they are.
                if (stores.testFlag(UserContentNotifications::Store::CustomModes))
                    m_settings.reloadCustomModes();
            });
    // Sync starts once per process.
    if (m_services.cloudSync)
        m_services.cloudSync->start();

    // Key callbacks.
    if (auto* hotkey = m_services.hotkey) {
        // The hooks are set before m_keys.start() below registers the keys, so the first press
        // already finds its handler. Esc goes to the controller and not to the session, because it
        // may also mean the emoji palette or the sibling application.
        hotkey->onToggle = whileAlive(this, [](AppController& c) { c.m_dictation->toggle(); });
        hotkey->onCancel = whileAlive(this, [](AppController& c) { c.escapePressed(); });
        // Nothing here waits for the copy to end; the result is named only to show that it is
        // dropped on purpose.
        hotkey->onCopyLatest =
            whileAlive(this, [](AppController& c) { [[maybe_unused]] auto copying = c.copyLatestAndNotify(); });
    }
    if (auto* tap = m_services.micKeyTap) {
        // The microphone key toggles through the same call as the hotkey, so both follow the same
        // rules in the session. Its loss concerns the registration only and goes to the key
        // bindings.
        tap->onToggle = whileAlive(this, [](AppController& c) { c.m_dictation->toggle(); });
        tap->onLost = whileAlive(this, [](AppController& c) { c.m_keys.micKeyLost(); });
    }
    // The palette's picks go to the inserter; its closing re-evaluates the Esc key.
    if (auto* palette = m_services.emojiPalette)
        palette->setListener(
            {whileAlive(this, [](AppController& c, const QString& emoji) { c.insertFromEmojiPalette(emoji); }),
             whileAlive(this, [](AppController& c) { c.syncCancelKey(); })});

    // Keys are registered only once the settings that name them are loaded.
    m_hasInitialized = true;
    // Runs after the flag is set and the hooks are in place. From here on, a changed hotkey
    // setting is re-applied by the handlers in followSettings().
    m_keys.start();

    // Hold-to-talk.
    if (auto* ptt = m_services.pushToTalk) {
        // Press, release and interruption are three separate reports. The release also passes how
        // long the key was held, and what that length means is left to the session.
        ptt->onPress = whileAlive(this, [](AppController& c) { c.m_dictation->pushToTalkPressed(); });
        ptt->onRelease =
            whileAlive(this, [](AppController& c, double held) { c.m_dictation->pushToTalkReleased(held); });
        ptt->onInterrupt = whileAlive(this, [](AppController& c) { c.m_dictation->pushToTalkInterrupted(); });
        // The key is set before start(), so listening begins with the chosen key. It is set even
        // when hold-to-talk is off, which lets a later switch-on simply call start().
        ptt->reconfigure(m_settings.pushToTalkKey());
        if (m_settings.pushToTalkEnabled())
            ptt->start();
    }

    // The inserter's report of a text that did not land, and its diagnostic lines.
    if (auto* inserter = m_services.inserter) {
        // This hook changes the controller's state and therefore needs the guard. The two
        // diagnostic hooks below capture nothing and only write a log line, so they go without it.
        inserter->onInsertionDidNotLand = whileAlive(
            this, [](AppController& c, TextInserter::InsertionFailure failure) { c.insertionDidNotLand(failure); });
        inserter->onInsertionTrace = [](TextInserter::InsertionPath path, std::optional<QString> frontApp,
                                        std::optional<AccessibleRole> role) {
            DiagnosticLog::write(TextInserter::insertionTraceLine(path, frontApp, role));
        };
        inserter->onClipboardBorrowBlocked = [](TextInserter::BorrowBlock block) {
            DiagnosticLog::write(TextInserter::borrowBlockLine(block));
        };
        // Its advice for a terminal names no key that these shortcuts hold.
        const auto tellShortcutsHeld = [this, inserter] { inserter->setShortcutsHeld(m_keys.shortcutsHeld()); };
        // Told once now, after m_keys.start(), because registrations made before the connection
        // below would otherwise go unreported. The connection then covers later changes.
        tellShortcutsHeld();
        connect(&m_keys, &KeyBindings::keyRegistrationChanged, this, tellShortcutsHeld);
    }

    // The menu's teaser is counted when the menu opens: its history scan
    // and calendar data would otherwise stay in an idle program's memory.
    m_startup.run();
}

// The hooks stay set on the services, which outlive the controller. Those that reach into it hold
// a QPointer and do nothing once it is gone; a new hook that uses the controller needs the same
// guard.
AppController::~AppController() = default;

// Called while the members are still being initialised, to fill the services of m_files. It may
// therefore read nothing but m_services.
QUrl AppController::claudeEndpoint() const
{
    return m_services.claudeEndpoint.isEmpty() ? ClaudeModels::defaultEndpoint() : m_services.claudeEndpoint;
}

// Each setting sets its effect in motion; the windows observe the settings themselves.
void AppController::followSettings()
{
    connect(&m_settings, &AppSettings::alertRequested, this, &AppController::alertRequested);

    // The controller is the context object of each connection, so the effects end with it. Qt
    // keeps its own copy of the effect, which is why this local helper may go out of scope when
    // the function returns.
    const auto follow = [this](auto signal, auto effect) { connect(&m_settings, signal, this, effect); };
    follow(&AppSettings::micKeyEnabledChanged, [this] { m_keys.reapplyMicKey(); });
    follow(&AppSettings::muteWhileRecordingChanged, [this] { m_muting.sync(); });
    follow(&AppSettings::waveformPanelEnabledChanged, [this] { syncWaveformPanel(); });
    follow(&AppSettings::waveformPanelStyleChanged, [this] { syncWaveformPanel(); });
    // The signal also comes when the engine was assigned without a switch. Only a real switch is
    // logged, but the start-up work hears both cases and gets the flag to tell them apart.
    follow(&AppSettings::engineKindAssigned, [this](bool switched) {
        if (switched)
            DiagnosticLog::write(QStringLiteral("認識エンジンを「%1」に切り替えた")
                                     .arg(m_recognisers.engine(rawValue(m_settings.engineKind())).logName()));
        m_startup.engineChoiceChanged(switched);
    });
    follow(&AppSettings::microphoneUIDChanged, [this] { m_microphones.applyPreferredMicrophone(); });
    // The application opens no realtime cloud session, so none is to be cancelled here.
    follow(&AppSettings::fullyOnDeviceChanged, [this] { m_startup.privacyModeChanged(); });
    follow(&AppSettings::copyLatestHotkeyChanged, [this] { m_keys.reapplyCopyLatestHotkey(); });
    // Before the constructor has finished its set-up, a change needs no action here:
    // m_keys.start() registers whatever the settings then hold.
    follow(&AppSettings::toggleHotkeyChanged, [this] {
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
    });
    // The listener is started or stopped first and the toggle hotkey re-applied afterwards, so the
    // bindings are worked out with hold-to-talk already in its new state. The status text is
    // announced even without a push-to-talk service, since the setting itself has changed.
    follow(&AppSettings::pushToTalkEnabledChanged, [this] {
        if (m_services.pushToTalk) {
            if (m_settings.pushToTalkEnabled())
                m_services.pushToTalk->start();
            else
                m_services.pushToTalk->stop();
        }
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        Q_EMIT statusTextChanged();
    });
    // The new key is handed over even while hold-to-talk is off. Otherwise switching it on later
    // would start the listener with the old key.
    follow(&AppSettings::pushToTalkKeyChanged, [this] {
        if (m_services.pushToTalk)
            m_services.pushToTalk->reconfigure(m_settings.pushToTalkKey());
        if (m_hasInitialized)
            m_keys.reapplyToggleHotkey();
        Q_EMIT statusTextChanged();
    });
    // Changes are passed on only after construction; at start-up the constructor calls start() on
    // the sync service itself.
    follow(&AppSettings::cloudSyncEnabledChanged, [this] {
        if (m_hasInitialized && m_services.cloudSync)
            m_services.cloudSync->setEnabled(m_settings.cloudSyncEnabled());
    });
    // The connection above reports only later changes, so the choice already stored has to be
    // applied once by hand.
    m_microphones.applyPreferredMicrophone();
}

// Called on the services directly and not through followSession(), which goes by the current
// state: with a recording still running it would keep the mute and begin the microphone session
// again. Restoring here keeps the system's sound from staying muted after the program has gone.
void AppController::applicationWillTerminate()
{
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (m_services.micBridge)
        m_services.micBridge->endSession();
}

// --- The status and what follows from it: derived from the current state on
// every set, never toggled ---

void AppController::setStatus(const Status& status)
{
    // Once the session exists, its status is the leading one and m_status follows it. A failure,
    // for example, goes from failDictation() to the session, comes back by statusChanged and is
    // stored in adoptStatus(). Writing m_status directly would let the two drift apart. Before the
    // session exists there is nobody to publish it, so it is adopted at once.
    if (m_dictation)
        m_dictation->setStatus(status); // published back through adoptStatus
    else
        adoptStatus(status);
}

// The status is stored before the signals go out, so a listener that reads it back gets the new
// one. followSession() then brings the panel, the Esc key, the microphone session and the muting
// in line.
void AppController::adoptStatus(const Status& status)
{
    m_status = status;
    Q_EMIT statusChanged();
    Q_EMIT statusTextChanged();
    followSession();
}

// Runs on each status change and on each stateChanged of the session, so beginSession() or
// endSession() may be called several times in a row for the same state. The microphone session is
// announced before the muting is worked out.
void AppController::followSession()
{
    syncWaveformPanel();
    syncCancelKey();
    if (m_services.micBridge) {
        if (microphoneInUse())
            m_services.micBridge->beginSession();
        else
            m_services.micBridge->endSession();
    }
    m_muting.sync();
}

// The status alone is not enough: while a start holds the microphone, it may not say Recording
// yet. The null test is needed because this can be asked before the session has been created.
bool AppController::microphoneInUse() const
{
    return m_status.kind == Kind::Recording || (m_dictation && m_dictation->micHeldForStart());
}

void AppController::syncWaveformPanel()
{
    auto* panel = m_services.waveformPanel;
    if (!panel)
        return;
    if (!m_settings.waveformPanelEnabled()) {
        panel->hide();
        return;
    }
    // Mode, privacy and style are set before one of the show() calls below, so the panel comes up
    // with the values of this dictation and not of the last one.
    panel->model().setFormatMode(m_dictation->choices().mode);
    panel->model().setPrivacy(m_dictation->choices().privacy);
    panel->model().setStyle(m_settings.waveformPanelStyle());
    using Phase = WaveformPanelPhase;
    // Tested before Processing, because a new start can hold the microphone while the status still
    // belongs to the previous dictation. With the microphone held and the status at Processing,
    // the panel shows recording.
    if (m_dictation->micHeldForStart()) {
        panel->show(Phase::recording());
    } else if (m_status.kind == Kind::Processing) {
        panel->show(Phase::processing(m_status.text));
    } else if (m_status.kind == Kind::Recording) {
        panel->show(Phase::recording());
    } else if (const auto notice = m_presenter.notice();
               (m_status.kind == Kind::Idle || m_status.kind == Kind::Error) && notice) {
        // Reached only in Idle or Error with a notice up. A notice that arrives during Recording
        // or Processing stays hidden behind that phase and appears at the first sync after it, if
        // it is still up by then. An error without a notice hides the panel.
        panel->show(m_presenter.noticeIsConfirmation() ? Phase::confirmation(*notice) : Phase::notice(*notice));
    } else {
        panel->hide();
    }
}

void AppController::syncCancelKey()
{
    auto* hotkey = m_services.hotkey;
    if (!hotkey)
        return;
    // The key is wanted for as long as escapeAction() could find something to do: a recording or
    // start to cancel, a finish in its cancel window, or an open palette. A new use of Esc has to
    // be added in both places. Nothing polls this, so whoever changes one of the three must cause
    // a sync.
    const bool wanted = microphoneInUse() || m_dictation->cancellableFinishID().has_value() ||
                        (m_services.emojiPalette && m_services.emojiPalette->isOpen());
    if (wanted)
        hotkey->enableCancelKey();
    else
        hotkey->disableCancelKey();
}

// The reason is remembered first, so that it matches the status text from the start. The notice
// comes after the status because the panel shows notices only in Idle or Error; while still in
// Processing it would keep showing the progress text.
void AppController::failDictation(const QString& reason)
{
    m_lastDictationFailure = reason;
    setStatus(Status::error(reason));
    m_presenter.showFailureNotice(reason);
}

// The match is by text. If the last dictation failed with reason A and the status now shows error
// B, the status stays; if it still shows A, it returns to idle. The remembered reason is not
// erased here.
void AppController::clearErrorAfterSuccess()
{
    // Only a dictation's failure: an error of the program's own state (a
    // model that could not be prepared) still stands after other work went well.
    if (m_status.kind == Kind::Error && m_lastDictationFailure && m_status.text == *m_lastDictationFailure)
        setStatus(Status::idle());
}

// Stored before the signal, so listeners read the new text. The delivery also reads m_lastText
// back, through the function it was given in the constructor.
void AppController::setLastText(const QString& text)
{
    m_lastText = text;
    Q_EMIT lastTextChanged();
}

// --- Esc ---

AppController::EscapeAction AppController::escapeAction() const
{
    const DictationSession& session = *m_dictation;
    // A running or starting recording comes first. If an earlier finish is still cancellable at
    // that moment, Esc cancels the recording and leaves that finish alone.
    if (m_status.kind == Kind::Recording || session.micHeldForStart())
        return {EscapeAction::Kind::CancelRecording, {}};
    const std::optional<QString>& cancellable = session.cancellableFinishID();
    // The palette gets its turn only when no finish can be cancelled. With both open, the first
    // Esc goes to the finish, and a later one closes the palette once the window is shut.
    if (!cancellable) {
        if (m_services.emojiPalette && m_services.emojiPalette->isOpen())
            return {EscapeAction::Kind::CloseEmojiPalette, {}};
        return {};
    }
    // The sibling holds the microphone: the next Esc is its own.
    if (m_services.micBridge && m_clock.now() < m_services.micBridge->peerMicHoldUntil())
        return {EscapeAction::Kind::YieldToPeer, {}};
    // The test above is strict: with a hold until 10:00:05, Esc at 10:00:04 is yielded and at
    // 10:00:05 cancels the finish. The ID travels with the action, so the cancel hits the finish
    // that was judged here.
    return {EscapeAction::Kind::CancelFinish, *cancellable};
}

void AppController::escapePressed()
{
    // Decided once, from the state before anything is changed; the branches below then act on that
    // result without asking again.
    const EscapeAction action = escapeAction();
    switch (action.kind) {
    case EscapeAction::Kind::CancelRecording:
        m_dictation->cancelFromEscape();
        break;
    case EscapeAction::Kind::CancelFinish:
        m_dictation->cancelFinish(action.finishID);
        break;
    case EscapeAction::Kind::YieldToPeer:
        DiagnosticLog::write(QStringLiteral("Esc を Quorlin へ譲った（取り消し窓は閉じる）"));
        // The finish is not cancelled here. Only its window closes, so it no longer claims the
        // next Esc.
        m_dictation->closeCancelWindow();
        break;
    case EscapeAction::Kind::CloseEmojiPalette:
        DiagnosticLog::write(QStringLiteral("絵文字一覧を閉じた（Esc）"));
        // Needs no null test: escapeAction() gives this kind only when a palette is set and open.
        m_services.emojiPalette->close();
        // Comes after close(), because an open palette is one of the reasons to keep the Esc key.
        syncCancelKey();
        break;
    case EscapeAction::Kind::None:
        break;
    }
}

// --- What rides on a dictation besides it ---

void AppController::insertionDidNotLand(const TextInserter::InsertionFailure& failure)
{
    // A text that did not land leaves nothing to undo. The lines built next still ask m_undo for
    // the last attempt, so this relies on clear() keeping that record.
    m_undo.clear();
    const SessionReport::NotLandedLines lines = SessionReport::insertionDidNotLandLines(
        failure, m_undo.lastAttemptedInsertion(), m_undo.lastAttemptWasFromEmojiPalette());
    setLastText(lines.menu);
    showInsertNotice(lines.notice, /*isConfirmation=*/false);
    // The log tells whether the failure was unconfirmed and whether the speech is on the
    // clipboard. The dictated text itself is not written.
    DiagnosticLog::write((failure.unconfirmed ? QStringLiteral("貼り付けを読んだ様子がない（発話がクリップボードにある=")
                                              : QStringLiteral("貼り付けが着かなかった（発話がクリップボードにある="))
                         + (failure.speechIsOnClipboard ? QStringLiteral("はい") : QStringLiteral("いいえ"))
                         + QStringLiteral("）"));
}

void AppController::undoLastInsertion()
{
    // No result means that there was nothing to act on, and the menu line stays as it was. When a
    // result says that nothing was sent, its line is shown but the undo is kept, so it can be
    // tried again.
    const std::optional<InsertionUndo::Result> result = m_undo.undoLast();
    if (!result)
        return;
    setLastText(result->menuLine);
    // Under way: what was inserted can no longer be undone.
    if (result->sent)
        m_undo.clear();
}

void AppController::openEmojiPalette(const std::optional<QString>& categoryID)
{
    // A palette that did not open changes nothing about Esc, so the key is synced only on success.
    if (m_emojiPalette.open(categoryID))
        syncCancelKey();
}

void AppController::insertFromEmojiPalette(const QString& emoji)
{
    // Without a result, the last text, the undo and a shown error stay untouched.
    const std::optional<EmojiPaletteCommands::Inserted> inserted = m_emojiPalette.insert(emoji);
    if (!inserted)
        return;
    // Recorded together with the process that received the emoji, so undoLastInsertion() can take
    // back a palette pick as well as a dictation.
    m_undo.notePaletteInsertion(emoji, inserted->targetPid, inserted->result.undo);
    setLastText(inserted->result.menu);
    // A notice means there is something the user should still read, so an earlier error is cleared
    // only when the insertion brought none.
    if (inserted->result.notice)
        showInsertNotice(*inserted->result.notice, /*isConfirmation=*/false);
    else
        clearErrorAfterSuccess();
}

} // namespace veskaro
