// SPDX-License-Identifier: MIT
// One connection to the PulseAudio server (the program holds one, through
// PulseServer, and its layers share it), on a threaded main loop that starts (and libpulse loads) with the first request
// or the warm-up after the icon is up; making the object loads nothing. Everything the sound
// server calls back runs on that loop's thread (the "audio thread") with the
// loop's lock held. Callers on other threads take the lock only to issue a
// request and wait for the answer without it, and never longer than a limit:
// a server that hangs cannot hang the main thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/linux/pulse/pulse_library.h"

namespace veskaro {

class PulseConnection {
public:
    static constexpr std::chrono::milliseconds kWait{2000};

    // A connection not made yet: nothing loads until the first request.
    [[nodiscard]] static std::shared_ptr<PulseConnection> create();
    // Loads libpulse and connects on a thread of its own, so that the first
    // recording finds the server's connection made. Returns at once.
    static void warmUp(std::shared_ptr<PulseConnection> connection);
    ~PulseConnection();

    // The main loop's lock (re-entrant only on the loop's own thread). No
    // lock without a loop: then nothing runs on the loop's thread either.
    class Lock {
    public:
        explicit Lock(const PulseConnection& c) : m_loop(c.m_loop.load())
        {
            if (m_loop)
                pa_threaded_mainloop_lock(m_loop);
        }
        ~Lock()
        {
            if (m_loop)
                pa_threaded_mainloop_unlock(m_loop);
        }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_loop;
    };

    // A ready context, connecting (again) when needed; null when the server
    // cannot be reached within kWait. Call with the lock NOT held; use the
    // context under the lock.
    [[nodiscard]] pa_context* context();
    [[nodiscard]] bool inLoopThread() const
    {
        pa_threaded_mainloop* loop = m_loop.load();
        return loop && pa_threaded_mainloop_in_thread(loop) != 0;
    }

    // Server events: sources, sinks and the server (default devices), once
    // connected; when the subscription starts, one server change stands for
    // whatever happened before it. Called on the loop's thread; after remove
    // returns, the listener is not running. Adding one neither loads nor
    // connects.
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
    static void onSubscribed(pa_context* c, int success, void* self);

    // The loop, made with the first request; null while none was made, or
    // when libpulse cannot be loaded.
    [[nodiscard]] pa_threaded_mainloop* loop();

    std::once_flag m_loopOnce;
    std::atomic<pa_threaded_mainloop*> m_loop{nullptr};
    pa_context* m_context = nullptr; // guarded by the loop's lock
    std::mutex m_stateLock;
    std::condition_variable m_stateChanged;
    unsigned long long m_stateGeneration = 0;
    // Its own lock, not the loop's: listeners come before the loop exists.
    std::mutex m_listenersLock;
    int m_nextListener = 1;
    std::map<int, EventListener> m_listeners;
};

} // namespace veskaro
