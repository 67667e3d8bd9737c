// SPDX-License-Identifier: MIT
// The window that has the keyboard focus on Sway, asked over Sway's own
// socket ($SWAYSOCK): Wayland tells no client which window is in front, and a
// native program without accessibility (foot, Alacritty, kitty) is known
// nowhere else. One request per question, with a short time limit, so a
// compositor that does not answer costs a dictation at most that.
#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace veskaro {

class SwayFocusedWindow {
public:
    struct Window {
        qint32 pid = 0;
        bool xwayland = false; // an X11 program: XWayland knows it better
        friend bool operator==(const Window&, const Window&) = default;
    };

    // `socket`: the path of Sway's socket; empty: none (every answer is nothing).
    explicit SwayFocusedWindow(QString socket);

    // Nothing when no window has the focus, or Sway did not answer in time.
    [[nodiscard]] std::optional<Window> focused() const;

    // The focused window in the answer to GET_TREE (JSON).
    [[nodiscard]] static std::optional<Window> focusedIn(const QByteArray& tree);

    static constexpr int kAnswerLimitMs = 250;

private:
    QString m_socket;
};

} // namespace veskaro
