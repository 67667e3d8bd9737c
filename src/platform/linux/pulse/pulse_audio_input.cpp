// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_audio_input.h"

#include <atomic>
#include <cstring>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "core/kit/pcm_buffer.h"
#include "platform/linux/pulse/pulse_connection.h"
#include "platform/linux/pulse/pulse_queries.h"

namespace veskaro {

namespace {

// Records microphones through the shared sound-server connection and reports changes to the list
// of sources. A capture is opened from a source description, and start() connects a stream and
// waits for it to settle. From then on the connection's loop thread splits the incoming samples
// into channels and hands full buffers to the handler, until stop() detaches the stream and passes
// on the remainder. Stream calls are made under the loop's lock or from its callbacks. The device
// watch instead carries events from the loop thread back to the thread that created it.
class PulseCapture final : public AudioInput::Capture {
public:
    PulseCapture(std::shared_ptr<PulseConnection> c, const PulseQueries::Source& source,
                 std::shared_ptr<std::atomic<double>> lastLatency)
        : m_connection(std::move(c)), m_uid(source.name), m_name(source.description), m_map(source.map),
          m_lastLatency(std::move(lastLatency))
    {
        m_sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        m_sampleFormat.rate = source.sampleFormat.rate;
        m_sampleFormat.channels = source.sampleFormat.channels;
        // The stream delivers interleaved floats while the buffer keeps one array per channel;
        // take() converts between the two.
        m_format = AudioFormat::floatDeinterleaved(double(m_sampleFormat.rate), int(m_sampleFormat.channels));
        m_buffer = PcmBuffer::make(m_format, AudioInput::kBufferFrames);
    }
    ~PulseCapture() override { stop(); }

    AudioFormat format() const override { return m_format; }
    QString deviceName() const override { return m_name; }
    QString deviceUid() const override { return m_uid; }

    Expected<void, QString> start(AudioInput::Handler& handler) override
    {
        // The constructor cannot report that no buffer could be made for this format, so the
        // failure surfaces here.
        if (!m_buffer)
            return unexpected(QStringLiteral("unsupported format"));
        pa_context* ctx = m_connection->context();
        if (!ctx)
            return unexpected(QStringLiteral("sound server not reachable"));
        m_handler = &handler;
        m_buffer->setFrameLength(0);
        // This array must outlive the connect call below, which takes a pointer into it.
        const QByteArray uid = m_uid.toUtf8();
        {
            PulseConnection::Lock lock(*m_connection);
            m_stream = pa_stream_new(ctx, "Veskaro", &m_sampleFormat, &m_map);
            if (!m_stream)
                return unexpected(QString::fromUtf8(pa_strerror(pa_context_errno(ctx))));
            pa_stream_set_state_callback(m_stream, &PulseCapture::onState, this);
            pa_stream_set_read_callback(m_stream, &PulseCapture::onRead, this);
            pa_buffer_attr attr;
            // The all-ones value leaves a field to the server. tlength, prebuf and minreq concern
            // playback only.
            attr.maxlength = uint32_t(-1);
            attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
            // One wake-up per buffer the recorder hands on.
            attr.fragsize = uint32_t(AudioInput::kBufferFrames * pa_frame_size(&m_sampleFormat));
            // DONT_MOVE keeps the server from moving the stream to another source; ADJUST_LATENCY
            // lets it tune the source's latency to the fragment size asked for above.
            const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_record(m_stream, uid.constData(), &attr, flags) < 0) {
                // The error text is taken before the stream is dropped, because further calls on
                // the context may change its error number.
                const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(ctx)));
                dropStream();
                return unexpected(why);
            }
        }
        // Wait until the stream records or fails, without the loop's lock.
        std::unique_lock g(m_stateLock);
        // onState() runs on the loop thread, which needs the loop's lock; waiting while holding it
        // would keep the state from ever changing. The predicate also covers a stream that settled
        // before the wait began.
        const bool settled = m_stateChanged.wait_for(g, PulseConnection::kWait, [this] { return m_state != 0; });
        const int state = m_state;
        g.unlock();
        if (!settled || state < 0) {
            // The lock is taken again because the stream is still attached to the running loop,
            // including after a timeout.
            PulseConnection::Lock lock(*m_connection);
            dropStream();
            return unexpected(settled ? QStringLiteral("the sound server refused the recording")
                                      : QStringLiteral("the sound server did not answer"));
        }
        return {};
    }

    void stop() override
    {
        // The handler pointer marks a capture that was started, so the destructor's call after an
        // explicit stop() does nothing.
        if (!m_handler)
            return;
        {
            // Callbacks run under this lock, so once it is held none is in progress, and
            // dropStream() prevents further ones.
            PulseConnection::Lock lock(*m_connection);
            dropStream();
        }
        // No callback runs any more: the frames of the unfinished buffer go
        // out on this thread.
        if (m_buffer && m_buffer->frameLength() > 0)
            m_handler->captured(*m_buffer);
        m_running = false;
        m_handler = nullptr;
    }

private:
    // Under the loop's lock.
    void dropStream()
    {
        if (!m_stream)
            return;
        // The callbacks are removed before the disconnect. Otherwise the terminated state it
        // causes would reach onState() and be reported to the handler as a lost device.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void onState(pa_stream* s, void* self)
    {
        auto* me = static_cast<PulseCapture*>(self);
        const pa_stream_state_t st = pa_stream_get_state(s);
        // Zero stands for the passing states, such as creating, which neither wake start() nor
        // change anything.
        int settled = 0;
        if (st == PA_STREAM_READY)
            settled = 1;
        else if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            settled = -1;
        if (settled == 0)
            return;
        {
            // The state is written under the mutex that start() waits with, so the change cannot
            // slip in between its check and its sleep.
            std::lock_guard g(me->m_stateLock);
            me->m_state = settled;
        }
        me->m_stateChanged.notify_all();
        if (settled > 0)
            me->m_running = true;
        // A loss is reported once, and only after recording had begun; a failure before that is
        // start()'s return value instead. lost() is called on the loop thread.
        if (settled < 0 && me->m_running && !me->m_lost) {
            me->m_lost = true;
            me->m_handler->lost();
        }
        if (settled > 0) {
            pa_usec_t latency = 0;
            int negative = 0;
            // The latency call fails while no timing data has arrived. The fragment's duration
            // then stands in: 1920 bytes of mono float at 48000 Hz are 480 frames, 10000
            // microseconds, stored as 0.01 seconds.
            if (pa_stream_get_latency(s, &latency, &negative) == 0)
                me->m_lastLatency->store(double(latency) / 1e6);
            else if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(s))
                me->m_lastLatency->store(double(pa_bytes_to_usec(a->fragsize, pa_stream_get_sample_spec(s))) / 1e6);
        }
    }

    static void onRead(pa_stream* s, size_t, void* self)
    {
        auto* me = static_cast<PulseCapture*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        // Zero bytes means the queue is empty, and nothing may be dropped then. A hole has a
        // length but no data and still has to be dropped, or the loop would meet it again.
        while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) {
            // Bytes become frames by dividing by one frame's size: 3840 bytes of stereo float are
            // 3840 / 8 = 480 frames.
            if (data)
                me->take(static_cast<const float*>(data), bytes / (sizeof(float) * me->m_sampleFormat.channels));
            // A hole (data null) is audio the server lost: nothing to keep.
            pa_stream_drop(s);
        }
    }

    // Deinterleaves into the buffer being filled; hands each full buffer on.
    void take(const float* in, size_t frames)
    {
        const int channels = m_format.channels;
        const qint64 capacity = m_buffer->frameCapacity();
        while (frames > 0) {
            const qint64 at = m_buffer->frameLength();
            // Takes what still fits. With a capacity of 1024, 1000 frames held and 100 arriving,
            // 24 complete the buffer, it is handed on, and the next round puts the other 76 at its
            // start.
            const qint64 n = std::min<qint64>(qint64(frames), capacity - at);
            for (int c = 0; c < channels; ++c) {
                // Interleaved input holds frame i of channel c at i * channels + c; the output
                // starts behind the frames already held.
                float* out = m_buffer->floatChannel(c) + at;
                for (qint64 i = 0; i < n; ++i)
                    out[i] = in[i * channels + c];
            }
            m_buffer->setFrameLength(at + n);
            in += n * channels;
            frames -= size_t(n);
            if (m_buffer->frameLength() == capacity) {
                if (m_handler)
                    m_handler->captured(*m_buffer);
                // The same buffer is refilled after captured() returns, so a handler must finish
                // with the samples or copy them during the call.
                m_buffer->setFrameLength(0);
            }
        }
    }

    std::shared_ptr<PulseConnection> m_connection;
    QString m_uid;
    QString m_name;
    pa_sample_spec m_sampleFormat{};
    pa_channel_map m_map{};
    // The input's, shared: a capture may outlive the input that opened it.
    std::shared_ptr<std::atomic<double>> m_lastLatency;
    AudioFormat m_format;
    std::optional<PcmBuffer> m_buffer;
    pa_stream* m_stream = nullptr;
    // Not owned: the handler has to stay alive until stop() has returned, since stop() may still
    // call it.
    AudioInput::Handler* m_handler = nullptr;
    // Atomic because the loop thread sets it and stop() clears it on the caller's thread.
    std::atomic<bool> m_running{false};
    bool m_lost = false;
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    // Guarded by m_stateLock; zero means not settled yet.
    int m_state = 0; // 1 recording, −1 failed
};

// Listens on the connection and runs the callback on the thread that created the watch. The
// private QObject ties queued calls to the watch's life.
class DeviceWatch final : public Registration {
public:
    DeviceWatch(std::shared_ptr<PulseConnection> c, std::function<void()> changed)
        : m_connection(std::move(c)), m_context(new QObject), m_changed(std::move(changed))
    {
        // Events flow once the connection is up, which is made on a thread of
        // its own: a watch never blocks its caller on the sound server.
        PulseConnection::warmUp(m_connection);
        QPointer<QObject> context = m_context;
        // A pointer to the member is enough, as queued calls that would use it are discarded when
        // the context object is deleted.
        auto* notify = &m_changed;
        m_id = m_connection->addEventListener([context, notify](pa_subscription_event_type_t t, uint32_t) {
            // An event packs what it concerns and what happened into one value; the two masks
            // separate them.
            const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const auto kind = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            // Sources coming and going, and the default changing.
            if ((facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind != PA_SUBSCRIPTION_EVENT_CHANGE)
                || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                QMetaObject::invokeMethod(context.data(), [notify] { (*notify)(); }, Qt::QueuedConnection);
        });
    }
    ~DeviceWatch() override
    {
        // Removal comes first: it waits for a listener in progress, so nothing can post to the
        // context while it is deleted. Deleting it then discards calls already queued, before
        // m_changed goes away.
        m_connection->removeEventListener(m_id);
        delete m_context.data();
    }

private:
    std::shared_ptr<PulseConnection> m_connection;
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
    int m_id = 0;
};

} // namespace

PulseAudioInput::PulseAudioInput(PulseServer server) : m_server(std::move(server)) {}
PulseAudioInput::~PulseAudioInput() = default;

std::vector<AudioInputDevice> PulseAudioInput::devices()
{
    std::vector<AudioInputDevice> out;
    // A failed query gives an empty list, which a caller cannot tell from a machine without
    // microphones.
    const auto rows = PulseQueries::sources(*connection());
    if (!rows)
        return out;
    for (const auto& r : *rows) {
        if (r.isMonitor || r.name.isEmpty())
            continue;
        out.push_back({r.index, r.name, r.description.isEmpty() ? r.name : r.description, r.mute});
    }
    return out;
}

std::optional<QString> PulseAudioInput::defaultDeviceUid()
{
    const auto d = PulseQueries::serverDefaults(*connection());
    if (!d || d->sourceName.isEmpty())
        return std::nullopt;
    return d->sourceName;
}

Expected<std::unique_ptr<AudioInput::Capture>, QString> PulseAudioInput::open(const QString& uid)
{
    const auto source = PulseQueries::source(*connection(), uid);
    if (!source)
        return unexpected(QStringLiteral("no such source"));
    // Monitors are refused here as well, since a caller can pass an id that devices() did not
    // list.
    if (source->isMonitor)
        return unexpected(QStringLiteral("not a microphone"));
    return std::unique_ptr<Capture>(std::make_unique<PulseCapture>(connection(), *source, m_lastLatency));
}

std::unique_ptr<Registration> PulseAudioInput::watchDevices(std::function<void()> changed)
{
    return std::make_unique<DeviceWatch>(connection(), std::move(changed));
}

double PulseAudioInput::lastStreamLatencySeconds() const
{
    return m_lastLatency->load();
}

} // namespace veskaro
