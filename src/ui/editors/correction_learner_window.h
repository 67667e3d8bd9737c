// SPDX-License-Identifier: MIT
// The correction-learner window, "入力を修正して学習": the latest dictation in
// an editor to correct, the pairs found between the two texts to choose
// from, and the outcome of registering them. It shows one of three screens
// after CorrectionLearnerModel's phase; every decision is the model's, except
// whether the extraction may use the cloud: privacy mode off and an Anthropic
// key stored (known once, and again when a key is saved or removed).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/editors/correction_learner_setup.h"
#include "core/kit/clock.h"
#include "ui/common/single_window_host.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QNetworkAccessManager;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace veskaro {

class AppController;
class CachedKeyPresence;
class KeyRing;
class UserDefaults;

class CorrectionLearnerWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Screen { EditingEmpty, Editing, Choosing, ChoosingEmpty, Done };

    CorrectionLearnerWindow(std::unique_ptr<CorrectionLearnerModel> model, CorrectionLearnerInputs inputs,
                            QWidget* parent = nullptr);
    ~CorrectionLearnerWindow() override;

    [[nodiscard]] CorrectionLearnerModel& model() const { return *m_model; }
    [[nodiscard]] Screen screen() const;
    // Privacy mode off, consent given and a key stored: the texts may go to Claude.
    [[nodiscard]] bool cloudAllowed() const;
    // Redraws what depends on the controller (privacy mode).
    void refreshNotice();

    // The pieces a test drives or checks.
    [[nodiscard]] QLabel* notice() const { return m_notice; }
    [[nodiscard]] QPlainTextEdit* editor() const { return m_editor; }
    [[nodiscard]] QPushButton* extractButton() const { return m_extract; }
    [[nodiscard]] QWidget* progress() const { return m_progress; }
    [[nodiscard]] QListWidget* candidateList() const { return m_list; }
    [[nodiscard]] QPushButton* registerButton() const { return m_register; }
    [[nodiscard]] QLabel* noPairsExplanation() const { return m_noPairsExplanation; }
    [[nodiscard]] QLabel* doneHeading() const { return m_doneHeading; }
    [[nodiscard]] QLabel* doneMessage() const { return m_doneMessage; }
    [[nodiscard]] QPushButton* closeButton() const { return m_close; }
    [[nodiscard]] QPushButton* copyButton() const;
    [[nodiscard]] QPushButton* backButton() const;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeEditingEmpty();
    QWidget* makeEditing();
    QWidget* makeChoosing();
    QWidget* makeChoosingEmpty();
    QWidget* makeDone();
    void showPhase();
    void fillCandidates();
    void copyCorrectedText();

    std::unique_ptr<CorrectionLearnerModel> m_model;
    CorrectionLearnerInputs m_inputs;
    CachedKeyPresence* m_claudeKey = nullptr;

    QStackedWidget* m_stack = nullptr;
    QLabel* m_notice = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QPushButton* m_copyEditing = nullptr;
    QPushButton* m_extract = nullptr;
    QWidget* m_progress = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_backChoosing = nullptr;
    QPushButton* m_register = nullptr;
    QPushButton* m_backEmpty = nullptr;
    QLabel* m_noPairsExplanation = nullptr;
    QLabel* m_doneHeading = nullptr;
    QLabel* m_doneMessage = nullptr;
    QPushButton* m_copyDone = nullptr;
    QPushButton* m_close = nullptr;
    bool m_filling = false;
};

// Builds the window over the controller, as the scene opens it. The network
// serves the learner and outlives the window.
[[nodiscard]] CorrectionLearnerWindow* makeCorrectionLearnerWindow(Clock& clock, AppController& controller,
                                                                   UserDefaults& defaults,
                                                                   QNetworkAccessManager& network,
                                                                   const KeyRing& keyRing);

using CorrectionLearnerWindowHost = SingleWindowHost<CorrectionLearnerWindow>;

} // namespace veskaro
