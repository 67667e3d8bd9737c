// SPDX-License-Identifier: MIT
// The Privacy page of the settings window, over PrivacySettingsModel.
#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QLabel;

namespace veskaro {

class HelpNavigator;
class PrivacySettingsModel;

class PrivacySettingsTab : public QWidget {
    Q_OBJECT
public:
    PrivacySettingsTab(PrivacySettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                       QWidget* parent = nullptr);

    void refresh();

private:
    PrivacySettingsModel& m_model;
    QCheckBox* m_privacyMode;
    QLabel* m_glyph;
    QLabel* m_title;
    QLabel* m_detail;
};

} // namespace veskaro
