// SPDX-License-Identifier: MIT
// The recording start: a synchronous half that checks whether a start is
// allowed, freezes what the finish will need of this dictation and starts the
// reads that may block (permission, screen text, password field) off the main
// thread; then the start task that opens the microphone into the history
// folder, collects those reads within fixed limits, opens the recognition
// session and sets the status to recording. A stop or cancel asked for while
// the start runs waits in pendingAction.
#include "app/app_controller.h"

#include <QPointer>
#include <QtConcurrent>

#include "app/session_report_texts.h"
#include "app/time_limits.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/tap_relay.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/recognition/on_device_hints.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/emoji_palette_trigger.h"
#include "core/text/spoken_conversions.h"
#include "platform/workspace.h"

namespace veskaro {

using Kind = AppController::Status::Kind;
using namespace std::chrono_literals;

namespace {

constexpr double kCancelDebounceSeconds = 0.35;
constexpr double kScreenContextWaitSeconds = 2.0;
constexpr double kModelWaitSeconds = 5.0;
constexpr auto kRecorderStartLimit = 5s;

double secondsBetween(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

} // namespace

ResolvedFormatMode AppController::resolveSelectedMode(bool measuring) const
{
    if (measuring)
        return ResolvedFormatMode::standard();
    if (m_settings.selectedModeID() == QLatin1String("auto"))
        return m_autoModeAtStart.value_or(ResolvedFormatMode::standard());
    if (const auto mode = FormatModes::fromRaw(m_settings.selectedModeID()))
        return FormatModes::resolved(*mode);
    if (m_settings.selectedModeID().startsWith(QLatin1String("custom:")) && m_services.customModeStore) {
        if (const auto custom = m_services.customModeStore->find(m_settings.selectedModeID().mid(7)))
            return custom->resolved();
    }
    return ResolvedFormatMode::standard();
}

void AppController::startRecording()
{
    // A second start while one is under way would open the microphone twice.
    if (m_status.kind == Kind::Recording || m_isStartingRecording) {
        failVoiceMeasurementIfNeeded(QStringLiteral("いま測定を開始できません"));
        return;
    }
    // A new dictation takes down the last one's insertion notice.
    const QDateTime entry = m_clock.now();
    m_presenter.takeDownNotice();
    // A key bounce right after a cancel must not start a new recording.
    if (m_lastCanceledAt && secondsBetween(*m_lastCanceledAt, entry) < kCancelDebounceSeconds) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        failVoiceMeasurementIfNeeded(QStringLiteral("少し待ってからもう一度お試しください"));
        return;
    }
    // Without a key the upload would fail after the user had spoken: say so before recording.
    // Switching back to the device is advice only when a model is there to run.
    if (effectiveEngineKind() == EngineKind::ElevenLabsScribe && !engines().cloudAvailable()) {
        failDictation(hasSpeechModel() ? StatusPresenter::kMissingCloudKeyText : StatusPresenter::kMissingCloudKeyNoModelText);
        return;
    }
    // The sibling program holds the microphone; a recording now would take it from under it.
    if (m_services.micBridge && entry < m_services.micBridge->peerMicHoldUntil()) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        failDictation(QStringLiteral("Quorlin がマイクを使用中です（終わってからもう一度お試しください）"));
        failVoiceMeasurementIfNeeded(QStringLiteral("Quorlin がマイクを使用中です"));
        return;
    }
    m_pendingAction = PendingAction::None;
    m_isStartingRecording = true;
    // Linux asks nobody for the microphone; the probe answers at once.
    auto probe = MicPermissionProbe::start([] { return true; });
    // A new dictation ends the undo of the last insertion.
    m_undoAvailability = UndoAvailability::None;
    Q_EMIT undoAvailabilityChanged();
    // The application in front at the start is the one the text is meant for.
    if (m_services.inserter)
        m_services.inserter->primeFrontmostAppAccessibility();
    {
        const auto front = m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
        m_frontAppPidAtStart = front ? std::optional<qint32>(front->pid) : std::nullopt;
        m_frontAppIdAtStart = front ? front->appId : std::nullopt;
    }
    // The screen is read while the user speaks, not after the stop.
    m_screenContext.reset();
    std::optional<QFuture<std::optional<ScreenContext>>> screenWork;
    if (m_settings.deepContextEnabled() && m_services.readScreenContext)
        screenWork = m_services.readScreenContext();
    // Auto mode and spoken commands judge the application in front now, before the user moves on.
    const bool measuring = m_voiceMeasurement.has_value();
    if (!measuring && (m_settings.selectedModeID() == QLatin1String("auto") || m_settings.spokenCommandsEnabled()))
        m_autoModeAtStart = resolveAutoMode();
    else
        m_autoModeAtStart.reset();
    // Mode, commands and privacy hold for the whole dictation: a settings change meanwhile applies to the next one.
    m_activeResolved = resolveSelectedMode(measuring);
    m_activeSpokenCommands = m_settings.spokenCommandsEnabled();
    m_activePrivacy = makePrivacyStatus(m_activeResolved.isNumbers, m_activeSpokenCommands);
    m_activeClaudeFormattingAllowed =
        effectiveFormatterEnabled() && effectiveFormatterEngine() == FormatterEngineKind::Claude;
    // Whether the focus is a password field decides whether anything may reach the cloud.
    const EngineKind engine = effectiveEngineKind();
    m_activeSecureField = false;
    m_activeSecureFieldUnconfirmed = false;
    std::optional<QFuture<bool>> secureWork;
    if ((engine == EngineKind::ElevenLabsScribe || m_activeClaudeFormattingAllowed) && m_services.readSecureField)
        secureWork = m_services.readSecureField();
    const QDateTime taskCreated = m_clock.now();
    [[maybe_unused]] auto start = runStart(entry, taskCreated, probe, measuring, screenWork, secureWork, engine);
}

QCoro::Task<void> AppController::runStart(QDateTime entry, QDateTime taskCreated,
                                          std::shared_ptr<MicPermissionProbe> probe, bool measuring,
                                          std::optional<QFuture<std::optional<ScreenContext>>> screenWork,
                                          std::optional<QFuture<bool>> secureWork, EngineKind engine)
{
    QPointer<AppController> self(this);
    const QDateTime taskStart = m_clock.now();
    const std::optional<MicPermissionProbe::Result> probed = probe->state();
    if (!probed || !probed->granted) {
        const bool granted = co_await AudioRecorder::requestMicrophonePermission();
        if (!self)
            co_return;
        if (!granted) {
            failDictation(
                QStringLiteral("マイクが許可されていません（デスクトップのプライバシー設定でマイクを許可してください）"));
            failVoiceMeasurementIfNeeded(QStringLiteral("マイクが許可されていません"));
            m_isStartingRecording = false;
            co_return;
        }
    }
    const QDateTime permissionDone = m_clock.now();
    // A model still being prepared gets a little time.
    if (m_enginePreparing && !engines().onDeviceReady()) {
        const QDateTime deadline = m_clock.now().addMSecs(qint64(kModelWaitSeconds * 1000));
        while (!engines().onDeviceReady() && m_clock.now() < deadline) {
            co_await m_clock.sleep(50ms);
            if (!self)
                co_return;
        }
    }
    const QDateTime modelDone = m_clock.now();
    // A stop or cancel before the microphone opened: nothing was recorded.
    if (m_pendingAction != PendingAction::None) {
        m_pendingAction = PendingAction::None;
        m_pttRecording = false;
        m_isStartingRecording = false;
        co_return;
    }
    // What the microphone delivers before a recognition session exists waits in the relay.
    auto relay = std::make_shared<TapRelay>();
    m_relay = relay;
    auto firstBuffer = std::make_shared<FirstBufferClock>(m_clock);
    // Asked again: the sibling may have taken the microphone while this start waited.
    if (m_services.micBridge && m_clock.now() < m_services.micBridge->peerMicHoldUntil()) {
        failStart(QStringLiteral("Quorlin がマイクを使用中です（終わってからもう一度お試しください）"),
                  /*recorderStarted=*/false, std::nullopt, relay);
        co_return;
    }
    if (!m_services.recorder) {
        failStart(QStringLiteral("マイクを使えません"), false, std::nullopt, relay);
        co_return;
    }
    const std::optional<QString> saveTo = measuring ? std::nullopt : std::optional<QString>(m_historyFolder);
    auto starting = m_services.recorder->startGuarded(saveTo, kRecorderStartLimit,
                                                      [relay, firstBuffer](const PcmBuffer& buffer) {
                                                          firstBuffer->mark();
                                                          relay->feed(buffer);
                                                      });
    const auto started = co_await std::move(starting);
    if (!self)
        co_return;
    if (!started) {
        // The recorder undoes a start that ran past its limit by itself.
        failStart(started.error().description(), false, std::nullopt, relay);
        co_return;
    }
    m_micHeldForStart = true;
    if (m_services.micBridge)
        m_services.micBridge->beginSession();
    const QDateTime micOpen = m_clock.now();
    // The upload after the stop must not wait for a library to load; it loads
    // only now, since a load holds the dynamic loader that opening the
    // microphone needs too.
    if (engine == EngineKind::ElevenLabsScribe && !m_cloudUploadPrepared && m_services.prepareCloudUpload) {
        m_cloudUploadPrepared = true;
        runInBackground(m_services.prepareCloudUpload);
    }
    // The relay kept what came before the session: the recording began with it.
    const std::optional<QDateTime> first = firstBuffer->state();
    m_recordingStartedAt = first && *first < micOpen ? *first : micOpen;
    if (!measuring && shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStart();
    syncWaveformPanel();
    syncCancelKey();
    m_muteHoldUntil = FeedbackSounds::muteHoldDeadline(m_settings.feedbackSoundsEnabled(), m_clock.now());
    syncAudioMute();
    // For the log: the key was already released before the start tone.
    const bool requestBeforeTone = m_pendingAction != PendingAction::None;
    // Bounded waits: a slow screen reader must not hold up the recording.
    auto screenWait = valueOrDeadline(m_clock, screenWork, kScreenContextWaitSeconds);
    const std::optional<std::optional<ScreenContext>> screen = co_await std::move(screenWait);
    if (!self)
        co_return;
    m_screenContext = screen ? *screen : std::nullopt;
    // A probe that did not answer in time cannot vouch that this is not a
    // password field: the dictation then stays on the device.
    const double sinceMic = secondsBetween(micOpen, m_clock.now());
    auto secureWait = valueOrDeadline(m_clock, secureWork, secureFieldWaitSeconds(sinceMic));
    const std::optional<bool> secure = co_await std::move(secureWait);
    if (!self)
        co_return;
    const bool late = secureWork.has_value() && !secure.has_value();
    m_activeSecureField = (secure && *secure) || late;
    m_activeSecureFieldUnconfirmed = late;
    if (m_activeSecureField) {
        m_activePrivacy = PrivacyStatus::onDevice();
        syncWaveformPanel();
        DiagnosticLog::write(
            late ? QStringLiteral("録音の開始: パスワード欄かどうか間に合わず確かめられなかったため、この録音は端末内で認識・整形する（クラウドへは送らない）")
                 : QStringLiteral("録音の開始: パスワード欄のため、この録音は端末内で認識・整形する（クラウドへは送らない）"));
    }
    // On the device the live session recognises; with the cloud it only feeds the panel's preview.
    const QDateTime sessionsStart = m_clock.now();
    QDateTime sessionsReady = sessionsStart;
    QStringList hints;
    {
        const QStringList triggers = m_snippets->current()->triggers();
        const UserDictionary::RecognitionHintSources sources = m_userDictionary->recognitionHintSources();
        QList<OnDeviceHints::DictionaryHint> dictionaryHints;
        for (const auto& hint : sources.hints)
            dictionaryHints.append({hint.word, hint.reading});
        hints = OnDeviceHints::select(dictionaryHints, sources.legacyAI, triggers,
                                      m_screenContext ? m_screenContext->terms : QStringList(), sources.ruleReplacements);
    }
    DictationEngines::PartialHandler handler = makePartialHandler();
    if (engine == EngineKind::ElevenLabsScribe && !m_activeSecureField &&
        effectiveEngineKind() == EngineKind::ElevenLabsScribe) {
        std::shared_ptr<DictationEngines::LiveSession> preview;
        if (handler && engines().onDeviceReady()) {
            auto making = engines().makeSession(hints, handler, /*useDictation=*/true);
            auto made = co_await std::move(making);
            if (!self)
                co_return;
            if (made)
                preview = *made;
        }
        m_previewSession = preview;
        sessionsReady = m_clock.now();
        relay->attach([preview](const PcmBuffer& buffer) {
            if (preview)
                preview->feed(buffer);
        });
    } else {
        // With the cloud chosen nothing prepared the recogniser at the start;
        // a dictation that must stay on the device prepares it now. A failure
        // shows as the session's own error just below.
        if (!engines().onDeviceReady() && !m_enginePreparing && m_services.engine) {
            auto preparing = m_services.engine->prepare({});
            [[maybe_unused]] const auto prepared = co_await std::move(preparing);
            if (!self)
                co_return;
        }
        auto making = engines().makeSession(hints, handler, m_settings.voiceNewlineEnabled());
        auto made = co_await std::move(making);
        if (!self)
            co_return;
        if (!made) {
            const std::optional<QString> file = m_services.recorder->filePath();
            QString description = made.error().description;
            // Said plainly: the cloud was refused on purpose, so nothing recognises it here.
            if (m_activeSecureFieldUnconfirmed && engine == EngineKind::ElevenLabsScribe)
                description = QStringLiteral("パスワード欄かどうか確かめられなかったため、クラウドへは送らず端末内で認識しようとしましたが、できませんでした（") +
                              description + QStringLiteral("）");
            else if (m_activeSecureField && engine == EngineKind::ElevenLabsScribe)
                description = QStringLiteral("パスワード欄のため、クラウドへは送らず端末内で認識しようとしましたが、できませんでした（") +
                              description + QStringLiteral("）");
            failStart(description, /*recorderStarted=*/true, file, relay);
            co_return;
        }
        m_session = *made;
        sessionsReady = m_clock.now();
        auto session = m_session;
        relay->attach([session](const PcmBuffer& buffer) { session->feed(buffer); });
    }
    // The on-device formatter loads its model while the user speaks.
    if (effectiveFormatterEnabled() &&
        (effectiveFormatterEngine() == FormatterEngineKind::OnDevice || m_activeSecureField) &&
        engines().onDeviceFormatterAvailable()) {
        FormattingContext context;
        context.contextWords = m_userDictionary->contextWords();
        context.screenContext = m_screenContext ? std::optional<QString>(m_screenContext->promptText()) : std::nullopt;
        context.mode = m_activeResolved;
        context.normalizeDigits = m_settings.normalizeDigits();
        context.homonymAnchors = m_screenContext ? m_screenContext->anchors : QStringList();
        engines().prewarmOnDevice(context);
    }
    m_isMeasurementRecording = measuring;
    const QDateTime end = m_clock.now();
    const std::optional<QDateTime> firstNow = firstBuffer->state();
    const double total = secondsBetween(entry, end);
    if (total >= 1.0) {
        const QString query = probed ? QString::asprintf("%.2f", probed->query) : QStringLiteral("間に合わず");
        QString line = QStringLiteral("録音の開始に %1 秒（入口 %2 / マイク許可 %3（うち順番待ち %4・照会 %5） / モデル待ち %6 / マイク起動 %7 / 文脈待ち %8 / 認識セッション %9）")
                           .arg(QString::asprintf("%.2f", total), QString::asprintf("%.2f", secondsBetween(entry, taskCreated)),
                                QString::asprintf("%.2f", secondsBetween(taskCreated, permissionDone)),
                                QString::asprintf("%.2f", secondsBetween(taskCreated, taskStart)), query,
                                QString::asprintf("%.2f", secondsBetween(permissionDone, modelDone)),
                                QString::asprintf("%.2f", secondsBetween(modelDone, micOpen)),
                                QString::asprintf("%.2f", secondsBetween(micOpen, sessionsStart)),
                                QString::asprintf("%.2f", secondsBetween(sessionsStart, sessionsReady)));
        line += firstNow ? QString::asprintf("・最初の音まで %.2f 秒", secondsBetween(entry, *firstNow))
                         : QStringLiteral("・最初の音はまだ届いていない");
        if (requestBeforeTone)
            line += QStringLiteral("・鳴る前に指は離れていた");
        DiagnosticLog::write(line);
    }
    if (const auto slow = SessionReport::slowMicStartLine(
            secondsBetween(entry, micOpen),
            firstNow ? std::optional<double>(secondsBetween(entry, *firstNow)) : std::nullopt,
            m_services.recorder->lastStartTimings()))
        DiagnosticLog::write(*slow);
    m_micHeldForStart = false;
    setStatus(Status::recording());
    if (measuring && m_voiceMeasurement)
        m_voiceMeasurement->startedAt = m_clock.now();
    const PendingAction pending = m_pendingAction;
    m_pendingAction = PendingAction::None;
    // Cleared first: a finish may start the next dictation's checks.
    m_isStartingRecording = false;
    if (pending == PendingAction::Finish)
        finishRecording();
    else if (pending == PendingAction::Cancel)
        cancelRecording();
}

void AppController::failStart(const QString& description, bool recorderStarted,
                              const std::optional<QString>& startedFile, const std::shared_ptr<TapRelay>& relay)
{
    m_micHeldForStart = false;
    if (relay)
        relay->close();
    m_relay.reset();
    // A recording that got as far as a file leaves none behind.
    if (recorderStarted && m_services.recorder) {
        m_services.recorder->stop();
        if (startedFile)
            QFile::remove(*startedFile);
    }
    m_isMeasurementRecording = false;
    auto session = std::exchange(m_session, nullptr);
    auto preview = std::exchange(m_previewSession, nullptr);
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    for (const auto& taken : {session, preview}) {
        if (taken)
            [[maybe_unused]] auto cancelling = taken->cancel();
    }
    failDictation(description);
    failVoiceMeasurementIfNeeded(description);
    m_isStartingRecording = false;
}

DictationEngines::PartialHandler AppController::makePartialHandler()
{
    if (!m_settings.livePreviewEnabled() || !m_settings.waveformPanelEnabled())
        return {};
    // Captured now: a setting changed during the recording does not touch its preview.
    std::shared_ptr<const CompiledDictionary> rules = m_dictionary->current();
    const ModeTraits frozen = m_activeResolved.traits();
    SpokenConversions::PreviewSettings settings;
    settings.spokenCommandsEnabled = m_activeSpokenCommands;
    settings.convertSpokenSymbols = m_settings.convertSpokenSymbols();
    settings.convertSpokenEmoji = m_settings.convertSpokenEmoji();
    settings.emojiPaletteEnabled = !m_voiceMeasurement.has_value();
    QPointer<AppController> self(this);
    Clock* clock = &m_clock;
    return [self, rules, frozen, settings, clock](const QString& partial) {
        const SpokenConversions::Preview preview = SpokenConversions::livePreview(partial, *rules, frozen, settings,
                                                                                  clock->now());
        QString text = preview.text;
        if (preview.emojiPalette)
            text += EmojiPaletteTrigger::previewSuffix(*preview.emojiPalette);
        QMetaObject::invokeMethod(self, [self, text] {
            if (self && self->m_services.waveformPanel)
                self->m_services.waveformPanel->model().setLiveText(text);
        }, Qt::QueuedConnection);
    };
}

} // namespace veskaro
