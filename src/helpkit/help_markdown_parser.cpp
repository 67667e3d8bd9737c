// SPDX-License-Identifier: MIT
#include "helpkit/help_markdown_parser.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/kit/text.h"

namespace veskaro::HelpMarkdownParser {
namespace {

using Result = Expected<HelpSection, HelpParseError>;

const QString kFence = QStringLiteral("---");
// These four are compared with a whole line and must match exactly. They are tested before
// ordinary comments, which also begin with "<!--".
const QString kCloudStart = QStringLiteral("<!-- cloud-only:start -->");
const QString kCloudEnd = QStringLiteral("<!-- cloud-only:end -->");
const QString kDeviceStart = QStringLiteral("<!-- on-device-only:start -->");
const QString kDeviceEnd = QStringLiteral("<!-- on-device-only:end -->");

// Sorted by code point, as the message lists them.
const std::array<QString, 5> kKnownKeys{QStringLiteral("category"), QStringLiteral("id"),
                                        QStringLiteral("platform"), QStringLiteral("summary"),
                                        QStringLiteral("title")};
// Checked in this order, so when several are missing the first one listed is reported. The known
// keys that are not here, category and summary, may be left out.
const std::array<QString, 3> kRequiredKeys{QStringLiteral("id"), QStringLiteral("platform"),
                                           QStringLiteral("title")};

// The values of a front matter whose keys and platforms have been checked. The form of `id` has
// not: parse() checks it at the end.
struct Meta {
    QString id;
    QString title;
    std::optional<QString> category;
    std::optional<QString> summary;
    QList<HelpPlatform> platforms;
};

// A problem without its file name, which parse() adds. `line` counts from 1 and is empty when the
// problem belongs to no single line.
struct Failure {
    std::optional<int> line;
    QString reason;
};

// Removes trailing blanks (U+0020) and ideographic spaces (U+3000), whole
// characters only: a blank carrying a combining mark is text.
QString trimmedRight(const QString& text)
{
    QString result = text;
    while (!result.isEmpty()) {
        const QString last = text::lastCharacter(result);
        if (last != QStringLiteral(" ") && last != QStringLiteral("\u3000"))
            break;
        result.chop(last.size());
    }
    return result;
}

// The Zs category covers the no-break space and the ideographic space as well as U+0020. A tab is
// a control character in Unicode, so it needs its own test.
bool isTrimmable(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Removes the space separators (Zs) and tabs at both ends.
QString whitespaceTrimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For text made only of blanks `begin` reaches `end`, the second loop does not run and the
    // result is empty.
    while (begin < end && isTrimmable(text.at(begin)))
        ++begin;
    while (end > begin && isTrimmable(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Returns at least one line, even for empty contents, so parseFrontMatter() may call first().
QStringList splitLines(const QString& contents)
{
    QString normalised = contents;
    // Pairs must be replaced before single carriage returns. "a\r\nb" then gives two lines; the
    // other way round it would give three, and the empty one would end a paragraph and shift later
    // line numbers.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return normalised.split(QLatin1Char('\n'));
}

QString joined(const auto& keys)
{
    QStringList list(keys.begin(), keys.end());
    return list.join(QStringLiteral(" / "));
}

// Reads a comma-separated list and keeps the order written. Blanks around a name are ignored, so a
// name repeated with different spacing still counts as a duplicate.
Expected<QList<HelpPlatform>, Failure> parsePlatforms(const QString& value)
{
    QList<HelpPlatform> platforms;
    QStringList names;
    for (const HelpPlatform platform : kAllHelpPlatforms)
        names.append(rawValue(platform));
    for (const QString& piece : value.split(QLatin1Char(','))) {
        const QString name = whitespaceTrimmed(piece);
        const std::optional<HelpPlatform> platform = helpPlatformFromRawValue(name);
        if (!platform)
            return unexpected(Failure{std::nullopt, QStringLiteral("platform に使えない値「") + name
                                                        + QStringLiteral("」です（使えるのは ")
                                                        + names.join(QStringLiteral(" / "))
                                                        + QStringLiteral("）。")});
        if (platforms.contains(*platform))
            return unexpected(Failure{std::nullopt, QStringLiteral("platform に「") + name
                                                        + QStringLiteral("」が2回書かれています。")});
        platforms.append(*platform);
    }
    if (platforms.isEmpty())
        return unexpected(Failure{std::nullopt, QStringLiteral("platform が空です。")});
    return platforms;
}

// `bodyStart` is the zero-based index of the line after the closing fence, as BodyParser::run()
// expects it.
struct FrontMatter {
    Meta meta;
    qsizetype bodyStart = 0;
};

// Collects the pairs up to the closing fence first, then checks what needs the whole set: required
// keys, the summary's form and the platforms. Those later failures carry no line number.
Expected<FrontMatter, Failure> parseFrontMatter(const QStringList& lines)
{
    if (trimmedRight(lines.first()) != kFence)
        return unexpected(Failure{1, QStringLiteral("1行目は --- で始めてください（front-matter の開始）。")});

    std::map<QString, QString> values;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const int lineNumber = int(i + 1);
        const QString line = trimmedRight(lines.at(i));
        if (line == kFence) {
            closing = i;
            break;
        }
        if (line.isEmpty())
            continue;
        // Only the first colon separates, so "title: A: B" gives the key "title" and the value "A:
        // B".
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return unexpected(Failure{lineNumber, QStringLiteral("front-matter は「キー: 値」の形で書いてください。")});
        const QString key = whitespaceTrimmed(line.left(colon));
        const QString value = whitespaceTrimmed(line.mid(colon + 1));
        if (std::find(kKnownKeys.begin(), kKnownKeys.end(), key) == kKnownKeys.end())
            return unexpected(Failure{lineNumber, QStringLiteral("front-matter に使えないキー「") + key
                                                      + QStringLiteral("」です（使えるのは ")
                                                      + joined(kKnownKeys) + QStringLiteral("）。")});
        if (values.contains(key))
            return unexpected(Failure{lineNumber, QStringLiteral("front-matter のキー「") + key
                                                      + QStringLiteral("」が2回書かれています。")});
        if (value.isEmpty())
            return unexpected(Failure{lineNumber, QStringLiteral("front-matter の「") + key
                                                      + QStringLiteral("」が空です。")});
        values.emplace(key, value);
    }
    // Reached with -1 when the lines ran out before a second fence; the body would then have no
    // starting point.
    if (closing < 0)
        return unexpected(Failure{std::nullopt, QStringLiteral("front-matter が --- で閉じられていません。")});

    for (const QString& key : kRequiredKeys) {
        if (!values.contains(key))
            return unexpected(Failure{std::nullopt, QStringLiteral("front-matter に「") + key
                                                        + QStringLiteral("」がありません。")});
    }
    const auto optionalValue = [&](const QString& key) -> std::optional<QString> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<QString>(found->second);
    };
    const std::optional<QString> summary = optionalValue(QStringLiteral("summary"));
    // Drops the last character and looks for a full stop in the rest. "設定します。" passes, as does a
    // summary with no full stop, while "A。B。" and "A。B" both fail because the first one remains.
    if (summary && text::dropLastCharacters(*summary, 1).contains(QStringLiteral("。")))
        return unexpected(Failure{std::nullopt, QStringLiteral("summary は1文で書いてください（句点は末尾だけ）。")});
    // at() cannot throw here, because the loop over the required keys has already returned if one
    // was missing.
    auto platforms = parsePlatforms(values.at(QStringLiteral("platform")));
    if (!platforms)
        return unexpected(platforms.error());

    return FrontMatter{Meta{values.at(QStringLiteral("id")), values.at(QStringLiteral("title")),
                            optionalValue(QStringLiteral("category")), summary, platforms.value()},
                       closing + 1};
}

// Accepts "getting-started" and "a1"; refuses an empty id, "-a", "a-", "a--b" and upper-case
// letters. The id ends up as an anchor in the rendered page.
bool isValidId(const QString& id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('-')) || id.endsWith(QLatin1Char('-'))
        || id.contains(QStringLiteral("--")))
        return false;
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('-');
    });
}

// The state of one body: what is built, what waits to be closed, and the
// region of one build variant that is open.
class BodyParser {
public:
    // Starts at `from` but indexes the whole file, so line numbers count the front matter too. The
    // object keeps its entries and open region, so one instance serves one body.
    Expected<QList<HelpEntry>, Failure> run(const QStringList& lines, qsizetype from)
    {
        for (qsizetype i = from; i < lines.size(); ++i) {
            if (auto failure = takeLine(lines.at(i), int(i + 1)))
                return unexpected(std::move(*failure));
        }
        // A last paragraph or list with no blank line after it is still waiting at this point and
        // would otherwise be lost.
        flush();
        // Reports the line where the region was opened, which is easier to find than the end of
        // the file.
        if (m_region)
            return unexpected(Failure{m_regionLine, QStringLiteral("区間が閉じられていません（対応する :end を書いてください）。")});
        return m_entries;
    }

private:
    // Takes one line and returns a failure or nothing. The order of the tests matters: region
    // markers come before general comments, and comments before the rules for text, so a comment
    // may contain "**". Tabs and trailing blanks are refused in comments as well.
    std::optional<Failure> takeLine(const QString& raw, int lineNumber)
    {
        const auto fail = [lineNumber](QString reason) { return Failure{lineNumber, std::move(reason)}; };
        const QString line = trimmedRight(raw);
        // A line made only of blanks is exempt and counts as an empty line.
        if (line != raw && !line.isEmpty())
            return fail(QStringLiteral("行末に空白があります。行を折るときは半角スペースの直後で折らないでください（行末の空白は落とされるため、繋いだときに空白が消えます）。"));
        if (line.contains(QLatin1Char('\t')))
            return fail(QStringLiteral("タブは使えません（字下げは半角スペース2つ）。"));
        if (line.isEmpty()) {
            flush();
            return std::nullopt;
        }
        // Runs before the marker tests because they compare the whole line. An indented marker
        // below a list item would otherwise be taken for the continuation of that item.
        if (isTrimmable(line.front()) && regionOfMarker(whitespaceTrimmed(line)))
            return fail(QStringLiteral("区間の目印は行頭に書いてください（字下げすると目印として読まれず、本文に文字列として混ざります）。"));
        if (line == kCloudStart || line == kDeviceStart) {
            if (m_region)
                return fail(QStringLiteral("区間は入れ子にできません（") + QString::number(m_regionLine)
                            + QStringLiteral(" 行目が開いたままです）。"));
            // Must come before m_region changes: flush() stamps waiting text with the region that
            // is open now. A paragraph directly above the marker therefore stays outside the
            // region.
            flush();
            m_region = line == kCloudStart ? HelpAvailability::CloudOnly : HelpAvailability::OnDeviceOnly;
            m_regionLine = lineNumber;
            return std::nullopt;
        }
        if (line == kCloudEnd || line == kDeviceEnd) {
            if (!m_region)
                return fail(QStringLiteral("対応する start がありません。"));
            // Both sides hold a value: a region is open, and this line is one of the two end
            // markers.
            if (*m_region != *regionOfMarker(line))
                return fail(QStringLiteral("開いた区間と閉じ方が違います（") + QString::number(m_regionLine)
                            + QStringLiteral(" 行目で開いたのは別の種類です）。"));
            // Mirrors the start marker: text waiting inside the region has to be stored before the
            // region is cleared.
            flush();
            m_region.reset();
            return std::nullopt;
        }
        if (line.startsWith(QStringLiteral("<!--"))) {
            if (!line.endsWith(QStringLiteral("-->")))
                return fail(QStringLiteral("コメントは1行で --> まで閉じてください。"));
            // A comment leaves no entry, but it ends the open paragraph or list just as a blank
            // line does.
            flush();
            return std::nullopt;
        }
        if (line.contains(QStringLiteral("**")))
            return fail(QStringLiteral("本文に ** は使えません（アプリもウェブも、そのままアスタリスクとして出ます）。強調したいことは、語順か短い文で表してください。"));
        if (line.startsWith(QStringLiteral("# ")) || line == QStringLiteral("#"))
            return fail(QStringLiteral("節の見出しは front-matter の title が持ちます。本文で # は使えません（小見出しは ##）。"));
        if (line.startsWith(QStringLiteral("## "))) {
            flush();
            // Can still be empty after the trailing-blank test, for example when only a no-break
            // space follows the marks, since trimmedRight() does not remove that character. The
            // same holds for list items below.
            const QString heading = whitespaceTrimmed(line.mid(3));
            if (heading.isEmpty())
                return fail(QStringLiteral("小見出しが空です。"));
            // A subheading is complete on its line, so it is stored at once, after the flush above
            // has put earlier text ahead of it.
            m_entries.append(HelpEntry{HelpBlock::subheading(heading), availability()});
            return std::nullopt;
        }
        if (line.startsWith(QStringLiteral("- "))) {
            // Together with the matching test for text lines, this keeps paragraph lines and list
            // items from waiting at the same time, so flush() can never swap their order.
            if (!m_paragraph.isEmpty())
                return fail(QStringLiteral("段落と箇条書きの間には空行を入れてください。"));
            const QString item = whitespaceTrimmed(line.mid(2));
            if (item.isEmpty())
                return fail(QStringLiteral("箇条書きの項目が空です。"));
            m_items.append(item);
            return std::nullopt;
        }
        // Also catches a "---" rule in the body; the fence has a meaning only in the front matter.
        if (line.startsWith(QLatin1Char('-')))
            return fail(QStringLiteral("箇条書きは「- 」（ハイフンと半角スペース）で始めてください。"));
        if (!line.startsWith(QLatin1Char(' '))) {
            if (!m_items.isEmpty())
                return fail(QStringLiteral("箇条書きと段落の間には空行を入れてください（箇条書きの続きなら行頭を半角スペース2つ下げてください）。"));
            m_paragraph.append(line);
            return std::nullopt;
        }
        // at(2) exists here: the line is not empty and its trailing spaces are gone, so something
        // must follow two leading ones. One space or three are both refused.
        if (!line.startsWith(QStringLiteral("  ")) || line.at(2) == QLatin1Char(' '))
            return fail(QStringLiteral("字下げは半角スペース2つだけです（直前の箇条書きの続きを書くとき）。"));
        if (m_items.isEmpty())
            return fail(QStringLiteral("字下げの続き行は、直前に箇条書きが必要です。"));
        // Joined without a space, as paragraph lines are: "- 音声を" followed by "  入力する" becomes
        // "音声を入力する".
        m_items.last() += line.mid(2);
        return std::nullopt;
    }

    // Expects a line without surrounding blanks and gives the same region for its start and end
    // marker; other text gives nothing.
    static std::optional<HelpAvailability> regionOfMarker(const QString& line)
    {
        if (line == kCloudStart || line == kCloudEnd)
            return HelpAvailability::CloudOnly;
        if (line == kDeviceStart || line == kDeviceEnd)
            return HelpAvailability::OnDeviceOnly;
        return std::nullopt;
    }

    HelpAvailability availability() const { return m_region.value_or(HelpAvailability::Always); }

    // Stores whatever is waiting as one entry under the current region. With nothing waiting it
    // does nothing, so repeated blank lines add no empty blocks.
    void flush()
    {
        if (!m_paragraph.isEmpty()) {
            // Japanese running text: a line break inside a paragraph is no space.
            m_entries.append(HelpEntry{HelpBlock::paragraph(m_paragraph.join(QString())), availability()});
            m_paragraph.clear();
        }
        if (!m_items.isEmpty()) {
            m_entries.append(HelpEntry{HelpBlock::bullets(m_items), availability()});
            m_items.clear();
        }
    }

    QList<HelpEntry> m_entries;
    // Holds the lines of the open paragraph; m_items holds one string per list item, with its
    // continuation lines already joined on.
    QStringList m_paragraph;
    QStringList m_items;
    std::optional<HelpAvailability> m_region;
    // Meaningful only while m_region is set; used to point at the opening line in messages.
    int m_regionLine = 0;
};

} // namespace

// Runs the front matter, then the body, then the checks on the whole section. The first failure
// ends the work, so a faulty body is reported before a malformed id.
Result parse(const QString& fileName, const QString& contents)
{
    const auto failed = [&fileName](Failure failure) {
        return unexpected(HelpParseError{fileName, failure.line, std::move(failure.reason)});
    };
    const QStringList lines = splitLines(contents);
    auto frontMatter = parseFrontMatter(lines);
    if (!frontMatter)
        return failed(frontMatter.error());
    auto entries = BodyParser().run(lines, frontMatter->bodyStart);
    if (!entries)
        return failed(entries.error());

    const auto all = [&](HelpAvailability availability) {
        return std::all_of(entries->begin(), entries->end(),
                           [availability](const HelpEntry& e) { return e.availability == availability; });
    };
    // Must come before the calls to all(): std::all_of is true for an empty range, so an empty
    // body would be reported as entirely cloud-only.
    if (entries->isEmpty())
        return failed({std::nullopt, QStringLiteral("本文が空です。")});
    // Only a body made wholly of one kind is refused. One cloud-only and one on-device-only entry
    // pass, because each build then has something to show.
    if (all(HelpAvailability::CloudOnly))
        return failed({std::nullopt, QStringLiteral("本文が全部 cloud-only です。第三者AIを載せないビルドで中身が空の節になります（オンデバイスでの説明を1つは残してください）。")});
    if (all(HelpAvailability::OnDeviceOnly))
        return failed({std::nullopt, QStringLiteral("本文が全部 on-device-only です。第三者AIを載せるビルドで中身が空の節になります。")});
    const Meta& meta = frontMatter->meta;
    if (!isValidId(meta.id))
        return failed({std::nullopt, QStringLiteral("id「") + meta.id
                                         + QStringLiteral("」は英小文字・数字・ハイフンだけで書いてください（例: getting-started）。")});
    return HelpSection(meta.id, meta.title, meta.category, meta.summary, meta.platforms, entries.value());
}

} // namespace veskaro::HelpMarkdownParser
