// SPDX-License-Identifier: MIT
#include "app/emoji_palette/emoji_palette_panel_controller.h"

namespace veskaro {

namespace {
constexpr int kMargin = 8;
// The recording panel's distance from the bottom and its height: the
// palette sits right on top of it.
constexpr int kRecordingPanelBottom = 24;
constexpr int kRecordingPanelHeight = 92;
} // namespace

QPoint EmojiPalettePlacement::topLeft(const QRect& available, const QSize& panel)
{
    const int w = panel.width();
    const int h = panel.height();
    int x = available.x() + available.width() / 2 - w / 2;
    if (x <= available.x() + kMargin)
        x = available.x() + kMargin;
    if (available.x() + available.width() - w - kMargin < x)
        x = available.x() + available.width() - w - kMargin;
    // Worked out upwards from the bottom edge, then turned into the screen's
    // downward coordinates.
    int up = kRecordingPanelBottom + kRecordingPanelHeight;
    if (up <= kMargin)
        up = kMargin;
    if (available.height() - h - kMargin < up)
        up = available.height() - h - kMargin;
    const int y = available.y() + available.height() - up - h;
    return {x, y};
}

EmojiPalettePanelController::EmojiPalettePanelController(EmojiPalettePanelModel::Recents recents,
                                                         WindowFactory makeWindow)
    : m_recents(std::move(recents)), m_makeWindow(std::move(makeWindow))
{
}

EmojiPalettePanelController::~EmojiPalettePanelController()
{
    m_panel.reset(); // the window observes the model
}

EmojiPalettePanelModel& EmojiPalettePanelController::model()
{
    if (!m_model) {
        // The model lives and dies with this controller: its callbacks may hold it plainly.
        m_model = std::make_unique<EmojiPalettePanelModel>(
            m_recents,
            [this](const QString& emoji) {
                if (m_listener.picked)
                    m_listener.picked(emoji);
            },
            [this] { close(); });
    }
    return *m_model;
}

void EmojiPalettePanelController::show(const std::optional<QString>& categoryID)
{
    if (!m_panel && m_makeWindow)
        m_panel = m_makeWindow(model());
    model().open(categoryID);
    if (!m_isOpen)
        position();
    if (m_panel)
        m_panel->orderFront();
    m_isOpen = true;
}

void EmojiPalettePanelController::close()
{
    if (!m_isOpen)
        return;
    m_isOpen = false;
    if (m_panel)
        m_panel->orderOut();
    if (m_listener.closed)
        m_listener.closed();
}

void EmojiPalettePanelController::position()
{
    if (!m_panel)
        return;
    const std::optional<QRect> available = m_panel->availableGeometry();
    if (!available)
        return;
    m_panel->moveTo(EmojiPalettePlacement::topLeft(*available, m_panel->frameSize()));
}

} // namespace veskaro
