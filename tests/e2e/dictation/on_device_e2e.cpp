// SPDX-License-Identifier: MIT
// Dictations recognised on the device by the real program: a generated
// speech model (random weights, wired to say one word) lies in the models
// folder, and what lands in the field is exactly the recogniser's text. The
// stand-in cloud server hears nothing: not with the on-device engine chosen,
// not in privacy mode, not for a password field while the cloud is chosen
// (there the text waits on the clipboard, and the test pastes it).
#include <gtest/gtest.h>

#include "app/settings/settings_keys.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/busy_machine.h"
#include "support/fields_window_process.h"
#include "support/wait.h"
#include "support/whisper_test_model.h"
#include "support/zenity_entry.h"

namespace veskaro::e2e {
namespace {

// Decoding stops after this many tokens: the word that often, plus one.
constexpr int kTokens = 2;

QString expectedText()
{
    return testing::whisperTestWord().repeated(kTokens + 1);
}

class OnDeviceDictation : public DictationFixture {
protected:
    void SetUp() override
    {
        DictationFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(installGeneratedModel(kTokens));
    }
    void choose(const QString& engine, bool privacy)
    {
        JsonFileUserDefaults defaults;
        defaults.setString(SettingsKeys::engineKind, engine);
        defaults.setBool(SettingsKeys::fullyOnDevice, privacy);
        ASSERT_TRUE(defaults.flush());
    }
    void dictateInto(const QString& field)
    {
        ASSERT_TRUE(program.start()) << diagnostics();
        testing::FieldsWindow window(field);
        ASSERT_TRUE(window.waitReady());
        ASSERT_NO_FATAL_FAILURE(dictate());
        if (field == QStringLiteral("password")) {
            // A password field is never typed into: the text waits, concealed,
            // on the clipboard for the user's own Ctrl+V.
            ASSERT_TRUE(testing::waitFor(
                [&] { return program.log().contains(QStringLiteral("経路=パスワード欄")); }, 60000))
                << diagnostics();
            ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+v")));
        }
        EXPECT_TRUE(window.waitForText(field, expectedText(), 60000))
            << "field holds: " << window.text(field).toStdString() << diagnostics();
        EXPECT_TRUE(server.requests().empty()) << diagnostics();
        EXPECT_TRUE(program.quit()) << diagnostics();
    }
};

// The text of a dictation with no cap but the one from the recording's
// length: the model's word, as often as the recording allows.
bool isTheWordRepeated(const QString& text)
{
    const QString word = testing::whisperTestWord();
    return !text.isEmpty() && text == word.repeated(text.size() / word.size());
}

// As a new user has it: no cap on decoding and the default threads, so the
// random-weight model's every final text fails its check and is decoded
// again inside the finish's wait. With every core busy the text still lands:
// in a GTK entry, and for a password field concealed on the clipboard.
class OnDeviceDictationByDefault : public OnDeviceDictation {
protected:
    void SetUp() override
    {
        OnDeviceDictation::SetUp();
        if (HasFatalFailure())
            return;
        JsonFileUserDefaults defaults;
        defaults.remove(QStringLiteral("onDeviceSpeech.maxTokens"));
        defaults.remove(QStringLiteral("onDeviceSpeech.threads"));
        ASSERT_TRUE(defaults.flush());
    }
};

TEST_F(OnDeviceDictationByDefault, OnABusyMachineTheTextLandsInAGtkEntryAndAPasswordField)
{
    if (!testing::ZenityEntry::installed())
        GTEST_SKIP() << "zenity (the GTK entry) is not installed";
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("apple"), /*privacy=*/false));
    ASSERT_TRUE(program.start()) << diagnostics();
    const testing::BusyMachine busy;
    ASSERT_GT(busy.count(), 0u);
    {
        const QString title = QStringLiteral("VeskaroBusyGtk");
        testing::ZenityEntry entry(QProcessEnvironment::systemEnvironment(), title);
        std::optional<quint32> window;
        ASSERT_TRUE(testing::waitFor([&] { return (window = visibleWindowTitled(title)).has_value(); }, 20000));
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                    QString::number(*window)}));
        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_TRUE(testing::waitFor([&] { return program.log().contains(QStringLiteral("failed its check")); }, 30000))
            << diagnostics();
        EXPECT_FALSE(program.log().contains(QStringLiteral("認識がタイムアウトしました"))) << diagnostics();
        // zenity prints its entry's text as Return closes it.
        ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
        const QString typed = entry.output(20000).trimmed();
        EXPECT_TRUE(isTheWordRepeated(typed)) << "the GTK entry holds: " << typed.toStdString() << diagnostics();
    }
    {
        testing::FieldsWindow fields(QStringLiteral("password"));
        ASSERT_TRUE(fields.waitReady());
        ASSERT_NO_FATAL_FAILURE(dictate());
        ASSERT_TRUE(testing::waitFor(
            [&] { return program.log().contains(QStringLiteral("経路=パスワード欄")); }, 30000))
            << diagnostics();
        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+v")));
        EXPECT_TRUE(testing::waitFor([&] { return isTheWordRepeated(fields.text(QStringLiteral("password"))); }, 20000))
            << "the password field holds: " << fields.text(QStringLiteral("password")).toStdString() << diagnostics();
    }
    EXPECT_FALSE(program.log().contains(QStringLiteral("認識がタイムアウトしました"))) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

TEST_F(OnDeviceDictation, TheOnDeviceEngineTypesWhatItRecognised)
{
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("apple"), /*privacy=*/false));
    dictateInto(QStringLiteral("line"));
}

TEST_F(OnDeviceDictation, PrivacyModeRecognisesOnTheDeviceWithTheCloudChosen)
{
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("elevenlabs"), /*privacy=*/true));
    dictateInto(QStringLiteral("line"));
}

TEST_F(OnDeviceDictation, APasswordFieldIsRecognisedOnTheDeviceWithTheCloudChosen)
{
    ASSERT_NO_FATAL_FAILURE(choose(QStringLiteral("elevenlabs"), /*privacy=*/false));
    dictateInto(QStringLiteral("password"));
}

} // namespace
} // namespace veskaro::e2e
