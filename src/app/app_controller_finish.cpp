// SPDX-License-Identifier: MIT
// The finish task, one per stopped dictation, on the main thread: recognise
// the recording by exactly one path under its time limit (the live session,
// the privacy-mode file pass or the cloud upload), with the on-device rescue
// after a cloud failure, the retry of an empty cloud result and the
// dropped-number pass; then the text stages around the formatting step. Esc
// inside the cancel window only records the finish's identifier; the task
// looks at that record before every status change, before every second pass,
// before every formatter call and at each hand-over.
#include <QPointer>

#include "app/app_controller_finish.h"
#include "app/session_report_texts.h"
#include "app/time_limits.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/formatting/claude_formatter.h"
#include "core/formatting/formatting_step.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/kit/text.h"
#include "core/recognition/eleven_labs_engine.h"
#include "core/recognition/recognition_retry_policy.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/dropped_number_rescue.h"
#include "core/text/emoji_palette_trigger.h"

namespace veskaro {

namespace {

constexpr double kLiveSessionLimit = 10;
constexpr double kCloudUploadLimit = 30;
constexpr double kFilePassLimit = 120;
constexpr double kOnDeviceFormatLimit = 20;

template <class T, class E>
std::optional<T> valueOf(const Expected<Expected<T, E>, RecognitionTimeout>& raced)
{
    if (!raced || !*raced)
        return std::nullopt;
    return **raced;
}

} // namespace

QCoro::Task<void> AppController::runFinish(std::shared_ptr<FinishSnapshot> snapshot)
{
    QPointer<AppController> self(this);
    ++m_runningFinishTasks;
    // What the insertion must know is read now, while recognition runs.
    if (!snapshot->isMeasurement && m_services.inserter)
        m_services.inserter->readAhead();
    auto recognising = recognise(snapshot);
    std::optional<Recognition> recognition = co_await std::move(recognising);
    if (!self)
        co_return;
    if (recognition) {
        auto processing = processText(snapshot, std::move(*recognition));
        co_await std::move(processing);
        if (!self)
            co_return;
    }
    finishTaskDefer(snapshot->finishID);
}

QCoro::Task<std::optional<AppController::Recognition>> AppController::recognise(std::shared_ptr<FinishSnapshot> s)
{
    QPointer<AppController> self(this);
    Recognition r;
    const QString id = s->finishID;
    auto filePass = [this, s]() {
        const QString path = s->audioPath.value_or(QString());
        return withTimeout(m_clock, kFilePassLimit,
                           [this, path](CancellationToken stop) { return engines().transcribeFile(path, stop); });
    };
    auto shouldRetryOnDevice = [this, s](const QString& text, bool alreadyOnDevice) {
        if (!s->audioPath || alreadyOnDevice || !text::isBlank(text))
            return false;
        if (!(audioSeconds(s->audioPath) > 0))
            return false;
        return !s->recordedSeconds || *s->recordedSeconds >= RecognitionRetryPolicy::minimumSeconds;
    };

    if (s->session) {
        // The live session heard the whole recording.
        auto session = s->session;
        auto finishing = withTimeout(m_clock, kLiveSessionLimit,
                                     [session](CancellationToken stop) { return session->finish(stop); });
        const auto result = co_await std::move(finishing);
        if (!self)
            co_return std::nullopt;
        if (!result) {
            [[maybe_unused]] auto cancelling = session->cancel();
            recognitionFailed(*s, RecognitionTimeout::description(), QStringLiteral("apple"), EngineKind::OnDevice, {});
            co_return std::nullopt;
        }
        if (!*result) {
            recognitionFailed(*s, result->error().description, QStringLiteral("apple"), EngineKind::OnDevice, {});
            co_return std::nullopt;
        }
        r.rawText = **result;
        r.alreadyOnDevice = true;
    } else if (!s->audioPath) {
        // Nothing was recorded to a file: its own error, whichever engine.
        recognitionFailed(*s, QStringLiteral("録音ファイルがないため認識できませんでした（もう一度お試しください）"),
                          s->engine == EngineKind::ElevenLabsScribe ? QStringLiteral("elevenlabs") : QStringLiteral("apple"),
                          s->engine, {});
        co_return std::nullopt;
    } else if (m_settings.fullyOnDevice()) {
        // Privacy mode is read now: switched on during a cloud recording, it keeps that recording here.
        if (!finishCancelled(id))
            setStatus(Status::processing(QStringLiteral("プライバシーモードのため、オンデバイスで認識中…")));
        if (audioSeconds(s->audioPath) > 0) {
            auto passing = filePass();
            const auto result = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            if (!result || !*result) {
                recognitionFailed(*s, !result ? RecognitionTimeout::description() : result->error().description,
                                  QStringLiteral("apple"), EngineKind::OnDevice, {});
                co_return std::nullopt;
            }
            r.rawText = **result;
        }
        r.alreadyOnDevice = true;
    } else {
        // The cloud upload: marked before anything is sent.
        r.cloudSent.insert(HistoryText::Parsed::scribeToken);
        const QString path = *s->audioPath;
        const double seconds = s->recordedSeconds.value_or(0);
        auto uploading = withTimeout(m_clock, kCloudUploadLimit, [this, path, seconds](CancellationToken stop) {
            return engines().transcribeDictation(path, seconds, stop);
        });
        const auto result = co_await std::move(uploading);
        if (!self)
            co_return std::nullopt;
        if (result && *result) {
            const ScribeDictationResult& answer = **result;
            if (answer.fellBackFromFLAC)
                DiagnosticLog::write(ElevenLabsEngine::flacFallbackLogLine);
            if (answer.resent)
                DiagnosticLog::write(
                    QStringLiteral("クラウド認識: 返事が無いので送り直した → %1が先に答えた（%2 秒）")
                        .arg(answer.answeredByResend ? QStringLiteral("送り直し") : QStringLiteral("最初の送信"),
                             QString::asprintf("%.2f", answer.seconds)));
            r.rawText = answer.text;
            r.upload = answer.upload();
        } else {
            const QString description = !result ? RecognitionTimeout::description() : result->error().description();
            if (result && ElevenLabsEngine::isPreSendError(result->error()))
                r.cloudSent.remove(HistoryText::Parsed::scribeToken);
            if (!shouldRetryOnDevice(QString(), false) || finishCancelled(id)) {
                recognitionFailed(*s, description, QStringLiteral("elevenlabs"), EngineKind::ElevenLabsScribe, r.cloudSent);
                co_return std::nullopt;
            }
            setStatus(Status::processing(QStringLiteral("クラウド認識が使えないので、オンデバイスで認識しています…")));
            auto passing = filePass();
            const auto rescued = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            const std::optional<QString> text = valueOf(rescued);
            if (!text || text::isBlank(*text)) {
                recognitionFailed(*s, description, QStringLiteral("elevenlabs"), EngineKind::ElevenLabsScribe, r.cloudSent);
                co_return std::nullopt;
            }
            DiagnosticLog::write(RecognitionRetryPolicy::rescuedAfterErrorLogLine(text::characterCount(*text),
                                                                                  s->recordedSeconds));
            r.rawText = *text;
            r.alreadyOnDevice = true;
            r.rescuedFromCloudError = true;
        }
    }

    // An empty cloud result is tried again on the device.
    bool retriedWithText = false;
    if (shouldRetryOnDevice(r.rawText, r.alreadyOnDevice) && !finishCancelled(id)) {
        setStatus(Status::processing(QStringLiteral("認識できなかったので、オンデバイスでやり直しています…")));
        auto passing = filePass();
        const auto retried = co_await std::move(passing);
        if (!self)
            co_return std::nullopt;
        const QString text = valueOf(retried).value_or(QString());
        if (!text::isBlank(text)) {
            DiagnosticLog::write(RecognitionRetryPolicy::retriedLogLine(text::characterCount(text), s->recordedSeconds));
            r.rawText = text;
            r.alreadyOnDevice = true;
            retriedWithText = true;
        } else {
            DiagnosticLog::write(RecognitionRetryPolicy::retryFailedLogLine(s->recordedSeconds));
        }
    }
    // A counter word with no number before it: the device's reading may hold the number.
    if (!retriedWithText && !r.alreadyOnDevice && DroppedNumberRescue::hasDroppedNumber(r.rawText) &&
        audioSeconds(s->audioPath) > 0 && s->audioPath && !finishCancelled(id)) {
        setStatus(Status::processing(QStringLiteral("数字を確かめています…")));
        auto passing = filePass();
        const auto checked = co_await std::move(passing);
        if (!self)
            co_return std::nullopt;
        const QString onDevice = valueOf(checked).value_or(QString());
        if (const auto filled = DroppedNumberRescue::fill(r.rawText, onDevice)) {
            DiagnosticLog::write(DroppedNumberRescue::filledLogLine(filled->filled));
            r.rawText = filled->text;
        } else {
            DiagnosticLog::write(DroppedNumberRescue::notFilledLogLine());
        }
    }

    r.recognizedAt = m_clock.now();
    if (finishCancelled(id)) {
        finishCanceledCleanup(s->audioPath, r.textEngine(), r.cloudSent, s->secureField);
        co_return std::nullopt;
    }
    co_return r;
}

void AppController::recognitionFailed(const FinishSnapshot& s, const QString& description, const QString& historyEngine,
                                      EngineKind engine, const QSet<QString>& cloudSent)
{
    DiagnosticLog::write(QStringLiteral("認識に失敗した（") + historyEngine + QStringLiteral("）"));
    if (s.isMeasurement) {
        std::optional<VoiceMeasurement> taken = std::move(m_voiceMeasurement);
        m_voiceMeasurement.reset();
        setStatus(Status::idle());
        if (taken && taken->onError)
            taken->onError(description);
        return;
    }
    if (finishCancelled(s.finishID)) {
        finishCanceledCleanup(s.audioPath, engine, cloudSent, s.secureField);
        return;
    }
    if (s.audioPath) {
        if (const auto content = HistoryText::cloudOnlyContent(historyEngine, cloudSent)) {
            writeHistoryText(*s.audioPath, *content);
            refreshStatsTeaser();
        }
        // A password field's recording is kept nowhere, whatever ended the dictation.
        if (s.secureField)
            removeSecureRecording(*s.audioPath);
        else
            HistoryFailureNote::write(*s.audioPath, description); // the history names the reason
    }
    failDictation(description);
}

QCoro::Task<void> AppController::processText(std::shared_ptr<FinishSnapshot> s, Recognition r)
{
    QPointer<AppController> self(this);
    const QString id = s->finishID;
    Staged st;

    DictationTextChain::Settings settings;
    settings.spokenCommands = s->spokenCommands;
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
    auto mode = std::make_shared<ResolvedFormatMode>(s->resolvedMode);
    neighbours.resolveMode = [mode, atStart = s->resolvedMode,
                              autoAtStart = s->autoModeAtStart](const std::optional<FormatMode>& forced) {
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
    inputs.formatterEnabled = effectiveFormatterEnabled();
    inputs.engineInForce = effectiveFormatterEngine();
    inputs.claudeAllowedAtStart = s->claudeFormattingAllowed;
    inputs.secureField = s->secureField;
    inputs.cancelled = finishCancelled(id);
    inputs.claudeKeyPresent = m_services.claudeKeyPresent;
    inputs.onDeviceAvailable = [this] { return engines().onDeviceFormatterAvailable(); };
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
        if (m_formatSkipToldFor != reason) {
            m_formatSkipToldFor = reason;
            showInsertNotice(FormattingStep::skipNotice(reason), /*isConfirmation=*/false);
        }
    } else if (plan.usable) {
        m_formatSkipToldFor.reset();
    }
    QString text = prepared.text;
    bool dictionaryAgain = false;
    if (plan.runs) {
        setStatus(Status::processing(st.mode.isStandard() ? QStringLiteral("整形中…")
                                                          : QStringLiteral("整形中…（") + st.mode.displayName +
                                                                QStringLiteral("）")));
        FormattingContext context;
        context.contextWords = m_userDictionary->contextWords();
        context.screenContext = s->screenContext ? std::optional<QString>(s->screenContext->promptText()) : std::nullopt;
        context.mode = st.mode;
        context.normalizeDigits = m_settings.normalizeDigits();
        context.homonymAnchors = s->screenContext ? s->screenContext->anchors : QStringList();
        const bool claude = st.claudeChosen;
        QSet<QString>* cloudSent = &r.cloudSent;
        // One formatter call; nothing back means the text stays as it was.
        auto formatOne = [this, claude, context, cloudSent](QString input) -> QCoro::Task<std::optional<QString>> {
            QPointer<AppController> guard(this);
            if (claude) {
                auto formatting = engines().formatWithClaude(input, context);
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
                return engines().formatOnDevice(input, context, stop);
            });
            const auto answer = co_await std::move(formatting);
            co_return valueOf(answer);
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

} // namespace veskaro
