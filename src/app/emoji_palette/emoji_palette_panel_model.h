// SPDX-License-Identifier: MIT
// The emoji palette's state: the tab strip (the recents tab, then one tab per
// catalogue category), the selected tab and the emoji its grid shows, picking
// (recorded as recent, then handed on) and what the palette remembers in the
// user defaults: the recent emoji, newest first, and the tab used last.
// Main thread only.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace veskaro {

class UserDefaults;

// The rule for the recent-emoji list.
namespace EmojiRecents {
inline constexpr int kLimit = 32;
// `emoji` first, every other entry of `list` after it in its order, at most 32.
[[nodiscard]] QStringList updated(const QStringList& list, const QString& emoji);
} // namespace EmojiRecents

class EmojiPalettePanelModel final : public QObject {
    Q_OBJECT
public:
    struct Tab {
        QString id;
        QString name;
        QString icon;
        friend bool operator==(const Tab&, const Tab&) = default;
    };

    // Where the palette keeps what it remembers.
    struct Recents {
        std::function<QStringList()> all; // newest first
        std::function<void(const QString&)> record;
        std::function<std::optional<QString>()> lastCategoryID;
        std::function<void(const QString&)> rememberLastCategoryID;

        inline static const QString kRecentKey = QStringLiteral("emojiPalette.recent");
        inline static const QString kLastCategoryKey = QStringLiteral("emojiPalette.lastCategory");
        // Reads and writes the store on every call; caches nothing.
        [[nodiscard]] static Recents userDefaults(UserDefaults& defaults);
    };

    EmojiPalettePanelModel(Recents recents, std::function<void(const QString&)> onPick, std::function<void()> onClose,
                           QObject* parent = nullptr);

    // The first catalogue category, or "recent" when the catalogue is empty.
    [[nodiscard]] static QString defaultCategoryID();

    [[nodiscard]] const QList<Tab>& tabs() const { return m_tabs; }
    [[nodiscard]] const QString& categoryID() const { return m_categoryID; }
    [[nodiscard]] const QStringList& emoji() const { return m_emoji; }
    // The recents tab is selected and empty: the view shows its hint instead of the grid.
    [[nodiscard]] bool showsEmptyRecents() const;

    // Chooses the starting tab: the given one, else the one used last, else
    // the first category. An unknown id opens the first category; an empty
    // recents tab is skipped unless asked for by name.
    void open(const std::optional<QString>& categoryID);
    void select(const QString& id);
    void pick(const QString& emoji);
    // The view's close button.
    void requestClose() const;

Q_SIGNALS:
    void changed(); // categoryID or emoji

private:
    QList<Tab> m_tabs;
    QString m_categoryID;
    QStringList m_emoji;
    Recents m_recents;
    std::function<void(const QString&)> m_onPick;
    std::function<void()> m_onClose;
};

} // namespace veskaro
