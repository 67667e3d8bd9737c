// SPDX-License-Identifier: MIT
// What the controller needs of the emoji palette panel: whether it is open
// (Esc is taken while it is).
#pragma once

namespace veskaro::services {

class EmojiPalettePanel {
public:
    virtual ~EmojiPalettePanel() = default;
    [[nodiscard]] virtual bool isOpen() const = 0;
};

} // namespace veskaro::services
