// SPDX-License-Identifier: MIT
#include "platform/testing/fake_audio_input.h"

#include <algorithm>

namespace veskaro {

// Simulates audio inputs whose captures are driven by hand. open() returns a FakeCapture, and its
// start() places a handler in the owner's single m_handler slot, which deliver() and loseDevice()
// call. With one slot for all captures, the latest successful start() gets the buffers. m_lock
// guards the owner's state, but handlers and device watchers are called after it is released.
// Captures refer to their owner, so it must outlive them.
class FakeAudioInput::FakeCapture final : public AudioInput::Capture {
public:
    FakeCapture(FakeAudioInput& owner, AudioInputDevice device, AudioFormat format)
        : m_owner(owner), m_device(std::move(device)), m_format(format)
    {
    }
    ~FakeCapture() override { stop(); }
    AudioFormat format() const override { return m_format; }
    QString deviceName() const override { return m_device.name; }
    QString deviceUid() const override { return m_device.uid; }
    Expected<void, QString> start(Handler& handler) override
    {
        std::unique_lock lock(m_owner.m_lock);
        if (m_owner.m_holdStarts) {
            m_owner.m_startWaiting = true;
            // The wait gives up m_lock while it sleeps, which lets isStartWaiting() and release()
            // get in from another thread. The predicate keeps a spurious wake-up from ending the
            // hold.
            m_owner.m_released.wait(lock, [this] { return !m_owner.m_holdStarts; });
            m_owner.m_startWaiting = false;
        }
        // Checked after the wait, so failStarting() can still decide the result of a start that is
        // being held.
        if (m_owner.m_failStart)
            return unexpected(QStringLiteral("start refused"));
        m_owner.m_handler = &handler;
        m_handler = &handler;
        return {};
    }
    void stop() override
    {
        std::lock_guard lock(m_owner.m_lock);
        // m_handler is set only by a successful start(), so stopping twice, or destroying a
        // stopped capture, doesn't raise m_stops again.
        if (!m_handler)
            return;
        // If a later capture has taken the slot, stopping this one must not cut off the other's
        // delivery.
        if (m_owner.m_handler == m_handler)
            m_owner.m_handler = nullptr;
        m_handler = nullptr;
        ++m_owner.m_stops;
    }

private:
    FakeAudioInput& m_owner;
    AudioInputDevice m_device;
    AudioFormat m_format;
    Handler* m_handler = nullptr;
};

class FakeWatch final : public Registration {
public:
    explicit FakeWatch(std::shared_ptr<std::function<void()>> f) : m_f(std::move(f)) {}
    // Empties the shared function instead of removing its entry from m_watchers, so
    // notifyDevicesChanged() skips it even in a list it has already copied.
    ~FakeWatch() override { *m_f = nullptr; }

private:
    std::shared_ptr<std::function<void()>> m_f;
};

std::vector<AudioInputDevice> FakeAudioInput::devices()
{
    std::lock_guard g(m_lock);
    return m_devices;
}

std::optional<QString> FakeAudioInput::defaultDeviceUid()
{
    std::lock_guard g(m_lock);
    return m_default;
}

Expected<std::unique_ptr<AudioInput::Capture>, QString> FakeAudioInput::open(const QString& uid)
{
    std::lock_guard g(m_lock);
    // Recorded before the lookup, so refused opens appear in opened() too.
    m_opened.push_back(uid);
    const auto it = std::find_if(m_devices.begin(), m_devices.end(), [&](const auto& d) { return d.uid == uid; });
    if (it == m_devices.end() || m_failOpen.count(uid))
        return unexpected(QStringLiteral("no such device"));
    const auto f = m_formats.find(uid);
    const AudioFormat format = f != m_formats.end() ? f->second : AudioFormat::floatDeinterleaved(48000, 1);
    return std::unique_ptr<Capture>(std::make_unique<FakeCapture>(*this, *it, format));
}

std::unique_ptr<Registration> FakeAudioInput::watchDevices(std::function<void()> changed)
{
    auto f = std::make_shared<std::function<void()>>(std::move(changed));
    std::lock_guard g(m_lock);
    m_watchers.push_back(f);
    return std::make_unique<FakeWatch>(f);
}

// Watchers aren't told here; that takes a separate notifyDevicesChanged().
void FakeAudioInput::setDevices(std::vector<AudioInputDevice> devices, std::optional<QString> defaultUid)
{
    std::lock_guard g(m_lock);
    m_devices = std::move(devices);
    m_default = std::move(defaultUid);
}

void FakeAudioInput::setFormat(const QString& uid, AudioFormat format)
{
    std::lock_guard g(m_lock);
    m_formats[uid] = format;
}

void FakeAudioInput::release()
{
    {
        std::lock_guard g(m_lock);
        m_holdStarts = false;
    }
    m_released.notify_all();
}

void FakeAudioInput::deliver(const PcmBuffer& buffer)
{
    Handler* h = nullptr;
    {
        std::lock_guard g(m_lock);
        // Copied under the lock but called outside it: a handler that calls stop() would otherwise
        // deadlock, as stop() takes the same non-recursive mutex.
        h = m_handler;
    }
    if (h)
        h->captured(buffer);
}

void FakeAudioInput::loseDevice()
{
    Handler* h = nullptr;
    {
        std::lock_guard g(m_lock);
        h = m_handler;
    }
    if (h)
        h->lost();
}

void FakeAudioInput::notifyDevicesChanged()
{
    std::vector<std::shared_ptr<std::function<void()>>> watchers;
    {
        std::lock_guard g(m_lock);
        watchers = m_watchers;
    }
    for (const auto& w : watchers)
        if (*w)
            (*w)();
}

PcmBuffer FakeAudioInput::constantBuffer(const AudioFormat& format, qint64 frames, float value)
{
    auto b = PcmBuffer::make(format, frames);
    b->setFrameLength(frames);
    for (int c = 0; c < b->blockCount(); ++c) {
        float* s = b->floatChannel(c);
        // Interleaved samples share one block, so 480 stereo frames need 960 floats filled there;
        // a deinterleaved block needs 480.
        std::fill(s, s + (format.interleaved ? frames * format.channels : frames), value);
    }
    return std::move(*b);
}

} // namespace veskaro
