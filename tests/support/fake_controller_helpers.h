// SPDX-License-Identifier: MIT
// The sync switch and the emoji palette for tests.
#pragma once

#include <QStringList>

#include "app/emoji_palette/emoji_palette_panel.h"
#include "app/sync/cloud_sync.h"

namespace veskaro {

// Both classes here keep their whole state in public fields, so a test sets what the getters will
// return and afterwards reads what the code under test asked for. Requests are written to string
// lists in the order they came, and nothing is synced or drawn.
class FakeCloudSync final : public services::CloudSync {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool e) override
    {
        // The flag is written as a number, so switching on is recorded as "setEnabled 1".
        // setFolder leaves no entry in this list.
        calls << QStringLiteral("setEnabled %1").arg(e);
        enabled = e;
    }
    void start() override { calls << QStringLiteral("start"); }
    void syncNow() override { calls << QStringLiteral("syncNow"); }
    bool isOversized() const override { return oversized; }
    QString folder() const override { return chosenFolder; }
    void setFolder(const QString& f) override { chosenFolder = f; }
    QString problemText() const override { return problem; }

    bool enabled = false;
    bool oversized = false;
    QString chosenFolder;
    QString problem;
    QStringList calls;
};

class FakeEmojiPalettePanel final : public services::EmojiPalettePanel {
public:
    bool isOpen() const override { return open; }
    void show(const std::optional<QString>& categoryID) override
    {
        shown << categoryID.value_or(QStringLiteral("(none)"));
        open = true;
    }
    void close() override
    {
        // Closing a palette that is not open is accepted but not counted.
        if (open)
            ++closes;
        open = false;
    }
    void setListener(Listener l) override { listener = std::move(l); }
    bool open = false;
    QStringList shown; // the category of every show, "(none)" without one
    Listener listener;
    int closes = 0;
};

} // namespace veskaro
