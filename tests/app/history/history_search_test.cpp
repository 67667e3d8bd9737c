// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/history/history_search.h"

namespace veskaro {
namespace {

// The text is optional, so std::nullopt stands for a recording without text, which is not the same
// as one whose text is empty.
HistoryModel::Entry entry(const char* id, std::optional<QString> text)
{
    HistoryModel::Entry e;
    e.id = QString::fromUtf8(id);
    e.text = std::move(text);
    return e;
}

// Keeps the list order, so the joined string a row expects checks both which entries were found
// and in what order.
QStringList ids(const QList<HistoryModel::Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.id;
    return out;
}

TEST(HistorySearchTest, FindsRecordingsWhoseTextHoldsTheQuery)
{
    const QList<HistoryModel::Entry> entries{
        entry("a", QStringLiteral("明日の会議はMeetで")),
        entry("b", QStringLiteral("ｍｅｅｔｉｎｇ の資料")), // full-width letters
        entry("c", QStringLiteral("カナの文")),
        entry("d", std::nullopt), // no text: found only by the empty query
        entry("e", QStringLiteral("Straße")),
    };
    // Width and letter case are folded on both sides: MEET finds "Meet" in a and the full-width
    // letters in b. Kana is not folded, so hiragana かな must not find the katakana in c. A query
    // made only of blanks, U+3000 included, counts as empty and so also returns d, which has no
    // text.
    struct Row {
        const char* name;
        QString query;
        const char* expected; // ids, joined by ","
    } rows[] = {
        {.name = "empty finds all, in order", .query = QString(), .expected = "a,b,c,d,e"},
        {.name = "spaces only finds all", .query = QStringLiteral(" \u3000\n"), .expected = "a,b,c,d,e"},
        {.name = "japanese substring", .query = QStringLiteral("会議"), .expected = "a"},
        {.name = "case ignored", .query = QStringLiteral("MEET"), .expected = "a,b"},
        {.name = "full-width query finds half-width", .query = QStringLiteral("ＭＥＥＴ"), .expected = "a,b"},
        {.name = "surrounding spaces ignored", .query = QStringLiteral("  資料 "), .expected = "b"},
        {.name = "kana compared as written", .query = QStringLiteral("かな"), .expected = ""},
        {.name = "no match", .query = QStringLiteral("存在しない"), .expected = ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No matches join to an empty string, which is what the last two rows expect.
        EXPECT_EQ(ids(HistorySearch::filter(entries, row.query)).join(QLatin1Char(',')), QString::fromUtf8(row.expected));
    }
}

} // namespace
} // namespace veskaro
