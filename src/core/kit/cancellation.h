// SPDX-License-Identifier: MIT
// Cooperative cancellation for long work. QCoro tasks cannot be cancelled from
// outside, so an operation that must stop when its caller gives up (a time
// limit, a newer request) takes a token and checks it or registers a callback.
#pragma once

#include <functional>
#include <memory>

#include <QtGlobal>

namespace veskaro {

namespace detail {
struct CancellationState;
}

// Removes its callback when destroyed; move-only.
class [[nodiscard]] CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, quint64 id);
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    std::weak_ptr<detail::CancellationState> m_state;
    quint64 m_id = 0;
};

class CancellationToken {
public:
    // A token that is never cancelled.
    CancellationToken() = default;

    [[nodiscard]] bool isCancelled() const;
    // Runs `callback` once, on the cancelling thread, when the token is
    // cancelled; at once on this thread when it already is. The callback may
    // run after the registration was dropped on another thread only if it was
    // already running: capture shared state, not raw pointers to the owner.
    CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> m_state;
};

class CancellationSource {
public:
    CancellationSource();

    [[nodiscard]] CancellationToken token() const { return CancellationToken(m_state); }
    // Idempotent; runs the registered callbacks on the calling thread.
    void cancel();
    [[nodiscard]] bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

} // namespace veskaro
