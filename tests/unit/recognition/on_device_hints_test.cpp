// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/recognition/on_device/on_device_hints.h"

namespace veskaro {
namespace {

using OnDeviceHints::DictionaryHint;

// Merges five sources of hint words into one list for the recogniser, cut off at a limit.
// Dictionary words come first, each followed by its reading, then the legacy words, snippet
// triggers, screen words and replacement rules. Texts are trimmed, and blanks and repeats are
// dropped, so a repeat keeps its earliest place. The first test looks at what the limit leaves,
// and the second goes through the cleaning rules row by row.
TEST(OnDeviceHintsTest, DictionaryHintsAndTheirReadingsComeFirst)
{
    QList<DictionaryHint> hints;
    // Ten words with ten readings make 20 texts, more than the limit of 15, so nothing from the
    // four later sources gets in.
    for (int i = 1; i <= 10; ++i)
        hints.append({QStringLiteral("語%1").arg(i), QStringLiteral("ご%1").arg(i)});
    const QStringList selected = OnDeviceHints::select(hints, {QStringLiteral("旧語")}, {QStringLiteral("署名")},
                                                       {QStringLiteral("画面語")}, {QStringLiteral("置換")}, 15);
    ASSERT_EQ(selected.size(), 15);
    EXPECT_EQ(selected.first(2), (QStringList{QStringLiteral("語1"), QStringLiteral("ご1")}));
    // Seven pairs fill 14 places and the last one goes to the eighth word. The limit counts texts
    // and not pairs, so "ご8" is cut off.
    EXPECT_EQ(selected.last(), QStringLiteral("語8"));
}

TEST(OnDeviceHintsTest, BlanksAndRepeatsAreDroppedInPriorityOrder)
{
    // The defaults let a row name just the sources it is about; the others stay empty.
    struct Row {
        const char* name;
        QList<DictionaryHint> hints = {};
        QStringList legacy = {};
        QStringList snippets = {};
        QStringList screen = {};
        QStringList rules = {};
        int limit = 15;
        QStringList expected = {};
    };
    // The ideographic space U+3000 counts as blank like an ordinary one. In the row on order, the
    // limit of 3 also cuts off the fourth source.
    const Row rows[] = {
        {.name = "blank word drops its reading too",
         .hints = {{QStringLiteral(" \u3000"), QStringLiteral("よみ")}, {QStringLiteral("語"), std::nullopt}},
         .limit = 15, .expected = {QStringLiteral("語")}},
        {.name = "reading equal to its word once",
         .hints = {{QStringLiteral("かな"), QStringLiteral("かな")}}, .limit = 15, .expected = {QStringLiteral("かな")}},
        {.name = "blank reading skipped", .hints = {{QStringLiteral("語"), QStringLiteral("  ")}}, .limit = 15,
         .expected = {QStringLiteral("語")}},
        {.name = "trimmed trigger taken once, at the earlier place",
         .snippets = {QStringLiteral(" 議事録 ")}, .screen = {QStringLiteral("Kubernetes"), QStringLiteral("議事録")},
         .limit = 15, .expected = {QStringLiteral("議事録"), QStringLiteral("Kubernetes")}},
        {.name = "canonically equivalent texts are one",
         .legacy = {QStringLiteral("ガ")}, .rules = {QStringLiteral("カ\u3099")}, // U+30AC vs カ + combining dakuten
         .limit = 15, .expected = {QStringLiteral("ガ")}},
        {.name = "sources in order", .legacy = {QStringLiteral("a")}, .snippets = {QStringLiteral("b")},
         .screen = {QStringLiteral("c")}, .rules = {QStringLiteral("d")}, .limit = 3,
         .expected = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {.name = "all empty", .limit = 15, .expected = {}},
        {.name = "limit zero", .legacy = {QStringLiteral("a")}, .limit = 0, .expected = {}},
        {.name = "negative limit", .legacy = {QStringLiteral("a")}, .limit = -1, .expected = {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OnDeviceHints::select(row.hints, row.legacy, row.snippets, row.screen, row.rules, row.limit),
                  row.expected);
    }
}

} // namespace
} // namespace veskaro
