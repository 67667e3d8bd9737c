// SPDX-License-Identifier: MIT
// Readings from MeCab with the system's IPADIC, and a clear error when the
// dictionary is not where Debian puts it.
#include <gtest/gtest.h>

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>

#include "core/text/japanese_reading.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;

// Runs the reading functions against the real dictionary, then JapaneseReader::open against
// configurations made for the test. The reading tests need the installed package, while the setup
// test writes its own mecabrc and changes it step by step to reach one error kind after another.
TEST(JapaneseReadingTest, ReadsWordsWithKanjiInHiragana)
{
    // Stops here with the reader's own error text, so a machine without the dictionary shows that
    // cause instead of a table of wrong readings.
    ASSERT_TRUE(JapaneseReader::shared().hasValue()) << JapaneseReader::shared().error().logDescription().toStdString();
    struct Row {
        const char* name;
        QString word;
        std::optional<QString> expected;
    };
    // A word without kanji gives nullopt, not its own text. Once there is a kanji, the whole word
    // is read, katakana included: 東京タワー becomes とうきょうたわー, with the long-vowel mark kept.
    const Row rows[] = {
        {.name = "kanji", .word = u"東京"_s, .expected = u"とうきょう"_s},
        {.name = "kanji and katakana in one reading", .word = u"東京タワー"_s, .expected = u"とうきょうたわー"_s},
        {.name = "kanji with okurigana", .word = u"新しい"_s, .expected = u"あたらしい"_s},
        {.name = "surrounding spaces and line breaks", .word = u" \u3000会議\n"_s, .expected = u"かいぎ"_s},
        // No kanji, nothing to propose
        {.name = "hiragana", .word = u"ひらがな"_s, .expected = std::nullopt},
        {.name = "katakana", .word = u"カタカナ"_s, .expected = std::nullopt},
        {.name = "latin", .word = u"Veskaro"_s, .expected = std::nullopt},
        {.name = "blank", .word = u" \n"_s, .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JapaneseReading::hiragana(row.word), row.expected);
    }
}

TEST(JapaneseReadingTest, ReadsOnManyThreadsAtOnce)
{
    // One dictionary serves every thread; each reading has its own lattice.
    QStringList words;
    // Even places hold 会議室 and odd ones 東京, so neighbouring calls expect different readings and a
    // result that leaked between threads would show up.
    for (int k = 0; k < 400; ++k)
        words.append(k % 2 ? u"東京"_s : u"会議室"_s);
    // blockingMapped returns the results in the order of the input, which lets the loop below
    // compare by index.
    const QList<std::optional<QString>> readings =
        QtConcurrent::blockingMapped(words, [](const QString& w) { return JapaneseReading::hiragana(w); });
    for (qsizetype k = 0; k < words.size(); ++k)
        ASSERT_EQ(readings[k], k % 2 ? u"とうきょう"_s : u"かいぎしつ"_s) << k;
}

TEST(JapaneseReadingTest, CountsKanjiOfEveryBlock)
{
    struct Row {
        const char* name;
        QString text;
        bool expected;
    };
    // U+20B9F takes two UTF-16 units, so a check that looks at single QChars would miss it. The
    // marks ー and 々 do not count as kanji.
    const Row rows[] = {
        {.name = "unified", .text = u"a漢"_s, .expected = true},
        {.name = "extension A", .text = u"\u3400"_s, .expected = true},
        {.name = "compatibility", .text = u"\uFA19"_s, .expected = true},
        {.name = "outside the BMP", .text = u"\U00020B9F"_s, .expected = true}, // 𠮟
        {.name = "kana and marks", .text = u"かなカナー々"_s, .expected = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JapaneseReading::containsKanji(row.text), row.expected);
    }
}

class JapaneseReaderSetupTest : public testing::TempDirTest {};

TEST_F(JapaneseReaderSetupTest, SaysInJapaneseWhatIsMissing)
{
    // Must run before the first writeFile: the missing configuration can only be reported while
    // mecabrc does not exist.
    const auto noConfig = JapaneseReader::open(path(u"mecabrc"_s));
    ASSERT_FALSE(noConfig.hasValue());
    EXPECT_EQ(noConfig.error().kind, ReadingError::Kind::ConfigurationMissing);
    EXPECT_TRUE(noConfig.error().description().contains(u"mecab-ipadic-utf8"_s));

    // The configuration is now readable but names a directory that was never created, so the error
    // kind moves on from ConfigurationMissing to DictionaryMissing.
    writeFile(u"mecabrc"_s, "dicdir = " + path(u"no-dictionary"_s).toUtf8() + "\n");
    const auto noDictionary = JapaneseReader::open(path(u"mecabrc"_s));
    ASSERT_FALSE(noDictionary.hasValue());
    EXPECT_EQ(noDictionary.error().kind, ReadingError::Kind::DictionaryMissing);
    EXPECT_EQ(noDictionary.error().description(),
              u"日本語の読みに使う辞書（MeCab の IPADIC）が見つかりません。mecab-ipadic-utf8 パッケージをインストールしてください"_s);

    // The EUC-JP build of IPADIC would read every word as garbage.
    if (QFile::exists(u"/var/lib/mecab/dic/ipadic/sys.dic"_s)) {
        // Overwrites the same mecabrc with a dictionary that does exist, so open gets as far as
        // its encoding. The check above skips this part on machines without that build.
        writeFile(u"mecabrc"_s, "dicdir = /var/lib/mecab/dic/ipadic\n");
        const auto euc = JapaneseReader::open(path(u"mecabrc"_s));
        ASSERT_FALSE(euc.hasValue());
        EXPECT_EQ(euc.error().kind, ReadingError::Kind::DictionaryNotUtf8);
    }
}

} // namespace
} // namespace veskaro
