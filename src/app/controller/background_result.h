// SPDX-License-Identifier: MIT
// Runs blocking work on the global thread pool and hands its result to
// `done` on the owner's thread, always from the event loop (never inside the
// call, even when the work ends at once), and not at all once the owner is
// gone. The work itself is never cancelled.
#pragma once

#include <type_traits>

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

namespace veskaro {

template <class Work, class Done>
void runInBackground(QObject* owner, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, owner, [watcher, done = std::move(done)] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

} // namespace veskaro
