// SPDX-License-Identifier: MIT
// What the settings window's pages work with, and how the program fills it
// from its services.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "app/settings/general_settings_model.h"
#include "core/recognition/on_device/speech_device.h"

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
    // The GPUs the on-device recogniser can use, for the Advanced page's device list.
    std::function<void(std::function<void(std::vector<SpeechGpu>)>)> findSpeechGpus;
};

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
