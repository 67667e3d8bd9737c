// SPDX-License-Identifier: MIT
// A formatting mode the user defined: a name, an icon, free-text
// instructions for the model and the two layout flags. Construction and
// resolution clean the values up; values read from the file stay as stored.
#pragma once

#include <QString>

#include "core/formatting/format_mode.h"

namespace veskaro {

struct CustomFormatMode {
    static constexpr qsizetype kMaxNameLength = 60;
    static constexpr qsizetype kMaxPromptInstructionsLength = 2000;

    QString id;
    QString name;
    QString iconEmoji;
    QString promptInstructions;
    bool allowsRestructuring = false;
    bool introducesBlankLineParagraphs = false;

    // The cleaned-up mode, as the editor saves it.
    [[nodiscard]] static CustomFormatMode make(QString id, const QString& name, const QString& iconEmoji,
                                               const QString& promptInstructions, bool allowsRestructuring,
                                               bool introducesBlankLineParagraphs);

    // Line breaks become spaces, trimmed, at most 60 characters.
    [[nodiscard]] static QString sanitizeName(const QString& name);
    // The first character after trimming, or "⭐️".
    [[nodiscard]] static QString normalizeEmoji(const QString& emoji);
    // At most 2000 characters; nothing else changes.
    [[nodiscard]] static QString sanitizeInstructions(const QString& instructions);

    // "custom:" + id: the stored selection of this mode.
    [[nodiscard]] QString selectionID() const { return QStringLiteral("custom:") + id; }
    [[nodiscard]] ResolvedFormatMode resolved() const;

    friend bool operator==(const CustomFormatMode&, const CustomFormatMode&) = default;
};

} // namespace veskaro
