// SPDX-License-Identifier: MIT
// The Wayland key output and clipboard against a real headless Sway, with a
// Qt field running natively on Wayland and a GTK entry (zenity). Another
// program's clipboard is a second data-control client of the same compositor.
#include <gtest/gtest.h>

#include <memory>

#include <algorithm>

#include <QCoreApplication>
#include <QStandardPaths>

#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/atspi/atspi_workspace.h"
#include "platform/linux/wayland/sway_focused_window.h"
#include "platform/linux/wayland/wayland_keyboard_output.h"
#include "platform/linux/wayland/wlr_data_control_pasteboard.h"
#include "platform/testing/fake_workspace.h"
#include "support/fields_window_process.h"
#include "support/headless_sway.h"
#include "support/logging_xterm.h"
#include "support/wait.h"
#include "support/zenity_entry.h"

namespace veskaro {
namespace {

using testing::HeadlessSway;

class WlrootsLayersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sway = std::make_unique<HeadlessSway>(); }
    static void TearDownTestSuite() { sway.reset(); }
    void SetUp() override
    {
        if (!HeadlessSway::installed())
            GTEST_SKIP() << "sway is not installed";
        ASSERT_TRUE(sway && sway->running()) << "the headless Sway did not start";
    }
    static QByteArray socket() { return sway->socketPath().toLocal8Bit(); }
    static QProcessEnvironment nativeWayland() { return sway->nativeClientEnvironment(); }

    static inline std::unique_ptr<HeadlessSway> sway;
};

QByteArray binaryData(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 256) & 0xff); // NULs and high bytes included
    return data;
}

TEST_F(WlrootsLayersTest, AnotherProgramsCopyIsReadByteForByteInItsOrder)
{
    WlrDataControlPasteboard other(socket());
    WlrDataControlPasteboard ours(socket());
    ASSERT_TRUE(other.isAvailable());
    ASSERT_TRUE(ours.isAvailable());
    // More than a pipe holds, so the read must follow the writer.
    const QList<Pasteboard::Format> copied{{QStringLiteral("image/png"), binaryData(300 * 1024)},
                                           {QStringLiteral("text/html"), QByteArray("<b>太字</b>")},
                                           {QStringLiteral("text/plain;charset=utf-8"), QByteArray("太字")},
                                           {QStringLiteral("application/x-empty"), QByteArray()}};
    const qint64 before = ours.changeCount();
    other.writeFormats(copied);
    EXPECT_GT(ours.changeCount(), before);

    QStringList names;
    for (const auto& f : copied)
        names << f.first;
    EXPECT_EQ(ours.types(), std::optional<QStringList>(names));
    EXPECT_EQ(ours.formats(), std::optional<QList<Pasteboard::Format>>(copied));
    EXPECT_EQ(ours.text(), QStringLiteral("太字"));
}

// Borrowing: our text goes on with the concealed marker, another program
// reads it (and we learn it did), and what was there comes back unchanged.
TEST_F(WlrootsLayersTest, BorrowedClipboardIsGivenBackExactly)
{
    WlrDataControlPasteboard other(socket());
    WlrDataControlPasteboard ours(socket());
    const QList<Pasteboard::Format> before{{QStringLiteral("text/uri-list"), QByteArray("file:///tmp/a\r\n")},
                                           {QStringLiteral("text/plain"), QByteArray("/tmp/a")}};
    other.writeFormats(before);
    const auto snapshot = ours.formats();
    ASSERT_EQ(snapshot, std::optional<QList<Pasteboard::Format>>(before));

    const Pasteboard::Marker concealed{QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret")};
    ASSERT_TRUE(ours.writeText(QStringLiteral("秘密の文"), {concealed}));
    const qint64 written = ours.changeCount();
    // A read that came before the call (a clipboard manager's, as the copy
    // came) is not told, though it reaches this thread after the call.
    EXPECT_EQ(other.text(), QStringLiteral("秘密の文"));
    bool read = false;
    ASSERT_TRUE(ours.whenRead([&read](Pasteboard::Reader who) {
        // The protocol names no reader.
        read = who == Pasteboard::Reader::Unknown;
        return true;
    }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(read);
    const auto seen = other.formats();
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->contains(Pasteboard::Format{concealed.type, concealed.data}));
    EXPECT_EQ(other.text(), QStringLiteral("秘密の文"));
    EXPECT_TRUE(testing::waitFor([&read] { return read; }, 3000)) << "the paste's read is reported";
    EXPECT_EQ(ours.changeCount(), written) << "another program reading is not a change";

    ours.writeFormats(*snapshot);
    EXPECT_EQ(other.formats(), std::optional<QList<Pasteboard::Format>>(before));
    ours.clear();
    EXPECT_EQ(other.types(), std::optional<QStringList>(QStringList()));
}

// The primary selection (a middle click's, and Shift+Insert's in many
// terminals) is lent and given back as the clipboard is, apart from it:
// every change of it, ours and another program's, moves its counter.
TEST_F(WlrootsLayersTest, ThePrimarySelectionIsLentAndGivenBackApartFromTheClipboard)
{
    WlrDataControlPasteboard other(socket());
    WlrDataControlPasteboard ours(socket());
    const QList<Pasteboard::Format> copied{{QStringLiteral("text/plain;charset=utf-8"), QByteArray("コピー")}};
    const QList<Pasteboard::Format> selected{{QStringLiteral("text/html"), QByteArray("<b>選んだ</b>")},
                                             {QStringLiteral("text/plain;charset=utf-8"), QByteArray("選んだ")}};
    other.writeFormats(copied);
    const qint64 start = ours.selectionChangeCount();
    other.writeSelectionFormats(selected);
    const qint64 selectedByOther = ours.selectionChangeCount();
    EXPECT_GT(selectedByOther, start) << "another program's selection is a change";
    const auto snapshot = ours.selectionFormats();
    EXPECT_EQ(snapshot, std::optional(selected));

    // Lent with the markers a clipboard manager honours, as the clipboard's copy is.
    const Pasteboard::Marker hint{QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret")};
    ASSERT_TRUE(ours.writeSelection(QStringLiteral("二行の\n文"), {hint}));
    const qint64 lent = ours.selectionChangeCount();
    EXPECT_GT(lent, selectedByOther) << "our own write is a change";
    const auto seen = other.selectionFormats();
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->contains(Pasteboard::Format{QStringLiteral("text/plain;charset=utf-8"), QByteArray("二行の\n文")}));
    EXPECT_TRUE(seen->contains(Pasteboard::Format{hint.type, hint.data}));
    EXPECT_EQ(ours.selectionChangeCount(), lent) << "another program reading is not a change";
    EXPECT_EQ(other.formats(), std::optional(copied)) << "the clipboard is not touched";

    ours.writeSelectionFormats(*snapshot);
    EXPECT_EQ(other.selectionFormats(), std::optional(selected));
    ours.writeSelectionFormats({});
    EXPECT_EQ(other.selectionFormats(), std::optional(QList<Pasteboard::Format>()));
    EXPECT_EQ(other.formats(), std::optional(copied));
}

TEST_F(WlrootsLayersTest, WithoutACompositorEveryLayerSaysSo)
{
    const QByteArray nowhere = (sway->root() + QStringLiteral("/no-such-socket")).toLocal8Bit();
    WlrDataControlPasteboard board(nowhere);
    EXPECT_FALSE(board.isAvailable());
    EXPECT_EQ(board.types(), std::nullopt);
    EXPECT_EQ(board.formats(), std::nullopt);
    EXPECT_FALSE(board.writeText(QStringLiteral("x"), {}));
    EXPECT_FALSE(board.writeSelection(QStringLiteral("x"), {}));
    EXPECT_EQ(board.selectionFormats(), std::nullopt);
    EXPECT_FALSE(board.whenRead([](Pasteboard::Reader) { return true; }));

    WaylandKeyboardOutput keys(nowhere);
    EXPECT_FALSE(keys.isAvailable());
    std::optional<bool> sent;
    keys.type(QStringLiteral("x"), [&sent](bool ok) { sent = ok; });
    EXPECT_TRUE(testing::waitFor([&sent] { return sent.has_value(); }, 1000));
    EXPECT_EQ(sent, false);
    keys.pressPaste(); // nothing to send to, nothing breaks
    for (auto press : {&WaylandKeyboardOutput::pressTerminalPaste, &WaylandKeyboardOutput::pressTerminalClipboardPaste}) {
        std::optional<bool> pressed;
        (keys.*press)([&pressed](bool ok) { pressed = ok; });
        EXPECT_TRUE(testing::waitFor([&pressed] { return pressed.has_value(); }, 1000));
        EXPECT_EQ(pressed, false);
    }

    EXPECT_EQ(SwayFocusedWindow(sway->root() + QStringLiteral("/no-such-socket")).focused(), std::nullopt);
}

// Typing, pasting and undoing into a Qt field that runs natively on Wayland.
TEST_F(WlrootsLayersTest, KeysReachANativeQtField)
{
    WaylandKeyboardOutput keys(socket());
    WlrDataControlPasteboard board(socket());
    ASSERT_TRUE(keys.isAvailable());
    testing::FieldsWindow window(QStringLiteral("text"), nativeWayland());
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(sway->waitForFocus(window.pid()));

    // Two keyboard maps' worth of distinct characters, typed several times:
    // a key read under the wrong map would show as a wrong character.
    QString many;
    for (char32_t c = U'一'; c < U'一' + 260; ++c)
        many += QString::fromUcs4(&c, 1);
    const QString expected = QStringLiteral("今日は、Veskaro。\n") + many;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(window.command("clear text"));
        std::optional<bool> sent;
        keys.type(expected, [&sent](bool ok) { sent = ok; });
        ASSERT_TRUE(testing::waitFor([&sent] { return sent.has_value(); }, 10000));
        EXPECT_EQ(sent, true);
        EXPECT_TRUE(window.waitForText(QStringLiteral("text"), expected, 10000)) << window.text(QStringLiteral("text")).size();
    }

    ASSERT_TRUE(window.command("focus line"));
    ASSERT_TRUE(board.writeText(QStringLiteral("貼り付けた日本語テキスト"), {}));
    keys.pressPaste();
    EXPECT_TRUE(window.waitForText(QStringLiteral("line"), QStringLiteral("貼り付けた日本語テキスト")));
    keys.pressUndo();
    EXPECT_TRUE(window.waitForText(QStringLiteral("line"), QString()));
}

// A GTK entry, read back through the accessibility bus, which works the same
// on Wayland; the application in front is found there too, with its title.
TEST_F(WlrootsLayersTest, PasteAndTypingReachAGtkEntryThatAccessibilitySees)
{
    if (!testing::ZenityEntry::installed())
        GTEST_SKIP() << "zenity is not installed";
    AtspiAccessibility accessibility;
    accessibility.start();
    if (!accessibility.isTrusted(/*prompt=*/false))
        GTEST_SKIP() << "the accessibility bus is off (scripts/test switches it on)";
    WaylandKeyboardOutput keys(socket());
    WlrDataControlPasteboard board(socket());
    const testing::ZenityEntry zenity(nativeWayland(), QStringLiteral("Veskaro GTK field"));
    const qint32 pid = zenity.pid();
    const AccessibleElementPtr entry = zenity.waitForFocusedField(*sway, accessibility);
    ASSERT_TRUE(entry) << "the GTK entry did not take the focus";
    EXPECT_EQ(entry->role(), AccessibleRole::TextField);

    ASSERT_TRUE(board.writeText(QStringLiteral("GTK にも届く、"), {}));
    bool read = false;
    ASSERT_TRUE(board.whenRead([&read](Pasteboard::Reader) { return read = true; }));
    keys.pressPaste();
    EXPECT_TRUE(testing::waitFor([&] { return read && entry->value() == QStringLiteral("GTK にも届く、"); }, 5000))
        << entry->value().value_or(QStringLiteral("<none>")).toStdString();
    keys.type(QStringLiteral("日本語。"));
    EXPECT_TRUE(testing::waitFor([&] { return entry->value() == QStringLiteral("GTK にも届く、日本語。"); }, 5000))
        << entry->value().value_or(QStringLiteral("<none>")).toStdString();

    ASSERT_TRUE(testing::waitFor([&] { return accessibility.focusedApplicationPid() == pid; }, 5000));
    FakeWorkspace xwayland;
    AtspiWorkspace workspace(accessibility, xwayland);
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, pid);
    EXPECT_EQ(front->windowTitle, QStringLiteral("Veskaro GTK field"));
    EXPECT_EQ(workspace.frontmostProcess(), pid);
    EXPECT_EQ(xwayland.frontmostQueries, 0) << "the X11 answer is only the fallback";
}

// Wayland names no windows to clients: the settings' application list comes
// from the accessibility tree, beside XWayland's windows, each program once.
TEST_F(WlrootsLayersTest, WindowListHoldsNativeWaylandProgramsBesideXWaylandOnes)
{
    if (!testing::ZenityEntry::installed())
        GTEST_SKIP() << "zenity is not installed";
    AtspiAccessibility accessibility;
    accessibility.start();
    if (!accessibility.isTrusted(/*prompt=*/false))
        GTEST_SKIP() << "the accessibility bus is off (scripts/test switches it on)";
    testing::FieldsWindow window(QStringLiteral("line"), nativeWayland());
    ASSERT_TRUE(window.waitReady());
    const testing::ZenityEntry zenity(nativeWayland(), QStringLiteral("Veskaro GTK list"));

    // XWayland knows one program of its own and, as a program that runs
    // there with accessibility would be, the GTK entry.
    FakeWorkspace xwayland;
    const FrontmostApplication xProgram{.pid = 999999, .appId = QStringLiteral("xterm"), .displayName = QStringLiteral("XTerm"),
                                        .windowTitle = QStringLiteral("端末")};
    const FrontmostApplication xZenity{.pid = zenity.pid(), .appId = QStringLiteral("zenity"),
                                       .displayName = QStringLiteral("Zenity"), .windowTitle = QStringLiteral("Veskaro GTK list")};
    xwayland.windowed = {xProgram, xZenity};
    AtspiWorkspace workspace(accessibility, xwayland);

    const Accessibility::ApplicationWindow gtkWindow{zenity.pid(), QStringLiteral("Veskaro GTK list")};
    QList<FrontmostApplication> windows;
    const auto bothShown = [&] {
        const auto accessible = accessibility.applicationWindows();
        windows = workspace.windowedApplications();
        return std::find(accessible.cbegin(), accessible.cend(), gtkWindow) != accessible.cend()
            && std::any_of(windows.cbegin(), windows.cend(), [&](const auto& w) { return w.pid == window.pid(); });
    };
    ASSERT_TRUE(testing::waitFor(bothShown, 10000)) << "the native Qt and GTK windows are not in the accessibility tree";
    const auto fields = std::find_if(windows.cbegin(), windows.cend(), [&](const auto& w) { return w.pid == window.pid(); });
    EXPECT_EQ(fields->windowTitle, QStringLiteral("Veskaro test fields"));
    EXPECT_EQ(fields->appId, QStringLiteral("veskaro-test-fields")) << "named from its process";
    EXPECT_EQ(windows.count(xProgram), 1);
    EXPECT_EQ(windows.count(xZenity), 1);
    EXPECT_EQ(std::count_if(windows.cbegin(), windows.cend(), [&](const auto& w) { return w.pid == zenity.pid(); }), 1)
        << "a program in both lists appears once, as XWayland sees it";
}

// foot shows the accessibility bus nothing: Sway names it as the window in
// front, and it is known as a terminal that pastes the clipboard with
// Ctrl+Shift+V and the primary selection with Shift+Insert; both keys reach it.
TEST_F(WlrootsLayersTest, FootInFrontIsKnownAsATerminalAndTakesBothPasteKeys)
{
    if (QStandardPaths::findExecutable(QStringLiteral("foot")).isEmpty())
        GTEST_SKIP() << "foot is not installed (scripts/setup --test installs it)";
    WaylandKeyboardOutput keys(socket());
    WlrDataControlPasteboard board(socket());
    ASSERT_TRUE(keys.isAvailable());
    const auto focusFoot = [](qint64 pid) { return sway->waitForFocus(pid); };
    testing::LoggingFoot foot(QStringLiteral("stty raw -echo; exec cat > \"$0\""), focusFoot, nativeWayland());
    ASSERT_TRUE(foot.ready()) << "foot did not start or take the focus";

    const SwayFocusedWindow focused(sway->ipcPath());
    EXPECT_EQ(focused.focused(), std::optional(SwayFocusedWindow::Window{qint32(foot.pid()), false}));
    AtspiAccessibility accessibility;
    accessibility.start();
    FakeWorkspace xwayland;
    AtspiWorkspace workspace(accessibility, xwayland, [&focused]() -> std::optional<qint32> {
        const auto window = focused.focused();
        return window ? std::optional(window->pid) : std::nullopt;
    });
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, foot.pid());
    EXPECT_EQ(front->terminal, (TerminalPaste{QStringLiteral("Ctrl+Shift+V"), false}));
    EXPECT_EQ(workspace.frontmostProcess(), foot.pid());
    EXPECT_EQ(xwayland.frontmostQueries, 0) << "XWayland knows no native window";

    struct Row {
        const char* name;
        void (WaylandKeyboardOutput::*press)(std::function<void(bool)>);
        QByteArray expected;
    };
    const Row rows[] = {
        {"Ctrl+Shift+V pastes the clipboard", &WaylandKeyboardOutput::pressTerminalClipboardPaste, "clip"},
        {"Shift+Insert pastes the primary selection", &WaylandKeyboardOutput::pressTerminalPaste, "sel"},
    };
    ASSERT_TRUE(board.writeText(QStringLiteral("clip"), {}));
    ASSERT_TRUE(board.writeSelection(QStringLiteral("sel"), {}));
    QByteArray expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<bool> sent;
        (keys.*row.press)([&sent](bool ok) { sent = ok; });
        ASSERT_TRUE(testing::waitFor([&sent] { return sent.has_value(); }, 5000));
        EXPECT_EQ(sent, true);
        expected += row.expected;
        EXPECT_TRUE(testing::waitFor([&] { return foot.log() == expected; }, 5000)) << foot.log().toStdString();
    }
}

} // namespace
} // namespace veskaro
