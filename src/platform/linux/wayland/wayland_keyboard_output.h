// SPDX-License-Identifier: MIT
// Synthetic keys on Wayland compositors that offer the virtual-keyboard
// protocol (Sway, Hyprland and the other wlroots compositors). The keys
// reach native Wayland programs and XWayland ones alike. Every job (paste,
// undo, typing) runs in order on the connection's own thread and ends with a
// round trip, so the compositor has handed the keys on before the next job;
// a keyboard map and the keys sent under it travel in one ordered stream, so
// a program never reads a key under the wrong map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>

#include "core/platform/keyboard_output.h"

namespace veskaro {

class WaylandClient;

class WaylandKeyboardOutput final : public QObject, public KeyboardOutput {
    Q_OBJECT
public:
    // `socket` empty: $WAYLAND_DISPLAY.
    explicit WaylandKeyboardOutput(const QByteArray& socket = {}, QObject* parent = nullptr);
    ~WaylandKeyboardOutput() override;

    // False when no compositor answered or it offers no virtual keyboard.
    [[nodiscard]] bool isAvailable() const;

    void pressPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalPaste(std::function<void(bool)> done = {}) override;
    void pressTerminalClipboardPaste(std::function<void(bool)> done = {}) override;
    void pressUndo() override;
    void type(const QString& text, std::function<void(bool sent)> done = {}) override;
    // Wayland tells no client how long the user has been idle.
    std::optional<double> secondsSinceLastUserInput() override { return std::nullopt; }

    // Blocks until every queued job has reached the compositor (tests).
    void waitUntilIdle();

    struct Keyboard; // the protocol objects, used on the connection's thread only
    // The modifiers held around a shortcut's key.
    enum class Chord { Control, Shift, ControlShift };

private:
    // The chord's modifiers and `key`, reported once the compositor has them.
    void pressShortcut(Chord chord, std::uint32_t key, std::function<void(bool)> done);
    // `done` queued to this object's thread; empty `done`: nothing.
    [[nodiscard]] std::function<void(bool)> reporter(std::function<void(bool)> done);

    std::unique_ptr<Keyboard> m_keyboard;
    std::unique_ptr<WaylandClient> m_client;
};

} // namespace veskaro
