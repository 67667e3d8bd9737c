// SPDX-License-Identifier: MIT
#include "helpkit/help_library.h"

#include <algorithm>
#include <map>

#include <QDir>
#include <QFileInfo>

#include "core/kit/files.h"
#include "core/kit/text.h"
#include "helpkit/help_markdown_parser.h"

namespace veskaro::HelpLibrary {
namespace {

// Turns a folder of help sources into a checked list of sections in display order, stopping at the
// first problem. For each Markdown file, load() takes the order from the name, decodes the
// contents, has the parser build a section, and remembers which file used each order and id so
// that a duplicate can name the earlier one. Only then does it sort by number and check the
// categories, since that check depends on neighbours. Failures travel as returned values, and
// those built here name a file or folder but no line.
HelpParseError error(const QString& file, QString reason) { return {file, std::nullopt, std::move(reason)}; }

} // namespace

// The path is relative; loadDesktop() puts the repository root in front of it.
QString sourceDirectory(HelpPlatform platform)
{
    return QString::fromUtf16(kSourceDirectory) + QLatin1Char('/') + rawValue(platform);
}

const std::set<QString>& ignoredFileNames()
{
    static const std::set<QString> names{QStringLiteral("README.md")};
    return names;
}

// For "10-getting-started.md" the scan stops at index 2, "10" is converted and the character at 2
// must be the hyphen. Leading zeros do not count, so "010-a.md" and "10-b.md" both give 10 and
// load() reports them as duplicates.
Expected<qint64, HelpParseError> parseOrder(const QString& fileName)
{
    qsizetype digits = 0;
    // Compares with ASCII digits on purpose: QChar::isDigit() would also accept full-width digits.
    while (digits < fileName.size() && fileName.at(digits) >= QLatin1Char('0')
           && fileName.at(digits) <= QLatin1Char('9'))
        ++digits;
    bool fits = false;
    // `fits` stays false both when there are no digits and when the number exceeds 64 bits, so one
    // check covers both.
    const qint64 order = digits > 0 ? fileName.left(digits).toLongLong(&fits) : 0;
    if (!fits)
        return unexpected(error(fileName, QStringLiteral("ファイル名は「数字-名前.md」の形にしてください（例: 10-getting-started.md）。数字が表示順です。")));
    // The size test must come first, because a name made only of digits has no character at that
    // index.
    if (digits == fileName.size() || fileName.at(digits) != QLatin1Char('-'))
        return unexpected(error(fileName, QStringLiteral("ファイル名の数字のあとはハイフンにしてください（例: 10-getting-started.md）。")));
    return order;
}

// Expects the sections in display order, because "in one run" is judged by comparing neighbours.
Expected<void, HelpParseError> validateCategories(const QList<HelpSection>& sections,
                                                  const QString& directoryName)
{
    QStringList uncategorised;
    for (const HelpSection& section : sections) {
        if (!section.category())
            uncategorised.append(section.id());
    }
    // No section having a category is a valid guide. An empty list passes here too, as zero equals
    // zero.
    if (uncategorised.size() == sections.size())
        return {};
    if (!uncategorised.isEmpty())
        return unexpected(error(directoryName, QStringLiteral("category を書いていない節があります: ")
                                                   + uncategorised.join(QStringLiteral(", "))
                                                   + QStringLiteral("（分類を使うなら全部の節に書いてください）。")));
    std::set<QString> seen;
    std::optional<QString> previous;
    for (const HelpSection& section : sections) {
        // Every section has a category from here on; the two checks above have returned otherwise.
        const QString& category = *section.category();
        // The insert runs only when the category changes. A, A, B passes; in A, B, A the third
        // differs from B but is already in the set, so it is reported.
        if (previous != category && !seen.insert(category).second)
            return unexpected(error(directoryName, QStringLiteral("分類「") + category
                                                       + QStringLiteral("」が離れた場所に2回出てきます（id: ")
                                                       + section.id()
                                                       + QStringLiteral("）。同じ分類の節はファイル名の数字で隣り合わせにしてください。")));
        previous = category;
    }
    return {};
}

Expected<QList<HelpSection>, HelpParseError> load(const QString& directory,
                                                  std::optional<HelpPlatform> expecting)
{
    const QDir dir(directory);
    // cleanPath() drops a trailing slash, after which fileName() would be empty and the messages
    // would name no folder.
    const QString directoryName = QFileInfo(QDir::cleanPath(directory)).fileName();
    if (!dir.exists())
        return unexpected(error(directoryName, QStringLiteral("フォルダを開けません。")));
    QStringList names;
    // Hidden entries are listed as well, so a source whose name starts with a dot is reported for
    // its name instead of silently missing from the guide.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (name.endsWith(QStringLiteral(".md")) && !ignoredFileNames().contains(name))
            names.append(name);
    }
    // Fixes the order in which files are checked, so the same folder gives the same first error
    // whatever order the system lists it in. This is text order, where "10-" comes before "9-".
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return text::compareScalars(a, b) < 0; });

    std::map<qint64, QString> orderOwners;
    std::map<QString, QString> idOwners;
    QList<std::pair<qint64, HelpSection>> read;
    for (const QString& name : names) {
        const auto order = parseOrder(name);
        if (!order)
            return unexpected(order.error());
        if (const auto owner = orderOwners.find(*order); owner != orderOwners.end())
            return unexpected(error(name, QStringLiteral("表示順 ") + QString::number(*order) + QStringLiteral(" が ")
                                              + owner->second
                                              + QStringLiteral(" と重複しています（ファイル名の先頭の数字）。")));
        orderOwners.emplace(*order, name);

        const auto bytes = files::readAll(dir.filePath(name));
        if (!bytes)
            return unexpected(error(name, bytes.error().detail));
        const std::optional<QString> contents = text::decodeUtf8Strict(bytes.value());
        if (!contents)
            return unexpected(error(name, QStringLiteral("UTF-8 として読めません。")));
        auto section = HelpMarkdownParser::parse(name, *contents);
        if (!section)
            return unexpected(section.error());
        // A section may be meant for several platforms; it is enough that the expected one is
        // among them. Without `expecting` the check is skipped.
        if (expecting && !section->appearsOn(*expecting)) {
            QStringList platforms;
            for (const HelpPlatform platform : section->platforms())
                platforms.append(rawValue(platform));
            return unexpected(error(name, rawValue(*expecting) + QStringLiteral(" のフォルダにありますが platform は「")
                                              + platforms.join(QStringLiteral(", "))
                                              + QStringLiteral("」です。フォルダと front-matter を合わせてください（別のプラットフォームの本文を写していませんか）。")));
        }
        // Ids become anchors in the rendered page, so two equal ones would make a link ambiguous.
        if (const auto owner = idOwners.find(section->id()); owner != idOwners.end())
            return unexpected(error(name, QStringLiteral("id「") + section->id() + QStringLiteral("」が ")
                                              + owner->second + QStringLiteral(" と重複しています。")));
        idOwners.emplace(section->id(), name);
        read.append({*order, section.value()});
    }
    if (read.isEmpty())
        return unexpected(error(directoryName, QStringLiteral("本文のファイル（*.md）が1つもありません。")));

    // Sorts by number, so 9 now comes before 10. The orders are unique, so an unstable sort still
    // has one possible result.
    std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<HelpSection> sections;
    for (auto& [order, section] : read)
        sections.append(std::move(section));
    if (auto valid = validateCategories(sections, directoryName); !valid)
        return unexpected(valid.error());
    return sections;
}

Expected<QList<HelpSection>, HelpParseError> loadDesktop(const QString& repositoryRoot)
{
    return load(QDir(repositoryRoot).filePath(sourceDirectory(HelpPlatform::Desktop)), HelpPlatform::Desktop);
}

} // namespace veskaro::HelpLibrary
