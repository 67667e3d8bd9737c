// SPDX-License-Identifier: MIT
// What the controller needs of the emoji palette panel: opening it on a tab,
// closing it (Esc), whether it is open (Esc is taken while it is), and word
// of each emoji picked and of the palette's closing.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace veskaro::services {

class EmojiPalettePanel {
public:
    virtual ~EmojiPalettePanel() = default;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // Opens the palette on the given category id ("recent" included), or on
    // the tab used last when none is given; an open palette keeps its place.
    virtual void show(const std::optional<QString>& categoryID) = 0;
    // Hides an open palette and reports it; nothing when it is closed.
    virtual void close() = 0;

    struct Listener {
        std::function<void(const QString&)> picked;
        std::function<void()> closed;
    };
    // The one listener; a new one takes the place of the last.
    virtual void setListener(Listener listener) = 0;
};

} // namespace veskaro::services
