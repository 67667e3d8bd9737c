// SPDX-License-Identifier: MIT
#include "app/file_transcription/file_transcription_flow.h"

#include <QFileInfo>

#include "core/formatting/claude_error.h"
#include "core/history/wav_header_repair.h"
#include "core/kit/clock.h"
#include "core/kit/files.h"
#include "core/meetings/meeting_summarizer.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/common/recognition_retry_policy.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/common_corrections.h"

namespace veskaro {

namespace FileOutcome = FileTranscriptionOutcome;

// Carries one audio file from choice to transcript, and a transcript on to minutes, publishing
// each step as a state. Starting a file snapshots the settings into a run and launches a
// coroutine, which waits for the recogniser, may wait again for an on-device rescue, and then
// publishes done or failed. Runs and summaries share one generation number: after a wait, a
// coroutine whose number is outdated leaves the state alone. Cancellation tokens additionally ask
// a recogniser to stop, but correctness rests on the number, not on the recogniser obeying.
struct FileTranscriptionFlow::Run {
    qint64 generation = 0;
    QString path;
    QString fileName;
    // The registry's, which outlives the flow.
    Recogniser* recogniser = nullptr;
    bool onDevice = false; // the device hears it: nothing rescues it
    bool separate = false;
    // Read when the run starts: a change of the setting meanwhile is for the next file.
    bool normalizeDigits = true;
    CancellationToken cancel;
};

FileTranscriptionFlow::FileTranscriptionFlow(FileTranscriptionServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.clock && m_services.recognisers && m_services.decoder);
}

FileTranscriptionFlow::~FileTranscriptionFlow()
{
    // Suspended coroutines can outlive this object; they notice through their QPointer, while the
    // cancel asks the recogniser to stop.
    if (m_task)
        m_task->cancel();
}

FileTranscriptionSettings FileTranscriptionFlow::settings() const
{
    // Without a settings callback the struct's defaults apply: on-device engine, no speaker
    // separation, digits normalised.
    return m_services.settings ? m_services.settings() : FileTranscriptionSettings{};
}

const Recogniser& FileTranscriptionFlow::recogniser() const
{
    // Settings are read afresh on each call, so the answer can differ from the recogniser of a run
    // already in progress.
    return m_services.recognisers->engine(settings().effectiveEngine.rawValue());
}

bool FileTranscriptionFlow::sendsAudioAway() const { return recogniser().isCloud(); }

bool FileTranscriptionFlow::offersSpeakers() const { return recogniser().separatesSpeakers(); }

void FileTranscriptionFlow::setSeparateSpeakers(bool on)
{
    if (m_services.setSeparateSpeakers)
        m_services.setSeparateSpeakers(on);
}

void FileTranscriptionFlow::setState(FileTranscriptionState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

void FileTranscriptionFlow::log(const QString& line) const
{
    if (m_services.log)
        m_services.log(line);
    else
        DiagnosticLog::write(line);
}

bool FileTranscriptionFlow::beginFileTranscription()
{
    if (m_services.activate)
        m_services.activate();
    const auto path = m_services.chooseAudioFile ? m_services.chooseAudioFile() : std::nullopt;
    // An empty path counts as a cancelled chooser. The generation has not moved yet, so work in
    // progress continues undisturbed.
    if (!path || path->isEmpty())
        return false;
    startFileTranscription(*path);
    return true;
}

void FileTranscriptionFlow::startFileTranscription(const QString& path)
{
    // A history recording cut short by a crash declares no audio; mended
    // first, it is transcribed whole. A file from elsewhere is left as it is.
    if (!m_services.historyDirectory.isEmpty()) {
        const auto repair = WavHeaderRepair::repairIfTruncated(path, m_services.historyDirectory);
        // The two reasons excluded below merely say that the repair does not apply to this file,
        // so they are not logged as failures.
        if (repair.kind == WavHeaderRepair::Result::Kind::Repaired)
            DiagnosticLog::write(WavHeaderRepair::repairLogLine(1, repair.bytes));
        else if (repair.kind == WavHeaderRepair::Result::Kind::CannotRepair &&
                 repair.reason != WavHeaderRepair::Reason::outsideFolder &&
                 repair.reason != WavHeaderRepair::Reason::notWav)
            DiagnosticLog::write(QStringLiteral("0秒になっていた録音を修復できませんでした: ") + repair.reason);
    }

    // Whatever this start ends in, an older run must not overwrite it: the
    // generation moves and the older task is stopped before anything is shown.
    const qint64 generation = ++m_generation;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }

    const FileTranscriptionSettings current = settings();
    Recogniser& recogniser = m_services.recognisers->engine(current.effectiveEngine.rawValue());
    // The older run is already stopped here, so a missing key leaves the failed state with no task
    // behind it.
    if (recogniser.isCloud() && !recogniser.isAvailable()) {
        setState(FileTranscriptionState::failed(current.speechModelInstalled ? missingCloudKeyMessage
                                                                             : missingCloudKeyNoModelMessage));
        return;
    }

    auto run = std::make_shared<Run>();
    run->generation = generation;
    run->path = path;
    run->fileName = QFileInfo(path).fileName();
    run->recogniser = &recogniser;
    // Compared by address: the run counts as on-device when the registry returned its on-device
    // engine itself.
    run->onDevice = &recogniser == &m_services.recognisers->onDevice();
    // Needs both the recogniser's ability and the user's wish; a stored wish has no effect with a
    // recogniser that cannot separate speakers.
    run->separate = recogniser.separatesSpeakers() && current.separateSpeakers;
    run->normalizeDigits = current.normalizeDigits;
    m_task = std::make_shared<CancellationSource>();
    run->cancel = m_task->token();

    // Must come before the call below: a QCoro task runs at once up to its first suspension, so a
    // refused file reaches its failed state inside that call, and setting running afterwards would
    // overwrite it.
    setState(FileTranscriptionState::running(run->fileName, m_services.clock->now()));
    (void)transcribe(run); // runs on; the generation retires it
}

void FileTranscriptionFlow::cancelFileTranscription()
{
    // Moving the number also retires a pending summary, which has no cancellation source of its
    // own.
    ++m_generation;
    if (m_task) {
        m_task->cancel();
        m_task.reset();
    }
    setState(FileTranscriptionState::idle());
}

void FileTranscriptionFlow::announceFileRescue(qint64 generation)
{
    // The run may have been replaced or cancelled, and its rescue line must not appear over
    // another file's state.
    if (generation != m_generation || m_state.kind != FileTranscriptionState::Kind::Running)
        return;
    // The original start time is kept, so the rescue counts as part of the same run.
    setState(FileTranscriptionState::running(m_state.fileName, m_state.startedAt, FileOutcome::rescuingLine));
}

QString FileTranscriptionFlow::processed(const QString& text, bool normalizeDigits) const
{
    // The dictionary goes first, so the digit corrections also see the text it inserted.
    QString result = m_services.applyDictionary ? m_services.applyDictionary(text) : text;
    if (normalizeDigits)
        result = CommonCorrections::applyWithYears(result);
    return result;
}

bool FileTranscriptionFlow::shouldRescue(const QString& result, const Run& run) const
{
    return RecognitionRetryPolicy::shouldRetryOnDevice(result, std::nullopt, run.path, run.onDevice,
                                                       *m_services.decoder);
}

QCoro::Task<> FileTranscriptionFlow::transcribe(std::shared_ptr<Run> run)
{
    // After a wait this object may be gone. The coroutine frame keeps the run and the locals
    // alive, and the check below tests the pointer before it reads the generation through it.
    QPointer<FileTranscriptionFlow> self(this);
    const bool normalizeDigits = run->normalizeDigits;
    auto stillWanted = [&] { return self && run->generation == self->m_generation; };

    // A recogniser's own limits (a service's size and length) refuse a
    // file here, before anything is read for the pass.
    const qint64 bytes = QFileInfo(run->path).size();
    // The length is passed as a callback, so the file is measured only if the recogniser asks for
    // it.
    const auto refusal = run->recogniser->refusesFile(
        bytes, [&] { return MeetingAudioImport::measuredSeconds(run->path, *m_services.decoder); });
    if (refusal) {
        setState(FileTranscriptionState::failed(*refusal));
        co_return;
    }

    QString body;
    QString raw;
    std::optional<RecognitionError> failure;
    if (run->separate) {
        auto passing = run->recogniser->transcribeFileBySpeaker(run->path, run->cancel);
        auto result = co_await std::move(passing);
        if (!stillWanted())
            co_return;
        if (!result) {
            failure = result.error();
        } else {
            const auto& turns = result.value();
            QStringList lines;
            for (const auto& turn : turns) {
                // Collected without speaker labels for the rescue test further down. Two silent
                // turns would still give a non-empty body made of labels, while this text stays
                // empty.
                raw += turn.text;
                const QString text = processed(turn.text, normalizeDigits);
                // Speakers are numbered from 0 and shown from 1: turns (0, "A") and (1, "B")
                // become "話者1: A" and "話者2: B" on separate lines. A single turn gets no label.
                lines << (turns.size() > 1
                              ? QStringLiteral("話者") + QString::number(turn.speaker + 1) + QStringLiteral(": ") + text
                              : text);
            }
            body = turns.isEmpty() ? processed(QString(), normalizeDigits) : lines.join(QLatin1Char('\n'));
        }
    } else {
        // The device cannot hear a file this program cannot read as audio.
        if (run->onDevice && !(RecognitionRetryPolicy::audioSeconds(run->path, *m_services.decoder) > 0)) {
            setState(FileTranscriptionState::failed(noSoundMessage));
            co_return;
        }
        auto passing = run->recogniser->transcribeFile(run->path, run->cancel);
        auto result = co_await std::move(passing);
        if (!stillWanted())
            co_return;
        if (!result)
            failure = result.error();
        else
            raw = result.value();
    }

    if (failure) {
        std::optional<QString> rescued;
        // A failed pass has no text, so it is judged like an empty result.
        const bool attempt = shouldRescue(QString(), *run);
        // The rescue's own line carries the cause.
        if (!attempt)
            log(RecognitionRetryPolicy::cloudFailureLogLine(*failure));
        if (attempt) {
            rescued = co_await rescueOnDevice(run, failure->cause);
            if (!stillWanted())
                co_return;
        }
        // A rescue that recovered nothing still reports the original failure, together with the
        // fact that a rescue was tried.
        recognitionFailed(run, *failure, rescued, attempt);
        co_return;
    }

    // Separated turns were processed one by one above; a second pass would apply the dictionary
    // twice and also touch the speaker labels.
    if (!run->separate)
        body = processed(raw, normalizeDigits);
    std::optional<QString> rescued;
    // Judged on the recogniser's raw text, so what the dictionary or the digit corrections do to
    // it has no influence.
    if (shouldRescue(raw, *run)) {
        rescued = co_await rescueOnDevice(run, std::nullopt);
        if (!stillWanted())
            co_return;
    }
    // The rescue is a plain pass over the whole file, so its text replaces the body, speaker
    // labels included.
    if (rescued)
        body = processed(*rescued, normalizeDigits);
    const auto outcome = FileOutcome::decide(body, rescued.has_value(), run->separate);
    setState(outcome.kind == FileOutcome::Result::Kind::Failed
                 ? FileTranscriptionState::failed(outcome.text)
                 : FileTranscriptionState::done(run->fileName, outcome.text, outcome.notice));
}

void FileTranscriptionFlow::recognitionFailed(const std::shared_ptr<Run>& run, const RecognitionError& failure,
                                              const std::optional<QString>& rescued, bool rescueAttempted)
{
    // An empty optional means that no rescue was tried or that it recovered nothing; the flag
    // tells the two apart for the message.
    if (rescued) {
        const auto outcome = FileOutcome::decide(processed(*rescued, run->normalizeDigits), true, run->separate);
        setState(outcome.kind == FileOutcome::Result::Kind::Failed
                     ? FileTranscriptionState::failed(outcome.text)
                     : FileTranscriptionState::done(run->fileName, outcome.text, outcome.notice));
        return;
    }
    setState(FileTranscriptionState::failed(FileOutcome::failureMessage(failure, rescueAttempted)));
}

QCoro::Task<std::optional<QString>> FileTranscriptionFlow::rescueOnDevice(std::shared_ptr<Run> run,
                                                                          std::optional<QString> cloudCause)
{
    QPointer<FileTranscriptionFlow> self(this);
    announceFileRescue(run->generation);
    // Uses the run's own token, so cancelling the file also stops its rescue.
    auto passing = m_services.recognisers->onDevice().transcribeFile(run->path, run->cancel);
    auto result = co_await std::move(passing);
    // A rescue that fails is treated as one that heard nothing; its own error is not passed on,
    // while the cloud's cause is.
    const auto record = RecognitionRetryPolicy::rescueOutcome(result ? result.value() : QString(), cloudCause,
                                                              std::nullopt);
    // The line is written as soon as the rescue ends, whether or not its
    // result is still wanted.
    if (self)
        self->log(record.logLine);
    else
        DiagnosticLog::write(record.logLine);
    // Sent without a generation check, so listeners also hear of the end of a cancelled run's
    // rescue. The caller checks the generation after this returns.
    if (self)
        Q_EMIT self->onDeviceRescueEnded();
    co_return record.recovered;
}

std::optional<QString> FileTranscriptionFlow::meetingSummaryUnavailableReason() const
{
    // Privacy mode is tested first, so it is the reason given even when the key is missing too.
    if (settings().fullyOnDevice)
        return QStringLiteral("プライバシーモード中は使えません（議事録まとめは Claude が必要）");
    // The callback, when set, decides alone; otherwise a missing summarizer counts as unavailable.
    const bool available = m_services.summarizerKeyStored
        ? m_services.summarizerKeyStored()
        : m_services.summarizer && m_services.summarizer->isAvailable();
    if (!available)
        return missingSummaryKeyReason;
    return std::nullopt;
}

void FileTranscriptionFlow::summarizeTranscript(const QString& fileName, const QString& text)
{
    auto alert = [this](const QString& message, const QString& informative) {
        if (m_services.activate)
            m_services.activate();
        if (m_services.alert)
            m_services.alert(message, informative);
    };
    if (settings().fullyOnDevice) {
        alert(QStringLiteral("プライバシーモード中は議事録を作成できません"),
              QStringLiteral("議事録まとめは Claude（クラウド）が必要です。メニューの「プライバシーモード」をオフにするとご利用いただけます。"));
        return;
    }
    const bool available = m_services.summarizerKeyStored
        ? m_services.summarizerKeyStored()
        : m_services.summarizer && m_services.summarizer->isAvailable();
    // A stored key is not enough: the callback can say yes while no summarizer is set, and the
    // coroutine dereferences that pointer.
    if (!available || !m_services.summarizer) {
        alert(QStringLiteral("議事録を作成できません"),
              QStringLiteral("クラウド整形（議事録）のAPIキーが未登録です（設定 → 上級設定 で登録してください）"));
        return;
    }
    // Read before the state is replaced, because the notice lives in the current state and has to
    // travel with the transcript.
    const auto notice = this->notice();
    const qint64 generation = ++m_generation;
    setState(FileTranscriptionState::summarizing(fileName, text, m_services.clock->now(), notice));
    (void)summarize(generation, fileName, text, notice);
}

// The strings are taken by value because the coroutine still needs them after its wait, when the
// caller's references may have ended.
QCoro::Task<> FileTranscriptionFlow::summarize(qint64 generation, QString fileName, QString text,
                                               std::optional<QString> notice)
{
    QPointer<FileTranscriptionFlow> self(this);
    const QStringList words = m_services.contextWords ? m_services.contextWords() : QStringList();
    MeetingSummarizer* summarizer = m_services.summarizer;
    auto result = co_await summarizer->summarize(text, words);
    // Cancelling, starting another file or returning to the transcript while the summary was under
    // way makes this result unwanted, errors included, so no alert appears either.
    if (!self || generation != self->m_generation)
        co_return;
    if (result) {
        // The transcript stays in the state beside the minutes.
        setState(FileTranscriptionState::summarized(fileName, text, result.value(), notice));
        co_return;
    }
    // The transcript is put back before the alert, so a failed summary does not cost the user the
    // text.
    setState(FileTranscriptionState::done(fileName, text, notice));
    if (m_services.activate)
        m_services.activate();
    if (m_services.alert)
        m_services.alert(QStringLiteral("議事録を作成できませんでした"), result.error().description());
}

void FileTranscriptionFlow::returnToTranscript(const QString& fileName, const QString& transcript)
{
    const auto notice = this->notice();
    // A summary still in progress is not stopped, but its result no longer matches the number and
    // is dropped.
    ++m_generation;
    setState(FileTranscriptionState::done(fileName, transcript, notice));
}

bool FileTranscriptionFlow::saveText(const QString& text, const QString& suggestedName)
{
    const auto path = m_services.chooseSaveFile ? m_services.chooseSaveFile(suggestedName) : std::nullopt;
    // A missing chooser, a cancelled one and an empty path all end here without an alert, unlike a
    // failed write.
    if (!path || path->isEmpty())
        return false;
    // A file the user saves for other programs: readable as any document is.
    auto written = files::writeAtomically(*path, text.toUtf8(), 0644);
    if (!written) {
        if (m_services.alert)
            m_services.alert(QStringLiteral("テキストを保存できませんでした"),
                             QStringLiteral("ファイルに書き込めませんでした（") +
                                 files::writeFailureReason(written.error()) + QStringLiteral("）"));
        return false;
    }
    if (m_services.reveal)
        m_services.reveal(*path);
    return true;
}

} // namespace veskaro
