// SPDX-License-Identifier: MIT
// Other applications' accessibility trees over AT-SPI. A focus tracker keeps
// the element that last reported "focused"; every remote call is capped by
// AT-SPI's time-out and serialised, so that background readers (the screen
// context) and the main thread never run libatspi at the same time.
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
#include <memory>

#include <QObject>

#include "platform/accessibility.h"

namespace veskaro {

class AtspiAccessibility final : public QObject, public Accessibility {
    Q_OBJECT
public:
    explicit AtspiAccessibility(QObject* parent = nullptr);
    ~AtspiAccessibility() override;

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

    std::unique_ptr<Tracker> m_tracker;
    std::atomic<bool> m_knownTrusted{false};
    bool m_refreshingTrust = false;
};

} // namespace veskaro
