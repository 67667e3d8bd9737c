// SPDX-License-Identifier: MIT
// A whole dictation of the real program on a KDE Plasma Wayland desktop: a
// headless KWin with KDE's desktop portal on the session's bus, the program
// started as on a Plasma session (its windows and tray on the X server, its
// keys, hot keys and clipboard through the desktop), and a Qt field running
// natively on KWin. The user's start/stop keys, pressed on the desktop's own
// keyboard, reach the program through the portal's global shortcuts; the
// text is pasted through the portal's keyboard, arrives exactly, and the
// clipboard is given back byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include <QDBusObjectPath>
#include <QStandardPaths>

#include "cloud_fakes.h"
#include "core/formatting/claude_models.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/portal/desktop_portal.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/portal/portal_keyboard_output.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "support/desktop_keyboard.h"
#include "support/fields_window_process.h"
#include "support/headless_kwin.h"
#include "support/logging_xterm.h"
#include "support/wait.h"
#include "terminal_paste.h"

namespace veskaro::e2e {
namespace {

using testing::DesktopKeyboard;
using testing::HeadlessKwin;
using testing::HttpTestServer;

const QString kTranscript = QStringLiteral("今日はとてもいい天気なので散歩に行きましょう");
const QString kFormatted = QStringLiteral("今日はとてもいい天気なので、散歩に行きましょう。");

class KdeDictation : public DictationFixture {
protected:
    void SetUp() override
    {
        if (const QString missing = HeadlessKwin::missing(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        kde = std::make_unique<HeadlessKwin>(HeadlessKwin::Bus::Session);
        ASSERT_TRUE(kde->running()) << "the headless KDE desktop did not start\n" << kde->logs().toStdString();
        // The program joins the desktop; its windows stay on the X server, as
        // they would on XWayland.
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
            saved.append({name, qgetenv(name)});
        qputenv("WAYLAND_DISPLAY", kde->socketPath().toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        DictationFixture::SetUp();
    }
    void TearDown() override
    {
        if (!kde)
            return;
        DictationFixture::TearDown();
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        kde.reset();
    }

    // The program started, its shortcuts bound and its keyboard granted.
    void startWithThePortalReady()
    {
        ASSERT_TRUE(program.start()) << diagnostics();
        ASSERT_TRUE(testing::waitFor(
            [&] {
                return program.log().contains(QStringLiteral("ポータル: 全体のショートカット"))
                    && program.log().contains(QStringLiteral("ポータル: キーボードが使えます"));
            },
            15000))
            << diagnostics() << kde->logs().toStdString();
    }
    // A dictation started and stopped by the keys the program suggested to
    // the desktop (the setting's default), pressed on the desktop's keyboard.
    void dictateWithTheStartStopKeys(DesktopKeyboard& keyboard)
    {
        constexpr int kControlL = 0xffe3;
        constexpr int kShiftL = 0xffe1;
        constexpr int kSpace = 0x20;
        ASSERT_NO_FATAL_FAILURE(dictate([&] {
            keyboard.chord({kControlL, kShiftL, kSpace});
            ASSERT_TRUE(keyboard.waitSent());
        }));
    }

    std::unique_ptr<HeadlessKwin> kde;
    QList<QPair<const char*, QByteArray>> saved;
};

TEST_F(KdeDictation, ThePortalShortcutDictatesIntoANativeQtFieldAndTheClipboardComesBack)
{
    server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});
    server.script("POST", kMessagesPath,
                  {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kFormatted))});

    // What another program left on the clipboard, in several types.
    WlrDataControlPasteboard other(kde->socketPath().toLocal8Bit());
    ASSERT_TRUE(other.isAvailable()) << "KWin offers no data-control clipboard";
    const QList<Pasteboard::Format> clipboard{{QStringLiteral("text/html"), QByteArray("<i>元の</i>")},
                                              {QStringLiteral("text/plain;charset=utf-8"), QByteArray("元の")}};
    other.writeFormats(clipboard);

    DesktopKeyboard keyboard(QDBusConnection::sessionBus());
    ASSERT_TRUE(keyboard.waitReady()) << kde->logs().toStdString();

    ASSERT_NO_FATAL_FAILURE(startWithThePortalReady());

    testing::FieldsWindow window(QStringLiteral("line"), kde->nativeClientEnvironment());
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(window.waitForFocus(QStringLiteral("line"))) << "KWin did not give the window the keyboard";

    ASSERT_NO_FATAL_FAILURE(dictateWithTheStartStopKeys(keyboard));
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), kFormatted, 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();
    // Every type byte for byte, marked transient so that clipboard history
    // keeps no second copy of what was already there.
    const QList<Pasteboard::Format> givenBack =
        clipboard + QList<Pasteboard::Format>{{QStringLiteral("org.nspasteboard.TransientType"), QByteArray()}};
    EXPECT_TRUE(testing::waitFor([&] { return other.formats() == std::optional(givenBack); }, 10000))
        << "the clipboard was not given back; it holds: " << [&] {
               std::string held;
               for (const auto& [type, bytes] : other.formats().value_or(QList<Pasteboard::Format>()))
                   held += type.toStdString() + "=" + bytes.left(80).toStdString() + " ";
               return held;
           }() << diagnostics();
    EXPECT_EQ(requestsTo(kSpeechToTextPath).size(), 1u);
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// Konsole, which the accessibility bus sees, gets a text with a line break
// as one bracketed paste through the portal's keyboard: Shift+Insert with
// the clipboard and the primary selection lent through data-control where
// KWin keeps one, its own Ctrl+Shift+V with the clipboard alone where it
// does not; what was lent is given back.
TEST_F(KdeDictation, ADictationWithALineBreakReachesKonsoleAsOneBracketedPaste)
{
    const QString konsole = QStandardPaths::findExecutable(QStringLiteral("konsole"));
    if (konsole.isEmpty())
        GTEST_SKIP() << "konsole is not installed (scripts/setup --test installs it)";
    ASSERT_NO_FATAL_FAILURE(speakTwoLines(server));
    WlrDataControlPasteboard other(kde->socketPath().toLocal8Bit());
    ASSERT_TRUE(other.isAvailable()) << "KWin offers no data-control clipboard";
    // KWin 5.27 keeps no primary selection for data-control; Plasma 6 does.
    HeldSelections held;
    ASSERT_TRUE(held.putIn(other));
    DesktopKeyboard keyboard(QDBusConnection::sessionBus());
    ASSERT_TRUE(keyboard.waitReady()) << kde->logs().toStdString();

    ASSERT_NO_FATAL_FAILURE(startWithThePortalReady());

    AtspiAccessibility accessibility;
    accessibility.start();
    const auto focused = [&accessibility](qint64 pid) {
        return testing::waitFor([&] { return accessibility.focusedApplicationPid() == pid; }, 15000);
    };
    testing::LoggingTerminal terminal(konsole, {QStringLiteral("--separate"), QStringLiteral("--nofork"), QStringLiteral("-e")},
                                      kBracketedReader, focused, kde->nativeClientEnvironment());
    ASSERT_TRUE(terminal.ready()) << "Konsole did not start or take the focus";

    ASSERT_NO_FATAL_FAILURE(dictateWithTheStartStopKeys(keyboard));
    EXPECT_TRUE(testing::waitFor([&] { return terminal.log().endsWith(kBracketClose); }, 30000))
        << "Konsole got: " << terminal.log().toStdString() << diagnostics();
    EXPECT_EQ(terminal.log(), twoLinesPasted("\r")) << diagnostics();
    // Without a selection to lend, Konsole's own clipboard key.
    const QString road = held.selectionHeld ? QStringLiteral("端末:Shift+Insert") : QStringLiteral("端末:Ctrl+Shift+V");
    EXPECT_TRUE(program.log().contains(QStringLiteral("挿入: 経路=") + road)) << diagnostics();
    EXPECT_TRUE(testing::waitFor([&] { return held.heldAgainBy(other); }, 10000))
        << HeldSelections::now(other) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
