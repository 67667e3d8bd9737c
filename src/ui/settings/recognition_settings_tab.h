// SPDX-License-Identifier: MIT
// The Recognition page of the settings window, over RecognitionSettingsModel.
#pragma once

#include <functional>

#include <QWidget>

// Declares the Recognition page, whose controls are refreshed from a model that must outlive it.
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace veskaro {

class HelpNavigator;
class RecognitionSettingsModel;

class RecognitionSettingsTab : public QWidget {
    Q_OBJECT
public:
    RecognitionSettingsTab(RecognitionSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                           QWidget* parent = nullptr);

    void refresh();

private:
    RecognitionSettingsModel& m_model;
    QComboBox* m_microphone;
    QLabel* m_missingHint;
    QCheckBox* m_deepContext;
    QCheckBox* m_voiceNewline;
    // These two labels exist only when the model offers a speech model manager, so they start as
    // null and must be checked through m_model.models() before use.
    QLabel* m_missingModel = nullptr;
    QLabel* m_folderProblem = nullptr;
};

} // namespace veskaro
