// SPDX-License-Identifier: MIT
#include "platform/linux/wayland/wayland_client.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

namespace veskaro {

// Opens a Wayland connection, lets the owner bind globals during two round trips, then hands the
// connection to a thread that alternates between queued jobs and compositor events. Other threads
// put jobs in m_work under m_mutex and write to an eventfd, which wakes the thread from its poll.
// A failed display call sets m_broken, after which new jobs are refused and those still queued are
// dropped. The owner calls stop() first, destroys its own protocol objects next, and only then
// lets the destructor disconnect.
struct WaylandRegistryListener {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<WaylandClient*>(data);
        if (self->m_globals)
            self->m_globals(registry, name, interface, version);
    }
    // Does nothing, but the entry must exist: libwayland aborts when an event arrives for a null
    // listener function.
    static void globalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener kListener{&global, &globalRemove};
};

WaylandClient::WaylandClient(const QByteArray& socket, GlobalHandler globals) : m_globals(std::move(globals))
{
    m_display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!m_display) {
        // No thread has been started on this path, so no lock is needed, and post() and run() will
        // refuse work.
        m_broken = true;
        return;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &WaylandRegistryListener::kListener, this);
    // The first announcement, and the answers to what it bound, arrive
    // before the thread takes the connection over.
    if (m_wakeFd < 0 || wl_display_roundtrip(m_display) < 0 || wl_display_roundtrip(m_display) < 0) {
        m_broken = true;
        return;
    }
    m_thread = std::thread([this] { loop(); });
}

void WaylandClient::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    // The destructor calls this again after an owner already has; the thread is then no longer
    // joinable and the join is skipped. A thread cannot join itself, hence the id check.
    if (m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id())
        m_thread.join();
}

WaylandClient::~WaylandClient()
{
    stop();
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool WaylandClient::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_display && !m_broken;
}

void WaylandClient::wake()
{
    if (m_wakeFd < 0)
        return;
    // An eventfd adds up what is written, so several wakes before the thread looks merge into one.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
}

void WaylandClient::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_broken || m_stop || !m_thread.joinable())
            return;
        m_work.push_back(std::move(work));
    }
    wake();
}

bool WaylandClient::run(const std::function<void()>& work)
{
    // A job that calls run() is already on the connection's thread; waiting there for a queued job
    // would block forever.
    if (m_thread.joinable() && std::this_thread::get_id() == m_thread.get_id()) {
        work();
        return true;
    }
    bool finished = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_broken || m_stop || !m_thread.joinable())
            return false;
        m_work.push_back([&] {
            work();
            std::lock_guard inner(m_mutex);
            finished = true;
            m_done.notify_all();
        });
    }
    wake();
    std::unique_lock lock(m_mutex);
    // A broken connection drops the queued work: the wait ends then too.
    m_done.wait(lock, [&] { return finished || m_broken || m_stop; });
    return finished;
}

bool WaylandClient::roundtrip()
{
    if (wl_display_roundtrip(m_display) >= 0)
        return true;
    std::lock_guard lock(m_mutex);
    // Nobody is notified here. loop() does that when its next display call fails or it returns to
    // the check at its top.
    m_broken = true;
    return false;
}

void WaylandClient::loop()
{
    const auto fail = [this] {
        std::lock_guard lock(m_mutex);
        m_broken = true;
        m_work.clear();
        m_done.notify_all();
    };
    for (;;) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop || m_broken) {
                m_work.clear();
                m_done.notify_all();
                return;
            }
            // Taking the whole queue out lets the jobs run without the lock, so a job may itself
            // call post().
            work.swap(m_work);
        }
        for (auto& job : work)
            job();

        // Preparing to read fails while events are still queued, so those are dispatched first.
        // Once it succeeds, each path below must either read or cancel.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                fail();
                return;
            }
        }
        // Sends what the jobs requested before the thread sleeps. EAGAIN means the socket is full;
        // the rest is flushed on the next turn, at the latest after the poll's 1000 ms.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            fail();
            return;
        }
        pollfd fds[2] = {{wl_display_get_fd(m_display), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A flush that could not write everything finishes when the socket drains.
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
            wl_display_cancel_read(m_display);
            fail();
            return;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_read_events(m_display) < 0) {
                fail();
                return;
            }
        } else {
            wl_display_cancel_read(m_display);
        }
        // Reading only queues the events; the listeners run here.
        if (wl_display_dispatch_pending(m_display) < 0) {
            fail();
            return;
        }
        // Resets the counter, or the next poll would return at once. post() and run() queue a job
        // before they wake the thread, so the swap at the top finds it.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read(m_wakeFd, &count, sizeof count);
        }
    }
}

} // namespace veskaro
