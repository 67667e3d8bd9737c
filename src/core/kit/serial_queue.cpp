// SPDX-License-Identifier: MIT
#include "core/kit/serial_queue.h"

#include <pthread.h>

namespace veskaro {

SerialQueue::SerialQueue(QByteArray name) : m_name(name.left(15)) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    std::lock_guard guard(m_lock);
    m_jobs.push_back(std::move(job));
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    m_wake.notify_one();
}

void SerialQueue::run()
{
    pthread_setname_np(pthread_self(), m_name.constData());
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and nothing left to run
        auto job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

} // namespace veskaro
