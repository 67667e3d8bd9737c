// SPDX-License-Identifier: MIT
// Dictations with the on-device formatter chosen: formatted for real by the
// model server on loopback (played by the local test server), and told
// plainly, once, when that server cannot be used.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/dictation/dictation_formatters.h"
#include "core/formatting/on_device_formatter.h"
#include "platform/linux/local_server/local_server_language_model.h"
#include "session_fixture.h"
#include "support/http_test_server.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;

// Claude from the scripted engines, the on-device formatter for real.
class LocalFormattingEngines final : public DictationFormatters {
public:
    // RealDictationFormatters gets nullptr for its first argument: formatWithClaude goes to the
    // fake below, so only the on-device half of m_real is used.
    LocalFormattingEngines(FakeDictationEngines& fake, OnDeviceFormatter& formatter)
        : m_fake(fake), m_real(nullptr, &formatter)
    {
    }
    QCoro::Task<Expected<QString, ClaudeError>> formatWithClaude(QString text, FormattingContext context) override
    {
        // The fake notes the call as "claude:" and the text, which is what the first test counts
        // to show that Claude was not asked.
        return m_fake.formatWithClaude(text, context);
    }
    bool onDeviceFormatterAvailable() const override { return m_real.onDeviceFormatterAvailable(); }
    void prewarmOnDevice(const FormattingContext& context) override { m_real.prewarmOnDevice(context); }
    QCoro::Task<Expected<QString, FormatterFailure>> formatOnDevice(QString text, FormattingContext context,
                                                                 CancellationToken cancel) override
    {
        return m_real.formatOnDevice(text, context, cancel);
    }

private:
    FakeDictationEngines& m_fake;
    RealDictationFormatters m_real;
};

// 26 characters, above the twelve from which a dictation is formatted; a sentence under that
// length would not reach the formatter.
const QString kSaid = QStringLiteral("えーと明日は海音寺に行きますのでよろしくお願いします");
const QString kFormatted = QStringLiteral("明日は海音寺に行きますので、よろしくお願いします。");

class LocalFormatterTest : public SessionTest {
protected:
    LocalFormatterTest()
    {
        model.setSettings({.address = server.url(QString())});
        // The base class's customise is copied and called first, since the assignment replaces it:
        // recognisers, workspace, duration and probes still come from there, and only then is its
        // formatters pointer turned to localEngines.
        auto scripted = customise;
        customise = [this, scripted](ControllerServices& s) {
            scripted(s);
            s.formatters = &localEngines;
            s.onDeviceFormatterAvailable = [this] { return formatter.isAvailable(); };
            s.onDeviceFormatterUnavailableText = [this] { return formatter.availabilityMessage(); };
        };
        // "apple" is the stored value of the on-device formatter. With both keys stored the
        // formatter counts as the user's choice; the last test removes them to get the default.
        defaults.setString(QStringLiteral("formatterEngine"), QStringLiteral("apple"));
        defaults.setBool(QStringLiteral("formatterEnabled"), true);
    }

    // Listening starts before the refresh, so that a quick answer is not missed. The answer comes
    // over a real connection, hence waitFor and not the virtual clock; the test must have scripted
    // or stopped the server before it calls this.
    void learn()
    {
        bool changed = false;
        auto subscription = model.onStateChanged([&changed] { changed = true; });
        model.refreshAvailability();
        ASSERT_TRUE(waitFor([&] { return changed; }));
    }

    // Declared in the order they are built on each other: the model takes modelDefaults, the
    // formatter the model, localEngines the formatter. The model's own defaults keep its settings
    // out of those the controller reads.
    HttpTestServer server;
    FakeUserDefaults modelDefaults;
    LocalServerLanguageModel model{modelDefaults, clock};
    OnDeviceFormatter formatter{model};
    LocalFormattingEngines localEngines{engines, formatter};
};

TEST_F(LocalFormatterTest, TheFormattedTextLandsAndNothingLeavesLoopback)
{
    server.script("GET", QStringLiteral("/api/tags"), {HttpTestServer::answer(200, R"({"models":[{"name":"qwen2.5:7b"}]})")});
    const QByteArray answer = QJsonDocument(QJsonObject{{QLatin1String("message"),
                                                         QJsonObject{{QLatin1String("role"), QLatin1String("assistant")},
                                                                     {QLatin1String("content"), kFormatted}}},
                                                        {QLatin1String("done"), true}})
                                  .toJson(QJsonDocument::Compact);
    server.script("POST", QStringLiteral("/api/chat"), {HttpTestServer::answer(200, answer)});
    learn();
    // Drops what the availability check asked, or the count of 1 below would be met before the
    // model is loaded.
    server.clearRequests();
    // The speech itself comes from the scripted cloud recogniser; the formatting is what runs for
    // real.
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(kSaid)});
    AppController& c = ready();
    // Checked ahead of the dictation: with another formatter in effect the waits below would fail
    // without telling why.
    ASSERT_EQ(c.policy().effectiveFormatterEngine(), FormatterEngineKind::OnDevice);

    record(c);
    // Loaded ahead while the user speaks.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); })) << c.statusLine().toStdString();
    EXPECT_TRUE(c.lastText().startsWith(kFormatted)) << c.lastText().toStdString();
    const auto history = HistoryText::parse(sidecar().value_or(QString()));
    EXPECT_EQ(history.onDevice, kFormatted);
    EXPECT_EQ(history.finalText, kFormatted);
    EXPECT_FALSE(history.formattingSkipped.has_value());
    // Only Claude is ruled out: the speech did go to the cloud recogniser, whose token may stand
    // there.
    EXPECT_FALSE(history.cloudSentTokens().contains(HistoryText::Parsed::claudeToken));

    // Every request of the dictation went to the server on loopback: the
    // load while the user spoke, then the chat.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/chat"));
    EXPECT_EQ(requests[1].path, QStringLiteral("/api/chat"));
    // The second request is the chat; the second of its two messages carries the dictated words.
    const QJsonArray messages = QJsonDocument::fromJson(requests[1].body).object().value(QLatin1String("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].toObject().value(QLatin1String("content")).toString().contains(kSaid));
    EXPECT_EQ(engines.calls.filter(QStringLiteral("claude:")).size(), 0);
}

TEST_F(LocalFormatterTest, AServerThatIsDownIsToldOnceAndNotedInTheHistory)
{
    // Stopped before learn(), so the model finds out that there is no server before the first
    // dictation.
    server.stop();
    learn();
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(kSaid)});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(kSaid)});
    AppController& c = ready();
    QStringList notices;
    QObject::connect(&c, &AppController::insertNoticeChanged, [&] {
        // A change can also be to no notice, which is left out.
        if (c.insertNotice())
            notices << *c.insertNotice();
    });
    const QString why = OnDeviceFormatter::unavailableText(OnDeviceLanguageModel::Unavailability::NoServer);
    const QString told = QStringLiteral("整形せずに入れました: ") + why;

    dictate(c);
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); })) << c.statusLine().toStdString();
    EXPECT_TRUE(c.lastText().startsWith(kSaid)) << "the text goes in as spoken";
    // Counted by the exact text, so other notices of the dictation do not disturb the result.
    EXPECT_EQ(notices.count(told), 1) << notices.join(u'|').toStdString();
    const auto history = HistoryText::parse(sidecar().value_or(QString()));
    EXPECT_EQ(history.formattingSkipped, QStringLiteral("skipped（") + why + QStringLiteral("）"));
    EXPECT_EQ(history.finalText, kSaid);

    clock.advance(10s);
    dictate(c);
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); }));
    // The list is not cleared in between, so 1 means that the second dictation added nothing.
    EXPECT_EQ(notices.count(told), 1) << "said once, not at every dictation";
}

TEST_F(LocalFormatterTest, AFreshInstallsFirstDictationDoesNotEndInAWarningAboutAServerNobodyInstalled)
{
    // Nothing stored: formatting on the local server is only the default.
    defaults.remove(QStringLiteral("formatterEngine"));
    defaults.remove(QStringLiteral("formatterEnabled"));
    server.stop();
    learn();
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(kSaid)});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(kSaid)});
    AppController& c = ready();
    QStringList notices;
    QObject::connect(&c, &AppController::insertNoticeChanged, [&] {
        if (c.insertNotice())
            notices << *c.insertNotice();
    });

    dictate(c);
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); })) << c.statusLine().toStdString();
    EXPECT_TRUE(c.lastText().startsWith(kSaid));
    EXPECT_TRUE(notices.filter(QStringLiteral("整形せずに入れました")).isEmpty()) << notices.join(u'|').toStdString();

    // Once the user chooses it, a server that is down is theirs to hear about.
    c.settings().setFormatterEngine(FormatterEngineKind::OnDevice);
    clock.advance(10s);
    dictate(c);
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); }));
    // The dictation before the choice added none, so this one comes from the second.
    EXPECT_EQ(notices.filter(QStringLiteral("整形せずに入れました")).size(), 1) << notices.join(u'|').toStdString();
}

} // namespace
} // namespace veskaro::testing
