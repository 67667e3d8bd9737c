// SPDX-License-Identifier: MIT
#include "core/formatting/custom_format_mode.h"

#include "core/kit/text.h"

namespace veskaro {

// Cleans up a user-defined mode and turns it into the form used for formatting. make() passes the
// name, icon and instructions through the sanitizers and keeps the id and flags as given.
// resolved() runs the same sanitizers again, because a mode's fields can also be filled without
// make().
CustomFormatMode CustomFormatMode::make(QString id, const QString& name, const QString& iconEmoji,
                                        const QString& promptInstructions, bool allowsRestructuring,
                                        bool introducesBlankLineParagraphs)
{
    return CustomFormatMode{std::move(id),
                            sanitizeName(name),
                            normalizeEmoji(iconEmoji),
                            sanitizeInstructions(promptInstructions),
                            allowsRestructuring,
                            introducesBlankLineParagraphs};
}

QString CustomFormatMode::sanitizeName(const QString& name)
{
    QString joined;
    for (const QString& character : text::characters(name)) {
        // A line break inside the name becomes a space, so "A\nB" reads "A B"; those at the ends
        // are trimmed below.
        joined += text::isNewline(text::firstScalar(character)) ? QStringLiteral(" ") : character;
    }
    QString result = text::trimmedWhitespaceAndNewlines(joined);
    // The cut can leave a space at the end, so the name is trimmed again: 59 letters, a space and
    // more text end as 59 letters.
    if (text::characterCount(result) > kMaxNameLength)
        result = text::trimmedWhitespaceAndNewlines(text::prefixCharacters(result, kMaxNameLength));
    return result;
}

QString CustomFormatMode::normalizeEmoji(const QString& emoji)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(emoji);
    if (trimmed.isEmpty())
        return QStringLiteral("\u2B50\uFE0F");
    return text::firstCharacter(trimmed);
}

QString CustomFormatMode::sanitizeInstructions(const QString& instructions)
{
    return text::prefixCharacters(instructions, kMaxPromptInstructionsLength);
}

ResolvedFormatMode CustomFormatMode::resolved() const
{
    const QString instructions = sanitizeInstructions(promptInstructions);
    std::optional<QString> style;
    // Blank instructions yield no style at all rather than an empty one.
    if (!text::isBlank(instructions))
        style = instructions; // kept untrimmed, as the user wrote it
    return ResolvedFormatMode{
        .id = selectionID(),
        .displayName = sanitizeName(name),
        .iconEmoji = normalizeEmoji(iconEmoji),
        .styleInstructions = style,
        .allowsRestructuring = allowsRestructuring,
        .introducesBlankLineParagraphs = introducesBlankLineParagraphs,
        .isNumbers = false,
    };
}

} // namespace veskaro
