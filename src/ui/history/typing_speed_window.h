// SPDX-License-Identifier: MIT
// The typing-speed test window, "入力速度をはかる": the sample sentence, the
// typing test with its countdown and editor, the voice test, the comparison
// bars and the write of the typing speed to the statistics. Shows
// TypingSpeedModel's state; its widgets are made once and updated in place so
// the editor keeps its text, caret and input method while the test runs.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "ui/common/single_window_host.h"

#include "app/history/typing_speed_model.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QProgressBar;

namespace veskaro {

class ShareBar;

class TypingSpeedWindow : public QWidget {
    Q_OBJECT
public:
    TypingSpeedWindow(TypingSpeedModel::Services services, QWidget* parent = nullptr);
    ~TypingSpeedWindow() override;

    [[nodiscard]] TypingSpeedModel& model() const { return *m_model; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void finishByShortcut();
    void fillResultRow(QWidget* row, const std::optional<TypingSpeedMetrics::SpeedResult>& result);

    TypingSpeedModel* m_model;
    QLabel* m_prompt;
    QPushButton* m_newPrompt;
    // typing
    QWidget* m_typingResultRow;
    QPushButton* m_typingRetry;
    QLabel* m_typingInstruction;
    QLabel* m_countdown;
    QPlainTextEdit* m_editor;
    QWidget* m_elapsedRow;
    QLabel* m_elapsed;
    QPushButton* m_finish;
    QPushButton* m_start;
    // voice
    QLabel* m_voiceInstruction;
    QPushButton* m_voiceStart;
    QLabel* m_voiceError;
    QWidget* m_voiceResultRow;
    QLabel* m_voiceWarning;
    QPushButton* m_voiceRetry;
    QWidget* m_preparingRow;
    QWidget* m_recordingRow;
    QPushButton* m_voiceStop;
    QWidget* m_processingRow;
    // comparison
    QGroupBox* m_comparison;
    QLabel* m_barLabels[2];
    QWidget* m_barTracks[2];
    QWidget* m_reflectBlock;
    QLabel* m_reflectParagraph;
    QPushButton* m_reflect;
    QWidget* m_reflected;
};

using TypingSpeedWindowHost = SingleWindowHost<TypingSpeedWindow>;

} // namespace veskaro
