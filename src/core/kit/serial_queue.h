// SPDX-License-Identifier: MIT
// Runs jobs one after another on a thread of its own, in the order they were
// posted. The thread starts with the first job. Destruction waits for the
// jobs already posted.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <QByteArray>

namespace veskaro {

class SerialQueue {
public:
    // `name` is the thread's name as tools show it (at most 15 bytes are kept).
    explicit SerialQueue(QByteArray name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(std::function<void()> job);

private:
    void run();

    QByteArray m_name;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace veskaro
