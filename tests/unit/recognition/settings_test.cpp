// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core//dictionary/user_dictionary.h"
#include "core/kit/clock.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/key_terms.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/temp_dir.h"

namespace veskaro {
namespace {

// Checks that stored settings and a saved user dictionary turn into clean input for the
// recogniser. The address test writes to fake defaults and reads the address back after each
// write; a value that does not parse to an address with a host falls back to the standard one. The
// keyterm test saves a dictionary file in a temporary folder and reads the candidate words from
// the same dictionary object.
TEST(ElevenLabsSettingsTest, BaseAddressComesFromTheSettingOrTheDefault)
{
    FakeUserDefaults defaults;
    // This must come before the loop, while the fresh defaults hold nothing under the key.
    EXPECT_EQ(ElevenLabsEngine::baseAddress(defaults), QUrl(QStringLiteral("https://api.elevenlabs.io")));
    const struct {
        const char* stored;
        const char* expected;
    } rows[] = {
        {"https://eu.example.com", "https://eu.example.com"},
        {" http://127.0.0.1:8080 \n", "http://127.0.0.1:8080"},
        {"not a url", "https://api.elevenlabs.io"},
        {"", "https://api.elevenlabs.io"},
        {"https://", "https://api.elevenlabs.io"},
    };
    for (const auto& row : rows) {
        defaults.setString(ElevenLabsEngine::baseAddressSettingKey, QString::fromLatin1(row.stored));
        EXPECT_EQ(ElevenLabsEngine::baseAddress(defaults), QUrl(QString::fromLatin1(row.expected))) << row.stored;
    }
    // A value of the wrong type under the same key also gives the default address, not an error.
    defaults.setBool(ElevenLabsEngine::baseAddressSettingKey, true);
    EXPECT_EQ(ElevenLabsEngine::baseAddress(defaults), QUrl(QStringLiteral("https://api.elevenlabs.io")));
}

class KeytermSourceTest : public testing::TempDirTest {};

TEST_F(KeytermSourceTest, DictionaryHintsAndContextWordsBecomeTheCandidates)
{
    FakeUserDefaults defaults;
    VirtualClock clock;
    UserContentNotifications notifications;
    UserDictionary dictionary(path(QStringLiteral("dictionary.json")), defaults, clock, notifications);
    UserDictionary::File file = UserDictionary::File::empty();
    file.hints = QList<UserDictionary::Hint>{{QStringLiteral(" 議事録 "), std::nullopt, std::nullopt},
                                             {QStringLiteral("Veskaro"), QStringLiteral("べすかろ"), std::nullopt}};
    file.contextWords = QStringList{QStringLiteral("議事録"), QStringLiteral(" "), QStringLiteral("Anthropic")};
    ASSERT_TRUE(dictionary.save(file));
    // Padding is trimmed, so the hint and the context word 議事録 merge into one, and the blank word
    // is dropped. The reading べすかろ is not a candidate. The order is by character code, not by
    // position in the file.
    EXPECT_EQ(ScribeKeyterms::measuringDictionaryHints(dictionary).words,
              (QStringList{QStringLiteral("Anthropic"), QStringLiteral("Veskaro"), QStringLiteral("議事録")}));
}

} // namespace
} // namespace veskaro
