// SPDX-License-Identifier: MIT
#include "app/dictation/controller_voice_measurement.h"

#include "app/controller/app_controller.h"

namespace veskaro {

// Runs voice measurements through the application controller's session and reports when recording
// starts or stops. Every status change is compared with the last known recording state, so
// recordingChanged fires only on a real switch, whoever started the recording.
ControllerVoiceMeasurement::ControllerVoiceMeasurement(AppController& controller, QObject* parent)
    : VoiceMeasurement(parent), m_controller(controller)
{
    // Taken before connecting, so a recording already under way is not announced as new.
    m_wasRecording = isRecording();
    connect(&m_controller, &AppController::statusChanged, this, [this] {
        const bool recording = isRecording();
        if (recording != m_wasRecording) {
            m_wasRecording = recording;
            Q_EMIT recordingChanged(recording);
        }
    });
}

bool ControllerVoiceMeasurement::startVoiceMeasurement(Finish onFinish, Failure onError)
{
    if (isRecording())
        return false;
    return m_controller.session().startVoiceMeasurement(std::move(onFinish), std::move(onError));
}

void ControllerVoiceMeasurement::finishVoiceMeasurement()
{
    // Outside a recording this does nothing, so a late call does not reach the session.
    if (isRecording())
        m_controller.session().finishRecording();
}

void ControllerVoiceMeasurement::cancelVoiceMeasurement() { m_controller.session().cancelVoiceMeasurement(); }

bool ControllerVoiceMeasurement::isRecording() const
{
    return m_controller.status().kind == AppController::Status::Kind::Recording;
}

} // namespace veskaro
