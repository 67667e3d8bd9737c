// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/recognition/engine_kind.h"

namespace veskaro {
namespace {

// Pins the mapping between engine kinds and their raw strings in both directions, then the kinds'
// order, cloud flag and labels.
TEST(EngineKindTest, OnlyTheExactRawValuesMakeAKind)
{
    struct Row {
        const char* name;
        QString raw;
        std::optional<EngineKind> expected;
    };
    // Matching neither folds case nor trims: "Apple" and " elevenlabs" are one character away from
    // accepted values and still give nullopt, as does a null QString.
    const Row rows[] = {
        {.name = "on device", .raw = QStringLiteral("apple"), .expected = EngineKind::OnDevice},
        {.name = "cloud", .raw = QStringLiteral("elevenlabs"), .expected = EngineKind::ElevenLabsScribe},
        {.name = "other case", .raw = QStringLiteral("Apple"), .expected = std::nullopt},
        {.name = "empty", .raw = QString(), .expected = std::nullopt},
        {.name = "padded", .raw = QStringLiteral(" elevenlabs"), .expected = std::nullopt},
        {.name = "other word", .raw = QStringLiteral("whisper"), .expected = std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(engineKindFromRaw(row.raw), row.expected);
    }
    // The round trip covers each listed kind, so one added to kAllEngineKinds that shares
    // another's raw string, or whose string is not parsed back, fails here.
    for (EngineKind k : kAllEngineKinds)
        EXPECT_EQ(engineKindFromRaw(rawValue(k)), k);
}

TEST(EngineKindTest, PickerListsTheOnDeviceEngineFirstAndOnlyTheCloudOneSendsAudio)
{
    EXPECT_EQ(kAllEngineKinds[0], EngineKind::OnDevice);
    EXPECT_FALSE(isCloud(EngineKind::OnDevice));
    EXPECT_TRUE(isCloud(EngineKind::ElevenLabsScribe));
    // The label is compared in full, so rewording it means changing this line too.
    EXPECT_EQ(displayName(EngineKind::ElevenLabsScribe), QStringLiteral("ElevenLabs Scribe v2（クラウド・高精度）"));
    EXPECT_NE(displayName(EngineKind::OnDevice), displayName(EngineKind::ElevenLabsScribe));
}

} // namespace
} // namespace veskaro
