// SPDX-License-Identifier: MIT
#include "ui/composition/first_run_probes.h"

#include "core/insertion/text_inserter.h"
#include "ui/composition/desktop_layers.h"
#include "ui/composition/formatting_services.h"
#include "ui/composition/sound_services.h"

namespace veskaro {

// Builds the set of questions a first-run checklist asks, as callbacks over services held by
// reference. Each call returns a fresh set, but its lambdas capture this object, so it and those
// services must outlive every set handed out.
FirstRunProbes::FirstRunProbes(TextInserter& inserter, SoundServices& sound, DesktopLayers& desktop,
                               FormattingServices& formatting)
    : m_inserter(inserter), m_sound(sound), m_desktop(desktop), m_formatting(formatting)
{
}

FirstRunSetupProbes FirstRunProbes::operator()()
{
    FirstRunSetupProbes probes;
    probes.localModel = &m_formatting.localModel;
    probes.claudeKeyPresent = [this] { return m_formatting.claude.isAvailable(); };
    // Asking must not raise the permission prompt, so this passes false; only the enabling probe
    // below passes true.
    probes.accessibilityEnabled = [this] { return m_inserter.ensureAccessibilityPermission(/*prompt=*/false); };
    probes.enableAccessibility = [this] {
        [[maybe_unused]] const bool on = m_inserter.ensureAccessibilityPermission(/*prompt=*/true);
    };
    probes.microphone = [this](const QString& chosenUid) { return m_sound.microphoneCheck(chosenUid); };
    probes.keyRing = [this] { return m_keyRing.state(); };
    m_desktop.describe(probes);
    return probes;
}

} // namespace veskaro
