// SPDX-License-Identifier: MIT
// What the user changes in the program's own windows, typed there through
// XTest, reaches the next dictation: a replacement rule added in the
// dictionary window is saved by itself and applied to the next transcript,
// and a key pasted into the settings window (with the stray space a paste
// often brings) is stored trimmed in the session's key ring and sent to the
// speech-to-text service. What the user does not mean to change stays: the
// wheel over a setting scrolls past it, and Esc in an open drop-down closes
// the drop-down, not the window. The program's global keys hold in its own
// windows too: the start/stop key starts a recording while the settings
// window has the focus, and Esc then cancels the recording, not the window.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cloud_fakes.h"
#include "core/dictionary/user_dictionary.h"
#include "core/platform/secret_store.h"
#include "core/shell/key_ring.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/fields_window_process.h"
#include "support/wait.h"

namespace veskaro::e2e {
namespace {

using testing::HttpTestServer;

const QString kDictionaryTitle = QStringLiteral("Veskaro 辞書");
const QString kSettingsTitle = QStringLiteral("Veskaro 設定");
// The rows of the tray menu that open the two windows, counted in rows that
// can be chosen: start, copy, privacy mode, the mode submenu, history, the
// dictionary submenu (its first row opens the editor), …, help, settings.
constexpr int kDictionaryRow = 6;
constexpr int kSettingsRow = 11;

// The replacement rules in the dictionary file, pattern to replacement.
QList<std::pair<QString, QString>> storedRules()
{
    QFile file(UserDictionary::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<std::pair<QString, QString>> rules;
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& rule : top.value(QStringLiteral("rules")).toArray())
        rules.append({rule[QStringLiteral("pattern")].toString(), rule[QStringLiteral("replacement")].toString()});
    return rules;
}

// Closes the window as its close button would and waits until it is gone.
void closeWindowTitled(const QString& title)
{
    const auto window = visibleWindowTitled(title);
    ASSERT_TRUE(window.has_value()) << "no window titled " << title.toStdString();
    ASSERT_TRUE(closeWindow(*window));
    ASSERT_TRUE(testing::waitFor([&] { return !visibleWindowTitled(title).has_value(); }, 5000))
        << "the window " << title.toStdString() << " stayed open";
}

// The dictation's text is then the transcript after the fixed stages and the
// dictionary, with nothing asked of the Messages API.
void turnFormattingOff()
{
    JsonFileUserDefaults defaults;
    defaults.setBool(QStringLiteral("formatterEnabled"), false);
    ASSERT_TRUE(defaults.flush());
}

class EditsInWindowsEndToEnd : public DictationFixture {};

TEST_F(EditsInWindowsEndToEnd, RuleTypedIntoTheDictionaryWindowIsSavedAndAppliedToTheNextDictation)
{
    // Formatting off: the rule alone changes the transcript.
    ASSERT_NO_FATAL_FAILURE(turnFormattingOff());
    server.script("POST", kSpeechToTextPath,
                  {HttpTestServer::answer(200, speechToTextAnswer(QStringLiteral("テストveskaroテスト")))});
    ASSERT_TRUE(program.start()) << diagnostics();
    const auto rulesAtStart = storedRules();

    ASSERT_TRUE(program.chooseMenuRow(kDictionaryRow, QStringLiteral("dictionary-editor"), /*submenuRowsDown=*/0)) << diagnostics();
    // Enter in the left field moves to the right one; Enter there adds the rule.
    const QString patternField = QStringLiteral("誤認識される表記（例: ヴェスカロ）");
    ASSERT_TRUE(clickControl(program.pid(), kDictionaryTitle, patternField))
        << "the pattern field was not found or took no focus" << diagnostics();
    ASSERT_TRUE(typeText(QStringLiteral("veskaro")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(typeText(QStringLiteral("Veskaro")));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));

    // Saved by itself, without closing the window.
    auto expected = rulesAtStart;
    expected.append({QStringLiteral("veskaro"), QStringLiteral("Veskaro")});
    ASSERT_TRUE(testing::waitFor([&] { return storedRules() == expected; }, 5000))
        << "the dictionary file holds " << storedRules().size() << " rules" << diagnostics();
    ASSERT_NO_FATAL_FAILURE(closeWindowTitled(kDictionaryTitle));

    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), QStringLiteral("テストVeskaroテスト"), 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();
    EXPECT_TRUE(requestsTo(kMessagesPath).empty());
    EXPECT_EQ(storedRules(), expected);
    EXPECT_TRUE(program.quit()) << diagnostics();
}

TEST_F(EditsInWindowsEndToEnd, TheWheelAndEscInTheSettingsWindowChangeNothing)
{
    const QString threads = QStringLiteral("端末内認識のスレッド数");
    const QString threadsKey = QStringLiteral("onDeviceSpeech.threads");
    const auto storedThreads = [&] { return JsonFileUserDefaults().value(threadsKey); };
    ASSERT_TRUE(program.start()) << diagnostics();
    const qint64 pid = program.pid();
    ASSERT_TRUE(program.chooseMenuRow(kSettingsRow, QStringLiteral("settings"))) << diagnostics();
    ASSERT_TRUE(clickControl(pid, kSettingsTitle, QStringLiteral("上級設定"), TakesFocus::No)) << diagnostics();
    // The picker's accessible name is its current entry: it is found as the
    // control right of its label, on the label's line.
    std::optional<Control> label;
    ASSERT_TRUE(testing::waitFor([&] { return (label = textOf(pid, kSettingsTitle, threads)).has_value(); }, 10000))
        << "no thread picker on the advanced page" << diagnostics();
    const std::optional<Control> picker =
        Control{{label->where.x + label->where.width + 24, label->where.y, 8, label->where.height}, false, {}};
    const auto before = storedThreads();

    // A user scrolling the page with the pointer over the picker.
    ASSERT_TRUE(moveMouseTo(picker->where.x + picker->where.width / 2, picker->where.y + picker->where.height / 2));
    for (const char* button : {"5", "5", "4", "5"})
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::fromLatin1(button)}).has_value());
    testing::waitFor([] { return false; }, 500); // what the wheel would have written is written by then
    EXPECT_EQ(storedThreads(), before) << "the wheel changed a setting" << diagnostics();

    // Esc in the picker's open list closes the list; the window stays until the next Esc.
    const auto& open = picker;
    const int windowsBefore = int(visibleWindowsOfClass(QStringLiteral("veskaro")).value_or(QStringList()).size());
    ASSERT_TRUE(clickAt(open->where.x + open->where.width / 2, open->where.y + open->where.height / 2));
    ASSERT_TRUE(testing::waitFor(
        [&] { return visibleWindowsOfClass(QStringLiteral("veskaro")).value_or(QStringList()).size() > windowsBefore; },
        5000))
        << "the picker's list did not open" << diagnostics();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(testing::waitFor(
        [&] { return visibleWindowsOfClass(QStringLiteral("veskaro")).value_or(QStringList()).size() == windowsBefore; },
        5000))
        << "the list stayed open" << diagnostics();
    testing::waitFor([] { return false; }, 300);
    EXPECT_TRUE(visibleWindowTitled(kSettingsTitle).has_value()) << "Esc in the list closed the window" << diagnostics();
    EXPECT_EQ(storedThreads(), before) << diagnostics();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(testing::waitFor([&] { return !visibleWindowTitled(kSettingsTitle).has_value(); }, 5000))
        << "Esc with no list open closes the window" << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

TEST_F(EditsInWindowsEndToEnd, TheStartKeyAndEscWorkWhileTheSettingsWindowHasTheFocus)
{
    ASSERT_TRUE(program.start()) << diagnostics();
    const qint64 pid = program.pid();
    ASSERT_TRUE(program.chooseMenuRow(kSettingsRow, QStringLiteral("settings"))) << diagnostics();
    const std::optional<quint32> settings = visibleWindowTitled(kSettingsTitle);
    ASSERT_TRUE(settings.has_value()) << diagnostics();
    const auto focused = [] {
        const std::optional<QByteArray> id = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
        return id ? id->trimmed().toULongLong() : 0;
    };
    ASSERT_TRUE(testing::waitFor([&] { return focused() == *settings; }, 5000))
        << "the settings window did not take the focus" << diagnostics();

    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+space")));
    ASSERT_TRUE(testing::waitFor([&] { return isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "the start/stop key in the settings window started no recording" << diagnostics();

    // While there is a recording to cancel, Esc is the program's cancel key
    // in its own windows too.
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(testing::waitFor([&] { return !isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "Esc did not cancel the recording" << diagnostics();
    EXPECT_TRUE(program.log().contains(QStringLiteral("録音を取り消した（Esc）"))) << diagnostics();
    EXPECT_TRUE(visibleWindowTitled(kSettingsTitle).has_value()) << "Esc closed the window instead" << diagnostics();

    // With nothing to cancel, Esc is the window's again.
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(testing::waitFor([&] { return !visibleWindowTitled(kSettingsTitle).has_value(); }, 5000))
        << "Esc with nothing to cancel left the window open" << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

TEST_F(EditsInWindowsEndToEnd, KeySavedInTheSettingsWindowIsStoredTrimmedAndSentWithTheNextDictation)
{
    // No speech-to-text key yet: the user pastes one into the settings.
    ASSERT_EQ(sessionKeyRing->deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount), KeyRing::Status::Success);
    ASSERT_NO_FATAL_FAILURE(turnFormattingOff());
    const QString transcript = QStringLiteral("今日はいい天気です");
    server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(transcript))});
    ASSERT_TRUE(program.start()) << diagnostics();

    ASSERT_TRUE(program.chooseMenuRow(kSettingsRow, QStringLiteral("settings"))) << diagnostics();
    ASSERT_TRUE(clickControl(program.pid(), kSettingsTitle, QStringLiteral("上級設定"), TakesFocus::No))
        << "no advanced page in the sidebar" << diagnostics();
    // The Anthropic key is stored, so its field is hidden: one key field shows.
    const auto describe = [&](const QString& label) {
        const auto control = controlOf(program.pid(), kSettingsTitle, label);
        return control ? QStringLiteral(" (at %1,%2 %3x%4, focused: %5)")
                             .arg(control->where.x)
                             .arg(control->where.y)
                             .arg(control->where.width)
                             .arg(control->where.height)
                             .arg(control->focused)
                             .toStdString()
                       : std::string(" (not on screen)");
    };
    const QString keyField = QStringLiteral("ElevenLabs（クラウド認識）");
    ASSERT_TRUE(clickControl(program.pid(), kSettingsTitle, keyField))
        << "the speech-to-text key field was not found or took no focus" << describe(keyField) << diagnostics();
    ASSERT_TRUE(typeText(elevenLabsKey + QLatin1Char(' ')));
    ASSERT_TRUE(pressKeys(QStringLiteral("Return")));

    // In the session's key ring, as typed but for the space.
    QByteArray stored;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return sessionStore->find({KeyRing::kElevenLabsService, KeyRing::kAccount}, &stored) ==
                   SecretStore::Status::Success;
        },
        5000))
        << "the key was not saved" << diagnostics();
    EXPECT_EQ(stored, elevenLabsKey.toUtf8());
    ASSERT_NO_FATAL_FAILURE(closeWindowTitled(kSettingsTitle));

    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), transcript, 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();
    const auto recognitions = requestsTo(kSpeechToTextPath);
    ASSERT_EQ(recognitions.size(), 1u) << diagnostics();
    EXPECT_EQ(recognitions[0].header("xi-api-key"), elevenLabsKey.toUtf8());
    EXPECT_FALSE(program.log().contains(elevenLabsKey));
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
