// SPDX-License-Identifier: MIT
// The settings window, "Veskaro 設定": a sidebar of the six sections and the
// page of the selected one. Each page binds straight to the controller; the
// window keeps only the selection, which starts on "一般" in every new window
// (a cleared selection shows the General page too, never an empty area).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/settings/general_settings_model.h"
#include "app/settings/settings_section.h"
#include "platform/subscription.h"
#include "ui/single_window_host.h"

class QListWidget;
class QSplitter;
class QStackedWidget;

namespace veskaro {

class AppController;
class HelpNavigator;
class KeyRing;
class OnDeviceFormatter;
class SpeechModelManager;
class OnDeviceLanguageModel;
class Workspace;

struct SettingsWindowServices {
    AppController* controller = nullptr;
    HelpNavigator* helpNavigator = nullptr;
    // Opens a window by its identifier ("help", "custom-modes-editor",
    // "ptt-key-capture"), bringing the program to the front.
    std::function<void(const QString&)> openWindow;
    GeneralSettingsModel::Services general;
    // Why the on-device language model cannot run now; nothing when it can.
    std::function<std::optional<QString>()> onDeviceUnavailableText;
    // The on-device recogniser's models, for the Recognition page; none: no models section.
    SpeechModelManager* speechModels = nullptr;
    // The on-device model server behind it, whose settings the Formatting page holds.
    OnDeviceLanguageModel* localModel = nullptr;
    // The API keys' store, for the Advanced page's key rows.
    KeyRing* keyRing = nullptr;
};

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static const QString kWindowId; // "settings"

    explicit SettingsWindow(const SettingsWindowServices& services, QWidget* parent = nullptr);

    [[nodiscard]] std::optional<SettingsSection> selection() const;
    void select(std::optional<SettingsSection> section);
    // The page shown now.
    [[nodiscard]] QWidget* currentPage() const;
    [[nodiscard]] QWidget* page(SettingsSection section) const;
    [[nodiscard]] QListWidget* sidebar() const { return m_sidebar; }
    [[nodiscard]] QSplitter* splitter() const { return m_splitter; }

private:
    void showSelectedPage();

    QSplitter* m_splitter;
    QListWidget* m_sidebar;
    QStackedWidget* m_pages;
    std::unique_ptr<Subscription> m_localModelWatch;
};

using SettingsWindowHost = SingleWindowHost<SettingsWindow>;

// The window's services as the program has them: the desktop's windowed
// applications (this process left out) and the on-device model's state.
// The feedback commands and the sync's size flag are left for their owners
// to fill in.
// Either service may be absent: no applications to add, no model warning.
[[nodiscard]] SettingsWindowServices makeSettingsWindowServices(AppController& controller, HelpNavigator& help,
                                                                Workspace* workspace,
                                                                const OnDeviceFormatter* onDeviceFormatter,
                                                                std::function<void(const QString&)> openWindow);

} // namespace veskaro
