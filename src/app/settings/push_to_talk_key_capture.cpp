// SPDX-License-Identifier: MIT
#include "app/settings/push_to_talk_key_capture.h"

#include "core/platform/modifier_keys.h"
#include "core/triggers/push_to_talk_detector.h"

namespace veskaro {

PushToTalkKeyCapture::PushToTalkKeyCapture(PushToTalkDetector& detector, const ModifierKeys& keys)
    : m_detector(&detector), m_keys(&keys)
{
}

void PushToTalkKeyCapture::pausePushToTalk()
{
    m_detector->setPaused(true);
    m_detector->reset();
}

void PushToTalkKeyCapture::resumePushToTalk()
{
    m_detector->setPaused(false);
    m_detector->suppress(0.3);
}

std::optional<PushToTalkKey> PushToTalkKeyCapture::keyForNativeKey(std::uint32_t nativeVirtualKey) const
{
    return m_keys->keyForNativeKey(nativeVirtualKey);
}

} // namespace veskaro
