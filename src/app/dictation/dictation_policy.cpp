// SPDX-License-Identifier: MIT
#include "app/dictation/dictation_policy.h"

#include "app/settings/app_settings.h"
#include "core/formatting/mode_routing.h"
#include "core/platform/workspace.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/text/built_in_format_mode.h"

namespace veskaro {

// Works out each answer afresh from the settings, the optional services and the measuring
// callback, so two calls can differ if a setting changes between them. The effective functions
// apply the on-device override, while the privacy status and the missing-key check start from the
// recogniser the settings name. The settings and the registry are held by reference and must
// outlive this object. The services are tested before use, but the measuring callback is called
// unchecked and must not be empty.
DictationPolicy::DictationPolicy(const AppSettings& settings, Services services, const EngineRegistry& recognisers,
                                 std::function<bool()> measuring)
    : m_settings(settings), m_services(std::move(services)), m_recognisers(recognisers), m_measuring(std::move(measuring))
{
}

Recogniser& DictationPolicy::effectiveRecogniser() const
{
    return m_recognisers.engine(rawValue(effectiveEngineKind()));
}

Recogniser& DictationPolicy::chosenRecogniser() const { return m_recognisers.engine(rawValue(m_settings.engineKind())); }

EngineKind DictationPolicy::effectiveEngineKind() const
{
    // The stored choice is left alone: with a cloud engine selected, an armed measurement gives
    // OnDevice, and the first call after it ends gives the cloud engine again.
    if (m_settings.fullyOnDevice() || m_measuring())
        return EngineKind::OnDevice;
    return m_settings.engineKind();
}

FormatterEngineKind DictationPolicy::effectiveFormatterEngine() const
{
    // Must stay the same condition as in effectiveEngineKind(), or a dictation recognised on the
    // device could still be formatted in the cloud.
    if (m_settings.fullyOnDevice() || m_measuring())
        return FormatterEngineKind::OnDevice;
    return m_settings.formatterEngine();
}

bool DictationPolicy::effectiveFormatterEnabled() const
{
    // Asked only where it decides: a stale answer sends a request to the
    // local server, which the start of a recording must not wait for.
    const auto onDeviceAvailable = [this] {
        return m_services.onDeviceFormatterAvailable && m_services.onDeviceFormatterAvailable();
    };
    // Comes before the formatter setting, so a measurement uses the on-device formatter even when
    // the user has formatting turned off.
    if (m_measuring())
        return onDeviceAvailable();
    if (!m_settings.formatterEnabled())
        return false;
    if (m_settings.fullyOnDevice() && !onDeviceAvailable())
        return false;
    return true;
}

PrivacyStatus DictationPolicy::makePrivacyStatus(bool modeIsNumbers, bool spokenCommandsEnabled) const
{
    PrivacyStatus::Settings s;
    s.fullyOnDevice = m_settings.fullyOnDevice();
    // Takes the chosen recogniser, not the effective one: with a cloud engine and privacy mode
    // both set, this is true and fromSettings() receives both facts.
    s.recognitionInCloud = chosenRecogniser().isCloud();
    s.formatterEnabled = m_settings.formatterEnabled();
    s.formatterEngine = m_settings.formatterEngine();
    // The key ring is asked only when the answer counts: asking loads its
    // libraries, which the tray's first status line must not wait for.
    s.claudeKeyPresent = !s.fullyOnDevice && s.formatterEnabled && s.formatterEngine == FormatterEngineKind::Claude
        && m_services.claudeKeyPresent && m_services.claudeKeyPresent();
    s.modeIsNumbers = modeIsNumbers;
    s.spokenCommandsEnabled = spokenCommandsEnabled;
    s.deepContextEnabled = m_settings.deepContextEnabled();
    return PrivacyStatus::fromSettings(s);
}

PrivacyStatus DictationPolicy::privacyStatus() const
{
    return makePrivacyStatus(m_settings.selectedModeID() == QLatin1String("numbers"), m_settings.spokenCommandsEnabled());
}

bool DictationPolicy::cloudKeyMissing() const
{
    // A measurement is not considered here, so this can be true while effectiveEngineKind() gives
    // OnDevice.
    if (m_settings.fullyOnDevice())
        return false;
    const Recogniser& chosen = chosenRecogniser();
    return chosen.isCloud() && !chosen.isAvailable();
}

bool DictationPolicy::shouldPlayFeedbackSounds() const
{
    // With the panel off the tones are the only sign that recording started,
    // so they play on a wireless output too.
    const bool wireless = m_services.outputIsWireless && m_services.outputIsWireless();
    // Silencing needs all three conditions: with sounds on, a wireless output and the silence
    // setting, the tones stop only if the panel is on too.
    return m_settings.feedbackSoundsEnabled() && !(m_settings.silenceSoundsOnWirelessOutput() && m_settings.waveformPanelEnabled() && wireless);
}

bool DictationPolicy::hasSpeechModel() const
{
    const QString folder =
        m_services.speechModelFolder.isEmpty() ? SpeechModelFolder::path() : m_services.speechModelFolder;
    return !SpeechModelFolder::installedFiles(folder).isEmpty();
}

std::optional<QString> DictationPolicy::speechModelFolderProblem() const
{
    // The same fallback as in hasSpeechModel(), so both judge the same folder.
    const QString folder =
        m_services.speechModelFolder.isEmpty() ? SpeechModelFolder::path() : m_services.speechModelFolder;
    return SpeechModelFolder::access(folder).problem();
}

ResolvedFormatMode DictationPolicy::resolveAutoMode() const
{
    std::optional<FrontmostApplication> front =
        m_services.workspace ? m_services.workspace->frontmostApplication() : std::nullopt;
    std::optional<QString> appId = front ? front->appId : std::nullopt;
    // An empty display name is passed on as no name.
    std::optional<QString> name =
        front && !front->displayName.isEmpty() ? std::optional<QString>(front->displayName) : std::nullopt;
    std::optional<QString> title = front ? front->windowTitle : std::nullopt;
    const std::optional<FormatMode> mode = ModeRouter::autoMode(appId, name, title);
    // Without a workspace or a front application the router is still asked, with three empty
    // values; no match gives the standard mode.
    return mode ? FormatModes::resolved(*mode) : ResolvedFormatMode::standard();
}

} // namespace veskaro
