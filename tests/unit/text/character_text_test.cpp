// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/text.h"
#include "core/text/character_text.h"
#include "text_test_support.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// The stages' quick split must cut exactly where the kit's grapheme
// segmentation cuts, including around the marks that sit inside the kana and
// full-width blocks.
TEST(CharacterTextTest, SplitsExactlyLikeTheKit)
{
    const QString texts[] = {
        u""_s,
        u"今日は晴れ。ABC 123"_s,
        u"\u304B\u3099"_s,           // か + combining voiced mark
        u"\uFF76\uFF9E"_s,           // half-width ｶ + half-width voiced mark
        u"\u3000\u302A"_s,           // ideographic space + ideographic tone mark
        u"a\r\nb\rc\nd"_s,           // CR LF is one character, lone CR and LF are not joined
        u"👨‍👩‍👧と👍🏽と🇯🇵"_s,        // ZWJ sequence, skin tone, flag
        u"\u2764\uFE0F"_s,           // variation selector
        u"e\u0301"_s,
        u"\u1100\u1161\u11A8"_s,     // a Hangul syllable in jamo
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(textstage::characters(text), text::characters(text));
        EXPECT_EQ(textstage::characterCount(text), text::characterCount(text));
        EXPECT_EQ(textstage::characterBoundaries(text), text::characterBoundaries(text));
    }
}

TEST(CharacterTextTest, JoinedTextIsIndependentOfItsSource)
{
    QString source = u"あい"_s;
    source.detach(); // a buffer of its own, changed in place below
    const QString joined = textstage::joined(textstage::characters(source).mid(1));
    source[1] = u'x';
    EXPECT_EQ(joined, u"い"_s);
}

TEST(CharacterTextTest, BufferEditsWhereverTheGapIs)
{
    textstage::CharacterBuffer buffer(textstage::characters(u"abcdef"_s));
    buffer.replace(1, 3, u"X"_s);                    // aXdef
    buffer.replace(4, 5, QStringList{u"Y"_s, u"Z"_s}); // aXdeYZ
    buffer.replace(0, 1, QStringList{});             // XdeYZ
    EXPECT_EQ(buffer.size(), 5);
    EXPECT_EQ(buffer.at(2), u"e"_s);
    EXPECT_EQ(buffer.joined(), u"XdeYZ"_s);
    EXPECT_TRUE(textstage::hasAt(buffer, 3, QStringList{u"Y"_s, u"Z"_s}));
    EXPECT_FALSE(textstage::hasAt(buffer, 4, QStringList{u"Z"_s, u"Z"_s}));
}

} // namespace
} // namespace veskaro
