// SPDX-License-Identifier: MIT
// The Qt pasteboard as another X11 program sees it: a program of its own
// (a second connection with a window) asks for the clipboard's formats and
// for each of them, while this process's event loop serves the answers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <poll.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>

#include "core/insertion/clipboard_borrowing.h"
#include "platform/linux/x11/qt_pasteboard.h"
#include "support/wait.h"

#include <xcb/xcb.h>

using namespace Qt::Literals::StringLiterals;

namespace veskaro {
namespace {

// Another program on the display, asking for the clipboard.
class Requester {
public:
    Requester() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_flush(m_c);
    }
    ~Requester() { xcb_disconnect(m_c); }

    [[nodiscard]] bool ready() const { return m_window != 0; }

    // Gives its window the keyboard, as a window manager gives the window
    // in front; `none` gives it to no window (the pointer's, without one).
    void takeTheKeyboard(bool none = false)
    {
        if (!none)
            xcb_map_window(m_c, m_window);
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT,
                            none ? xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT) : m_window, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

    xcb_atom_t atom(const QByteArray& name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, quint16(name.size()), name.constData()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
        free(reply);
        return a;
    }

    QByteArray name(xcb_atom_t a)
    {
        auto* reply = xcb_get_atom_name_reply(m_c, xcb_get_atom_name(m_c, a), nullptr);
        QByteArray out = reply ? QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply))
                               : QByteArray();
        free(reply);
        return out;
    }

    // The clipboard's (or another selection's) content in `target`, as its
    // owner answers; nullopt when it refuses or does not answer within the limit.
    std::optional<QByteArray> ask(const QByteArray& target, const QByteArray& selection = "CLIPBOARD")
    {
        const xcb_atom_t property = atom("VESKARO_TEST_PASTE");
        xcb_convert_selection(m_c, m_window, atom(selection), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(m_c);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            // The owner is this process: its event loop must turn to answer.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
                const xcb_atom_t answered = notify ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property
                                                   : XCB_NONE;
                free(event);
                if (!notify)
                    continue;
                if (answered == XCB_NONE)
                    return std::nullopt;
                auto* reply = xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 1, m_window, answered, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
                if (!reply)
                    return std::nullopt;
                QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                                 xcb_get_property_value_length(reply) * (reply->format / 8));
                free(reply);
                return value;
            }
        }
        return std::nullopt;
    }

    QByteArrayList targets(const QByteArray& selection = "CLIPBOARD")
    {
        QByteArrayList names;
        const auto atoms = ask("TARGETS", selection);
        if (!atoms)
            return names;
        for (qsizetype i = 0; i + 4 <= atoms->size(); i += 4)
            names << name(*reinterpret_cast<const quint32*>(atoms->constData() + i));
        return names;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
};

// Another program holding the clipboard with the given formats, answering
// from a thread of its own: Qt's reads wait for the answer without turning
// this process's event loop.
class Owner {
public:
    explicit Owner(std::map<QByteArray, QByteArray> formats) : m_formats(std::move(formats))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Owner()
    {
        m_stop = true;
        m_thread.join();
    }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

private:
    void run()
    {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        auto atom = [c](const QByteArray& name) {
            auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
            const xcb_atom_t a = reply ? reply->atom : XCB_NONE;
            free(reply);
            return a;
        };
        std::map<xcb_atom_t, QByteArray> answers;
        std::vector<xcb_atom_t> targets;
        for (const auto& [name, data] : m_formats) {
            answers[atom(name)] = data;
            targets.push_back(atom(name));
        }
        const xcb_atom_t targetsAtom = atom("TARGETS");
        targets.push_back(targetsAtom);
        xcb_set_selection_owner(c, window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(c);
        pollfd fd{.fd = xcb_get_file_descriptor(c), .events = POLLIN, .revents = 0};
        while (!m_stop) {
            ::poll(&fd, 1, 10);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request->time;
                    notify.requestor = request->requestor;
                    notify.selection = request->selection;
                    notify.target = request->target;
                    notify.property = request->property;
                    if (request->target == targetsAtom) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                            XCB_ATOM_ATOM, 32, quint32(targets.size()), targets.data());
                    } else if (const auto found = answers.find(request->target); found != answers.end()) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                            request->target, 8, quint32(found->second.size()),
                                            found->second.constData());
                    } else {
                        notify.property = XCB_NONE;
                    }
                    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&notify));
                    xcb_flush(c);
                }
                free(event);
            }
        }
        xcb_disconnect(c);
    }

    std::map<QByteArray, QByteArray> m_formats;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

class QtPasteboardX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs the X server of scripts/test";
        ASSERT_TRUE(other.ready());
    }
    QtPasteboard pasteboard;
    Requester other;
};

// The text lent to a paste carries its markers on the clipboard and, for a
// terminal's Shift+Insert, on the primary selection too: a clipboard manager
// that keeps either's history reads them there and records nothing.
TEST_F(QtPasteboardX11Test, AnotherProgramReadsTheTextAndItsMarkersUnderEveryName)
{
    const QString text = u"今日の議事録🎉\n二行目 ABC"_s;
    struct Selection {
        QByteArray name;
        std::function<bool()> write;
    };
    const Selection selections[] = {
        {"CLIPBOARD", [&] { return ClipboardBorrowing::writeTransport(pasteboard, text); }},
        {"PRIMARY", [&] { return pasteboard.writeSelection(text, ClipboardBorrowing::transportMarkers()); }},
    };
    for (const Selection& selection : selections) {
        SCOPED_TRACE(selection.name.constData());
        ASSERT_TRUE(selection.write());

        const QByteArrayList targets = other.targets(selection.name);
        for (const char* expected : {"UTF8_STRING", "STRING", "TEXT", "TARGETS", "org.nspasteboard.ConcealedType",
                                     "org.nspasteboard.TransientType", "x-kde-passwordManagerHint"})
            EXPECT_TRUE(targets.contains(expected)) << expected << " missing from " << targets.join(' ').constData();

        struct Row {
            const char* target;
            QByteArray expected;
        };
        const Row rows[] = {
            {.target = "UTF8_STRING", .expected = text.toUtf8()},
            {.target = "x-kde-passwordManagerHint", .expected = "secret"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.target);
            EXPECT_EQ(other.ask(row.target, selection.name), row.expected);
        }
    }
    // The clipboard's own answers name the text's MIME type too.
    EXPECT_TRUE(other.targets().contains("text/plain"));
    EXPECT_EQ(other.ask("text/plain;charset=utf-8"), text.toUtf8());
}

TEST_F(QtPasteboardX11Test, ALongTextArrivesWhole)
{
    QString text;
    while (text.size() < 60'000) // more UTF-8 bytes than one quick answer carries
        text += u"長い文章の一部です。"_s;
    ASSERT_TRUE(pasteboard.writeText(text, {}));
    EXPECT_EQ(other.ask("UTF8_STRING"), text.toUtf8());
}

TEST_F(QtPasteboardX11Test, AfterAnotherCopyTheNewTextIsServed)
{
    ASSERT_TRUE(pasteboard.writeText(u"前の文章"_s, {}));
    ASSERT_EQ(other.ask("UTF8_STRING"), u"前の文章"_s.toUtf8());
    // A copy made with the clipboard directly, as another part of the
    // program (or a user's copy in it) would.
    QGuiApplication::clipboard()->setText(u"あとの文章"_s);
    EXPECT_EQ(other.ask("UTF8_STRING"), u"あとの文章"_s.toUtf8());
    EXPECT_FALSE(other.targets().contains("org.nspasteboard.TransientType"));
}

TEST_F(QtPasteboardX11Test, AReadOfTheTextIsReportedOnceAndAQuestionForTheFormatsIsNot)
{
    ASSERT_TRUE(pasteboard.writeText(u"読まれる文章"_s, {}));
    int reads = 0;
    ASSERT_TRUE(pasteboard.whenRead([&](Pasteboard::Reader) {
        ++reads;
        return true;
    }));
    (void)other.targets();
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(other.ask("UTF8_STRING"), u"読まれる文章"_s.toUtf8());
    QCoreApplication::processEvents();
    EXPECT_EQ(reads, 1);
}

// A clipboard manager reads each new clipboard at once: only a read by the
// program in front (by any connection of its process) is the paste's. Where
// no window has the keyboard, the reader cannot be told.
TEST_F(QtPasteboardX11Test, AReadIsTheFrontsOnlyFromTheProcessInFront)
{
    using Reader = Pasteboard::Reader;
    Requester front;
    ASSERT_TRUE(front.ready());
    const auto anotherProgram = [] {
        // xclip: a process of its own, which this one answers.
        QProcess xclip;
        xclip.start(u"xclip"_s, {u"-o"_s, u"-selection"_s, u"clipboard"_s});
        EXPECT_TRUE(testing::waitFor([&] { return xclip.state() == QProcess::NotRunning; }, 5000));
        return std::optional(xclip.readAllStandardOutput());
    };
    struct Row {
        const char* name;
        bool noWindowInFront = false;
        std::function<std::optional<QByteArray>()> read;
        Reader reader;
    };
    const Row rows[] = {
        {.name = "the window in front", .read = [&] { return front.ask("UTF8_STRING"); }, .reader = Reader::Front},
        {.name = "another connection of its process", .read = [&] { return other.ask("UTF8_STRING"); },
         .reader = Reader::Front},
        {.name = "another program", .read = anotherProgram, .reader = Reader::Other},
        {.name = "no window has the keyboard", .noWindowInFront = true,
         .read = [&] { return front.ask("UTF8_STRING"); }, .reader = Reader::Unknown},
    };
    if (QStandardPaths::findExecutable(u"xclip"_s).isEmpty())
        GTEST_SKIP() << "xclip missing (scripts/setup --test installs it)";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        front.takeTheKeyboard(row.noWindowInFront);
        ASSERT_TRUE(pasteboard.writeText(u"読まれる文章"_s, {}));
        std::vector<Reader> readers;
        ASSERT_TRUE(pasteboard.whenRead([&](Reader who) {
            readers.push_back(who);
            return true;
        }));
        EXPECT_EQ(row.read(), u"読まれる文章"_s.toUtf8());
        EXPECT_TRUE(testing::waitFor([&] { return !readers.empty(); }, 3000));
        EXPECT_EQ(readers, std::vector<Reader>{row.reader});
    }
    front.takeTheKeyboard(/*none=*/true);
}

// GNOME's compositor takes each new X11 clipboard over: it asks for the
// formats, then reads the text once to keep a copy. A paste before that
// pastes the clipboard from before; the read is the take, not a paste.
TEST_F(QtPasteboardX11Test, TheDesktopsTakeIsItsQuestionForTheFormatsThenItsReadAndNoPaste)
{
    // A window in front: the bridge's later reads are its programs' pastes,
    // whose reader cannot be told, though it is not that window.
    Requester front;
    ASSERT_TRUE(front.ready());
    front.takeTheKeyboard();
    const auto giveTheKeyboardBack = qScopeGuard([&] { front.takeTheKeyboard(/*none=*/true); });
    EXPECT_FALSE(pasteboard.whenTaken([] {})) << "nothing to wait for unless the desktop takes it over";
    pasteboard.setTakenOverByDesktop(true);
    for (const char* round : {"first text", "the next text is taken anew"}) {
        SCOPED_TRACE(round);
        const QString text = QString::fromUtf8(round);
        ASSERT_TRUE(ClipboardBorrowing::writeTransport(pasteboard, text));
        int taken = 0;
        std::vector<Pasteboard::Reader> readers;
        ASSERT_TRUE(pasteboard.whenTaken([&] { ++taken; }));
        ASSERT_TRUE(pasteboard.whenRead([&](Pasteboard::Reader who) {
            readers.push_back(who);
            return true;
        }));
        (void)other.targets();
        QCoreApplication::processEvents();
        EXPECT_EQ(taken, 0) << "asked for the formats only";
        EXPECT_EQ(other.ask("text/plain;charset=utf-8"), text.toUtf8());
        QCoreApplication::processEvents();
        EXPECT_EQ(taken, 1);
        EXPECT_TRUE(readers.empty()) << "the desktop's copy is no paste";
        bool late = false;
        ASSERT_TRUE(pasteboard.whenTaken([&] { late = true; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(late) << "asked once it was taken: at once";
        EXPECT_EQ(other.ask("UTF8_STRING"), text.toUtf8()); // the paste
        QCoreApplication::processEvents();
        EXPECT_EQ(readers, std::vector{Pasteboard::Reader::Unknown});
        EXPECT_EQ(taken, 1);
    }
    // A text given back is not waited for.
    pasteboard.writeFormats({{u"text/plain"_s, "戻した文章"}});
    EXPECT_FALSE(pasteboard.whenTaken([] {}));
}

// The clipboard another program held comes back in every format it had, byte
// for byte, also as GNOME's bridge reads it for a Wayland program: its
// "text/plain" through STRING whenever the clipboard lists STRING.
TEST_F(QtPasteboardX11Test, AClipboardGivenBackHasEveryFormatsBytesAlsoAsGnomesBridgeReadsThem)
{
    const QByteArray japanese = u"元の文章"_s.toUtf8();
    const QByteArray html = u"<i>元の</i>文章"_s.toUtf8();
    struct Row {
        const char* holder;
        std::map<QByteArray, QByteArray> formats;
    };
    const Row rows[] = {
        // GNOME's bridge for a Wayland Qt program: its types as they stand.
        {.holder = "Wayland Qt program through GNOME",
         .formats = {{"text/plain", japanese}, {"text/plain;charset=utf-8", japanese}, {"text/html", html}}},
        {.holder = "X11 program", .formats = {{"UTF8_STRING", japanese}, {"text/html", html}}},
        {.holder = "ASCII text", .formats = {{"text/plain", "plain ASCII"}, {"UTF8_STRING", "plain ASCII"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.holder);
        std::optional<ClipboardBorrowing::ClipboardSnapshot> snapshot;
        {
            QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
            Owner owner(row.formats);
            ASSERT_TRUE(changed.wait(3000)) << "the other program's clipboard did not arrive";
            snapshot = ClipboardBorrowing::snapshotClipboard(pasteboard);
            ASSERT_TRUE(snapshot);
            ASSERT_TRUE(ClipboardBorrowing::writeTransport(pasteboard, u"口述した文章"_s));
        }
        ClipboardBorrowing::restoreClipboard(pasteboard, *snapshot, pasteboard.changeCount());

        const QByteArrayList targets = other.targets();
        for (const auto& [target, data] : row.formats) {
            SCOPED_TRACE(target.constData());
            EXPECT_EQ(other.ask(target), data);
            // GNOME's bridge: a Wayland program's read of this type.
            QByteArray bridged = target;
            if (target == "text/plain" && targets.contains("STRING"))
                bridged = "STRING";
            else if (target == "text/plain;charset=utf-8" && targets.contains("UTF8_STRING"))
                bridged = "UTF8_STRING";
            EXPECT_EQ(other.ask(bridged), data) << "read as " << bridged.constData();
        }
    }
}

} // namespace
} // namespace veskaro
