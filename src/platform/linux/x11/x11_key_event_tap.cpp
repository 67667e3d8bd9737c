// SPDX-License-Identifier: MIT
#include "platform/linux/x11/x11_key_event_tap.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/linux/x11/x11_keyboard_map.h"

// X11 last.
#include <xcb/xcb.h>
#include <xcb/xproto.h>

namespace veskaro {

namespace {
constexpr std::uint8_t kBadAccess = 10;
// A release followed within this time by a press of the same key at the same
// server time is the keyboard's auto-repeat, not the user letting go.
constexpr int kRepeatPairWaitMs = 20;
} // namespace

struct X11KeyEventTap::State {
    std::atomic<bool> running{false};
    std::atomic<bool> abandoned{false};
    int stopFd = -1;
    std::function<void(DictationKeyEvent)> onKey;
    std::function<void()> onLost;
    ~State()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }
};

namespace {

void runTap(std::shared_ptr<X11KeyEventTap::State> state, std::function<void()> beforeReady,
            std::promise<std::optional<KeyEventTap::StartFailure>> ready)
{
    pthread_setname_np(pthread_self(), "veskaro-mic-key");
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        ready.set_value(KeyEventTap::StartFailure::NoDisplay);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const auto keycode = X11KeyboardMap::keycodeFor(connection, X11KeyEventTap::kDictationKeySym);
    if (!keycode) {
        xcb_disconnect(connection);
        ready.set_value(KeyEventTap::StartFailure::NoKey);
        return;
    }
    // With any modifiers, as the key is taken whatever else is held.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_grab_key_checked(connection, 1, root, XCB_MOD_MASK_ANY, *keycode, XCB_GRAB_MODE_ASYNC,
                                         XCB_GRAB_MODE_ASYNC));
    if (error) {
        const bool taken = error->error_code == kBadAccess;
        free(error);
        xcb_disconnect(connection);
        ready.set_value(taken ? KeyEventTap::StartFailure::Taken : KeyEventTap::StartFailure::NoDisplay);
        return;
    }
    if (beforeReady)
        beforeReady();
    if (state->abandoned) {
        xcb_disconnect(connection);
        return;
    }
    state->running = true;
    ready.set_value(std::nullopt);

    bool down = false;
    // A release held back until we know it is not half of a repeat pair.
    bool releasePending = false;
    // The time of the last release, kept after it was passed on: on a busy
    // machine the repeat's press can come after the wait, and it is still
    // a repeat.
    bool released = false;
    xcb_timestamp_t releaseTime = 0;
    const auto deliverRelease = [&] {
        if (!releasePending)
            return;
        releasePending = false;
        state->onKey({.isPress = false, .isAutorepeat = false});
    };
    bool lost = false;
    for (;;) {
        pollfd fds[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {state->stopFd, POLLIN, 0}};
        const int n = ::poll(fds, 2, releasePending ? kRepeatPairWaitMs : -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (fds[1].revents & POLLIN)
            break;
        if (n == 0)
            deliverRelease();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                // Only the grabbed key reaches this connection; its code is
                // checked anyway and no other key is ever looked at.
                if (key->detail == *keycode) {
                    if (type == XCB_KEY_RELEASE) {
                        deliverRelease();
                        releasePending = true;
                        released = true;
                        releaseTime = key->time;
                        down = false;
                    } else {
                        const bool repeat = (released && releaseTime == key->time) || down;
                        if (repeat)
                            releasePending = false; // half of a repeat pair: never passed on
                        else
                            deliverRelease(); // a quick second press: the user did let go
                        released = false;
                        down = true;
                        state->onKey({.isPress = true, .isAutorepeat = repeat});
                    }
                }
            }
            free(event);
        }
        if (xcb_connection_has_error(connection)) {
            lost = true;
            break;
        }
    }
    state->running = false;
    if (lost) {
        xcb_disconnect(connection);
        if (state->onLost)
            state->onLost();
        return;
    }
    // A round trip, so that the key is free for other programs once stop()
    // returns: a request only flushed may be read by the server after
    // another program's grab of the same key.
    xcb_ungrab_key(connection, *keycode, root, XCB_MOD_MASK_ANY);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

} // namespace

X11KeyEventTap::X11KeyEventTap() : X11KeyEventTap(Options{}) {}

X11KeyEventTap::X11KeyEventTap(Options options) : m_options(std::move(options)) {}

X11KeyEventTap::~X11KeyEventTap()
{
    stop();
}

std::optional<KeyEventTap::StartFailure> X11KeyEventTap::start(std::function<void(DictationKeyEvent)> onKey,
                                                                std::function<void()> onLost)
{
    if (isRunning())
        return std::nullopt;
    stop(); // joins a thread that ended by itself after a lost connection
    auto state = std::make_shared<State>();
    state->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0)
        return StartFailure::NotStarted;
    state->onKey = std::move(onKey);
    state->onLost = std::move(onLost);
    std::promise<std::optional<StartFailure>> ready;
    auto result = ready.get_future();
    std::thread thread(runTap, state, m_options.beforeReady, std::move(ready));
    // The wait is bounded: a thread that does not get ready in time (an X
    // server that does not answer) is left to end by itself, and start fails.
    if (result.wait_for(m_options.startLimit) != std::future_status::ready) {
        state->abandoned = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(state->stopFd, &one, sizeof one);
        thread.detach();
        return StartFailure::NotStarted;
    }
    if (const auto failure = result.get()) {
        thread.join();
        return failure;
    }
    m_state = std::move(state);
    m_thread = std::move(thread);
    return std::nullopt;
}

void X11KeyEventTap::stop()
{
    if (m_state) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_state->stopFd, &one, sizeof one);
    }
    if (m_thread.joinable())
        m_thread.join();
    m_state.reset();
}

bool X11KeyEventTap::isRunning() const
{
    return m_state && m_state->running;
}

QString X11KeyEventTap::keyName() const
{
    return QStringLiteral("マイクのキー（XF86AudioMicMute）");
}

} // namespace veskaro
