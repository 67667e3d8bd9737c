// SPDX-License-Identifier: MIT
// The field reads a paste from this process: everything after the insertion
// waits until it has, so that none of it delays the text.
#include "app/dictation/dictation_delivery.h"

#include <coroutine>
#include <type_traits>

#include <QFile>
#include <QPointer>
#include <QThreadPool>

#include "app/dictation/session_report_texts.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/kit/files.h"
#include "core/shell/diagnostic_log.h"
#include "core/text/emoji_palette_trigger.h"

namespace veskaro {

namespace {

// Waits for one of the inserter's moments (its read ahead, its hand-over),
// without holding up this thread; goes straight on when it comes at once.
struct InserterMoment {
    TextInserter& inserter;
    void (TextInserter::*after)(std::function<void()>);

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> waiting)
    {
        struct State {
            bool suspended = false;
            bool done = false;
        };
        auto state = std::make_shared<State>();
        (inserter.*after)([state, waiting] {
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
// Awaited as a temporary: it must own nothing (tests/coroutines says why).
static_assert(std::is_trivially_destructible_v<InserterMoment>);

} // namespace

DictationDelivery::DictationDelivery(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
}

void DictationDelivery::background(std::function<void()> job)
{
    if (m_deps.runInBackground)
        m_deps.runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

void DictationDelivery::readAhead()
{
    if (m_deps.inserter)
        m_deps.inserter->readAhead();
}

QCoro::Task<void> DictationDelivery::deliver(StoppedRecording s, RecognitionPlan::Recognition r, FinishedText st)
{
    QPointer<DictationDelivery> self(this);
    InsertionUndo& undo = m_deps.undo;
    TextInserter* inserter = m_deps.inserter;
    const QString& text = st.finalText;
    // A password field's text goes nowhere but the field: not into the menu,
    // a notice, the history, the log or the undo. The field of the start
    // decides, and so does the inserter's answer.
    bool password = s.choices.secureField;
    // The menu's line waits for the outcome: the field may turn out to be a
    // password field only now.
    if (text.isEmpty() || !inserter)
        Q_EMIT lastTextChanged(password ? QString() : text);
    const std::optional<QString> cloudLine = HistoryText::cloudSentLine(r.cloudSent);
    const bool worthRecording = !text.isEmpty() || cloudLine.has_value();
    std::optional<TextInserter::Outcome> outcome;
    if (!text.isEmpty() && inserter) {
        if (password)
            undo.notePasswordDictation();
        else
            undo.noteDictationAttempt(text);
        const auto secrecy = password ? TextInserter::Secrecy::Secret : TextInserter::Secrecy::Ordinary;
        if (st.commands.copyOnly) {
            const SessionReport::CopyOnlyLines lines =
                SessionReport::copyOnlyLines(inserter->copyOnly(text, secrecy), password);
            Q_EMIT lastTextChanged((password ? QString() : text) + lines.note);
            if (lines.notice)
                Q_EMIT noticeRequested(*lines.notice, /*isConfirmation=*/false);
            undo.setAvailability(UndoAvailability::None);
        } else {
            co_await InserterMoment{*inserter, &TextInserter::afterReadAhead};
            if (!self)
                co_return;
            if (m_deps.pushToTalk)
                m_deps.pushToTalk->suppress(0.5);
            outcome = inserter->insert(text, s.unverifiedPaste, secrecy);
            if (m_deps.tracksFrontApplication)
                undo.setTargetPid(inserter->lastInsertionPid());
            co_await InserterMoment{*inserter, &TextInserter::afterHandOver};
            if (!self)
                co_return;
            for (Recogniser* recogniser : m_deps.recognisers.all())
                recogniser->releaseSpent();
            const SessionReport::InsertionOutcomeLines lines =
                SessionReport::insertionOutcomeLines(*outcome, /*fromEmojiPalette=*/false, password);
            undo.setAvailability(undoAvailabilityOf(lines.undo));
            if (lines.noteReplacesText && !password) {
                password = true;
                undo.notePasswordDictation();
            }
            // The text first, what happened to it after.
            Q_EMIT lastTextChanged(password ? lines.note : text + lines.note);
            if (lines.notice)
                Q_EMIT noticeRequested(*lines.notice, /*isConfirmation=*/false);
        }
        undo.announce();
    }
    // A slow finish leaves one line saying which stage took the time.
    const SessionReport::FinishTimes times{s.finishBeganAt, s.recordingStoppedAt, r.recognizedAt, st.preprocessedAt,
                                           st.formattedAt,  st.postProcessedAt,  m_deps.clock.now()};
    if (const auto line = SessionReport::slowFinishLine(times, r.textEngine().logName(), st.formatter, st.formattedLines,
                                                         r.transferNote))
        DiagnosticLog::write(*line);
    if (st.emojiRequest) {
        Q_EMIT emojiPaletteRequested(st.emojiRequest->categoryID);
        if (text.isEmpty())
            Q_EMIT lastTextChanged(QStringLiteral("（") + EmojiPaletteTrigger::historyLabel(*st.emojiRequest) +
                                   QStringLiteral("を開きました）"));
    }
    // The user learns that the cloud failed even when the device saved the dictation.
    const bool secureOutcome = outcome && outcome->kind == TextInserter::Outcome::Kind::SecureField;
    if (r.rescuedFromCloudError && !secureOutcome) {
        if (const QString shown = m_deps.lastText(); !shown.isEmpty())
            Q_EMIT lastTextChanged(shown + QStringLiteral("（クラウド認識が使えなかったので、オンデバイスで認識しました）"));
    }
    // An empty result says why (too short, silent, or emptied on purpose) instead of doing nothing.
    if (const auto empty = SessionReport::emptyResultOutcome(text.isEmpty(), s.recordingStartedAt, s.recordingStoppedAt,
                                                             s.signal, st.intentionallyEmptied)) {
        Q_EMIT lastTextChanged(empty->lastText);
        Q_EMIT noticeRequested(empty->notice, empty->isConfirmation);
    }
    // Such a dictation keeps neither its audio nor its text.
    if (password && s.audioPath) {
        removeSecureRecording(*s.audioPath);
        if (const auto content = HistoryText::cloudOnlyContent(r.historyEngine(), r.cloudSent))
            writeHistoryText(*s.audioPath, *content);
        if (worthRecording)
            Q_EMIT historyChanged();
    } else if (worthRecording) {
        if (s.audioPath) {
            HistoryText::Record record = st.historyRecord();
            record.raw = r.rawText;
            record.engine = r.historyEngine();
            record.cloudSent = r.cloudSent;
            record.check = r.checkNote;
            writeHistoryText(*s.audioPath, HistoryText::compose(record));
        }
        Q_EMIT historyChanged();
    }
}

void DictationDelivery::discard(const std::optional<QString>& audioPath, const Recogniser& engine,
                                const QSet<QString>& cloudSent, bool secureField)
{
    DiagnosticLog::write(QStringLiteral("取り消した確定の後始末（痕跡") +
                         (cloudSent.isEmpty() ? QStringLiteral("なし") : QStringLiteral("あり")) +
                         QStringLiteral("・音声削除）"));
    if (!audioPath)
        return;
    const std::optional<QString> content = HistoryText::cloudOnlyContent(engine.rawValue(), cloudSent);
    background([path = *audioPath, content, secureField] {
        if (content)
            writeHistoryText(path, *content);
        if (secureField)
            removeSecureRecording(path);
        else
            QFile::remove(path);
    });
    if (content)
        Q_EMIT historyChanged();
}

void DictationDelivery::noteFailure(const StoppedRecording& s, const RecognitionPlan::Failure& failure)
{
    if (!s.audioPath)
        return;
    if (const auto content = HistoryText::cloudOnlyContent(failure.engine->rawValue(), failure.cloudSent)) {
        writeHistoryText(*s.audioPath, *content);
        Q_EMIT historyChanged();
    }
    // A password field's recording is kept nowhere, whatever ended the dictation.
    if (s.choices.secureField)
        removeSecureRecording(*s.audioPath);
    else
        // The history names the reason; the advice stays in the status line.
        HistoryFailureNote::write(*s.audioPath,
                                  SessionReport::recognitionFailureNote(failure.error));
}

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

} // namespace veskaro
