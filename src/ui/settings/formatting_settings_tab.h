// SPDX-License-Identifier: MIT
// The Formatting page of the settings window, over FormattingSettingsModel.
#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "app/settings/formatting_settings_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace veskaro {

class HelpNavigator;

class FormattingSettingsTab : public QWidget {
    Q_OBJECT
public:
    FormattingSettingsTab(FormattingSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                          QWidget* parent = nullptr);

    void refresh();
    [[nodiscard]] QLineEdit* localServerAddressField() const { return m_address; }

protected:
    // The server is asked again whenever the page comes into view.
    void showEvent(QShowEvent* event) override;

private:
    void applyAddress();

    FormattingSettingsModel& m_model;
    QList<FormattingSettingsModel::ModeChoice> m_modeChoices;
    QComboBox* m_mode;
    QCheckBox* m_formatter;
    QLabel* m_onDeviceHint;
    QCheckBox* m_digits;
    QCheckBox* m_emoji;
    QCheckBox* m_symbols;
    QLineEdit* m_address = nullptr;
    QLabel* m_addressRefused = nullptr;
    QComboBox* m_localModel = nullptr;
    QComboBox* m_serverKind = nullptr;
    QLabel* m_localStatus = nullptr;
    QLabel* m_installHint = nullptr;
};

} // namespace veskaro
