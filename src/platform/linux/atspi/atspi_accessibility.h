// SPDX-License-Identifier: MIT
// Other applications' accessibility trees over AT-SPI. A focus tracker keeps
// the element that last reported "focused"; every remote call is capped by
// AT-SPI's time-out and serialised, so that background readers (the screen
// context) and the main thread never run libatspi at the same time. Its
// events are read and handled on a thread of their own under the same lock,
// never by the main thread.
//
// Whether the accessibility bus is on is asked once with a blocking call;
// once it is known to be on, the answer stands and is asked again in the
// background, so that an insertion never waits on the session bus for it.
//
// AT-SPI roles become the roles the insertion tables tell apart: an entry's
// EDITABLE, READ_ONLY and MULTI_LINE states choose between a text field, a
// text area and static text; roles the tables do not know become `Other`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>

#include "core/platform/accessibility.h"

namespace veskaro {

class AtspiAccessibility final : public QObject, public Accessibility {
    Q_OBJECT
public:
    // Connects to the accessibility bus and registers for focus and text
    // events with start() or startInBackground(), or else with the first
    // use. Focus events tell the focused field; the field that had the focus
    // before the registration is looked up once the listeners are in place,
    // in the active window of every other program. The program's own windows
    // are not looked into then (asked from the registering thread, they would
    // answer only once the main thread is free, which may be waiting for the
    // registration): a program that inserts text into its own windows lets
    // none of them open before the registration is complete (start()).
    // A program whose accessibility bridge comes up only after its window
    // took the focus never reports that focus. When no field known still
    // holds the focus (asked for the focus, or as a dictation starts), the
    // active windows are searched for it on a thread of the layer's own; the
    // answer serves the next question.
    // Nothing here needs the Qt application: the layer can be built and
    // started before it, so that the registry's round trips (a tenth of a
    // second) run beside the rest of the program's start.
    explicit AtspiAccessibility(QObject* parent = nullptr);
    ~AtspiAccessibility() override;

    // Registers now, or waits for a registration under way to be complete.
    void start();
    // Registers on a thread of its own (joined by the destructor); a call
    // that needs the registration meanwhile waits for it.
    void startInBackground();

    bool isTrusted(bool prompt) override;
    quint64 focusChanges() const override;
    std::optional<quint64> textChanges() const override;
    FocusResult focusedElement() override;
    std::optional<qint32> focusedApplicationPid() override;
    AccessibleElementPtr applicationFocusedElement(qint32 pid, int timeoutMs) override;
    void primeApplication(qint32 pid) override;
    std::vector<ApplicationWindow> applicationWindows() override;

    struct Tracker;

private:
    [[nodiscard]] bool askTrusted(bool prompt);
    void refreshTrustInBackground();
    void ensureStarted() const;
    void registerListeners() const;
    void learnFocusTakenBefore() const;
    void lookForUnannouncedFocus() const;
    void runFocusSearch() const;

    std::unique_ptr<Tracker> m_tracker;
    // Known once the registration ran.
    mutable bool m_hasSessionBus = false;
    mutable std::once_flag m_started;
    mutable std::atomic<bool> m_registered{false};
    std::thread m_starter;
    // Searches the active windows for the focus, on request.
    struct FocusSearch {
        std::mutex mutex;
        std::condition_variable wake;
        bool wanted = false;
        bool stopping = false;
        std::thread thread;
    };
    mutable FocusSearch m_focusSearch;
    std::atomic<bool> m_knownTrusted{false};
    bool m_refreshingTrust = false;
};

} // namespace veskaro
