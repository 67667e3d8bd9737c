// SPDX-License-Identifier: MIT
// The start runs synchronously up to the reads that may block (screen text,
// password field), which go off the main thread; the start task then opens
// the microphone, collects those reads within fixed limits and opens the
// recognition session. Whatever the microphone delivers before a session
// exists waits in the relay.
#include "app/dictation/dictation_recording.h"

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "app/dictation/session_report_texts.h"
#include "app/dictation/status_presenter.h"
#include "app/dictation/time_limits.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/tap_relay.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/formatting/custom_format_mode_store.h"
#include "core/insertion/text_inserter.h"
#include "core/platform/workspace.h"
#include "core/recognition/on_device/on_device_hints.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/emoji_palette_trigger.h"
#include "core/text/spoken_conversions.h"

namespace veskaro {

using namespace std::chrono_literals;

namespace {

constexpr double kScreenContextWaitSeconds = 2.0;
constexpr double kModelWaitSeconds = 5.0;
constexpr auto kRecorderStartLimit = 5s;
const QString kSiblingHoldsMic = QStringLiteral("Quorlin がマイクを使用中です（終わってからもう一度お試しください）");

double secondsBetween(const QDateTime& from, const QDateTime& to) { return from.msecsTo(to) / 1000.0; }
QString seconds(double value) { return QString::asprintf("%.2f", value); }

} // namespace

DictationRecording::DictationRecording(DictationSources sources, Dependencies dependencies, RecognitionPlan& plan,
                                       const DictationText& text, QObject* parent)
    : QObject(parent),
      m_sources(sources),
      m_deps(std::move(dependencies)),
      m_services(m_deps.services),
      m_plan(plan),
      m_text(text)
{
}

DictationRecording::~DictationRecording() = default;

Recogniser& DictationRecording::recogniser(EngineKind kind) const { return m_deps.recognisers.engine(rawValue(kind)); }

std::optional<DictationRecording::Refusal> DictationRecording::refusal(const QDateTime& now) const
{
    const DictationPolicy& policy = m_sources.policy;
    // Without a key the upload would fail after the user had spoken: say so before recording.
    // Switching back to the device is advice only when a model is there to run.
    const Recogniser& chosen = recogniser(policy.effectiveEngineKind());
    const Recogniser& onDevice = m_deps.recognisers.onDevice();
    if (chosen.isCloud() && !chosen.isAvailable())
        return Refusal{.reason = policy.hasSpeechModel() ? StatusPresenter::kMissingCloudKeyText
                                                         : StatusPresenter::kMissingCloudKeyNoModelText};
    // Without a model the on-device recogniser cannot start: say what to do
    // (the idle status's own words) before the user speaks for nothing.
    if (&chosen == &onDevice && !onDevice.isAvailable() &&
        !m_deps.enginePreparing() && !policy.hasSpeechModel())
        return Refusal{.reason = StatusPresenter::kMissingModelText,
                       .measurementReason = StatusPresenter::kMissingModelText,
                       .endsHold = true};
    // The sibling program holds the microphone; a recording now would take it from under it.
    if (m_services.micBridge && now < m_services.micBridge->peerMicHoldUntil())
        return Refusal{.reason = kSiblingHoldsMic,
                       .measurementReason = QStringLiteral("Quorlin がマイクを使用中です"),
                       .endsHold = true};
    return std::nullopt;
}

DictationChoices DictationRecording::choose(EngineKind engine, bool measuring) const
{
    const AppSettings& settings = m_sources.settings;
    DictationChoices c;
    c.engine = engine;
    c.measuring = measuring;
    // Auto mode and spoken commands judge the application in front now, before the user moves on.
    const QString selected = settings.selectedModeID();
    if (!measuring && (selected == QLatin1String("auto") || settings.spokenCommandsEnabled()))
        c.autoMode = m_sources.policy.resolveAutoMode();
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
    c.spokenCommands = settings.spokenCommandsEnabled();
    c.voiceNewline = settings.voiceNewlineEnabled();
    c.privacy = m_sources.policy.makePrivacyStatus(c.mode.isNumbers, c.spokenCommands);
    c.claudeFormattingAllowed = m_sources.policy.effectiveFormatterEnabled() &&
                                m_sources.policy.effectiveFormatterEngine() == FormatterEngineKind::Claude;
    const auto front = m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
    if (front)
        c.frontAppPid = front->pid;
    return c;
}

DictationChoices DictationRecording::choicesNow() const
{
    return choose(m_sources.policy.effectiveEngineKind(), /*measuring=*/false);
}

QStringList DictationRecording::recognitionHints() const
{
    const QStringList triggers = m_sources.snippets.current()->triggers();
    const UserDictionary::RecognitionHintSources sources = m_sources.userDictionary.recognitionHintSources();
    QList<OnDeviceHints::DictionaryHint> dictionaryHints;
    for (const auto& hint : sources.hints)
        dictionaryHints.append({hint.word, hint.reading});
    return OnDeviceHints::select(dictionaryHints, sources.legacyAI, triggers,
                                 m_choices.screenContext ? m_choices.screenContext->terms : QStringList(),
                                 sources.ruleReplacements);
}

QCoro::Task<DictationRecording::Started> DictationRecording::start(QDateTime entry, bool measuring, StartHooks hooks)
{
    using Kind = Started::Kind;
    QPointer<DictationRecording> self(this);
    Clock& clock = m_sources.clock;
    const DictationPolicy& policy = m_sources.policy;
    auto [screenWork, secureWork] = beginReads(measuring);
    const EngineKind engine = m_choices.engine;
    StartTimes times{.entry = entry, .taskStart = clock.now()};

    // A model still being prepared gets a little time.
    const Recogniser& onDevice = m_deps.recognisers.onDevice();
    if (m_deps.enginePreparing() && !onDevice.isAvailable()) {
        const QDateTime deadline = clock.now().addMSecs(qint64(kModelWaitSeconds * 1000));
        while (!onDevice.isAvailable() && clock.now() < deadline) {
            co_await clock.sleep(50ms);
            if (!self)
                co_return Started{};
        }
    }
    times.modelDone = clock.now();
    // A stop or cancel before the microphone opened: nothing was recorded.
    if (hooks.stopAsked())
        co_return Started{.kind = Kind::Withdrawn};
    auto relay = std::make_shared<TapRelay>();
    m_relay = relay;
    auto firstBuffer = std::make_shared<FirstBufferClock>(clock);
    // Asked again: the sibling may have taken the microphone while this start waited.
    if (m_services.micBridge && clock.now() < m_services.micBridge->peerMicHoldUntil()) {
        undoStart(/*recorderStarted=*/false);
        co_return Started{.kind = Kind::Failed, .failure = kSiblingHoldsMic};
    }
    if (!m_services.recorder) {
        undoStart(/*recorderStarted=*/false);
        co_return Started{.kind = Kind::Failed, .failure = QStringLiteral("マイクを使えません")};
    }
    // The microphone counts as taken from here, not once the recorder runs
    // (which may take seconds): Esc cancels, a second press stops once
    // recording, and the sibling hears of it before the recorder opens the
    // device. The output stays on until the start tone could have played.
    m_micHeldForStart = true;
    m_muteHoldUntil = FeedbackSounds::muteHoldDeadline(m_sources.settings.feedbackSoundsEnabled(),
                                                       clock.now().addMSecs(std::chrono::milliseconds(kRecorderStartLimit).count()));
    hooks.changed();
    const std::optional<QString> saveTo = measuring ? std::nullopt : std::optional<QString>(m_deps.historyFolder);
    auto starting = m_services.recorder->startGuarded(saveTo, kRecorderStartLimit,
                                                      [relay, firstBuffer](const PcmBuffer& buffer) {
                                                          firstBuffer->mark();
                                                          relay->feed(buffer);
                                                      });
    const auto started = co_await std::move(starting);
    if (!self)
        co_return Started{};
    if (!started) {
        // The recorder undoes a start that ran past its limit by itself.
        undoStart(/*recorderStarted=*/false);
        co_return Started{.kind = Kind::Failed, .failure = started.error().description()};
    }
    times.micOpen = clock.now();
    // The relay kept what came before the session: the recording began with it.
    const std::optional<QDateTime> first = firstBuffer->state();
    micOpened(first && *first < times.micOpen ? *first : times.micOpen);
    hooks.changed();
    // For the log: the key was already released before the start tone.
    times.requestBeforeTone = hooks.stopAsked();
    // Bounded waits: a slow screen reader must not hold up the recording.
    auto screenWait = valueOrDeadline(clock, screenWork, kScreenContextWaitSeconds);
    const std::optional<std::optional<ScreenContext>> screen = co_await std::move(screenWait);
    if (!self)
        co_return Started{};
    m_choices.screenContext = screen ? *screen : std::nullopt;
    // Only a field the probe found to be a password field is one. A probe
    // that answered late, or could not tell (no focused element seen by
    // accessibility: terminals, most Electron and Java programs, any program
    // while desktop accessibility is off), leaves an ordinary dictation:
    // taking those for password fields would drop their recordings and keep
    // the cloud from every program accessibility cannot see.
    auto secureWait =
        valueOrDeadline(clock, secureWork, secureFieldWaitSeconds(secondsBetween(times.micOpen, clock.now())));
    const std::optional<std::optional<bool>> secure = co_await std::move(secureWait);
    if (!self)
        co_return Started{};
    m_choices.secureField = secure && secure->value_or(false);
    if (m_choices.secureField) {
        m_choices.privacy = PrivacyStatus::onDevice();
        hooks.changed();
        DiagnosticLog::write(
            QStringLiteral("録音の開始: パスワード欄のため、この録音は端末内で認識・整形する（クラウドへは送らない）"));
    } else if (secureWork && !secure) {
        // An answer that it could not tell is logged by the probe itself.
        DiagnosticLog::write(QStringLiteral("録音の開始: パスワード欄かどうかの確認が間に合わなかった（パスワード欄ではないとして続ける）"));
    }
    times.sessionsStart = clock.now();
    auto opening = m_plan.open(RecognitionPlan::Start{.engine = rawValue(engine),
                                                      .engineNow = rawValue(policy.effectiveEngineKind()),
                                                      .secureField = m_choices.secureField,
                                                      .hints = recognitionHints(),
                                                      // A password is not shown on the panel as it is spoken.
                                                      .onPartial = m_choices.secureField ? Recogniser::PartialHandler{}
                                                                                         : makePartialHandler()});
    const auto opened = co_await std::move(opening);
    if (!self || !opened)
        co_return Started{};
    if (!*opened) {
        DiagnosticLog::write(QStringLiteral("認識を始められなかった（%1）: %2")
                                 .arg(onDevice.logName(), opened->error().cause));
        undoStart(/*recorderStarted=*/true);
        co_return Started{.kind = Kind::Failed, .failure = opened->error().description};
    }
    times.sessionsReady = clock.now();
    attach(**opened, *relay);
    // The on-device formatter loads its model while the user speaks.
    if (policy.effectiveFormatterEnabled() &&
        (policy.effectiveFormatterEngine() == FormatterEngineKind::OnDevice || m_choices.secureField) &&
        m_sources.formatters.onDeviceFormatterAvailable())
        m_sources.formatters.prewarmOnDevice(m_text.formattingContext(m_choices));
    m_isMeasurementRecording = measuring;
    logStart(times, firstBuffer->state());
    // The recording status takes over from here; nothing is derived from this alone.
    m_micHeldForStart = false;
    co_return Started{.kind = Kind::Recording};
}

DictationRecording::Reads DictationRecording::beginReads(bool measuring)
{
    Reads reads;
    // The application in front at the start is the one the text is meant for.
    if (m_services.inserter)
        m_services.inserter->primeFrontmostAppAccessibility();
    // The screen is read while the user speaks, not after the stop.
    if (m_sources.settings.deepContextEnabled() && m_services.readScreenContext)
        reads.screen = m_services.readScreenContext();
    m_choices = choose(m_sources.policy.effectiveEngineKind(), measuring);
    // Whether the focus is a password field decides whether anything may reach the cloud.
    if ((recogniser(m_choices.engine).isCloud() || m_choices.claudeFormattingAllowed) &&
        m_services.readSecureField)
        reads.secureField = m_services.readSecureField();
    return reads;
}

void DictationRecording::micOpened(const QDateTime& recordingStartedAt)
{
    // The upload after the stop must not wait for a library to load; it loads
    // only now, since a load holds the dynamic loader that opening the
    // microphone needs too.
    if (recogniser(m_choices.engine).isCloud() && !m_cloudUploadPrepared && m_services.prepareCloudUpload) {
        m_cloudUploadPrepared = true;
        if (m_services.runInBackground)
            m_services.runInBackground(m_services.prepareCloudUpload);
        else
            QThreadPool::globalInstance()->start(m_services.prepareCloudUpload);
    }
    m_recordingStartedAt = recordingStartedAt;
    if (!m_choices.measuring && m_sources.policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStart();
    // Muting now waits for the tone just started.
    m_muteHoldUntil = FeedbackSounds::muteHoldDeadline(m_sources.settings.feedbackSoundsEnabled(), m_sources.clock.now());
}

void DictationRecording::attach(const RecognitionPlan::Sessions& sessions, TapRelay& relay)
{
    // On the device the live session recognises; with the cloud it only feeds the panel's preview.
    if (auto session = sessions.recognising) {
        m_session = session;
        relay.attach([session](const PcmBuffer& buffer) { session->feed(buffer); });
    } else {
        auto preview = sessions.preview;
        m_previewSession = preview;
        relay.attach([preview](const PcmBuffer& buffer) {
            if (preview)
                preview->feed(buffer);
        });
    }
}

void DictationRecording::logStart(const StartTimes& t, const std::optional<QDateTime>& firstBuffer) const
{
    const QDateTime& entry = t.entry;
    if (const double total = secondsBetween(entry, m_sources.clock.now()); total >= 1.0) {
        QString line = QStringLiteral("録音の開始に %1 秒（入口 %2 / モデル待ち %3 / マイク起動 %4 / 文脈待ち %5 / 認識セッション %6）")
                           .arg(seconds(total), seconds(secondsBetween(entry, t.taskStart)),
                                seconds(secondsBetween(t.taskStart, t.modelDone)),
                                seconds(secondsBetween(t.modelDone, t.micOpen)),
                                seconds(secondsBetween(t.micOpen, t.sessionsStart)),
                                seconds(secondsBetween(t.sessionsStart, t.sessionsReady)));
        line += firstBuffer ? QString::asprintf("・最初の音まで %.2f 秒", secondsBetween(entry, *firstBuffer))
                            : QStringLiteral("・最初の音はまだ届いていない");
        if (t.requestBeforeTone)
            line += QStringLiteral("・鳴る前に指は離れていた");
        DiagnosticLog::write(line);
    }
    if (const auto slow = SessionReport::slowMicStartLine(
            secondsBetween(entry, t.micOpen),
            firstBuffer ? std::optional<double>(secondsBetween(entry, *firstBuffer)) : std::nullopt,
            m_services.recorder->lastStartTimings()))
        DiagnosticLog::write(*slow);
}

void DictationRecording::undoStart(bool recorderStarted)
{
    m_micHeldForStart = false;
    // A recording that got as far as a file leaves none behind.
    const std::optional<QString> startedFile =
        recorderStarted && m_services.recorder ? m_services.recorder->filePath() : std::nullopt;
    if (recorderStarted && m_services.recorder)
        m_services.recorder->stop();
    if (startedFile)
        QFile::remove(*startedFile);
    m_isMeasurementRecording = false;
    closeMicrophone();
}

void DictationRecording::closeMicrophone()
{
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    for (const auto& taken : {std::exchange(m_session, nullptr), std::exchange(m_previewSession, nullptr)}) {
        if (taken)
            [[maybe_unused]] auto cancelling = taken->cancel();
    }
}

Recogniser::PartialHandler DictationRecording::makePartialHandler()
{
    const AppSettings& settingsNow = m_sources.settings;
    if (!settingsNow.livePreviewEnabled() || !settingsNow.waveformPanelEnabled())
        return {};
    // Captured now: a setting changed during the recording does not touch its preview.
    std::shared_ptr<const CompiledDictionary> rules = m_sources.dictionary.current();
    const ModeTraits frozen = m_choices.mode.traits();
    SpokenConversions::PreviewSettings settings;
    settings.spokenCommandsEnabled = m_choices.spokenCommands;
    settings.voiceNewline = m_choices.voiceNewline;
    settings.convertSpokenSymbols = settingsNow.convertSpokenSymbols();
    settings.convertSpokenEmoji = settingsNow.convertSpokenEmoji();
    settings.emojiPaletteEnabled = !m_choices.measuring;
    QPointer<DictationRecording> self(this);
    Clock* clock = &m_sources.clock;
    return [self, rules, frozen, settings, clock](const QString& partial) {
        const SpokenConversions::Preview preview = SpokenConversions::livePreview(partial, *rules, frozen, settings,
                                                                                  clock->now());
        QString text = preview.text;
        if (preview.emojiPalette)
            text += EmojiPaletteTrigger::previewSuffix(*preview.emojiPalette);
        QMetaObject::invokeMethod(self, [self, text] {
            if (self)
                Q_EMIT self->liveTextChanged(text);
        }, Qt::QueuedConnection);
    };
}

StoppedRecording DictationRecording::stop(bool isMeasurement, std::optional<QDateTime> measurementStartedAt)
{
    Clock& clock = m_sources.clock;
    StoppedRecording s;
    s.finishBeganAt = clock.now();
    // The preview only fed the panel; the cloud recognises the file.
    if (auto preview = std::exchange(m_previewSession, nullptr))
        [[maybe_unused]] auto cancelling = preview->cancel();
    s.session = std::exchange(m_session, nullptr);
    // Recognition reads the file until the text is written: taken over from
    // the recorder before it lets go, so the history never sees it free.
    if (m_services.recorder && m_services.recordingsInUse) {
        if (const std::optional<QString> path = m_services.recorder->filePath())
            s.inUse = m_services.recordingsInUse->hold(*path);
    }
    // The session hears the recording up to its last buffer.
    if (m_services.recorder)
        m_services.recorder->stop();
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && m_sources.policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStop();
    m_isMeasurementRecording = false;
    if (m_services.recorder) {
        s.audioPath = m_services.recorder->filePath();
        s.signal = m_services.recorder->recordingSignal().value_or(AudioRecorder::RecordingSignal{});
    }
    s.recordingStoppedAt = clock.now();
    s.recordingStartedAt = m_recordingStartedAt;
    if (m_recordingStartedAt)
        s.recordedSeconds = m_recordingStartedAt->msecsTo(s.recordingStoppedAt) / 1000.0;
    // The recogniser of the file pass follows the settings at the stop.
    s.engine = m_sources.policy.effectiveEngineKind();
    s.isMeasurement = isMeasurement;
    s.measurementStartedAt = measurementStartedAt;
    s.choices = m_choices;
    // Only the application in front at the start may receive an unverified paste.
    if (m_choices.frontAppPid) {
        TextInserter::UnverifiedPastePermission permission;
        for (const QString& id : m_sources.settings.unverifiedPasteAppIds())
            permission.allowedAppIds.insert(id);
        permission.recordingStartPid = *m_choices.frontAppPid;
        s.unverifiedPaste = permission;
    }
    return s;
}

void DictationRecording::cancel()
{
    if (m_services.recorder)
        m_services.recorder->stop();
    const std::optional<QString> audioPath = m_services.recorder ? m_services.recorder->filePath() : std::nullopt;
    // The output is given back before the stop tone, so that it is heard.
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && m_sources.policy.shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStop();
    m_isMeasurementRecording = false;
    closeMicrophone();
    // No audio reached the cloud before the stop: the recording leaves no trace.
    if (audioPath)
        QFile::remove(*audioPath);
}

} // namespace veskaro
