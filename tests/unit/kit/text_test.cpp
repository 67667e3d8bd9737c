// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include <QSet>

#include "core/kit/text.h"

namespace veskaro::text {
namespace {

// (QString::fromUtf16 would drop a leading byte-order mark.)
QString u(const char16_t* s)
{
    return QString::fromUtf16(s);
}

struct ClusterCase {
    const char* name;
    QString text;
    QStringList expected;
};

TEST(TextCharactersTest, SplitsIntoUserPerceivedCharacters)
{
    const QString flagJp = u(u"\U0001F1EF\U0001F1F5");     // regional indicators J P
    const QString family = u(u"\U0001F468\u200D\U0001F469\u200D\U0001F467"); // man ZWJ woman ZWJ girl
    const QString heart = u(u"\u2764\uFE0F");              // heart + VS16
    const QString kaDakuten = u(u"\u304B\u3099");          // か + combining voiced mark
    const QString eAcute = u(u"e\u0301");
    const QString ideographVs = u(u"\u845B\U000E0100");    // 葛 + ideographic variation selector
    const ClusterCase cases[] = {
        {"empty", QString(), {}},
        {"ascii", u(u"ab"), {u(u"a"), u(u"b")}},
        {"combining marks", eAcute + kaDakuten, {eAcute, kaDakuten}},
        {"CR LF is one", u(u"a\r\nb"), {u(u"a"), u(u"\r\n"), u(u"b")}},
        {"LF CR is two", u(u"\n\r"), {u(u"\n"), u(u"\r")}},
        {"emoji ZWJ sequence", family + u(u"x"), {family, u(u"x")}},
        {"flags pair up", flagJp + flagJp, {flagJp, flagJp}},
        {"variation selectors", heart + ideographVs, {heart, ideographVs}},
        {"supplementary kanji", u(u"\U00020BB7\u91CE"), {u(u"\U00020BB7"), u(u"\u91CE")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characters(c.text), c.expected);
        EXPECT_EQ(characterCount(c.text), c.expected.size());
        EXPECT_EQ(characters(c.text).join(QString()), c.text);
        const QList<qsizetype> b = characterBoundaries(c.text);
        ASSERT_FALSE(b.isEmpty());
        EXPECT_EQ(b.front(), 0);
        EXPECT_EQ(b.back(), c.text.size());
    }
}

TEST(TextCharactersTest, PrefixSuffixAndDropCountCharactersNotUnits)
{
    const QString family = u(u"\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const QString s = u(u"\u304B\u3099") + family + u(u"\r\nZ"); // 4 characters
    EXPECT_EQ(prefixCharacters(s, 2), u(u"\u304B\u3099") + family);
    EXPECT_EQ(suffixCharacters(s, 2), u(u"\r\nZ"));
    EXPECT_EQ(dropFirstCharacters(s, 1), family + u(u"\r\nZ"));
    EXPECT_EQ(dropLastCharacters(s, 1), u(u"\u304B\u3099") + family + u(u"\r\n"));
    EXPECT_EQ(firstCharacter(s), u(u"\u304B\u3099"));
    EXPECT_EQ(lastCharacter(s), u(u"Z"));

    // Counts beyond the text and non-positive counts.
    EXPECT_EQ(prefixCharacters(s, 10), s);
    EXPECT_EQ(suffixCharacters(s, 10), s);
    EXPECT_EQ(dropFirstCharacters(s, 10), QString());
    EXPECT_EQ(dropLastCharacters(s, 4), QString());
    EXPECT_EQ(prefixCharacters(s, 0), QString());
    EXPECT_EQ(dropFirstCharacters(s, 0), s);
    EXPECT_EQ(firstCharacter(QString()), QString());
    EXPECT_EQ(lastCharacter(QString()), QString());
}

TEST(TextCharactersTest, WorksFromSeveralThreadsAtOnce)
{
    const QString s = u(u"\u304B\u3099\U0001F1EF\U0001F1F5\r\n\u6F22\u5B57").repeated(200);
    std::vector<std::thread> threads;
    std::atomic_int wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (characterCount(s) != 5 * 200)
                    ++wrong;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(TextWhitespaceTest, ClassifiesTheTwoSets)
{
    struct Row {
        const char* name;
        char32_t c;
        bool whitespace;
        bool newline;
    };
    const Row rows[] = {
        {"space", U' ', true, false},
        {"tab", U'\t', true, false},
        {"no-break space", 0x00A0, true, false},
        {"ideographic space", 0x3000, true, false},
        {"en quad", 0x2000, true, false},
        {"line feed", U'\n', false, true},
        {"carriage return", U'\r', false, true},
        {"vertical tab", 0x0B, false, true},
        {"form feed", 0x0C, false, true},
        {"next line", 0x85, false, true},
        {"line separator", 0x2028, false, true},
        {"paragraph separator", 0x2029, false, true},
        {"zero width space is not white space", 0x200B, false, false},
        {"letter", U'a', false, false},
        {"ideographic full stop", 0x3002, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(isWhitespace(r.c), r.whitespace);
        EXPECT_EQ(isNewline(r.c), r.newline);
        EXPECT_EQ(isWhitespaceOrNewline(r.c), r.whitespace || r.newline);
    }
}

TEST(TextWhitespaceTest, TrimsEachSetFromBothEnds)
{
    struct Row {
        const char* name;
        QString input;
        QString whitespaceOnly;
        QString withNewlines;
    };
    const Row rows[] = {
        {"ideographic and no-break spaces", u(u"\u3000\u00A0 \u3042\u3000\u3044 \t\u3000"),
         u(u"\u3042\u3000\u3044"), u(u"\u3042\u3000\u3044")},
        {"line breaks stay for the white-space trim", u(u" \n\u3042\r\n "), u(u"\n\u3042\r\n"),
         u(u"\u3042")},
        {"unicode line breaks", u(u"\u2028\u0085x\u2029"), u(u"\u2028\u0085x\u2029"), u(u"x")},
        {"all blank", u(u" \u3000\n\u2029"), u(u"\n\u2029"), QString()},
        {"nothing to trim", u(u"a b"), u(u"a b"), u(u"a b")},
        {"empty", QString(), QString(), QString()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(trimmedWhitespace(r.input), r.whitespaceOnly);
        EXPECT_EQ(trimmedWhitespaceAndNewlines(r.input), r.withNewlines);
        EXPECT_EQ(isBlank(r.input), r.withNewlines.isEmpty());
    }
}

TEST(TextNormalisationTest, NormalisesAndComparesCanonically)
{
    const QString composedGa = u(u"\u304C");          // が
    const QString decomposedGa = u(u"\u304B\u3099");  // か + combining voiced mark
    EXPECT_EQ(nfc(decomposedGa), composedGa);
    EXPECT_EQ(nfd(composedGa), decomposedGa);
    EXPECT_TRUE(canonicallyEqual(composedGa, decomposedGa));
    EXPECT_TRUE(canonicallyEqual(u(u"e\u0301"), u(u"\u00E9")));
    EXPECT_FALSE(canonicallyEqual(composedGa, u(u"\u304B")));
    // Compatibility forms are not canonically equal…
    EXPECT_FALSE(canonicallyEqual(u(u"\uFF21"), u(u"A")));
    // …but NFKC folds them (full-width A, half-width katakana, the ideographic space).
    EXPECT_EQ(nfkc(u(u"\uFF21\uFF76\uFF9E\u3000")), u(u"A\u30AC "));
    // For text shown back: composed, but a compatibility ideograph (U+FA19, a
    // variant of 神 U+795E) and one from the supplement (U+2F800) stay as written.
    EXPECT_EQ(nfc(u(u"\uFA19")), u(u"\u795E"));
    EXPECT_EQ(composedForDisplay(u(u"\uFA19\u304B\u3099\U0002F800")), u(u"\uFA19\u304C\U0002F800"));
    EXPECT_EQ(composedForDisplay(u(u"e\u0301")), u(u"\u00E9"));
}

TEST(TextCompareTest, OrdersByScalarsNotUtf16Units)
{
    // As UTF-16 units U+FF61 (0xFF61) sorts after U+1F600 (0xD83D 0xDE00);
    // as scalars it comes first.
    const QString bmpHigh = u(u"\uFF61");
    const QString astral = u(u"\U0001F600");
    EXPECT_LT(compareScalars(bmpHigh, astral), 0);
    EXPECT_GT(compareScalars(astral, bmpHigh), 0);
    EXPECT_GT(QString::compare(bmpHigh, astral), 0); // what plain UTF-16 order says
    EXPECT_EQ(compareScalars(u(u"abc"), u(u"abc")), 0);
    EXPECT_LT(compareScalars(u(u"ab"), u(u"abc")), 0);
}

TEST(TextCompareTest, NumericCollationSortsNumbersByValue)
{
    const QString ja = QStringLiteral("ja_JP");
    struct Row {
        const char* name;
        QString a;
        QString b;
        int sign;
    };
    const Row rows[] = {
        {"2 before 10", u(u"file2"), u(u"file10"), -1},
        {"10 after 9", u(u"file10"), u(u"file9"), 1},
        {"equal", u(u"\u30E1\u30E2"), u(u"\u30E1\u30E2"), 0},
        {"full-width digits by value too", u(u"\u7B2C\uFF12\u56DE"), u(u"\u7B2C\uFF11\uFF10\u56DE"), -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int result = numericCollationCompare(r.a, r.b, ja);
        EXPECT_EQ((result > 0) - (result < 0), r.sign);
        // Sort keys order the same way, byte by byte.
        const auto keys = numericCollationKeys({r.a, r.b}, ja);
        ASSERT_TRUE(keys.has_value());
        const int byKeys = (*keys)[0].compare((*keys)[1]);
        EXPECT_EQ((byKeys > 0) - (byKeys < 0), r.sign);
    }

    QStringList names{u(u"file10"), u(u"file1"), u(u"file2"), u(u"File3")};
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return numericCollationCompare(a, b, ja) < 0; });
    EXPECT_EQ(names, (QStringList{u(u"file1"), u(u"file2"), u(u"File3"), u(u"file10")}));
    // The user's locale (empty; C under the tests) still sorts numerically,
    // and case stays secondary to the letters themselves.
    EXPECT_LT(numericCollationCompare(u(u"a2"), u(u"a10")), 0);
    EXPECT_LT(numericCollationCompare(u(u"a"), u(u"B")), 0);
}

TEST(TextPredicatesTest, ClassifiesScalars)
{
    struct Row {
        const char* name;
        char32_t c;
        bool letter, number, punctuation, symbol, han, hiragana, katakana;
    };
    const Row rows[] = {
        {"latin a", U'a', true, false, false, false, false, false, false},
        {"digit", U'7', false, true, false, false, false, false, false},
        {"kanji digit ichi", 0x4E00, true, true, false, false, true, false, false},
        {"circled one", 0x2460, false, true, false, false, false, false, false},
        {"hiragana a", 0x3042, true, false, false, false, false, true, false},
        {"katakana a", 0x30A2, true, false, false, false, false, false, true},
        {"half-width katakana ka", 0xFF76, true, false, false, false, false, false, true},
        {"iteration mark", 0x3005, true, false, false, false, true, false, false},
        {"supplementary kanji", 0x20BB7, true, false, false, false, true, false, false},
        {"ideographic full stop", 0x3002, false, false, true, false, false, false, false},
        {"middle dot", 0x30FB, false, false, true, false, false, false, false},
        {"prolonged sound mark is shared by both kana", 0x30FC, true, false, false, false, false, false, false},
        {"voiced sound mark shared by both kana", 0x309B, false, false, false, true, false, false, false},
        {"yen sign", 0x00A5, false, false, false, true, false, false, false},
        {"emoji", 0x1F600, false, false, false, true, false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(isLetter(r.c), r.letter);
        EXPECT_EQ(isNumber(r.c), r.number);
        EXPECT_EQ(isPunctuation(r.c), r.punctuation);
        EXPECT_EQ(isSymbol(r.c), r.symbol);
        EXPECT_EQ(isHan(r.c), r.han);
        EXPECT_EQ(isHiragana(r.c), r.hiragana);
        EXPECT_EQ(isKatakana(r.c), r.katakana);
    }
}

TEST(TextPredicatesTest, ScalarsJoinSurrogatePairs)
{
    const QString s = u(u"a\U00020BB7\u3042");
    EXPECT_EQ(scalars(s), (std::u32string{U'a', 0x20BB7, 0x3042}));
    EXPECT_EQ(fromScalars(scalars(s)), s);
    EXPECT_EQ(scalars(QString()), std::u32string());
}

TEST(TextNumbersTest, FormatsRoundingHalvesAwayFromZero)
{
    struct Row {
        double value;
        int digits;
        const char* expected;
    };
    const Row rows[] = {
        {0.5, 0, "1"},       {-0.5, 0, "-1"},      {1.5, 0, "2"},         {2.5, 0, "3"},
        {-2.5, 0, "-3"},     {0.4, 0, "0"},        {-0.4, 0, "0"},        {1.005, 2, "1.01"},
        {2.675, 2, "2.68"},  {-2.675, 2, "-2.68"}, {1.0, 2, "1.00"},      {0.125, 2, "0.13"},
        {9.995, 2, "10.00"}, {99.5, 0, "100"},     {1234567.891, 1, "1234567.9"},
        {0.0, 3, "0.000"},   {-0.0001, 2, "0.00"}, {1e21, 0, "1000000000000000000000"},
        {0.1 + 0.2, 2, "0.30"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value << " to " << r.digits);
        EXPECT_EQ(formatNumber(r.value, r.digits), QString::fromLatin1(r.expected));
    }
}

TEST(TextNumbersTest, TrimmedFormatAndRoundingAgree)
{
    struct Row {
        double value;
        int digits;
        const char* trimmed;
        double rounded;
    };
    const Row rows[] = {
        {1.5, 2, "1.5", 1.5},     {2.0, 3, "2", 2.0},       {2.675, 2, "2.68", 2.68},
        {1.005, 2, "1.01", 1.01}, {-0.5, 0, "-1", -1.0},    {10.0, 0, "10", 10.0},
        {0.999, 2, "1", 1.0},     {120.0, 1, "120", 120.0}, {-1.25, 1, "-1.3", -1.3},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.value << " to " << r.digits);
        EXPECT_EQ(formatNumberTrimmed(r.value, r.digits), QString::fromLatin1(r.trimmed));
        EXPECT_EQ(roundHalfAwayFromZero(r.value, r.digits), r.rounded);
    }
    EXPECT_EQ(roundHalfAwayFromZero(2.5), 3.0);
}

TEST(TextIdentifiersTest, UuidsAreUpperCaseAndFresh)
{
    auto wellFormed = [](const QString& id) {
        if (id.size() != 36)
            return false;
        for (qsizetype i = 0; i < id.size(); ++i) {
            const char16_t c = id.at(i).unicode();
            const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphenPlace ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
                return false;
        }
        return id.at(14) == u'4'; // a random (version 4) UUID
    };
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString id = newUuid();
        EXPECT_TRUE(wellFormed(id)) << id.toStdString();
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST(TextUtf8Test, DecodesStrictly)
{
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"japanese", QByteArray("\xE3\x81\x82\xE6\xBC\xA2"), u(u"\u3042\u6F22")},
        {"four-byte", QByteArray("\xF0\xA0\xAE\xB7"), u(u"\U00020BB7")},
        {"byte-order mark kept", QByteArray("\xEF\xBB\xBF" "a"), QString(QChar(0xFEFF)) + u'a'},
        {"embedded NUL", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + u'b'},
        {"empty", QByteArray(), QString()},
        {"overlong NUL", QByteArray("\xC0\x80"), std::nullopt},
        {"overlong slash", QByteArray("\xE0\x80\xAF"), std::nullopt},
        {"encoded surrogate", QByteArray("\xED\xA0\x80"), std::nullopt},
        {"truncated", QByteArray("\xE3\x81"), std::nullopt},
        {"truncated before more text", QByteArray("\xE3\x81" "a"), std::nullopt},
        {"stray continuation", QByteArray("a\x80" "b"), std::nullopt},
        {"beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80"), std::nullopt},
        {"invalid byte FF", QByteArray("\xFF"), std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(decodeUtf8Strict(r.bytes), r.expected);
    }
}

} // namespace
} // namespace veskaro::text
