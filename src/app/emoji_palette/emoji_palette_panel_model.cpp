// SPDX-License-Identifier: MIT
#include "app/emoji_palette/emoji_palette_panel_model.h"

#include <algorithm>

#include "core/platform/user_defaults.h"
#include "core/text/emoji_palette.h"

namespace veskaro {

// Keeps the palette's state between a store of remembered choices and the view. Opening settles on
// a tab id and passes it to selection, which stores the id, fills the grid and emits the change
// signal; a pick is recorded in the store, then handed to the callback. The recent list is rebuilt
// as a whole on each pick.
QStringList EmojiRecents::updated(const QStringList& list, const QString& emoji)
{
    QStringList out{emoji};
    for (const QString& entry : list)
        if (entry != emoji)
            out << entry;
    // With [a, b, c], picking c gives [c, a, b]. A new emoji on a full list makes 33 entries, and
    // the oldest, at the end, drops out.
    while (out.size() > kLimit)
        out.removeLast();
    return out;
}

EmojiPalettePanelModel::Recents EmojiPalettePanelModel::Recents::userDefaults(UserDefaults& defaults)
{
    // The closures keep this pointer, so the defaults object must outlive every copy of the
    // returned struct.
    UserDefaults* store = &defaults;
    // A value of another type reads as no list; the next pick replaces it.
    auto all = [store] { return store->stringListValue(kRecentKey).value_or(QStringList{}); };
    return Recents{
        .all = all,
        .record = [store, all](const QString& emoji) {
            store->setStringList(kRecentKey, EmojiRecents::updated(all(), emoji));
        },
        .lastCategoryID = [store] { return store->stringValue(kLastCategoryKey); },
        .rememberLastCategoryID = [store](const QString& id) { store->setString(kLastCategoryKey, id); },
    };
}

EmojiPalettePanelModel::EmojiPalettePanelModel(Recents recents, std::function<void(const QString&)> onPick,
                                               std::function<void()> onClose, QObject* parent)
    : QObject(parent),
      m_categoryID(defaultCategoryID()),
      m_recents(std::move(recents)),
      m_onPick(std::move(onPick)),
      m_onClose(std::move(onClose))
{
    m_tabs << Tab{EmojiPalette::recentCategoryID(), EmojiPalette::recentCategoryName(), QStringLiteral("\U0001F558")};
    for (const EmojiPalette::Category& c : EmojiPalette::categories())
        m_tabs << Tab{c.id, c.name, c.icon};
}

QString EmojiPalettePanelModel::defaultCategoryID()
{
    static const QString id = EmojiPalette::categories().isEmpty() ? EmojiPalette::recentCategoryID()
                                                                   : EmojiPalette::categories().first().id;
    return id;
}

bool EmojiPalettePanelModel::showsEmptyRecents() const
{
    return m_categoryID == EmojiPalette::recentCategoryID() && m_emoji.isEmpty();
}

void EmojiPalettePanelModel::open(const std::optional<QString>& categoryID)
{
    const std::optional<QString> last = m_recents.lastCategoryID();
    const qsizetype count = m_recents.all().size();
    QString requested = categoryID ? *categoryID : last.value_or(defaultCategoryID());
    const bool known = std::any_of(m_tabs.cbegin(), m_tabs.cend(), [&](const Tab& t) { return t.id == requested; });
    // A stored id can name a category that is no longer in the tabs.
    if (!known)
        requested = defaultCategoryID();
    // With an empty catalogue the default is the recents tab itself, so this changes nothing.
    if (!categoryID && requested == EmojiPalette::recentCategoryID() && count == 0)
        requested = defaultCategoryID();
    select(requested);
}

void EmojiPalettePanelModel::select(const QString& id)
{
    m_categoryID = id;
    // Runs for opening too, so a fallback chosen there replaces the stored id.
    m_recents.rememberLastCategoryID(id);
    if (id == EmojiPalette::recentCategoryID()) {
        m_emoji = m_recents.all();
    } else {
        const EmojiPalette::Category* category = EmojiPalette::category(id);
        // An id without a category gives an empty grid.
        m_emoji = category ? category->emoji : QStringList{};
    }
    Q_EMIT changed();
}

void EmojiPalettePanelModel::pick(const QString& emoji)
{
    // Recorded first, so the list read back below already contains this pick.
    m_recents.record(emoji);
    if (m_categoryID == EmojiPalette::recentCategoryID()) {
        m_emoji = m_recents.all();
        Q_EMIT changed();
    }
    if (m_onPick)
        m_onPick(emoji);
}

void EmojiPalettePanelModel::requestClose() const
{
    if (m_onClose)
        m_onClose();
}

} // namespace veskaro
