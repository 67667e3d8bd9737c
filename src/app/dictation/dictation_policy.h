// SPDX-License-Identifier: MIT
// What the settings mean for a dictation now: the recogniser and formatter in
// force (privacy mode and a typing-speed measurement keep both on the
// device), what is sent to the cloud, whether the tones play, whether a key
// or a model is missing and which mode the front application asks for.
// Reads only; the session freezes these answers at its start.
#pragma once

#include <functional>
#include <optional>

#include <QString>

#include "core/formatting/format_mode.h"
#include "core/formatting/formatter_engine_kind.h"
#include "core/formatting/privacy_status.h"
#include "core/recognition/common/engine_kind.h"

namespace veskaro {

class AppSettings;
class EngineRegistry;
class Recogniser;
class Workspace;

class DictationPolicy {
public:
    // What it asks besides the settings; each may be absent (then: no).
    struct Services {
        std::function<bool()> onDeviceFormatterAvailable;
        std::function<bool()> claudeKeyPresent;
        std::function<bool()> outputIsWireless;
        QString speechModelFolder; // SpeechModelFolder::path() when empty
        Workspace* workspace = nullptr; // the front application, for the automatic mode
    };

    // `measuring` says whether a typing-speed measurement is armed.
    DictationPolicy(const AppSettings& settings, Services services, const EngineRegistry& recognisers,
                    std::function<bool()> measuring);

    [[nodiscard]] EngineKind effectiveEngineKind() const;
    // The recogniser of that kind, and the one the settings name.
    [[nodiscard]] Recogniser& effectiveRecogniser() const;
    [[nodiscard]] Recogniser& chosenRecogniser() const;
    [[nodiscard]] FormatterEngineKind effectiveFormatterEngine() const;
    [[nodiscard]] bool effectiveFormatterEnabled() const;
    [[nodiscard]] PrivacyStatus makePrivacyStatus(bool modeIsNumbers, bool spokenCommandsEnabled) const;
    // The privacy of the next dictation in the selected mode.
    [[nodiscard]] PrivacyStatus privacyStatus() const;
    // The chosen recogniser is a cloud service whose key is not stored.
    [[nodiscard]] bool cloudKeyMissing() const;
    [[nodiscard]] bool shouldPlayFeedbackSounds() const;
    // The models folder holds a file the on-device recogniser can load.
    [[nodiscard]] bool hasSpeechModel() const;
    // Why the models folder cannot be read or written, when it cannot.
    [[nodiscard]] std::optional<QString> speechModelFolderProblem() const;
    // The mode the automatic choice gives for the front application.
    [[nodiscard]] ResolvedFormatMode resolveAutoMode() const;

private:
    const AppSettings& m_settings;
    Services m_services;
    const EngineRegistry& m_recognisers;
    std::function<bool()> m_measuring;
};

} // namespace veskaro
