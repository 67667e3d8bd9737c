// SPDX-License-Identifier: MIT
#include "core/audio/audio_recorder.h"

#include <algorithm>
#include <unistd.h>

#include <QFile>

#include "core/audio/audio_level.h"
#include "core/audio/wav_file_writer.h"
#include "core/history/history_file_name.h"
#include "core/history/history_folder.h"
#include "core/kit/one_shot.h"
#include "core/kit/pcm_buffer.h"
#include "core/kit/serial_queue.h"
#include "core/shell/app_data_directory.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

// Opens a microphone, feeds its buffers through a Tap to the WAV writer, the signal box, the level
// callback and the sink, and undoes all of it when a start fails or comes too late. Three threads
// meet here: the start queue builds a session, the audio thread runs the Tap, and the owner stops
// or reads. m_lock guards the shared fields, and m_generation tells a current session from a stale
// one. Whoever ends a session moves it out of m_session under the lock and then passes it to
// closeSession without the lock.
struct AudioRecorder::SignalBox {
    double sampleRate = 0;
    std::optional<QString> microphoneName;
    // Written by the audio thread, read by the owner: no lock either side holds.
    std::atomic<float> peakLevel{0};
    std::atomic<qint64> frames{0};
};

// The handler of one session. It takes the level callback as it was at the start, so a callback
// set later applies from the next start on.
class AudioRecorder::Tap final : public AudioInput::Handler {
public:
    Tap(AudioRecorder* recorder, quint64 generation, std::shared_ptr<SignalBox> box, WavFileWriter* writer,
        LevelCallback onLevel, BufferSink onBuffer)
        : m_recorder(recorder), m_context(recorder->m_context), m_generation(generation), m_box(std::move(box)),
          m_writer(writer), m_onLevel(std::move(onLevel)), m_onBuffer(std::move(onBuffer))
    {
    }

    void captured(const PcmBuffer& buffer) override
    {
        if (m_writer)
            m_writer->write(buffer); // a buffer the file cannot take is left out of it
        const float level = AudioLevel::level(buffer);
        // Load and store may be separate steps because only the audio thread writes the peak. With
        // a second writer, a lower level could overwrite a higher one.
        if (level > m_box->peakLevel.load(std::memory_order_relaxed))
            m_box->peakLevel.store(level, std::memory_order_relaxed);
        m_box->frames.fetch_add(buffer.frameLength(), std::memory_order_relaxed);
        if (m_onLevel)
            m_onLevel(level);
        if (m_onBuffer)
            m_onBuffer(buffer);
    }

    void lost() override
    {
        // The first report wins; further ones for the same session queue nothing.
        if (m_lostReported.exchange(true))
            return;
        // The capture is stopped from the owner's thread, never from the
        // thread that is reporting its end.
        QMetaObject::invokeMethod(
            m_context.data(), [recorder = m_recorder, generation = m_generation] { recorder->captureLost(generation); },
            Qt::QueuedConnection);
    }

private:
    AudioRecorder* m_recorder;
    QPointer<QObject> m_context;
    quint64 m_generation;
    std::shared_ptr<SignalBox> m_box;
    // Borrowed from the Session, which destroys the tap before the writer; null when nothing is
    // saved.
    WavFileWriter* m_writer;
    LevelCallback m_onLevel;
    BufferSink m_onBuffer;
    std::atomic<bool> m_lostReported{false};
};

// Members are destroyed in reverse order, the tap first and the capture last. A started capture
// must therefore be stopped before its session is destroyed, which closeSession does.
struct AudioRecorder::Session {
    quint64 generation = 0;
    std::unique_ptr<AudioInput::Capture> capture;
    std::unique_ptr<WavFileWriter> writer;
    std::unique_ptr<Tap> tap;
};

namespace {

bool contains(const std::vector<QString>& list, const QString& v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}

} // namespace

// With a preferred id that is not present and the default "B", the result is "B" once something
// was pinned, and no pin before that. An empty preferred id counts as none and is not looked up.
AudioRecorder::DeviceTarget AudioRecorder::deviceTarget(const std::optional<QString>& preferredUid, bool hasPinned,
                                                        const ResolveUid& resolve,
                                                        const std::optional<QString>& systemDefault)
{
    if (preferredUid && !preferredUid->isEmpty() && resolve(*preferredUid))
        return {preferredUid};
    if (hasPinned && systemDefault)
        return {systemDefault};
    return {};
}

// Tries at most two devices and records each try. If "A" is preferred and fails while the default
// "B" opens, attempted is {A, B} and applied is B. When neither opens, applied stays empty and
// hasPinned keeps the value passed in.
AudioRecorder::DeviceApplyPlan AudioRecorder::applyDevicePlan(const std::optional<QString>& preferredUid,
                                                              bool hasPinned, const ResolveUid& resolve,
                                                              const std::optional<QString>& systemDefault,
                                                              const SetDevice& setDevice)
{
    DeviceApplyPlan plan{{}, hasPinned, std::nullopt};
    const DeviceTarget target = deviceTarget(preferredUid, hasPinned, resolve, systemDefault);
    if (!target.pin)
        return plan;
    plan.attempted.push_back(*target.pin);
    if (setDevice(*target.pin)) {
        plan.applied = target.pin;
        plan.hasPinned = true;
        return plan;
    }
    // When the target already was the default, a second try would only repeat the failure.
    if (systemDefault && *systemDefault != *target.pin) {
        plan.attempted.push_back(*systemDefault);
        if (setDevice(*systemDefault)) {
            plan.applied = systemDefault;
            plan.hasPinned = true;
        }
    }
    return plan;
}

AudioRecorder::AudioRecorder(AudioInput& input, Clock& clock)
    : m_input(input), m_clock(clock), m_context(new QObject), m_startQueue(std::make_unique<SerialQueue>("veskaro-astart"))
{
}

// The order matters. Once the start queue is gone, no queued start can install a session behind
// stop(). Deleting the context drops hand-backs still queued for it, so none of them reaches a
// destroyed recorder.
AudioRecorder::~AudioRecorder()
{
    m_startQueue.reset(); // a start still running ends first
    stop();
    delete m_context.data();
}

void AudioRecorder::setPreferredDeviceUid(const std::optional<QString>& uid)
{
    std::lock_guard guard(m_lock);
    // An empty id is stored as none, so later code can compare the preference with a real device
    // id.
    m_preferredUid = uid && !uid->isEmpty() ? uid : std::nullopt;
}

std::optional<QString> AudioRecorder::preferredDeviceUid() const
{
    std::lock_guard guard(m_lock);
    return m_preferredUid;
}

void AudioRecorder::setOnLevel(LevelCallback callback)
{
    std::lock_guard guard(m_lock);
    m_onLevel = std::move(callback);
}

void AudioRecorder::setOnCaptureLost(std::function<void(const AudioRecorderError&)> callback)
{
    m_onCaptureLost = std::move(callback);
}

double AudioRecorder::secondsSince(std::chrono::nanoseconds t) const
{
    const double s = std::chrono::duration<double>(m_clock.monotonic() - t).count();
    return s > 0 ? s : 0;
}

// Works in phases: retire the old session, open a device, prepare signal and file, start the
// capture, then install the session. The lock is taken only for short swaps, because opening and
// closing can take long and closeSession locks m_lock itself, which a std::mutex does not allow
// twice on one thread.
Expected<void, AudioRecorderError> AudioRecorder::start(const std::optional<QString>& saveTo, BufferSink onBuffer)
{
    const auto t0 = m_clock.monotonic();
    std::unique_ptr<Session> previous;
    std::optional<QString> preferred;
    LevelCallback onLevel;
    quint64 generation = 0;
    {
        std::lock_guard guard(m_lock);
        m_timings.reset();
        previous = std::move(m_session);
        m_box.reset();
        m_filePath.reset();
        m_activePath.reset();
        preferred = m_preferredUid;
        onLevel = m_onLevel;
        // This start's own number. It is compared again before the session is installed, so a
        // stop() in between is noticed.
        generation = ++m_generation;
    }
    closeSession(std::move(previous), /*deleteFile=*/false);

    // The device: the chosen one when it is there and opens, else the default.
    const std::vector<AudioInputDevice> devices = m_input.devices();
    const std::optional<QString> systemDefault = m_input.defaultDeviceUid();
    std::unique_ptr<AudioInput::Capture> capture;
    QString openError;
    // Serves as the plan's SetDevice: success keeps the opened capture, failure keeps the reason,
    // and a later failure replaces an earlier one.
    auto open = [&](const QString& uid) {
        auto c = m_input.open(uid);
        if (!c) {
            openError = c.error();
            return false;
        }
        capture = std::move(*c);
        return true;
    };
    auto present = [&](const QString& uid) {
        return std::any_of(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.uid == uid; });
    };
    const DeviceApplyPlan plan = applyDevicePlan(preferred, m_hasPinnedDevice, present, systemDefault, open);
    m_hasPinnedDevice = plan.hasPinned;
    // Reached with work to do when the plan had no target, such as a first start without a
    // preference. The default is opened here without counting as pinned, and a default that the
    // plan already tried is not opened again.
    if (!capture && systemDefault && !contains(plan.attempted, *systemDefault))
        open(*systemDefault);
    if (!capture)
        return unexpected(AudioRecorderError{AudioRecorderError::Kind::DeviceUnavailable,
                                             openError.isEmpty() ? QStringLiteral("no microphone") : openError});
    const QString microphoneName = capture->deviceName();
    // The recording goes on from the default, and the signal carries its name:
    // a recording that heard nothing names the microphone that was in use.
    if (preferred && capture->deviceUid() != *preferred)
        DiagnosticLog::write(present(*preferred) ? QStringLiteral("録音の開始: 選択したマイクを開けず、既定のマイクで録音する")
                                                 : QStringLiteral("録音の開始: 選択したマイクが見つからず、既定のマイクで録音する"));
    const auto t1 = m_clock.monotonic();

    const AudioFormat format = capture->format();
    auto box = std::make_shared<SignalBox>();
    box->sampleRate = format.sampleRate;
    if (!microphoneName.isEmpty())
        box->microphoneName = microphoneName;
    {
        // The rate and name are filled in before the box is shared and do not change afterwards,
        // so readers need no lock for them. From here on recordingSignal() reports a zero peak and
        // length, and the microphone's name stays readable even if a later step fails.
        std::lock_guard guard(m_lock);
        m_box = box;
    }

    auto session = std::make_unique<Session>();
    session->generation = generation;
    if (saveTo) {
        if (auto made = AppDataDirectory::ensureOrThrow(*saveTo); !made)
            return unexpected(AudioRecorderError{AudioRecorderError::Kind::FolderUnavailable, made.error().detail});
        const QString path = HistoryFolder::filePath(*saveTo, HistoryFileName::uniqueBase(*saveTo, m_clock.now())
                                                                  + QStringLiteral(".wav"));
        auto writer = WavFileWriter::create(path, quint32(format.sampleRate), quint16(format.channels),
                                            AudioInput::kBufferFrames);
        if (!writer) {
            const auto& e = writer.error();
            // A read-only file system is reported like missing permission, since in both cases the
            // folder is what the user has to change. Other errors blame the file.
            const bool folder = e.kind == files::FileErrorKind::PermissionDenied || e.errnoValue == EROFS;
            return unexpected(AudioRecorderError{
                folder ? AudioRecorderError::Kind::FolderUnavailable : AudioRecorderError::Kind::FileNotCreated,
                e.detail});
        }
        session->writer = std::move(*writer);
        // The two paths differ in lifetime: m_filePath stays after a normal stop, while
        // closeSession clears m_activePath once the file is finished.
        std::lock_guard guard(m_lock);
        m_filePath = path;
        m_activePath = path;
    }
    // The tap must be complete before the capture starts, since buffers may arrive on the audio
    // thread at once.
    session->tap = std::make_unique<Tap>(this, generation, box, session->writer.get(), std::move(onLevel),
                                         std::move(onBuffer));
    session->capture = std::move(capture);
    const auto t2 = m_clock.monotonic();

    // On failure only m_filePath is reset here; closeSession clears m_activePath and deletes the
    // file. The inner scope releases the lock before that call.
    if (auto started = session->capture->start(*session->tap); !started) {
        {
            std::lock_guard guard(m_lock);
            m_filePath.reset();
        }
        closeSession(std::move(session), /*deleteFile=*/true);
        return unexpected(AudioRecorderError{AudioRecorderError::Kind::DeviceUnavailable, started.error()});
    }
    const auto t3 = m_clock.monotonic();
    auto seconds = [](std::chrono::nanoseconds d) { return d.count() > 0 ? std::chrono::duration<double>(d).count() : 0.0; };

    // The check and the installation happen under one lock. A stop() that came earlier has raised
    // the generation, so this start is undone; one that comes later finds the session in m_session
    // and closes it.
    std::unique_lock guard(m_lock);
    if (m_generation != generation) {
        // Stopped while starting: what was started goes again.
        m_filePath.reset();
        guard.unlock();
        closeSession(std::move(session), /*deleteFile=*/true);
        return unexpected(AudioRecorderError{AudioRecorderError::Kind::DeviceUnavailable,
                                             QStringLiteral("stopped while starting")});
    }
    m_session = std::move(session);
    // The queue wait is unknown here and stays 0 until startGuarded fills it in.
    m_timings = StartTimings{0, seconds(t1 - t0), seconds(t2 - t1), seconds(t3 - t2)};
    return {};
}

// The start runs on the queue while the deadline runs on the clock, and the first to take the
// claim answers. With a limit of 5 s and a start that ends after 7 s, the caller gets
// StartTimedOut at 5 s; at 7 s the job fails to take the claim and removes its recording.
QCoro::Task<Expected<void, AudioRecorderError>> AudioRecorder::startGuarded(std::optional<QString> saveTo,
                                                                            Clock::Duration timeout,
                                                                            BufferSink onBuffer)
{
    using Result = Expected<void, AudioRecorderError>;
    // Exactly one of the start and the deadline answers the caller.
    struct Claim {
        std::mutex lock;
        bool claimed = false;
        // True for the first caller only, because the exchange returns the previous value.
        bool take()
        {
            std::lock_guard guard(lock);
            return !std::exchange(claimed, true);
        }
    };
    // Shared, because after a timeout the queued job outlives this coroutine's frame.
    auto claim = std::make_shared<Claim>();
    OneShot<Result> answer;
    // A caller that goes away while waiting must not be resumed: the answer
    // is given only while this frame lives (all on the owner's thread).
    struct Alive {
        std::shared_ptr<bool> flag = std::make_shared<bool>(true);
        ~Alive() { *flag = false; }
    } alive;
    auto waiting = alive.flag;
    const auto enqueued = m_clock.monotonic();
    m_startQueue->post([this, claim, answer, waiting, saveTo, onBuffer = std::move(onBuffer), enqueued]() mutable {
        const double waited = secondsSince(enqueued);
        Result result = start(saveTo, std::move(onBuffer));
        // A failed start leaves no timings, so there is nothing to complete.
        if (result) {
            std::lock_guard guard(m_lock);
            if (m_timings)
                m_timings->queueWait = waited;
        }
        if (!claim->take()) {
            abandonStartedRecording();
            return;
        }
        // The start queue must not resume the caller itself. The answer goes through the context
        // to the owner's thread, where the flag is also cleared, so a plain bool is enough.
        QMetaObject::invokeMethod(
            m_context.data(),
            [answer, waiting, result] {
                if (*waiting)
                    answer.set(result);
            },
            Qt::QueuedConnection);
    });
    auto deadline = m_clock.schedule(timeout, [claim, answer] {
        // Cancelled with this frame, so the caller is still there.
        if (claim->take())
            answer.set(unexpected(AudioRecorderError{AudioRecorderError::Kind::StartTimedOut, {}}));
    });
    co_return co_await answer;
}

// Runs on the start queue directly after the late start, so the next queued start has not begun
// and cannot lose its session here. If the late start failed, the session is null and nothing is
// closed.
void AudioRecorder::abandonStartedRecording()
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard guard(m_lock);
        session = std::move(m_session);
        ++m_generation;
    }
    closeSession(std::move(session), /*deleteFile=*/true);
}

// Call it without holding m_lock, which it takes itself. A null session is accepted, so callers
// can pass on whatever they moved out.
void AudioRecorder::closeSession(std::unique_ptr<Session> session, bool deleteFile)
{
    if (!session)
        return;
    // The capture stops before the file closes, so no buffer is written to a
    // closed file.
    if (session->capture)
        session->capture->stop();
    if (session->writer) {
        const QString path = session->writer->path();
        session->writer->finish();
        // No longer named as the recording under way before the file goes:
        // whoever sees it gone never finds it still named.
        {
            std::lock_guard guard(m_lock);
            // A newer start may already have named its own file here, and that name must stay.
            if (m_activePath == path)
                m_activePath.reset();
        }
        if (deleteFile)
            ::unlink(QFile::encodeName(path).constData());
    }
}

// The generation rises even when no session is installed; that is how a start still under way
// learns that it has to undo itself.
void AudioRecorder::stop()
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard guard(m_lock);
        session = std::move(m_session);
        ++m_generation;
    }
    closeSession(std::move(session), /*deleteFile=*/false);
}

// Runs later than the report, so the session may have ended meanwhile. If session 3 is lost but
// was stopped (4) and followed by a new start (5), the numbers differ and the new recording goes
// on.
void AudioRecorder::captureLost(quint64 generation)
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard guard(m_lock);
        if (!m_session || m_session->generation != generation)
            return;
        session = std::move(m_session);
        ++m_generation;
    }
    closeSession(std::move(session), /*deleteFile=*/false);
    DiagnosticLog::write(QStringLiteral("録音中にマイクが使えなくなったため録音を止めた（ここまでの録音は保存した）"));
    // Called last and without the lock, so the callback may use the recorder again, for example to
    // start anew.
    if (m_onCaptureLost)
        m_onCaptureLost(AudioRecorderError{AudioRecorderError::Kind::DeviceLost, {}});
}

std::optional<QString> AudioRecorder::filePath() const
{
    std::lock_guard guard(m_lock);
    return m_filePath;
}

// Copying the shared pointer keeps the box alive if a start replaces m_box meanwhile. Peak and
// frames are read separately, so they may be a buffer apart. 96000 frames at 48000 Hz give 2 s.
std::optional<AudioRecorder::RecordingSignal> AudioRecorder::recordingSignal() const
{
    std::shared_ptr<SignalBox> box;
    {
        std::lock_guard guard(m_lock);
        box = m_box;
    }
    if (!box)
        return std::nullopt;
    const qint64 frames = box->frames.load(std::memory_order_relaxed);
    return RecordingSignal{box->peakLevel.load(std::memory_order_relaxed),
                           box->sampleRate > 0 ? double(frames) / box->sampleRate : 0.0, box->microphoneName};
}

std::optional<AudioRecorder::StartTimings> AudioRecorder::lastStartTimings() const
{
    std::lock_guard guard(m_lock);
    return m_timings;
}

// False while a start is still under way, since the session is installed last.
bool AudioRecorder::isRecording() const
{
    std::lock_guard guard(m_lock);
    return m_session != nullptr;
}

// Can name a file before isRecording() turns true, because the path is published before the
// capture starts. An empty string means none.
QString AudioRecorder::activeRecordingPath() const
{
    std::lock_guard guard(m_lock);
    return m_activePath.value_or(QString());
}

} // namespace veskaro
