// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "helpkit/help_html_renderer.h"

namespace veskaro {
namespace {

using HelpHTMLRenderer::inlineText;

// Checks the HTML that HelpHTMLRenderer produces, at two levels: inlineText gets short strings to
// link and escape, and render gets whole section lists. page() supplies the page data shared by
// the render tests, and only the outbound links differ between calls. Its language, title, lead
// and footer reappear inside the expected markup, so a text changed here has to change there too.
// The expected markup is literal down to the newlines, which makes a change in layout fail as well
// as a change in content.
HelpHTMLRenderer::Page page(QList<HelpHTMLRenderer::PageLink> links = {})
{
    return {.language = QStringLiteral("ja"), .title = QStringLiteral("手引き"), .lead = QStringLiteral("はじめに。"),
            .description = QStringLiteral("説明"), .links = std::move(links), .footer = QStringLiteral("おわり。")};
}

// The first rows must gain links or escapes; the rows under "Left alone" must come back exactly as
// they went in.
TEST(HelpHTMLRendererTest, LinksAddressesAndBareDomainsOnly)
{
    struct Row {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"e-mail", "連絡は support@veskaro.app まで。",
         "連絡は <a href=\"mailto:support@veskaro.app\">support@veskaro.app</a> まで。"},
        {"e-mail with upper case", "Mail Ann.Lee@Example.JP please",
         "Mail <a href=\"mailto:Ann.Lee@Example.JP\">Ann.Lee@Example.JP</a> please"},
        {"domain before a sentence end", "詳しくは example.com。", "詳しくは <a href=\"https://example.com\">example.com</a>。"},
        {"domain before a full stop", "See docs.example.jp.", "See <a href=\"https://docs.example.jp\">docs.example.jp</a>."},
        {"each top-level name", "a.net b.org c.dev d.io",
         "<a href=\"https://a.net\">a.net</a> <a href=\"https://b.org\">b.org</a> <a href=\"https://c.dev\">c.dev</a> "
         "<a href=\"https://d.io\">d.io</a>"},
        {"two labels before app", "www.veskaro.app を見る", "<a href=\"https://www.veskaro.app\">www.veskaro.app</a> を見る"},
        {"escaped around a link", "<b> & x.com \"q\"", "&lt;b&gt; &amp; <a href=\"https://x.com\">x.com</a> &quot;q&quot;"},
        // Left alone.
        {"domain followed by a path", "example.com/help を開く", "example.com/help を開く"},
        {"domain after a slash", "https://example.com", "https://example.com"},
        {"domain after an at sign", "@example.com", "@example.com"},
        {"upper-case domain", "Example.COM", "Example.COM"},
        {"single label before app", "veskaro.app", "veskaro.app"},
        {"unknown top-level name", "example.xyz", "example.xyz"},
        {"port after a domain", "example.com:8080", "example.com:8080"},
        {"apostrophe stays", "it's", "it's"},
    };
    for (const Row& row : rows) {
        // All rows share the assertion below, so the trace is what tells which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(inlineText(QString::fromUtf8(row.text)), QString::fromUtf8(row.expected));
    }
}

TEST(HelpHTMLRendererTest, PageWithCategoriesNestsHeadingsAndEscapesEverywhere)
{
    // One entry is cloud-only and one on-device-only, so the result shows which variant render
    // builds: the cloud paragraph is expected and the on-device one is not. Title and category
    // carry characters that need escaping in both the table of contents and the body.
    const QList<HelpSection> sections{
        HelpSection(QStringLiteral("first"), QStringLiteral("A<&\"B"), QStringLiteral("分類<1>"),
                    QStringLiteral("要約 a@b.jp。"), {HelpPlatform::Desktop},
                    {{HelpBlock::subheading(QStringLiteral("小見出し")), HelpAvailability::Always},
                     {HelpBlock::paragraph(QStringLiteral("クラウドの説明。")), HelpAvailability::CloudOnly},
                     {HelpBlock::paragraph(QStringLiteral("端末だけの説明。")), HelpAvailability::OnDeviceOnly},
                     {HelpBlock::bullets({QStringLiteral("一"), QStringLiteral("二")}), HelpAvailability::Always}}),
    };
    const QString html = HelpHTMLRenderer::render(
        sections, page({HelpHTMLRenderer::PageLink(QStringLiteral("製品"), QStringLiteral("https://veskaro.app/linux/"))}));
    // With a category the levels are h2 for the category, h3 for the section title and h4 for a
    // subheading. The summary appears twice: as plain text in the table of contents, and with its
    // address linked in the section.
    const QString expectedBody = QStringLiteral(
        "<body>\n<h1>手引き</h1>\n<p class=\"lead\">はじめに。</p>\n"
        "<nav class=\"toc\" aria-label=\"目次\">\n<p class=\"toc-category\">分類&lt;1&gt;</p>\n<ol>\n"
        "<li><a href=\"#first\">A&lt;&amp;&quot;B</a><span class=\"toc-summary\">要約 a@b.jp。</span></li>\n"
        "</ol>\n</nav>\n"
        "<h2 class=\"category\">分類&lt;1&gt;</h2>\n"
        "<section id=\"first\">\n<h3>A&lt;&amp;&quot;B</h3>\n"
        "<p class=\"summary\">要約 <a href=\"mailto:a@b.jp\">a@b.jp</a>。</p>\n"
        "<h4>小見出し</h4>\n<p>クラウドの説明。</p>\n<ul>\n<li>一</li>\n<li>二</li>\n</ul>\n</section>\n"
        "<footer>\n<nav class=\"outbound\">\n<a href=\"https://veskaro.app/linux/\">製品</a>\n</nav>\n"
        "<p>おわり。</p>\n</footer>\n</body>\n</html>\n");
    // Matching from the body tag to the end of the string leaves no room for extra markup. The
    // head is checked separately below, so the style rules can change without breaking this test.
    EXPECT_TRUE(html.endsWith(expectedBody)) << qPrintable(html.right(900));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!doctype html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n")));
    EXPECT_TRUE(html.contains(QStringLiteral("<title>手引き</title>\n<style>\n")));
    // Searches the whole string, so the dropped text may not turn up in the head either.
    EXPECT_FALSE(html.contains(QStringLiteral("端末だけの説明")));
    // The tag is left open so that a script element with attributes would match too.
    EXPECT_FALSE(html.contains(QStringLiteral("<script")));
}

TEST(HelpHTMLRendererTest, WithoutCategoriesSectionsAreTopLevel)
{
    // No category and no summary are set, so neither may leave an empty element behind.
    const QList<HelpSection> sections{HelpSection::withBlocks(
        {.id = QStringLiteral("only"), .title = QStringLiteral("題"), .platforms = {HelpPlatform::Desktop},
         .blocks = {HelpBlock::subheading(QStringLiteral("小"))}})};
    const QString html = HelpHTMLRenderer::render(sections, page());
    // Without categories each heading moves up one level: the title is h2 and the subheading h3.
    EXPECT_TRUE(html.contains(QStringLiteral("<nav class=\"toc\" aria-label=\"目次\">\n<ol>\n<li><a href=\"#only\">題</a></li>\n</ol>\n</nav>\n"
                                             "<section id=\"only\">\n<h2>題</h2>\n<h3>小</h3>\n</section>\n")));
    // Searching for the attribute with its quotes avoids a false match on a style selector such as
    // .category.
    EXPECT_FALSE(html.contains(QStringLiteral("class=\"category\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("<p class=\"toc-category\"")));
    EXPECT_FALSE(html.contains(QStringLiteral("<nav class=\"outbound\"")));
    // page() was called without links, so the footer starts directly with its paragraph.
    EXPECT_TRUE(html.contains(QStringLiteral("<footer>\n<p>おわり。</p>\n</footer>\n")));
}

TEST(HelpHTMLRendererTest, EmptyGuideHasNoTableOfContents)
{
    const QString html = HelpHTMLRenderer::render({}, page());
    // The lead runs straight into the footer, which proves that nothing is written between them
    // for an empty list.
    EXPECT_TRUE(html.contains(QStringLiteral("<p class=\"lead\">はじめに。</p>\n<footer>\n")));
    // The bare prefix covers both kinds of nav, the table of contents and the outbound links.
    EXPECT_FALSE(html.contains(QStringLiteral("<nav")));
    EXPECT_FALSE(html.contains(QStringLiteral("<section")));
}

} // namespace
} // namespace veskaro
