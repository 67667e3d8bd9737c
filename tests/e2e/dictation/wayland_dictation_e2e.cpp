// SPDX-License-Identifier: MIT
// Whole dictations of the real program on a Wayland desktop: a headless Sway
// with XWayland, the program started as on a Sway session (its windows and
// tray on XWayland, its keys and clipboard through the compositor), a Qt
// field running natively on Wayland and a GTK entry. The dictation is started
// and stopped by `veskaro --toggle`, run by the compositor as a key binding
// of the user's would; the text must arrive exactly, the clipboard must be given
// back byte for byte, the field must keep the focus, and a password field
// gets nothing.
#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>

#include "cloud_fakes.h"
#include "core/formatting/claude_models.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "support/fields_window_process.h"
#include "support/headless_sway.h"
#include "support/logging_xterm.h"
#include "support/wait.h"
#include "support/zenity_entry.h"
#include "terminal_paste.h"

namespace veskaro::e2e {
namespace {

using testing::HttpTestServer;

const QString kTranscript = QStringLiteral("今日はとてもいい天気なので散歩に行きましょう");
const QString kFormatted = QStringLiteral("今日はとてもいい天気なので、散歩に行きましょう。");
// Long enough to be formatted: shorter texts go in as spoken.
const QString kGtkTranscript = QStringLiteral("明日は雨が降るそうなので傘を持っていきます");
const QString kGtkFormatted = QStringLiteral("明日は雨が降るそうなので、傘を持っていきます。");

class WaylandDictation : public DictationFixture {
protected:
    void SetUp() override
    {
        if (!testing::HeadlessSway::installed())
            GTEST_SKIP() << "sway is not installed";
        if (!hasToggleCommand())
            GTEST_SKIP() << "this build has no `veskaro --toggle` to start a dictation on Wayland";
        sway = std::make_unique<testing::HeadlessSway>(testing::HeadlessSwayOptions{.xwayland = true, .configLines = {}});
        ASSERT_TRUE(sway->running() && !sway->xDisplay().isEmpty()) << "the headless Sway with XWayland did not start";
        // This process, and so the program and the helpers it starts, join
        // the compositor's session; scripts/test's X server comes back after.
        const QProcessEnvironment session = sway->clientEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
            saved.append({name, qgetenv(name)});
            qputenv(name, session.value(QString::fromLatin1(name)).toLocal8Bit());
        }
        // A tray host on XWayland, where the program's icon lives.
        tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                              QStringLiteral("right"), QStringLiteral("--widthtype"),
                                              QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("200"),
                                              QStringLiteral("--height"), QStringLiteral("32")});
        ASSERT_TRUE(tray.waitForStarted());
        DictationFixture::SetUp();
        // What a binding in the user's Sway configuration runs.
        toggle = [this] { return runToggle(); };
    }
    void TearDown() override
    {
        if (!sway)
            return;
        DictationFixture::TearDown();
        if (tray.state() != QProcess::NotRunning) {
            tray.kill();
            tray.waitForFinished();
        }
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    // The program's own command for the desktop's shortcut, when this build
    // has it.
    static bool hasToggleCommand()
    {
        const auto help = run(QStringLiteral(VESKARO_PROGRAM), {QStringLiteral("--help")});
        return help && help->contains("--toggle");
    }
    // What a binding in the user's Sway configuration runs. Sway runs its
    // commands as its own user, which under root (Sway refuses root) is not
    // the program's: there the test runs the same command itself.
    bool runToggle() const
    {
        if (::geteuid() != 0)
            return !sway->message({QStringLiteral("exec"), QStringLiteral(VESKARO_PROGRAM " --toggle")}).isEmpty();
        return run(QStringLiteral(VESKARO_PROGRAM), {QStringLiteral("--toggle")}).has_value();
    }
    QProcessEnvironment nativeWayland() const { return sway->nativeClientEnvironment(); }

    std::unique_ptr<testing::HeadlessSway> sway;
    QProcess tray;
    QList<QPair<const char*, QByteArray>> saved;
};

TEST_F(WaylandDictation, TextArrivesExactlyInQtAndGtkFieldsTheClipboardComesBackPasswordsGetNothing)
{
    server.script("POST", kSpeechToTextPath,
                  {HttpTestServer::answer(200, speechToTextAnswer(kTranscript)),
                   HttpTestServer::answer(200, speechToTextAnswer(kGtkTranscript))});
    server.script("POST", kMessagesPath,
                  {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kFormatted)),
                   HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kGtkFormatted))});

    // What another program left on the clipboard, in several types.
    WlrDataControlPasteboard other(sway->socketPath().toLocal8Bit());
    ASSERT_TRUE(other.isAvailable());
    QByteArray binary(4096, Qt::Uninitialized);
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 31);
    const QList<Pasteboard::Format> clipboard{{QStringLiteral("text/html"), QByteArray("<i>元の</i>")},
                                              {QStringLiteral("text/plain;charset=utf-8"), QByteArray("元の")},
                                              {QStringLiteral("application/x-veskaro-test"), binary}};
    other.writeFormats(clipboard);

    ASSERT_TRUE(program.start()) << diagnostics();
    EXPECT_TRUE(program.log().contains(QStringLiteral("デスクトップ: Wayland (wlroots)（キー: 仮想キーボード、クリップボード: data-control）")))
        << diagnostics();

    // A Qt field that runs natively on Wayland.
    testing::FieldsWindow window(QStringLiteral("line"), nativeWayland());
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(sway->waitForFocus(window.pid()));
    ASSERT_NO_FATAL_FAILURE(dictate());
    ASSERT_TRUE(window.waitForText(QStringLiteral("line"), kFormatted, 30000))
        << "field holds: " << window.text(QStringLiteral("line")).toStdString() << diagnostics();
    EXPECT_TRUE(testing::waitFor([&] { return other.formats() == std::optional(clipboard); }, 10000))
        << "the clipboard was not given back" << diagnostics();
    EXPECT_EQ(sway->focusedPid(), window.pid()) << "the field lost the focus";

    // A GTK entry, read back through the accessibility bus.
    if (testing::ZenityEntry::installed()) {
        AtspiAccessibility accessibility;
        accessibility.start();
        const testing::ZenityEntry zenity(nativeWayland(), QStringLiteral("GTK field"));
        const qint32 pid = zenity.pid();
        const AccessibleElementPtr entry = zenity.waitForFocusedField(*sway, accessibility);
        ASSERT_TRUE(entry) << "the GTK entry did not take the focus";
        ASSERT_NO_FATAL_FAILURE(dictate());
        EXPECT_TRUE(testing::waitFor([&] { return entry->value() == kGtkFormatted; }, 30000))
            << "entry holds: " << entry->value().value_or(QString()).toStdString() << diagnostics();
        EXPECT_TRUE(testing::waitFor([&] { return other.formats() == std::optional(clipboard); }, 10000));
        EXPECT_EQ(sway->focusedPid(), pid);
    }

    // A password field: nothing goes to the cloud, nothing is pasted.
    ASSERT_FALSE(sway->message({QStringLiteral("[pid=%1] focus").arg(window.pid())}).isEmpty());
    ASSERT_TRUE(sway->waitForFocus(window.pid()));
    ASSERT_TRUE(window.command("focus password"));
    const auto requestsBefore = server.requests().size();
    ASSERT_TRUE(toggle());
    ASSERT_TRUE(testing::waitFor([&] { return program.log().contains(QStringLiteral("パスワード欄")); }, 10000))
        << diagnostics();
    if (testing::waitFor([&] { return isRecordingFromVirtualMicrophone(program.pid()); }, 2000)) {
        ASSERT_TRUE(feedVirtualMicrophone(speechPath));
        ASSERT_TRUE(toggle());
        ASSERT_TRUE(testing::waitFor([&] { return !isRecordingFromVirtualMicrophone(program.pid()); }, 10000));
    }
    EXPECT_EQ(server.requests().size(), requestsBefore) << "a password dictation reached the cloud";
    EXPECT_EQ(window.text(QStringLiteral("password")), QString());
    EXPECT_TRUE(program.quit()) << diagnostics();
}

// foot is not on the accessibility bus: Sway names it as the window in
// front. A text with a line break reaches the program in it as one
// bracketed paste, through the primary selection data-control lends and
// Shift+Insert on the virtual keyboard; the clipboard and the selection
// hold again what they held.
TEST_F(WaylandDictation, ADictationWithALineBreakReachesFootAsOneBracketedPaste)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is not installed (scripts/setup --test installs it)";
    ASSERT_NO_FATAL_FAILURE(speakTwoLines(server));
    WlrDataControlPasteboard other(sway->socketPath().toLocal8Bit());
    HeldSelections held;
    ASSERT_TRUE(held.putIn(other));
    ASSERT_TRUE(held.selectionHeld) << "Sway lends no primary selection through data-control";

    ASSERT_TRUE(program.start()) << diagnostics();
    testing::LoggingFoot foot(kBracketedReader, [this](qint64 pid) { return sway->waitForFocus(pid); }, nativeWayland());
    ASSERT_TRUE(foot.ready()) << "foot did not start or take the focus";
    ASSERT_NO_FATAL_FAILURE(dictate());
    EXPECT_TRUE(testing::waitFor([&] { return foot.log().endsWith(kBracketClose); }, 30000))
        << "foot got: " << foot.log().toStdString() << diagnostics();
    EXPECT_EQ(foot.log(), twoLinesPasted("\n")) << diagnostics();
    EXPECT_TRUE(program.log().contains(QStringLiteral("挿入: 経路=端末:Shift+Insert"))) << diagnostics();
    EXPECT_TRUE(testing::waitFor([&] { return held.heldAgainBy(other); }, 10000))
        << HeldSelections::now(other) << diagnostics();
    EXPECT_TRUE(program.quit()) << diagnostics();
}

} // namespace
} // namespace veskaro::e2e
