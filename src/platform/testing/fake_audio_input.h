// SPDX-License-Identifier: MIT
// Microphones in memory. The test delivers buffers and device losses itself,
// on its own thread, and can make opening or starting fail or hang.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "core/kit/pcm_buffer.h"
#include "core/platform/audio_input.h"

namespace veskaro {

class FakeAudioInput final : public AudioInput {
public:
    std::vector<AudioInputDevice> devices() override;
    std::optional<QString> defaultDeviceUid() override;
    Expected<std::unique_ptr<Capture>, QString> open(const QString& uid) override;
    std::unique_ptr<Registration> watchDevices(std::function<void()> changed) override;

    // --- control side ---
    void setDevices(std::vector<AudioInputDevice> devices, std::optional<QString> defaultUid);
    // The format a device captures in (default: 48 kHz mono float).
    void setFormat(const QString& uid, AudioFormat format);
    void failOpening(const QString& uid) { std::lock_guard g(m_lock); m_failOpen.insert(uid); }
    void failStarting(bool fail) { std::lock_guard g(m_lock); m_failStart = fail; }
    // Starts wait until release() (for time limits).
    void holdStarts() { std::lock_guard g(m_lock); m_holdStarts = true; }
    void release();
    [[nodiscard]] bool isStartWaiting() const { std::lock_guard g(m_lock); return m_startWaiting; }

    // The device ids opened, in order.
    [[nodiscard]] std::vector<QString> opened() const { std::lock_guard g(m_lock); return m_opened; }
    [[nodiscard]] bool isCapturing() const { std::lock_guard g(m_lock); return m_handler != nullptr; }
    [[nodiscard]] int stops() const { std::lock_guard g(m_lock); return m_stops; }
    // To the running capture's handler, on the calling thread.
    void deliver(const PcmBuffer& buffer);
    void loseDevice();
    void notifyDevicesChanged();

    // A deinterleaved float buffer of `frames` frames, every sample `value`.
    [[nodiscard]] static PcmBuffer constantBuffer(const AudioFormat& format, qint64 frames, float value);

private:
    class FakeCapture;
    friend class FakeCapture;

    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::vector<AudioInputDevice> m_devices;
    std::optional<QString> m_default;
    std::map<QString, AudioFormat> m_formats;
    std::set<QString> m_failOpen;
    bool m_failStart = false;
    bool m_holdStarts = false;
    bool m_startWaiting = false;
    std::vector<QString> m_opened;
    Handler* m_handler = nullptr;
    int m_stops = 0;
    std::vector<std::shared_ptr<std::function<void()>>> m_watchers;
};

} // namespace veskaro
