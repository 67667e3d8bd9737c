// SPDX-License-Identifier: MIT
#include <QSignalSpy>

#include "app/controller/controller_fixture.h"
#include "app/update/update_notice.h"
#include "platform/testing/fake_url_launcher.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;
const QString kChecking = QStringLiteral("アップデートを確認中…");
const QString kNewer = QStringLiteral("\u2B06\uFE0E 新しいバージョンがあります（v1.5.0）");
const QString kLatest = QStringLiteral("最新版をお使いです（v1.4.2）");
const QString kGuide = QStringLiteral("https://example.com/update");

// A version source on the control side of the test.
struct ScriptedSource {
    UpdateCheck::SourceState state;
    bool mayCheck = true;
    int refreshes = 0;
    int activationChecks = 0;
    UpdateNotice::Source hooks()
    {
        return {[this] { return state; }, [this] { return mayCheck; }, [this] { ++refreshes; },
                [this] { ++activationChecks; }};
    }
};

class UpdateNoticeTest : public ControllerTest {
protected:
    AppController& ready(std::optional<QString> guide = kGuide)
    {
        notice.reset();
        AppController& c = make();
        clock.runDue();
        c.setStatus(Status::idle());
        notice = std::make_unique<UpdateNotice>(c, clock, source.hooks(), QStringLiteral("1.4.2"), std::move(guide));
        return c;
    }
    // The source has news: busy, then answered now.
    void answer(const QString& version)
    {
        source.state.isBusy = false;
        source.state.newestVersion = version;
        source.state.newestVersionCheckedAt = clock.now();
        notice->sourceChanged();
        clock.runDue();
    }
    ScriptedSource source;
    std::unique_ptr<UpdateNotice> notice;
};

TEST_F(UpdateNoticeTest, OnThePanelTheAnswerReplacesItsOwnCheckingNoticeOnce)
{
    AppController& c = ready();
    EXPECT_TRUE(notice->canCheckForUpdates());
    notice->startCheck();
    EXPECT_EQ(source.refreshes, 1);
    EXPECT_EQ(c.insertNotice(), kChecking);
    source.state.isBusy = true;
    EXPECT_FALSE(notice->canCheckForUpdates());
    EXPECT_EQ(notice->menuLine(), kChecking);

    answer(QStringLiteral("1.5.0"));
    EXPECT_EQ(c.insertNotice(), kNewer);
    EXPECT_EQ(notice->availableUpdateVersion(), QStringLiteral("1.5.0"));
    EXPECT_EQ(notice->menuLine(), std::nullopt); // the menu has its own row for it

    // Answered: later news shows nothing more.
    c.showInsertNotice(QStringLiteral("別の通知"), /*isConfirmation=*/true);
    clock.advance(7s);
    answer(QStringLiteral("1.5.0"));
    EXPECT_EQ(c.insertNotice(), std::nullopt);

    // The window closes after 300 s.
    clock.advance(300s);
    EXPECT_EQ(notice->updateCheck(), std::nullopt);
}

// The row about a new version opens the guide and has the source ask again
// once the user comes back.
TEST_F(UpdateNoticeTest, TheNewVersionRowOpensTheGuideAndAsksAgainOnTheNextActivation)
{
    ready();
    FakeUrlLauncher launcher;
    notice->openGuide(launcher);
    EXPECT_EQ(launcher.opened, QStringList{kGuide});
    EXPECT_EQ(source.activationChecks, 1);
    EXPECT_EQ(source.refreshes, 0) << "not now: when the program next becomes active";
}

// A build given where to read the newest version but no page on how to
// update: a newer version is still told, but no row offers a page that
// would not open, and no answer tells the user to select it.
TEST_F(UpdateNoticeTest, WithoutAGuideThereIsNoNewVersionRowAndNoSentenceAboutIt)
{
    const QString selectTheRow = QStringLiteral(
        "トレイの Veskaro を開き、「\u2B06\uFE0E 新しいバージョンがあります…」の行を選ぶと、更新のしかたのページが開きます（ダウンロードもそこからできます）。");
    struct Row {
        const char* name;
        std::optional<QString> guide;
        std::optional<QString> rowVersion;
        QString detail;
    };
    const Row rows[] = {
        {"with a guide", kGuide, QStringLiteral("1.5.0"), selectTheRow},
        {"without one", std::nullopt, std::nullopt, QString()},
    };
    defaults.setBool(QStringLiteral("waveformPanelEnabled"), false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        source = {};
        AppController& c = ready(row.guide);
        QSignalSpy alerts(&c, &AppController::alertRequested);
        notice->startCheck();
        answer(QStringLiteral("1.5.0"));
        EXPECT_EQ(notice->availableUpdateVersion(), row.rowVersion);
        ASSERT_EQ(alerts.count(), 1);
        EXPECT_EQ(alerts[0][0].toString(), kNewer);
        EXPECT_EQ(alerts[0][1].toString(), row.detail);
    }
}

TEST_F(UpdateNoticeTest, ABusyProgramOrAnotherNoticeHoldsTheAnswerBack)
{
    AppController& c = ready();
    notice->startCheck();
    c.setStatus(Status::processing(QStringLiteral("処理中…")));
    answer(QStringLiteral("1.4.2"));
    EXPECT_NE(c.insertNotice(), kLatest);

    // Idle, but a dictation's notice is on show.
    c.setStatus(Status::idle());
    c.showInsertNotice(QStringLiteral("挿入しました"), /*isConfirmation=*/true);
    answer(QStringLiteral("1.4.2"));
    EXPECT_EQ(c.insertNotice(), QStringLiteral("挿入しました"));

    // Once it is gone, the next news is shown.
    clock.advance(7s);
    answer(QStringLiteral("1.4.2"));
    EXPECT_EQ(c.insertNotice(), kLatest);
    EXPECT_EQ(notice->menuLine(), kLatest);
}

TEST_F(UpdateNoticeTest, WithThePanelOffTheAnswerIsAnAlertAndCheckingShowsNothing)
{
    defaults.setBool(QStringLiteral("waveformPanelEnabled"), false);
    AppController& c = ready();
    ASSERT_FALSE(c.settings().waveformPanelEnabled());
    QSignalSpy alerts(&c, &AppController::alertRequested);
    notice->startCheck();
    EXPECT_EQ(c.insertNotice(), std::nullopt);
    EXPECT_EQ(alerts.count(), 0);

    // A stale answer (obtained before the start) is a failed check once idle.
    source.state.newestVersion = QStringLiteral("1.5.0");
    source.state.newestVersionCheckedAt = clock.now().addSecs(-60);
    notice->sourceChanged();
    clock.runDue();
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0][0].toString(), QStringLiteral("確認できませんでした（通信を確かめて、もう一度お試しください）"));
    EXPECT_EQ(alerts[0][1].toString(), QString());
}

} // namespace
} // namespace veskaro::testing
