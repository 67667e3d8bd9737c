// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QSignalSpy>

#include "core/kit/clock.h"
#include "core/sync/update_check.h"
#include "core/sync/update_version_source.h"
#include "support/http_test_server.h"
#include "support/wait.h"
#include "core/kit/dates.h"

using namespace veskaro;
using namespace Qt::StringLiterals;
using namespace Qt::StringLiterals;
using UpdateCheck::Failure;
using UpdateCheck::Result;
using UpdateCheck::SourceState;
using Kind = UpdateCheck::Result::Kind;

namespace {
// Covers the update check in two layers. The first is plain functions that turn a start time, the
// current time and the source's state into a result, a notice and a decision whether to show it.
// The second is the version source, which fetches the version text from a local HTTP server and
// keeps the newest version, the time of the check and whether the request was refused. All times
// start from one fixed instant.
const QDateTime kStart = QDateTime(QDate(2026, 12, 14), QTime(10, 0), veskaro::dates::kUtc);
} // namespace

TEST(UpdateCheckTest, AnswersFromTheSourceWithinTheWindow)
{
    // An expected nullopt means there is nothing to report, which differs from a Failed result.
    struct Row {
        const char* name;
        qint64 secondsAfterStart;
        SourceState source;
        std::optional<QString> running;
        std::optional<Result> expected;
    };
    // Checked two seconds after the start, so it counts as the answer to this check.
    const SourceState fresh{.newestVersion = u"1.5.0"_s, .newestVersionCheckedAt = kStart.addSecs(2), .isBusy = false,
                            .requestRejected = false};
    // An answer is stale only when checked before the start: the unreadable row, checked exactly
    // at it, gives RetryLater, while one second earlier gives Network unless the request was
    // refused. The window includes second 299 and excludes 300. Versions compare by their numbers,
    // so 1.6 is newer than 1.5.0 despite having fewer parts.
    const Row rows[] = {
        {"busy", 1, {.newestVersion = {}, .newestVersionCheckedAt = {}, .isBusy = true, .requestRejected = false}, u"1.4.2"_s, Result{Kind::Checking, {}, Failure::Network}},
        {"newer", 3, fresh, u"1.4.2"_s, Result{Kind::UpdateAvailable, u"1.5.0"_s}},
        {"running is newer", 3, fresh, u"1.6"_s, Result{Kind::UpToDate, u"1.5.0"_s}},
        {"equal", 3, fresh, u"1.5.0"_s, Result{Kind::UpToDate, u"1.5.0"_s}},
        {"unreadable answer", 3, {.newestVersion = u"<html>"_s, .newestVersionCheckedAt = kStart, .isBusy = false, .requestRejected = false}, u"1.4.2"_s,
         Result{Kind::Failed, {}, Failure::RetryLater}},
        {"stale answer from before the start", 3,
         {.newestVersion = u"1.5.0"_s, .newestVersionCheckedAt = kStart.addSecs(-1), .isBusy = false, .requestRejected = false}, u"1.4.2"_s,
         Result{Kind::Failed, {}, Failure::Network}},
        {"stale answer, refused", 3,
         {.newestVersion = u"1.5.0"_s, .newestVersionCheckedAt = kStart.addSecs(-1), .isBusy = false, .requestRejected = true}, u"1.4.2"_s,
         Result{Kind::Failed, {}, Failure::RetryLater}},
        {"last second of the window", 299, fresh, u"1.4.2"_s, Result{Kind::UpdateAvailable, u"1.5.0"_s}},
        {"window over", 300, fresh, u"1.4.2"_s, std::nullopt},
        {"start in the future", -1, fresh, u"1.4.2"_s, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UpdateCheck::evaluate(kStart, kStart.addSecs(row.secondsAfterStart), row.source, row.running),
                  row.expected);
    }
    // Without a start no check was asked for, so even a fresh answer yields nothing.
    EXPECT_EQ(UpdateCheck::evaluate(std::nullopt, kStart, fresh, u"1.0"_s), std::nullopt);
}

TEST(UpdateCheckTest, NoticesAndWhenTheyMayShow)
{
    EXPECT_EQ(UpdateCheck::notice(Result{Kind::UpToDate, u"1.5.0"_s}),
              (UpdateCheck::Notice{u"最新版をお使いです（v1.5.0）"_s, true, true, u""_s}));
    const auto available = UpdateCheck::notice(Result{Kind::UpdateAvailable, u"2.0"_s});
    // U+FE0E asks for the plain text form of the arrow instead of the emoji.
    EXPECT_EQ(available.title, QStringLiteral("\u2B06\uFE0E 新しいバージョンがあります（v2.0）"));
    EXPECT_FALSE(available.showsInMenu);
    EXPECT_FALSE(available.detail.isEmpty());
    EXPECT_FALSE(UpdateCheck::notice(Result{Kind::Failed, {}, Failure::Network}).isConfirmation);

    // The second part decides: 5 is above 4, and the missing third part doesn't matter. An unknown
    // running version or a version with extra words gives no update.
    EXPECT_EQ(UpdateCheck::availableUpdateVersion(u"1.5"_s, u"1.4.9"_s), u"1.5"_s);
    EXPECT_EQ(UpdateCheck::availableUpdateVersion(u"1.5"_s, std::nullopt), std::nullopt);
    EXPECT_EQ(UpdateCheck::availableUpdateVersion(u"1.5 beta"_s, u"1.0"_s), std::nullopt);

    EXPECT_FALSE(UpdateCheck::canNotify(false, std::nullopt, false, std::nullopt)); // dictating
    // With the third argument false, the missing id doesn't matter. With it true, the two ids must
    // match: 4 and 4 pass, 5 and 4 do not.
    EXPECT_TRUE(UpdateCheck::canNotify(true, 4, false, std::nullopt));
    EXPECT_TRUE(UpdateCheck::canNotify(true, 4, true, 4));          // our own "checking" notice
    EXPECT_FALSE(UpdateCheck::canNotify(true, 5, true, 4));         // a dictation's notice since
}

// Each test creates its source as a local after these members, so the source is destroyed before
// the network manager and clock it was given.
class UpdateVersionSourceTest : public ::testing::Test {
protected:
    veskaro::testing::HttpTestServer server;
    QNetworkAccessManager network;
    VirtualClock clock{kStart};
};

TEST_F(UpdateVersionSourceTest, ReadsTheFirstLineOfTheVersionText)
{
    server.script("GET", u"/version.txt"_s, {veskaro::testing::HttpTestServer::answer(200, "1.5.0\nrelease notes\n", {{"Content-Type", "text/plain"}})});
    UpdateVersionSource source(QUrl(server.url(u"/version.txt"_s)), network, clock);
    ASSERT_TRUE(source.mayCheck());
    // The spy must exist before the refresh, or a signal sent during that call would not be
    // counted. One check accounts for both signals expected at the end.
    QSignalSpy changed(&source, &UpdateVersionSource::changed);
    source.refreshNow();
    // Busy is set within the call itself, and a second check is barred while it lasts.
    EXPECT_TRUE(source.isBusy());
    EXPECT_FALSE(source.mayCheck());
    // The reply comes in through the event loop, so the results can be read only once busy has
    // ended.
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !source.isBusy(); }));
    EXPECT_EQ(source.newestVersion(), u"1.5.0"_s);
    // Nothing advances the virtual clock, so the check time equals its start exactly.
    EXPECT_EQ(source.newestVersionCheckedAt(), kStart);
    EXPECT_FALSE(source.requestRejected());
    EXPECT_EQ(changed.count(), 2);
}

// Back from the update guide, the program asks once more: at the next
// activation only, and only once.
TEST_F(UpdateVersionSourceTest, AsksAgainAtTheNextActivationOnlyWhenAskedTo)
{
    // The second reply is there to expose an unwanted request: it would raise the request count to
    // two.
    server.script("GET", u"/version.txt"_s,
                  {veskaro::testing::HttpTestServer::answer(200, "1.5.0\n"),
                   veskaro::testing::HttpTestServer::answer(200, "1.6.0\n")});
    UpdateVersionSource source(QUrl(server.url(u"/version.txt"_s)), network, clock);
    source.applicationBecameActive();
    EXPECT_FALSE(source.isBusy()) << "an activation alone asks nothing";

    // This only arms the next activation, which uses the request up; the activation after that
    // finds nothing to do.
    source.checkOnNextActivation();
    EXPECT_FALSE(source.isBusy()) << "asked at the activation, not now";
    source.applicationBecameActive();
    EXPECT_TRUE(source.isBusy());
    ASSERT_TRUE(veskaro::testing::waitFor([&] { return !source.isBusy(); }));
    EXPECT_EQ(source.newestVersion(), u"1.5.0"_s);

    source.applicationBecameActive();
    EXPECT_FALSE(source.isBusy()) << "once";
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateVersionSourceTest, RefusalsFailuresAndOversizedAnswers)
{
    struct Row {
        const char* name;
        veskaro::testing::HttpTestServer::Reply reply;
        bool rejected;
    };
    // A 503 or a redirect is an answer that counts as a refusal; a broken transfer or an oversized
    // body does not. The cut-short body is a readable version by itself, so taking it before the
    // transfer is complete would show up as a wrong newestVersion.
    const Row rows[] = {
        {"server error", veskaro::testing::HttpTestServer::answer(503, "busy"), true},
        {"redirect is not followed", veskaro::testing::HttpTestServer::redirect(302, u"http://127.0.0.1:1/elsewhere"_s), true},
        {"connection closed", veskaro::testing::HttpTestServer::fail(), false},
        {"cut short", veskaro::testing::HttpTestServer::truncate("1.5", 100), false},
        {"far too long", veskaro::testing::HttpTestServer::answer(200, QByteArray(100'000, '1')), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.script("GET", u"/v"_s, {row.reply});
        // A new source for each row keeps the rejected flag of one from reaching the next.
        UpdateVersionSource source(QUrl(server.url(u"/v"_s)), network, clock);
        source.refreshNow();
        ASSERT_TRUE(veskaro::testing::waitFor([&] { return !source.isBusy(); }));
        // With no earlier success, a failure leaves both the version and its time unset.
        EXPECT_EQ(source.newestVersion(), std::nullopt);
        EXPECT_EQ(source.newestVersionCheckedAt(), std::nullopt);
        EXPECT_EQ(source.requestRejected(), row.rejected);
    }
}

TEST_F(UpdateVersionSourceTest, NoAddressOrAnInsecureOneMeansNoCheck)
{
    for (const QString& address : {QString(), QStringLiteral("http://example.com/version.txt"),
                                   QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(address.toStdString());
        UpdateVersionSource source{QUrl(address), network, clock};
        EXPECT_FALSE(source.mayCheck());
        // The refresh has to refuse by itself, even for a caller that ignores mayCheck().
        source.refreshNow();
        // No wait is needed, because a check that starts is busy as soon as refreshNow() returns.
        EXPECT_FALSE(source.isBusy());
    }
    EXPECT_EQ(server.requestCount(), 0);
}
