// SPDX-License-Identifier: MIT
// The built-in guide as plain values: a section (one page) holds entries, each
// a block of text with the build variant it is shown in. Everything here is
// immutable once built and may be copied and read from any thread. Identifier
// syntax, uniqueness and category order are checked where the guide is read
// from its sources, not here.
#pragma once

#include <array>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace veskaro {

// The platforms a section belongs to. The raw values are what the sources'
// front matter writes.
enum class HelpPlatform { Desktop, Mobile };

inline constexpr std::array<HelpPlatform, 2> kAllHelpPlatforms{HelpPlatform::Desktop,
                                                               HelpPlatform::Mobile};
[[nodiscard]] QString rawValue(HelpPlatform platform);
// Exact, case-sensitive: "Linux" names no platform.
[[nodiscard]] std::optional<HelpPlatform> helpPlatformFromRawValue(const QString& raw);

// Which build variant shows an entry: builds that carry the cloud services
// show Always and CloudOnly, builds without them Always and OnDeviceOnly.
enum class HelpAvailability { Always, CloudOnly, OnDeviceOnly };

class HelpBlock {
public:
    enum class Kind { Subheading, Paragraph, Bullets };

    [[nodiscard]] static HelpBlock subheading(QString text);
    [[nodiscard]] static HelpBlock paragraph(QString text);
    [[nodiscard]] static HelpBlock bullets(QStringList items);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The text of a subheading or a paragraph; empty for bullets.
    [[nodiscard]] const QString& text() const { return m_text; }
    // The items of a bullet list; empty for the other kinds.
    [[nodiscard]] const QStringList& items() const { return m_items; }

    friend bool operator==(const HelpBlock&, const HelpBlock&) = default;

private:
    HelpBlock(Kind kind, QString text, QStringList items);

    Kind m_kind;
    QString m_text;
    QStringList m_items;
};

struct HelpEntry {
    HelpBlock block;
    HelpAvailability availability;

    friend bool operator==(const HelpEntry&, const HelpEntry&) = default;
};

// What the compiled-in guide writes per section: every block shown in every
// variant. Kept an aggregate so that the generated table can name its fields.
struct HelpSectionText {
    QString id = {};
    QString title = {};
    std::optional<QString> category = std::nullopt;
    std::optional<QString> summary = std::nullopt;
    QList<HelpPlatform> platforms = {};
    QList<HelpBlock> blocks = {};
};

class HelpSection {
public:
    HelpSection(QString id, QString title, std::optional<QString> category,
                std::optional<QString> summary, QList<HelpPlatform> platforms,
                QList<HelpEntry> entries);
    // One entry per block, in order, each shown in every variant.
    [[nodiscard]] static HelpSection withBlocks(HelpSectionText text);

    [[nodiscard]] const QString& id() const { return m_id; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const std::optional<QString>& category() const { return m_category; }
    [[nodiscard]] const std::optional<QString>& summary() const { return m_summary; }
    [[nodiscard]] const QList<HelpPlatform>& platforms() const { return m_platforms; }
    [[nodiscard]] const QList<HelpEntry>& entries() const { return m_entries; }

    // The body of builds with the cloud services: what the window, the web
    // page and the compiled-in table show.
    [[nodiscard]] QList<HelpBlock> blocks() const;
    // The body of builds without them.
    [[nodiscard]] QList<HelpBlock> onDeviceOnlyBlocks() const;
    [[nodiscard]] bool appearsOn(HelpPlatform platform) const;

    friend bool operator==(const HelpSection&, const HelpSection&) = default;

private:
    QString m_id;
    QString m_title;
    std::optional<QString> m_category;
    std::optional<QString> m_summary;
    QList<HelpPlatform> m_platforms;
    QList<HelpEntry> m_entries;
};

// Neighbouring sections with the same category, as a table of contents shows
// them. Nothing is sorted or merged: a category that comes back after another
// one starts a second group of the same name.
struct HelpCategoryGroup {
    std::optional<QString> category;
    QList<HelpSection> sections;

    [[nodiscard]] static QList<HelpCategoryGroup> grouping(const QList<HelpSection>& sections);

    friend bool operator==(const HelpCategoryGroup&, const HelpCategoryGroup&) = default;
};

} // namespace veskaro
