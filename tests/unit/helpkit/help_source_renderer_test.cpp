// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "helpkit/help_outputs.h"
#include "helpkit/help_source_renderer.h"

namespace veskaro {
namespace {

// Reads back a literal the way the C++ compiler does, for the escapes the
// renderer may write.
std::optional<QString> unquote(const QString& literal)
{
    // The closing part checked below is a quote and a parenthesis, two characters, which is the 2
    // subtracted when the body is cut out.
    const QString prefix = QStringLiteral("QStringLiteral(\"");
    if (!literal.startsWith(prefix) || !literal.endsWith(QStringLiteral("\")")))
        return std::nullopt;
    // For a literal holding ab, 20 characters in all, the prefix takes 16 and the end 2, which
    // leaves a body of 2.
    const QString body = literal.mid(prefix.size(), literal.size() - prefix.size() - 2);
    QString text;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        if (c == QLatin1Char('"'))
            return std::nullopt; // would end the literal early
        if (c != QLatin1Char('\\')) {
            text += c;
            continue;
        }
        // A backslash at the very end has no successor; the null character used instead matches no
        // known escape, so the literal is refused.
        const QChar next = i + 1 < body.size() ? body.at(i + 1) : QChar();
        // Stepping over the escaped character keeps an escaped quote from being taken for the end
        // of the literal on the next round.
        if (next == QLatin1Char('\\') || next == QLatin1Char('"')) {
            text += next;
            ++i;
        } else if (next == QLatin1Char('u')) {
            bool ok = false;
            // Reads exactly the four digits after the u, so letters that follow stay text even
            // when they are hex digits themselves.
            text += QChar(body.mid(i + 2, 4).toUShort(&ok, 16));
            if (!ok)
                return std::nullopt;
            // i stands on the backslash of a six-character escape; 5 moves it to the last digit
            // and the loop's own step moves it past.
            i += 5;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

TEST(HelpSourceRendererTest, LiteralsRoundTripAndNeverBreakTheLine)
{
    struct Row {
        const char* name;
        QString text;
        QString expected;
    };
    const Row rows[] = {
        {"japanese stays literal", QStringLiteral("設定 →「一般」"), QStringLiteral("QStringLiteral(\"設定 →「一般」\")")},
        {"backslash then quote", QStringLiteral("a\\\"b"), QStringLiteral("QStringLiteral(\"a\\\\\\\"b\")")},
        {"line feed and tab", QStringLiteral("a\nb\tc"), QStringLiteral("QStringLiteral(\"a\\u000ab\\u0009c\")")},
        {"escape followed by hex digits", QStringLiteral("\u0001abc"), QStringLiteral("QStringLiteral(\"\\u0001abc\")")},
        {"line and paragraph separators", QStringLiteral("x\u2028y\u2029z"),
         QStringLiteral("QStringLiteral(\"x\\u2028y\\u2029z\")")},
        {"delete and C1 controls", QStringLiteral("\u007f\u0085"), QStringLiteral("QStringLiteral(\"\\u007f\\u0085\")")},
        {"carriage return and NUL", QString(QStringLiteral("\r")) + QChar(0), QStringLiteral("QStringLiteral(\"\\u000d\\u0000\")")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString literal = HelpSourceRenderer::quoted(row.text);
        EXPECT_EQ(literal, row.expected);
        // The line above fixes the spelling; this one shows that the spelling reads back as the
        // same text, so a wrong expectation in the table would be noticed too.
        EXPECT_EQ(unquote(literal), row.text);
        // Looks at the generated literal and not at the input: raw control characters and the two
        // Unicode separators must appear as escapes. The cast to int prints a readable code when
        // the check fails.
        for (const QChar c : literal)
            EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) << int(c.unicode());
    }
}

TEST(HelpSourceRendererTest, TableLayout)
{
    // The two sections differ on purpose. The first fills every optional field and uses nested
    // bullets; the second leaves category and summary out and has one entry for each of the two
    // restricted availabilities.
    const QList<HelpSection> sections{
        HelpSection::withBlocks({.id = QStringLiteral("a"), .title = QStringLiteral("題"),
                                 .category = QStringLiteral("分類"), .summary = QStringLiteral("要約。"),
                                 .platforms = {HelpPlatform::Desktop, HelpPlatform::Mobile},
                                 .blocks = {HelpBlock::subheading(QStringLiteral("小")),
                                            HelpBlock::bullets({QStringLiteral("一"), QStringLiteral("二")})}}),
        HelpSection(QStringLiteral("b"), QStringLiteral("無分類"), {}, {}, {HelpPlatform::Desktop},
                    {{HelpBlock::paragraph(QStringLiteral("端末だけ。")), HelpAvailability::OnDeviceOnly},
                     {HelpBlock::paragraph(QStringLiteral("クラウド。")), HelpAvailability::CloudOnly}}),
    };
    const QString source = HelpSourceRenderer::render(
        sections, {.includePath = QStringLiteral("app/help/help_content.h"), .functionName = QStringLiteral("desktopSections"),
                   .sourceDirectory = QStringLiteral("docs/help/linux")});
    // Section b gets no .category or .summary line, since it has neither, and its on-device-only
    // paragraph does not appear: the table carries the cloud paragraph alone. List items and
    // blocks end in a comma, the last one included.
    const QString expected = QStringLiteral(
        "#include \"app/help/help_content.h\"\n\nnamespace veskaro::HelpContent {\n\n"
        "const QList<HelpSection>& desktopSections()\n{\n"
        "    static const QList<HelpSection> sections{\n"
        "        HelpSection::withBlocks({\n"
        "            .id = QStringLiteral(\"a\"),\n"
        "            .title = QStringLiteral(\"題\"),\n"
        "            .category = QStringLiteral(\"分類\"),\n"
        "            .summary = QStringLiteral(\"要約。\"),\n"
        "            .platforms = {HelpPlatform::Desktop, HelpPlatform::Mobile},\n"
        "            .blocks = {\n"
        "                HelpBlock::subheading(QStringLiteral(\"小\")),\n"
        "                HelpBlock::bullets({\n"
        "                    QStringLiteral(\"一\"),\n"
        "                    QStringLiteral(\"二\"),\n"
        "                }),\n"
        "            },\n"
        "        }),\n"
        "        HelpSection::withBlocks({\n"
        "            .id = QStringLiteral(\"b\"),\n"
        "            .title = QStringLiteral(\"無分類\"),\n"
        "            .platforms = {HelpPlatform::Desktop},\n"
        "            .blocks = {\n"
        "                HelpBlock::paragraph(QStringLiteral(\"クラウド。\")),\n"
        "            },\n"
        "        }),\n"
        "    };\n    return sections;\n}\n\n} // namespace veskaro::HelpContent\n");
    // Compares the end because a header comment comes before the #include. The start of that
    // comment is checked separately below, where sourceDirectory must show up in it as a *.md
    // pattern.
    EXPECT_TRUE(source.endsWith(expected)) << qPrintable(source);
    EXPECT_TRUE(source.startsWith(QStringLiteral("// このファイルは docs/help/linux/*.md から自動生成されています。")));

    // With no sections the list must still open and close its braces, so that the function returns
    // an empty list.
    const QString empty = HelpSourceRenderer::render({}, {.includePath = QStringLiteral("x.h"), .functionName = QStringLiteral("f"),
                                                          .sourceDirectory = QStringLiteral("d")});
    EXPECT_TRUE(empty.contains(QStringLiteral("    static const QList<HelpSection> sections{\n    };\n")));
}

TEST(HelpOutputsTest, TheTableThenTheWebGuide)
{
    const QList<HelpSection> sections{HelpSection::withBlocks(
        {.id = QStringLiteral("a"), .title = QStringLiteral("題"), .platforms = {HelpPlatform::Desktop},
         .blocks = {HelpBlock::paragraph(QStringLiteral("本文。"))}})};
    const auto artifacts = HelpOutputs::artifacts(
        sections, {.productPageUrl = QStringLiteral("https://veskaro.app/linux/"), .supportEmail = QStringLiteral("help@veskaro.app")});
    // Stops here on a wrong count, since the checks below index both artifacts. Their order is
    // fixed: the C++ table first, the web page second.
    ASSERT_EQ(artifacts.size(), 2);
    EXPECT_EQ(artifacts[0].path, QStringLiteral("src/app/help/help_content_generated.cpp"));
    EXPECT_EQ(artifacts[1].path, QStringLiteral("docs/web/guide-linux.html"));
    // The support address must appear twice, as the mailto target and as the visible text. Below
    // it, the product page address must become the target of the closing link.
    EXPECT_TRUE(artifacts[1].contents.contains(
        QStringLiteral("<p>この内容は、アプリの「使い方」と同じものです。解決しないときは "
                       "<a href=\"mailto:help@veskaro.app\">help@veskaro.app</a> までお知らせください。</p>")));
    EXPECT_TRUE(artifacts[1].contents.contains(
        QStringLiteral("<a href=\"https://veskaro.app/linux/\">Veskaro（Linux版）について</a>")));
}

} // namespace
} // namespace veskaro
