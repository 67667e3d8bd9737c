// SPDX-License-Identifier: MIT
// What the windows hand the controller made from the services it is given:
// the emoji palette it opens, the file transcription's panels in their
// window, the key ring and whether it holds the Claude key (the tray's
// privacy lines and the formatter follow it); and the wait, before any of the
// program's windows shows, for the accessibility registration, so that a
// focus taken in one of them is seen. The tests build it over the doubles, as
// the program builds it over the Linux layers. Part of the composition root.
#pragma once

#include <functional>

#include "app/emoji_palette/emoji_palette_panel_controller.h"
#include "ui/common/window_shape.h"

namespace veskaro {

class ClaudeFormatter;
class KeyRing;
class SceneRegistry;
class UserDefaults;
struct ControllerServices;

class ControllerWindowSide {
public:
    // Everything outlives the controller.
    struct Services {
        UserDefaults& defaults; // the palette's recent emoji
        SceneRegistry& scenes;
        KeyRing& keyRing;
        const ClaudeFormatter& claude;
        WindowShape::CompositingProbe compositing;
        // Returns once the accessibility registration is complete.
        std::function<void()> completeAccessibility;
    };
    // Fills in `handTo`, before the controller is made from it.
    ControllerWindowSide(Services services, ControllerServices& handTo);
    ControllerWindowSide(const ControllerWindowSide&) = delete;
    ControllerWindowSide& operator=(const ControllerWindowSide&) = delete;

    // Its window is made on its first show.
    EmojiPalettePanelController emojiPalette;
};

} // namespace veskaro
