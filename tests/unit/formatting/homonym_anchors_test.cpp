// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/homonym_anchors.h"
#include "core/formatting/screen_context.h"

namespace veskaro {
namespace {

// Exercises two helpers that turn surrounding text into formatter context: one picks out short
// kanji words, most frequent first, and the other joins the application, window and excerpt into
// prompt lines. Both are called directly with literal text and their complete result is compared.
// Order matters in the word list, because the limit cuts from its end.
TEST(HomonymAnchorsTest, KeepsShortKanjiWordsByFrequency)
{
    struct Row {
        const char* name;
        QString text;
        int limit;
        QStringList expected;
    };
    // Runs of two to four kanji are kept, and a run of five is dropped whole, not trimmed. In the
    // counting row 会議 and 議事録 both occur twice and 資料 once; the tie goes to the word seen first.
    const Row rows[] = {
        {"no kanji", QStringLiteral("ひらがなとカタカナだけ"), 30, {}},
        {"single kanji between kana", QStringLiteral("今は雨が降る"), 30, {}},
        {"five kanji dropped whole", QStringLiteral("東京都庁舎前の話"), 30, {}},
        {"four kanji kept", QStringLiteral("東京都庁の話"), 30, {QStringLiteral("東京都庁")}},
        {"run starting with 々 dropped", QStringLiteral("あ々々と時々"), 30, {QStringLiteral("時々")}},
        {"counts, ties by first appearance",
         QStringLiteral("会議と資料と議事録、会議と議事録"), 30,
         {QStringLiteral("会議"), QStringLiteral("議事録"), QStringLiteral("資料")}},
        {"limit 0", QStringLiteral("会議の資料"), 0, {}},
        {"negative limit", QStringLiteral("会議の資料"), -1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(HomonymAnchors::extract(row.text, row.limit), row.expected);
    }
}

TEST(HomonymAnchorsTest, LimitKeepsTheMostFrequent)
{
    // 35 distinct two-kanji words; the last five appear twice.
    const QString first = QStringLiteral("一二三四五六七八九十百千万億兆");
    QStringList words;
    // Each word is two numerals plus 語. For i = 16 the indexes are 1 and (1 + 16) % 15 = 2, giving
    // 二三語.
    for (int i = 0; i < 35; ++i)
        words << QString(first[i % 15]) + QString(first[(i / 15 + i) % 15]) + QStringLiteral("語");
    words.removeDuplicates();
    // There must be more words than the limit of 30, or nothing would be cut.
    ASSERT_GE(words.size(), 31);
    QString text = words.join(QStringLiteral("と"));
    for (int i = 0; i < 5; ++i)
        text += QStringLiteral("と") + words[words.size() - 1 - i];
    const QStringList anchors = HomonymAnchors::extract(text, 30);
    ASSERT_EQ(anchors.size(), 30);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(anchors.mid(0, 5).contains(words[words.size() - 1 - i]));
    // After the five repeated words, the words seen once follow in text order.
    EXPECT_EQ(anchors[5], words[0]);
}

TEST(ScreenContextTest, PromptTextJoinsTheLinesThatApply)
{
    ScreenContext c;
    EXPECT_EQ(c.promptText(), QString());
    // An application name that is present but empty still prints its label, whereas an empty
    // window title further down drops its line.
    c.appName = QString();
    // 300 characters go in and 200 come out.
    c.windowTitle = QString(300, QLatin1Char('t'));
    c.excerpt = QStringLiteral("本文");
    EXPECT_EQ(c.promptText(), QStringLiteral("アプリ: \nウィンドウ: ") + QString(200, QLatin1Char('t')) +
                                  QStringLiteral("\n本文"));
    c.appName.reset();
    c.windowTitle = QString();
    EXPECT_EQ(c.promptText(), QStringLiteral("本文"));
}

} // namespace
} // namespace veskaro
