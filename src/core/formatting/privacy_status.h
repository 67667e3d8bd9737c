// SPDX-License-Identifier: MIT
// Whether a dictation's audio, text or screen context leaves the device, and
// how the menu, the settings, the recording panel and the history word it.
#pragma once

#include <QString>

#include "core/formatting/formatter_engine_kind.h"

namespace veskaro {

class PrivacyStatus {
public:
    // Nothing leaves the device.
    static PrivacyStatus onDevice() { return PrivacyStatus(); }
    // Something leaves the device.
    static PrivacyStatus cloud(bool audio, bool text, bool screen) { return PrivacyStatus(audio, text, screen); }

    static PrivacyStatus evaluate(bool recognitionOnDevice, bool textToCloud, bool screenToCloud);

    struct Settings {
        bool fullyOnDevice = false;
        bool recognitionInCloud = false; // the chosen recogniser sends the audio away
        bool formatterEnabled = false;
        FormatterEngineKind formatterEngine = FormatterEngineKind::OnDevice;
        bool claudeKeyPresent = false;
        bool recogniserConsented = true; // to the chosen recogniser's company
        bool anthropicConsented = true;
        bool thirdPartyAIAvailable = true;
        bool modeIsNumbers = false;
        bool spokenCommandsEnabled = false;
        bool deepContextEnabled = false;
    };
    static PrivacyStatus fromSettings(const Settings& s);

    [[nodiscard]] bool isOnDevice() const { return !m_cloud; }
    [[nodiscard]] bool sendsTextToCloud() const { return m_cloud && m_text; }
    [[nodiscard]] bool audio() const { return m_audio; }
    [[nodiscard]] bool text() const { return m_text; }
    [[nodiscard]] bool screen() const { return m_screen; }

    [[nodiscard]] QString glyph() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString detail() const;
    [[nodiscard]] QString menuLine() const;

    friend bool operator==(const PrivacyStatus&, const PrivacyStatus&) = default;

private:
    PrivacyStatus() = default;
    PrivacyStatus(bool audio, bool text, bool screen) : m_cloud(true), m_audio(audio), m_text(text), m_screen(screen) {}
    bool m_cloud = false;
    bool m_audio = false;
    bool m_text = false;
    bool m_screen = false;
};

} // namespace veskaro
