// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_sounds.h"

#include <atomic>

#include "core/kit/wav_reader.h"
#include "platform/linux/pulse/pulse_connection.h"

namespace veskaro {

namespace {

// Plays short WAV sounds, each through a PulseAudio stream of its own. load() checks the header,
// trims the samples to whole frames and makes a PulseSound, which connects at its first play().
// play() opens a stream and returns; on the loop's thread onState() then writes all the samples
// and asks for a drain, whose answer clears m_playing. The callbacks hold a bare pointer to the
// sound, so stop(), which the destructor also runs, detaches them under the loop's lock.
class PulseSound final : public Sounds::Sound {
public:
    PulseSound(PulseServer server, QByteArray samples, pa_sample_spec sampleFormat, float volume)
        : m_server(std::move(server)), m_samples(std::move(samples)), m_sampleFormat(sampleFormat), m_volume(volume)
    {
    }
    ~PulseSound() override { stop(); }

    bool isPlaying() const override { return m_playing.load(); }

    void play() override
    {
        // Taken at the first play: a sound never played has nothing to stop.
        if (!m_connection)
            m_connection = m_server.connection();
        pa_context* ctx = m_connection->context();
        if (!ctx)
            return;
        PulseConnection::Lock lock(*m_connection);
        // Playing again cuts off the earlier run and starts from the beginning.
        dropStream();
        m_stream = pa_stream_new(ctx, "Veskaro", &m_sampleFormat, nullptr);
        if (!m_stream)
            return;
        pa_stream_set_state_callback(m_stream, &PulseSound::onState, this);
        pa_cvolume volume;
        pa_cvolume_set(&volume, m_sampleFormat.channels, pa_sw_volume_from_linear(double(m_volume)));
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(m_samples.size()); // the whole tone fits at once
        // The value uint32_t(-1) leaves the choice to the server.
        attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        if (pa_stream_connect_playback(m_stream, nullptr, &attr, PA_STREAM_NOFLAGS, &volume, nullptr) < 0) {
            dropStream();
            return;
        }
        // Still under the lock, so the callbacks that clear the flag can't run before it is set.
        m_playing = true;
    }

    void stop() override
    {
        if (!m_connection)
            return;
        PulseConnection::Lock lock(*m_connection);
        dropStream();
    }

private:
    // Under the loop's lock.
    void dropStream()
    {
        if (!m_stream)
            return;
        // Detached first, so that the end of this stream can't clear m_playing after a new play()
        // has set it.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        // A drain's answer can come before the server's answer to the
        // disconnect; cancelled here, its callback never runs on a sound
        // that was freed or that plays again.
        if (m_drain) {
            pa_operation_cancel(m_drain);
            pa_operation_unref(m_drain);
            m_drain = nullptr;
        }
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        m_playing = false;
    }

    static void onState(pa_stream* s, void* self)
    {
        auto* me = static_cast<PulseSound*>(self);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            // The server copies the samples (no free callback).
            pa_stream_write(s, me->m_samples.constData(), size_t(me->m_samples.size()), nullptr, 0, PA_SEEK_RELATIVE);
            if (me->m_drain)
                pa_operation_unref(me->m_drain);
            // The operation is kept so that dropStream() can cancel it while the answer is
            // outstanding.
            me->m_drain = pa_stream_drain(
                s, [](pa_stream*, int, void* self) { static_cast<PulseSound*>(self)->m_playing = false; }, me);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            me->m_playing = false;
            break;
        default:
            break;
        }
    }

    PulseServer m_server;
    QByteArray m_samples;
    pa_sample_spec m_sampleFormat;
    float m_volume;
    std::shared_ptr<PulseConnection> m_connection;
    pa_stream* m_stream = nullptr;
    pa_operation* m_drain = nullptr; // under the loop's lock
    std::atomic<bool> m_playing{false};
};

} // namespace

std::unique_ptr<Sounds::Sound> PulseSounds::load(const QByteArray& wav, float volume)
{
    const auto head = WavReader::read(wav);
    // The stream is opened as 16-bit, so other depths are turned away. The channel limit matches
    // libpulse's and keeps the uint8_t cast below lossless.
    if (!head || !head->format || head->format->bitsPerSample != 16 || head->format->channels < 1
        || head->format->channels > PA_CHANNELS_MAX || head->format->sampleRate == 0)
        return nullptr;
    const qint64 available = qint64(wav.size()) - head->dataOffset;
    const qint64 frameBytes = 2 * qint64(head->format->channels);
    // The header may declare more than the file holds, so the smaller size counts. With 1003 bytes
    // present, 2000 declared and stereo frames of 4 bytes, size is 1003, then 1003 - 3 = 1000.
    qint64 size = std::min<qint64>(available, head->declaredDataSize);
    size -= size % frameBytes;
    if (size <= 0)
        return nullptr;
    pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, head->format->sampleRate, uint8_t(head->format->channels)};
    return std::make_unique<PulseSound>(m_server, wav.mid(head->dataOffset, size), sampleFormat, volume);
}

} // namespace veskaro
