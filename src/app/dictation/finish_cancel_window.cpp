// SPDX-License-Identifier: MIT
#include "app/dictation/finish_cancel_window.h"

namespace veskaro {

FinishCancelWindow::FinishCancelWindow(Clock& clock, std::function<void()> changed)
    : m_clock(clock), m_changed(std::move(changed))
{
}

void FinishCancelWindow::open(const QString& finishID)
{
    m_cancellable = finishID;
    m_changed();
    // A later finish's window is never closed by this one's timer. The timers
    // die with this object, so the call needs no guard.
    m_timers[finishID] = m_clock.schedule(kLength, [this, finishID] {
        closeIfCurrent(finishID);
        m_timers.erase(finishID);
    });
}

void FinishCancelWindow::close()
{
    m_cancellable.reset();
    m_changed();
}

void FinishCancelWindow::closeIfCurrent(const QString& finishID)
{
    if (m_cancellable == finishID)
        close();
}

void FinishCancelWindow::cancel(const QString& finishID)
{
    m_cancelled.insert(finishID);
    close();
}

void FinishCancelWindow::ended(const QString& finishID)
{
    closeIfCurrent(finishID);
    m_cancelled.remove(finishID);
}

} // namespace veskaro
