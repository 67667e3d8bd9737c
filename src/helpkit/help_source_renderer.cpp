// SPDX-License-Identifier: MIT
#include "helpkit/help_source_renderer.h"

namespace veskaro::HelpSourceRenderer {
namespace {

// Builds the C++ text of the compiled-in guide by appending whole lines to one string. render()
// writes the header, the include and the function, then one withBlocks() call per section, leaving
// the body to renderBlocks() and the platforms to platformList(). Text from the guide goes through
// quoted() on its way in. The result depends on the arguments alone, so unchanged sections give
// unchanged text.
void line(QString& out, int indent, const QString& text)
{
    out += QString(indent, QLatin1Char(' '));
    out += text;
    out += QLatin1Char('\n');
}

// Judges one UTF-16 unit, not a whole character. Both halves of a surrogate pair (0xD800 to
// 0xDFFF) lie outside these ranges, so they are copied as they are and the pair stays together.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

QString header(const QString& sourceDirectory)
{
    QString out;
    line(out, 0, QStringLiteral("// このファイルは ") + sourceDirectory
                     + QStringLiteral("/*.md から自動生成されています。**直接編集しないでください。**"));
    line(out, 0, QStringLiteral("// 本文を直すときは ") + sourceDirectory
                     + QStringLiteral("/*.md を直し、次を実行してください:"));
    line(out, 0, QStringLiteral("//"));
    line(out, 0, QStringLiteral("//     cmake --build build --target help-build-update"));
    line(out, 0, QStringLiteral("//"));
    line(out, 0, QStringLiteral("// 生成し直していないと、テスト help_outputs_current が古いと言って失敗します。"));
    line(out, 0, QString());
    return out;
}

// Each element ends in a comma, the last one too, which C++ allows in a braced list. With indent
// 12 the block calls stand at 16 and the bullet items at 20. A new block kind needs a case here,
// or its blocks would be missing from the table.
void renderBlocks(QString& out, const QList<HelpBlock>& blocks, int indent)
{
    line(out, indent, QStringLiteral(".blocks = {"));
    for (const HelpBlock& block : blocks) {
        switch (block.kind()) {
        case HelpBlock::Kind::Subheading:
            line(out, indent + 4, QStringLiteral("HelpBlock::subheading(") + quoted(block.text()) + QStringLiteral("),"));
            break;
        case HelpBlock::Kind::Paragraph:
            line(out, indent + 4, QStringLiteral("HelpBlock::paragraph(") + quoted(block.text()) + QStringLiteral("),"));
            break;
        case HelpBlock::Kind::Bullets:
            line(out, indent + 4, QStringLiteral("HelpBlock::bullets({"));
            for (const QString& item : block.items())
                line(out, indent + 8, quoted(item) + QLatin1Char(','));
            line(out, indent + 4, QStringLiteral("}),"));
            break;
        }
    }
    line(out, indent, QStringLiteral("},"));
}

// Writes enumerator names, not rawValue(), because the result is compiled: both platforms give
// {HelpPlatform::Desktop, HelpPlatform::Mobile}, and an empty list gives {}.
QString platformList(const QList<HelpPlatform>& platforms)
{
    QStringList names;
    for (const HelpPlatform platform : platforms)
        names.append(platform == HelpPlatform::Desktop ? QStringLiteral("HelpPlatform::Desktop")
                                                       : QStringLiteral("HelpPlatform::Mobile"));
    return QLatin1Char('{') + names.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace

QString quoted(const QString& text)
{
    QString out = QStringLiteral("QStringLiteral(\"");
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\')
            out += QStringLiteral("\\\\");
        else if (unit == u'"')
            out += QStringLiteral("\\\"");
        else if (needsEscape(unit))
            // Four hex digits always: a "\x" escape would swallow the hex
            // digits of the text that follows.
            out += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QStringLiteral("\")");
}

QString render(const QList<HelpSection>& sections, const Target& target)
{
    QString out = header(target.sourceDirectory);
    line(out, 0, QStringLiteral("#include \"") + target.includePath + QLatin1Char('"'));
    line(out, 0, QString());
    line(out, 0, QStringLiteral("namespace veskaro::HelpContent {"));
    line(out, 0, QString());
    line(out, 0, QStringLiteral("const QList<HelpSection>& ") + target.functionName + QStringLiteral("()"));
    line(out, 0, QStringLiteral("{"));
    // A local static in the generated function, so the table is built on the first call and the
    // returned reference stays valid afterwards.
    line(out, 4, QStringLiteral("static const QList<HelpSection> sections{"));
    for (const HelpSection& section : sections) {
        line(out, 8, QStringLiteral("HelpSection::withBlocks({"));
        // The fields must keep the order in which HelpSectionText declares them, as designated
        // initializers require.
        line(out, 12, QStringLiteral(".id = ") + quoted(section.id()) + QLatin1Char(','));
        line(out, 12, QStringLiteral(".title = ") + quoted(section.title()) + QLatin1Char(','));
        // An absent category or summary is left out and takes the default nullopt; one that is
        // present but empty is still written, so the two stay distinct.
        if (section.category())
            line(out, 12, QStringLiteral(".category = ") + quoted(*section.category()) + QLatin1Char(','));
        if (section.summary())
            line(out, 12, QStringLiteral(".summary = ") + quoted(*section.summary()) + QLatin1Char(','));
        line(out, 12, QStringLiteral(".platforms = ") + platformList(section.platforms()) + QLatin1Char(','));
        renderBlocks(out, section.blocks(), 12);
        line(out, 8, QStringLiteral("}),"));
    }
    line(out, 4, QStringLiteral("};"));
    line(out, 4, QStringLiteral("return sections;"));
    line(out, 0, QStringLiteral("}"));
    line(out, 0, QString());
    line(out, 0, QStringLiteral("} // namespace veskaro::HelpContent"));
    return out;
}

} // namespace veskaro::HelpSourceRenderer
