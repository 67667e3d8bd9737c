// SPDX-License-Identifier: MIT
#include "helpkit/help_model.h"

#include <utility>

namespace veskaro {

// Turns platforms into their front matter names and back, builds sections, and filters or groups
// them for display. withBlocks() tags its blocks as shown in every variant, while blocks() and
// onDeviceOnlyBlocks() share one filter that drops the other variant's entries, so a section made
// by withBlocks() gives the same list from both. Grouping is one pass over the sections in the
// order given.
QString rawValue(HelpPlatform platform)
{
    switch (platform) {
    case HelpPlatform::Desktop:
        return QStringLiteral("linux");
    case HelpPlatform::Mobile:
        return QStringLiteral("ios");
    }
    // A new platform needs its own case above, since reaching this point is undefined behaviour.
    Q_UNREACHABLE();
}

// Compares against rawValue() so that each spelling is written once. A platform left out of
// kAllHelpPlatforms would not be found; "iOS" gives nullopt because the stored name is "ios".
std::optional<HelpPlatform> helpPlatformFromRawValue(const QString& raw)
{
    for (const HelpPlatform platform : kAllHelpPlatforms) {
        if (rawValue(platform) == raw)
            return platform;
    }
    return std::nullopt;
}

HelpBlock::HelpBlock(Kind kind, QString text, QStringList items)
    : m_kind(kind), m_text(std::move(text)), m_items(std::move(items))
{
}

HelpBlock HelpBlock::subheading(QString text) { return HelpBlock(Kind::Subheading, std::move(text), {}); }
HelpBlock HelpBlock::paragraph(QString text) { return HelpBlock(Kind::Paragraph, std::move(text), {}); }
HelpBlock HelpBlock::bullets(QStringList items) { return HelpBlock(Kind::Bullets, {}, std::move(items)); }

HelpSection::HelpSection(QString id, QString title, std::optional<QString> category,
                         std::optional<QString> summary, QList<HelpPlatform> platforms,
                         QList<HelpEntry> entries)
    : m_id(std::move(id)), m_title(std::move(title)), m_category(std::move(category)),
      m_summary(std::move(summary)), m_platforms(std::move(platforms)), m_entries(std::move(entries))
{
}

HelpSection HelpSection::withBlocks(HelpSectionText text)
{
    QList<HelpEntry> entries;
    entries.reserve(text.blocks.size());
    // The reference is not const so that each block can be moved out of `text`, which is this
    // function's own parameter.
    for (HelpBlock& block : text.blocks)
        entries.append(HelpEntry{std::move(block), HelpAvailability::Always});
    return HelpSection(std::move(text.id), std::move(text.title), std::move(text.category),
                       std::move(text.summary), std::move(text.platforms), std::move(entries));
}

namespace {
// Names the variant to drop, not the one to keep, so Always entries pass for both callers.
QList<HelpBlock> blocksExcept(const QList<HelpEntry>& entries, HelpAvailability excluded)
{
    QList<HelpBlock> blocks;
    for (const HelpEntry& entry : entries) {
        if (entry.availability != excluded)
            blocks.append(entry.block);
    }
    return blocks;
}
} // namespace

QList<HelpBlock> HelpSection::blocks() const
{
    return blocksExcept(m_entries, HelpAvailability::OnDeviceOnly);
}

QList<HelpBlock> HelpSection::onDeviceOnlyBlocks() const
{
    return blocksExcept(m_entries, HelpAvailability::CloudOnly);
}

bool HelpSection::appearsOn(HelpPlatform platform) const { return m_platforms.contains(platform); }

// Compares with the last group only: categories A, A, none, A give three groups of 2, 1 and 1
// sections.
QList<HelpCategoryGroup> HelpCategoryGroup::grouping(const QList<HelpSection>& sections)
{
    QList<HelpCategoryGroup> groups;
    for (const HelpSection& section : sections) {
        // std::optional's equality: absent equals only absent, so an empty
        // category never joins the sections that have none.
        if (!groups.isEmpty() && groups.last().category == section.category())
            groups.last().sections.append(section);
        else
            groups.append(HelpCategoryGroup{section.category(), {section}});
    }
    return groups;
}

} // namespace veskaro
