// SPDX-License-Identifier: MIT
// What the typing-speed test needs of the controller: one dictation run as a
// measurement (recorded and recognised on the device, post-processed and
// formatted, its text handed back instead of typed and its recording kept
// nowhere), and whether the controller is recording now.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

namespace veskaro {

class VoiceMeasurement : public QObject {
    Q_OBJECT
public:
    // The finished text and the seconds from the recording's start to the
    // text being ready (0 when the recording never reported its start).
    using Finish = std::function<void(const QString& text, double seconds)>;
    using Failure = std::function<void(const QString& message)>;

    using QObject::QObject;

    // False when no measurement can start now (one is armed, a recording is
    // starting or running, or the start was refused). Callbacks run on the
    // main thread, at most one of them, never after a cancel.
    virtual bool startVoiceMeasurement(Finish onFinish, Failure onError) = 0;
    // Stops the measurement's recording when it is recording.
    virtual void finishVoiceMeasurement() = 0;
    virtual void cancelVoiceMeasurement() = 0;
    [[nodiscard]] virtual bool isRecording() const = 0;

Q_SIGNALS:
    // The controller's status turned to or from recording (any dictation).
    void recordingChanged(bool recording);
};

} // namespace veskaro
