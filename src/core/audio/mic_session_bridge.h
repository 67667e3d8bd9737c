// SPDX-License-Identifier: MIT
// Keeps this program and its sibling application Quorlin off the microphone
// at the same time. Each announces when it takes and releases the
// microphone; Quorlin also announces when it plays audio. This side
// announces its own sessions (repeated every 2 s while they last) and turns
// Quorlin's announcements into two deadlines: until when Quorlin holds the
// microphone (a recording start is refused before then) and until when it
// plays audio (the system mute waits until then). A sibling that stops
// announcing releases the microphone 5 s after its last notice.
//
// Notices are taken only from the sibling itself (the notification layer
// checks the sender); a begin notice while the sibling is not running is
// ignored. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>

#include "core/platform/distributed_notifications.h"

namespace veskaro {

class Clock;
class ScheduledCall;

class MicSessionBridge {
public:
    static const QString ownBeginName;   // "jp.orvendel.tarnu.micSession.veskaro.begin"
    static const QString ownEndName;     // "jp.orvendel.tarnu.micSession.veskaro.end"
    static const QString peerBeginName;  // "jp.orvendel.tarnu.micSession.quorlin.begin"
    static const QString peerEndName;    // "jp.orvendel.tarnu.micSession.quorlin.end"
    static const QString peerAudioBeginName; // "jp.orvendel.tarnu.audioOutput.quorlin.begin"
    static const QString peerAudioEndName;   // "jp.orvendel.tarnu.audioOutput.quorlin.end"
    static const QString siblingApplication; // "jp.orvendel.quorlin"
    static constexpr int kHeartbeatMilliseconds = 2000;

    MicSessionBridge(DistributedNotifications& notifications, Clock& clock);
    ~MicSessionBridge();

    // Announces this program's session and keeps announcing it every 2 s;
    // nothing when one is already announced.
    void beginSession();
    // Stops the announcements and announces the end; nothing when no session
    // is announced.
    void endSession();
    [[nodiscard]] bool isSessionAnnounced() const { return m_heartbeat != nullptr; }

    // Called after every heartbeat and every audio notice of the sibling.
    void setOnPeerStateChanged(std::function<void()> callback) { m_onPeerStateChanged = std::move(callback); }
    [[nodiscard]] QDateTime peerMicHoldUntil() const { return m_peerMicHoldUntil; }
    [[nodiscard]] QDateTime peerAudioUntil() const { return m_peerAudioUntil; }

private:
    void scheduleHeartbeat();
    void peerMicBegan();
    void peerAudioBegan(const QVariantMap& userInfo);
    void peerStateChanged();

    DistributedNotifications& m_notifications;
    Clock& m_clock;
    std::function<void()> m_onPeerStateChanged;
    QDateTime m_peerMicHoldUntil;
    QDateTime m_peerAudioUntil;
    std::unique_ptr<ScheduledCall> m_heartbeat;
    std::vector<std::unique_ptr<Registration>> m_observers;
};

} // namespace veskaro
