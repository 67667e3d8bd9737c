// SPDX-License-Identifier: MIT
// Turns the holding of one modifier key into "the hold began", "released
// after so many seconds" or "throw the hold away". The key is read three ways
// (its own state, the modifier flags, change events), each of which can fail
// on some keyboard or after sleep; the detector checks them against each other
// on a 0.03 s poll, learns per key which readings to trust, re-arms itself
// after wake-type signals and every 300 s, and writes a Japanese note to the
// diagnostic log for each corrective decision.
//
// All durations are measured on the clock's monotonic time: a wall clock that
// jumps (NTP, a user changing the date) never makes a hold look long or short.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QString>
#include <QStringList>

#include "core/kit/hotkey_keys.h"
#include "core/platform/modifier_keys.h"
#include "core/platform/session_signals.h"

namespace veskaro {

class Clock;
class ScheduledCall;

class PushToTalkDetector {
public:
    // The readings and the clock; the owner may replace the functions.
    struct Environment {
        std::function<bool(PushToTalkKey key)> keyState;
        std::function<std::uint64_t()> modifierFlags;
        std::function<bool()> sessionLocked;
        // Monotonic seconds.
        std::function<double()> now;
    };

    // The system side: with it the detector polls on the clock, watches key
    // events and session signals and writes notes to `logWriter` (the
    // diagnostic log when empty). Without it nothing is installed, the owner
    // calls poll() and handleEvent() itself and notes collect in noteLog().
    struct SystemHooks {
        ModifierKeys* keys = nullptr;
        SessionSignals* session = nullptr;
        std::function<void(const QString&)> logWriter;
    };

    PushToTalkDetector(Clock& clock, std::optional<SystemHooks> hooks);
    ~PushToTalkDetector();
    PushToTalkDetector(const PushToTalkDetector&) = delete;
    PushToTalkDetector& operator=(const PushToTalkDetector&) = delete;

    std::function<void()> onPress;
    std::function<void(double heldSeconds)> onRelease;
    std::function<void()> onInterrupt;

    Environment env;

    void start();
    void stop();
    void reconfigure(PushToTalkKey key);
    void suppress(double seconds);
    void reset();
    void setPaused(bool paused) { m_isPaused = paused; }
    [[nodiscard]] bool isPaused() const { return m_isPaused; }
    [[nodiscard]] PushToTalkKey key() const { return m_key; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }

    // Why the chosen key can never work here (fn on Linux), or nothing.
    [[nodiscard]] std::optional<QString> unavailableReason() const;

    void poll();
    void handleEvent(const ModifierKeys::Event& event);
    void scheduleRearm(const QString& reason);

    [[nodiscard]] int rearmCount() const { return m_rearmCount; }
    [[nodiscard]] int realLogWrites() const { return m_realLogWrites; }
    [[nodiscard]] const QStringList& noteLog() const { return m_noteLog; }

    // Whether the flag mask says the key is held: a side bit decides when the
    // mask has any side bit of the family, otherwise the family bit.
    [[nodiscard]] static bool keyIsHeld(std::uint64_t flags, PushToTalkKey key);
    [[nodiscard]] static QString reasonText(SessionSignals::Signal signal);

private:
    void armMonitors();
    void disarmMonitors();
    void schedulePoll();
    void rearm(const QString& reason);
    bool healIfNeeded();
    bool isIdleForRearm() const;
    void dropStaleEventDown();
    void demoteBlindStateCapability(double now);
    void detectStuckState(double now);
    bool keyIsDown() const;
    void evaluate();
    void note(const QString& text);
    void debugLine(const QString& text);
    void debugPoll();
    bool flagReading() const;
    bool keyKnownToShowInFlags() const;
    double now() const { return env.now(); }

    Clock& m_clock;
    std::optional<SystemHooks> m_hooks;
    bool m_debugKeys = false;

    PushToTalkKey m_key = PushToTalkKey::FnKey;
    bool m_isPaused = false;
    bool m_isRunning = false;
    bool m_isArmed = false;
    std::unique_ptr<ScheduledCall> m_pollCall;
    std::unique_ptr<Subscription> m_eventWatch;
    std::unique_ptr<Subscription> m_sessionWatch;

    double m_lastArmedAt = -1e18;
    std::optional<QString> m_pendingRearmReason;
    std::optional<double> m_apparentDownSince;
    std::optional<double> m_eventOnlySince;
    bool m_eventDown = false;
    bool m_stateDown = false;
    std::set<PushToTalkKey> m_stateCapableKeys;
    std::optional<double> m_pressedAt;
    bool m_engaged = false;
    std::optional<double> m_suppressedUntil;
    bool m_awaitingIdle = false;
    std::set<PushToTalkKey> m_flagCapableKeys;
    std::optional<double> m_stateStuckSince;
    bool m_pressStartCorroborated = false;
    std::optional<double> m_lastPollAt;
    bool m_stateIsStuck = false;
    bool m_notedDisagreement = false;
    bool m_notedFlagVerdict = false;
    QString m_lastDebugState;
    bool m_notedUnavailable = false;

    int m_rearmCount = 0;
    int m_realLogWrites = 0;
    QStringList m_noteLog;
};

// The name the original design gave it; both name the one detector.
using PushToTalkManager = PushToTalkDetector;

} // namespace veskaro
