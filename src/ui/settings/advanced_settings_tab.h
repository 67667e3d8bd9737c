// SPDX-License-Identifier: MIT
// The Advanced page of the settings window, over AdvancedSettingsModel.
#pragma once

#include <functional>

#include <QWidget>

// Declares a settings page widget: the user's choices go to the model, and refresh() brings the
// model's state back into the widgets.
class QComboBox;
class QLabel;

namespace veskaro {

class AdvancedSettingsModel;
class HelpNavigator;

class AdvancedSettingsTab : public QWidget {
    Q_OBJECT
public:
    AdvancedSettingsTab(AdvancedSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                        QWidget* parent = nullptr);

    void refresh();

private:
    // Held by reference, so the model must outlive the page.
    AdvancedSettingsModel& m_model;
    QComboBox* m_engine;
    QLabel* m_engineHint;
    QComboBox* m_threads;
    QComboBox* m_device;
    QComboBox* m_formatter;
    QLabel* m_formatterHint;
    QWidget* m_engineSwitchOffer;
};

} // namespace veskaro
