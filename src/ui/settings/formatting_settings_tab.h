// SPDX-License-Identifier: MIT
// The Formatting page of the settings window, over FormattingSettingsModel.
#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace veskaro {

class FormattingSettingsModel;
class HelpNavigator;

class FormattingSettingsTab : public QWidget {
    Q_OBJECT
public:
    FormattingSettingsTab(FormattingSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                          QWidget* parent = nullptr);

    void refresh();

private:
    FormattingSettingsModel& m_model;
    QComboBox* m_mode;
    QCheckBox* m_formatter;
    QLabel* m_onDeviceHint;
    QCheckBox* m_digits;
    QCheckBox* m_emoji;
    QCheckBox* m_symbols;
};

} // namespace veskaro
