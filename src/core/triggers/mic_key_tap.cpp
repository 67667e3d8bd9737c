// SPDX-License-Identifier: MIT
#include "core/triggers/mic_key_tap.h"

#include <QMetaObject>

#include "core/kit/clock.h"
#include "core/triggers/mic_key_filter.h"

namespace veskaro {

// Filters the dictation key's events on the tap's thread and posts the toggles that remain to the
// main thread. m_mainThread is the context object of those queued calls, so the MicKeyTap must be
// created on the main thread.
MicKeyTap::MicKeyTap(KeyEventTap& tap, const Clock& clock)
    : m_tap(tap), m_clock(clock), m_mainThread(std::make_unique<QObject>())
{
}

MicKeyTap::~MicKeyTap()
{
    m_tap.stop();
}

bool MicKeyTap::start()
{
    if (m_tap.isRunning())
        return true;
    m_lastFailure = m_tap.start([this](KeyEventTap::DictationKeyEvent event) { handle(event); },
                                [this] {
                                    // Queued, so that stop() runs on the main thread and not
                                    // inside the tap's own callback.
                                    QMetaObject::invokeMethod(
                                        m_mainThread.get(),
                                        [this] {
                                            stop();
                                            if (onLost)
                                                onLost();
                                        },
                                        Qt::QueuedConnection);
                                });
    return !m_lastFailure;
}

void MicKeyTap::stop()
{
    m_tap.stop();
}

void MicKeyTap::handle(KeyEventTap::DictationKeyEvent event)
{
    const double now = m_clock.monotonicSeconds();
    const auto decision = MicKeyFilter::decide(event.isPress, MicKeyFilter::keyCode, event.isAutorepeat, now,
                                               m_lastToggle);
    if (!MicKeyFilter::toggles(decision))
        return;
    // Only an accepted press moves this time, so bounces do not extend the window: after a toggle
    // at 1.0, a press at 1.2 is swallowed and one at 1.4 toggles.
    m_lastToggle = now;
    QMetaObject::invokeMethod(
        m_mainThread.get(),
        [this] {
            if (onToggle)
                onToggle();
        },
        Qt::QueuedConnection);
}

} // namespace veskaro
