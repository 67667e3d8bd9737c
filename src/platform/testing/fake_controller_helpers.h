// SPDX-License-Identifier: MIT
// The sync switch and the emoji palette for tests.
#pragma once

#include <optional>

#include <QStringList>

#include "app/services/cloud_sync.h"
#include "app/services/emoji_palette_panel.h"

namespace veskaro {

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
    void openAt(const std::optional<QString>& categoryID) override
    {
        opened << categoryID.value_or(QStringLiteral("(none)"));
        open = true;
    }
    void close() override { open = false; }
    bool open = false;
    QStringList opened; // the categories asked for, "(none)" for the default tab
};

} // namespace veskaro
