// SPDX-License-Identifier: MIT
// The typing-speed test's state: a 3-second countdown, the typing clock from
// its end to "完了", the voice measurement's phases, both results and the
// write of the measured typing speed to the statistics setting. Lives on the
// main thread; time comes from the injected clock, whose 0.1 s ticker runs
// only while counting down or typing.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include "core/history/typing_speed_metrics.h"

namespace veskaro {

class Clock;
class ScheduledCall;
class UserDefaults;
class VoiceMeasurement;

class TypingSpeedModel : public QObject {
    Q_OBJECT
public:
    enum class VoicePhase { Idle, Preparing, Recording, Processing };
    using SpeedResult = TypingSpeedMetrics::SpeedResult;

    static constexpr int kCountdownSeconds = 3;
    static inline const QString refusedMessage =
        QStringLiteral("いま測定を開始できません（録音中かもしれません）。少し待ってからお試しください。");

    struct Services {
        Clock* clock = nullptr;
        UserDefaults* defaults = nullptr;
        VoiceMeasurement* voice = nullptr;
        QStringList prompts = TypingSpeedMetrics::samplePrompts();
        // A uniform index below `count`; empty: the system generator.
        std::function<int(int count)> randomIndex;
    };

    explicit TypingSpeedModel(Services services, QObject* parent = nullptr);
    ~TypingSpeedModel() override;

    [[nodiscard]] const QString& prompt() const { return m_prompt; }
    [[nodiscard]] const QString& typedText() const { return m_typedText; }
    void setTypedText(const QString& text);
    [[nodiscard]] const std::optional<SpeedResult>& typingResult() const { return m_typingResult; }
    [[nodiscard]] const std::optional<SpeedResult>& voiceResult() const { return m_voiceResult; }
    [[nodiscard]] VoicePhase voicePhase() const { return m_voicePhase; }
    [[nodiscard]] const std::optional<QString>& voiceError() const { return m_voiceError; }
    [[nodiscard]] bool reflectedCPM() const { return m_reflectedCPM; }
    [[nodiscard]] bool editorFocused() const { return m_editorFocused; }

    [[nodiscard]] bool started() const { return m_typingStartedAt.has_value(); }
    [[nodiscard]] bool counting() const { return m_countdownStartedAt.has_value(); }
    [[nodiscard]] bool typingInProgress() const { return (counting() || started()) && !m_typingResult; }
    [[nodiscard]] int countdownRemaining() const;
    // "%.1f 秒"
    [[nodiscard]] QString elapsedLabel() const;

    void startTyping();
    void finishTyping();
    void resetTyping();
    void pickNewPrompt();
    void startVoice();
    void stopVoice();
    // Writes the typing result's speed (clamped) to the statistics setting.
    void reflect();
    void restart();
    // The window's content goes away.
    void disappear();

Q_SIGNALS:
    void changed();
    // The text editor takes (true) or leaves (false) the keyboard focus.
    void editorFocusRequested(bool focused);

private:
    void tick();
    void scheduleTick();
    void setEditorFocused(bool focused);
    void onRecordingChanged(bool recording);

    Services m_services;
    QString m_prompt;
    QString m_typedText;
    std::optional<QDateTime> m_typingStartedAt;
    std::optional<QDateTime> m_countdownStartedAt;
    std::optional<SpeedResult> m_typingResult;
    std::optional<SpeedResult> m_voiceResult;
    VoicePhase m_voicePhase = VoicePhase::Idle;
    std::optional<QString> m_voiceError;
    bool m_reflectedCPM = false;
    bool m_editorFocused = false;
    QDateTime m_now;
    QDateTime m_tickBase; // ticks fall every 0.1 s from here
    qint64 m_tickCount = 0;
    std::unique_ptr<ScheduledCall> m_ticker;
    bool m_lastRecording = false;
};

// What the window shows of a result and of the comparison bars.
namespace TypingSpeedText {
// Rounded halves away from zero.
[[nodiscard]] QString whole(double value);
struct Figure {
    QString value;
    QString caption;
};
// 文字/分, 正確率, 所要, 文字数
[[nodiscard]] QList<Figure> resultFigures(const TypingSpeedMetrics::SpeedResult& result);
[[nodiscard]] double barScale(const std::optional<TypingSpeedMetrics::SpeedResult>& typing,
                              const std::optional<TypingSpeedMetrics::SpeedResult>& voice);
// Share of the track filled, 0 to 1.
[[nodiscard]] double barFill(const std::optional<TypingSpeedMetrics::SpeedResult>& result, double maxCPM);
// "未測定" or "123 文字/分・正確率97%"
[[nodiscard]] QString barLabel(const std::optional<TypingSpeedMetrics::SpeedResult>& result);
[[nodiscard]] QString reflectParagraph(const TypingSpeedMetrics::SpeedResult& typing);
} // namespace TypingSpeedText

} // namespace veskaro
