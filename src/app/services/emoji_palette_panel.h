// SPDX-License-Identifier: MIT
// What the controller needs of the emoji palette panel: whether it is open
// (Esc is taken while it is), opening it at a category when a dictation asks
// for the emoji list, and closing it on Esc. The panel tells the controller
// when it closed (the composition root connects that to syncCancelKey()).
#pragma once

#include <optional>

#include <QString>

namespace veskaro::services {

class EmojiPalettePanel {
public:
    virtual ~EmojiPalettePanel() = default;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // Opens at the category (none: the palette's own choice); an open palette
    // keeps its place and only changes its tab.
    virtual void openAt(const std::optional<QString>& categoryID) { (void)categoryID; }
    virtual void close() {}
};

} // namespace veskaro::services
