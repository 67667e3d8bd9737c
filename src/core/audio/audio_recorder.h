// SPDX-License-Identifier: MIT
// Captures the chosen microphone for one dictation at a time: writes it to a
// new WAV in the given folder (or nowhere, for a voice measurement), keeps
// the recording's peak level and length, reports a meter level per buffer
// and hands every buffer to the caller's sink.
//
// The start runs on a serial queue of its own and is raced against a limit
// (startGuarded): a start that ends after the limit undoes itself and deletes
// its file. A start that fails leaves no file behind. A microphone that goes
// away mid-way ends the recording with a finished, valid WAV and tells the
// owner through onCaptureLost.
//
// The file being written is published as the active recording, so history
// housekeeping leaves it alone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QCoroTask>

#include "core/audio/audio_recorder_error.h"
#include "core/history/active_recording.h"
#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/platform/audio_input.h"

namespace veskaro {

class PcmBuffer;
class SerialQueue;
class WavFileWriter;

class AudioRecorder final : public ActiveRecording {
public:
    struct RecordingSignal {
        float peakLevel = 0;  // highest buffer level, 0…1
        double duration = 0;  // seconds captured
        std::optional<QString> microphoneName;
        friend bool operator==(const RecordingSignal&, const RecordingSignal&) = default;
    };
    // Seconds spent in each phase of the last start.
    struct StartTimings {
        double queueWait = 0;   // waiting behind earlier starts
        double device = 0;      // closing the last capture, choosing and opening the device
        double setup = 0;       // signal, file, handler
        double engineStart = 0; // starting the capture
        friend bool operator==(const StartTimings&, const StartTimings&) = default;
    };

    // Which microphone a start opens.
    struct DeviceTarget {
        std::optional<QString> pin; // none: leave the choice to the sound server's default
        friend bool operator==(const DeviceTarget&, const DeviceTarget&) = default;
    };
    struct DeviceApplyPlan {
        std::vector<QString> attempted;
        bool hasPinned = false;
        std::optional<QString> applied;
        friend bool operator==(const DeviceApplyPlan&, const DeviceApplyPlan&) = default;
    };
    using ResolveUid = std::function<bool(const QString& uid)>; // is the device there?
    using SetDevice = std::function<bool(const QString& uid)>;  // did opening it work?

    // The preferred device when it is there; else, once something was pinned,
    // the system default (so clearing the setting really returns to the
    // default); else nothing.
    [[nodiscard]] static DeviceTarget deviceTarget(const std::optional<QString>& preferredUid, bool hasPinned,
                                                   const ResolveUid& resolve,
                                                   const std::optional<QString>& systemDefault);
    // The same choice, tried: a device that fails to open falls back to the
    // system default when that is another device.
    [[nodiscard]] static DeviceApplyPlan applyDevicePlan(const std::optional<QString>& preferredUid, bool hasPinned,
                                                         const ResolveUid& resolve,
                                                         const std::optional<QString>& systemDefault,
                                                         const SetDevice& setDevice);

    using BufferSink = std::function<void(const PcmBuffer&)>;
    using LevelCallback = std::function<void(float)>;

    AudioRecorder(AudioInput& input, Clock& clock);
    ~AudioRecorder() override;
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    // The device id to open at the next start; none follows the system default.
    void setPreferredDeviceUid(const std::optional<QString>& uid);
    [[nodiscard]] std::optional<QString> preferredDeviceUid() const;
    // Called on the audio thread once per buffer. Taken at each start.
    void setOnLevel(LevelCallback callback);
    // Called on the owner's thread when the microphone went away mid-way; the
    // recording has already been stopped and its file finished.
    void setOnCaptureLost(std::function<void(const AudioRecorderError&)> callback);

    // Starts at once on the calling thread; normally reached through startGuarded.
    Expected<void, AudioRecorderError> start(const std::optional<QString>& saveTo, BufferSink onBuffer);
    // Runs the start on the recorder's start queue, raced against `timeout`
    // on the clock; resumes on the owner's thread.
    [[nodiscard]] QCoro::Task<Expected<void, AudioRecorderError>> startGuarded(std::optional<QString> saveTo,
                                                                               Clock::Duration timeout,
                                                                               BufferSink onBuffer);
    // Stops the capture and finishes the file. Keeps the file path, the signal
    // and the timings. Harmless when nothing runs.
    void stop();

    // The WAV of the current or last recording; none after a start without a
    // folder and after a start that failed.
    [[nodiscard]] std::optional<QString> filePath() const;
    [[nodiscard]] std::optional<RecordingSignal> recordingSignal() const;
    [[nodiscard]] std::optional<StartTimings> lastStartTimings() const;
    [[nodiscard]] bool isRecording() const;

    [[nodiscard]] QString activeRecordingPath() const override;

private:
    struct SignalBox;
    struct Session;
    class Tap;

    void abandonStartedRecording();
    void closeSession(std::unique_ptr<Session> session, bool deleteFile);
    void captureLost(quint64 generation);
    [[nodiscard]] double secondsSince(std::chrono::nanoseconds t) const;

    AudioInput& m_input;
    Clock& m_clock;
    QPointer<QObject> m_context; // the owner's thread, for hand-backs
    std::unique_ptr<SerialQueue> m_startQueue;

    mutable std::mutex m_lock; // held only to read or swap the fields below
    std::unique_ptr<Session> m_session;
    std::shared_ptr<SignalBox> m_box;
    std::optional<StartTimings> m_timings;
    std::optional<QString> m_filePath;
    std::optional<QString> m_activePath;
    std::optional<QString> m_preferredUid;
    LevelCallback m_onLevel;
    quint64 m_generation = 0;
    bool m_hasPinnedDevice = false; // start queue only

    std::function<void(const AudioRecorderError&)> m_onCaptureLost; // owner's thread
};

} // namespace veskaro
