// SPDX-License-Identifier: MIT
// The recognisers' stored raw values, as settings files and history notes
// hold them. Kept in the kit so that the history, the statistics and the
// settings read the same bytes without depending on the recognisers.
// Earlier versions wrote "apple" for the on-device recogniser, so the value
// stays.
#pragma once

#include <QLatin1StringView>

namespace veskaro {

inline constexpr QLatin1StringView kOnDeviceEngineRawValue{"apple"};
inline constexpr QLatin1StringView kElevenLabsEngineRawValue{"elevenlabs"};

} // namespace veskaro
