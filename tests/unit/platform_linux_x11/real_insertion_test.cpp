// SPDX-License-Identifier: MIT
// The inserter with its real layers against real fields of real programs,
// on the test session's X server with the accessibility bus on.
#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "app/emoji_palette/emoji_palette_panel_controller.h"
#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/x11/qt_pasteboard.h"
#include "platform/linux/x11/x11_keyboard_output.h"
#include "platform/linux/x11/x11_workspace.h"
#include "platform/testing/fake_accessibility.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/fields_window_process.h"
#include "support/logging_xterm.h"
#include "support/wait.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"

#include <QDir>
#include <sys/socket.h>
#include <sys/un.h>
#include <glib.h>

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

using testing::FieldsWindow;
using testing::LoggingXterm;
using testing::waitFor;
using Kind = TextInserter::Outcome::Kind;

const QString kLine = u"今日は晴れ、明日は雨☔️ですね。ABC 123"_s;
const QString kMultiLine = u"一行目の文章です。\n二行目🎉と絵文字\n\n四行目"_s;

// The real layers, built once for the program: AT-SPI's focus tracker must
// see the fields take the focus.
struct Layers {
    AtspiAccessibility accessibility;
    QtPasteboard pasteboard;
    X11KeyboardOutput keyboard;
    X11Workspace workspace;
    RealClock clock;
    TextInserter inserter{{&accessibility, &pasteboard, &keyboard, &workspace, &clock}};
    QStringList traces;
    QList<TextInserter::InsertionFailure> failures;

    Layers()
    {
        accessibility.start();
        inserter.onInsertionTrace = [this](auto path, auto app, auto role) {
            traces << TextInserter::insertionTraceLine(path, app, role);
        };
        inserter.onInsertionDidNotLand = [this](auto f) { failures << f; };
    }
    static Layers& shared()
    {
        static Layers layers;
        return layers;
    }
};

// The shared layers with a keyboard of its own, for a test that types into
// a program that answers no ping (xterm): the codes lent to such a program
// stay lent until the keyboard's idle reset, and a typist of a test that
// follows would find none free. This keyboard gives them back as the test
// ends, once the test has seen every key arrive.
struct OwnKeyboard {
    X11KeyboardOutput keyboard;
    TextInserter inserter;
    QStringList traces;
    QList<TextInserter::InsertionFailure> failures;

    explicit OwnKeyboard(Layers& l)
        : inserter({&l.accessibility, &l.pasteboard, &keyboard, &l.workspace, &l.clock})
    {
        inserter.onInsertionTrace = [this](auto path, auto app, auto role) {
            traces << TextInserter::insertionTraceLine(path, app, role);
        };
        inserter.onInsertionDidNotLand = [this](auto f) { failures << f; };
    }
};

bool sessionReady()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && QGuiApplication::platformName() == u"xcb"_s;
}

#define REQUIRE_SESSION()                                                                                 \
    if (!sessionReady())                                                                                  \
    GTEST_SKIP() << "needs the X server and the accessibility bus of scripts/test"

// The user copies a text; true once the clipboard shows it.
bool copyUserText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    return waitFor([&] { return QGuiApplication::clipboard()->text() == text; });
}

QByteArray pngBytes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool copyUserImage()
{
    auto* data = new QMimeData;
    data->setData(u"image/png"_s, pngBytes());
    QGuiApplication::clipboard()->setMimeData(data);
    return waitFor([] { return QGuiApplication::clipboard()->mimeData()->hasFormat(u"image/png"_s); });
}

// Where the local socket `fd` is connected to, or empty.
QString socketPeer(int fd)
{
    sockaddr_un address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sun_family != AF_UNIX)
        return {};
    if (address.sun_path[0] == '\0')
        return u"@"_s + QString::fromLocal8Bit(address.sun_path + 1);
    return QString::fromLocal8Bit(address.sun_path);
}

// The peers of every local socket this process holds.
QStringList socketPeersOfTheProcess()
{
    QStringList peers;
    for (const QString& fd : QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System))
        if (const QString peer = socketPeer(fd.toInt()); !peer.isEmpty())
            peers << peer;
    return peers;
}

// The peers of the local sockets that GLib's default context watches: the
// context Qt's main thread runs, here and in the program. One turn of that
// context, seen from the inside.
QStringList socketPeersTheMainThreadWatches()
{
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        return {u"(the default context belongs to another thread)"_s};
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::array<GPollFD, 256> fds{};
    gint timeout = 0;
    const gint count = std::min<gint>(g_main_context_query(context, priority, &timeout, fds.data(), fds.size()),
                                      gint(fds.size()));
    g_main_context_check(context, priority, fds.data(), count);
    g_main_context_dispatch(context);
    g_main_context_release(context);
    QStringList peers;
    for (gint i = 0; i < count; ++i)
        if (const QString peer = socketPeer(fds[i].fd); !peer.isEmpty())
            peers << peer;
    return peers;
}

bool isAtspiPeer(const QString& peer)
{
    return peer.contains(u"at-spi"_s);
}

// Waits until the accessibility focus is on a field of the given process.
bool focusSeen(Layers& l, qint64 pid)
{
    return waitFor([&] {
        auto focus = l.accessibility.focusedElement();
        return focus.element && focus.element->processId() == pid;
    }, 5000);
}

// The test window with `field` focused, once the accessibility bus saw it.
#define OPEN_FIELDS(window, field)                                                                         \
    FieldsWindow window(field);                                                                           \
    ASSERT_TRUE(window.waitReady());                                                                      \
    ASSERT_TRUE(focusSeen(l, window.pid()))

TEST(RealInsertionTest, QtLineEditGetsTheTextAndTheClipboardComesBack)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);
    ASSERT_TRUE(copyUserText(u"ユーザーのコピー"_s));

    const auto outcome = l.inserter.insert(kLine);
    EXPECT_EQ(outcome, TextInserter::Outcome::of(Kind::Pasted)) << l.traces.join(u'\n').toStdString();
    EXPECT_TRUE(window.waitForText(u"line"_s, kLine)) << window.text(u"line"_s).toStdString();
    // Given back at the first check (0.8 s) once the field changed.
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"ユーザーのコピー"_s; }, 3000));
    EXPECT_TRUE(l.failures.isEmpty());
}

// A caret mark read at the stop is trusted only while the layer sees no text
// move: a real field's edit must move it.
TEST(RealInsertionTest, TheLayerSeesAFieldsTextMove)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);
    ASSERT_TRUE(copyUserText(u"前"_s));
    const auto before = l.accessibility.textChanges();
    ASSERT_TRUE(before.has_value()) << "the text events could not be followed";
    l.inserter.insert(kLine);
    ASSERT_TRUE(window.waitForText(u"line"_s, kLine)) << window.text(u"line"_s).toStdString();
    EXPECT_TRUE(waitFor([&] { return l.accessibility.textChanges() != before; }, 3000));
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"前"_s; }, 3000));
}

// A program started while the user is in a field (a start at login, from a
// launcher) sends no focus event of its own: the field is found once the
// layer registers, whether on its own thread or at once, and the text lands
// there.
TEST(RealInsertionTest, AFieldFocusedBeforeTheLayerRegisteredIsKnown)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"text"_s);
    // Kept to the end of the program: the registry forgets a program's
    // listeners for an event when one of them leaves, and the shared layer
    // would see no focus from then on.
    static auto* onItsThread = new AtspiAccessibility;
    static auto* atOnce = new AtspiAccessibility;
    onItsThread->startInBackground();
    atOnce->start();
    for (AtspiAccessibility* late : {onItsThread, atOnce}) {
        SCOPED_TRACE(late == onItsThread ? "registered on its own thread" : "registered at once");
        const auto focus = late->focusedElement();
        ASSERT_NE(focus.element, nullptr);
        EXPECT_EQ(focus.element->processId(), window.pid());
        EXPECT_EQ(focus.element->role(), AccessibleRole::TextArea);
        EXPECT_EQ(late->focusedApplicationPid(), window.pid());
    }
    TextInserter inserter{{onItsThread, &l.pasteboard, &l.keyboard, &l.workspace, &l.clock}};
    EXPECT_EQ(inserter.insert(kLine), TextInserter::Outcome::of(Kind::Pasted));
    EXPECT_TRUE(window.waitForText(u"text"_s, kLine)) << window.text(u"text"_s).toStdString();
}

// A program whose accessibility bridge comes up only after its window took
// the focus never reports that focus. The field the layer knew (in a window
// still open behind) has lost it: the layer finds the new one itself.
TEST(RealInsertionTest, AFieldWhoseFocusWasNeverAnnouncedIsFound)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(behind, u"line"_s);
    FieldsWindow window(u"text"_s, QProcessEnvironment::systemEnvironment(), FieldsWindow::FocusEvent::Unannounced);
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(focusSeen(l, window.pid()));
    EXPECT_EQ(l.accessibility.focusedElement().element->role(), AccessibleRole::TextArea);
    ASSERT_TRUE(copyUserText(u"前"_s));
    EXPECT_EQ(l.inserter.insert(kLine), TextInserter::Outcome::of(Kind::Pasted)) << l.traces.join(u'\n').toStdString();
    EXPECT_TRUE(window.waitForText(u"text"_s, kLine)) << window.text(u"text"_s).toStdString();
    EXPECT_EQ(behind.text(u"line"_s), QString());
}

// Between a key press and the paste the main thread may not turn its event
// loop for a while: the layer hears the focus move all the same.
TEST(RealInsertionTest, AFocusMoveIsHeardWhileTheMainThreadIsBusy)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);
    const quint64 before = l.accessibility.focusChanges();
    ASSERT_TRUE(window.send("focus text"));
    // Another program's answer, waited for without the event loop and
    // without a call into the layer: the line's loss and the area's gain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (l.accessibility.focusChanges() < before + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(l.accessibility.focusChanges(), before + 2);
    const auto focus = l.accessibility.focusedElement();
    ASSERT_NE(focus.element, nullptr);
    EXPECT_EQ(focus.element->role(), AccessibleRole::TextArea);
}

TEST(RealInsertionTest, QtTextEditGetsLineBreaksAndAnImageOnTheClipboardStays)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"text"_s);
    ASSERT_TRUE(copyUserImage());

    // The image cannot be borrowed: the text is typed instead.
    EXPECT_EQ(l.inserter.insert(kMultiLine), TextInserter::Outcome::of(Kind::Typed));
    EXPECT_TRUE(window.waitForText(u"text"_s, kMultiLine)) << window.text(u"text"_s).toStdString();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->data(u"image/png"_s), pngBytes());

    // With text on the clipboard the same field is pasted into.
    ASSERT_TRUE(window.command("clear text"));
    copyUserText(u"前"_s);
    EXPECT_EQ(l.inserter.insert(kMultiLine), TextInserter::Outcome::of(Kind::Pasted));
    EXPECT_TRUE(window.waitForText(u"text"_s, kMultiLine)) << window.text(u"text"_s).toStdString();
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"前"_s; }, 3000));
}

TEST(RealInsertionTest, PasswordFieldGetsNoKeyAndOnlyAConcealedCopy)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"password"_s);
    ASSERT_TRUE(copyUserText(u"前"_s));

    EXPECT_EQ(l.inserter.insert(u"ひみつ"_s), TextInserter::Outcome::secureField(false));
    EXPECT_EQ(l.traces.last(), u"挿入: 経路=パスワード欄(控えは60秒) 相手=不明 部品=不明"_s);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(data->text(), u"ひみつ"_s);
    EXPECT_EQ(data->data(u"x-kde-passwordManagerHint"_s), "secret");
    QTest::qWait(300);
    EXPECT_EQ(window.keys(u"password"_s), 0);
    EXPECT_EQ(window.text(u"password"_s), QString());
}

TEST(RealInsertionTest, ReadOnlyFieldLeavesTheTextOnTheClipboard)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"readonly"_s);
    ASSERT_TRUE(copyUserText(u"前"_s));

    EXPECT_EQ(l.inserter.insert(kLine), TextInserter::Outcome::of(Kind::LeftInClipboard));
    EXPECT_TRUE(l.traces.last().contains(u"貼り先なし"_s)) << l.traces.last().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLine);
    QTest::qWait(300);
    EXPECT_EQ(window.keys(u"readonly"_s), 0);
}

TEST(RealInsertionTest, TypingIsExactInEveryRun)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    FieldsWindow window(u"text"_s);
    ASSERT_TRUE(window.waitReady());
    // Keys sent before the window has the keyboard reach the window that had it.
    ASSERT_TRUE(window.waitForFocus(u"text"_s));
    // Kana, kanji, an emoji and a line break: 40 characters.
    const QString text = u"きょうは晴天、カタカナも漢字も🎌混ぜて打つ。\n二行目は改行のあとから始まる文"_s;
    int exact = 0;
    const int runs = qEnvironmentVariableIntValue("VESKARO_TYPING_RUNS") > 0
        ? qEnvironmentVariableIntValue("VESKARO_TYPING_RUNS") : 100;
    for (int run = 0; run < runs; ++run) {
        ASSERT_TRUE(window.command("clear text"));
        ASSERT_TRUE(window.waitForText(u"text"_s, QString()));
        l.keyboard.type(text);
        if (window.waitForText(u"text"_s, text, 2000))
            ++exact;
        else
            ADD_FAILURE() << "run " << run << ": " << window.text(u"text"_s).toStdString();
    }
    RecordProperty("exact_runs", exact);
    std::printf("typing: exact in %d of %d runs\n", exact, runs);
    EXPECT_EQ(exact, runs);
}

// More distinct characters than the keyboard has spare key codes: codes are
// given new characters within one text, each only after the field read the
// keys it last sent.
TEST(RealInsertionTest, TypingMoreDistinctCharactersThanSpareKeysIsExact)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    FieldsWindow window(u"text"_s);
    ASSERT_TRUE(window.waitReady());
    // Keys sent before the window has the keyboard reach the window that had it.
    ASSERT_TRUE(window.waitForFocus(u"text"_s));
    QString text;
    for (char16_t c = 0x4E00; text.size() < 300; c += 7) // 300 different kanji
        text += QChar(c);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(window.command("clear text"));
        ASSERT_TRUE(window.waitForText(u"text"_s, QString()));
        l.keyboard.type(text);
        EXPECT_TRUE(window.waitForText(u"text"_s, text, 20000)) << window.text(u"text"_s).toStdString();
    }
}

// A field slow to read its keys (a busy machine, a program just started) is
// waited for: no code gets another character while its keys still wait,
// which the field would read with the new character.
TEST(RealInsertionTest, AFieldSlowToReadItsKeysGetsTheTextExactly)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    FieldsWindow window(u"text"_s);
    ASSERT_TRUE(window.waitReady());
    // Keys sent before the window has the keyboard reach the window that had it.
    ASSERT_TRUE(window.waitForFocus(u"text"_s));
    QString text; // more distinct characters than there are spare codes
    for (char16_t c = 0x30A1; text.size() < 60; ++c)
        text += QChar(c);
    ASSERT_TRUE(window.command("clear text"));
    ASSERT_TRUE(window.waitForText(u"text"_s, QString()));
    ASSERT_TRUE(window.command("stall 3000"));
    l.keyboard.type(text);
    EXPECT_TRUE(window.waitForText(u"text"_s, text, 20000)) << window.text(u"text"_s).toStdString();
}

// Two programs typing this way share the spare key codes: the first, still
// running but idle, has given every code back once its keys were read, and
// a second, started after, types whole texts.
TEST(RealInsertionTest, ASecondTypistFindsTheSpareKeysTheFirstHasUsed)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"text"_s);
    QString many; // more distinct characters than there are spare codes
    for (char16_t c = 0x3041; many.size() < 60; ++c)
        many += QChar(c);
    l.keyboard.type(many);
    ASSERT_TRUE(window.waitForText(u"text"_s, many, 10000)) << window.text(u"text"_s).toStdString();
    l.keyboard.waitUntilIdle();

    X11KeyboardOutput second;
    const QString text = u"二人目も打てる🎉"_s;
    bool sent = false;
    second.type(text, [&](bool ok) { sent = ok; });
    EXPECT_TRUE(window.waitForText(u"text"_s, many + text, 5000)) << window.text(u"text"_s).toStdString();
    EXPECT_TRUE(waitFor([&] { return sent; }));
}

bool have(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Whether any key code of the X keyboard map carries this symbol now.
bool keyMapCarries(const QString& symbol)
{
    QProcess xmodmap;
    xmodmap.start(u"xmodmap"_s, {u"-pke"_s});
    if (!xmodmap.waitForFinished(10000))
        return true;
    const QStringList lines = QString::fromLatin1(xmodmap.readAllStandardOutput()).split(u'\n');
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.split(u' ', Qt::SkipEmptyParts).contains(symbol); });
}

// A field that reads its keys only well after the text has gone out (a busy
// machine) gets its codes back once it has read them, or has closed unread,
// before the typing is reported done, and not at the keyboard's idle reset:
// until then a second program typing this way finds them taken.
TEST(RealInsertionTest, CodesLentToAFieldLateToReadComeBackOnceItReadsOrCloses)
{
    REQUIRE_SESSION();
    if (!have(u"xmodmap"_s))
        GTEST_SKIP() << "xmodmap missing";
    auto& l = Layers::shared();
    const struct {
        const char* name;
        bool closesUnread;
    } rows[] = {{"the field reads late", false}, {"the field closes unread", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto window = std::make_unique<FieldsWindow>(u"text"_s);
        ASSERT_TRUE(window->waitReady());
        ASSERT_TRUE(focusSeen(l, window->pid()));
        // No idle reset while the test runs: only the field can give the code back.
        X11KeyboardOutput keyboard({}, nullptr, std::chrono::hours(1));
        ASSERT_TRUE(window->command("stall 3000"));
        bool sent = false;
        keyboard.type(u"鬱"_s, [&](bool ok) { sent = ok; });
        if (row.closesUnread) {
            // Closed while its keys wait, once they have gone out.
            ASSERT_TRUE(waitFor([] { return keyMapCarries(u"U9B31"_s); }, 10000));
            window.reset();
        }
        ASSERT_TRUE(waitFor([&] { return sent; }, 20000));
        EXPECT_FALSE(keyMapCarries(u"U9B31"_s)) << "the code lent to 鬱 is still lent";
        if (!row.closesUnread) {
            EXPECT_TRUE(window->waitForText(u"text"_s, u"鬱"_s));
        }
    }
}

// The field's read of a pasted text is seen, and work waiting for the
// hand-over runs once it happened.
TEST(RealInsertionTest, TheFieldsReadOfAPasteIsSeen)
{
    REQUIRE_SESSION();
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);
    ASSERT_TRUE(copyUserText(u"前"_s));
    bool read = false;
    bool handedOver = false;
    // The field in front reads it: no other program's read counts.
    ASSERT_TRUE(l.pasteboard.whenRead([&](Pasteboard::Reader who) { return read = who == Pasteboard::Reader::Front; }));
    EXPECT_EQ(l.inserter.insert(kLine), TextInserter::Outcome::of(Kind::Pasted));
    l.inserter.afterHandOver([&] { handedOver = true; });
    EXPECT_TRUE(waitFor([&] { return read; }, 3000));
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(window.waitForText(u"line"_s, kLine)) << window.text(u"line"_s).toStdString();
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"前"_s; }, 3000));
}

// --- Other toolkits ---

bool focusWindowNamed(const QString& name)
{
    // Without a window manager a window takes the keyboard only when told to;
    // a window found before it is shown refuses the focus, so ask again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int status = QProcess::execute(
            u"timeout"_s, {u"30"_s, u"xdotool"_s, u"search"_s, u"--sync"_s, u"--limit"_s, u"1"_s, u"--name"_s, name,
                           u"windowfocus"_s, u"--sync"_s, u"mousemove"_s, u"--window"_s, u"%1"_s, u"20"_s, u"20"_s});
        if (status == 0)
            return true;
        QTest::qWait(250);
    }
    return false;
}

// A key the user holds that is a modifier (the push-to-talk key) would turn
// Ctrl+V into another shortcut: it is let go for the paste. Which keys are
// modifiers is read once and again when the desktop changes the map, so a
// key made a modifier after the first paste is let go too.
TEST(RealInsertionTest, AKeyMadeAModifierAfterTheFirstPasteIsLetGoForThePaste)
{
    REQUIRE_SESSION();
    if (!have(u"xmodmap"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "xmodmap or xdotool missing";
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);
    ASSERT_TRUE(copyUserText(u"前"_s));
    EXPECT_EQ(l.inserter.insert(u"一回目"_s), TextInserter::Outcome::of(Kind::Pasted));
    ASSERT_TRUE(window.waitForText(u"line"_s, u"一回目"_s)) << window.text(u"line"_s).toStdString();
    l.keyboard.waitUntilIdle();

    // F12 becomes an Alt key, and the user holds it.
    ASSERT_EQ(QProcess::execute(u"xmodmap"_s, {u"-e"_s, u"add mod1 = F12"_s}), 0);
    const auto restore = qScopeGuard([] {
        QProcess::execute(u"xdotool"_s, {u"keyup"_s, u"F12"_s});
        QProcess::execute(u"xmodmap"_s, {u"-e"_s, u"remove mod1 = F12"_s});
    });
    ASSERT_EQ(QProcess::execute(u"xdotool"_s, {u"keydown"_s, u"F12"_s}), 0);
    window.command("clear line");
    ASSERT_TRUE(window.waitForText(u"line"_s, QString()));
    EXPECT_EQ(l.inserter.insert(u"二回目"_s), TextInserter::Outcome::of(Kind::Pasted));
    EXPECT_TRUE(window.waitForText(u"line"_s, u"二回目"_s)) << "Ctrl+Alt+V pastes nothing: "
                                                          << window.text(u"line"_s).toStdString();
}

TEST(RealInsertionTest, GtkEntryOfZenityGetsTheText)
{
    REQUIRE_SESSION();
    if (!have(u"zenity"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "zenity or xdotool missing";
    auto& l = Layers::shared();
    QProcess zenity;
    zenity.start(u"zenity"_s, {u"--entry"_s, u"--title=VeskaroZenity"_s, u"--text=入力"_s});
    ASSERT_TRUE(zenity.waitForStarted());
    ASSERT_TRUE(focusWindowNamed(u"VeskaroZenity"_s));
    ASSERT_TRUE(focusSeen(l, zenity.processId())) << "GTK entry never reported the focus";
    // A GTK application offers a connection of its own, which libatspi binds
    // to the context of Qt's main thread: dispatched there, beside the
    // layer's calls on its own threads, it freed libdbus watches in use.
    const bool ownConnection = waitFor([] {
        const auto peers = socketPeersOfTheProcess();
        return std::any_of(peers.begin(), peers.end(), [](const QString& p) { return p.contains(u"at-spi2-"_s); });
    }, 3000);
    const QStringList watched = socketPeersTheMainThreadWatches();
    EXPECT_TRUE(std::none_of(watched.begin(), watched.end(), isAtspiPeer))
        << "Qt's main thread dispatches AT-SPI connections: " << watched.join(u", "_s).toStdString();
    if (!ownConnection)
        std::cout << "zenity offered no connection of its own\n";
    ASSERT_TRUE(copyUserText(u"前"_s));

    EXPECT_EQ(l.inserter.insert(kLine), TextInserter::Outcome::of(Kind::Pasted)) << l.traces.last().toStdString();
    // The paste is read from this process: keep serving it, then press Return.
    ASSERT_TRUE(waitFor([&] {
        auto focus = l.accessibility.focusedElement();
        return focus.element && focus.element->value() == kLine;
    }, 3000));
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"Return"_s});
    ASSERT_TRUE(waitFor([&] { return zenity.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(QString::fromUtf8(zenity.readAllStandardOutput()).trimmed(), kLine);
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"前"_s; }, 3000));
}

// xterm shows the accessibility bus nothing. Known by its window's class, it
// gets a line typed, exactly in every run, and the user's copy stays on the
// clipboard (a Ctrl+V would arrive as ^V).
TEST(RealInsertionTest, TerminalWithoutAccessibilityGetsALineTypedAndTheClipboardStays)
{
    REQUIRE_SESSION();
    if (!have(u"xterm"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "xterm or xdotool missing";
    OwnKeyboard typist(Layers::shared());
    // Raw: cat writes the keys as they come, with no line to wait for.
    LoggingXterm xterm(u"VeskaroTerm"_s, u"stty raw -echo; exec cat > \"$0\""_s, focusWindowNamed);
    ASSERT_TRUE(xterm.ready());
    ASSERT_TRUE(copyUserText(u"ユーザーのコピー"_s));
    const auto typed = [&] { return QString::fromUtf8(xterm.log()); };

    QString expected;
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        typist.traces.clear();
        EXPECT_EQ(typist.inserter.insert(kLine), TextInserter::Outcome::of(Kind::TypedIntoTerminal))
            << typist.traces.join(u'\n').toStdString();
        ASSERT_EQ(typist.traces.size(), 1);
        EXPECT_TRUE(typist.traces[0].startsWith(u"挿入: 経路=見えない端末:直接入力(控えなし) 相手=XTerm"_s))
            << typist.traces[0].toStdString();
        expected += kLine;
        EXPECT_TRUE(waitFor([&] { return typed() == expected; }, 5000)) << typed().toStdString();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"ユーザーのコピー"_s);
    }
    EXPECT_TRUE(typist.failures.isEmpty());
}

// A line break typed into a terminal is a Return, which runs the first line.
// A text with one reaches xterm as one paste, which a program that asked for
// bracketed paste gets between ESC[200~ and ESC[201~, with no line break
// outside them; the user's clipboard and selection are given back after it.
TEST(RealInsertionTest, ALineBreakReachesXtermAsOneBracketedPasteAndTheSelectionsComeBack)
{
    REQUIRE_SESSION();
    if (!have(u"xterm"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "xterm or xdotool missing";
    auto& l = Layers::shared();
    // What a shell does at its prompt: asks for bracketed paste, then reads
    // raw. Every byte the terminal sends is logged as it comes.
    LoggingXterm xterm(u"VeskaroTerm3"_s, u"printf '\\033[?2004h'; stty raw -echo; exec cat > \"$0\""_s,
                       focusWindowNamed);
    ASSERT_TRUE(xterm.ready());
    // What the user copied and selected before: xterm's Shift+Insert pastes
    // the selection, other terminals' the clipboard.
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"ユーザーのコピー"_s, QClipboard::Clipboard);
    clipboard->setText(u"選んだ文字"_s, QClipboard::Selection);
    const auto bothAsBefore = [&] {
        return clipboard->text(QClipboard::Clipboard) == u"ユーザーのコピー"_s
            && clipboard->text(QClipboard::Selection) == u"選んだ文字"_s;
    };
    ASSERT_TRUE(waitFor(bothAsBefore));
    const auto input = [&] { return xterm.log(); };

    // Two lines, as the spoken line break or the formatter gives them.
    const QString text = u"echo 一行目\n二行目🎉 ABC"_s;
    l.traces.clear();
    l.failures.clear();
    EXPECT_EQ(l.inserter.insert(text).kind, Kind::PastedIntoTerminal) << l.traces.join(u'\n').toStdString();
    ASSERT_EQ(l.traces.size(), 1);
    EXPECT_TRUE(l.traces[0].startsWith(u"挿入: 経路=端末:Shift+Insert"_s)) << l.traces[0].toStdString();
    const QByteArray open = "\x1b[200~", close = "\x1b[201~";
    EXPECT_TRUE(waitFor([&] { return input().endsWith(close); }, 5000)) << input().toStdString();
    const QByteArray got = input();
    ASSERT_TRUE(got.startsWith(open)) << got.toStdString();
    ASSERT_TRUE(got.endsWith(close)) << got.toStdString();
    // xterm hands a pasted line break on as the Return key's CR.
    QByteArray inside = got.mid(open.size(), got.size() - open.size() - close.size());
    EXPECT_EQ(inside.replace('\r', '\n'), text.toUtf8());
    EXPECT_EQ(got.count(open), 1);
    EXPECT_EQ(got.count(close), 1);
    EXPECT_TRUE(waitFor(bothAsBefore, 6000)) << clipboard->text(QClipboard::Clipboard).toStdString() << " / "
                                             << clipboard->text(QClipboard::Selection).toStdString();
    // The terminal's own paste now gives the user's selection again.
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"shift+Insert"_s});
    const QByteArray again = got + open + u"選んだ文字"_s.toUtf8() + close;
    EXPECT_TRUE(waitFor([&] { return input() == again; }, 5000)) << input().toStdString();
    EXPECT_TRUE(l.failures.isEmpty());
}

// A Qt window on the bus keeps saying its field has the focus after xterm,
// which the bus cannot see, took the keyboard: the claim is left behind.
// The window in front decides, and xterm gets each text whole, typed or as
// one paste; the field gets nothing.
TEST(RealInsertionTest, XtermInFrontGetsTheTextBesideAFieldThatStillClaimsTheFocus)
{
    REQUIRE_SESSION();
    if (!have(u"xterm"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "xterm or xdotool missing";
    auto& l = Layers::shared();
    OwnKeyboard typist(l);
    OPEN_FIELDS(window, u"line"_s);
    LoggingXterm xterm(u"VeskaroTermBeside"_s, u"printf '\\033[?2004h'; stty raw -echo; exec cat > \"$0\""_s,
                       focusWindowNamed);
    ASSERT_TRUE(xterm.ready());
    // What this test is about: the bus still names the field.
    const auto focus = l.accessibility.focusedElement();
    ASSERT_TRUE(focus.element && focus.element->processId() == window.pid())
        << "the field no longer claims the focus: nothing is left behind";
    ASSERT_TRUE(copyUserText(u"ユーザーのコピー"_s));

    const QByteArray open = "\x1b[200~", close = "\x1b[201~";
    struct Row {
        const char* name;
        QString text;
        Kind kind;
        QByteArray received; // by the program in xterm, which hands a pasted line break on as CR
    };
    const Row rows[] = {
        {"one line, typed", kLine, Kind::TypedIntoTerminal, kLine.toUtf8()},
        {"two lines, one paste", u"一行目\n二行目"_s, Kind::PastedIntoTerminal,
         open + u"一行目\r二行目"_s.toUtf8() + close},
    };
    QByteArray expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        typist.traces.clear();
        typist.failures.clear();
        EXPECT_EQ(typist.inserter.insert(row.text).kind, row.kind) << typist.traces.join(u'\n').toStdString();
        expected += row.received;
        EXPECT_TRUE(waitFor([&] { return xterm.log() == expected; }, 5000)) << xterm.log().toStdString();
        EXPECT_TRUE(typist.failures.isEmpty());
    }
    EXPECT_EQ(window.text(u"line"_s), QString());
    EXPECT_EQ(window.keys(u"line"_s), 0);
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"ユーザーのコピー"_s; }, 6000));
}

// Where the text is left for the user (the accessibility bus off), xterm's
// Shift+Insert pastes it: it pastes the primary selection there.
TEST(RealInsertionTest, TextLeftForXtermPastesWithShiftInsert)
{
    REQUIRE_SESSION();
    if (!have(u"xterm"_s) || !have(u"xdotool"_s))
        GTEST_SKIP() << "xterm or xdotool missing";
    // Raw: cat writes the paste as it comes, with no line to wait for.
    LoggingXterm xterm(u"VeskaroTerm2"_s, u"stty raw -echo; exec cat > \"$0\""_s, focusWindowNamed);
    ASSERT_TRUE(xterm.ready());
    // The bus seen as off: the insertion leaves the text and presses nothing.
    FakeAccessibility accessibility;
    accessibility.trusted = false;
    auto& l = Layers::shared();
    TextInserter inserter{{&accessibility, &l.pasteboard, &l.keyboard, &l.workspace, &l.clock}};
    const auto outcome = inserter.insert(kLine);
    EXPECT_EQ(outcome.kind, Kind::NoPermission);
    EXPECT_EQ(outcome.pasteKey, u"Shift+Insert"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLine);
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"shift+Insert"_s});
    QString pasted;
    EXPECT_TRUE(waitFor([&] {
        pasted = QString::fromUtf8(xterm.log());
        return pasted == kLine;
    }, 5000)) << pasted.toStdString();
}

TEST(RealInsertionTest, FirefoxTextAreaGetsTheText)
{
    REQUIRE_SESSION();
    const QString firefox = QStandardPaths::findExecutable(u"firefox-esr"_s);
    if (firefox.isEmpty() || !have(u"xdotool"_s))
        GTEST_SKIP() << "firefox-esr or xdotool missing";
    auto& l = Layers::shared();
    QTemporaryDir profile;
    {
        QFile prefs(profile.filePath(u"user.js"_s));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        prefs.write("user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                    "user_pref(\"accessibility.force_disabled\", -1);\n");
        // A page from a file: the browser refuses to open a data: address from the command line.
        QFile page(profile.filePath(u"page.html"_s));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><meta charset=\"utf-8\"><title>VeskaroFox</title><textarea autofocus></textarea>");
    }
    QProcess browser;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"GNOME_ACCESSIBILITY"_s, u"1"_s);
    environment.insert(u"MOZ_CRASHREPORTER_DISABLE"_s, u"1"_s);
    browser.setProcessEnvironment(environment);
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(firefox, {u"--no-remote"_s, u"--profile"_s, profile.path(), u"--new-instance"_s,
                            QUrl::fromLocalFile(profile.filePath(u"page.html"_s)).toString()});
    ASSERT_TRUE(browser.waitForStarted());
    const auto stop = qScopeGuard([&] {
        browser.kill();
        browser.waitForFinished(5000);
    });
    if (!focusWindowNamed(u"VeskaroFox"_s))
        GTEST_SKIP() << "Firefox showed no window on this display";
    // The browser moves the focus about while its window becomes active: wait
    // until it has stayed on the text area for a second.
    QElapsedTimer steady;
    const bool seen = waitFor([&] {
        auto focus = l.accessibility.focusedElement();
        if (!focus.element || focus.element->role() != AccessibleRole::TextArea) {
            steady.invalidate();
            return false;
        }
        if (!steady.isValid())
            steady.start();
        return steady.elapsed() >= 1000;
    }, 20000);
    if (!seen) {
        std::fprintf(stderr, "Firefox's accessibility tree could not be reached here: case skipped\n");
        GTEST_SKIP() << "Firefox's accessibility tree could not be reached in this session";
    }
    const auto fieldText = [&] {
        auto focus = l.accessibility.focusedElement();
        // The browser's accessible text pads a character beyond 16 bits with
        // U+FEFF (it counts UTF-16 units): the field itself holds the text.
        return focus.element ? focus.element->value().value_or(QString()).remove(QChar(0xFEFF)) : QString();
    };

    // An image on the clipboard: typed, exactly, and the image stays.
    ASSERT_TRUE(copyUserImage());
    EXPECT_EQ(l.inserter.insert(kMultiLine), TextInserter::Outcome::of(Kind::Typed)) << l.traces.last().toStdString();
    EXPECT_TRUE(waitFor([&] { return fieldText() == kMultiLine; }, 5000)) << fieldText().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(u"image/png"_s), pngBytes());

    // Text on the clipboard: pasted.
    QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+a"_s, u"Delete"_s});
    ASSERT_TRUE(waitFor([&] { return fieldText().isEmpty(); }, 3000));
    ASSERT_TRUE(copyUserText(u"前"_s));
    EXPECT_EQ(l.inserter.insert(kMultiLine), TextInserter::Outcome::of(Kind::Pasted)) << l.traces.last().toStdString();
    // The browser reads the paste from this process in several steps: serve
    // them without asking it anything meanwhile (an accessibility call would
    // wait on the browser while the browser waits on us).
    QTest::qWait(600);
    EXPECT_TRUE(waitFor([&] { return fieldText() == kMultiLine; }, 5000))
        << "field: " << fieldText().toStdString() << "\n" << l.traces.join(u'\n').toStdString() << "\nnot landed: "
        << l.failures.size();
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == u"前"_s; }, 3000))
        << "clipboard: " << QGuiApplication::clipboard()->text().toStdString();
}

// The palette window must not take the focus: a real pointer click on an
// emoji (through the X server, as a user's) inserts it into the Qt field that
// had the focus, and that field keeps it for the next click.
TEST(RealInsertionTest, ClickingAnEmojiInThePaletteInsertsItWhileTheFieldKeepsTheFocus)
{
    REQUIRE_SESSION();
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        GTEST_SKIP() << "xdotool missing";
    auto& l = Layers::shared();
    OPEN_FIELDS(window, u"line"_s);

    FakeUserDefaults defaults;
    QList<TextInserter::Outcome> outcomes;
    EmojiPalettePanelController palette(EmojiPalettePanelModel::Recents::userDefaults(defaults),
                              [](EmojiPalettePanelModel& model) { return std::make_unique<EmojiPalettePanelView>(model); });
    palette.setListener({[&](const QString& emoji) { outcomes << l.inserter.insert(emoji); }, {}});
    palette.show(std::nullopt);
    auto* view = dynamic_cast<EmojiPalettePanelView*>(palette.window());
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));

    auto clickCell = [&](int index) {
        const QPoint at = view->grid()->mapToGlobal(view->grid()->cellRect(index).center());
        return QProcess::execute(u"xdotool"_s, {u"mousemove"_s, QString::number(at.x()), QString::number(at.y()),
                                                 u"click"_s, u"1"_s}) == 0;
    };
    const QStringList& emoji = palette.model().emoji();
    const QString first = emoji.at(0);
    const QString second = emoji.at(5);
    ASSERT_TRUE(clickCell(0));
    EXPECT_TRUE(window.waitForText(u"line"_s, first)) << window.text(u"line"_s).toStdString();
    ASSERT_TRUE(clickCell(5));
    EXPECT_TRUE(window.waitForText(u"line"_s, first + second)) << window.text(u"line"_s).toStdString();

    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_EQ(outcomes.at(0), TextInserter::Outcome::of(Kind::Pasted)) << l.traces.join(u'\n').toStdString();
    EXPECT_FALSE(view->isActiveWindow());
    EXPECT_TRUE(focusSeen(l, window.pid()));
    EXPECT_TRUE(palette.isOpen()); // a pick leaves the palette open
    EXPECT_EQ(defaults.stringListValue(EmojiPalettePanelModel::Recents::kRecentKey), (QStringList{second, first}));
    palette.close();
}

} // namespace
} // namespace veskaro
