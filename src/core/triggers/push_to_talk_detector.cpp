// SPDX-License-Identifier: MIT
#include "core/triggers/push_to_talk_detector.h"

#include "core/kit/clock.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

namespace {

// Turns a held modifier key into press, release and interrupt callbacks by weighing three readings
// that may disagree: the polled key state, the state taken from modifier events, and the modifier
// flags. poll() refreshes the readings, judges whether they can be believed, heals what looks
// frozen and then calls evaluate(); handleEvent() updates the event reading and can reach
// evaluate() sooner. keyIsDown() is the verdict both paths share. m_awaitingIdle blocks a new
// press until a poll has read the key as up. With hooks given, start() must come first, since it
// arms the poll and the event watch.
constexpr Clock::Duration kPollInterval{30};
constexpr double kHoldBeforePress = 0.15;
constexpr double kBlindStateAfter = 0.5;
constexpr double kPollGapRestartsStuckTimer = 1.0;
constexpr double kCorroborationWindow = 1.0;
constexpr double kFlagsDecideAfter = 2.0;
constexpr double kStuckStateAfter = 5.0;
constexpr double kPeriodicRearm = 300.0;
// How long a press that the flags have not confirmed may last: shorter for a key whose flag has
// been seen before, longer for one whose flag may never show.
constexpr double kGhostLimitFlagKey = 120.0;
constexpr double kGhostLimitOtherKey = 600.0;
constexpr double kStuckDeadline = 120.0;

// Seconds are doubles: 1.92 − 1.77 comes out a hair below 0.15. The limits
// are inclusive, so a difference within a nanosecond of one has reached it.
bool reached(double elapsed, double limit)
{
    return elapsed >= limit - 1e-9;
}

// The masks for one key. familySides is 0 for a key without a left and a right variant, which
// sends keyIsHeld() straight to family.
struct FlagBits {
    std::uint64_t familySides;
    std::uint64_t ownSide;
    std::uint64_t family;
};

FlagBits flagBits(PushToTalkKey key)
{
    using namespace ModifierFlags;
    switch (key) {
    case PushToTalkKey::FnKey: return {0, 0, function};
    case PushToTalkKey::LeftSuper: return {leftSuper | rightSuper, leftSuper, super};
    case PushToTalkKey::RightSuper: return {leftSuper | rightSuper, rightSuper, super};
    case PushToTalkKey::LeftAlt: return {leftAlt | rightAlt, leftAlt, alt};
    case PushToTalkKey::RightAlt: return {leftAlt | rightAlt, rightAlt, alt};
    case PushToTalkKey::LeftControl: return {leftControl | rightControl, leftControl, control};
    case PushToTalkKey::RightControl: return {leftControl | rightControl, rightControl, control};
    case PushToTalkKey::LeftShift: return {leftShift | rightShift, leftShift, shift};
    case PushToTalkKey::RightShift: return {leftShift | rightShift, rightShift, shift};
    }
    return {0, 0, 0};
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString hex(std::uint64_t value) { return QString::number(value, 16).toUpper(); }

} // namespace

PushToTalkDetector::PushToTalkDetector(Clock& clock, std::optional<SystemHooks> hooks)
    : m_clock(clock), m_hooks(std::move(hooks))
{
    // Defaults that read as an idle, unlocked machine; the hooks below replace those they can
    // serve. The lambdas keep raw pointers, so the hooked objects must outlive the detector.
    env.now = [this] { return m_clock.monotonicSeconds(); };
    env.keyState = [](PushToTalkKey) { return false; };
    env.modifierFlags = [] { return std::uint64_t(0); };
    env.sessionLocked = [] { return false; };
    if (m_hooks) {
        if (!m_hooks->logWriter)
            m_hooks->logWriter = [](const QString& line) { DiagnosticLog::write(line); };
        if (ModifierKeys* keys = m_hooks->keys) {
            env.keyState = [keys](PushToTalkKey key) { return keys->isKeyDown(key); };
            env.modifierFlags = [keys] { return keys->modifierFlags(); };
        }
        if (SessionSignals* session = m_hooks->session)
            env.sessionLocked = [session] { return session->isLocked(); };
        // Read only when there are hooks; debugLine() relies on that when it uses m_hooks without
        // a check.
        m_debugKeys = qgetenv("VESKARO_DEBUG_KEYS") == "1";
    }
}

PushToTalkDetector::~PushToTalkDetector() = default;

// Side bits win over the family bit. For LeftAlt, flags with rightAlt and alt give false, because
// a side bit is set but not its own; flags with alt alone give true, and would for RightAlt as
// well.
bool PushToTalkDetector::keyIsHeld(std::uint64_t flags, PushToTalkKey key)
{
    const FlagBits bits = flagBits(key);
    if (bits.familySides != 0 && (flags & bits.familySides) != 0)
        return (flags & bits.ownSide) != 0;
    return (flags & bits.family) != 0;
}

QString PushToTalkDetector::reasonText(SessionSignals::Signal signal)
{
    switch (signal) {
    case SessionSignals::Signal::WillSleep: return QStringLiteral("スリープ入り");
    case SessionSignals::Signal::DidWake: return QStringLiteral("スリープ復帰");
    case SessionSignals::Signal::ScreensDidWake: return QStringLiteral("画面復帰");
    case SessionSignals::Signal::SessionBecameActive: return QStringLiteral("セッション復帰");
    case SessionSignals::Signal::Unlocked: return QStringLiteral("ロック解除");
    case SessionSignals::Signal::ScreensaverStopped: return QStringLiteral("スクリーンセーバ終了");
    }
    return {};
}

std::optional<QString> PushToTalkDetector::unavailableReason() const
{
    if (m_hooks && m_hooks->keys && !m_hooks->keys->canRead(m_key))
        return QStringLiteral("%1 キーはキーボードの中で処理されてアプリに届かないため、"
                              "Linux では長押し録音に使えません。設定で別のキーを選んでください")
            .arg(PushToTalkKeys::shortName(m_key));
    return std::nullopt;
}

// MARK: - Public operations

void PushToTalkDetector::start()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    // A key already held when the detector starts must be released before it can count as a press.
    m_awaitingIdle = true;
    armMonitors();
    if (m_hooks && m_hooks->session && !m_sessionWatch)
        m_sessionWatch = m_hooks->session->watch([this](SessionSignals::Signal signal) {
            scheduleRearm(reasonText(signal));
        });
    if (const auto reason = unavailableReason(); reason && !m_notedUnavailable) {
        m_notedUnavailable = true;
        note(*reason);
    }
}

void PushToTalkDetector::stop()
{
    m_isRunning = false;
    disarmMonitors();
    m_sessionWatch.reset();
    m_pendingRearmReason.reset();
    reset();
}

void PushToTalkDetector::reconfigure(PushToTalkKey key)
{
    m_key = key;
    reset();
    m_awaitingIdle = true;
    m_suppressedUntil.reset();
    // The stuck verdict belongs to the old key and is dropped. What was learned about which
    // readings work stays, as those sets are kept per key.
    m_stateStuckSince.reset();
    m_stateIsStuck = false;
    m_notedUnavailable = false;
    if (const auto reason = unavailableReason(); reason && m_isRunning) {
        m_notedUnavailable = true;
        note(*reason);
    }
}

// A second call replaces the deadline, even with an earlier one. A press in progress ends without
// a callback.
void PushToTalkDetector::suppress(double seconds)
{
    m_suppressedUntil = now() + seconds;
    m_awaitingIdle = true;
    reset();
}

// Clears the current press only. The stuck verdict, the suppression and m_awaitingIdle survive, so
// a caller that must keep a still-held key from starting anew sets m_awaitingIdle itself.
void PushToTalkDetector::reset()
{
    m_pressStartCorroborated = false;
    m_eventDown = false;
    m_stateDown = false;
    m_engaged = false;
    m_pressedAt.reset();
    m_apparentDownSince.reset();
    m_notedDisagreement = false;
    m_notedFlagVerdict = false;
}

// MARK: - Arming

void PushToTalkDetector::armMonitors()
{
    if (m_isArmed)
        return;
    m_isArmed = true;
    m_lastArmedAt = now();
    if (!m_hooks)
        return;
    schedulePoll();
    if (m_hooks->keys)
        m_eventWatch = m_hooks->keys->watch([this](const ModifierKeys::Event& event) { handleEvent(event); });
}

void PushToTalkDetector::disarmMonitors()
{
    m_isArmed = false;
    m_pollCall.reset();
    m_eventWatch.reset();
}

void PushToTalkDetector::schedulePoll()
{
    // The next tick is booked before this one runs, so a re-arm inside poll()
    // replaces it instead of being followed by a second chain of ticks.
    m_pollCall = m_clock.schedule(kPollInterval, [this] {
        schedulePoll();
        poll();
    });
}

// Only records the request; healIfNeeded() carries it out on an idle poll, so that a recording is
// not cut off. A later signal overwrites the reason, and several signals before that poll lead to
// one re-arm.
void PushToTalkDetector::scheduleRearm(const QString& reason)
{
    m_pendingRearmReason = reason;
    note(QStringLiteral("復帰系の合図を受領: ") + reason);
}

void PushToTalkDetector::rearm(const QString& reason)
{
    if (!m_isRunning)
        return;
    ++m_rearmCount;
    disarmMonitors();
    reset();
    m_awaitingIdle = false;
    armMonitors();
    debugLine(QStringLiteral("rearm: ") + reason);
}

bool PushToTalkDetector::isIdleForRearm() const
{
    // A state that reads down counts as idle once it is judged stuck, or it would hold off
    // re-arming for as long as it stays frozen.
    return !m_isPaused && !m_engaged && !m_pressedAt && (!m_stateDown || m_stateIsStuck) && !m_suppressedUntil;
}

// MARK: - Poll

void PushToTalkDetector::poll()
{
    if (m_debugKeys)
        debugPoll();
    if (m_isPaused)
        return;
    dropStaleEventDown();
    const double t = now();
    if (m_suppressedUntil) {
        if (t < *m_suppressedUntil)
            return;
        m_suppressedUntil.reset();
    }
    m_stateDown = env.keyState(m_key);
    if (m_stateDown)
        m_stateCapableKeys.insert(m_key);
    demoteBlindStateCapability(t);
    detectStuckState(t);
    // A re-arm or a discarded press has cleared this tick's readings, so the rest of the poll is
    // skipped.
    if (healIfNeeded())
        return;
    if (m_awaitingIdle) {
        if (!keyIsDown())
            m_awaitingIdle = false;
        return;
    }
    evaluate();
}

void PushToTalkDetector::dropStaleEventDown()
{
    // With no press in progress, a latched event reading that the flags deny could start one by
    // itself, so it is dropped. During a press it stays, and keyIsDown() weighs it.
    if (m_eventDown && !m_pressedAt && !flagReading()) {
        m_eventDown = false;
        debugLine(QStringLiteral("凍結した eventDown を破棄（modifierFlags は未押下）"));
    }
}

void PushToTalkDetector::demoteBlindStateCapability(double t)
{
    const PushToTalkKey key = m_key;
    // Events say down while a state reading that has worked for this key says up. The state wins
    // at first; if the mismatch is first polled at 10.0, the poll that reaches 10.5 withdraws the
    // key's entry, and keyIsDown() starts to believe the event.
    if (m_stateCapableKeys.count(key) && m_eventDown && !m_stateDown) {
        if (!m_eventOnlySince)
            m_eventOnlySince = t;
        if (reached(t - *m_eventOnlySince, kBlindStateAfter)) {
            m_stateCapableKeys.erase(key);
            m_eventOnlySince.reset();
            note(QStringLiteral("keyState が盲目とみなし実績を取り下げ（イベントは押下・状態は未押下が継続）"));
        }
        return;
    }
    m_eventOnlySince.reset();
}

void PushToTalkDetector::detectStuckState(double t)
{
    const bool flag = flagReading();
    // Time without polls, or with polls cut short by a pause or a suppression, is no evidence of a
    // frozen key, so the timer starts over.
    if (m_lastPollAt && t - *m_lastPollAt > kPollGapRestartsStuckTimer)
        m_stateStuckSince.reset();
    m_lastPollAt = t;

    const PushToTalkKey key = m_key;
    if (flag) {
        m_flagCapableKeys.insert(key);
        // Flags vouch for a press only near its start; a flag first seen 1.2 s in leaves the press
        // uncorroborated.
        if (m_pressedAt && t - *m_pressedAt <= kCorroborationWindow + 1e-9)
            m_pressStartCorroborated = true;
    }
    if (m_stateIsStuck) {
        if (!m_stateDown) {
            m_stateIsStuck = false;
            m_stateStuckSince.reset();
            note(QStringLiteral("keyState の固着が解けた（未押下を観測）"));
        }
        return;
    }
    bool stuck = false;
    // A missing flag means something only for a key whose flag has been seen before; other keys do
    // not start this timer.
    if (!flag && m_stateDown && m_flagCapableKeys.count(key)) {
        if (!m_stateStuckSince)
            m_stateStuckSince = t;
        stuck = reached(t - *m_stateStuckSince, kStuckStateAfter);
    } else {
        m_stateStuckSince.reset();
    }
    if (!m_pressStartCorroborated || !m_eventDown) {
        m_notedDisagreement = false;
        m_notedFlagVerdict = false;
    } else if (m_stateStuckSince) {
        if (!m_notedDisagreement) {
            m_notedDisagreement = true;
            note(QStringLiteral("押下中に keyState と修飾フラグの食い違いを観測（押下は継続）"));
        }
        if (reached(t - *m_stateStuckSince, kFlagsDecideAfter) && !m_notedFlagVerdict) {
            m_notedFlagVerdict = true;
            note(QStringLiteral("食い違いが") + QString::number(int(kFlagsDecideAfter))
                 + QStringLiteral("秒続いたので、押下中でも修飾フラグ側の判定へ倒した"));
        }
    }
    if (stuck) {
        m_stateIsStuck = true;
        m_stateStuckSince.reset();
        note(QStringLiteral("keyState が固着とみなし、以後この読みを使わない（フラグは未押下のまま）"));
    }
}

// Picks which reading to believe. A stuck state leaves only the flags. Without a dispute the state
// decides, helped by the event for a key not listed in m_stateCapableKeys. In a dispute the flags
// decide at once, except that a corroborated press with its event down keeps state and event for 2
// s: if the flag drops at 20.0 while the state stays down, the key reads up from 22.0 and the
// state is judged stuck at 25.0.
bool PushToTalkDetector::keyIsDown() const
{
    if (m_stateIsStuck)
        return flagReading();
    const auto byStateOrEvent = [this] {
        if (!m_stateCapableKeys.count(m_key) && m_eventDown)
            return true;
        return m_stateDown;
    };
    if (!m_stateStuckSince)
        return byStateOrEvent();
    if (m_eventDown && m_pressStartCorroborated && !reached(now() - *m_stateStuckSince, kFlagsDecideAfter))
        return byStateOrEvent();
    return flagReading();
}

void PushToTalkDetector::evaluate()
{
    const double t = now();
    if (keyIsDown()) {
        if (!m_pressedAt)
            m_pressedAt = t;
        if (m_engaged)
            return;
        if (reached(t - *m_pressedAt, kHoldBeforePress)) {
            if (env.sessionLocked()) {
                reset();
                m_awaitingIdle = true;
                note(QStringLiteral("ロック中のため録音を開始しない"));
                return;
            }
            m_engaged = true;
            debugLine(QStringLiteral("press key=%1 event=%2 state=%3")
                          .arg(PushToTalkKeys::keySymName(m_key))
                          .arg(boolText(m_eventDown), boolText(m_stateDown)));
            if (onPress)
                onPress();
        }
        return;
    }
    if (!m_pressedAt)
        return;
    // Copied before the fields are cleared, which happens before the callbacks, so these find no
    // press in progress. The time counts from the first down reading, not from onPress: 1.0 to 3.5
    // gives 2.5.
    const double held = t - *m_pressedAt;
    const bool wasEngaged = m_engaged;
    const bool wasCorroborated = m_pressStartCorroborated;
    m_pressedAt.reset();
    m_pressStartCorroborated = false;
    m_engaged = false;
    if (!wasEngaged)
        return;
    debugLine(QStringLiteral("release held=") + QString::asprintf("%.2f", held) + QStringLiteral("s"));
    // A key that has never shown in the flags cannot be faulted for lacking their support, so its
    // release counts. One that has shown there before loses the recording instead.
    if (wasCorroborated || !keyKnownToShowInFlags()) {
        if (onRelease)
            onRelease(held);
        return;
    }
    m_awaitingIdle = true;
    note(QStringLiteral("裏づけの無い録音を破棄（指の証拠が一度も無いまま「離した」に落ちた）"));
    if (onInterrupt)
        onInterrupt();
}

void PushToTalkDetector::handleEvent(const ModifierKeys::Event& event)
{
    if (m_isPaused)
        return;
    if (event.kind == ModifierKeys::Event::Kind::OtherKeyDown) {
        if (m_engaged) {
            debugLine(QStringLiteral("interrupt: keyDown中断"));
            // Cleared before the callback runs. m_awaitingIdle then keeps the key, which may still
            // be held, from starting a new press until a poll has read it as up.
            reset();
            m_awaitingIdle = true;
            if (onInterrupt)
                onInterrupt();
        } else if (m_pressedAt) {
            // onPress has not run yet, so there is nothing to interrupt and the press is given up
            // without a callback.
            debugLine(QStringLiteral("interrupt: 猶予中に別キー（ショートカット）"));
            reset();
            m_awaitingIdle = true;
        }
        return;
    }
    if (event.key != m_key)
        return;
    m_eventDown = keyIsHeld(event.flags, m_key);
    if (!m_suppressedUntil && !m_awaitingIdle)
        evaluate();
}

// MARK: - Healing

bool PushToTalkDetector::healIfNeeded()
{
    const double t = now();
    if (keyIsDown()) {
        if (!m_apparentDownSince)
            m_apparentDownSince = t;
    } else {
        m_apparentDownSince.reset();
    }
    if (m_pendingRearmReason && isIdleForRearm()) {
        const QString reason = *m_pendingRearmReason;
        m_pendingRearmReason.reset();
        rearm(reason);
        note(QStringLiteral("張り直し: ") + reason);
        return true;
    }
    if (m_engaged && m_pressedAt && !m_pressStartCorroborated) {
        const double limit = keyKnownToShowInFlags() ? kGhostLimitFlagKey : kGhostLimitOtherKey;
        if (reached(t - *m_pressedAt, limit)) {
            reset();
            m_awaitingIdle = true;
            note(QStringLiteral("幽霊の押下とみなし録音を破棄（") + QString::number(int(limit))
                 + QStringLiteral("秒のあいだ修飾フラグが一度も押下と言わなかった）"));
            if (onInterrupt)
                onInterrupt();
            return true;
        }
    }
    // Covers a key that reads down without engaging, as when m_awaitingIdle waits for an up
    // reading that does not come.
    if (m_apparentDownSince && !m_engaged && reached(t - *m_apparentDownSince, kStuckDeadline)) {
        rearm(QStringLiteral("固着の締め切り"));
        // Must follow rearm(), which clears the flag; otherwise the same frozen reading could
        // start a recording.
        m_awaitingIdle = true;
        note(QStringLiteral("固着とみなし強制的に張り直し（録音せず") + QString::number(int(kStuckDeadline))
             + QStringLiteral("秒以上押下のまま）"));
        return true;
    }
    if (reached(t - m_lastArmedAt, kPeriodicRearm) && isIdleForRearm()) {
        rearm(QStringLiteral("定期点検"));
        return true;
    }
    return false;
}

// MARK: - Readings and notes

bool PushToTalkDetector::flagReading() const
{
    return keyIsHeld(env.modifierFlags(), m_key);
}

bool PushToTalkDetector::keyKnownToShowInFlags() const
{
    return m_flagCapableKeys.count(m_key) != 0;
}

void PushToTalkDetector::note(const QString& text)
{
    if (m_hooks) {
        ++m_realLogWrites;
        m_hooks->logWriter(text);
    } else {
        m_noteLog.append(text);
    }
}

void PushToTalkDetector::debugLine(const QString& text)
{
    if (!m_debugKeys)
        return;
    ++m_realLogWrites;
    m_hooks->logWriter(text);
}

void PushToTalkDetector::debugPoll()
{
    // Only the push-to-talk candidates are read: the trace never names any
    // other key, so it cannot become a record of what the user typed.
    ModifierKeys* keys = m_hooks ? m_hooks->keys : nullptr;
    if (!keys)
        return;
    static constexpr PushToTalkKey kOrder[] = {
        PushToTalkKey::LeftSuper, PushToTalkKey::RightSuper, PushToTalkKey::LeftAlt,
        PushToTalkKey::RightAlt, PushToTalkKey::FnKey,        PushToTalkKey::LeftControl,
        PushToTalkKey::RightControl, PushToTalkKey::LeftShift,   PushToTalkKey::RightShift};
    QStringList names;
    for (PushToTalkKey key : kOrder)
        if (keys->canRead(key) && keys->isKeyDown(key))
            names.append(PushToTalkKeys::shortName(key));
    const QString line = QStringLiteral("keys=[") + names.join(QLatin1Char(',')) + QStringLiteral("] xState=0x")
                         + hex(keys->nativeModifierState()) + QStringLiteral(" flags=0x")
                         + hex(keys->modifierFlags());
    // Polls repeat quickly, so a line is written only when it differs from the last one.
    if (line == m_lastDebugState)
        return;
    m_lastDebugState = line;
    ++m_realLogWrites;
    m_hooks->logWriter(line);
}

} // namespace veskaro
