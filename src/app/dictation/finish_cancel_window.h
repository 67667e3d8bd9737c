// SPDX-License-Identifier: MIT
// The few seconds after a stop in which Esc still keeps a dictation's text
// out. One finish at a time is cancellable (a later stop takes the window
// over); Esc only records the finish as cancelled, and its task looks at that
// record before every status change, second pass, formatter call and
// hand-over, until the task ends.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>

#include "core/kit/clock.h"

namespace veskaro {

class FinishCancelWindow {
public:
    static constexpr std::chrono::seconds kLength{3};

    // `changed` runs whenever the cancellable finish changes: Esc follows it.
    FinishCancelWindow(Clock& clock, std::function<void()> changed);

    // A stop: this finish is cancellable for kLength.
    void open(const QString& finishID);
    // The window closes early (the text is about to land, or Esc went elsewhere).
    void close();
    // Esc inside the window.
    void cancel(const QString& finishID);
    [[nodiscard]] bool cancelled(const QString& finishID) const { return m_cancelled.contains(finishID); }
    // The finish task ended: its window and its record go.
    void ended(const QString& finishID);
    [[nodiscard]] const std::optional<QString>& cancellable() const { return m_cancellable; }

private:
    void closeIfCurrent(const QString& finishID);

    Clock& m_clock;
    std::function<void()> m_changed;
    std::optional<QString> m_cancellable;
    QSet<QString> m_cancelled;
    std::map<QString, std::unique_ptr<ScheduledCall>> m_timers;
};

} // namespace veskaro
