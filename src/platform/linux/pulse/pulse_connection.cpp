// SPDX-License-Identifier: MIT
#include "platform/linux/pulse/pulse_connection.h"

#include <thread>

namespace veskaro {

// Keeps one connection to the sound server, driven by a threaded main loop that is created on
// first use. context() returns a ready connection, making or replacing it as needed and waiting a
// limited time. Once ready it subscribes to device events, which arrive on the loop's thread and
// are passed to the registered listeners. The loop's lock guards the context; separate mutexes
// guard the state counter and the listeners.
std::shared_ptr<PulseConnection> PulseConnection::create()
{
    return std::shared_ptr<PulseConnection>(new PulseConnection);
}

void PulseConnection::warmUp(std::shared_ptr<PulseConnection> connection)
{
    // The thread holds its own reference, so the connection cannot be destroyed while context() is
    // still waiting, even if the caller lets go of it.
    std::thread([connection = std::move(connection)] { [[maybe_unused]] pa_context* ready = connection->context(); }).detach();
}

PulseConnection::PulseConnection() = default;

pa_threaded_mainloop* PulseConnection::loop()
{
    // Runs once for the connection's life: if the library is absent, the loop stays null and later
    // calls do not look for it again.
    std::call_once(m_loopOnce, [this] {
        if (!PulseLibrary::get())
            return;
        pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
        pa_threaded_mainloop_set_name(loop, "veskaro-pulse");
        pa_threaded_mainloop_start(loop);
        // Published only after the loop has started, so a non-null pointer means a running loop.
        m_loop.store(loop);
    });
    return m_loop.load();
}

PulseConnection::~PulseConnection()
{
    // Reads the pointer rather than calling loop(), which would start a thread just to stop it.
    if (!m_loop.load())
        return;
    {
        // The lock's scope ends before the loop is stopped. Stopping waits for the loop's thread,
        // which could not finish while this thread held its lock.
        Lock lock(*this);
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop.load());
    pa_threaded_mainloop_free(m_loop.load());
}

void PulseConnection::onContextState(pa_context*, void* self)
{
    auto* me = static_cast<PulseConnection*>(self);
    {
        std::lock_guard g(me->m_stateLock);
        // The counter lets a waiter recognise a change that happened before it went to sleep,
        // which a notification alone would miss.
        ++me->m_stateGeneration;
    }
    me->m_stateChanged.notify_all();
}

void PulseConnection::onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* self)
{
    auto* me = static_cast<PulseConnection*>(self);
    // Held while the listeners run, so when removeEventListener() returns, the removed listener is
    // not running and will not be called again.
    std::lock_guard g(me->m_listenersLock);
    for (const auto& [id, listener] : me->m_listeners)
        listener(t, idx);
}

void PulseConnection::onSubscribed(pa_context* c, int success, void* self)
{
    // A device that came or went while the subscription was on its way was
    // never announced: the listeners hear one server change, so that a
    // watcher made at start-up reads the lists again.
    if (success)
        onEvent(c, pa_subscription_event_type_t(PA_SUBSCRIPTION_EVENT_SERVER | PA_SUBSCRIPTION_EVENT_CHANGE),
                PA_INVALID_INDEX, self);
}

pa_context* PulseConnection::context()
{
    pa_threaded_mainloop* const mainLoop = loop();
    if (!mainLoop)
        return nullptr;
    {
        Lock lock(*this);
        if (m_context) {
            const pa_context_state_t s = pa_context_get_state(m_context);
            if (s == PA_CONTEXT_READY)
                return m_context;
            if (!PA_CONTEXT_IS_GOOD(s)) {
                // The server went away or restarted: start over.
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                // The old context's callbacks are detached before it is released, so it cannot
                // report to this object beside its successor.
                pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
                pa_context_unref(m_context);
                m_context = nullptr;
            }
        }
        // A context that is still connecting, perhaps for another thread, is kept; this call then
        // joins the wait for it below.
        if (!m_context) {
            pa_proplist* props = pa_proplist_new();
            pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Veskaro");
            pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "jp.orvendel.veskaro");
            pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "audio-input-microphone");
            m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainLoop), "Veskaro", props);
            pa_proplist_free(props);
            // Installed before connecting, so the first state changes are counted too.
            pa_context_set_state_callback(m_context, &PulseConnection::onContextState, this);
            // NOAUTOSPAWN stops the client library from starting a sound server when none is
            // running. A negative result is an immediate failure; later ones show up as context
            // states.
            if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                pa_context_unref(m_context);
                m_context = nullptr;
                return nullptr;
            }
        }
    }
    // Wait for the connection without holding the loop's lock.
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    // The deadline is fixed before the loop, so several state changes on the way to ready do not
    // lengthen the total wait.
    for (;;) {
        pa_context_state_t s;
        unsigned long long generation = 0;
        {
            // The counter is read before the state. If it reads 3 and the context changes just
            // after the state check, it becomes 4 and the wait below returns at once instead of
            // missing the change.
            std::lock_guard g(m_stateLock);
            generation = m_stateGeneration;
        }
        {
            Lock lock(*this);
            // The loop's lock was released in between, so another thread may have discarded the
            // context after a failure.
            if (!m_context)
                return nullptr;
            s = pa_context_get_state(m_context);
            if (s == PA_CONTEXT_READY) {
                pa_context_set_subscribe_callback(m_context, &PulseConnection::onEvent, this);
                pa_operation* op = pa_context_subscribe(
                    m_context,
                    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK
                                           | PA_SUBSCRIPTION_MASK_SERVER),
                    &PulseConnection::onSubscribed, this);
                // Gives up only this reference; the subscription request itself still completes.
                if (op)
                    pa_operation_unref(op);
                return m_context;
            }
            if (!PA_CONTEXT_IS_GOOD(s))
                return nullptr;
        }
        std::unique_lock g(m_stateLock);
        // On a timeout the context is left in place, so a later call can find it ready or go on
        // waiting.
        if (!m_stateChanged.wait_until(g, deadline, [&] { return m_stateGeneration != generation; }))
            return nullptr;
    }
}

int PulseConnection::addEventListener(EventListener listener)
{
    std::lock_guard g(m_listenersLock);
    // Ids count upwards and are not reused, so removing an id twice cannot take away a newer
    // listener.
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void PulseConnection::removeEventListener(int id)
{
    std::lock_guard g(m_listenersLock);
    m_listeners.erase(id);
}

} // namespace veskaro
