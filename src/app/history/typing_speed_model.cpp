// SPDX-License-Identifier: MIT
#include "app/history/typing_speed_model.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <QMetaObject>
#include <QPointer>

#include "app/dictation/voice_measurement.h"
#include "app/history/stats_model.h"
#include "core/kit/clock.h"
#include "core/kit/text.h"

namespace veskaro {

using namespace std::chrono_literals;

namespace {

// Times a typing test and a voice measurement of one prompt and words their results. startTyping()
// begins a countdown, tick() ends it and starts the typing clock, and finishTyping() stores the
// result one event-loop turn later. The voice side moves through its phases by the measurement's
// callbacks and its recording signal. The countdown and the elapsed label read m_now rather than
// the clock, so they advance only when a tick, a start or a reset refreshes it. State changes are
// announced through changed(), after which a view reads the getters again.
double secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

} // namespace

TypingSpeedModel::TypingSpeedModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // These three are used without further checks, here and in later calls; the prompts and the
    // random index have fallbacks.
    Q_ASSERT(m_services.clock && m_services.defaults && m_services.voice);
    if (!m_services.randomIndex) {
        // Needs a count of at least 1, since the upper bound is count - 1; pickNewPrompt() calls
        // it only with candidates at hand.
        m_services.randomIndex = [](int count) {
            static std::random_device device;
            return std::uniform_int_distribution<int>(0, count - 1)(device);
        };
    }
    m_prompt = m_services.prompts.isEmpty() ? QString() : m_services.prompts.first();
    m_now = m_services.clock->now();
    // Starts from the present state, so a recording already running is not taken for a new one
    // when the signal repeats it.
    m_lastRecording = m_services.voice->isRecording();
    connect(m_services.voice, &VoiceMeasurement::recordingChanged, this, &TypingSpeedModel::onRecordingChanged);
}

TypingSpeedModel::~TypingSpeedModel() = default;

void TypingSpeedModel::setTypedText(const QString& text)
{
    if (text == m_typedText)
        return;
    m_typedText = text;
    Q_EMIT changed();
}

int TypingSpeedModel::countdownRemaining() const
{
    if (!m_countdownStartedAt)
        return kCountdownSeconds;
    // Rounding up shows 3 at the start, 2 after exactly 1.0 s and 1 after 2.5 s. The bounds keep
    // the figure within 1 to 3 when a tick comes late or the clock is set back.
    const double r = std::ceil(double(kCountdownSeconds) - secondsBetween(*m_countdownStartedAt, m_now));
    return std::min(kCountdownSeconds, std::max(1, int(r)));
}

QString TypingSpeedModel::elapsedLabel() const
{
    double e = 0;
    // A finished result takes precedence over the running clock, which freezes the label at the
    // measured time.
    if (m_typingResult)
        e = m_typingResult->elapsed;
    else if (m_typingStartedAt)
        e = secondsBetween(*m_typingStartedAt, m_now);
    return QString::asprintf("%.1f", std::max(e, 0.0)) + QStringLiteral(" 秒");
}

void TypingSpeedModel::scheduleTick()
{
    // Arms a single call; tick() arms the next one as long as something is being timed.
    m_ticker = m_services.clock->schedule(100ms, [this] { tick(); });
}

void TypingSpeedModel::tick()
{
    m_ticker.reset();
    const QDateTime d = m_services.clock->now();
    if (m_countdownStartedAt) {
        m_now = d;
        // Compares clock times instead of counting ticks, so late ticks don't add up to a longer
        // countdown.
        if (secondsBetween(*m_countdownStartedAt, d) >= double(kCountdownSeconds)) {
            m_countdownStartedAt.reset();
            // Typing is timed from this tick, not from the nominal end: if it lands at 3.04 s, the
            // typing clock starts at 0 there.
            m_typingStartedAt = d;
            // Queued so that the listeners of the changed() below have run before the editor is
            // asked to take the focus. The check drops the request if a reset came in between.
            QMetaObject::invokeMethod(
                this, [this] { if (m_typingStartedAt) setEditorFocused(true); }, Qt::QueuedConnection);
        }
    } else if (m_typingStartedAt && !m_typingResult) {
        m_now = d;
    } else {
        return; // nothing left to time: the ticker rests until the next start
    }
    scheduleTick();
    Q_EMIT changed();
}

void TypingSpeedModel::startTyping()
{
    m_typedText.clear();
    m_typingResult.reset();
    m_typingStartedAt.reset();
    m_reflectedCPM = false;
    m_now = m_services.clock->now();
    // The same instant as m_now, so the countdown opens at its full value.
    m_countdownStartedAt = m_now;
    scheduleTick();
    Q_EMIT changed();
}

void TypingSpeedModel::finishTyping()
{
    // During the countdown or before a start there is nothing to measure.
    if (!m_typingStartedAt)
        return;
    const QDateTime s = *m_typingStartedAt;
    // Taken before the focus moves, so the extra turn for committing text doesn't lengthen the
    // measured time.
    const double e = secondsBetween(s, m_services.clock->now());
    setEditorFocused(false);
    // The editor gives up the focus first, so an input method commits what it
    // is still composing; the text is read on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this, s, e] {
            // The start time identifies the test: after a reset or a new start it no longer
            // matches, and this late result is dropped.
            if (m_typingStartedAt != s)
                return;
            // m_typingStartedAt stays set, so started() remains true while typingInProgress()
            // turns false.
            m_typingResult = TypingSpeedMetrics::result(TypingSpeedMetrics::Method::Typing, m_typedText, m_prompt, e);
            m_ticker.reset();
            Q_EMIT changed();
        },
        Qt::QueuedConnection);
}

// Clears the typing side only; the voice result, error and phase are left to restart().
void TypingSpeedModel::resetTyping()
{
    setEditorFocused(false);
    m_typedText.clear();
    m_typingStartedAt.reset();
    m_countdownStartedAt.reset();
    m_typingResult.reset();
    m_reflectedCPM = false;
    m_now = m_services.clock->now();
    m_ticker.reset();
    Q_EMIT changed();
}

void TypingSpeedModel::pickNewPrompt()
{
    QStringList candidates;
    for (const QString& p : m_services.prompts) {
        if (p != m_prompt)
            candidates << p;
    }
    // With no other sentence to choose, the prompt stays, but the measurements are still reset
    // below. The clamp keeps an injected generator's index inside the list.
    if (!candidates.isEmpty())
        m_prompt = candidates.at(std::clamp(m_services.randomIndex(int(candidates.size())), 0, int(candidates.size()) - 1));
    // Both measurements belonged to the old sentence.
    restart();
}

void TypingSpeedModel::startVoice()
{
    m_voiceError.reset();
    m_voiceResult.reset();
    // The callbacks can arrive after the model is gone; the guarded pointer then turns null and
    // they do nothing.
    QPointer<TypingSpeedModel> self(this);
    const bool accepted = m_services.voice->startVoiceMeasurement(
        [self](const QString& text, double seconds) {
            if (!self)
                return;
            self->m_voiceResult = TypingSpeedMetrics::result(TypingSpeedMetrics::Method::Voice, text, self->m_prompt, seconds);
            self->m_voicePhase = VoicePhase::Idle;
            Q_EMIT self->changed();
        },
        [self](const QString& message) {
            if (!self)
                return;
            self->m_voiceError = message;
            self->m_voicePhase = VoicePhase::Idle;
            Q_EMIT self->changed();
        });
    // Acceptance only means preparing; onRecordingChanged() moves on to Recording once the
    // recording really starts.
    m_voicePhase = accepted ? VoicePhase::Preparing : VoicePhase::Idle;
    if (!accepted)
        m_voiceError = refusedMessage;
    Q_EMIT changed();
}

void TypingSpeedModel::stopVoice()
{
    m_services.voice->finishVoiceMeasurement();
    // Lasts until the result or error callback, or restart(), brings the phase back to Idle.
    m_voicePhase = VoicePhase::Processing;
    Q_EMIT changed();
}

void TypingSpeedModel::onRecordingChanged(bool recording)
{
    if (recording == m_lastRecording)
        return;
    m_lastRecording = recording;
    // A recording that begins in another phase, such as an ordinary dictation while Idle, is only
    // remembered and does not touch the test.
    if (recording && m_voicePhase == VoicePhase::Preparing) {
        m_voicePhase = VoicePhase::Recording;
        Q_EMIT changed();
    }
}

void TypingSpeedModel::reflect()
{
    if (!m_typingResult)
        return;
    // The store clamps to the setting's range, so a measured 450 is saved as 400 while the result
    // shown keeps 450.
    StatsModel::storeTypingCPM(*m_services.defaults, m_typingResult->cpm);
    m_reflectedCPM = true;
    Q_EMIT changed();
}

void TypingSpeedModel::restart()
{
    // Cancelled before the voice fields are cleared, so anything reported during this call is
    // wiped with them.
    m_services.voice->cancelVoiceMeasurement();
    resetTyping();
    m_voiceResult.reset();
    m_voiceError.reset();
    m_voicePhase = VoicePhase::Idle;
    Q_EMIT changed();
}

void TypingSpeedModel::disappear()
{
    m_services.voice->cancelVoiceMeasurement();
    resetTyping();
}

void TypingSpeedModel::setEditorFocused(bool focused)
{
    // Only a real change is signalled, so repeated resets don't ask the editor again.
    if (focused == m_editorFocused)
        return;
    m_editorFocused = focused;
    Q_EMIT editorFocusRequested(focused);
}

namespace TypingSpeedText {

QString whole(double value)
{
    return QString::number(qint64(text::roundHalfAwayFromZero(value)));
}

QList<Figure> resultFigures(const TypingSpeedMetrics::SpeedResult& r)
{
    return {{whole(r.cpm), QStringLiteral("文字/分")},
            {whole(r.accuracy) + QLatin1Char('%'), QStringLiteral("正確率")},
            {QString::asprintf("%.1f", r.elapsed) + QStringLiteral("秒"), QStringLiteral("所要")},
            {QString::number(r.charCount), QStringLiteral("文字数")}};
}

double barScale(const std::optional<TypingSpeedMetrics::SpeedResult>& typing,
                const std::optional<TypingSpeedMetrics::SpeedResult>& voice)
{
    // The faster result sets the scale: typing at 90 and voice at 300 give 300, filling the bars
    // to 0.3 and 1. The floor of 1 keeps the scale above zero with no result.
    double m = std::max(1.0, typing ? typing->cpm : 0.0);
    if (voice)
        m = std::max(m, voice->cpm);
    return m;
}

double barFill(const std::optional<TypingSpeedMetrics::SpeedResult>& result, double maxCPM)
{
    const double c = result ? result->cpm : 0.0;
    // Written as a negation so that NaN is turned away along with zero and negative scales.
    if (!(maxCPM > 0))
        return 0;
    return std::max(0.0, std::min(c / maxCPM, 1.0));
}

QString barLabel(const std::optional<TypingSpeedMetrics::SpeedResult>& result)
{
    if (!result)
        return QStringLiteral("未測定");
    return whole(result->cpm) + QStringLiteral(" 文字/分・正確率") + whole(result->accuracy) + QLatin1Char('%');
}

QString reflectParagraph(const TypingSpeedMetrics::SpeedResult& typing)
{
    return QStringLiteral("いま測ったあなたの手入力の速さ（") + whole(typing.cpm)
        + QStringLiteral(" 文字/分）を、「統計」画面の“時短効果”（音声入力で何分ぶん節約できたか）の計算に使えます。反映すると、その見積りが標準の目安ではなく、あなたの実測にもとづいた数字になります。");
}

} // namespace TypingSpeedText

} // namespace veskaro
