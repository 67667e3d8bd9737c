// SPDX-License-Identifier: MIT
// The emoji palette's side of the controller: opening it (from the menu or
// a spoken request) and typing the emoji the user picks into the front
// application, with the menu line, the notice and the undo that the result
// allows.
#pragma once

#include <optional>

#include <QString>

#include "app/dictation/insertion_undo.h"
#include "core/insertion/text_inserter.h"

namespace veskaro {

class PushToTalkDetector;
class Workspace;
namespace services {
class EmojiPalettePanel;
}

struct EmojiInsertResult {
    UndoAvailability undo = UndoAvailability::None;
    QString menu;
    std::optional<QString> notice;
    friend bool operator==(const EmojiInsertResult&, const EmojiInsertResult&) = default;
};

class EmojiPaletteCommands {
public:
    struct Services {
        services::EmojiPalettePanel* palette = nullptr; // absent until the palette exists
        TextInserter* inserter = nullptr;               // nothing is typed without it
        Workspace* workspace = nullptr;                 // the application the emoji goes to
        PushToTalkDetector* pushToTalk = nullptr;
    };
    struct Inserted {
        EmojiInsertResult result;
        // The application that received it; an undo goes only there.
        std::optional<qint32> targetPid;
    };

    explicit EmojiPaletteCommands(Services services) : m_services(services) {}

    // False when there is no palette to open.
    bool open(const std::optional<QString>& categoryID);
    // Nothing when there is no way to type.
    [[nodiscard]] std::optional<Inserted> insert(const QString& emoji);
    [[nodiscard]] static EmojiInsertResult insertResult(const QString& emoji, const TextInserter::Outcome& outcome);

private:
    Services m_services;
};

} // namespace veskaro
