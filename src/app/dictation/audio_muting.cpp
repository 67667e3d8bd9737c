// SPDX-License-Identifier: MIT
#include "app/dictation/audio_muting.h"

#include "core/audio/mic_session_bridge.h"
#include "core/audio/system_audio_muter.h"
#include "core/history/history_folder.h"

namespace veskaro {

AudioMuting::AudioMuting(SystemAudioMuter* muter, MicSessionBridge* micBridge, Clock& clock,
                         std::function<bool()> wanted)
    : m_muter(muter),
      m_micBridge(micBridge),
      m_clock(clock),
      m_wanted(std::move(wanted)),
      m_holdUntil(HistoryFolder::distantPast())
{
}

AudioMuting::~AudioMuting() = default;

void AudioMuting::holdUntil(const QDateTime& until)
{
    if (until == m_holdUntil)
        return;
    m_holdUntil = until;
    // A recheck timed for the old hold would mute too late (the hold of a
    // start whose recorder was still opening) or too early.
    m_recheck.reset();
    m_pendingRecheck = false;
}

void AudioMuting::sync()
{
    if (!m_muter)
        return;
    const QDateTime now = m_clock.now();
    if (!m_wanted() || (m_micBridge && now < m_micBridge->peerAudioUntil())) {
        m_muter->restore();
        return;
    }
    // The start tone must be heard before the output goes quiet.
    const qint64 waitMs = m_holdUntil.isValid() ? now.msecsTo(m_holdUntil) : 0;
    if (waitMs <= 0) {
        m_muter->engage();
        return;
    }
    if (m_pendingRecheck)
        return;
    m_pendingRecheck = true;
    m_recheck = m_clock.schedule(Clock::Duration(waitMs + 10), [this] {
        m_pendingRecheck = false;
        sync();
    });
}

} // namespace veskaro
