// SPDX-License-Identifier: MIT
#include "app/recording_panel/waveform_panel_controller.h"

namespace veskaro {

WaveformPanelController::WaveformPanelController(Clock& clock, WindowFactory makeWindow)
    : m_model(std::make_unique<WaveformPanelModel>(clock)), m_makeWindow(std::move(makeWindow))
{
}

WaveformPanelController::~WaveformPanelController()
{
    // The window observes the model: it goes first.
    m_panel.reset();
}

void WaveformPanelController::show(const Phase& phase)
{
    if (!m_panel && m_makeWindow)
        m_panel = m_makeWindow(*m_model);
    // A processing step keeps the transcript of the recording that just
    // ended on screen (dimmed); every other phase starts without one.
    if (phase.kind != Phase::Kind::Processing)
        m_model->setLiveText(QString());
    m_model->setPhase(phase);
    if (phase.kind == Phase::Kind::Recording)
        m_model->startTicking();
    else
        m_model->stopTicking();
    if (m_panel && !m_panel->isOnScreen()) {
        m_model->resetLevels();
        m_panel->placeAndShow();
    }
}

void WaveformPanelController::hide()
{
    m_model->stopTicking();
    if (m_panel)
        m_panel->orderOut();
}

} // namespace veskaro
