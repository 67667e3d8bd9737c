// SPDX-License-Identifier: MIT
#include "core/audio/mic_session_bridge.h"

#include <algorithm>
#include <cmath>

#include "core/history/history_folder.h"
#include "core/kit/clock.h"

namespace veskaro {

// Exchanges microphone and playback notices with the sibling application. Outgoing, beginSession()
// posts a begin notice and a self-renewing timer repeats it until endSession(). Incoming,
// observers set up in the constructor move two deadlines, which start in the distant past and so
// hold nothing back; callers compare them with the current time.
const QString MicSessionBridge::ownBeginName = QStringLiteral("jp.orvendel.tarnu.micSession.veskaro.begin");
const QString MicSessionBridge::ownEndName = QStringLiteral("jp.orvendel.tarnu.micSession.veskaro.end");
const QString MicSessionBridge::peerBeginName = QStringLiteral("jp.orvendel.tarnu.micSession.quorlin.begin");
const QString MicSessionBridge::peerEndName = QStringLiteral("jp.orvendel.tarnu.micSession.quorlin.end");
const QString MicSessionBridge::peerAudioBeginName = QStringLiteral("jp.orvendel.tarnu.audioOutput.quorlin.begin");
const QString MicSessionBridge::peerAudioEndName = QStringLiteral("jp.orvendel.tarnu.audioOutput.quorlin.end");
const QString MicSessionBridge::siblingApplication = QStringLiteral("jp.orvendel.quorlin");

namespace {
constexpr qint64 kPeerMicHoldMilliseconds = 5000;
constexpr double kDefaultAudioSeconds = 5.0;
constexpr double kMinAudioSeconds = 0.2;
constexpr double kMaxAudioSeconds = 30.0;

// The announced playing time: a number, else 5 s; kept within 0.2 … 30 s.
double audioSeconds(const QVariantMap& userInfo)
{
    const QVariant v = userInfo.value(QStringLiteral("seconds"));
    double s = kDefaultAudioSeconds;
    // Only real number types count: the text "3" or a boolean keeps the default of 5 s.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar:
        // NaN and infinity keep the default as well, so the clamp below sees a finite number.
        if (std::isfinite(v.toDouble()))
            s = v.toDouble();
        break;
    default:
        break;
    }
    // An announced -1 becomes 0.2 s and 100 becomes 30 s.
    if (s <= kMinAudioSeconds)
        s = kMinAudioSeconds;
    return std::min(s, kMaxAudioSeconds);
}
} // namespace

MicSessionBridge::MicSessionBridge(DistributedNotifications& notifications, Clock& clock)
    : m_notifications(notifications), m_clock(clock), m_peerMicHoldUntil(HistoryFolder::distantPast()),
      m_peerAudioUntil(HistoryFolder::distantPast())
{
    m_observers.push_back(m_notifications.observe(peerBeginName, siblingApplication,
                                                  [this](const QVariantMap&) { peerMicBegan(); }));
    // An end notice is taken even when the sibling no longer runs, since it can only release the
    // hold.
    m_observers.push_back(m_notifications.observe(peerEndName, siblingApplication, [this](const QVariantMap&) {
        m_peerMicHoldUntil = HistoryFolder::distantPast();
    }));
    m_observers.push_back(m_notifications.observe(peerAudioBeginName, siblingApplication,
                                                  [this](const QVariantMap& info) { peerAudioBegan(info); }));
    m_observers.push_back(m_notifications.observe(peerAudioEndName, siblingApplication, [this](const QVariantMap&) {
        m_peerAudioUntil = HistoryFolder::distantPast();
        peerStateChanged();
    }));
}

MicSessionBridge::~MicSessionBridge() = default;

void MicSessionBridge::beginSession()
{
    // The pending heartbeat doubles as the session flag, so a second begin neither posts again nor
    // starts a second timer.
    if (m_heartbeat)
        return;
    m_notifications.post(ownBeginName);
    scheduleHeartbeat();
}

void MicSessionBridge::scheduleHeartbeat()
{
    // Each call arms the next one. Rearming comes before peerStateChanged(): the callback may call
    // endSession(), and a heartbeat scheduled after that would bring the ended session back.
    m_heartbeat = m_clock.schedule(std::chrono::milliseconds(kHeartbeatMilliseconds), [this] {
        m_notifications.post(ownBeginName);
        scheduleHeartbeat();
        peerStateChanged();
    });
}

void MicSessionBridge::endSession()
{
    if (!m_heartbeat)
        return;
    m_heartbeat.reset();
    m_notifications.post(ownEndName);
}

void MicSessionBridge::peerMicBegan()
{
    if (!m_notifications.isApplicationRunning(siblingApplication))
        return;
    // Each notice holds the microphone for 5 s from now: one at 10 s holds until 15 s, the next at
    // 12 s until 17 s. No callback runs here; a listener learns of it at the next heartbeat.
    m_peerMicHoldUntil = std::max(m_peerMicHoldUntil, m_clock.now().addMSecs(kPeerMicHoldMilliseconds));
}

void MicSessionBridge::peerAudioBegan(const QVariantMap& userInfo)
{
    if (!m_notifications.isApplicationRunning(siblingApplication))
        return;
    const qint64 ms = std::llround(audioSeconds(userInfo) * 1000);
    // A later, shorter sound never cuts a longer one: 20 s announced at 0 s and 3 s announced at 5
    // s leave the deadline at 20 s.
    m_peerAudioUntil = std::max(m_peerAudioUntil, m_clock.now().addMSecs(ms));
    peerStateChanged();
}

void MicSessionBridge::peerStateChanged()
{
    if (m_onPeerStateChanged)
        m_onPeerStateChanged();
}

} // namespace veskaro
