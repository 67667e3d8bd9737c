// SPDX-License-Identifier: MIT
// Each pass is bounded by its own limit on the injected clock, and every wait
// may outlive the plan (the program quits during an upload): after each one
// the plan looks itself up again and stops if it is gone.
#include "app/recognition_plan.h"

#include <QPointer>

#include "app/time_limits.h"
#include "core/audio/wav_duration.h"
#include "core/history/history_text.h"
#include "core/kit/clock.h"
#include "core/kit/text.h"
#include "core/recognition/eleven_labs_engine.h"
#include "core/recognition/on_device_speech_engine.h"
#include "core/recognition/recognition_retry_policy.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dropped_number_rescue.h"

namespace veskaro {

namespace {

QString limitCause(const QString& pass, double seconds)
{
    // The limit prints without trailing decimals, so an upload limit of 30 gives "the upload ran
    // past its limit of 30 s".
    return pass + QStringLiteral(" ran past its limit of %1 s").arg(seconds);
}

// On this computer trying again alone would time out again: the text says what to change.
RecognitionError onDeviceTimeout(double limit)
{
    return {RecognitionError::What::TimeLimit, RecognitionTimeout::onDeviceDescription(),
            limitCause(QStringLiteral("the on-device pass"), limit)};
}

} // namespace

RecognitionPlan::RecognitionPlan(Dependencies d, QObject* parent)
    : QObject(parent),
      m_clock(d.clock),
      m_fullyOnDevice(std::move(d.fullyOnDevice)),
      m_engines(std::move(d.engines)),
      m_audioDuration(d.audioDuration),
      m_enginePreparing(std::move(d.enginePreparing)),
      m_speechEngine(d.speechEngine)
{
}

QCoro::Task<std::optional<Expected<RecognitionPlan::Sessions, RecognitionError>>> RecognitionPlan::open(Start start)
{
    // The coroutine's frame can outlast the object, so this pointer, which clears itself when the
    // plan is destroyed, has to be tested after a wait before any member is touched.
    QPointer<RecognitionPlan> self(this);
    Sessions sessions;
    // All three conditions are needed for the cloud path. A dictation begun with the cloud while
    // the settings now name the device falls through to a recognising session, and so does one
    // begun on the device after a switch to the cloud.
    if (start.engine == EngineKind::ElevenLabsScribe && !start.secureField &&
        start.engineNow == EngineKind::ElevenLabsScribe) {
        // The cloud recognises the file; a session here would only show the words coming.
        if (start.onPartial && m_engines().onDeviceReady()) {
            auto making = m_engines().makeSession(start.hints, start.onPartial);
            auto made = co_await std::move(making);
            if (!self)
                co_return std::nullopt;
            // A preview that could not be made is dropped without an error: both sessions are then
            // null and the caller still gets a success, because the text does not depend on the
            // preview.
            if (made)
                sessions.preview = *made;
        }
        co_return sessions;
    }
    // With the cloud chosen nothing prepared the recogniser at the start;
    // a dictation that must stay on the device prepares it now. A failure
    // shows as the session's own error just below.
    const bool preparing = m_enginePreparing && m_enginePreparing();
    // When the start-up preparation is still running, no second one is begun and makeSession() is
    // called straight away.
    if (!m_engines().onDeviceReady() && !preparing && m_speechEngine) {
        auto prepare = m_speechEngine->prepare({});
        [[maybe_unused]] const auto prepared = co_await std::move(prepare);
        if (!self)
            co_return std::nullopt;
    }
    auto making = m_engines().makeSession(start.hints, start.onPartial);
    auto made = co_await std::move(making);
    if (!self)
        co_return std::nullopt;
    if (!made) {
        // Copied so that the description can be wrapped in the reason for staying on the device.
        // The unconfirmed case is tested first because secureField is set there as well; the other
        // order would claim a password field that was not established.
        RecognitionError error = made.error();
        // Said plainly: the cloud was refused on purpose, so nothing recognises it here.
        if (start.secureFieldUnconfirmed && start.engine == EngineKind::ElevenLabsScribe)
            error.description = QStringLiteral("パスワード欄かどうか確かめられなかったため、クラウドへは送らず端末内で認識しようとしましたが、できませんでした（") +
                                error.description + QStringLiteral("）");
        else if (start.secureField && start.engine == EngineKind::ElevenLabsScribe)
            error.description = QStringLiteral("パスワード欄のため、クラウドへは送らず端末内で認識しようとしましたが、できませんでした（") +
                                error.description + QStringLiteral("）");
        co_return unexpected(std::move(error));
    }
    sessions.recognising = *made;
    co_return sessions;
}

// An injected AudioDuration takes precedence over the file's own header. run() only tests whether
// the result is above zero, so zero means there is nothing to start a pass on.
double RecognitionPlan::audioSeconds(const std::optional<QString>& path) const
{
    if (m_audioDuration)
        return m_audioDuration->audioSeconds(path);
    return WavDuration().audioSeconds(path);
}

// One of four branches yields the first text or returns a failure, then up to two optional file
// passes may improve it. Both need alreadyOnDevice to be false, so text from a live session,
// privacy mode or a rescue goes straight to the end.
QCoro::Task<std::optional<RecognitionPlan::Outcome>> RecognitionPlan::run(Recording rec, Reports reports)
{
    QPointer<RecognitionPlan> self(this);
    Recognition r;
    // Capturing by reference holds across the waits because reports is a coroutine parameter and
    // lives in the frame. A missing callback counts as not cancelled.
    auto cancelled = [&reports] { return reports.cancelled && reports.cancelled(); };
    auto progress = [&reports](const QString& text) {
        if (reports.progress)
            reports.progress(text);
    };
    // Each call starts a new pass with its own 120 s, so a failed upload and its rescue can take
    // about 30 + 120 = 150 s together. The awaited result has two layers: the outer one is empty
    // when the limit passed, the inner one holds the text or the recogniser's error.
    auto filePass = [this, path = rec.audioPath.value_or(QString())]() {
        return withTimeout(m_clock, kFilePassLimit,
                           [this, path](CancellationToken stop) { return m_engines().transcribeFile(path, stop); });
    };
    // True only for blank text that did not come from the device, with a file that holds audio. A
    // recording of unknown length passes the minimum-length test; a known one must reach it.
    auto shouldRetryOnDevice = [this, &rec](const QString& text, bool alreadyOnDevice) {
        if (!rec.audioPath || alreadyOnDevice || !text::isBlank(text))
            return false;
        if (!(audioSeconds(rec.audioPath) > 0))
            return false;
        return !rec.recordedSeconds || *rec.recordedSeconds >= RecognitionRetryPolicy::minimumSeconds;
    };

    if (rec.session) {
        // The live session heard the whole recording.
        auto session = rec.session;
        auto finishing = withTimeout(m_clock, kLiveSessionLimit,
                                     [session](CancellationToken stop) { return session->finish(stop); });
        const auto result = co_await std::move(finishing);
        if (!self)
            co_return std::nullopt;
        if (!result) {
            // The task is not awaited, so the timeout is reported without waiting again on a
            // session that has already used up its 10 s.
            [[maybe_unused]] auto cancelling = session->cancel();
            co_return Outcome{Failure{onDeviceTimeout(kLiveSessionLimit), EngineKind::OnDevice, {}}};
        }
        if (!*result)
            co_return Outcome{Failure{result->error(), EngineKind::OnDevice, {}}};
        // Blank text is accepted here as the result: the device has already heard this recording,
        // so no second pass follows.
        r.rawText = **result;
        r.alreadyOnDevice = true;
    } else if (!rec.audioPath) {
        // Nothing was recorded to a file: its own error, whichever engine.
        co_return Outcome{
            Failure{{RecognitionError::What::Unavailable,
                     QStringLiteral("録音ファイルがないため認識できませんでした（もう一度お試しください）"),
                     QStringLiteral("no recording file")},
                    rec.engine, {}}};
    } else if (m_fullyOnDevice && m_fullyOnDevice()) {
        // Privacy mode is read now: switched on during a cloud recording, it keeps that recording here.
        if (!cancelled())
            progress(QStringLiteral("プライバシーモードのため、オンデバイスで認識中…"));
        // A file without audio skips the pass and ends as a Recognition with empty text, not as a
        // Failure.
        if (audioSeconds(rec.audioPath) > 0) {
            auto passing = filePass();
            const auto result = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            if (!result)
                co_return Outcome{Failure{onDeviceTimeout(kFilePassLimit), EngineKind::OnDevice, {}}};
            if (!*result)
                co_return Outcome{Failure{result->error(), EngineKind::OnDevice, {}}};
            r.rawText = **result;
        }
        // Set outside the condition, so that an empty recording does not reach the second passes
        // either.
        r.alreadyOnDevice = true;
    } else {
        // The cloud upload: marked before anything is sent.
        r.cloudSent.insert(HistoryText::Parsed::scribeToken);
        const QString path = *rec.audioPath;
        // An unknown length is handed to the upload as 0.
        const double seconds = rec.recordedSeconds.value_or(0);
        auto uploading = withTimeout(m_clock, kCloudUploadLimit, [this, path, seconds](CancellationToken stop) {
            return m_engines().transcribeDictation(path, seconds, stop);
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
            const RecognitionError error =
                !result ? RecognitionError{RecognitionError::What::TimeLimit, RecognitionTimeout::description(),
                                           limitCause(QStringLiteral("the upload"), kCloudUploadLimit)}
                        : result->error().recognitionError();
            // The mark goes only when the error is known to come from before the sending. After a
            // timeout there is no error to inspect, so the recording still counts as sent.
            if (result && ElevenLabsEngine::isPreSendError(result->error()))
                r.cloudSent.remove(HistoryText::Parsed::scribeToken);
            // The empty text stands for the missing cloud answer, which leaves the decision to the
            // recording alone. A cancel here returns the upload's Failure, not Cancelled, since no
            // text came in.
            if (!shouldRetryOnDevice(QString(), false) || cancelled())
                co_return Outcome{Failure{error, EngineKind::ElevenLabsScribe, r.cloudSent}};
            progress(QStringLiteral("クラウド認識が使えないので、オンデバイスで認識しています…"));
            auto passing = filePass();
            const auto rescued = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            // If the rescue brings no text, the caller gets the upload's error and not the
            // device's.
            const std::optional<QString> text = valueInTime(rescued);
            if (!text || text::isBlank(*text))
                co_return Outcome{Failure{error, EngineKind::ElevenLabsScribe, r.cloudSent}};
            DiagnosticLog::write(RecognitionRetryPolicy::rescuedAfterErrorLogLine(text::characterCount(*text),
                                                                                  rec.recordedSeconds));
            r.rawText = *text;
            // Makes textEngine() name the device and rules out the passes below, while cloudSent
            // keeps what the upload left in it.
            r.alreadyOnDevice = true;
            r.rescuedFromCloudError = true;
        }
    }

    // An empty cloud result is tried again on the device.
    bool retriedWithText = false;
    if (shouldRetryOnDevice(r.rawText, r.alreadyOnDevice) && !cancelled()) {
        progress(QStringLiteral("認識できなかったので、オンデバイスでやり直しています…"));
        auto passing = filePass();
        const auto retried = co_await std::move(passing);
        if (!self)
            co_return std::nullopt;
        // Without text from the device, rawText stays blank and the run still ends as a
        // Recognition, charged to the cloud engine.
        const QString text = valueInTime(retried).value_or(QString());
        if (!text::isBlank(text)) {
            DiagnosticLog::write(RecognitionRetryPolicy::retriedLogLine(text::characterCount(text), rec.recordedSeconds));
            r.rawText = text;
            r.alreadyOnDevice = true;
            retriedWithText = true;
        } else {
            DiagnosticLog::write(RecognitionRetryPolicy::retryFailedLogLine(rec.recordedSeconds));
        }
    }
    // A counter word with no number before it: the device's reading may hold the number.
    if (!retriedWithText && !r.alreadyOnDevice && DroppedNumberRescue::hasDroppedNumber(r.rawText) &&
        audioSeconds(rec.audioPath) > 0 && rec.audioPath && !cancelled()) {
        progress(QStringLiteral("数字を確かめています…"));
        auto passing = filePass();
        const auto checked = co_await std::move(passing);
        if (!self)
            co_return std::nullopt;
        const QString onDevice = valueInTime(checked).value_or(QString());
        // The device's reading only supplies the number and does not replace the cloud's text, so
        // alreadyOnDevice stays false. If nothing can be filled, the cloud's text stands
        // unchanged.
        if (const auto filled = DroppedNumberRescue::fill(r.rawText, onDevice)) {
            DiagnosticLog::write(DroppedNumberRescue::filledLogLine(filled->filled));
            r.rawText = filled->text;
        } else {
            DiagnosticLog::write(DroppedNumberRescue::notFilledLogLine());
        }
    }

    // Taken after the second passes, so the time includes their waits.
    r.recognizedAt = m_clock.now();
    // A cancel during any of the waits above surfaces here once there is a result: the text is
    // dropped, but the engine and the cloud mark are still handed over.
    if (cancelled())
        co_return Outcome{Cancelled{r.textEngine(), r.cloudSent}};
    co_return Outcome{std::move(r)};
}

} // namespace veskaro
