// SPDX-License-Identifier: MIT
// Gives the scene registry the program's real windows. A window not listed
// here keeps the placeholder page until its content is registered: one
// registerScene line with a function that builds it.
#pragma once

#include <functional>
#include <vector>

#include "app/first_run_setup/first_run_setup_model.h"
#include "app/settings/settings_window_services.h"

namespace veskaro {

class FeedbackCommand;
class AppController;
class AudioFilePlayer;
class Clock;
class HelpNavigator;
class HistoryRepairSweep;
class KeyRing;
class ModifierKeys;
class OnDeviceFormatter;
class Pasteboard;
class PushToTalkDetector;
class RegexGuard;
class SceneRegistry;
class SpeechModelManager;
class UserDefaults;
class Workspace;

// Everything the windows work with; all of it outlives the registry.
struct AppSceneServices {
    AppController* controller = nullptr;
    Clock* clock = nullptr;
    UserDefaults* defaults = nullptr;
    Pasteboard* pasteboard = nullptr;
    AudioFilePlayer* player = nullptr;
    Workspace* workspace = nullptr;
    // The run's guard of the user's patterns (the dictionary editor, the
    // statistics); required.
    RegexGuard* regexGuard = nullptr;
    // Once per run, however often the history window opens; required.
    HistoryRepairSweep* historyRepairSweep = nullptr;
    PushToTalkDetector* pushToTalk = nullptr;
    const ModifierKeys* modifierKeys = nullptr;
    HelpNavigator* helpNavigator = nullptr;
    // The on-device language model's state, for the settings' warnings.
    const OnDeviceFormatter* onDeviceFormatter = nullptr;
    // The settings' feedback buttons (send, and copy without mail).
    FeedbackCommand* feedback = nullptr;
    // The desktop checks of each new first-run checklist; absent: no checklist.
    std::function<FirstRunSetupProbes()> firstRunSetupProbes;
    // The on-device recogniser's models (settings, first-run checklist); absent: not shown.
    SpeechModelManager* speechModels = nullptr;
    // The API keys' store (settings, the learner); required.
    KeyRing* keyRing = nullptr;
    // The GPUs the on-device recogniser can use, for the settings' device
    // list (AdvancedSettingsModel::Services); absent: 自動 and CPU only.
    std::function<void(std::function<void(std::vector<SpeechGpu>)>)> findSpeechGpus;
};

void registerAppScenes(SceneRegistry& scenes, const AppSceneServices& services);

} // namespace veskaro
