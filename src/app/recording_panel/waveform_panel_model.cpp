// SPDX-License-Identifier: MIT
#include "app/recording_panel/waveform_panel_model.h"

#include <algorithm>

#include "core/kit/clock.h"

namespace veskaro {

namespace {
// 1/30 s, in the clock's whole milliseconds.
constexpr Clock::Duration kTickInterval{33};
} // namespace

QString WaveformPanelStyles::rawValue(WaveformPanelStyle style)
{
    return style == WaveformPanelStyle::Prominent ? QStringLiteral("prominent") : QStringLiteral("subtle");
}

std::optional<WaveformPanelStyle> WaveformPanelStyles::fromRaw(const QString& raw)
{
    if (raw == QLatin1String("subtle"))
        return WaveformPanelStyle::Subtle;
    if (raw == QLatin1String("prominent"))
        return WaveformPanelStyle::Prominent;
    // The match is exact and case-sensitive, so "Subtle" also ends here and the caller has to
    // choose the fallback.
    return std::nullopt;
}

WaveformPanelModel::WaveformPanelModel(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

WaveformPanelModel::~WaveformPanelModel() = default;

void WaveformPanelModel::setLiveText(const QString& text)
{
    // An equal value returns early, which spares the view a redraw; the other setters with this
    // test work the same way.
    if (text == m_liveText)
        return;
    m_liveText = text;
    Q_EMIT changed();
}

void WaveformPanelModel::setFormatMode(const ResolvedFormatMode& mode)
{
    if (mode == m_formatMode)
        return;
    m_formatMode = mode;
    Q_EMIT changed();
}

void WaveformPanelModel::setPrivacy(const PrivacyStatus& privacy)
{
    if (privacy == m_privacy)
        return;
    m_privacy = privacy;
    Q_EMIT changed();
}

void WaveformPanelModel::setStyle(WaveformPanelStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    Q_EMIT changed();
}

void WaveformPanelModel::setPhase(const WaveformPanelPhase& phase)
{
    // There is no equality test here: setting the same phase again still emits changed().
    m_phase = phase;
    Q_EMIT changed();
}

void WaveformPanelModel::startTicking()
{
    // A pending call doubles as the running flag, so a repeated start neither adds a second chain
    // nor delays the next tick.
    if (!m_tick)
        scheduleTick();
}

void WaveformPanelModel::scheduleTick()
{
    // The next tick is booked before this one runs, so stopTicking() from a
    // handler of this tick's signal also ends the chain.
    m_tick = m_clock.schedule(kTickInterval, [this] {
        scheduleTick();
        tick();
    });
}

void WaveformPanelModel::stopTicking()
{
    // The bars and the smoothed level stay as they are; only resetLevels() clears them.
    m_tick.reset();
}

void WaveformPanelModel::resetLevels()
{
    m_current = 0.0f;
    // The target is cleared too, or the next tick would climb back towards the old level.
    m_target = 0.0f;
    std::fill(m_bars.begin(), m_bars.end(), 0.0f);
    Q_EMIT barsChanged();
}

void WaveformPanelModel::tick()
{
    // From 0 towards 1 the level goes to 0.6, then 0.6 + 0.24 = 0.84; with the target back at 0 it
    // falls to 0.63. An equal target takes the slow branch and leaves the level about where it
    // was.
    const float c = m_current;
    const float t = m_target;
    // Products rounded to float before the sum, as the design's arithmetic does.
    const float a = (c < t) ? 0.6f * t : 0.25f * t;
    const float b = (c < t) ? 0.4f * c : 0.75f * c;
    m_current = a + b;
    // One bar leaves for each one added, which keeps the count at 30.
    m_bars.erase(m_bars.begin());
    m_bars.push_back(m_current);
    Q_EMIT barsChanged();
}

} // namespace veskaro
