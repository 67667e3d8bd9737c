// SPDX-License-Identifier: MIT
// The screens waking on X11: the X server's own screen saver (the
// MIT-SCREEN-SAVER extension) sends a notify event when it turns on and when
// it turns off; off after on is the screens waking, whether the saver blanked
// them, cycled a pattern or handed them to power saving. Events come through
// a native event filter on the application's own X connection, on the main
// thread. The monitors' power saving (DPMS) announces nothing: its level is
// read every few seconds, and on after standby, suspend or off is a wake too.
// Without an X connection or the extensions nothing is ever sent.
#pragma once

#include <chrono>
#include <memory>

#include <QAbstractNativeEventFilter>
#include <QObject>

#include "core/kit/clock.h"

namespace veskaro {

class X11ScreenWake final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPowerSavingPoll{5};

    explicit X11ScreenWake(Clock& clock);
    ~X11ScreenWake() override;

    // Whether the server's screen saver is watched.
    [[nodiscard]] bool isWatching() const { return m_eventBase >= 0; }
    // Whether the monitors' power saving is read.
    [[nodiscard]] bool readsPowerSaving() const { return m_dpms; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void screensWoke();

private:
    void pollPowerSaving();

    Clock& m_clock;
    std::unique_ptr<ScheduledCall> m_poll;
    int m_eventBase = -1;
    bool m_saverOn = false;
    bool m_dpms = false;
    bool m_monitorsSaving = false;
};

} // namespace veskaro
