// SPDX-License-Identifier: MIT
// The end of a recording: the stop that hands the dictation to its finish
// task and opens the 3 s window in which Esc still keeps the text out, the
// cancel that leaves nothing behind, and the clean-up of a finish cancelled
// by Esc. Either way a cancelled dictation keeps no recording; its history
// text survives only to record that audio or text already left the device.
#include <QFile>
#include <QPointer>
#include <QUuid>

#include "app/app_controller_finish.h"
#include "app/session_report_texts.h"
#include "core/audio/feedback_sounds.h"
#include "core/audio/system_audio_muter.h"
#include "core/audio/tap_relay.h"
#include "core/audio/wav_duration.h"
#include "core/history/history_text.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

using Kind = AppController::Status::Kind;
using namespace std::chrono_literals;

namespace {

constexpr auto kCancelWindow = 3s;

} // namespace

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

DictationEngines& AppController::engines()
{
    if (m_services.dictationEngines)
        return *m_services.dictationEngines;
    if (!m_ownEngines) {
        auto keyPresent = m_services.elevenLabsKeyPresent;
        m_ownEngines = std::make_unique<RealDictationEngines>(m_services.engine, m_services.elevenLabs,
                                                              m_services.claudeFormatter, m_services.onDeviceFormatter,
                                                              std::move(keyPresent));
    }
    return *m_ownEngines;
}

double AppController::audioSeconds(const std::optional<QString>& path) const
{
    if (m_services.audioDuration)
        return m_services.audioDuration->audioSeconds(path);
    return WavDuration().audioSeconds(path);
}

bool AppController::finishCancelled(const QString& finishID) const
{
    return m_requestedFinishCancelIDs.contains(finishID);
}

void AppController::finishRecording()
{
    // A stop that arrives while no recording runs (a key bounce, a late push-to-talk release) does nothing.
    if (m_status.kind != Kind::Recording)
        return;
    auto snapshot = std::make_shared<FinishSnapshot>();
    snapshot->finishBeganAt = m_clock.now();
    m_pttRecording = false;
    // The preview only fed the panel; the cloud recognises the file.
    if (auto preview = std::exchange(m_previewSession, nullptr))
        [[maybe_unused]] auto cancelling = preview->cancel();
    snapshot->session = std::exchange(m_session, nullptr);
    setStatus(Status::processing(QStringLiteral("認識中…")));
    // The session hears the recording up to its last buffer.
    if (m_services.recorder)
        m_services.recorder->stop();
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && shouldPlayFeedbackSounds() && m_services.feedbackSounds)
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
    snapshot->engine = effectiveEngineKind();
    snapshot->isMeasurement = m_voiceMeasurement.has_value();
    snapshot->measurementStartedAt = m_voiceMeasurement ? m_voiceMeasurement->startedAt : std::nullopt;
    snapshot->spokenCommands = m_activeSpokenCommands;
    snapshot->autoModeAtStart = m_autoModeAtStart;
    snapshot->resolvedMode = m_activeResolved;
    snapshot->claudeFormattingAllowed = m_activeClaudeFormattingAllowed;
    snapshot->secureField = m_activeSecureField;
    snapshot->screenContext = m_screenContext;
    // Only the application in front at the start may receive an unverified paste.
    if (m_frontAppPidAtStart) {
        TextInserter::UnverifiedPastePermission permission;
        for (const QString& id : m_settings.unverifiedPasteAppIds())
            permission.allowedAppIds.insert(id);
        permission.recordingStartPid = *m_frontAppPidAtStart;
        snapshot->unverifiedPaste = permission;
    }
    // A measurement gets no cancel window.
    snapshot->finishID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!snapshot->isMeasurement) {
        m_cancellableFinishID = snapshot->finishID;
        syncCancelKey();
    }
    scheduleFinishCancelWindowTimeout(snapshot->finishID);
    [[maybe_unused]] auto finishing = runFinish(snapshot);
}

void AppController::scheduleFinishCancelWindowTimeout(const QString& finishID)
{
    QPointer<AppController> self(this);
    m_cancelWindowTimers[finishID] = m_clock.schedule(kCancelWindow, [self, finishID] {
        if (!self)
            return;
        // A later finish's window is never closed by this one's timer.
        if (self->m_cancellableFinishID == finishID) {
            self->m_cancellableFinishID.reset();
            self->syncCancelKey();
        }
        self->m_cancelWindowTimers.erase(finishID);
    });
}

void AppController::cancelRecording()
{
    // Nothing to cancel unless a recording runs; a finish has its own cancel window.
    if (m_status.kind != Kind::Recording)
        return;
    m_pttRecording = false;
    if (m_services.recorder)
        m_services.recorder->stop();
    if (m_services.audioMuter)
        m_services.audioMuter->restore();
    if (!m_isMeasurementRecording && shouldPlayFeedbackSounds() && m_services.feedbackSounds)
        m_services.feedbackSounds->playStop();
    m_isMeasurementRecording = false;
    const std::optional<QString> audioPath = m_services.recorder ? m_services.recorder->filePath() : std::nullopt;
    auto session = std::exchange(m_session, nullptr);
    auto preview = std::exchange(m_previewSession, nullptr);
    if (auto relay = std::exchange(m_relay, nullptr))
        relay->close();
    // The time of the cancel lets a key bounce right after it be ignored.
    setStatus(Status::idle());
    m_lastCanceledAt = m_clock.now();
    if (m_voiceMeasurement) {
        const VoiceMeasurement taken = std::move(*m_voiceMeasurement);
        m_voiceMeasurement.reset();
        if (taken.onError)
            taken.onError(QStringLiteral("測定を中止しました"));
    }
    // No realtime session is ever opened, so no audio reached the cloud.
    const std::optional<QString> trace = SessionReport::canceledRecordingTrace(/*realtimeSentAudio=*/false);
    for (const auto& taken : {session, preview}) {
        if (taken)
            [[maybe_unused]] auto cancelling = taken->cancel();
    }
    if (audioPath) {
        if (trace) {
            writeHistoryText(*audioPath, *trace);
            refreshStatsTeaser();
        }
        QFile::remove(*audioPath);
    }
}

void AppController::finishCanceledCleanup(const std::optional<QString>& audioPath, EngineKind engine,
                                          const QSet<QString>& cloudSent, bool secureField)
{
    DiagnosticLog::write(QStringLiteral("取り消した確定の後始末（痕跡") +
                         (cloudSent.isEmpty() ? QStringLiteral("なし") : QStringLiteral("あり")) +
                         QStringLiteral("・音声削除）"));
    const std::optional<QString> content = HistoryText::cloudOnlyContent(
        engine == EngineKind::ElevenLabsScribe ? QStringLiteral("elevenlabs") : QStringLiteral("apple"), cloudSent);
    if (!audioPath)
        return;
    const QString path = *audioPath;
    const std::optional<QString> written = content;
    runInBackground([path, written, secureField] {
        if (written)
            writeHistoryText(path, *written);
        if (secureField)
            removeSecureRecording(path);
        else
            QFile::remove(path);
    });
    if (content)
        refreshStatsTeaser();
}

void AppController::finishTaskDefer(const QString& finishID)
{
    if (m_cancellableFinishID == finishID) {
        m_cancellableFinishID.reset();
        syncCancelKey();
    }
    m_requestedFinishCancelIDs.remove(finishID);
    --m_runningFinishTasks;
    Q_EMIT finishTaskEnded();
}

} // namespace veskaro
