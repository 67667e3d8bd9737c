// SPDX-License-Identifier: MIT
// What choosing the push-to-talk key does to the rest of the program: the
// detector is paused while keys are tried (so trying a key starts no
// recording) and resumed afterwards with the key ignored for a moment (its
// release from the window must not count as a press), and the key just
// pressed is named if it is a supported modifier.
#pragma once

#include <cstdint>
#include <optional>

#include "core/kit/hotkey_keys.h"

namespace veskaro {

class ModifierKeys;
class PushToTalkDetector;

class PushToTalkKeyCapture {
public:
    PushToTalkKeyCapture(PushToTalkDetector& detector, const ModifierKeys& keys);

    void pausePushToTalk();
    void resumePushToTalk();
    [[nodiscard]] std::optional<PushToTalkKey> keyForNativeKey(std::uint32_t nativeVirtualKey) const;

private:
    PushToTalkDetector* m_detector;
    const ModifierKeys* m_keys;
};

} // namespace veskaro
