// SPDX-License-Identifier: MIT
// The first-run checklist's questions to this system: accessibility, the
// microphone, the key ring, the tray, the desktop, and the formatters.
// Part of the composition root.
#pragma once

#include "app/first_run_setup/first_run_setup_model.h"
#include "platform/linux/dbus/dbus_key_ring_status.h"

namespace veskaro {

class DesktopLayers;
class FormattingServices;
class SoundServices;
class TextInserter;

class FirstRunProbes {
public:
    FirstRunProbes(TextInserter& inserter, SoundServices& sound, DesktopLayers& desktop, FormattingServices& formatting);

    // The probes of each new checklist.
    [[nodiscard]] FirstRunSetupProbes operator()();

private:
    TextInserter& m_inserter;
    SoundServices& m_sound;
    DesktopLayers& m_desktop;
    FormattingServices& m_formatting;
    DBusKeyRingStatus m_keyRing;
};

} // namespace veskaro
