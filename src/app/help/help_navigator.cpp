// SPDX-License-Identifier: MIT
#include "app/help/help_navigator.h"

#include "app/help/help_content.h"

namespace veskaro {

// Turns help topics into page ids and back, finds a page's title in the guide, and keeps the one
// pending link request. A topic given to request() becomes its id, is stored by setRequested() and
// announced by the signal; take() hands the id out and clears it. Titles go the same way, from
// topic to id to a search of the sections, so a string here that matches no section id yields no
// title.
QString rawValue(HelpTopic topic)
{
    switch (topic) {
    case HelpTopic::RecordAndInsert:
        return QStringLiteral("record-and-insert");
    case HelpTopic::Shortcuts:
        return QStringLiteral("shortcuts");
    case HelpTopic::SpokenCommands:
        return QStringLiteral("spoken-commands");
    case HelpTopic::Dictionary:
        return QStringLiteral("dictionary");
    case HelpTopic::FormatModes:
        return QStringLiteral("format-modes");
    case HelpTopic::Records:
        return QStringLiteral("records");
    case HelpTopic::Sync:
        return QStringLiteral("sync");
    case HelpTopic::Privacy:
        return QStringLiteral("privacy");
    }
    Q_UNREACHABLE();
}

// Compares with rawValue() over kAllHelpTopics, so the strings stand in one place only. The match
// is exact, case included, and a topic left out of that array would not be found.
std::optional<HelpTopic> helpTopicFromRawValue(const QString& raw)
{
    for (const HelpTopic topic : kAllHelpTopics) {
        if (rawValue(topic) == raw)
            return topic;
    }
    return std::nullopt;
}

std::optional<QString> titleOfPage(const QString& id) { return titleOfPage(id, HelpContent::desktopSections()); }

std::optional<QString> titleOfPage(const QString& id, const QList<HelpSection>& guide)
{
    for (const HelpSection& section : guide) {
        if (section.id() == id)
            return section.title();
    }
    return std::nullopt;
}

std::optional<QString> title(HelpTopic topic) { return titleOfPage(rawValue(topic)); }

void HelpNavigator::request(HelpTopic topic) { setRequested(rawValue(topic)); }

std::optional<QString> HelpNavigator::take()
{
    // Copied first, because the next call empties the member. With nothing pending this returns
    // nullopt and no signal goes out.
    std::optional<QString> id = m_requested;
    setRequested(std::nullopt);
    return id;
}

void HelpNavigator::setRequested(std::optional<QString> id)
{
    if (m_requested == id)
        return;
    m_requested = std::move(id);
    Q_EMIT requestedChanged();
}

} // namespace veskaro
