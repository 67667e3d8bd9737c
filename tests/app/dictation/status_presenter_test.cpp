// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/controller/key_bindings.h"
#include "app/dictation/status_presenter.h"
#include "app/settings/app_settings.h"
#include "core/platform/audio_input.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Status = DictationStatus;

// The presenter over real settings and key bindings without key sources: the
// shortcut in force is then the chosen one.
class StatusPresenterTest : public ::testing::Test {
protected:
    // Construction runs from top to bottom and destruction in reverse. The clock and the defaults
    // must therefore stay above settings, which is given their addresses, and presenter must stay
    // last because it is built from all the others.
    VirtualClock clock;
    FakeUserDefaults defaults;
    AppSettings settings{AppSettings::Services{.defaults = &defaults, .clock = &clock}};
    KeyBindings keys{settings, nullptr, nullptr};
    StatusPresenter presenter{settings, keys, clock};
};

// Both functions are called on the class itself, so these rows need no settings, key bindings or
// clock. The shortcut label and the hold key go in as plain arguments.
TEST(StatusPresenterTextTest, StatusLineAndSymbolByStatus)
{
    const QString label = QStringLiteral("Ctrl+Shift+Space");
    struct Row {
        const char* name;
        Status status;
        // No value means that hold-to-talk is not offered. Only the idle rows react to it, and
        // only when the status carries no text of its own.
        std::optional<PushToTalkKey> holdKey;
        QString line;
        QString symbol;
    };
    const std::vector<Row> rows = {
        {"preparing shows its own text", Status::preparing(StatusPresenter::kPreparingText), std::nullopt,
         QStringLiteral("起動中…"), QStringLiteral("hourglass")},
        {"processing shows its own text", Status::processing(QStringLiteral("認識中…")), std::nullopt,
         QStringLiteral("認識中…"), QStringLiteral("waveform")},
        {"an error names itself", Status::error(QStringLiteral("失敗")), std::nullopt, QStringLiteral("エラー: 失敗"),
         QStringLiteral("mic.slash")},
        {"recording says how to stop and cancel", Status::recording(), std::nullopt,
         QStringLiteral("録音中…（Ctrl+Shift+Space で停止→入力・Esc で取り消し）"), QStringLiteral("mic.fill")},
        {"recording ignores the hold key", Status::recording(), PushToTalkKey::RightControl,
         QStringLiteral("録音中…（Ctrl+Shift+Space で停止→入力・Esc で取り消し）"), QStringLiteral("mic.fill")},
        {"idle says how to start", Status::idle(), std::nullopt, QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"),
         QStringLiteral("mic")},
        {"idle with hold-to-talk names both keys", Status::idle(), PushToTalkKey::RightControl,
         QStringLiteral("待機中（Ctrl+Shift+Space / 右Ctrl長押し）"), QStringLiteral("mic")},
        // An idle status with advice (no model, no key) shows the advice, not the keys.
        {"idle with a line shows the line", Status::idle(StatusPresenter::kMissingModelText), PushToTalkKey::RightControl,
         StatusPresenter::kMissingModelText, QStringLiteral("mic")},
        {"an error without a text still says it is one", Status::error(QString()), std::nullopt,
         QStringLiteral("エラー: "), QStringLiteral("mic.slash")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Line and symbol are checked from the same status, so a row fails if the two drift apart.
        // With label "Ctrl+Shift+Space" and RightControl, an idle status without text gives both
        // keys joined by a slash.
        EXPECT_EQ(StatusPresenter::statusLine(row.status, label, row.holdKey), row.line);
        EXPECT_EQ(StatusPresenter::symbolName(row.status), row.symbol);
    }
    // The label is put into the sentence as it stands, even when it is a message and not a key
    // name. The ending about starting a recording still follows it.
    EXPECT_EQ(StatusPresenter::statusLine(Status::idle(), QStringLiteral("ホットキー登録失敗・メニューから操作"), std::nullopt),
              QStringLiteral("待機中（ホットキー登録失敗・メニューから操作 で録音開始）"));
}

TEST(StatusPresenterTextTest, RecentLineAndMicrophoneLabel)
{
    // An empty text gives no line at all, not a bare prefix.
    EXPECT_EQ(StatusPresenter::recentLine(QString()), std::nullopt);
    EXPECT_EQ(StatusPresenter::recentLine(QStringLiteral("短い")), QStringLiteral("直近: 短い"));
    // Forty-one characters go in and forty come out: only the last one is dropped, and no ellipsis
    // marks the cut.
    EXPECT_EQ(StatusPresenter::recentLine(QString(40, QChar(u'あ')) + QStringLiteral("い")),
              QStringLiteral("直近: ") + QString(40, QChar(u'あ')));
    // Forty user-perceived characters: a flag (two code points each) is never cut in half.
    const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5"); // 🇯🇵
    // The first flag is the fortieth character and is kept, the second is the forty-first and is
    // dropped. A cut at forty UTF-16 units would split the first flag inside a surrogate pair,
    // since each flag takes four units.
    EXPECT_EQ(StatusPresenter::recentLine(QString(39, QChar(u'あ')) + flag + flag),
              QStringLiteral("直近: ") + QString(39, QChar(u'あ')) + flag);

    // With no known device the label stands alone; with one, the device's name follows in
    // full-width parentheses. The uid does not appear in it.
    EXPECT_EQ(StatusPresenter::systemDefaultMicLabel(std::nullopt), QStringLiteral("システム標準"));
    AudioInputDevice usb;
    usb.uid = QStringLiteral("usb");
    usb.name = QStringLiteral("USB マイク");
    EXPECT_EQ(StatusPresenter::systemDefaultMicLabel(usb), QStringLiteral("システム標準（USB マイク）"));
}

TEST(StatusPresenterTextTest, AFailureStaysLongerTheLongerItsReason)
{
    struct Row {
        const char* name;
        qsizetype length;
        std::chrono::milliseconds shown;
    };
    // The rows fit 2000 ms plus 160 ms for each character, held between 8000 and 20000 ms. 37
    // characters give 7920, raised to 8000; 50 give 10000; 112 give 19920; 400 would give 66000
    // and are cut to 20000.
    const std::vector<Row> rows = {
        {"empty: never shorter than eight seconds", 0, 8000ms},
        {"short: still eight seconds", 10, 8000ms},
        {"at the floor's edge", 37, 8000ms},
        {"past it, about six characters a second", 50, 10000ms},
        {"just under the ceiling", 112, 19920ms},
        {"very long: at most twenty seconds", 400, 20000ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(StatusPresenter::failureNoticeDuration(QString(row.length, QChar(u'あ'))), row.shown);
    }
}

TEST_F(StatusPresenterTest, TheStatusLineFollowsTheHoldToTalkSetting)
{
    // One presenter serves all three checks, so the line has to be built from the settings as they
    // are at each call, not as they were at construction.
    EXPECT_EQ(presenter.statusLine(Status::idle()), QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"));
    settings.setPushToTalkEnabled(true);
    settings.setPushToTalkKey(PushToTalkKey::RightShift);
    EXPECT_EQ(presenter.statusLine(Status::idle()), QStringLiteral("待機中（Ctrl+Shift+Space / 右Shift長押し）"));
    // Switching hold-to-talk off is enough to drop the key from the line; the chosen key itself is
    // not reset here.
    settings.setPushToTalkEnabled(false);
    EXPECT_EQ(presenter.statusLine(Status::idle()), QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"));
}

TEST_F(StatusPresenterTest, ANoticeStaysItsTimeUnlessANewerOneOrAStartTakesItDown)
{
    QSignalSpy changes(&presenter, &StatusPresenter::noticeChanged);
    presenter.showInsertNotice(QStringLiteral("入力しました"), /*isConfirmation=*/true);
    EXPECT_EQ(presenter.notice(), QStringLiteral("入力しました"));
    EXPECT_TRUE(presenter.noticeIsConfirmation());
    EXPECT_EQ(changes.count(), 1);
    // The time to read it counts from the next turn of the event loop.
    clock.runDue();
    // An insert notice stays 6500 ms. Stopping at 6499 and then adding one more millisecond pins
    // the limit from both sides.
    clock.advance(6499ms);
    EXPECT_EQ(presenter.notice(), QStringLiteral("入力しました"));
    clock.advance(1ms);
    EXPECT_EQ(presenter.notice(), std::nullopt);
    EXPECT_EQ(changes.count(), 2);

    // A newer notice restarts the time; the older one's clearing does nothing.
    presenter.showInsertNotice(QStringLiteral("一つ目"), /*isConfirmation=*/false);
    clock.runDue();
    // The first notice has 500 ms left when the second replaces it. Its clearing would fall due
    // early in the second one's time, so the check at 7999 ms shows that it was ignored.
    clock.advance(6000ms);
    presenter.showFailureNotice(QStringLiteral("認識できませんでした"));
    EXPECT_FALSE(presenter.noticeIsConfirmation());
    clock.runDue();
    // The reason has ten characters, which puts it on the eight-second floor for failures.
    clock.advance(7999ms);
    EXPECT_EQ(presenter.notice(), QStringLiteral("認識できませんでした"));
    clock.advance(1ms);
    EXPECT_EQ(presenter.notice(), std::nullopt);

    // A start takes the notice down at once and invalidates its clearing.
    presenter.showInsertNotice(QStringLiteral("二つ目"), /*isConfirmation=*/false);
    // The generation number identifies the notice now up. Taking it down must change the number,
    // so that an older number no longer matches.
    const int shown = presenter.noticeGeneration();
    // Counting starts afresh here, so the next count covers the taking down alone.
    changes.clear();
    presenter.takeDownNotice();
    EXPECT_EQ(presenter.notice(), std::nullopt);
    EXPECT_NE(presenter.noticeGeneration(), shown) << "whoever showed it can tell it is gone";
    EXPECT_EQ(changes.count(), 1);
    presenter.takeDownNotice();
    EXPECT_EQ(changes.count(), 1) << "nothing up: nothing announced";
    // Ten seconds is well past the 6500 ms the notice would have had. A clearing still in force
    // would announce a second change.
    clock.advance(10s);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(StatusPresenterTest, WithThePanelOffNoNoticeIsKept)
{
    settings.setWaveformPanelEnabled(false);
    QSignalSpy changes(&presenter, &StatusPresenter::noticeChanged);
    const int before = presenter.noticeGeneration();
    presenter.showInsertNotice(QStringLiteral("n"), /*isConfirmation=*/false);
    presenter.showFailureNotice(QStringLiteral("失敗"));
    EXPECT_EQ(presenter.notice(), std::nullopt);
    // The notice is refused before anything changes: the generation stays the same and no signal
    // goes out, for an insert notice as for a failure.
    EXPECT_EQ(presenter.noticeGeneration(), before);
    EXPECT_EQ(changes.count(), 0);
}

} // namespace
} // namespace veskaro
