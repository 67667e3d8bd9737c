// SPDX-License-Identifier: MIT
// A newcomer's first start of the real program: a fresh home with no
// settings, the setup checklist opening by itself, recognition made ready by
// a speech model in the models folder (a generated one, wired to say one
// word), and a first dictation into the checklist's try field, which then
// says the setup is complete.
#include <gtest/gtest.h>

#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/wait.h"
#include "support/whisper_test_model.h"

namespace veskaro::e2e {
namespace {

const QString kChecklist = QStringLiteral("Veskaro はじめの設定");
const QString kTryField = QStringLiteral("ここに、話した言葉が入ります");
const QString kToggleKeys = QStringLiteral("ctrl+shift+space");
// Decoding stops after this many tokens: the word that often, plus one.
constexpr int kTokens = 2;

class FirstRunEndToEnd : public ::testing::Test {
protected:
    std::string diagnostics()
    {
        const QString text =
            QStringLiteral("\n--- log\n") + program.log() + QStringLiteral("--- output\n") + program.output();
        return text.toStdString();
    }

    ProgramUnderTest program; // a fresh home
};

TEST_F(FirstRunEndToEnd, ANewcomersFirstDictationLandsInTheChecklistsTryField)
{
    ASSERT_TRUE(program.isValid());
    // As after the checklist's download: a model in the models folder.
    ASSERT_NO_FATAL_FAILURE(installGeneratedModelFile());
    {
        // Only what no window offers: the generated model must end its text,
        // and decoding threads must not outnumber the cores other builds leave.
        JsonFileUserDefaults defaults;
        defaults.setInt(QStringLiteral("onDeviceSpeech.maxTokens"), kTokens);
        defaults.setInt(QStringLiteral("onDeviceSpeech.threads"), 2);
        ASSERT_TRUE(defaults.flush());
    }
    const QString speech = program.home() + QStringLiteral("/utterance.wav");
    ASSERT_TRUE(writeJapaneseSpeech(QStringLiteral("はじめまして"), speech));
    const double speechSeconds = recordedSeconds(speech);
    ASSERT_GT(speechSeconds, 0.5);

    ASSERT_TRUE(program.start()) << diagnostics();
    const qint64 pid = program.pid();
    ASSERT_TRUE(testing::waitFor([&] { return visibleWindowTitled(kChecklist).has_value(); }, 10000))
        << "a first start opens the checklist by itself" << diagnostics();
    ASSERT_TRUE(testing::waitFor([&] { return showsText(pid, kChecklist, QStringLiteral("下の欄で試せます。")); }, 10000))
        << "the try step waits for the user" << diagnostics();
    ASSERT_TRUE(clickControl(pid, kChecklist, kTryField)) << "the try field takes the focus" << diagnostics();

    ASSERT_TRUE(pressKeys(kToggleKeys));
    ASSERT_TRUE(testing::waitFor([&] { return isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "the hot key started no recording" << diagnostics();
    QString recording;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            const QStringList wavs = program.historyFiles(QStringLiteral("wav"));
            recording = wavs.isEmpty() ? QString() : program.historyFolder() + QLatin1Char('/') + wavs.first();
            return !recording.isEmpty();
        },
        5000))
        << diagnostics();
    const double heldBefore = recordedSeconds(recording);
    ASSERT_TRUE(feedVirtualMicrophone(speech));
    ASSERT_TRUE(testing::waitFor([&] { return recordedSeconds(recording) >= heldBefore + speechSeconds + 0.2; }, 15000))
        << "the recording did not take the utterance in" << diagnostics();
    ASSERT_TRUE(pressKeys(kToggleKeys));

    const QString expected = testing::whisperTestWord().repeated(kTokens + 1);
    std::optional<Control> field;
    EXPECT_TRUE(testing::waitFor(
        [&] {
            field = controlOf(pid, kChecklist, kTryField);
            return field && field->text == expected;
        },
        60000))
        << "the try field holds: " << (field ? field->text.toStdString() : std::string("(not found)")) << diagnostics();
    EXPECT_TRUE(testing::waitFor(
        [&] { return showsText(pid, kChecklist, QStringLiteral("声で文字が入りました。ここまでで準備は完了です。")); },
        10000))
        << "the checklist says the setup is complete" << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
