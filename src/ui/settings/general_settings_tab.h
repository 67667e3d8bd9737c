// SPDX-License-Identifier: MIT
// The General page of the settings window, over GeneralSettingsModel.
#pragma once

#include <functional>

#include <QWidget>

// Declares the General settings page, which keeps pointers to the controls that refresh() updates
// from the model or that its menu and row builders fill.
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace veskaro {

class GeneralSettingsModel;
class HelpNavigator;

class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsTab(GeneralSettingsModel& model, HelpNavigator& help, std::function<void()> openHelp,
                       QWidget* parent = nullptr);

    void refresh();

private:
    void fillAddMenu();
    void rebuildAppRows();

    // Held by reference, so the model must outlive the page.
    GeneralSettingsModel& m_model;
    QCheckBox* m_launch;
    QCheckBox* m_sounds;
    QCheckBox* m_wireless;
    QLabel* m_wirelessHint;
    QCheckBox* m_panel;
    QWidget* m_styleRow;
    QComboBox* m_style;
    QLabel* m_panelHint;
    QCheckBox* m_livePreview;
    QCheckBox* m_mute;
    QWidget* m_appRows;
    QVBoxLayout* m_appRowsLayout;
    // Id and title of each application row now on the page; rebuildAppRows() compares against it
    // to skip needless work.
    QStringList m_shownApps;
    QMenu* m_addMenu;
    QComboBox* m_retention;
    QCheckBox* m_historyCopy;
    QLabel* m_historyCopyHint;
    QCheckBox* m_sync;
    QLabel* m_syncWarning;
    QLabel* m_syncFolder;
    QLabel* m_syncProblem;
};

} // namespace veskaro
