// SPDX-License-Identifier: MIT
#include "helpkit/help_html_renderer.h"

#include "core/kit/regex.h"

namespace veskaro::HelpHTMLRenderer {
namespace {

// Not preceded or followed by a character that would make the match part of a
// longer address, path, query or port; labels are atomic so that a label is
// never cut short to find a top-level name inside it.
const Regex& linkPattern()
{
    // Built on the first call and then shared: a function-local static is initialised once, even
    // when several threads arrive together, and the returned reference stays valid for the life of
    // the program.
    static const Regex pattern = [] {
        auto compiled = Regex::compile(QStringLiteral(
            "(?<![0-9A-Za-z._%+@/-])(?:"
            "[0-9A-Za-z._%+-]+@[0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)+"
            "|"
            "(?:(?>[0-9a-z](?:[0-9a-z-]*[0-9a-z])?)\\.)+(?:com|jp|net|org|dev|io)"
            "|(?:(?>[0-9a-z](?:[0-9a-z-]*[0-9a-z])?)\\.){2,}app"
            ")(?![0-9A-Za-z/#?:@_%+-])"));
        // The pattern is a constant, so a failure to compile can only come from an edit to the
        // text above; builds with Qt assertions stop here.
        Q_ASSERT(compiled.hasValue());
        return compiled.value();
    }();
    return pattern;
}

// Emitted verbatim, so the class names and nesting used here must match the markup written below.
// The variables start with the dark values and the media query replaces them for light.
// "h2.category + section" works only because a category heading is directly followed by its first
// section.
const char kStylesheet[] = R"(<style>
:root {
  color-scheme: light dark;
  --bg: #0f1115;
  --card: #181b22;
  --fg: #f2f4f8;
  --muted: #9aa4b2;
  --accent: #4f8cff;
  --line: #262b34;
}
@media (prefers-color-scheme: light) {
  :root {
    --bg: #f6f8fc;
    --card: #ffffff;
    --fg: #131722;
    --muted: #5b6472;
    --accent: #2f6bff;
    --line: #e6e9f0;
  }
}
* { box-sizing: border-box; }
html, body { margin: 0; }
body {
  max-width: 44rem;
  margin: 0 auto;
  padding: 2.5rem 1.25rem 4rem;
  background: var(--bg);
  color: var(--fg);
  line-height: 1.85;
  font-family: system-ui, "Noto Sans CJK JP", "Noto Sans JP", "Hiragino Sans", "Yu Gothic", sans-serif;
}
h1 { font-size: 1.7rem; line-height: 1.4; margin: 0 0 .5rem; letter-spacing: .02em; }
h2 { font-size: 1.2rem; margin: 3rem 0 .75rem; padding-bottom: .5rem; border-bottom: 1px solid var(--line); }
h3 { font-size: 1.02rem; margin: 2rem 0 .5rem; }
h2.category { font-size: 1.3rem; margin-top: 3.5rem; }
h2.category + section h3 { margin-top: 1.25rem; }
section h3 { font-size: 1.12rem; margin: 2.5rem 0 .25rem; }
h4 { font-size: 1rem; margin: 1.5rem 0 .4rem; }
.summary { color: var(--muted); margin: 0 0 .9rem; }
p, li { font-size: 1rem; }
a { color: var(--accent); }
.lead { color: var(--muted); font-size: 1.05rem; margin: 0 0 1.75rem; }
/* 目次は題に丸数字が入っているので、リストの自動採番は出さない（「1. ① アプリの始め方」になる）。
   ここは必ず .toc で絞る。素の nav に書くと、末尾の行き先まで箱に入って下線が消える */
nav.toc { background: var(--card); border: 1px solid var(--line); border-radius: 14px; padding: 1.1rem 1.35rem; }
nav.toc ol { list-style: none; margin: 0; padding: 0; }
nav.toc li { margin: .45rem 0; }
nav.toc .toc-category { font-weight: 600; margin: 1rem 0 .3rem; }
nav.toc .toc-category:first-child { margin-top: 0; }
nav.toc .toc-summary { display: block; color: var(--muted); font-size: .92rem; line-height: 1.5; }
nav.toc a { text-decoration: none; }
nav.toc a:hover { text-decoration: underline; }
/* 目次から飛んだとき、見出しが画面の最上端に貼り付かないようにする */
section { scroll-margin-top: 1.5rem; }
ul { padding-left: 1.3rem; }
li { margin: .5rem 0; }
footer { margin-top: 4rem; padding-top: 1.25rem; border-top: 1px solid var(--line); color: var(--muted); font-size: .9rem; }
footer p { margin: 0; }
footer .outbound { margin-bottom: .9rem; font-size: 1rem; }
footer .outbound a { display: inline-block; margin-right: 1.25rem; }
</style>
)";

// Ends what it appends with a newline; markup that already carries its own final newline is added
// with += instead, to avoid blank lines.
void line(QString& out, const QString& text)
{
    out += text;
    out += QLatin1Char('\n');
}

// Writes one list per group, under a category heading if the group has one. With no groups the
// result is empty, so the page gets no empty box.
QString tableOfContents(const QList<HelpCategoryGroup>& groups)
{
    if (groups.isEmpty())
        return {};
    QString out;
    line(out, QStringLiteral("<nav class=\"toc\" aria-label=\"目次\">"));
    for (const HelpCategoryGroup& group : groups) {
        if (group.category)
            line(out, QStringLiteral("<p class=\"toc-category\">") + escaped(*group.category) + QStringLiteral("</p>"));
        line(out, QStringLiteral("<ol>"));
        for (const HelpSection& section : group.sections) {
            // The fragment must equal the id attribute that renderSection() writes for the same
            // section; both pass section.id() through escaped(). The title is only escaped,
            // because it already stands inside a link and HTML does not allow one link within
            // another.
            QString item = QStringLiteral("<li><a href=\"#") + escaped(section.id()) + QStringLiteral("\">")
                + escaped(section.title()) + QStringLiteral("</a>");
            // The summary is plain text here; the same summary becomes linked text in
            // renderSection().
            if (section.summary())
                item += QStringLiteral("<span class=\"toc-summary\">") + escaped(*section.summary())
                    + QStringLiteral("</span>");
            line(out, item + QStringLiteral("</li>"));
        }
        line(out, QStringLiteral("</ol>"));
    }
    line(out, QStringLiteral("</nav>"));
    return out;
}

// Under a category heading, which takes h2, the title moves down to h3 and subheadings to h4.
// Without categories they are h2 and h3, so the outline never skips a level.
QString renderSection(const HelpSection& section, bool nested)
{
    const QString title = nested ? QStringLiteral("h3") : QStringLiteral("h2");
    const QString subheading = nested ? QStringLiteral("h4") : QStringLiteral("h3");
    // Inserts `html` as it is, so the caller must have passed the text through escaped() or
    // inlineText() first.
    const auto element = [](const QString& tag, const QString& html) -> QString {
        return QLatin1Char('<') + tag + QLatin1Char('>') + html + QStringLiteral("</") + tag + QLatin1Char('>');
    };
    QString out;
    line(out, QStringLiteral("<section id=\"") + escaped(section.id()) + QStringLiteral("\">"));
    line(out, element(title, escaped(section.title())));
    if (section.summary())
        line(out, QStringLiteral("<p class=\"summary\">") + inlineText(*section.summary()) + QStringLiteral("</p>"));
    for (const HelpBlock& block : section.blocks()) {
        // There is no default case: a block of a new kind would leave no output until it gets a
        // case here.
        switch (block.kind()) {
        case HelpBlock::Kind::Subheading:
            line(out, element(subheading, inlineText(block.text())));
            break;
        case HelpBlock::Kind::Paragraph:
            line(out, element(QStringLiteral("p"), inlineText(block.text())));
            break;
        case HelpBlock::Kind::Bullets:
            line(out, QStringLiteral("<ul>"));
            for (const QString& item : block.items())
                line(out, element(QStringLiteral("li"), inlineText(item)));
            line(out, QStringLiteral("</ul>"));
            break;
        }
    }
    line(out, QStringLiteral("</section>"));
    return out;
}

} // namespace

PageLink::PageLink(QString label_, QString url_) : label(std::move(label_)), url(std::move(url_))
{
    // Tests the member because the parameter has already been moved from. The check runs only in
    // builds with Qt assertions enabled.
    Q_ASSERT_X(url.startsWith(QStringLiteral("https://")), "PageLink", "an outbound link must use https");
}

// Fits element content and attributes in double quotes. Single quotes are left alone, so
// attributes that take this text must not be delimited by them.
QString escaped(const QString& text)
{
    QString out = text;
    // The ampersand has to go first. "<" becomes "&lt;"; replacing "&" afterwards would turn that
    // into "&amp;lt;" and show the entity's letters on the page.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

QString inlineText(const QString& text)
{
    // The search runs on the raw text, and each piece is escaped afterwards. Escaping first would
    // put entities into the text being matched.
    const auto matches = linkPattern().allMatches(text);
    // A fixed pattern without limits only fails on an engine fault; the text
    // is still shown, unlinked.
    if (!matches || matches->isEmpty())
        return escaped(text);
    QString out;
    qsizetype position = 0;
    for (const RegexMatch& match : *matches) {
        out += escaped(text.mid(position, match.start() - position));
        const QString matched = match.captured();
        // Only the address alternative can contain "@", so that character tells which kind of link
        // was matched.
        const QString target = (matched.contains(QLatin1Char('@')) ? QStringLiteral("mailto:")
                                                                   : QStringLiteral("https://"))
            + matched;
        out += QStringLiteral("<a href=\"") + escaped(target) + QStringLiteral("\">") + escaped(matched)
            + QStringLiteral("</a>");
        position = match.end();
    }
    return out + escaped(text.mid(position));
}

QString render(const QList<HelpSection>& sections, const Page& page)
{
    // Grouped once and used for both the table of contents and the body, so the two list the same
    // sections in the same order.
    const QList<HelpCategoryGroup> groups = HelpCategoryGroup::grouping(sections);
    QString out;
    line(out, QStringLiteral("<!doctype html>"));
    line(out, QStringLiteral("<html lang=\"") + escaped(page.language) + QStringLiteral("\">"));
    line(out, QStringLiteral("<head>"));
    line(out, QStringLiteral("<meta charset=\"utf-8\">"));
    line(out, QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
    // An attribute value can hold no markup, so the description is escaped without links, as is
    // the title below; the lead and footer go through inlineText().
    line(out, QStringLiteral("<meta name=\"description\" content=\"") + escaped(page.description) + QStringLiteral("\">"));
    line(out, QStringLiteral("<meta name=\"robots\" content=\"index,follow\">"));
    line(out, QStringLiteral("<title>") + escaped(page.title) + QStringLiteral("</title>"));
    // Decoded as UTF-8 because the stylesheet's own comments contain Japanese. It ends with a
    // newline already.
    out += QString::fromUtf8(kStylesheet);
    line(out, QStringLiteral("</head>"));
    line(out, QStringLiteral("<body>"));
    line(out, QStringLiteral("<h1>") + escaped(page.title) + QStringLiteral("</h1>"));
    line(out, QStringLiteral("<p class=\"lead\">") + inlineText(page.lead) + QStringLiteral("</p>"));
    out += tableOfContents(groups);
    for (const HelpCategoryGroup& group : groups) {
        if (group.category)
            line(out, QStringLiteral("<h2 class=\"category\">") + escaped(*group.category) + QStringLiteral("</h2>"));
        // The nesting flag follows the group, so a heading level is given up only where a category
        // heading was really written.
        for (const HelpSection& section : group.sections)
            out += renderSection(section, group.category.has_value());
    }
    line(out, QStringLiteral("<footer>"));
    // Without links the whole nav element is left out; the footer paragraph is written either way.
    if (!page.links.isEmpty()) {
        line(out, QStringLiteral("<nav class=\"outbound\">"));
        for (const PageLink& link : page.links)
            line(out, QStringLiteral("<a href=\"") + escaped(link.url) + QStringLiteral("\">") + escaped(link.label)
                          + QStringLiteral("</a>"));
        line(out, QStringLiteral("</nav>"));
    }
    line(out, QStringLiteral("<p>") + inlineText(page.footer) + QStringLiteral("</p>"));
    line(out, QStringLiteral("</footer>"));
    line(out, QStringLiteral("</body>"));
    line(out, QStringLiteral("</html>"));
    return out;
}

} // namespace veskaro::HelpHTMLRenderer
