// SPDX-License-Identifier: MIT
// Synthetic keys sent to the focused application: the paste and undo
// shortcuts and typed text. Keys the user still holds (a push-to-talk
// modifier) are released for the synthetic keys and pressed again after.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace veskaro {

class KeyboardOutput {
public:
    virtual ~KeyboardOutput() = default;

    // Ctrl+V. `done` (may be empty) runs on the calling thread's event loop
    // once the keys were sent, false when they could not be.
    virtual void pressPaste(std::function<void(bool sent)> done = {}) = 0;
    // Shift+Insert: a paste key of every common terminal (they take Ctrl+V
    // as a character of their own), and one no key of this program takes,
    // as it may take Ctrl+Shift+V. A layer that cannot send it answers false.
    virtual void pressTerminalPaste(std::function<void(bool sent)> done = {})
    {
        if (done)
            done(false);
    }
    // Ctrl+Shift+V: the clipboard paste of most terminals, for one whose
    // Shift+Insert would paste a primary selection that could not be lent.
    // A layer that cannot send it answers false.
    virtual void pressTerminalClipboardPaste(std::function<void(bool sent)> done = {})
    {
        if (done)
            done(false);
    }
    // Ctrl+Z.
    virtual void pressUndo() = 0;
    // Types the text exactly as written, a line feed as Return. Returns at
    // once: the typing runs in the background behind any typing still under
    // way, never interleaved with it. `done` (may be empty) runs on the
    // calling thread's event loop when the text was sent, false when it could
    // not be.
    virtual void type(const QString& text, std::function<void(bool sent)> done = {}) = 0;
    // Seconds since the user last pressed a key or clicked, when known.
    [[nodiscard]] virtual std::optional<double> secondsSinceLastUserInput() = 0;
};

} // namespace veskaro
