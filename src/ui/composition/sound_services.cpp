// SPDX-License-Identifier: MIT
#include "ui/composition/sound_services.h"

#include <QThreadPool>

#include "platform/linux/ffmpeg/ffmpeg_module.h"

namespace veskaro {

namespace {
PulseSystemAudioOutput& restoredFromLastRun(PulseSystemAudioOutput& output)
{
    SystemAudioMuter::restoreLeftover(output);
    return output;
}
} // namespace

SoundServices::SoundServices(Clock& clock)
    : output(server),
      muter(restoredFromLastRun(output)),
      input(server),
      recorder(input, clock),
      inputDevices(input),
      sounds(server),
      feedbackSounds(sounds, 0.5f)
{
}

MicrophoneCheck SoundServices::microphoneCheck(const QString& chosenUid)
{
    return MicrophoneCheck::of(input.devices(), input.defaultDeviceUid(), chosenUid);
}

void SoundServices::warmUp(bool loadResampler)
{
    if (m_wirelessOutput)
        return;
    // One after the other: FFmpeg's hundred libraries hold the loader's lock
    // while they load, and libpulse must not wait behind them.
    QThreadPool::globalInstance()->start([loadResampler, server = server] {
        server.connectNow();
        if (loadResampler)
            loadFfmpegModule();
    });
    // Its first read loads libpulse and connects.
    m_wirelessOutput = std::make_unique<WirelessOutputMonitor>(output);
}

} // namespace veskaro
