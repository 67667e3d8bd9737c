// SPDX-License-Identifier: MIT
// The inserter's clipboard side, the sync switch and the emoji palette for
// tests.
#pragma once

#include <QStringList>

#include "app/services/cloud_sync.h"
#include "app/services/emoji_palette_panel.h"
#include "app/services/text_inserter.h"

namespace veskaro {

class FakeTextInserter final : public services::TextInserter {
public:
    bool ensureAccessibilityPermission(bool prompt) override
    {
        if (prompt)
            ++accessibilityPrompts;
        return trusted;
    }
    services::ClipboardWriteResult writeToClipboard(const QString& text, services::ClipboardWriteIntent intent) override
    {
        if (clipboardHoldsImage && intent == services::ClipboardWriteIntent::FallbackFromAnotherAction)
            return services::ClipboardWriteResult::RefusedToProtect;
        if (writeFails)
            return services::ClipboardWriteResult::Failed;
        clipboard = text;
        clipboardHoldsImage = false;
        return services::ClipboardWriteResult::Wrote;
    }

    bool trusted = true;
    int accessibilityPrompts = 0;
    QString clipboard;
    bool clipboardHoldsImage = false;
    bool writeFails = false;
};

class FakeCloudSync final : public services::CloudSync {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool e) override
    {
        calls << QStringLiteral("setEnabled %1").arg(e);
        enabled = e;
    }
    void start() override { calls << QStringLiteral("start"); }
    void syncNow() override { calls << QStringLiteral("syncNow"); }

    bool enabled = false;
    QStringList calls;
};

class FakeEmojiPalettePanel final : public services::EmojiPalettePanel {
public:
    bool isOpen() const override { return open; }
    bool open = false;
};

} // namespace veskaro
