// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/privacy_status.h"

namespace veskaro {
namespace {

// Checks how settings become a privacy status and which Japanese wording that status shows. The
// first test copies a base configuration and changes a few fields per copy, so a failing row
// points at the field that fromSettings misjudged. The second compares detail and menu line for
// ready-made statuses, then calls evaluate directly. The rows share no state.
TEST(PrivacyStatusTest, FromSettings)
{
    using S = PrivacyStatus::Settings;
    struct Row {
        const char* name;
        S settings;
        PrivacyStatus expected;
    };
    const S claude{.recognitionInCloud = false, .formatterEnabled = true,
                   .formatterEngine = FormatterEngineKind::Claude, .claudeKeyPresent = true};
    S claudeDeep = claude;
    claudeDeep.deepContextEnabled = true;
    S claudeOff = claude;
    claudeOff.formatterEnabled = false;
    // Audio, text and screen context are all switched to the cloud here, so the row passes if
    // fullyOnDevice overrides the three together.
    S fully = claudeDeep;
    fully.fullyOnDevice = true;
    fully.recognitionInCloud = true;
    S noKey = claude;
    noKey.claudeKeyPresent = false;
    S numbersNoCommands = claude;
    numbersNoCommands.modeIsNumbers = true;
    S numbersCommands = numbersNoCommands;
    numbersCommands.spokenCommandsEnabled = true;
    // Unset fields keep their defaults. The expected cloud(true, false, false) relies on default
    // formatter settings that send no text and on recogniser consent counting as given until it is
    // cleared.
    const S scribe{.recognitionInCloud = true};
    S scribeUnconsented = scribe;
    scribeUnconsented.recogniserConsented = false;
    S unconsentedClaude = claude;
    unconsentedClaude.anthropicConsented = false;
    const Row rows[] = {
        {"fully on device wins", fully, PrivacyStatus::onDevice()},
        {"on-device recogniser, Claude with key", claude, PrivacyStatus::cloud(false, true, false)},
        {"screen context follows deep context", claudeDeep, PrivacyStatus::cloud(false, true, true)},
        {"formatting off", claudeOff, PrivacyStatus::onDevice()},
        {"no Claude key", noKey, PrivacyStatus::onDevice()},
        {"numbers mode without spoken commands", numbersNoCommands, PrivacyStatus::onDevice()},
        {"numbers mode with spoken commands", numbersCommands, PrivacyStatus::cloud(false, true, false)},
        {"cloud recogniser, formatting off", scribe, PrivacyStatus::cloud(true, false, false)},
        {"cloud recogniser without consent", scribeUnconsented, PrivacyStatus::onDevice()},
        {"Claude without consent counts as on-device", unconsentedClaude, PrivacyStatus::onDevice()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PrivacyStatus::fromSettings(row.settings), row.expected);
    }
}

TEST(PrivacyStatusTest, Texts)
{
    struct Row {
        PrivacyStatus status;
        const char* detail;
        const char* menuLine;
    };
    // A service name in brackets appears when audio or text goes out without the other; with both,
    // the names drop out. Screen context alone has no wording, so the menu line ends at its colon.
    const Row rows[] = {
        {PrivacyStatus::onDevice(), "この録音では音声・文章とも外に出ません", "🔒 オンデバイス完結"},
        {PrivacyStatus::cloud(true, false, false), "音声（Scribe）", "☁️ クラウド送信：音声（Scribe）"},
        {PrivacyStatus::cloud(false, true, true), "文章（Claude）＋画面文脈", "☁️ クラウド送信：文章（Claude）＋画面文脈"},
        {PrivacyStatus::cloud(true, true, true), "音声＋文章＋画面文脈", "☁️ クラウド送信：音声＋文章＋画面文脈"},
        {PrivacyStatus::cloud(false, false, true), "", "☁️ クラウド送信："},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.menuLine);
        EXPECT_EQ(row.status.detail(), QString::fromUtf8(row.detail));
        EXPECT_EQ(row.status.menuLine(), QString::fromUtf8(row.menuLine));
    }
    // The first argument is true for an on-device recogniser, the inverse of cloud's first. Deep
    // context without cloud formatting sends nothing, so its flag is dropped.
    EXPECT_EQ(PrivacyStatus::evaluate(true, false, true), PrivacyStatus::onDevice());
    EXPECT_EQ(PrivacyStatus::evaluate(false, false, false), PrivacyStatus::cloud(true, false, false));
}

} // namespace
} // namespace veskaro
