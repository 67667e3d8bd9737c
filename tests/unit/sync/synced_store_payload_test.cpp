// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/sync/synced_store_payload.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using Snippet = SnippetStore::Snippet;

// Pins the canonical bytes of the synced stores and the change hash taken over them. Snippets and
// format modes are bare arrays, while the dictionary is an object. Peers compare hashes, so equal
// content must serialise to equal bytes whatever member order it arrived in; decoding and writing
// again provides that. Round trips and wrong shapes cover the decoders.
TEST(SyncedStorePayloadTest, EmptySnippetStoreIsTwoBracketsAndHashedAsSuch)
{
    const QByteArray payload = SyncedStorePayload::canonical(QList<Snippet>{});
    EXPECT_EQ(payload, QByteArray("[]"));
    // A fixed expected value catches a change to the hash itself, which comparing two computed
    // hashes would miss.
    EXPECT_EQ(SyncedStorePayload::changeHash(payload),
              u"4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945"_s);
}

TEST(SyncedStorePayloadTest, CanonicalFormIsCompactSortedUnescapedUtf8)
{
    // Times are written as seconds since 2001-01-01 UTC, which is 978307200 in Unix time, so ten
    // seconds later becomes 10. The unset comment is left out instead of written as null, and the
    // slash stays unescaped.
    const QList<Snippet> snippets{Snippet{.trigger = u"住所"_s, .content = u"東京都/千代田区"_s, .comment = std::nullopt,
                                          .updatedAt = QDateTime::fromSecsSinceEpoch(978'307'200 + 10, QTimeZone::utc())}};
    EXPECT_EQ(QString::fromUtf8(SyncedStorePayload::canonical(snippets)),
              uR"([{"content":"東京都/千代田区","trigger":"住所","updatedAt":10}])"_s);

    // The empty instructions still appear as an empty string; only unset optionals are left out.
    const QList<CustomFormatMode> modes{CustomFormatMode{.id = u"A"_s, .name = u"議事録"_s, .iconEmoji = u"📝"_s,
                                                         .promptInstructions = u""_s, .allowsRestructuring = true,
                                                         .introducesBlankLineParagraphs = false}};
    EXPECT_EQ(QString::fromUtf8(SyncedStorePayload::canonical(modes)),
              uR"([{"allowsRestructuring":true,"iconEmoji":"📝","id":"A",)"
              uR"("introducesBlankLineParagraphs":false,"name":"議事録","promptInstructions":""}])"_s);
}

TEST(SyncedStorePayloadTest, MemberOrderInAPeersPayloadDoesNotChangeTheHash)
{
    // Two devices hold the same dictionary; one wrote its members in another order.
    const QByteArray a = R"({"rules":[{"pattern":"a","replacement":"b","isRegex":false}],"contextWords":["x"]})";
    const QByteArray b = R"({"contextWords":["x"],"rules":[{"isRegex":false,"replacement":"b","pattern":"a"}]})";
    // The raw bytes of the two differ, so hashing them directly would report a change where there
    // is none.
    const auto da = SyncedStorePayload::decodeDictionary(a);
    const auto db = SyncedStorePayload::decodeDictionary(b);
    ASSERT_TRUE(da && db);
    EXPECT_EQ(SyncedStorePayload::changeHash(SyncedStorePayload::canonical(*da)),
              SyncedStorePayload::changeHash(SyncedStorePayload::canonical(*db)));
}

TEST(SyncedStorePayloadTest, PayloadsRoundTripAndForeignShapesDoNotDecode)
{
    // The half second checks that fractions survive: 1700000000.5 in Unix time is 721692800.5 in
    // the payload, and a rounded time would break the equality below.
    UserDictionary::Rule rule{.pattern = u"てすと"_s, .replacement = u"テスト"_s, .isRegex = false,
                              .comment = std::nullopt, .enabled = true, .group = std::nullopt,
                              .updatedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc())};
    UserDictionary::File dictionary{.rules = {rule},
                                    .contextWords = QStringList{u"語"_s},
                                    .hints = QList<UserDictionary::Hint>{UserDictionary::Hint{
                                        .word = u"猫"_s, .reading = u"ねこ"_s, .updatedAt = std::nullopt}}};
    // The decoder returns an optional, so a failed decode fails this comparison as well.
    EXPECT_EQ(SyncedStorePayload::decodeDictionary(SyncedStorePayload::canonical(dictionary)), dictionary);

    const QList<Snippet> snippets{
        Snippet{.trigger = u"a"_s, .content = u"b"_s, .comment = u"c"_s, .updatedAt = std::nullopt}};
    EXPECT_EQ(SyncedStorePayload::decodeSnippets(SyncedStorePayload::canonical(snippets)), snippets);

    const QList<CustomFormatMode> modes{CustomFormatMode{.id = u"X"_s, .name = u"n"_s, .iconEmoji = u"⭐"_s,
                                                         .promptInstructions = u"p"_s, .allowsRestructuring = false,
                                                         .introducesBlankLineParagraphs = true}};
    EXPECT_EQ(SyncedStorePayload::decodeModes(SyncedStorePayload::canonical(modes)), modes);

    // A file-shaped object where a bare array belongs, and plain garbage.
    EXPECT_FALSE(SyncedStorePayload::decodeSnippets(R"({"snippets":[]})"));
    // The container is right but its entries are numbers, so one bad entry type refuses the list.
    EXPECT_FALSE(SyncedStorePayload::decodeModes("[1,2]"));
    // An empty array is a valid empty snippet store, but not a dictionary.
    EXPECT_FALSE(SyncedStorePayload::decodeDictionary("[]"));
}
