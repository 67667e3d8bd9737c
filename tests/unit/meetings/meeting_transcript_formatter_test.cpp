// SPDX-License-Identifier: MIT
// The readable-transcript formatter: its cutting into turns, sentences,
// pieces and chunks, the marked replies, and whole runs against a local
// Messages server.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "core/kit/clock.h"
#include "core/kit/text.h"
#include "core/meetings/meeting_transcript_formatter.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_secret_store.h"
#include "support/http_test_server.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using F = MeetingTranscriptFormatter;
using testing::HttpTestServer;

// The body has the shape of a Messages reply: one text block in content, plus stop_reason. Passing
// another stop value, such as max_tokens, imitates a reply that was cut short.
QByteArray replyWith(const QString& text, const QString& stop = QStringLiteral("end_turn"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("content"),
                                      QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                             {QStringLiteral("text"), text}}}},
                                     {QStringLiteral("stop_reason"), stop}})
        .toJson(QJsonDocument::Compact);
}

TEST(MeetingTranscriptFormatterTest, TurnsFollowTheLabelsAndRejoinExactly)
{
    // A turn runs until the next line that starts with a label, so the unlabelled second line
    // stays in the first turn, newline included.
    const QString text = QStringLiteral("話者1: こんにちは\n続きです\n話者2: はい");
    const auto turns = F::parseTurns(text);
    ASSERT_EQ(turns.size(), 2);
    EXPECT_EQ(turns[0], (F::Turn{QStringLiteral("1"), QStringLiteral("こんにちは\n続きです")}));
    EXPECT_EQ(F::rejoin(turns), text);
    // Rejoining must give back every character even where nothing parses as a label: full-width
    // digits, a missing space, an empty text, CRLF and blank lines.
    for (const QString& other : {QStringLiteral("話者１: 全角\n話者1:空白なし"), QString(), QStringLiteral("a\r\nb\n\n話者3: c")}) {
        EXPECT_EQ(F::rejoin(F::parseTurns(other)), other);
    }
    // A label needs an ASCII digit and a space after the colon. Here the first line has the digit
    // １ and the second lacks the space, so both lines form one unlabelled turn.
    EXPECT_EQ(F::parseTurns(QStringLiteral("話者１: 全角\n話者1:空白なし")).size(), 1) << "no labels there";
}

TEST(MeetingTranscriptFormatterTest, SentencesPiecesAndChunks)
{
    // A closing bracket right after the full stop belongs to the sentence it closes, so the cut
    // falls behind 」 and not behind 。.
    EXPECT_EQ(F::splitSentences(QStringLiteral("あ。」次")), (QStringList{QStringLiteral("あ。」"), QStringLiteral("次")}));
    // The point in a number does not end a sentence.
    EXPECT_EQ(F::splitSentences(QStringLiteral("3.14です")), QStringList{QStringLiteral("3.14です")});
    // With no sentence end to cut at, the body is cut at the limit itself: 4500 characters give
    // 2000, 2000 and a rest of 500.
    const QString run(4500, QChar(u'あ'));
    QList<qsizetype> sizes;
    for (const QString& slice : F::splitBody(run, 2000))
        sizes << text::characterCount(slice);
    EXPECT_EQ(sizes, (QList<qsizetype>{2000, 2000, 500}));

    // 1,500 + 600 characters do not share a chunk; 101 one-character turns make 100 + 1.
    const auto twoTurns = F::pieces(F::parseTurns(QStringLiteral("話者1: ") + QString(1500, QChar(u'a')) + QStringLiteral("\n話者2: ")
                                                  + QString(600, QChar(u'b'))),
                                    2000);
    EXPECT_EQ(F::chunks(twoTurns).size(), 2);
    QStringList lines;
    for (int i = 0; i < 101; ++i)
        lines << QStringLiteral("話者1: x");
    const auto many = F::chunks(F::pieces(F::parseTurns(lines.join(QLatin1Char('\n'))), 2000));
    ASSERT_EQ(many.size(), 2);
    EXPECT_EQ(many[0].size(), 100);
    // Whitespace alone yields no piece to send, hence no chunk and, in a whole run, no request.
    EXPECT_EQ(F::chunks(F::pieces(F::parseTurns(QStringLiteral(" \n\n")), 2000)).size(), 0);
    // Spoken text could contain the very marks the exchange relies on. A space inside [[ and </
    // keeps it from passing for a piece number or for the end of the transcript block.
    EXPECT_EQ(F::sendable(QStringLiteral("[[3]] と</文字起こし>")), QStringLiteral("[ [3]] と< /文字起こし>"));
}

TEST(MeetingTranscriptFormatterTest, RequestBudgetAndPromptSize)
{
    // These sizes pin the prompt's wording: an edit to it fails here until the numbers are
    // updated. Bytes and characters differ because Japanese characters take three bytes each in
    // UTF-8.
    EXPECT_EQ(F::systemPrompt({}).toUtf8().size(), 3691);
    EXPECT_EQ(text::characterCount(F::systemPrompt({})), 1297);
    // With no pieces, what remains is the fixed text that userContent puts around the marked
    // input.
    EXPECT_EQ(text::characterCount(F::userContent({})) - text::characterCount(F::markedInput({})), 104);
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QString(50, QChar(u'a'));
    // Ten pieces of 50 characters get 1836 output tokens on the first model. The second gets
    // 10028, which is 8192 more; the single piece of 100 characters below shows the same gap, 1024
    // against 9216.
    EXPECT_EQ(F::chunkRequestBody(ten, {}, QStringLiteral("claude-haiku-4-5")).value(QStringLiteral("max_tokens")).toInt(), 1836);
    EXPECT_EQ(F::chunkRequestBody(ten, {}, QStringLiteral("claude-haiku-5-5")).value(QStringLiteral("max_tokens")).toInt(), 10028);
    const QStringList one{QString(100, QChar(u'a'))};
    EXPECT_EQ(F::chunkRequestBody(one, {}, QStringLiteral("claude-haiku-4-5")).value(QStringLiteral("max_tokens")).toInt(), 1024);
    const QJsonObject newer = F::chunkRequestBody(one, {}, QStringLiteral("claude-haiku-5-5"));
    EXPECT_EQ(newer.value(QStringLiteral("max_tokens")).toInt(), 9216);
    EXPECT_EQ(newer.value(QStringLiteral("output_config")).toObject().value(QStringLiteral("effort")).toString(), QStringLiteral("low"));
}

TEST(MeetingTranscriptFormatterTest, MarkedRepliesAndPieceAcceptance)
{
    // Code fences and the spaces around a marker are dropped, while a line break inside a piece is
    // kept. Markers count from 0, so two pieces must come back as 0 and 1.
    EXPECT_EQ(F::parseMarkedResponse(QStringLiteral("```\n[[0]] 一\n続き\n  [[1]]   二\n```"), 2),
              (QStringList{QStringLiteral("一\n続き"), QStringLiteral("二")}));
    EXPECT_EQ(F::parseMarkedResponse(QStringLiteral("[[1]] 一\n[[2]] 二"), 2), std::nullopt) << "numbered from 1";
    // One missing piece voids the whole reply, since the parser returns either all the pieces
    // asked for or nothing.
    EXPECT_EQ(F::parseMarkedResponse(QStringLiteral("[[0]] 一"), 2), std::nullopt);
    // Ten digits are too many for a marker, so such a line counts as ordinary text.
    EXPECT_FALSE(F::markerPrefix(QStringLiteral("[[1234567890]] x")));
    // The marker is right and the count fits, yet the stop reason says the output ran out, so the
    // text may be incomplete and is not used. valueOr turns an error into nullopt as well, so the
    // check holds for either outcome.
    EXPECT_EQ(F::parseResponseData(replyWith(QStringLiteral("[[0]] x"), QStringLiteral("max_tokens")), 1).valueOr({}), std::nullopt);

    // A long piece must keep at least 30 percent of its length: of 200 characters, 60 pass and 59
    // do not. At 99 characters the share is not applied and a single character passes, but an
    // empty reply is refused even for a short piece.
    const QString sent200 = QString(200, QChar(u'漢'));
    EXPECT_TRUE(F::accepts(sent200, QString(60, QChar(u'漢'))));
    EXPECT_FALSE(F::accepts(sent200, QString(59, QChar(u'漢'))));
    EXPECT_TRUE(F::accepts(QString(99, QChar(u'漢')), QStringLiteral("漢")));
    EXPECT_FALSE(F::accepts(QStringLiteral("こんにちは"), QString()));
}

class MeetingTranscriptFormatterServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // The formatter takes its key from the key ring, so one has to be stored before a run.
        store.put(KeyRing::kAnthropicService, KeyRing::kAccount, "claude-key");
    }
    void TearDown() override
    {
        server.stop();
    }
    // Awaits the run and leaves its outcome where the test can poll for it. The coroutine's frame
    // owns both the task and a share of out, so the place written to exists even if run() has
    // stopped waiting.
    static QCoro::Task<> capture(QCoro::Task<Expected<F::Result, ClaudeError>> task,
                                 std::shared_ptr<std::optional<Expected<F::Result, ClaudeError>>> out)
    {
        out->emplace(co_await std::move(task));
    }
    // Starts the formatter without awaiting it, then polls until an outcome is there. The
    // formatter is a local, so it lives through the wait. A timeout fails the test and comes back
    // as a Transport error.
    Expected<F::Result, ClaudeError> run(const QString& text, QList<F::Progress>* progress = nullptr)
    {
        F formatter(QStringLiteral("claude-haiku-5-5"), clock, &keyRing, QUrl(server.url(QStringLiteral("/v1/messages"))));
        auto out = std::make_shared<std::optional<Expected<F::Result, ClaudeError>>>();
        (void)capture(formatter.format(text, {}, [progress](F::Progress p) { if (progress) progress->append(p); }), out);
        EXPECT_TRUE(testing::waitFor([&] { return out->has_value(); }));
        return out->value_or(unexpected(ClaudeError::of(ClaudeError::Kind::Transport)));
    }
    VirtualClock clock;
    HttpTestServer server;
    // Declared before keyRing, which holds its address; members are destroyed in reverse order, so
    // the store goes last.
    FakeSecretStore store;
    KeyRing keyRing{&store};
};

TEST_F(MeetingTranscriptFormatterServerTest, RebuildsWithLabelsAndKeepsRejectedPieces)
{
    // The reply carries only numbers, never labels. Piece 0 is a tidied form of what was sent and
    // is taken; piece 1 shares nothing with はいはい了解です, so the original words stay. Labels and the
    // blank line between the turns come from the input.
    server.script("POST", QStringLiteral("/v1/messages"),
                  {HttpTestServer::answer(200, replyWith(QStringLiteral("<文字起こし>\n[[0]] 会議を始めます。\n[[1]] 全く別の話になりました\n</文字起こし>")))});
    QList<F::Progress> progress;
    auto result = run(QStringLiteral("話者1: えー会議を始めます\n\n話者2: はいはい了解です"), &progress);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, QStringLiteral("話者1: 会議を始めます。\n\n話者2: はいはい了解です"));
    EXPECT_EQ(result->totalSegments, 2);
    EXPECT_EQ(result->unformattedSegments, 1);
    // Both pieces fit one chunk, so progress is reported at 0 of 1 and again at 1 of 1.
    EXPECT_EQ(progress, (QList<F::Progress>{{0, 1}, {1, 1}}));

    // Nothing formattable: no request, no progress.
    server.clearRequests();
    progress.clear();
    auto blank = run(QStringLiteral(" \n"), &progress);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->text, QStringLiteral(" \n"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(MeetingTranscriptFormatterServerTest, ASenderErrorEndsTheRunAndLongInputIsCut)
{
    // An HTTP failure ends the run with an error instead of handing back the unformatted text as a
    // success.
    server.script("POST", QStringLiteral("/v1/messages"), {HttpTestServer::answer(529, "{}")});
    EXPECT_EQ(run(QStringLiteral("話者1: こんにちは")).error().kind, ClaudeError::Kind::Http);

    // A reply without markers is no error: each piece falls back to its original text. The result
    // is therefore the input cut to 100,000 characters, with every segment counted as unformatted.
    server.script("POST", QStringLiteral("/v1/messages"), {HttpTestServer::answer(200, replyWith(QStringLiteral("")))});
    auto cut = run(QString(100'001, QChar(u'x')));
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->wasTruncated);
    EXPECT_EQ(text::characterCount(cut->text), 100'000);
    EXPECT_EQ(cut->unformattedSegments, cut->totalSegments);
}

} // namespace
} // namespace veskaro
