// SPDX-License-Identifier: MIT
// One connection to the PulseAudio server for the whole program, on a
// threaded main loop that starts with the first use. Everything the sound
// server calls back runs on that loop's thread (the "audio thread") with the
// loop's lock held. Callers on other threads take the lock only to issue a
// request and wait for the answer without it, and never longer than a limit:
// a server that hangs cannot hang the main thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <pulse/pulseaudio.h>

namespace veskaro {

class PulseConnection {
public:
    static constexpr std::chrono::milliseconds kWait{2000};

    // The process-wide connection, made on first use.
    [[nodiscard]] static std::shared_ptr<PulseConnection> shared();
    ~PulseConnection();

    // The main loop's lock (re-entrant only on the loop's own thread).
    class Lock {
    public:
        explicit Lock(const PulseConnection& c) : m_loop(c.m_loop) { pa_threaded_mainloop_lock(m_loop); }
        ~Lock() { pa_threaded_mainloop_unlock(m_loop); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // A ready context, connecting (again) when needed; null when the server
    // cannot be reached within kWait. Call with the lock NOT held; use the
    // context under the lock.
    [[nodiscard]] pa_context* context();
    [[nodiscard]] bool inLoopThread() const { return pa_threaded_mainloop_in_thread(m_loop) != 0; }

    // Server events: sources, sinks and the server (default devices). Called
    // on the loop's thread; after remove returns, the listener is not running.
    using EventListener = std::function<void(pa_subscription_event_type_t type, uint32_t index)>;
    int addEventListener(EventListener listener);
    void removeEventListener(int id);

    // A value that a server callback delivers and another thread awaits with a
    // limit. Shared, so a callback that comes after the waiter gave up is harmless.
    template <class T>
    struct Answer {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        T value{};
        void finish()
        {
            {
                std::lock_guard g(lock);
                done = true;
            }
            cv.notify_all();
        }
        bool wait(std::chrono::milliseconds limit = kWait)
        {
            std::unique_lock g(lock);
            return cv.wait_for(g, limit, [this] { return done; });
        }
    };
    // Userdata for a callback: a heap copy of the shared answer, which the
    // final callback deletes.
    template <class T>
    static std::shared_ptr<Answer<T>>* hold(const std::shared_ptr<Answer<T>>& a)
    {
        return new std::shared_ptr<Answer<T>>(a);
    }

private:
    PulseConnection();
    static void onContextState(pa_context* c, void* self);
    static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* self);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr; // guarded by the loop's lock
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    unsigned long long m_stateGeneration = 0;
    int m_nextListener = 1;
    std::map<int, EventListener> m_listeners; // guarded by the loop's lock
};

} // namespace veskaro
