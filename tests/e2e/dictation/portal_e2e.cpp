// SPDX-License-Identifier: MIT
// The real program on a KDE Wayland session, with a fake desktop portal on
// the session bus: it binds its shortcuts and asks for the keyboard at start,
// the portal's start/stop shortcut starts and stops a recording of the
// virtual microphone, and the dictated text is pasted through the portal's
// keyboard (Ctrl+V as key symbols in the granted session).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include <QByteArray>

#include "cloud_fakes.h"
#include "core/formatting/claude_models.h"
#include "dictation_fixture.h"
#include "headless_session.h"
#include "support/fake_desktop_portal.h"
#include "support/fields_window_process.h"
#include "support/wait.h"

namespace veskaro::e2e {
namespace {

using testing::FakeDesktopPortal;
using testing::HttpTestServer;

const QString kTranscript = QStringLiteral("今日はとてもいい天気なので散歩に行きましょう");
const QString kFormatted = QStringLiteral("今日はとてもいい天気なので、散歩に行きましょう。");

// The session variables of a KDE Wayland login, for the program this test starts.
class WaylandSessionEnvironment {
public:
    WaylandSessionEnvironment()
    {
        for (const char* name : kNames)
            m_saved.push_back(qgetenv(name));
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
    }
    ~WaylandSessionEnvironment()
    {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i].isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"};
    std::vector<QByteArray> m_saved;
};

class PortalEndToEnd : public DictationFixture {};

TEST_F(PortalEndToEnd, OnKdeWaylandThePortalsShortcutRecordsAndItsKeyboardPastes)
{
    server.script("POST", kSpeechToTextPath, {HttpTestServer::answer(200, speechToTextAnswer(kTranscript))});
    server.script("POST", kMessagesPath,
                  {HttpTestServer::answer(200, messagesAnswer(ClaudeModels::kPrimary, kFormatted))});
    FakeDesktopPortal portal;
    ASSERT_TRUE(portal.appear());
    WaylandSessionEnvironment wayland;
    ASSERT_TRUE(program.start()) << diagnostics();
    testing::FieldsWindow window;
    ASSERT_TRUE(window.waitReady());
    ASSERT_TRUE(testing::waitFor(
        [&] {
            return program.log().contains(QStringLiteral("ポータル: 全体のショートカットを登録しました"))
                && program.log().contains(QStringLiteral("ポータル: キーボードが使えます"));
        },
        10000))
        << diagnostics();
    EXPECT_EQ(portal.dialogsShown(), 2); // the shortcuts and the keyboard, once each
    EXPECT_EQ(portal.registeredAppId(), QStringLiteral("jp.orvendel.veskaro"));
    EXPECT_EQ(portal.calls().value(0), QStringLiteral("Register")) << "the id must come before any other call";

    ASSERT_NO_FATAL_FAILURE(dictate([&portal] {
        portal.emitActivated(QStringLiteral("toggle"));
        portal.emitDeactivated(QStringLiteral("toggle"));
    }));
    // The paste, in the session the user granted.
    using Key = FakeDesktopPortal::KeyEvent;
    const std::vector<Key> paste{{0xffe3, true}, {'v', true}, {'v', false}, {0xffe3, false}};
    ASSERT_TRUE(testing::waitFor(
        [&] { return std::search(portal.keys().begin(), portal.keys().end(), paste.begin(), paste.end())
                     != portal.keys().end(); },
        30000))
        << diagnostics();
    EXPECT_EQ(portal.keysOutsideSession(), 0);
    EXPECT_EQ(requestsTo(kSpeechToTextPath).size(), 1u);
}

} // namespace
} // namespace veskaro::e2e
