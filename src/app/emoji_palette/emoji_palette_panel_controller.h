// SPDX-License-Identifier: MIT
// The emoji palette panel: one window, built on the first show and kept for
// the whole run, that floats above other windows and never takes the
// keyboard focus, so a click on an emoji lands in the field the user is
// typing into. A pick keeps the palette open; its close button and Esc (the
// controller's global key) close it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>

#include "app/emoji_palette/emoji_palette_panel.h"
#include "app/emoji_palette/emoji_palette_panel_model.h"

namespace veskaro {

// The window side, provided by the user interface.
class EmojiPaletteWindow {
public:
    virtual ~EmojiPaletteWindow() = default;
    // The available area of the screen to place the palette on; none without a screen.
    [[nodiscard]] virtual std::optional<QRect> availableGeometry() const = 0;
    [[nodiscard]] virtual QSize frameSize() const = 0;
    virtual void moveTo(const QPoint& topLeft) = 0;
    // Shows and raises it without activating this program.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

namespace EmojiPalettePlacement {
// The palette's top-left corner: centred, its lower edge on the recording
// panel's upper edge (24 + 92 above the bottom of the available area), kept
// 8 from the edges; on an area too small the right and top margins win.
[[nodiscard]] QPoint topLeft(const QRect& available, const QSize& panel);
} // namespace EmojiPalettePlacement

class EmojiPalettePanelController final : public services::EmojiPalettePanel {
public:
    using WindowFactory = std::function<std::unique_ptr<EmojiPaletteWindow>(EmojiPalettePanelModel&)>;

    EmojiPalettePanelController(EmojiPalettePanelModel::Recents recents, WindowFactory makeWindow);
    ~EmojiPalettePanelController() override;

    [[nodiscard]] bool isOpen() const override { return m_isOpen; }
    void show(const std::optional<QString>& categoryID) override;
    void close() override;
    // `picked` receives every picked emoji; `closed` runs after the palette closed.
    void setListener(Listener listener) override { m_listener = std::move(listener); }

    [[nodiscard]] EmojiPalettePanelModel& model();
    [[nodiscard]] EmojiPaletteWindow* window() const { return m_panel.get(); }

private:
    void position();

    EmojiPalettePanelModel::Recents m_recents;
    WindowFactory m_makeWindow;
    Listener m_listener;
    bool m_isOpen = false;
    std::unique_ptr<EmojiPalettePanelModel> m_model;
    std::unique_ptr<EmojiPaletteWindow> m_panel;
};

} // namespace veskaro
