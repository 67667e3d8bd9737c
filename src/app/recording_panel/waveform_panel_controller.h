// SPDX-License-Identifier: MIT
// The floating recording panel: one window, created on the first show and
// kept for the whole run, that never takes the focus and lets clicks through.
// show() publishes a phase (the meter ticks only while recording); a show
// after a hide starts from a clean meter at a fresh place on the screen.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "app/recording_panel/waveform_panel_model.h"

namespace veskaro {

// The window side, provided by the user interface.
class WaveformPanelWindow {
public:
    virtual ~WaveformPanelWindow() = default;
    [[nodiscard]] virtual bool isOnScreen() const = 0;
    // Places the panel at the bottom centre of the screen with the focused
    // window and shows it without activating anything.
    virtual void placeAndShow() = 0;
    virtual void orderOut() = 0;
};

class WaveformPanelController {
public:
    using Phase = WaveformPanelPhase;
    using WindowFactory = std::function<std::unique_ptr<WaveformPanelWindow>(WaveformPanelModel&)>;

    WaveformPanelController(Clock& clock, WindowFactory makeWindow);
    ~WaveformPanelController();

    void show(const Phase& phase);
    void hide();

    [[nodiscard]] WaveformPanelModel& model() { return *m_model; }
    [[nodiscard]] bool hasPanel() const { return m_panel != nullptr; }

private:
    std::unique_ptr<WaveformPanelModel> m_model;
    WindowFactory m_makeWindow;
    std::unique_ptr<WaveformPanelWindow> m_panel;
};

} // namespace veskaro
