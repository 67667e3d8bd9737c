// SPDX-License-Identifier: MIT
// The Shortcut page of the settings window, over ShortcutSettingsModel.
#pragma once

#include <functional>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace veskaro {

class HelpNavigator;
class ShortcutSettingsModel;

class ShortcutSettingsTab : public QWidget {
    Q_OBJECT
public:
    ShortcutSettingsTab(ShortcutSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                        QWidget* parent = nullptr);

    void refresh();

private:
    ShortcutSettingsModel& m_model;
    QComboBox* m_toggle;
    QLabel* m_toggleConflict;
    QLabel* m_toggleAlt;
    QCheckBox* m_micKey;
    QLabel* m_micKeyFailure;
    QCheckBox* m_pushToTalk;
    QWidget* m_pushToTalkRow;
    QComboBox* m_pushToTalkKey;
    QLabel* m_pushToTalkFn; // why fn is not among the keys
    QPushButton* m_register;
    QLabel* m_pushToTalkMoves = nullptr; // what turning push-to-talk on moved
    QLabel* m_pushToTalkAlt;
    QComboBox* m_copyLatest;
    QLabel* m_copyConflict;
    QLabel* m_copyAlt;
    QLabel* m_copyPasteKey;
    QCheckBox* m_spokenCommands;
};

} // namespace veskaro
