// SPDX-License-Identifier: MIT
// The main road of the real program under the headless session: a hot key
// pressed through XTest starts a recording of the virtual microphone, fed a
// Japanese utterance; a second press stops it; the local stand-in for the
// speech-to-text service answers with a transcript, the stand-in for the
// Messages API formats it, and the text lands in the focused field of a real
// window; the recording and its text are left in the history folder. When
// the service fails (500, then no answer at all), the status line tells why
// and the recording is kept.
#include <iostream>
#include <utility>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include "cloud_fakes.h"
#include "core/formatting/claude_models.h"
#include "core/history/history_text.h"
#include "core/kit/cloud_failure_text.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/shell/key_ring.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/fields_window_process.h"
#include "support/logging_xterm.h"
#include "support/wait.h"

namespace veskaro::e2e {
namespace {

using testing::HttpTestServer;

// What the stand-ins answer: the transcript without punctuation, as the
// service writes a short utterance, and the formatter's punctuated form
// (which the formatter's faithfulness guards accept).
const QString kTranscript = QStringLiteral("今日はとてもいい天気なので散歩に行きましょう");
const QString kFormatted = QStringLiteral("今日はとてもいい天気なので、散歩に行きましょう。");

// Without a window manager a window takes the keyboard only when told to.
bool focusWindowTitled(const QString& title)
{
    return testing::waitFor([&] {
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--limit"), QStringLiteral("1"),
                                              QStringLiteral("--name"), title, QStringLiteral("windowfocus"),
                                              QStringLiteral("--sync")})
            .has_value();
    }, 10000);
}

// An xterm running `script`, focused; every byte it hands its program is logged.
class LoggingXterm : public testing::LoggingXterm {
public:
    LoggingXterm(const QString& title, const QString& script)
        : testing::LoggingXterm(title, script, focusWindowTitled)
    {
    }
};

class DictationEndToEnd : public DictationFixture {
protected:
    // The stand-ins hear kTranscript and format it as kFormatted.
    void startWithTheStandInsAnswering()
    {
        server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});
        server.script("POST", kMessagesPath,
                      {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kFormatted))});
        ASSERT_TRUE(program.start()) << diagnostics();
    }
};

TEST_F(DictationEndToEnd, SpokenDictationIsRecognisedFormattedAndLandsInTheFocusedField)
{
    ASSERT_NO_FATAL_FAILURE(startWithTheStandInsAnswering());
    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), kFormatted, 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();

    // The recording went to the service with the stored key.
    const auto recognitions = requestsTo(kSpeechToTextPath);
    ASSERT_EQ(recognitions.size(), 1u) << diagnostics();
    EXPECT_EQ(recognitions[0].header("xi-api-key"), elevenLabsKey.toUtf8());
    EXPECT_TRUE(recognitions[0].body.contains("name=\"model_id\""));
    // The transcript went to the Messages API with the other stored key.
    const auto formattings = requestsTo(kMessagesPath);
    ASSERT_EQ(formattings.size(), 1u) << diagnostics();
    EXPECT_EQ(formattings[0].header("x-api-key"), anthropicKey.toUtf8());
    EXPECT_TRUE(formattings[0].body.contains(kTranscript.toUtf8()));
    // Neither key reached the diagnostic log.
    EXPECT_FALSE(program.log().contains(elevenLabsKey));
    EXPECT_FALSE(program.log().contains(anthropicKey));

    // The history keeps the recording and the text beside it.
    ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() == 1; }, 5000))
        << diagnostics();
    const QStringList wavs = program.historyFiles(QStringLiteral("wav"));
    ASSERT_EQ(wavs.size(), 1);
    const QString base = QFileInfo(wavs[0]).completeBaseName();
    EXPECT_EQ(program.historyFiles(QStringLiteral("txt")), QStringList{base + QStringLiteral(".txt")});
    const QString recording = program.historyFolder() + QLatin1Char('/') + wavs[0];
    EXPECT_GT(recordingPeak(recording), 0.05) << "the kept recording is silent";
    // The virtual microphone records at 16 kHz already: the kept WAV is what
    // was uploaded, byte for byte.
    EXPECT_TRUE(recognitions[0].body.contains(readBytes(recording)));
    const QString sidecar = readText(program.historyFolder() + QLatin1Char('/') + base + QStringLiteral(".txt"));
    EXPECT_EQ(sidecar, QStringLiteral("raw: ") + kTranscript + QStringLiteral("\nengine: elevenlabs\n"
                                                                               "cloudsent: scribe,claude\nrules: ") +
                           kTranscript + QStringLiteral("\nclaude: ") + kFormatted + QStringLiteral("\nfinal: ") +
                           kFormatted + QStringLiteral("\n"));
    const auto parsed = HistoryText::parse(sidecar);
    EXPECT_EQ(parsed.finalText, kFormatted);
    EXPECT_EQ(parsed.cloudSentTokens(), (QSet<QString>{QStringLiteral("scribe"), QStringLiteral("claude")}));

    // The dictation is over: the program waits for the next one.
    EXPECT_EQ(program.statusLine(), QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）")) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// A user who expects push-to-talk holds the hot key down: the X server
// repeats it all the while, and still one recording starts, which the next
// tap stops; that recording alone is sent.
TEST_F(DictationEndToEnd, AHeldHotKeyStartsOneRecordingThatTheNextTapStops)
{
    ASSERT_NO_FATAL_FAILURE(startWithTheStandInsAnswering());
    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());

    bool held = false;
    ASSERT_NO_FATAL_FAILURE(dictate([&] {
        const QString keys = QStringLiteral("ctrl+shift+space");
        if (std::exchange(held, true)) {
            ASSERT_TRUE(pressKeys(keys));
            return;
        }
        // Held for 1.5 s by xdotool itself, as a hand would.
        ASSERT_TRUE(run(QStringLiteral("xdotool"),
                        {QStringLiteral("keydown"), keys, QStringLiteral("sleep"), QStringLiteral("1.5"),
                         QStringLiteral("keyup"), keys}));
    }));
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), kFormatted, 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();
    EXPECT_EQ(requestsTo(kSpeechToTextPath).size(), 1u) << diagnostics();
    EXPECT_EQ(program.historyFiles(QStringLiteral("wav")).size(), 1) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// With the voice-newline setting on, a 「改行」 the service heard as a word of
// its own is a line break in the field. The generated on-device models say
// one fixed word, so the stand-in service speaks the line break.
TEST_F(DictationEndToEnd, WithVoiceNewlineOnASpokenLineBreakBreaksTheLineInTheField)
{
    {
        JsonFileUserDefaults defaults;
        defaults.setBool(QStringLiteral("voiceNewlineEnabled"), true);
        // The text as recognised and broken: no formatting step in between.
        defaults.setBool(QStringLiteral("formatterEnabled"), false);
        ASSERT_TRUE(defaults.flush());
    }
    server.script("POST", kSpeechToTextPath,
                  {HttpTestServer::answer(
                      200, speechToTextAnswer(QStringLiteral("今日はいい天気です。改行。散歩に行きましょう。")))});
    ASSERT_TRUE(program.start()) << diagnostics();
    testing::FieldsWindow window(QStringLiteral("text"));
    ASSERT_TRUE(window.waitReady());

    ASSERT_NO_FATAL_FAILURE(dictate());
    const QString expected = QStringLiteral("今日はいい天気です。\n散歩に行きましょう。");
    EXPECT_TRUE(window.waitForText(QStringLiteral("text"), expected, 30000))
        << "field holds: " << window.text(QStringLiteral("text")).toStdString() << diagnostics();
    EXPECT_TRUE(requestsTo(kMessagesPath).empty());
    EXPECT_TRUE(program.quit()) << diagnostics();
}

TEST_F(DictationEndToEnd, FailedRecognitionShowsWhyAndKeepsTheRecording)
{
    // The first upload is refused with a 500; the next ones are never answered.
    server.script("POST", kSpeechToTextPath,
                  {HttpTestServer::answer(500, speechToTextServerError()), HttpTestServer::hold()});
    ASSERT_TRUE(program.start()) << diagnostics();
    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());

    // The record that the audio left the device, with no text.
    const QString placeholder = QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n");

    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() == 1; }, 20000))
        << diagnostics();
    EXPECT_EQ(program.statusLine(),
              QStringLiteral("エラー: ElevenLabs 側が混み合っているか障害中です。しばらく待ってからもう一度お試しください"
                             "（HTTP 500: An internal error occurred.）"))
        << diagnostics();

    ASSERT_NO_FATAL_FAILURE(dictate());
    // The unanswered upload is sent once more, then given up.
    ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() == 2; }, 45000))
        << diagnostics();
    EXPECT_EQ(program.statusLine(), QStringLiteral("エラー: ") + cloud_failure_text::timedOut()) << diagnostics();
    EXPECT_EQ(requestsTo(kSpeechToTextPath).size(), 3u);
    EXPECT_TRUE(requestsTo(kMessagesPath).empty());

    // Both recordings are kept, each with the placeholder beside it; nothing
    // was typed.
    const QStringList wavs = program.historyFiles(QStringLiteral("wav"));
    ASSERT_EQ(wavs.size(), 2);
    for (const QString& wav : wavs) {
        SCOPED_TRACE(wav.toStdString());
        const QString base = program.historyFolder() + QLatin1Char('/') + QFileInfo(wav).completeBaseName();
        EXPECT_EQ(readText(base + QStringLiteral(".txt")), placeholder);
        EXPECT_GT(recordingPeak(base + QStringLiteral(".wav")), 0.05);
    }
    EXPECT_EQ(window.text(QStringLiteral("line")), QString());
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// xterm shows the accessibility bus nothing. Known by its window's class,
// it gets the dictation typed, exactly, and the clipboard keeps what the user
// had copied. Nothing says it asks for a password: the cloud hears it, and
// the history keeps it.
TEST_F(DictationEndToEnd, ADictationIntoXtermIsTypedAndTheClipboardKeepsTheUsersCopy)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm missing (scripts/setup --test installs it)";
    ASSERT_NO_FATAL_FAILURE(startWithTheStandInsAnswering());
    // Raw: cat writes what the terminal hands it at once, with no line to end.
    LoggingXterm xterm(QStringLiteral("VeskaroXterm"), QStringLiteral("stty raw -echo; exec cat > \"$0\""));
    ASSERT_TRUE(xterm.ready());
    const QString users = QStringLiteral("ユーザーのコピー");
    QGuiApplication::clipboard()->setText(users);
    ASSERT_TRUE(testing::waitFor([&] { return QGuiApplication::clipboard()->text() == users; }, 3000));

    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_TRUE(testing::waitFor([&] { return QString::fromUtf8(xterm.log()) == kFormatted; }, 30000))
        << "xterm got: " << xterm.log().toStdString() << diagnostics();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), users);
    EXPECT_TRUE(program.log().contains(QStringLiteral("挿入: 経路=見えない端末:直接入力(控えなし) 相手=XTerm")))
        << diagnostics();
    ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() == 1; }, 5000))
        << diagnostics();
    EXPECT_EQ(requestsTo(kSpeechToTextPath).size(), 1u);
    const QString base = QFileInfo(program.historyFiles(QStringLiteral("txt"))[0]).completeBaseName();
    EXPECT_EQ(HistoryText::parse(readText(program.historyFolder() + QLatin1Char('/') + base + QStringLiteral(".txt")))
                  .finalText,
              kFormatted);
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// Ctrl+Shift+V is the paste key of nearly every terminal. As a new user has
// the settings, the program leaves it to the terminal (xterm hands the
// program in it a ^V) and the clipboard keeps the user's copy; only a user
// who chose it as the copy-latest key has the program take it, and the
// newest history text then on the clipboard.
TEST_F(DictationEndToEnd, CtrlShiftVReachesTheTerminalUnlessChosenAsTheCopyLatestKey)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm missing (scripts/setup --test installs it)";
    const QString newest = QStringLiteral("いちばん新しい履歴の文字");
    ASSERT_TRUE(QDir().mkpath(program.historyFolder()));
    {
        QFile file(program.historyFolder() + QStringLiteral("/20260101-120000.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((QStringLiteral("raw: ") + newest + QStringLiteral("\nfinal: ") + newest + QStringLiteral("\n")).toUtf8());
    }
    const QString users = QStringLiteral("ユーザーのコピー");
    struct Row {
        const char* name;
        std::optional<QString> stored; // the copy-latest key in the settings file
        QByteArray received;           // by the program in the terminal; x follows as a marker
        QString clipboard;
    };
    const Row rows[] = {
        {"as a new user has it", std::nullopt, QByteArray("\x16x"), users},
        {"Ctrl+Shift+V chosen", QStringLiteral("controlShiftV"), QByteArray("x"), newest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            JsonFileUserDefaults defaults;
            if (row.stored)
                defaults.setString(QStringLiteral("copyLatestHotkey"), *row.stored);
            else
                defaults.remove(QStringLiteral("copyLatestHotkey"));
            ASSERT_TRUE(defaults.flush());
        }
        ASSERT_TRUE(program.start()) << diagnostics();
        // Raw and without extensions: ^V and every other byte pass as typed.
        LoggingXterm xterm(QStringLiteral("VeskaroLoggingXterm"),
                           QStringLiteral("stty raw -echo -iexten; exec cat > \"$0\""));
        ASSERT_TRUE(xterm.ready());
        QGuiApplication::clipboard()->setText(users);
        ASSERT_TRUE(testing::waitFor([&] { return QGuiApplication::clipboard()->text() == users; }, 3000));

        ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+v")));
        ASSERT_TRUE(pressKeys(QStringLiteral("x")));
        EXPECT_TRUE(testing::waitFor([&] { return xterm.log().endsWith('x'); }, 10000)) << diagnostics();
        EXPECT_EQ(xterm.log(), row.received);
        EXPECT_TRUE(testing::waitFor([&] { return QGuiApplication::clipboard()->text() == row.clipboard; }, 5000))
            << "the clipboard holds: " << QGuiApplication::clipboard()->text().toStdString();
        EXPECT_TRUE(program.quit()) << diagnostics();
    }
}

// A line break typed into a terminal is a Return: the shell would run the
// first line. A dictation broken by the spoken line break reaches xterm as
// one paste, which a program that asked for bracketed paste (as shells do)
// gets between ESC[200~ and ESC[201~ with no line break outside them; the
// clipboard and the selection the user had are given back.
TEST_F(DictationEndToEnd, ADictationWithALineBreakReachesXtermAsOneBracketedPaste)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "xterm missing (scripts/setup --test installs it)";
    {
        JsonFileUserDefaults defaults;
        defaults.setBool(QStringLiteral("voiceNewlineEnabled"), true);
        defaults.setBool(QStringLiteral("formatterEnabled"), false);
        ASSERT_TRUE(defaults.flush());
    }
    server.script("POST", kSpeechToTextPath,
                  {HttpTestServer::answer(200, speechToTextAnswer(QStringLiteral("ログを見て。改行。直してください。")))});
    ASSERT_TRUE(program.start()) << diagnostics();
    LoggingXterm xterm(QStringLiteral("VeskaroBracketed"),
                       QStringLiteral("printf '\\033[?2004h'; stty raw -echo; exec cat > \"$0\""));
    ASSERT_TRUE(xterm.ready());
    // What the user copied and selected, held by this process, not the program.
    auto* clipboard = QGuiApplication::clipboard();
    const QString copied = QStringLiteral("ユーザーのコピー"), selected = QStringLiteral("選んだ文字");
    clipboard->setText(copied, QClipboard::Clipboard);
    clipboard->setText(selected, QClipboard::Selection);
    const auto bothAsBefore = [&] {
        return clipboard->text(QClipboard::Clipboard) == copied && clipboard->text(QClipboard::Selection) == selected;
    };
    ASSERT_TRUE(testing::waitFor(bothAsBefore, 3000));

    ASSERT_NO_FATAL_FAILURE(dictate());
    const QByteArray open = "\x1b[200~", close = "\x1b[201~";
    EXPECT_TRUE(testing::waitFor([&] { return xterm.log().endsWith(close); }, 30000))
        << "xterm got: " << xterm.log().toStdString() << diagnostics();
    // xterm hands a pasted line break on as the Return key's CR.
    const QByteArray expected = open + QStringLiteral("ログを見て。\r直してください。").toUtf8() + close;
    EXPECT_EQ(xterm.log(), expected) << diagnostics();
    EXPECT_TRUE(program.log().contains(QStringLiteral("挿入: 経路=端末:Shift+Insert"))) << diagnostics();
    EXPECT_TRUE(testing::waitFor(bothAsBefore, 10000))
        << clipboard->text(QClipboard::Clipboard).toStdString() << " / "
        << clipboard->text(QClipboard::Selection).toStdString() << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// A dictation the user stops from the tray menu's row or with the menu open:
// the menu, Veskaro's own, has the keyboard focus as the text comes. The
// program must not wait on itself for what is focused: the menu follows the
// dictation's end at once and answers the keyboard all along, and once shut
// it opens again at the next click.
TEST_F(DictationEndToEnd, ADictationEndingWhileTheTrayMenuIsOpenLeavesTheMenuAnswering)
{
    ASSERT_NO_FATAL_FAILURE(startWithTheStandInsAnswering());
    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());

    // The menu is read from its end, where the rows stay put; four rows up
    // is その他, whose submenu the user leaves open.
    const QStringList moreSubmenu{QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
                                  QStringLiteral("Up"), QStringLiteral("Right")};
    int presses = 0;
    ASSERT_NO_FATAL_FAILURE(dictate([&] {
        if (presses++ == 0) {
            ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+space")));
            return;
        }
        ASSERT_TRUE(program.sendMenuKeys(moreSubmenu)) << diagnostics();
        // The menu holds the keyboard: the running copy is told over the bus.
        ASSERT_TRUE(run(QStringLiteral(VESKARO_PROGRAM), {QStringLiteral("--toggle")}).has_value());
    }));
    ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() == 1; }, 30000))
        << diagnostics();
    // The insertion asked the menu what has the focus and had its answers at
    // once: a slow finish's log line, if any, puts no time on it.
    const QString log = program.log();
    const qsizetype slow = log.indexOf(QStringLiteral("止めてから入るまで"));
    if (slow >= 0) {
        const qsizetype inserted = log.indexOf(QStringLiteral("挿入 "), slow);
        ASSERT_GE(inserted, 0) << diagnostics();
        EXPECT_LT(log.mid(inserted + 3, 4).toDouble(), 0.5) << "the insertion waited on the program itself" << diagnostics();
    }
    // The text came while the menu was open: Esc shuts the submenu, then the
    // menu. Once in about ten runs the menu had already shut itself at the
    // dictation's end (cause not yet known); what must hold either way is
    // that the next click opens it.
    if (testing::waitFor([&] { return program.menuShown(); }, 2000)) {
        ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("Escape")})
                        .has_value());
        EXPECT_TRUE(testing::waitFor([&] { return !program.menuShown(); }, 3000))
            << "Esc did not shut the menu" << diagnostics();
    } else {
        std::cout << "the menu had shut itself at the dictation's end\n" << diagnostics() << '\n';
    }
    EXPECT_TRUE(program.openMenu()) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
