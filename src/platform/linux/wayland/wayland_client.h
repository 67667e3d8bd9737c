// SPDX-License-Identifier: MIT
// One connection of our own to the Wayland compositor, served by a thread of
// its own: the program's windows live on XWayland, so Qt never dispatches
// this connection, and a slow compositor never stalls the main loop. Every
// use of the connection's objects happens on that thread, through run() or
// post().
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QByteArray>

struct wl_display;
struct wl_registry;

namespace veskaro {

class WaylandClient {
public:
    // One global the compositor announced.
    using GlobalHandler = std::function<void(wl_registry* registry, quint32 name, const char* interface, quint32 version)>;

    // `socket`: a name under $XDG_RUNTIME_DIR or an absolute path; empty:
    // $WAYLAND_DISPLAY. `globals` runs on the connection's thread for every
    // global of the first announcement, before the constructor returns.
    WaylandClient(const QByteArray& socket, GlobalHandler globals);
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    // False when no compositor answered or the connection has broken.
    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] wl_display* display() const { return m_display; }

    // Runs `work` on the connection's thread and waits for it; false when the
    // connection is gone and `work` did not run.
    bool run(const std::function<void()>& work);
    // Queues `work` for the connection's thread; dropped when the connection
    // is gone.
    void post(std::function<void()> work);
    // Ends the connection's thread; the connection stays open until
    // destruction, so its owner can destroy the objects it made first.
    void stop();
    // On the connection's thread: waits until the compositor has handled
    // every request sent so far (and its answers were dispatched).
    bool roundtrip();

private:
    void loop();
    void wake();

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    GlobalHandler m_globals;
    int m_wakeFd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_work;
    bool m_broken = false;
    bool m_stop = false;
    std::thread m_thread;

    friend struct WaylandRegistryListener;
};

} // namespace veskaro
