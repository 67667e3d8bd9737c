// SPDX-License-Identifier: MIT
// The entry point of the module "veskaro-multimedia.so" (see lazy_audio_file_player.h).
#include "platform/linux/pulse/qt_audio_file_player.h"

extern "C" Q_DECL_EXPORT veskaro::AudioFilePlayer* veskaroMakeAudioFilePlayer()
{
    return new veskaro::QtAudioFilePlayer();
}
