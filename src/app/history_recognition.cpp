// SPDX-License-Identifier: MIT
#include "app/history_recognition.h"

#include <QPointer>

#include "app/dictation_engines.h"
#include "app/recognition_plan.h"
#include "app/session_report_texts.h"
#include "app/time_limits.h"
#include "core/audio/wav_duration.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/kit/detached.h"
#include "core/kit/text.h"
#include "core/shell/diagnostic_log.h"
#include "core/platform/pasteboard.h"

namespace veskaro {

namespace {

// The text of one pass, or why there is none.
struct Pass {
    // Set when the pass succeeded, even if the text is blank. When it is unset, `failure` holds
    // the reason.
    std::optional<QString> text;
    RecognitionError failure;
};

using Done = std::function<void(HistoryRecognition&, Pass, EngineKind)>;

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
    // Chosen once per pass, so a setting changed meanwhile affects neither the route nor the
    // engine recorded in the history. Without a chooser the pass stays on the device.
    const EngineKind engine = services.engineNow ? services.engineNow() : EngineKind::OnDevice;
    Pass pass;
    // The frame owns its copy of the services but only refers to the engines, which have to live
    // until the pass ends.
    DictationEngines& engines = services.engines();
    if (engine == EngineKind::OnDevice) {
        // Made first and then awaited: g++ 12 mishandles a temporary inside a co_await.
        auto passing = withTimeout(*services.clock, RecognitionPlan::kFilePassLimit,
                                   [&engines, path](CancellationToken stop) { return engines.transcribeFile(path, stop); });
        const auto raced = co_await std::move(passing);
        // Two layers to unpack: an empty outer value means the time limit won, and the inner one
        // holds either the text or the engine's own error.
        if (!raced) {
            pass.failure = {RecognitionError::What::TimeLimit, RecognitionTimeout::onDeviceDescription(),
                            QStringLiteral("the on-device pass ran past its limit of %1 s").arg(RecognitionPlan::kFilePassLimit)};
        } else if (!*raced) {
            pass.failure = raced->error();
        } else {
            pass.text = **raced;
        }
    } else {
        const double seconds = WavDuration().audioSeconds(path);
        auto uploading = withTimeout(*services.clock, RecognitionPlan::kCloudUploadLimit,
                                     [&engines, path, seconds](CancellationToken stop) {
                                         return engines.transcribeDictation(path, seconds, stop);
                                     });
        const auto raced = co_await std::move(uploading);
        if (!raced) {
            pass.failure = {RecognitionError::What::TimeLimit, RecognitionTimeout::description(),
                            QStringLiteral("the upload ran past its limit of %1 s").arg(RecognitionPlan::kCloudUploadLimit)};
        } else if (!*raced) {
            // The cloud path has its own error type; converting it lets `done` treat both engines
            // alike.
            pass.failure = raced->error().recognitionError();
        } else {
            pass.text = (*raced)->text;
        }
    }
    // If the object was destroyed during the wait, the pass ends here: no history is written and
    // the clipboard is left alone.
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

// Starts one pass over a recording and returns without waiting for its result. The callback below
// then logs the outcome, updates the history files and reports through finish().
void HistoryRecognition::recognize(const QString& audioPath)
{
    // One pass at a time: a request made while another runs is ignored, not queued.
    if (m_running || audioPath.isEmpty() || !m_services.clock || !m_services.engines)
        return;
    // Doubles as the busy flag until finish() clears it.
    m_running = audioPath;
    m_lastOutcome.reset();
    Q_EMIT changed();
    QPointer<HistoryRecognition> self(this);
    // Captures the path by value, because the caller's string may be gone when the pass ends. The
    // object comes in as a parameter, already checked for being alive.
    Done done = [audioPath](HistoryRecognition& self, Pass pass, EngineKind engine) {
        const QString historyEngine = rawValue(engine);
        if (!pass.text) {
            const RecognitionError& failure = pass.failure;
            self.m_services.log(SessionReport::recognitionFailedLine(failure, engine, /*again=*/true));
            // Leaves the reason with the recording, which is why this branch reports the history
            // as changed.
            HistoryFailureNote::write(audioPath, SessionReport::recognitionFailureNote(failure));
            self.finish(audioPath, failure.description, /*historyChanged=*/true);
            return;
        }
        // Silence is not a failure: no file is touched, so an earlier text or failure note for the
        // recording stays as it was.
        if (text::isBlank(*pass.text)) {
            self.m_services.log(QStringLiteral("再認識したが、聞き取れなかった（") + logName(engine) + QStringLiteral("）"));
            self.finish(audioPath, kNothingHeardText, /*historyChanged=*/false);
            return;
        }
        const std::shared_ptr<const CompiledDictionary> dictionary =
            self.m_services.dictionary ? self.m_services.dictionary() : nullptr;
        // Without a dictionary the text is only trimmed. The untrimmed original goes into `raw`
        // below.
        const QString finalText = dictionary ? dictionary->apply(*pass.text).trimmed() : pass.text->trimmed();
        HistoryText::Record record;
        record.raw = *pass.text;
        record.engine = historyEngine;
        // Only a pass through the cloud engine marks the record as sent; an on-device pass leaves
        // the set empty.
        if (engine == EngineKind::ElevenLabsScribe)
            record.cloudSent.insert(HistoryText::Parsed::scribeToken);
        // No step follows the dictionary here, so its output is also the final text.
        record.rules = finalText;
        record.finalText = finalText;
        const auto written = HistoryText::write(HistoryText::sidecarPath(audioPath), HistoryText::compose(record));
        // A failed write is logged but does not lose the text, which still goes to the clipboard.
        // The old failure note is removed only once the new text is on disk.
        if (!written)
            self.m_services.log(QStringLiteral("再認識した履歴テキストを書き込めませんでした（") + written.error().detail
                                + QStringLiteral("）"));
        else
            HistoryFailureNote::remove(audioPath);
        if (self.m_services.pasteboard)
            self.m_services.pasteboard->setText(finalText);
        self.m_services.log(QStringLiteral("履歴の録音を再認識した（") + logName(engine) + QStringLiteral("、")
                            + QString::number(text::characterCount(finalText)) + QStringLiteral(" 文字）"));
        self.finish(audioPath, kCopiedText, /*historyChanged=*/true);
    };
    QString path = audioPath;
    recognizeDetached(self, m_services, path, done);
}

void HistoryRecognition::finish(const QString& audioPath, const QString& outcome, bool historyChanged)
{
    // Cleared before the signals, so a listener may start the next recognition at once. For the
    // same reason `audioPath` must not refer to m_running itself; the callback passes its own
    // copy.
    m_running.reset();
    m_lastOutcome = outcome;
    Q_EMIT changed();
    // The parameter hides the signal of the same name, hence the explicit `this`.
    if (historyChanged)
        Q_EMIT this->historyChanged(audioPath);
}

} // namespace veskaro
