// SPDX-License-Identifier: MIT
#include "ui/composition/controller_window_side.h"

#include "app/controller/controller_services.h"
#include "core/formatting/claude_formatter.h"
#include "ui/common/scene_registry.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"
#include "ui/file_transcription/file_transcription_dialogs.h"

namespace veskaro {

// Fills the controller's services with pointers and callbacks into the window side. Services comes
// by value, but its references name objects outside it, so the callbacks stay valid after the
// constructor returns as long as those objects live.
ControllerWindowSide::ControllerWindowSide(Services s, ControllerServices& handTo)
    : emojiPalette(EmojiPalettePanelModel::Recents::userDefaults(s.defaults),
                   [compositing = s.compositing](EmojiPalettePanelModel& model) {
                       return std::make_unique<EmojiPalettePanelView>(model, compositing);
                   })
{
    // The controller keeps this address, so this object must outlive it and stay in place.
    handTo.emojiPalette = &emojiPalette;
    // The flow's panels belong to the file-transcriber window.
    handTo.fileTranscriptionWindowSide = [&scenes = s.scenes](FileTranscriptionServices& flow) {
        // The window is looked up at each call, since it may have been closed and rebuilt; it is
        // null while closed.
        FileTranscriptionDialogs::install(flow, [&scenes] { return scenes.window(QStringLiteral("file-transcriber")); });
    };
    handTo.keyRing = &s.keyRing;
    // Asked anew each time, so a key added or removed later shows.
    handTo.claudeKeyPresent = [&claude = s.claude] { return claude.isAvailable(); };
    s.scenes.setBeforeShow(std::move(s.completeAccessibility));
}

} // namespace veskaro
