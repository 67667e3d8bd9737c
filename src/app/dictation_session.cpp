// SPDX-License-Identifier: MIT
// The start half runs synchronously up to the reads that may block
// (screen text, password field), which go off the main thread;
// the start task then opens the microphone into the history folder, collects
// those reads within fixed limits and opens the recognition session. A stop or
// cancel asked for while the start runs waits in pendingAction. Esc inside the
// cancel window only records the finish's identifier; the finish task looks
// at that record before every status change, before every second pass, before
// every formatter call and at each hand-over. The field reads a paste from
// this process: everything after the insertion waits until it has, so that
// none of it delays the text.
#include "app/dictation_session.h"

#include <coroutine>

#include <QFile>
#include <QPointer>
#include <QUuid>
#include <QtConcurrent>

#include "app/services/emoji_palette_panel.h"
#include "app/time_limits.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/tap_relay.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/formatting/formatting_step.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/recognition/on_device_hints.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/built_in_format_mode.h"
#include "core/text/emoji_palette.h"
#include "core/text/emoji_palette_trigger.h"
#include "core/text/spoken_commands.h"
#include "core/text/spoken_conversions.h"
#include "platform/workspace.h"

namespace veskaro {

using Kind = DictationSession::Status::Kind;
using namespace std::chrono_literals;

namespace {

// A hold shorter than this was a slip of the finger: the recording is dropped.
constexpr double kShortHoldSeconds = 0.3;
constexpr double kCancelDebounceSeconds = 0.35;
constexpr double kScreenContextWaitSeconds = 2.0;
constexpr double kModelWaitSeconds = 5.0;
constexpr auto kRecorderStartLimit = 5s;

bool startable(Kind kind) { return kind == Kind::Idle || kind == Kind::Preparing || kind == Kind::Error; }

double secondsBetween(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }

// Waits for the inserter's hand-over; goes straight on when it comes at once.
struct HandOver {
    TextInserter& inserter;

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        struct State {
            bool suspended = false;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        inserter.afterHandOver([state, waiting] {
            if (state->suspended)
                waiting.resume();
            else
                state->done = true;
        });
        state->suspended = !state->done;
        return state->suspended;
    }
    void await_resume() const noexcept {}
};

} // namespace

struct DictationSession::Staged {
    QString clearedText;
    SpokenCommands::Result commands;
    std::optional<EmojiPalette::Request> emojiRequest;
    ResolvedFormatMode mode = ResolvedFormatMode::standard();
    std::optional<QString> snippetTrigger;
    QString rulesText;
    bool intentionallyEmptied = false;
    bool claudeChosen = false;
    std::optional<QString> formatterOutput;
    std::optional<QString> formattingSkipped; // the history's note that the chosen formatter was unusable
    std::optional<FormatterEngineKind> formatter;
    int formattedLines = 0;
    QDateTime preprocessedAt;
    QDateTime formattedAt;
    QDateTime postProcessedAt;
    QString finalText;
};

DictationSession::DictationSession(Dependencies d, QObject* parent)
    : QObject(parent),
      m_host(d.host),
      m_services(d.services),
      m_settings(d.settings),
      m_policy(d.policy),
      m_undo(d.undo),
      m_measurement(d.measurement),
      m_clock(d.clock),
      m_historyFolder(std::move(d.historyFolder)),
      m_dictionary(d.dictionary),
      m_snippets(d.snippets),
      m_userDictionary(d.userDictionary),
      m_plan(RecognitionPlan::Dependencies{.clock = m_clock,
                                           .fullyOnDevice = [this] { return m_settings.fullyOnDevice(); },
                                           .engines = [this]() -> DictationEngines& { return m_host.engines(); },
                                           .audioDuration = m_services.audioDuration,
                                           .enginePreparing = [this] { return m_host.isEnginePreparing(); },
                                           .speechEngine = m_services.engine})
{
}

DictationSession::~DictationSession() = default;

// --- The user's keys ---

void DictationSession::toggle()
{
    if (m_isStartingRecording) {
        if (m_micHeldForStart && !m_pttRecording && !m_measurement.armed())
            m_pendingAction = PendingAction::Finish;
        return;
    }
    // A measurement is stopped from its own window.
    if (m_measurement.armed())
        return;
    if (m_host.status().kind == Kind::Recording)
        finishRecording();
    else if (startable(m_host.status().kind))
        startRecording();
}

void DictationSession::cancelFromEscape()
{
    m_pttRecording = false;
    if (m_host.status().kind == Kind::Recording) {
        m_pendingAction = PendingAction::None;
        cancelRecording();
    } else {
        m_pendingAction = PendingAction::Cancel;
    }
}

DictationSession::EscapeAction DictationSession::escapeAction() const
{
    if (m_host.status().kind == Kind::Recording || m_micHeldForStart)
        return {EscapeAction::Kind::CancelRecording, {}};
    if (!m_cancellableFinishID) {
        if (m_services.emojiPalette && m_services.emojiPalette->isOpen())
            return {EscapeAction::Kind::CloseEmojiPalette, {}};
        return {};
    }
    if (m_services.micBridge && m_clock.now() < m_services.micBridge->peerMicHoldUntil())
        return {EscapeAction::Kind::YieldToPeer, {}};
    return {EscapeAction::Kind::CancelFinish, *m_cancellableFinishID};
}

void DictationSession::escapePressed()
{
    const EscapeAction action = escapeAction();
    switch (action.kind) {
    case EscapeAction::Kind::CancelRecording:
        DiagnosticLog::write(QStringLiteral("録音を取り消した（Esc）"));
        cancelFromEscape();
        break;
    case EscapeAction::Kind::CancelFinish:
        DiagnosticLog::write(QStringLiteral("挿入前に取り消した（Esc・停止後の取り消し窓）"));
        // The finish task looks at this record and keeps the text out.
        m_requestedFinishCancelIDs.insert(action.finishID);
        m_cancellableFinishID.reset();
        m_host.syncCancelKey();
        m_host.setStatus(Status::idle());
        m_host.setLastText(QStringLiteral("（Esc で取り消しました。文字は挿入していません）"));
        break;
    case EscapeAction::Kind::YieldToPeer:
        DiagnosticLog::write(QStringLiteral("Esc を Quorlin へ譲った（取り消し窓は閉じる）"));
        m_cancellableFinishID.reset();
        m_host.syncCancelKey();
        break;
    case EscapeAction::Kind::CloseEmojiPalette:
        DiagnosticLog::write(QStringLiteral("絵文字一覧を閉じた（Esc）"));
        m_services.emojiPalette->close();
        m_host.syncCancelKey();
        break;
    case EscapeAction::Kind::None:
        break;
    }
}

void DictationSession::pushToTalkPressed()
{
    if (!m_settings.pushToTalkEnabled() || m_measurement.armed())
        return;
    if (m_isStartingRecording) {
        // The running start becomes a hold-to-talk start; an earlier stop or cancel is withdrawn.
        m_pttRecording = true;
        m_pendingAction = PendingAction::None;
        return;
    }
    if (startable(m_host.status().kind)) {
        m_pttRecording = true;
        startRecording();
    }
}

void DictationSession::pushToTalkReleased(double heldSeconds)
{
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    const bool shortHold = heldSeconds < kShortHoldSeconds;
    if (shortHold)
        DiagnosticLog::write(QString::asprintf("録音を取り消した（長押しが %.2f 秒＝%.1f秒未満）", heldSeconds,
                                               kShortHoldSeconds));
    if (m_host.status().kind != Kind::Recording) {
        m_pendingAction = shortHold ? PendingAction::Cancel : PendingAction::Finish;
        return;
    }
    if (shortHold)
        cancelRecording();
    else
        finishRecording();
}

void DictationSession::pushToTalkInterrupted()
{
    if (!m_pttRecording)
        return;
    m_pttRecording = false;
    const bool recording = m_host.status().kind == Kind::Recording;
    DiagnosticLog::write(QStringLiteral("長押しの中断で録音を破棄（録音中=") +
                         (recording ? QStringLiteral("はい") : QStringLiteral("いいえ")) + QStringLiteral("）"));
    if (recording)
        cancelRecording();
    else
        m_pendingAction = PendingAction::Cancel;
}

// --- The typing-speed measurement ---

bool DictationSession::startVoiceMeasurement(std::function<void(const QString&, double)> onFinish,
                                             std::function<void(const QString&)> onError)
{
    if (m_measurement.armed() || m_isStartingRecording || !startable(m_host.status().kind))
        return false;
    m_measurement.arm(std::move(onFinish), std::move(onError));
    startRecording();
    // A start refused at once has told the measurement and disarmed it.
    return m_measurement.armed();
}

void DictationSession::cancelVoiceMeasurement()
{
    if (!m_measurement.armed())
        return;
    m_measurement.disarm();
    if (m_host.status().kind == Kind::Recording)
        cancelRecording();
    else if (m_isStartingRecording)
        m_pendingAction = PendingAction::Cancel;
}

// --- Formatting modes ---

void DictationSession::switchFormatMode(FormatMode mode)
{
    const QString raw = FormatModes::rawValue(mode);
    if (m_settings.selectedModeID() == raw)
        return;
    m_settings.setSelectedModeID(raw);
    m_host.showInsertNotice(QStringLiteral("整形モードを「") + FormatModes::displayName(mode) + QStringLiteral("」にしました"),
                            /*isConfirmation=*/true);
}

// --- The start ---

DictationChoices DictationSession::choose(EngineKind engine, bool measuring) const
{
    DictationChoices c;
    c.engine = engine;
    c.measuring = measuring;
    // Auto mode and spoken commands judge the application in front now, before the user moves on.
    const QString selected = m_settings.selectedModeID();
    if (!measuring && (selected == QLatin1String("auto") || m_settings.spokenCommandsEnabled()))
        c.autoMode = m_policy.resolveAutoMode();
    if (measuring) {
        c.mode = ResolvedFormatMode::standard();
    } else if (selected == QLatin1String("auto")) {
        c.mode = c.autoMode.value_or(ResolvedFormatMode::standard());
    } else if (const auto mode = FormatModes::fromRaw(selected)) {
        c.mode = FormatModes::resolved(*mode);
    } else if (selected.startsWith(QLatin1String("custom:")) && m_services.customModeStore) {
        if (const auto custom = m_services.customModeStore->find(selected.mid(7)))
            c.mode = custom->resolved();
    }
    c.spokenCommands = m_settings.spokenCommandsEnabled();
    c.privacy = m_policy.makePrivacyStatus(c.mode.isNumbers, c.spokenCommands);
    c.claudeFormattingAllowed =
        m_policy.effectiveFormatterEnabled() && m_policy.effectiveFormatterEngine() == FormatterEngineKind::Claude;
    const auto front = m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
    if (front)
        c.frontAppPid = front->pid;
    return c;
}

FormattingContext DictationSession::formattingContext(const DictationChoices& choices) const
{
    FormattingContext context;
    context.contextWords = m_userDictionary->contextWords();
    const auto& screen = choices.screenContext;
    context.screenContext = screen ? std::optional<QString>(screen->promptText()) : std::nullopt;
    context.mode = choices.mode;
    context.normalizeDigits = m_settings.normalizeDigits();
    context.homonymAnchors = screen ? screen->anchors : QStringList();
    return context;
}

void DictationSession::startRecording()
{
    // A second start while one is under way would open the microphone twice.
    if (m_host.status().kind == Kind::Recording || m_isStartingRecording) {
        m_measurement.failIfArmed(QStringLiteral("いま測定を開始できません"));
        return;
    }
    // A new dictation takes down the last one's insertion notice.
    const QDateTime entry = m_clock.now();
    m_host.clearInsertNotice();
    // A key bounce right after a cancel must not start a new recording.
    if (m_lastCanceledAt && secondsBetween(*m_lastCanceledAt, entry) < kCancelDebounceSeconds) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        m_measurement.failIfArmed(QStringLiteral("少し待ってからもう一度お試しください"));
        return;
    }
    // Without a key the upload would fail after the user had spoken: say so before recording.
    // Switching back to the device is advice only when a model is there to run.
    if (m_policy.effectiveEngineKind() == EngineKind::ElevenLabsScribe && !m_host.engines().cloudAvailable()) {
        m_host.failDictation(m_policy.hasSpeechModel() ? StatusPresenter::kMissingCloudKeyText
                                                     : StatusPresenter::kMissingCloudKeyNoModelText);
        return;
    }
    // Without a model the on-device recogniser cannot start: say what to do
    // (the idle status's own words) before the user speaks for nothing.
    if (m_policy.effectiveEngineKind() == EngineKind::OnDevice && !m_host.engines().onDeviceReady()
        && !m_host.isEnginePreparing() && !m_policy.hasSpeechModel()) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        m_host.failDictation(StatusPresenter::kMissingModelText);
        m_measurement.failIfArmed(StatusPresenter::kMissingModelText);
        return;
    }
    // The sibling program holds the microphone; a recording now would take it from under it.
    if (m_services.micBridge && entry < m_services.micBridge->peerMicHoldUntil()) {
        m_pttRecording = false;
        m_pendingAction = PendingAction::None;
        m_host.failDictation(QStringLiteral("Quorlin がマイクを使用中です（終わってからもう一度お試しください）"));
        m_measurement.failIfArmed(QStringLiteral("Quorlin がマイクを使用中です"));
        return;
    }
    m_pendingAction = PendingAction::None;
    m_isStartingRecording = true;
    // A new dictation ends the undo of the last insertion.
    m_undo.setAvailability(UndoAvailability::None);
    m_undo.announce();
    // The application in front at the start is the one the text is meant for.
    if (m_services.inserter)
        m_services.inserter->primeFrontmostAppAccessibility();
    // The screen is read while the user speaks, not after the stop.
    std::optional<QFuture<std::optional<ScreenContext>>> screenWork;
    if (m_settings.deepContextEnabled() && m_services.readScreenContext)
        screenWork = m_services.readScreenContext();
    m_choices = choose(m_policy.effectiveEngineKind(), m_measurement.armed());
    // Whether the focus is a password field decides whether anything may reach the cloud.
    std::optional<QFuture<bool>> secureWork;
    if ((m_choices.engine == EngineKind::ElevenLabsScribe || m_choices.claudeFormattingAllowed) &&
        m_services.readSecureField)
        secureWork = m_services.readSecureField();
    const QDateTime taskCreated = m_clock.now();
    [[maybe_unused]] auto start = runStart(entry, taskCreated, screenWork, secureWork);
}

QCoro::Task<void> DictationSession::runStart(QDateTime entry, QDateTime taskCreated,
                                          std::optional<QFuture<std::optional<ScreenContext>>> screenWork,
                                          std::optional<QFuture<bool>> secureWork)
{
    QPointer<DictationSession> self(this);
    const bool measuring = m_choices.measuring;
    const EngineKind engine = m_choices.engine;
    // Linux grants every program of the session the microphone: nothing to ask first.
    const QDateTime taskStart = m_clock.now();
    // A model still being prepared gets a little time.
    if (m_host.isEnginePreparing() && !m_host.engines().onDeviceReady()) {
        const QDateTime deadline = m_clock.now().addMSecs(qint64(kModelWaitSeconds * 1000));
        while (!m_host.engines().onDeviceReady() && m_clock.now() < deadline) {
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
    setMicHeldForStart(true);
    if (m_services.micBridge)
        m_services.micBridge->beginSession();
    const QDateTime micOpen = m_clock.now();
    // The upload after the stop must not wait for a library to load; it loads
    // only now, since a load holds the dynamic loader that opening the
    // microphone needs too.
    if (engine == EngineKind::ElevenLabsScribe && !m_cloudUploadPrepared && m_services.prepareCloudUpload) {
        m_cloudUploadPrepared = true;
        runInBackground(m_services, m_services.prepareCloudUpload);
    }
    // The relay kept what came before the session: the recording began with it.
    const std::optional<QDateTime> first = firstBuffer->state();
    m_recordingStartedAt = first && *first < micOpen ? *first : micOpen;
    if (!measuring && m_policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStart();
    m_host.syncWaveformPanel();
    m_host.syncCancelKey();
    m_host.setMuteHoldUntil(FeedbackSounds::muteHoldDeadline(m_settings.feedbackSoundsEnabled(), m_clock.now()));
    m_host.syncAudioMute();
    // For the log: the key was already released before the start tone.
    const bool requestBeforeTone = m_pendingAction != PendingAction::None;
    // Bounded waits: a slow screen reader must not hold up the recording.
    auto screenWait = valueOrDeadline(m_clock, screenWork, kScreenContextWaitSeconds);
    const std::optional<std::optional<ScreenContext>> screen = co_await std::move(screenWait);
    if (!self)
        co_return;
    m_choices.screenContext = screen ? *screen : std::nullopt;
    // A probe that did not answer in time cannot vouch that this is not a
    // password field: the dictation then stays on the device.
    const double sinceMic = secondsBetween(micOpen, m_clock.now());
    auto secureWait = valueOrDeadline(m_clock, secureWork, secureFieldWaitSeconds(sinceMic));
    const std::optional<bool> secure = co_await std::move(secureWait);
    if (!self)
        co_return;
    const bool late = secureWork.has_value() && !secure.has_value();
    m_choices.secureField = (secure && *secure) || late;
    m_choices.secureFieldUnconfirmed = late;
    if (m_choices.secureField) {
        m_choices.privacy = PrivacyStatus::onDevice();
        m_host.syncWaveformPanel();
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
                                      m_choices.screenContext ? m_choices.screenContext->terms : QStringList(),
                                      sources.ruleReplacements);
    }
    auto opening = m_plan.open(RecognitionPlan::Start{.engine = engine,
                                                      .engineNow = m_policy.effectiveEngineKind(),
                                                      .secureField = m_choices.secureField,
                                                      .secureFieldUnconfirmed = m_choices.secureFieldUnconfirmed,
                                                      .hints = hints,
                                                      .onPartial = makePartialHandler()});
    const auto opened = co_await std::move(opening);
    if (!self || !opened)
        co_return;
    if (!*opened) {
        failStart(opened->error(), /*recorderStarted=*/true, m_services.recorder->filePath(), relay);
        co_return;
    }
    sessionsReady = m_clock.now();
    if (auto session = (*opened)->recognising) {
        m_session = session;
        relay->attach([session](const PcmBuffer& buffer) { session->feed(buffer); });
    } else {
        auto preview = (*opened)->preview;
        m_previewSession = preview;
        relay->attach([preview](const PcmBuffer& buffer) {
            if (preview)
                preview->feed(buffer);
        });
    }
    // The on-device formatter loads its model while the user speaks.
    if (m_policy.effectiveFormatterEnabled() &&
        (m_policy.effectiveFormatterEngine() == FormatterEngineKind::OnDevice || m_choices.secureField) &&
        m_host.engines().onDeviceFormatterAvailable())
        m_host.engines().prewarmOnDevice(formattingContext(m_choices));
    m_isMeasurementRecording = measuring;
    const QDateTime end = m_clock.now();
    const std::optional<QDateTime> firstNow = firstBuffer->state();
    const double total = secondsBetween(entry, end);
    if (total >= 1.0) {
        QString line = QStringLiteral("録音の開始に %1 秒（入口 %2 / モデル待ち %3 / マイク起動 %4 / 文脈待ち %5 / 認識セッション %6）")
                           .arg(QString::asprintf("%.2f", total), QString::asprintf("%.2f", secondsBetween(entry, taskCreated)),
                                QString::asprintf("%.2f", secondsBetween(taskStart, modelDone)),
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
    setMicHeldForStart(false);
    m_host.setStatus(Status::recording());
    if (measuring)
        m_measurement.markStarted(m_clock.now());
    const PendingAction pending = m_pendingAction;
    m_pendingAction = PendingAction::None;
    // Cleared first: a finish may start the next dictation's checks.
    m_isStartingRecording = false;
    if (pending == PendingAction::Finish)
        finishRecording();
    else if (pending == PendingAction::Cancel)
        cancelRecording();
}

void DictationSession::failStart(const QString& description, bool recorderStarted,
                              const std::optional<QString>& startedFile, const std::shared_ptr<TapRelay>& relay)
{
    setMicHeldForStart(false);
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
    m_host.failDictation(description);
    m_measurement.failIfArmed(description);
    m_isStartingRecording = false;
}

DictationEngines::PartialHandler DictationSession::makePartialHandler()
{
    if (!m_settings.livePreviewEnabled() || !m_settings.waveformPanelEnabled())
        return {};
    // Captured now: a setting changed during the recording does not touch its preview.
    std::shared_ptr<const CompiledDictionary> rules = m_dictionary->current();
    const ModeTraits frozen = m_choices.mode.traits();
    SpokenConversions::PreviewSettings settings;
    settings.spokenCommandsEnabled = m_choices.spokenCommands;
    settings.convertSpokenSymbols = m_settings.convertSpokenSymbols();
    settings.convertSpokenEmoji = m_settings.convertSpokenEmoji();
    settings.emojiPaletteEnabled = !m_measurement.armed();
    QPointer<DictationSession> self(this);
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



// --- The stop, the cancel and the cancel window ---

void removeSecureRecording(const QString& path)
{
    if (QFile::remove(path) || !QFile::exists(path))
        return;
    const auto emptied = files::writeAtomically(path, QByteArray());
    if (QFile::remove(path) || !QFile::exists(path))
        return;
    DiagnosticLog::write(QStringLiteral("パスワード欄の録音を削除できませんでした") +
                         (emptied ? QStringLiteral("（中身は空にした）")
                                  : QStringLiteral("（空にもできなかった: ") + emptied.error().detail + QStringLiteral("）")));
}

void writeHistoryText(const QString& recordingPath, const QString& content)
{
    const auto written = HistoryText::write(HistoryText::sidecarPath(recordingPath), content);
    if (!written)
        DiagnosticLog::write(QStringLiteral("履歴テキストを書き込めませんでした（") + written.error().detail +
                             QStringLiteral("）"));
}

bool DictationSession::finishCancelled(const QString& finishID) const
{
    return m_requestedFinishCancelIDs.contains(finishID);
}

void DictationSession::finishRecording()
{
    // A stop that arrives while no recording runs (a key bounce, a late push-to-talk release) does nothing.
    if (m_host.status().kind != Kind::Recording)
        return;
    auto snapshot = std::make_shared<StoppedRecording>();
    snapshot->finishBeganAt = m_clock.now();
    m_pttRecording = false;
    // The preview only fed the panel; the cloud recognises the file.
    if (auto preview = std::exchange(m_previewSession, nullptr))
        [[maybe_unused]] auto cancelling = preview->cancel();
    snapshot->session = std::exchange(m_session, nullptr);
    m_host.setStatus(Status::processing(QStringLiteral("認識中…")));
    // The session hears the recording up to its last buffer.
    if (m_services.recorder)
        m_services.recorder->stop();
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && m_policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStop();
    m_isMeasurementRecording = false;
    snapshot->audioPath = m_services.recorder ? m_services.recorder->filePath() : std::nullopt;
    snapshot->signal = m_services.recorder ? m_services.recorder->recordingSignal().value_or(AudioRecorder::RecordingSignal{})
                                           : AudioRecorder::RecordingSignal{};
    snapshot->recordingStoppedAt = m_clock.now();
    snapshot->recordingStartedAt = m_recordingStartedAt;
    if (m_recordingStartedAt)
        snapshot->recordedSeconds = m_recordingStartedAt->msecsTo(snapshot->recordingStoppedAt) / 1000.0;
    // The finish works on a snapshot of the start's choices: settings may change while it runs.
    snapshot->engine = m_policy.effectiveEngineKind();
    snapshot->isMeasurement = m_measurement.armed();
    snapshot->measurementStartedAt = m_measurement.startedAt();
    snapshot->choices = m_choices;
    // Only the application in front at the start may receive an unverified paste.
    if (m_choices.frontAppPid) {
        TextInserter::UnverifiedPastePermission permission;
        for (const QString& id : m_settings.unverifiedPasteAppIds())
            permission.allowedAppIds.insert(id);
        permission.recordingStartPid = *m_choices.frontAppPid;
        snapshot->unverifiedPaste = permission;
    }
    // A measurement gets no cancel window.
    snapshot->finishID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!snapshot->isMeasurement) {
        setCancellableFinishID(snapshot->finishID);
        m_host.syncCancelKey();
    }
    scheduleFinishCancelWindowTimeout(snapshot->finishID);
    [[maybe_unused]] auto finishing = runFinish(snapshot);
}

void DictationSession::scheduleFinishCancelWindowTimeout(const QString& finishID)
{
    QPointer<DictationSession> self(this);
    m_cancelWindowTimers[finishID] = m_clock.schedule(kCancelWindow, [self, finishID] {
        if (!self)
            return;
        // A later finish's window is never closed by this one's timer.
        if (self->m_cancellableFinishID == finishID) {
            self->setCancellableFinishID(std::nullopt);
            self->m_host.syncCancelKey();
        }
        self->m_cancelWindowTimers.erase(finishID);
    });
}

void DictationSession::cancelRecording()
{
    // Nothing to cancel unless a recording runs; a finish has its own cancel window.
    if (m_host.status().kind != Kind::Recording)
        return;
    m_pttRecording = false;
    if (m_services.recorder)
        m_services.recorder->stop();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && m_policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStop();
    m_isMeasurementRecording = false;
    const std::optional<QString> audioPath = m_services.recorder ? m_services.recorder->filePath() : std::nullopt;
    auto session = std::exchange(m_session, nullptr);
    auto preview = std::exchange(m_previewSession, nullptr);
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    // The time of the cancel lets a key bounce right after it be ignored.
    m_host.setStatus(Status::idle());
    m_lastCanceledAt = m_clock.now();
    if (const std::optional<ArmedMeasurement> taken = m_measurement.take()) {
        if (taken->onError)
            taken->onError(QStringLiteral("測定を中止しました"));
    }
    for (const auto& taken : {session, preview}) {
        if (taken)
            [[maybe_unused]] auto cancelling = taken->cancel();
    }
    // No audio reached the cloud before the stop: the recording leaves no trace.
    if (audioPath)
        QFile::remove(*audioPath);
}

void DictationSession::finishCanceledCleanup(const std::optional<QString>& audioPath, EngineKind engine,
                                          const QSet<QString>& cloudSent, bool secureField)
{
    DiagnosticLog::write(QStringLiteral("取り消した確定の後始末（痕跡") +
                         (cloudSent.isEmpty() ? QStringLiteral("なし") : QStringLiteral("あり")) +
                         QStringLiteral("・音声削除）"));
    const std::optional<QString> content = HistoryText::cloudOnlyContent(
rawValue(engine), cloudSent);
    if (!audioPath)
        return;
    const QString path = *audioPath;
    const std::optional<QString> written = content;
    runInBackground(m_services, [path, written, secureField] {
        if (written)
            writeHistoryText(path, *written);
        if (secureField)
            removeSecureRecording(path);
        else
            QFile::remove(path);
    });
    if (content)
        m_host.refreshStatsTeaser();
}

void DictationSession::finishTaskDefer(const QString& finishID)
{
    if (m_cancellableFinishID == finishID) {
        setCancellableFinishID(std::nullopt);
        m_host.syncCancelKey();
    }
    m_requestedFinishCancelIDs.remove(finishID);
    --m_runningFinishTasks;
    Q_EMIT finishTaskEnded();
}




// --- The finish task ---

QCoro::Task<void> DictationSession::runFinish(std::shared_ptr<StoppedRecording> snapshot)
{
    QPointer<DictationSession> self(this);
    ++m_runningFinishTasks;
    // What the insertion must know is read now, while recognition runs.
    if (!snapshot->isMeasurement && m_services.inserter)
        m_services.inserter->readAhead();
    const QString id = snapshot->finishID;
    auto recognising = m_plan.run(
        RecognitionPlan::Recording{.engine = snapshot->engine,
                                   .session = snapshot->session,
                                   .audioPath = snapshot->audioPath,
                                   .recordedSeconds = snapshot->recordedSeconds},
        RecognitionPlan::Reports{.cancelled = [this, id] { return finishCancelled(id); },
                                 .progress = [this](const QString& text) {
                                     m_host.setStatus(Status::processing(text));
                                 }});
    std::optional<RecognitionPlan::Outcome> outcome = co_await std::move(recognising);
    if (!self)
        co_return;
    if (outcome) {
        if (auto* failure = std::get_if<RecognitionPlan::Failure>(&*outcome)) {
            recognitionFailed(*snapshot, *failure);
        } else if (auto* cancelled = std::get_if<RecognitionPlan::Cancelled>(&*outcome)) {
            finishCanceledCleanup(snapshot->audioPath, cancelled->engine, cancelled->cloudSent, snapshot->choices.secureField);
        } else {
            auto processing = processText(snapshot, std::get<Recognition>(std::move(*outcome)));
            co_await std::move(processing);
            if (!self)
                co_return;
        }
    }
    finishTaskDefer(snapshot->finishID);
}

void DictationSession::recognitionFailed(const StoppedRecording& s, const RecognitionPlan::Failure& failure)
{
    const QString& description = failure.description;
    const EngineKind engine = failure.engine;
    const QSet<QString>& cloudSent = failure.cloudSent;
    const QString historyEngine = rawValue(engine);
    DiagnosticLog::write((failure.timedOut ? QStringLiteral("認識がタイムアウトした（%1）") : QStringLiteral("認識に失敗した（%1）"))
                             .arg(logName(engine)));
    if (s.isMeasurement) {
        std::optional<ArmedMeasurement> taken = m_measurement.take();
        m_host.setStatus(Status::idle());
        if (taken && taken->onError)
            taken->onError(description);
        return;
    }
    if (finishCancelled(s.finishID)) {
        finishCanceledCleanup(s.audioPath, engine, cloudSent, s.choices.secureField);
        return;
    }
    if (s.audioPath) {
        if (const auto content = HistoryText::cloudOnlyContent(historyEngine, cloudSent)) {
            writeHistoryText(*s.audioPath, *content);
            m_host.refreshStatsTeaser();
        }
        // A password field's recording is kept nowhere, whatever ended the dictation.
        if (s.choices.secureField)
            removeSecureRecording(*s.audioPath);
        else
            // The history names the reason; the advice stays in the status line.
            HistoryFailureNote::write(*s.audioPath, failure.timedOut ? RecognitionTimeout::historyReason() : description);
    }
    m_host.failDictation(description);
}

QCoro::Task<void> DictationSession::processText(std::shared_ptr<StoppedRecording> s, Recognition r)
{
    QPointer<DictationSession> self(this);
    const QString id = s->finishID;
    Staged st;

    DictationTextChain::Settings settings;
    settings.spokenCommands = s->choices.spokenCommands;
    settings.convertSpokenSymbols = m_settings.convertSpokenSymbols();
    settings.convertSpokenEmoji = m_settings.convertSpokenEmoji();
    settings.normalizeDigits = m_settings.normalizeDigits();
    settings.voiceSpeedMeasurement = s->isMeasurement;
    // The chain matches the snippet; the trigger is kept here for the history.
    auto trigger = std::make_shared<std::optional<QString>>();
    std::shared_ptr<const CompiledSnippets> snippets = m_snippets->current();
    DictationTextChain::Neighbours neighbours;
    neighbours.matchSnippet = [snippets, trigger](const QString& text) -> std::optional<QString> {
        const auto snippet = snippets->match(text);
        if (!snippet)
            return std::nullopt;
        *trigger = snippet->trigger;
        return snippet->content;
    };
    neighbours.applyDictionary = CompiledDictionary::applier(m_dictionary->current());
    // The chain asks once, after the spoken commands; the whole mode is kept for the formatter.
    auto mode = std::make_shared<ResolvedFormatMode>(s->choices.mode);
    neighbours.resolveMode = [mode, atStart = s->choices.mode,
                              autoAtStart = s->choices.autoMode](const std::optional<FormatMode>& forced) {
        *mode = FormattingStep::modeAfterCommands(forced, atStart, autoAtStart);
        return mode->traits();
    };

    const DictationTextChain::Prepared prepared =
        DictationTextChain::prepare(r.rawText, settings, neighbours, m_clock.now());
    st.clearedText = prepared.clearedText;
    st.commands = prepared.commands;
    st.emojiRequest = prepared.emojiPalette;
    st.rulesText = prepared.rulesText;
    st.snippetTrigger = *trigger;
    st.mode = *mode;
    if (st.emojiRequest)
        st.commands.appliedCommands.append(EmojiPaletteTrigger::historyLabel(*st.emojiRequest));
    if (!s->isMeasurement) {
        if (const auto switched = st.commands.modeSwitchOnly())
            switchFormatMode(*switched);
    }
    st.intentionallyEmptied = st.clearedText != r.rawText || !st.commands.appliedCommands.isEmpty()
                                  ? true
                                  : SessionReport::rulesErasedText(st.commands.text, st.rulesText);
    st.preprocessedAt = m_clock.now();

    // The formatter is chosen from live settings.
    FormattingStep::Inputs inputs;
    inputs.mode = st.mode;
    inputs.rulesText = st.rulesText;
    inputs.isSnippet = prepared.isSnippet;
    inputs.skipCommand = st.commands.skipFormatting;
    inputs.isMeasurement = s->isMeasurement;
    inputs.formatterSetting = m_settings.formatterEnabled();
    inputs.formatterEnabled = m_policy.effectiveFormatterEnabled();
    inputs.engineInForce = m_policy.effectiveFormatterEngine();
    inputs.claudeAllowedAtStart = s->choices.claudeFormattingAllowed;
    inputs.secureField = s->choices.secureField;
    inputs.cancelled = finishCancelled(id);
    inputs.formattingChosen = m_settings.formattingChosen();
    inputs.claudeKeyPresent = m_services.claudeKeyPresent;
    inputs.onDeviceAvailable = [this] { return m_host.engines().onDeviceFormatterAvailable(); };
    inputs.onDeviceUnavailableText = m_services.onDeviceFormatterUnavailableText;
    const FormattingStep::Plan plan = FormattingStep::plan(inputs);
    st.claudeChosen = plan.engine == FormatterEngineKind::Claude;
    // The formatter chosen cannot be used: the text goes in as spoken, the
    // user is told why once (not at every dictation), and the history notes it.
    if (plan.unusableReason) {
        const QString& reason = *plan.unusableReason;
        st.formattingSkipped = FormattingStep::historySkipNote(reason);
        DiagnosticLog::write(QStringLiteral("整形: 選んだ整形エンジンが使えないため、整形せずに入れます（") + reason +
                             QStringLiteral("）"));
        if (plan.tellsUser && m_formatSkipToldFor != reason) {
            m_formatSkipToldFor = reason;
            m_host.showInsertNotice(FormattingStep::skipNotice(reason), /*isConfirmation=*/false);
        }
    } else if (plan.usable) {
        m_formatSkipToldFor.reset();
    }
    QString text = prepared.text;
    bool dictionaryAgain = false;
    if (plan.runs) {
        m_host.setStatus(Status::processing(st.mode.isStandard() ? QStringLiteral("整形中…")
                                                          : QStringLiteral("整形中…（") + st.mode.displayName +
                                                                QStringLiteral("）")));
        // The mode after a spoken switch, with the start's screen text.
        DictationChoices choices = s->choices;
        choices.mode = st.mode;
        const FormattingContext context = formattingContext(choices);
        const bool claude = st.claudeChosen;
        QSet<QString>* cloudSent = &r.cloudSent;
        // One formatter call; nothing back means the text stays as it was.
        auto formatOne = [this, claude, context, cloudSent](QString input) -> QCoro::Task<std::optional<QString>> {
            QPointer<DictationSession> guard(this);
            if (claude) {
                auto formatting = m_host.engines().formatWithClaude(input, context);
                const auto answer = co_await std::move(formatting);
                if (!guard)
                    co_return std::nullopt;
                if (answer) {
                    cloudSent->insert(HistoryText::Parsed::claudeToken);
                    co_return *answer;
                }
                // Nothing left the device when the failure came before sending.
                if (!ClaudeFormatter::isPreSendError(answer.error()))
                    cloudSent->insert(HistoryText::Parsed::claudeToken);
                co_return std::nullopt;
            }
            auto formatting = withTimeout(m_clock, kOnDeviceFormatLimit, [this, input, context](CancellationToken stop) {
                return m_host.engines().formatOnDevice(input, context, stop);
            });
            const auto answer = co_await std::move(formatting);
            co_return valueInTime(answer);
        };
        // Esc after a stop: no further line leaves for the formatter.
        auto stopped = [self, this, id] { return !self || finishCancelled(id); };
        auto formatting = FormattingStep::run(prepared.text, st.rulesText, st.mode, plan.engine, formatOne, stopped);
        FormattingStep::Outcome formatted = co_await std::move(formatting);
        if (!self)
            co_return;
        text = formatted.text;
        dictionaryAgain = formatted.formatted;
        st.formatterOutput = formatted.formatterOutput;
        st.formatter = formatted.formatter;
        st.formattedLines = formatted.formattedLines;
    }
    st.formattedAt = m_clock.now();
    st.finalText = DictationTextChain::finish(prepared, text, dictionaryAgain, settings, neighbours);
    st.postProcessedAt = m_clock.now();
    auto delivering = deliver(s, std::move(r), std::move(st));
    co_await std::move(delivering);
}



// --- Delivery ---

QCoro::Task<void> DictationSession::deliver(std::shared_ptr<StoppedRecording> snapshot, Recognition recognition,
                                         Staged staged)
{
    QPointer<DictationSession> self(this);
    const StoppedRecording& s = *snapshot;
    const Recognition& r = recognition;
    const Staged& st = staged;
    const QString& text = st.finalText;
    if (s.isMeasurement) {
        std::optional<ArmedMeasurement> taken = m_measurement.take();
        m_host.setStatus(Status::idle());
        if (taken && taken->onFinish) {
            const double seconds =
                s.measurementStartedAt ? s.measurementStartedAt->msecsTo(m_clock.now()) / 1000.0 : 0.0;
            taken->onFinish(text, seconds);
        }
        co_return;
    }
    // Esc inside the window while the stages ran.
    if (finishCancelled(s.finishID)) {
        finishCanceledCleanup(s.audioPath, r.textEngine(), r.cloudSent, s.choices.secureField);
        co_return;
    }
    // The text is about to land: too late to cancel.
    if (m_cancellableFinishID == s.finishID) {
        setCancellableFinishID(std::nullopt);
        m_host.syncCancelKey();
    }
    m_host.setLastText(text);
    const std::optional<QString> cloudLine = HistoryText::cloudSentLine(r.cloudSent);
    const bool worthRecording = !text.isEmpty() || cloudLine.has_value();
    std::optional<TextInserter::Outcome> outcome;
    if (!text.isEmpty() && m_services.inserter) {
        m_undo.noteDictationAttempt(text);
        if (st.commands.copyOnly) {
            m_services.inserter->copyOnly(text);
            m_host.setLastText(QStringLiteral("（@コピー: クリップボードに入れました。Ctrl+Vで貼り付け）") + text);
            m_undo.setAvailability(UndoAvailability::None);
        } else {
            if (m_services.pushToTalk)
                m_services.pushToTalk->suppress(0.5);
            outcome = m_services.inserter->insert(text, s.unverifiedPaste);
            // The front application as the insertion saw it.
            if (m_services.workspace)
                m_undo.setTargetPid(m_services.inserter->lastInsertionPid());
            co_await HandOver{*m_services.inserter};
            if (!self)
                co_return;
            m_host.engines().releaseSpentUploads();
            const SessionReport::InsertionOutcomeLines lines =
                SessionReport::insertionOutcomeLines(*outcome, /*fromEmojiPalette=*/false);
            m_undo.setAvailability(undoAvailabilityOf(lines.undo));
            // A password field's text is named nowhere, not even in the menu.
            if (lines.noteReplacesText)
                m_undo.forgetInsertedText();
            m_host.setLastText(lines.noteReplacesText ? lines.note : lines.note + text);
            if (lines.notice)
                m_host.showInsertNotice(*lines.notice, /*isConfirmation=*/false);
        }
        m_undo.announce();
    }
    // A slow finish leaves one line saying which stage took the time.
    const QDateTime insertedAt = m_clock.now();
    const SessionReport::FinishTimes times{s.finishBeganAt, s.recordingStoppedAt, r.recognizedAt, st.preprocessedAt,
                                           st.formattedAt,  st.postProcessedAt,  insertedAt};
    if (const auto line = SessionReport::slowFinishLine(times, r.textEngine(), st.formatter, st.formattedLines, r.upload))
        DiagnosticLog::write(*line);
    if (st.emojiRequest) {
        m_host.openEmojiPalette(st.emojiRequest->categoryID);
        if (text.isEmpty())
            m_host.setLastText(QStringLiteral("（") + EmojiPaletteTrigger::historyLabel(*st.emojiRequest) +
                        QStringLiteral("を開きました）"));
    }
    // The user learns that the cloud failed even when the device saved the dictation.
    const bool secureOutcome = outcome && outcome->kind == TextInserter::Outcome::Kind::SecureField;
    if (r.rescuedFromCloudError && !secureOutcome && !m_host.lastText().isEmpty())
        m_host.setLastText(QStringLiteral("（クラウド認識が使えなかったので、オンデバイスで認識しました）") + m_host.lastText());
    // An empty result says why (too short, silent, or emptied on purpose) instead of doing nothing.
    if (const auto empty = SessionReport::emptyResultOutcome(text.isEmpty(), s.recordingStartedAt, s.recordingStoppedAt,
                                                             s.signal, st.intentionallyEmptied)) {
        m_host.setLastText(empty->lastText);
        m_host.showInsertNotice(empty->notice, empty->isConfirmation);
    }
    // The password-field snapshot of the start decides as well as the
    // inserter's answer: such a dictation keeps neither its audio nor its text.
    if ((s.choices.secureField || secureOutcome) && s.audioPath) {
        removeSecureRecording(*s.audioPath);
        if (const auto content = HistoryText::cloudOnlyContent(r.historyEngine(), r.cloudSent))
            writeHistoryText(*s.audioPath, *content);
        if (worthRecording)
            m_host.refreshStatsTeaser();
    } else if (worthRecording) {
        if (s.audioPath) {
            HistoryText::Record record;
            record.raw = r.rawText;
            record.engine = r.historyEngine();
            record.cloudSent = r.cloudSent;
            record.cleared = st.clearedText;
            record.commands = st.commands.appliedCommands;
            record.snippet = st.snippetTrigger;
            record.rules = st.rulesText;
            record.mode = st.mode.id;
            record.formattingSkipped = st.formattingSkipped;
            if (st.formatterOutput) {
                record.model = st.claudeChosen ? HistoryText::Record::Model::Claude : HistoryText::Record::Model::OnDevice;
                record.modelOutput = *st.formatterOutput;
            }
            record.finalText = text;
            writeHistoryText(*s.audioPath, HistoryText::compose(record));
        }
        m_host.refreshStatsTeaser();
    }
    m_host.setStatus(Status::idle());
}

} // namespace veskaro
