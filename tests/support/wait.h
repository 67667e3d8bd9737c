// SPDX-License-Identifier: MIT
// Waiting for real I/O (a local HTTP server, a file watcher) in tests. Never
// for timing logic: that runs on the virtual clock.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace veskaro::testing {

// Runs the event loop until `done()` holds or `maxMilliseconds` of real time
// have passed; returns whether `done()` held.
template <class Predicate>
bool waitFor(Predicate done, int maxMilliseconds = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Blocks for events instead of spinning; the ticking timer guarantees one
    // arrives, so the limit is checked at least every few milliseconds.
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() >= maxMilliseconds)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace veskaro::testing
