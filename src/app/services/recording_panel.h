// SPDX-License-Identifier: MIT
// What the controller needs of the floating recording panel: its phase and
// the badges and level its model shows.
#pragma once

#include <QString>

#include "core/formatting/format_mode.h"
#include "core/shell/privacy_status.h"

namespace veskaro::services {

enum class WaveformPanelStyle { Subtle, Prominent };

[[nodiscard]] inline QString rawValue(WaveformPanelStyle style)
{
    return style == WaveformPanelStyle::Prominent ? QStringLiteral("prominent") : QStringLiteral("subtle");
}

struct PanelPhase {
    enum class Kind { Processing, Notice, Confirmation, Recording };
    Kind kind = Kind::Recording;
    QString text;
    friend bool operator==(const PanelPhase&, const PanelPhase&) = default;
};

class WaveformPanelController {
public:
    virtual ~WaveformPanelController() = default;
    virtual void show(const PanelPhase& phase) = 0;
    virtual void hide() = 0;
    virtual void setFormatMode(const ResolvedFormatMode& mode) = 0;
    virtual void setPrivacy(const PrivacyStatus& privacy) = 0;
    virtual void setStyle(WaveformPanelStyle style) = 0;
    // The level the bars move towards; main thread.
    virtual void setTarget(float level) = 0;
};

} // namespace veskaro::services
