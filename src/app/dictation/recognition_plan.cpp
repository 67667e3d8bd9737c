// SPDX-License-Identifier: MIT
// Each pass is bounded by its own limit on the injected clock, and every wait
// may outlive the plan (the program quits during an upload): after each one
// the plan looks itself up again and stops if it is gone.
#include "app/dictation/recognition_plan.h"

#include <QPointer>

#include "app/dictation/time_limits.h"
#include "core/audio/wav_duration.h"
#include "core/kit/clock.h"
#include "core/kit/text.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/common/recognition_retry_policy.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/dropped_number_rescue.h"

namespace veskaro {

namespace {

QString limitCause(const QString& pass, double seconds)
{
    return pass + QStringLiteral("が上限の%1秒を過ぎた").arg(seconds);
}

// On this computer trying again alone would time out again: the text says what to change.
RecognitionError onDeviceTimeout(double limit)
{
    return {RecognitionError::What::TimeLimit, RecognitionTimeout::onDeviceDescription(),
            limitCause(QStringLiteral("端末内の認識"), limit)};
}

} // namespace

RecognitionPlan::RecognitionPlan(Dependencies d, QObject* parent)
    : QObject(parent),
      m_clock(d.clock),
      m_fullyOnDevice(std::move(d.fullyOnDevice)),
      m_recognisers(d.recognisers),
      m_audioDuration(d.audioDuration),
      m_enginePreparing(std::move(d.enginePreparing))
{
}

Recogniser& RecognitionPlan::recogniser(const QString& rawValue) const { return m_recognisers.engine(rawValue); }

QCoro::Task<std::optional<Expected<RecognitionPlan::Sessions, RecognitionError>>> RecognitionPlan::open(Start start)
{
    QPointer<RecognitionPlan> self(this);
    Sessions sessions;
    Recogniser& chosen = recogniser(start.engine);
    Recogniser& onDevice = m_recognisers.onDevice();
    // A password field keeps audio on the device, and so does a change of
    // recogniser while the start ran.
    const bool keptOnDevice = (chosen.isCloud() && start.secureField) || &recogniser(start.engineNow) != &chosen;
    Recogniser& hearing = keptOnDevice ? onDevice : chosen;
    if (!hearing.hearsWhileSpoken()) {
        // It hears the file after the stop; a session here would only show
        // the words coming, so it opens only on a model already in memory:
        // loading one for it would hold the start up, and keep the model in
        // memory while the user chose to leave it out.
        if (start.onPartial && onDevice.isLoaded()) {
            auto making = onDevice.openSession(start.hints, start.onPartial);
            auto made = co_await std::move(making);
            if (!self)
                co_return std::nullopt;
            if (made)
                sessions.preview = *made;
        }
        co_return sessions;
    }
    // With another recogniser chosen nothing prepared the device's at the
    // start; a dictation that must stay on the device prepares it now. A
    // failure shows as the session's own error just below.
    const bool preparing = &hearing == &onDevice && m_enginePreparing && m_enginePreparing();
    if (!hearing.isAvailable() && !preparing) {
        auto prepare = hearing.prepare();
        co_await std::move(prepare);
        if (!self)
            co_return std::nullopt;
    }
    auto making = hearing.openSession(start.hints, start.onPartial);
    auto made = co_await std::move(making);
    if (!self)
        co_return std::nullopt;
    if (!made) {
        RecognitionError error = made.error();
        // Said plainly: the cloud was refused on purpose, so nothing recognises it here.
        if (start.secureField && chosen.isCloud())
            error.description = QStringLiteral("パスワード欄のため、クラウドへは送らず端末内で認識しようとしましたが、できませんでした（") +
                                error.description + QStringLiteral("）");
        co_return unexpected(std::move(error));
    }
    sessions.recognising = *made;
    co_return sessions;
}

double RecognitionPlan::audioSeconds(const std::optional<QString>& path) const
{
    if (m_audioDuration)
        return m_audioDuration->audioSeconds(path);
    return WavDuration().audioSeconds(path);
}

QCoro::Task<std::optional<RecognitionPlan::Outcome>> RecognitionPlan::run(Recording rec, Reports reports)
{
    QPointer<RecognitionPlan> self(this);
    Recognition r;
    auto cancelled = [&reports] { return reports.cancelled && reports.cancelled(); };
    auto progress = [&reports](const QString& text) {
        if (reports.progress)
            reports.progress(text);
    };
    Recogniser& onDevice = m_recognisers.onDevice();
    auto filePass = [this, &onDevice, path = rec.audioPath.value_or(QString())]() {
        return withTimeout(m_clock, kFilePassLimit,
                           [&onDevice, path](CancellationToken stop) { return onDevice.transcribeFile(path, stop); });
    };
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
            [[maybe_unused]] auto cancelling = session->cancel();
            co_return Outcome{Failure{onDeviceTimeout(kLiveSessionLimit), &onDevice, {}}};
        }
        if (!*result)
            co_return Outcome{Failure{result->error(), &onDevice, {}}};
        r.rawText = **result;
        r.engine = &onDevice;
        r.alreadyOnDevice = true;
        r.checkNote = session->finalNote();
    } else if (!rec.audioPath) {
        // Nothing was recorded to a file: its own error, whichever engine.
        co_return Outcome{
            Failure{{RecognitionError::What::Unavailable,
                     QStringLiteral("録音ファイルがないため認識できませんでした（もう一度お試しください）"),
                     QStringLiteral("no recording file")},
                    &recogniser(rec.engine), {}}};
    } else if (m_fullyOnDevice && m_fullyOnDevice()) {
        // Privacy mode is read now: switched on during a cloud recording, it keeps that recording here.
        if (!cancelled())
            progress(QStringLiteral("プライバシーモードのため、オンデバイスで認識中…"));
        if (audioSeconds(rec.audioPath) > 0) {
            auto passing = filePass();
            const auto result = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            if (!result)
                co_return Outcome{Failure{onDeviceTimeout(kFilePassLimit), &onDevice, {}}};
            if (!*result)
                co_return Outcome{Failure{result->error(), &onDevice, {}}};
            r.rawText = **result;
        }
        r.engine = &onDevice;
        r.alreadyOnDevice = true;
    } else {
        // The chosen recogniser hears the recording; a cloud one is marked
        // in the history before anything is sent.
        Recogniser& hearing = recogniser(rec.chosen);
        r.engine = &hearing;
        const QString token = hearing.historyToken();
        if (!token.isEmpty())
            r.cloudSent.insert(token);
        const QString path = *rec.audioPath;
        const double seconds = rec.recordedSeconds.value_or(0);
        auto passing = withTimeout(m_clock, kCloudUploadLimit, [&hearing, path, seconds](CancellationToken stop) {
            return hearing.transcribeRecording(path, seconds, stop);
        });
        const auto result = co_await std::move(passing);
        if (!self)
            co_return std::nullopt;
        if (result && *result) {
            r.rawText = (*result)->text;
            r.transferNote = (*result)->transferNote;
        } else {
            const RecognitionError error =
                !result ? RecognitionError{RecognitionError::What::TimeLimit, RecognitionTimeout::description(),
                                           limitCause(QStringLiteral("クラウドへの送信"), kCloudUploadLimit), true}
                        : result->error();
            if (!error.audioSent && !token.isEmpty())
                r.cloudSent.remove(token);
            if (!shouldRetryOnDevice(QString(), false) || cancelled())
                co_return Outcome{Failure{error, &hearing, r.cloudSent}};
            progress(QStringLiteral("クラウド認識が使えないので、オンデバイスで認識しています…"));
            auto passing = filePass();
            const auto rescued = co_await std::move(passing);
            if (!self)
                co_return std::nullopt;
            const std::optional<QString> text = valueInTime(rescued);
            if (!text || text::isBlank(*text))
                co_return Outcome{Failure{error, &hearing, r.cloudSent}};
            DiagnosticLog::write(RecognitionRetryPolicy::rescuedAfterErrorLogLine(text::characterCount(*text),
                                                                                  rec.recordedSeconds, error.cause));
            r.rawText = *text;
            r.engine = &onDevice;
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
        const QString text = valueInTime(retried).value_or(QString());
        if (!text::isBlank(text)) {
            DiagnosticLog::write(RecognitionRetryPolicy::retriedLogLine(text::characterCount(text), rec.recordedSeconds));
            r.rawText = text;
            r.engine = &onDevice;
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
        const QString heard = valueInTime(checked).value_or(QString());
        if (const auto filled = DroppedNumberRescue::fill(r.rawText, heard)) {
            DiagnosticLog::write(DroppedNumberRescue::filledLogLine(filled->filled));
            r.rawText = filled->text;
        } else {
            DiagnosticLog::write(DroppedNumberRescue::notFilledLogLine());
        }
    }

    r.recognizedAt = m_clock.now();
    if (cancelled())
        co_return Outcome{Cancelled{r.engine, r.cloudSent}};
    co_return Outcome{std::move(r)};
}

} // namespace veskaro
