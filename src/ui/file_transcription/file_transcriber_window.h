// SPDX-License-Identifier: MIT
// The window in which the user follows a file transcription, edits, copies
// and saves the transcript, asks for meeting minutes and works with them. It
// draws one page per state of the flow, follows the settings the flow reads
// while it is open, and forwards every action to it; the
// only state of its own is the edited texts, the "copied" flag and the
// confirmation before a transcript is sent. A file dropped on the window is
// transcribed like a chosen one. Closing the window stops nothing.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include <QWidget>

#include "app/file_transcription/file_transcription_state.h"

class QLabel;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QCheckBox;
class QStackedWidget;

namespace veskaro {

class Clock;
class FileTranscriptionFlow;
class Pasteboard;
class ScheduledCall;

class FileTranscriberWindow final : public QWidget {
    Q_OBJECT
public:
    static inline const QString sceneId = QStringLiteral("file-transcriber");
    static inline const QString title = QStringLiteral("音声ファイルの文字起こし");
    static inline const QString confirmText = QStringLiteral(
        "文字起こしの全文を外部（Claude）へ送信して、議事録を作ります。いまの音声入力は文章を外部へ送らない設定ですが、この操作では送信されます。");

    FileTranscriberWindow(FileTranscriptionFlow& flow, Clock& clock, Pasteboard& pasteboard, QWidget* parent = nullptr);
    ~FileTranscriberWindow() override;

    // Asks before a transcript is sent for minutes when dictations keep text
    // on the device; true = "送信して作成". Tests replace it.
    std::function<bool()> confirmSummarize;

    // "m:ss" of the whole seconds since `startedAt`, minutes not capped.
    [[nodiscard]] static QString elapsedText(const QDateTime& startedAt, const QDateTime& now);
    // The file name without its last extension, then `suffix`.
    [[nodiscard]] static QString suggestedName(const QString& fileName, const QString& suffix);

    // Starts a run for one dropped local file; false for anything else.
    bool openDropped(const QMimeData& data);

    // The parts a test looks at.
    [[nodiscard]] QStackedWidget* pages() const { return m_pages; }
    [[nodiscard]] QPlainTextEdit* transcriptEditor() const { return m_transcriptEditor; }
    [[nodiscard]] QPlainTextEdit* summaryEditor() const { return m_summaryEditor; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildIdle();
    QWidget* buildRunning();
    QWidget* buildDone();
    QWidget* buildSummarizing();
    QWidget* buildSummarized();
    QWidget* buildFailed();
    void render();
    // The parts that follow the settings rather than the state: the cloud
    // warning, the speaker choice, whether minutes can be made.
    void renderSettings();
    void tick();
    void copy(const QString& text);
    void updateCopyLabels();
    void applyColors();

    FileTranscriptionFlow& m_flow;
    Clock& m_clock;
    Pasteboard& m_pasteboard;
    FileTranscriptionState m_shown;
    bool m_copied = false;
    // One per copy still waiting; each leaves the list when it has run.
    std::list<std::unique_ptr<ScheduledCall>> m_copyResets;
    std::unique_ptr<ScheduledCall> m_ticker;

    QStackedWidget* m_pages = nullptr;
    // idle
    QLabel* m_idleEngineWarning = nullptr;
    QWidget* m_speakerBox = nullptr;
    QCheckBox* m_speakerCheck = nullptr;
    QLabel* m_speakerHint = nullptr;
    QLabel* m_idleText = nullptr;
    // running
    QLabel* m_runningName = nullptr;
    QLabel* m_runningElapsed = nullptr;
    QLabel* m_runningNotice = nullptr;
    // done
    QLabel* m_doneName = nullptr;
    QLabel* m_doneCount = nullptr;
    QLabel* m_doneNotice = nullptr;
    QPlainTextEdit* m_transcriptEditor = nullptr;
    QPushButton* m_doneCopy = nullptr;
    QPushButton* m_summarize = nullptr;
    QLabel* m_summarizeUnavailable = nullptr; // why the minutes cannot be made now
    // summarizing
    QLabel* m_summarizingName = nullptr;
    QLabel* m_summarizingElapsed = nullptr;
    // summarized
    QLabel* m_summarizedName = nullptr;
    QLabel* m_summarizedCount = nullptr;
    QPlainTextEdit* m_summaryEditor = nullptr;
    QPushButton* m_summaryCopy = nullptr;
    // failed
    QLabel* m_failedIcon = nullptr;
    QLabel* m_failedMessage = nullptr;
    QList<QLabel*> m_secondaryLabels;
    QList<QLabel*> m_warningLabels;
};

} // namespace veskaro
