// SPDX-License-Identifier: MIT
// The system output muted while the microphone records, when the user asks for
// it: never over the start tone, and never while the sibling application
// plays its own audio. Derived from the current state on every call, never
// toggled, so a late or repeated call cannot leave the output muted.
#pragma once

#include <functional>
#include <memory>

#include <QDateTime>

#include "core/kit/clock.h"

namespace veskaro {

class MicSessionBridge;
class SystemAudioMuter;

class AudioMuting {
public:
    // `wanted` says whether the output should be quiet now (recording with
    // the setting on); without a muter nothing happens.
    AudioMuting(SystemAudioMuter* muter, MicSessionBridge* micBridge, Clock& clock, std::function<bool()> wanted);
    ~AudioMuting();

    // The start tone plays until then: muting waits for it. A new time
    // replaces the wait for the old one.
    void holdUntil(const QDateTime& until);
    void sync();

private:
    SystemAudioMuter* m_muter;
    MicSessionBridge* m_micBridge;
    Clock& m_clock;
    std::function<bool()> m_wanted;
    QDateTime m_holdUntil;
    bool m_pendingRecheck = false;
    std::unique_ptr<ScheduledCall> m_recheck;
};

} // namespace veskaro
