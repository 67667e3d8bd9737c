// SPDX-License-Identifier: MIT
// What the controller needs of the text inserter so far: the Accessibility
// permission prompt and clipboard writes that may refuse to destroy a
// clipboard holding something other than text.
#pragma once

#include <QString>

namespace veskaro::services {

enum class ClipboardWriteIntent {
    UserAskedToCopy,           // never refuses
    FallbackFromAnotherAction, // refuses when the clipboard holds content that cannot be restored
};
enum class ClipboardWriteResult { Wrote, RefusedToProtect, Failed };

// An insertion that could not be confirmed to have landed.
struct InsertionFailure {
    bool speechIsOnClipboard = false;
    bool replacedSomething = false; // the clipboard's previous content was lost
};

class TextInserter {
public:
    virtual ~TextInserter() = default;
    // Whether the program may read and drive other applications; with
    // `prompt` the desktop's prompt is shown when it may not.
    virtual bool ensureAccessibilityPermission(bool prompt) = 0;
    virtual ClipboardWriteResult writeToClipboard(const QString& text, ClipboardWriteIntent intent) = 0;
};

} // namespace veskaro::services
