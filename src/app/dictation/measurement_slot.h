// SPDX-License-Identifier: MIT
// An armed typing-speed measurement: the next dictation's text goes to it
// instead of into an application, and recognition and formatting stay on the
// device while it is armed. At most one is armed; its callbacks run once.
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>

namespace veskaro {

struct ArmedMeasurement {
    std::optional<QDateTime> startedAt;
    std::function<void(const QString& text, double seconds)> onFinish;
    std::function<void(const QString& message)> onError;
};

class MeasurementSlot {
public:
    [[nodiscard]] bool armed() const { return m_armed.has_value(); }
    // Arms one with the callbacks; false when one is armed already.
    bool arm(std::function<void(const QString&, double)> onFinish, std::function<void(const QString&)> onError);
    void disarm() { m_armed.reset(); }

    [[nodiscard]] std::optional<QDateTime> startedAt() const { return m_armed ? m_armed->startedAt : std::nullopt; }
    // The microphone opened: the measured time runs from here.
    void markStarted(const QDateTime& at);
    // Disarms it and hands it to the finish, which reports to it.
    std::optional<ArmedMeasurement> take();
    // The dictation failed: an armed measurement is told why and disarmed.
    void failIfArmed(const QString& message);

private:
    std::optional<ArmedMeasurement> m_armed;
};

} // namespace veskaro
