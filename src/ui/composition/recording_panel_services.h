// SPDX-License-Identifier: MIT
// The recording panel, handed to the controller made from the services it
// is given, and what the services made before the controller show on it: a
// recognition that went to the CPU because its GPU failed. The views connect
// those notices to the controller. Part of the composition root.
#pragma once

#include <QObject>
#include <QString>

#include "app/recording_panel/waveform_panel_controller.h"
#include "ui/common/window_shape.h"

namespace veskaro {

class Clock;
struct ControllerServices;

class RecordingPanelServices final : public QObject {
    Q_OBJECT
public:
    // The panel's window is made on its first show.
    RecordingPanelServices(ControllerServices& services, Clock& clock, WindowShape::CompositingProbe compositing);

    // From any thread: a recognition left its GPU for the CPU.
    void reportGpuFallback(const QString& notice);

    WaveformPanelController panel;

Q_SIGNALS:
    // On the main thread, with the notice for the user.
    void gpuFallbackNotice(const QString& notice);
};

} // namespace veskaro
