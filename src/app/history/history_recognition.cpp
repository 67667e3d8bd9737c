// SPDX-License-Identifier: MIT
#include "app/history/history_recognition.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/dictation/recognition_plan.h"
#include "app/dictation/session_report_texts.h"
#include "app/dictation/time_limits.h"
#include "core/audio/wav_duration.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/kit/detached.h"
#include "core/kit/files.h"
#include "core/kit/text.h"
#include "core/platform/pasteboard.h"
#include "core/recognition/common/recogniser.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// The history dates an entry by its newest file: a text written now would
// date the recording now. It takes the recording's own time instead, so the
// entry keeps its time and its place in the list.
void keepRecordingTime(const QString& audioPath)
{
    const QDateTime recorded = QFileInfo(audioPath).lastModified();
    if (!recorded.isValid())
        return;
    QFile text(HistoryText::sidecarPath(audioPath));
    if (text.open(QIODevice::ReadWrite))
        text.setFileTime(recorded, QFileDevice::FileModificationTime);
}

} // namespace

namespace {

// The text of one pass, or why there is none.
struct Pass {
    std::optional<QString> text;
    RecognitionError failure;
};

using Done = std::function<void(HistoryRecognition&, Pass, Recogniser&)>;

// What the recording's history text already says left the device: its
// "cloudsent" tokens and every other sign of an upload or a cloud formatter.
QSet<QString> earnedCloudTokens(const std::optional<QString>& content)
{
    if (!content)
        return {};
    QSet<QString> tokens = HistoryText::parse(*content).cloudSentTokens();
    const HistoryText::Parsed::CloudEvidence evidence = HistoryText::cloudEvidence(*content);
    if (evidence.audio)
        tokens.insert(HistoryText::Parsed::scribeToken);
    if (evidence.text)
        tokens.insert(HistoryText::Parsed::claudeToken);
    return tokens;
}

// Takes its arguments by value: it outlives the call that started it. They
// are named values at the call and moved into the frame here, as the time
// limits' race does: g++ 12 destroys a temporary argument of a coroutine twice.
Detached recognizeDetached(QPointer<HistoryRecognition> selfArgument, HistoryRecognition::Services servicesArgument,
                           QString pathArgument, Done doneArgument)
{
    const QPointer<HistoryRecognition> self = std::move(selfArgument);
    const HistoryRecognition::Services services = std::move(servicesArgument);
    const QString path = std::move(pathArgument);
    const Done done = std::move(doneArgument);
    Recogniser& engine = services.engineNow();
    Pass pass;
    // An upload has the dictation's limit; a pass on this computer takes longer.
    const bool cloud = engine.isCloud();
    const double limit = cloud ? RecognitionPlan::kCloudUploadLimit : RecognitionPlan::kFilePassLimit;
    const double seconds = WavDuration().audioSeconds(path);
    // Made first and then awaited: g++ 12 mishandles a temporary inside a co_await.
    auto passing = withTimeout(*services.clock, limit, [&engine, path, seconds](CancellationToken stop) {
        return engine.transcribeRecording(path, seconds, stop);
    });
    const auto raced = co_await std::move(passing);
    if (!raced) {
        // An upload that ran out of time may well have been heard.
        pass.failure = {RecognitionError::What::TimeLimit,
                        cloud ? RecognitionTimeout::description() : RecognitionTimeout::onDeviceDescription(),
                        (cloud ? QStringLiteral("クラウドへの送信が上限の%1秒を過ぎた")
                               : QStringLiteral("端末内の認識が上限の%1秒を過ぎた"))
                            .arg(limit),
                        /*audioSent=*/cloud};
    } else if (!*raced) {
        pass.failure = raced->error();
    } else {
        pass.text = (*raced)->text;
    }
    if (self)
        done(*self, std::move(pass), engine);
}

} // namespace

HistoryRecognition::HistoryRecognition(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    if (!m_services.log)
        m_services.log = [](const QString& line) { DiagnosticLog::write(line); };
}

HistoryRecognition::~HistoryRecognition() = default;

void HistoryRecognition::recognize(const QString& audioPath)
{
    if (m_running || audioPath.isEmpty() || !m_services.clock || !m_services.engineNow)
        return;
    m_running = audioPath;
    m_lastOutcome.reset();
    if (m_services.recordingsInUse)
        m_hold = m_services.recordingsInUse->hold(audioPath);
    Q_EMIT changed();
    QPointer<HistoryRecognition> self(this);
    Done done = [audioPath](HistoryRecognition& self, Pass pass, Recogniser& engine) {
        const QString historyEngine = engine.rawValue();
        const QString sidecarPath = HistoryText::sidecarPath(audioPath);
        std::optional<QString> earlier;
        if (const auto read = files::readAll(sidecarPath))
            earlier = QString::fromUtf8(*read);
        const QSet<QString> earned = earnedCloudTokens(earlier);
        QSet<QString> cloudSent = earned;
        const QString token = engine.historyToken();
        const bool audioSent = pass.text || pass.failure.audioSent;
        if (audioSent && !token.isEmpty())
            cloudSent.insert(token);
        auto write = [&self, &sidecarPath, &audioPath](const QString& content) {
            const auto written = HistoryText::write(sidecarPath, content);
            if (!written)
                self.m_services.log(QStringLiteral("再認識した履歴テキストを書き込めませんでした（") +
                                    written.error().detail + QStringLiteral("）"));
            else
                keepRecordingTime(audioPath);
            return bool(written);
        };
        // Without a text of its own the recording's history text only learns
        // that this pass's audio left the device too, as a dictation's does;
        // a history text with a final text is never replaced by that.
        auto noteUpload = [&] {
            if (cloudSent != earned && !(earlier && HistoryText::finalText(*earlier)))
                if (const auto content = HistoryText::cloudOnlyContent(historyEngine, cloudSent))
                    return write(*content);
            return false;
        };
        if (!pass.text) {
            const RecognitionError& failure = pass.failure;
            self.m_services.log(SessionReport::recognitionFailedLine(failure, engine.logName(), /*again=*/true));
            noteUpload();
            HistoryFailureNote::write(audioPath, SessionReport::recognitionFailureNote(failure));
            self.finish(audioPath, failure.description, /*historyChanged=*/true);
            return;
        }
        FinishedText finished;
        finished.finalText = *pass.text;
        if (self.m_services.finishText)
            finished = self.m_services.finishText(*pass.text);
        const QString& finalText = finished.finalText;
        if (text::isBlank(*pass.text) || text::isBlank(finalText)) {
            self.m_services.log(QStringLiteral("再認識したが、聞き取れなかった（") + engine.logName() + QStringLiteral("）"));
            const bool noted = noteUpload();
            self.finish(audioPath, kNothingHeardText, /*historyChanged=*/noted);
            return;
        }
        HistoryText::Record record = finished.historyRecord();
        record.raw = *pass.text;
        record.engine = historyEngine;
        record.cloudSent = cloudSent;
        if (write(HistoryText::compose(record)))
            HistoryFailureNote::remove(audioPath);
        if (self.m_services.pasteboard)
            self.m_services.pasteboard->setText(finalText);
        self.m_services.log(QStringLiteral("履歴の録音を再認識した（") + engine.logName() + QStringLiteral("、")
                            + QString::number(text::characterCount(finalText)) + QStringLiteral(" 文字）"));
        self.finish(audioPath, kCopiedText, /*historyChanged=*/true);
    };
    QString path = audioPath;
    recognizeDetached(self, m_services, path, done);
}

void HistoryRecognition::finish(const QString& audioPath, const QString& outcome, bool historyChanged)
{
    m_running.reset();
    m_lastOutcome = outcome;
    // Its text (or note) is written by now.
    m_hold.reset();
    Q_EMIT changed();
    if (historyChanged)
        Q_EMIT this->historyChanged(audioPath);
}

} // namespace veskaro
