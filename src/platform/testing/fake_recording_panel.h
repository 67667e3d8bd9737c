// SPDX-License-Identifier: MIT
// The recording panel for tests: what it shows and its badges.
#pragma once

#include <optional>

#include "app/services/recording_panel.h"

namespace veskaro {

class FakeWaveformPanelController final : public services::WaveformPanelController {
public:
    void show(const services::PanelPhase& p) override { phase = p; }
    void hide() override { phase.reset(); }
    void setFormatMode(const ResolvedFormatMode& mode) override { formatMode = mode; }
    void setPrivacy(const PrivacyStatus& p) override { privacy = p; }
    void setStyle(services::WaveformPanelStyle s) override { style = s; }
    void setTarget(float level) override { target = level; }

    std::optional<services::PanelPhase> phase; // none while hidden
    std::optional<ResolvedFormatMode> formatMode;
    std::optional<PrivacyStatus> privacy;
    std::optional<services::WaveformPanelStyle> style;
    float target = 0;
};

} // namespace veskaro
