// SPDX-License-Identifier: MIT
// Synthetic keys through XTest, from one worker thread that runs every job
// (typing, paste, undo) in order, so that two never interleave.
//
// Text is typed exactly: the characters of a chunk are mapped onto spare
// key codes with one keyboard-map change, and only then are their keys sent.
// A code is given another character only once the focused program has read
// the keys last sent with it: after each chunk the program is pinged
// (_NET_WM_PING), and it answers only after handling every event before the
// ping. A program that answers no ping gets a rest of its own. A program
// slowed down by a busy machine thus never reads a key under a later map.
// The spare codes are shared with every other program that types this way:
// each text takes those that have no symbol now, and gives them back once
// its keys have been read (or, for a program that answers no ping, once the
// keyboard has been idle for a while).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

#include "core/platform/keyboard_output.h"

namespace veskaro {

class X11KeyboardOutput final : public QObject, public KeyboardOutput {
    Q_OBJECT
public:
    // `display` empty: $DISPLAY. The worker connects before its first job,
    // so that the program's start does not wait for the X server's answers.
    // `idleBeforeReset`: how long the keyboard stays idle before the codes
    // lent to a program that never said it read them go back; until then
    // repeated characters need no new map.
    explicit X11KeyboardOutput(const QByteArray& display = {}, QObject* parent = nullptr,
                               std::chrono::milliseconds idleBeforeReset = std::chrono::seconds(10));
    ~X11KeyboardOutput() override;

    // Waits for the worker's connection.
    [[nodiscard]] bool isAvailable() const;

    void pressPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalClipboardPaste(std::function<void(bool)> done = {}) override;
    void pressUndo() override;
    void type(const QString& text, std::function<void(bool sent)> done = {}) override;
    std::optional<double> secondsSinceLastUserInput() override;

    // Blocks until every queued job has run (tests and benchmarks).
    void waitUntilIdle();

    struct Connection; // the worker's X connection and key-code banks

private:
    void enqueue(std::function<bool(Connection&)> job, std::function<void(bool)> done);
    void run();

    std::unique_ptr<Connection> m_connection;
    std::shared_future<bool> m_connected;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    struct Job {
        std::function<bool(Connection&)> work;
        std::function<void(bool)> done;
    };
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    const std::chrono::milliseconds m_idleBeforeReset;
    std::thread m_worker;
};

} // namespace veskaro
