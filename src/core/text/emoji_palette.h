// SPDX-License-Identifier: MIT
// The emoji palette's fixed catalogue: fifteen categories with a tab name, a
// tab icon, their emoji in display order and the spoken names by which a
// dictation may ask for them, plus the recently-used pseudo-category, whose
// contents the panel keeps itself.
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace veskaro::EmojiPalette {

struct Category {
    QString id;              // stable; stored as the last category used
    QString name;            // tab title, also shown in previews and history labels
    QString icon;            // one emoji
    QStringList emoji;       // each one character, variation selectors included
    QStringList spokenNames; // names a dictation may ask for it by

    friend bool operator==(const Category&, const Category&) = default;
};

// Where the palette should open: a category id, "recent", or none (the tab
// used last).
struct Request {
    std::optional<QString> categoryID;

    // "最近" for "recent", the category's name, or nothing for none or an
    // unknown id.
    [[nodiscard]] std::optional<QString> categoryName() const;

    friend bool operator==(const Request&, const Request&) = default;
};

[[nodiscard]] QString recentCategoryID();        // "recent"
[[nodiscard]] QString recentCategoryName();      // "最近"
[[nodiscard]] const QStringList& recentSpokenNames();

// The fifteen categories in catalogue order; the same list on every call.
[[nodiscard]] const QList<Category>& categories();
// Exact comparison; "recent" is not a category.
[[nodiscard]] const Category* category(const QString& id);

} // namespace veskaro::EmojiPalette
