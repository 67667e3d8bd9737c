// SPDX-License-Identifier: MIT
// The system clipboard, as far as the history needs it.
#pragma once

#include <QString>

namespace veskaro {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Clears the clipboard and puts `text` on it as plain text.
    virtual void setText(const QString& text) = 0;
};

} // namespace veskaro
