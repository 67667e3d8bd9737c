// SPDX-License-Identifier: MIT
// The first-run setup window: a checklist of what the user needs before the
// first dictation, in the order it has to be done (accessibility, the
// microphone, the microphone key, a field to try one dictation in, the
// desktop's key ring, tray and session, starting at login), each step with
// its live state from FirstRunSetupModel. Only displays and forwards.
#pragma once

#include <functional>
#include <memory>

#include <QWidget>

#include "app/controller/reentrancy_guard.h"
#include "app/first_run_setup/first_run_setup_model.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace veskaro {

class FirstRunSetupWindow final : public QWidget {
    Q_OBJECT
public:
    static const QString kWindowId; // "first-run-setup"
    // Opens another window by its identifier ("help", "ptt-key-capture").
    using OpenWindow = std::function<void(const QString& id)>;

    FirstRunSetupWindow(AppController& controller, std::unique_ptr<FirstRunSetupModel> model, OpenWindow openWindow,
                        QWidget* parent = nullptr);
    ~FirstRunSetupWindow() override;

    [[nodiscard]] FirstRunSetupModel& model() { return *m_model; }
    [[nodiscard]] QSize sizeHint() const override { return {620, 700}; }

    // For tests: the widgets a state shows or hides.
    struct Parts {
        QLabel* accessibilitySymbol;
        QLabel* accessibilityStatus;
        QLabel* accessibilityExplanation; // these three while it is off
        QWidget* accessibilityHelp;       // the buttons
        QLabel* accessibilityHint;
        QPushButton* enableAccessibility;
        QPushButton* accessibilitySettings;
        QLabel* microphoneSymbol;
        QLabel* microphoneStatus;
        QWidget* microphoneButtons;
        QPushButton* checkMicrophone;
        QPushButton* soundSettings;
        QLabel* microphoneHint;
        QCheckBox* micKey;
        QLabel* micKeyWarning;
        QLabel* recognitionSymbol;
        QLabel* recognitionStatus;
        QWidget* recognitionModels; // the offered model's download row, or nothing
        QLabel* formattingSymbol;
        QLabel* formattingStatus;
        QWidget* formattingButtons;
        QPushButton* formatWithoutModel;
        QPushButton* lookForServer;
        QLabel* formattingHint;
        QLabel* trySymbol;
        QLabel* tryStatus;
        QLabel* tryInstruction;
        QPlainTextEdit* tryField;
        QLabel* pushToTalkHint;
        QPushButton* pushToTalkButton;
        QLabel* keyRingSymbol;
        QLabel* keyRingStatus;
        QLabel* traySymbol;
        QLabel* trayStatus;
        QLabel* sessionSymbol;
        QLabel* sessionStatus;
        QCheckBox* launchAtLogin;
        QCheckBox* suppressAutoShow;
        QPushButton* help;
        QPushButton* close;
    };
    [[nodiscard]] const Parts& parts() const { return m_parts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void render();
    void fitPage();

    AppController& m_controller;
    std::unique_ptr<FirstRunSetupModel> m_model;
    OpenWindow m_openWindow;
    ReentrancyGuard m_command;
    Parts m_parts{};
    QScrollArea* m_scroll = nullptr;
    QWidget* m_page = nullptr;
};

} // namespace veskaro
