// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include "core/recognition/on_device/whisper_library_log.h"

namespace veskaro {
namespace {

using namespace Qt::Literals::StringLiterals;

// whisper.cpp's own lines: routine ones stay out of the log (a dictation
// wrote 630 "unknown token" lines and a "failed to decode" at every stop),
// the rest go in once, marked as the library's words.
TEST(WhisperLibraryLogTest, KeepsOnlyTheLibrarysErrorsThatMatter)
{
    struct Row {
        const char* name;
        bool isError;
        QString text;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        // Left out
        {.name = "a hint byte without a token", .isError = true, .text = u"unknown token\n"_s, .expected = std::nullopt},
        {.name = "a pass stopped at the stop", .isError = true,
         .text = u"whisper_full_with_state: failed to decode\n"_s, .expected = std::nullopt},
        {.name = "an encoder stopped", .isError = true, .text = u"whisper_full_with_state: failed to encode\n"_s,
         .expected = std::nullopt},
        {.name = "progress", .isError = false, .text = u"whisper_init_state: kv self size = 6.29 MB\n"_s,
         .expected = std::nullopt},
        {.name = "an empty line", .isError = true, .text = u"\n"_s, .expected = std::nullopt},
        // Kept
        {.name = "a real failure", .isError = true,
         .text = u"whisper_init_state: failed to allocate memory for the kv cache\n"_s,
         .expected = u"whisper.cpp のエラー（原文）: whisper_init_state: failed to allocate memory for the kv cache"_s},
        {.name = "a word that only contains the routine text", .isError = true,
         .text = u"whisper_model_load: unknown token type 9\n"_s,
         .expected = u"whisper.cpp のエラー（原文）: whisper_model_load: unknown token type 9"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WhisperLibraryLog::lineFor(row.isError, row.text), row.expected);
    }
}

} // namespace
} // namespace veskaro
