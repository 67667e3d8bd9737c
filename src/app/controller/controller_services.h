// SPDX-License-Identifier: MIT
// What the controller and the parts it wires are handed: built by the
// composition root (or a test), outliving all of them.
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QThreadPool>
#include <QString>
#include <QUrl>

#include "app/file_transcription/file_transcription_host.h"
#include "core/formatting/screen_context.h"
#include "core/shell/coalesced_refresh.h"

namespace veskaro {

class AudioDuration;
class AudioFileDecoder;
class AudioInputDevices;
class AudioRecorder;
class AppSettings;
class Clock;
class CustomFormatModeStore;
class DictationFormatters;
class EngineRegistry;
class FeedbackSounds;
class HotkeyManager;
class KeyRing;
class MicKeyTap;
class MicSessionBridge;
class OnDeviceSpeechEngine;
class Pasteboard;
class PushToTalkDetector;
class RegexGuard;
class SystemAudioMuter;
class TextInserter;
class UserContentNotifications;
class UserDefaults;
class WaveformPanelController;
class Workspace;
namespace services {
class CloudSync;
class EmojiPalettePanel;
} // namespace services

// Everything the controller works with, built by the composition root (or a
// test) and outliving the controller.
struct ControllerServices {
    // The user's settings, loaded before anything that reads them; required.
    AppSettings* settings = nullptr;
    UserDefaults* defaults = nullptr;
    Clock* clock = nullptr;
    // Where the stores announce changes and imports of user content; required.
    UserContentNotifications* userContent = nullptr;
    RegexGuard* regexGuard = nullptr; // the run's one: the dictionary's rules run under it
    // The on-device recogniser's engine, prepared and released by the start.
    OnDeviceSpeechEngine* engine = nullptr;
    KeyRing* keyRing = nullptr; // the API keys; announces keys saved or removed
    CustomFormatModeStore* customModeStore = nullptr;
    AudioRecorder* recorder = nullptr;
    AudioInputDevices* inputDevices = nullptr;
    SystemAudioMuter* audioMuter = nullptr;
    MicSessionBridge* micBridge = nullptr;
    FeedbackSounds* feedbackSounds = nullptr; // for the dictation session
    HotkeyManager* hotkey = nullptr;
    MicKeyTap* micKeyTap = nullptr;
    PushToTalkDetector* pushToTalk = nullptr;
    WaveformPanelController* waveformPanel = nullptr;
    TextInserter* inserter = nullptr;
    Pasteboard* pasteboard = nullptr; // the clipboard that copy-latest writes
    services::CloudSync* cloudSync = nullptr;
    services::EmojiPalettePanel* emojiPalette = nullptr; // absent until the palette exists
    Workspace* workspace = nullptr;                      // the front application at a start
    // The formatters of a dictation, and the recognisers the user can
    // choose; both required.
    DictationFormatters* formatters = nullptr;
    EngineRegistry* recognisers = nullptr;
    // The reads at a start that may block (Accessibility): each returns work
    // already running off the main thread. Without them nothing is read.
    std::function<QFuture<std::optional<ScreenContext>>()> readScreenContext;
    std::function<QFuture<std::optional<bool>>()> readSecureField;
    // The length of a recording file; the WAV header's when absent.
    AudioDuration* audioDuration = nullptr;
    // Blocking preparation of what the cloud upload will need (loading a
    // module); run off the main thread once a cloud recording starts.
    std::function<void()> prepareCloudUpload;

    std::function<bool()> outputIsWireless;           // the output-route monitor's answer
    std::function<bool()> decideFirstRunSetup;        // whether the setup window opens by itself
    std::function<bool()> onDeviceFormatterAvailable; // the on-device language model can run
    // Why it cannot, in the user's words; nothing when it can.
    std::function<std::optional<QString>()> onDeviceFormatterUnavailableText;
    std::function<bool()> claudeKeyPresent;
    // Runs blocking work off the main thread; the global thread pool when empty.
    std::function<void(std::function<void()>)> runInBackground;
    // Runs the statistics scan; off the main thread by default.
    CoalescedRefresh<std::optional<QString>>::Executor teaserExecutor;
    QString historyFolder;  // the history folder when empty
    QString dictionaryPath; // "dictionary.json" in the data folder when empty
    QString snippetsPath;   // "snippets.json" in the data folder, with its sample, when empty
    QString speechModelFolder; // the on-device models' folder (SpeechModelFolder::path()) when empty
    QUrl claudeEndpoint;    // the Messages endpoint of the user's setting; the default one when empty
    // File transcription (FileTranscriptionHost): the decoder of chosen
    // files, and the window side of the flow (file chooser, save panel,
    // alerts, the file manager), filled in by the user interface; the chosen
    // recogniser hears the files.
    AudioFileDecoder* audioFileDecoder = nullptr;
    std::function<void(FileTranscriptionServices&)> fileTranscriptionWindowSide;
};

// Runs blocking work off the main thread: the services' runner, the global
// thread pool without one.
inline void runInBackground(const ControllerServices& services, std::function<void()> job)
{
    if (services.runInBackground)
        services.runInBackground(std::move(job));
    else
        QThreadPool::globalInstance()->start(std::move(job));
}

} // namespace veskaro
