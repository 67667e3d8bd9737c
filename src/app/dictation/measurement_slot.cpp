// SPDX-License-Identifier: MIT
#include "app/dictation/measurement_slot.h"

namespace veskaro {

// Holds at most one measurement; arming a second returns false and leaves the first one's
// callbacks in place.
bool MeasurementSlot::arm(std::function<void(const QString&, double)> onFinish,
                               std::function<void(const QString&)> onError)
{
    if (m_armed)
        return false;
    m_armed = ArmedMeasurement{std::nullopt, std::move(onFinish), std::move(onError)};
    return true;
}

void MeasurementSlot::markStarted(const QDateTime& at)
{
    if (m_armed)
        m_armed->startedAt = at;
}

std::optional<ArmedMeasurement> MeasurementSlot::take()
{
    // Moving from an optional leaves it engaged, so the reset is what disarms the slot.
    std::optional<ArmedMeasurement> taken = std::move(m_armed);
    m_armed.reset();
    return taken;
}

void MeasurementSlot::failIfArmed(const QString& message)
{
    if (!m_armed)
        return;
    // Disarmed before the callback runs, so onError can arm a new measurement.
    const ArmedMeasurement taken = std::move(*m_armed);
    m_armed.reset();
    if (taken.onError)
        taken.onError(message);
}

} // namespace veskaro
