// SPDX-License-Identifier: MIT
// The real program used for a long while as a user would, meant for the
// sanitizer build (scripts/test runs it there): round after round the tray
// menu opened and closed, every window the menu opens opened and closed, the
// emoji palette, the privacy mode and the formatting mode changed and changed
// back, and a dictation through the local stand-ins, into a Qt field or a GTK
// entry (zenity's, whose accessibility the program reaches over a connection
// of its own to that application). The program must live
// through all of it and quit cleanly; the sanitizers' own reports fail the
// run through the script that starts it. VESKARO_SOAK_SECONDS sets how long
// (default 600); the rounds already begun are finished.
#include <cstdio>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "app/settings/settings_keys.h"
#include "cloud_fakes.h"
#include "core/formatting/claude_models.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/fields_window_process.h"
#include "support/wait.h"
#include "support/zenity_entry.h"

namespace veskaro::e2e {
namespace {

using testing::HttpTestServer;

const QString kTranscript = QStringLiteral("今日はとてもいい天気なので散歩に行きましょう");
const QString kFormatted = QStringLiteral("今日はとてもいい天気なので、散歩に行きましょう。");

// The menu is driven from its end, where the rows stay put: the rows near its
// top come and go with the last dictation (undo, the correction learner).
// The number of Up presses that selects each first-level row.
constexpr int kSettingsUp = 2;
constexpr int kHelpUp = 3;
constexpr int kMoreUp = 4;
constexpr int kSnippetsUp = 6;
constexpr int kDictionaryUp = 7;
constexpr int kHistoryUp = 8;
constexpr int kModeUp = 9;
constexpr int kPrivacyUp = 10;

bool runs(const QString& program, const QStringList& arguments)
{
    return run(program, arguments).has_value();
}

QStringList ups(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << QStringLiteral("Up");
    return keys;
}

QStringList downs(int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << QStringLiteral("Down");
    return keys;
}

struct TrayMenuWindow {
    const char* name;
    QStringList keys; // from the menu's end
    QString sceneId;
    QString title;
};

class Soak : public DictationFixture {
protected:
    // Opens the window through the menu, then closes it as a window
    // manager's close button does.
    void openAndClose(const TrayMenuWindow& window)
    {
        SCOPED_TRACE(window.name);
        const int before = program.openedCount(window.sceneId);
        ASSERT_TRUE(program.sendMenuKeys(window.keys + QStringList{QStringLiteral("Return")})) << diagnostics();
        ASSERT_TRUE(testing::waitFor([&] { return program.openedCount(window.sceneId) > before; }, 20000))
            << "not opened" << diagnostics();
        std::optional<quint32> shown;
        ASSERT_TRUE(testing::waitFor([&] { return (shown = visibleWindowTitled(window.title)).has_value(); }, 20000))
            << "not on screen" << diagnostics();
        ASSERT_TRUE(closeWindow(*shown));
        ASSERT_TRUE(testing::waitFor([&] { return !visibleWindowTitled(window.title); }, 20000))
            << "did not close" << diagnostics();
    }

    void setPrivacyMode(bool on)
    {
        ASSERT_TRUE(program.sendMenuKeys(ups(kPrivacyUp) + QStringList{QStringLiteral("Return")})) << diagnostics();
        ASSERT_TRUE(testing::waitFor([&] { return JsonFileUserDefaults().boolValue(SettingsKeys::fullyOnDevice) == on; },
                                     20000))
            << "the privacy mode did not become " << on << diagnostics();
    }

    void chooseMode(int downsFromFirst, const QString& rawValue)
    {
        ASSERT_TRUE(program.sendMenuKeys(ups(kModeUp) + QStringList{QStringLiteral("Right")} + downs(downsFromFirst) +
                                         QStringList{QStringLiteral("Return")}))
            << diagnostics();
        ASSERT_TRUE(testing::waitFor(
            [&] { return JsonFileUserDefaults().stringValue(SettingsKeys::formatMode) == rawValue; }, 20000))
            << "the mode did not become " << rawValue.toStdString() << diagnostics();
    }

    // Gives the GTK entry the keyboard focus (without a window manager a
    // window takes it only when told), starting it anew when a stray Esc of
    // the test (one that found no menu open) answered its dialog.
    bool focusGtkEntry(std::optional<testing::ZenityEntry>& entry)
    {
        const QString title = QStringLiteral("VeskaroSoakGtk");
        if (!entry || !entry->running())
            entry.emplace(QProcessEnvironment::systemEnvironment(), title);
        std::optional<quint32> window;
        if (!testing::waitFor([&] { return (window = visibleWindowTitled(title)).has_value(); }, 20000))
            return false;
        return runs(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                QString::number(*window)});
    }

    void openAndCloseEmojiPalette()
    {
        ASSERT_TRUE(program.sendMenuKeys(ups(kMoreUp) + QStringList{QStringLiteral("Right"), QStringLiteral("Return")}))
            << diagnostics();
        const QString title = QStringLiteral("絵文字一覧");
        ASSERT_TRUE(testing::waitFor([&] { return visibleWindowTitled(title).has_value(); }, 20000))
            << "no emoji palette" << diagnostics();
        // The palette takes Esc while it is open, wherever the focus is.
        ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
        ASSERT_TRUE(testing::waitFor([&] { return !visibleWindowTitled(title); }, 20000))
            << "the emoji palette did not close" << diagnostics();
    }
};

TEST_F(Soak, TrayMenuWindowsDictationsAndSettingsChangesForTheWholeDuration)
{
    const int seconds = qEnvironmentVariableIsSet("VESKARO_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("VESKARO_SOAK_SECONDS")
                            : 600;
    server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});
    server.script("POST", kMessagesPath,
                  {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kFormatted))});
    ASSERT_TRUE(program.start()) << diagnostics();
    testing::FieldsWindow field;
    ASSERT_TRUE(field.waitReady());
    const bool gtk = testing::ZenityEntry::installed();
    std::optional<testing::ZenityEntry> gtkEntry;

    // Right opens a submenu on its first row.
    const QList<TrayMenuWindow> windows{
        {"settings", ups(kSettingsUp), QStringLiteral("settings"), QStringLiteral("Veskaro 設定")},
        {"help", ups(kHelpUp), QStringLiteral("help"), QStringLiteral("Veskaro 使い方")},
        {"stats", ups(kMoreUp) + QStringList{QStringLiteral("Right")} + downs(1), QStringLiteral("stats-viewer"),
         QStringLiteral("Veskaro 使用統計")},
        {"typing speed", ups(kMoreUp) + QStringList{QStringLiteral("Right")} + downs(2), QStringLiteral("typing-speed"),
         QStringLiteral("入力速度をはかる")},
        {"first-run setup", ups(kMoreUp) + QStringList{QStringLiteral("Right")} + downs(4),
         QStringLiteral("first-run-setup"), QStringLiteral("Veskaro はじめの設定")},
        {"snippets", ups(kSnippetsUp) + QStringList{QStringLiteral("Right")}, QStringLiteral("snippet-editor"),
         QStringLiteral("Veskaro 定型文")},
        {"dictionary", ups(kDictionaryUp) + QStringList{QStringLiteral("Right")}, QStringLiteral("dictionary-editor"),
         QStringLiteral("Veskaro 辞書")},
        {"history", ups(kHistoryUp), QStringLiteral("history-viewer"), QStringLiteral("録音履歴")},
        // The nine built-in modes, then the editor's row.
        {"custom modes", ups(kModeUp) + QStringList{QStringLiteral("Right")} + downs(9),
         QStringLiteral("custom-modes-editor"), QStringLiteral("Veskaro カスタムモード")},
    };

    QElapsedTimer running;
    running.start();
    int rounds = 0;
    while (running.elapsed() < qint64(seconds) * 1000) {
        SCOPED_TRACE(QStringLiteral("round %1").arg(rounds + 1).toStdString());
        // The menu opened and closed without a choice, as in the crash the
        // soak looks for.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(program.openMenu()) << diagnostics();
            ASSERT_TRUE(runs(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")}));
        }
        for (const TrayMenuWindow& window : windows)
            ASSERT_NO_FATAL_FAILURE(openAndClose(window));
        ASSERT_NO_FATAL_FAILURE(openAndCloseEmojiPalette());
        ASSERT_NO_FATAL_FAILURE(setPrivacyMode(true));
        ASSERT_NO_FATAL_FAILURE(setPrivacyMode(false));
        ASSERT_NO_FATAL_FAILURE(chooseMode(rounds % 2 == 0 ? 2 : 0,
                                           rounds % 2 == 0 ? QStringLiteral("chat") : QStringLiteral("standard")));

        const auto texts = program.historyFiles(QStringLiteral("txt")).size();
        // Two rounds into the Qt field, two into the GTK entry: each with the
        // menu open at the end and without.
        if (gtk && rounds % 4 >= 2)
            ASSERT_TRUE(focusGtkEntry(gtkEntry)) << "the GTK entry took no focus" << diagnostics();
        else
            ASSERT_TRUE(field.command("focus line"));
        if (rounds % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(dictate());
        } else {
            // Every other dictation ends while the menu is open with a
            // submenu out, so that the menu follows the status (recording,
            // recognising, the new text) under the user's pointer.
            int presses = 0;
            ASSERT_NO_FATAL_FAILURE(dictate([&] {
                if (presses++ == 0) {
                    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+shift+space")));
                    return;
                }
                ASSERT_TRUE(program.sendMenuKeys(ups(kMoreUp) + QStringList{QStringLiteral("Right")}));
                // The menu holds the keyboard: the running copy is told over the bus.
                ASSERT_TRUE(runs(QStringLiteral(VESKARO_PROGRAM), {QStringLiteral("--toggle")}));
            }));
            ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() > texts; },
                                         30000))
                << "the dictation left no text" << diagnostics();
            ASSERT_TRUE(runs(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape"),
                                                        QStringLiteral("Escape")}));
        }
        ASSERT_TRUE(testing::waitFor([&] { return program.historyFiles(QStringLiteral("txt")).size() > texts; }, 30000))
            << "the dictation left no text" << diagnostics();
        ++rounds;
    }
    std::printf("soak: %d rounds in %lld s\n", rounds, static_cast<long long>(running.elapsed() / 1000));
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
