// SPDX-License-Identifier: MIT
// The typing-speed window's view of the controller: a measurement is one
// ordinary dictation run by the controller whose text comes back here.
#pragma once

#include "app/dictation/voice_measurement.h"

namespace veskaro {

class AppController;

class ControllerVoiceMeasurement final : public VoiceMeasurement {
    Q_OBJECT
public:
    explicit ControllerVoiceMeasurement(AppController& controller, QObject* parent = nullptr);

    bool startVoiceMeasurement(Finish onFinish, Failure onError) override;
    void finishVoiceMeasurement() override;
    void cancelVoiceMeasurement() override;
    [[nodiscard]] bool isRecording() const override;

private:
    AppController& m_controller;
    bool m_wasRecording = false;
};

} // namespace veskaro
