// SPDX-License-Identifier: MIT
// What the floating recording panel shows: its phase, a 30-bar level history
// that scrolls at 30 frames a second while recording, the live transcript,
// and the badges of the dictation (formatting mode, privacy, look). Main
// thread only; the view redraws on its signals.
#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

#include "core/formatting/format_mode.h"
#include "core/formatting/privacy_status.h"

namespace veskaro {

class Clock;
class ScheduledCall;

struct WaveformPanelPhase {
    enum class Kind { Processing, Notice, Confirmation, Recording };
    Kind kind = Kind::Recording;
    QString text; // the step, notice or confirmation; empty for Recording

    static WaveformPanelPhase processing(QString text) { return {Kind::Processing, std::move(text)}; }
    static WaveformPanelPhase notice(QString text) { return {Kind::Notice, std::move(text)}; }
    static WaveformPanelPhase confirmation(QString text) { return {Kind::Confirmation, std::move(text)}; }
    static WaveformPanelPhase recording() { return {Kind::Recording, {}}; }
    friend bool operator==(const WaveformPanelPhase&, const WaveformPanelPhase&) = default;
};

enum class WaveformPanelStyle { Subtle, Prominent };

namespace WaveformPanelStyles {
// Stored under "waveformPanelStyle" as "subtle" or "prominent".
[[nodiscard]] QString rawValue(WaveformPanelStyle style);
[[nodiscard]] std::optional<WaveformPanelStyle> fromRaw(const QString& raw);
} // namespace WaveformPanelStyles

class WaveformPanelModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarCount = 30;

    explicit WaveformPanelModel(Clock& clock, QObject* parent = nullptr);
    ~WaveformPanelModel() override;

    [[nodiscard]] const WaveformPanelPhase& phase() const { return m_phase; }
    [[nodiscard]] const std::vector<float>& bars() const { return m_bars; }
    [[nodiscard]] const QString& liveText() const { return m_liveText; }
    [[nodiscard]] const ResolvedFormatMode& formatMode() const { return m_formatMode; }
    [[nodiscard]] const PrivacyStatus& privacy() const { return m_privacy; }
    [[nodiscard]] WaveformPanelStyle style() const { return m_style; }
    [[nodiscard]] float current() const { return m_current; }
    [[nodiscard]] float target() const { return m_target; }
    [[nodiscard]] bool isTicking() const { return m_tick != nullptr; }

    // Inputs of the application controller, the live preview and the recorder.
    void setLiveText(const QString& text);
    void setFormatMode(const ResolvedFormatMode& mode);
    void setPrivacy(const PrivacyStatus& privacy);
    void setStyle(WaveformPanelStyle style);
    // The newest raw level, 0…1.
    void setTarget(float level) { m_target = level; }

    // Driven by the panel controller.
    void setPhase(const WaveformPanelPhase& phase);
    void startTicking();
    void stopTicking();
    // Clean meter: 30 zero bars, no smoothing state.
    void resetLevels();
    // One animation step: smooth towards the target (fast up, slow down) and
    // scroll the newest level in at the right.
    void tick();

Q_SIGNALS:
    // Anything but the bars changed.
    void changed();
    void barsChanged();

private:
    void scheduleTick();

    Clock& m_clock;
    WaveformPanelPhase m_phase = WaveformPanelPhase::recording();
    std::vector<float> m_bars = std::vector<float>(kBarCount, 0.0f);
    QString m_liveText;
    ResolvedFormatMode m_formatMode = ResolvedFormatMode::standard();
    PrivacyStatus m_privacy = PrivacyStatus::onDevice();
    WaveformPanelStyle m_style = WaveformPanelStyle::Subtle;
    float m_current = 0.0f;
    float m_target = 0.0f;
    std::unique_ptr<ScheduledCall> m_tick;
};

} // namespace veskaro
