// SPDX-License-Identifier: MIT
#include "ui/composition/recording_panel_services.h"

#include "app/controller/controller_services.h"
#include "ui/recording_panel/waveform_panel_view.h"

namespace veskaro {

// Makes the panel's controller, puts its address into the controller services, and re-emits GPU
// fallback notices from this object's own event loop.
RecordingPanelServices::RecordingPanelServices(ControllerServices& services, Clock& clock,
                                               WindowShape::CompositingProbe compositing)
    : panel(clock, [compositing = std::move(compositing)](WaveformPanelModel& model) {
          return std::make_unique<WaveformPanelView>(model, compositing);
      })
{
    services.waveformPanel = &panel;
}

void RecordingPanelServices::reportGpuFallback(const QString& notice)
{
    // Queued even for a caller on this object's thread: the signal goes out later, not inside the
    // recogniser's call.
    QMetaObject::invokeMethod(this, [this, notice] { Q_EMIT gpuFallbackNotice(notice); }, Qt::QueuedConnection);
}

} // namespace veskaro
