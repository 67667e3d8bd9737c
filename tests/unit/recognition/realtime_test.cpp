// SPDX-License-Identifier: MIT
// The realtime session against an in-process WebSocket server on 127.0.0.1;
// its deadlines on the virtual clock.
#include <gtest/gtest.h>

#include <thread>

#include <QJsonDocument>
#include <QtEndian>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include "cloud_fixtures.h"
#include "core/kit/clock.h"
#include "core/recognition/cloud/realtime_session.h"
#include "core/recognition/cloud/stream_downsampler.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_secret_store.h"
#include "support/pending_task.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::Pending;
using testing::waitFor;
using Session = ScribeRealtimeSession;
using Msg = Session::ServerMessage;

// Tests how live audio becomes 16 kHz 16-bit PCM, how it is put on the wire, and how a realtime
// transcription session starts, streams, commits and fails. floatBuffer() builds the input and
// sizes it by the first channel, so no other channel may be longer. The downsampler and wire tests
// call their functions directly; RealtimeSessionTest runs a session against its own WebSocket
// server, through begin, connect, the server's session_started and finish, with audio fed before
// or after the start. Network events are awaited with waitFor(), while deadlines are reached by
// advancing the virtual clock.
PcmBuffer floatBuffer(double rate, std::vector<std::vector<float>> channels)
{
    auto buffer = PcmBuffer::make(AudioFormat::floatDeinterleaved(rate, int(channels.size())), qint64(channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), buffer->floatChannel(int(c)));
    buffer->setFrameLength(qint64(channels[0].size()));
    return std::move(*buffer);
}

// --- Downsampler ---

TEST(StreamDownsamplerTest, AcceptsOnlyDeinterleavedFloat)
{
    FakeAudioConverterFactory converters;
    EXPECT_EQ(StreamDownsampler::make(AudioFormat::int16Mono(48000), converters), nullptr);
    EXPECT_EQ(StreamDownsampler::make({SampleFormat::Float32, 48000, 2, true}, converters), nullptr);
    EXPECT_EQ(StreamDownsampler::make({SampleFormat::Float32, 48000, 0, false}, converters), nullptr);
    EXPECT_EQ(StreamDownsampler::make({SampleFormat::Float32, 0, 1, false}, converters), nullptr);
    // The format is a good one here, so the null comes from the factory: a refused converter has
    // to show at make(), not at the first convert().
    converters.script.refuseMake = true;
    EXPECT_EQ(StreamDownsampler::make(AudioFormat::floatDeinterleaved(48000, 1), converters), nullptr);
}

TEST(StreamDownsamplerTest, ConvertsAStreamBufferByBuffer)
{
    FakeAudioConverterFactory converters;
    auto down = StreamDownsampler::make(AudioFormat::floatDeinterleaved(48000, 1), converters);
    ASSERT_NE(down, nullptr);
    qsizetype total = 0;
    for (int i = 0; i < 5; ++i) {
        const auto bytes = down->convert(floatBuffer(48000, {std::vector<float>(4800, 0.5f)}));
        ASSERT_TRUE(bytes);
        total += bytes->size();
        // 4,800 frames at 48 kHz are 100 ms, or 1,600 samples and 3,200 bytes at 16 kHz. A
        // resampler may hold back a few samples between calls, so one result may be off by 64
        // bytes; the sum with drain() has to be exact.
        EXPECT_NEAR(double(bytes->size()), 3200.0, 64.0);
    }
    const auto rest = down->drain();
    EXPECT_EQ(total + (rest ? rest->size() : 0), 5 * 3200);

    // Buffers that cannot be converted give nothing.
    EXPECT_FALSE(down->convert(floatBuffer(44100, {std::vector<float>(441, 0.1f)})));
    auto empty = PcmBuffer::make(AudioFormat::floatDeinterleaved(48000, 1), 16);
    EXPECT_FALSE(down->convert(*empty));
}

TEST(StreamDownsamplerTest, MixesChannelsByAveraging)
{
    FakeAudioConverterFactory converters;
    auto down = StreamDownsampler::make(AudioFormat::floatDeinterleaved(32000, 2), converters);
    ASSERT_NE(down, nullptr);
    // The second channel is the exact negative of the first, so the average of each frame is zero.
    // Taking just one channel would leave the sawtooth in the output.
    std::vector<float> x(3200), minusX(3200);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = float(i % 100) / 100.0f;
        minusX[i] = -x[i];
    }
    const auto bytes = down->convert(floatBuffer(32000, {x, minusX}));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, QByteArray(bytes->size(), '\0'));
    EXPECT_FALSE(down->drain()) << "nothing was held back";
}

// --- The wire ---

TEST(RealtimeWireTest, ConnectionUrlCarriesTheFixedItemsThenTheTerms)
{
    const QUrl url = Session::connectionURL(QUrl(QStringLiteral("https://api.elevenlabs.io")), QStringLiteral("ja"),
                                            {QStringLiteral("議事録"), QStringLiteral("a&b=c")});
    EXPECT_EQ(url.scheme(), QStringLiteral("wss"));
    EXPECT_EQ(url.path(), QStringLiteral("/v1/speech-to-text/realtime"));
    // Each term is a keyterms item of its own. The & and = inside the second term must be
    // percent-encoded as %26 and %3D, or they would be read as the start of another query item.
    EXPECT_EQ(url.query(QUrl::FullyEncoded),
              QStringLiteral("model_id=scribe_v2_realtime&audio_format=pcm_16000&commit_strategy=manual&language_code=ja"
                             "&keyterms=%E8%AD%B0%E4%BA%8B%E9%8C%B2&keyterms=a%26b%3Dc"));
    EXPECT_EQ(Session::connectionURL(QUrl(QStringLiteral("http://127.0.0.1:5")), QStringLiteral("ja"), {}).scheme(),
              QStringLiteral("ws"));
}

TEST(RealtimeWireTest, KeytermsAreBoundedInNumberAndQueryLength)
{
    QStringList sixty;
    for (int i = 0; i < 60; ++i)
        sixty << QStringLiteral("w%1").arg(i);
    const QStringList fifty = Session::realtimeKeyterms(ScribeKeyterms(sixty));
    EXPECT_EQ(fifty.size(), 50);
    EXPECT_EQ(fifty.last(), QStringLiteral("w49"));

    // 20 kana are 60 bytes and cost 190: 32 fit into 6,144, the 33rd does not.
    QStringList kana;
    // A kana takes three bytes in UTF-8 and nine characters once percent-encoded, so a term costs
    // 20 × 9 = 180 plus 10 for &keyterms=. 32 × 190 is 6,080, and a 33rd term would reach 6,270.
    // The last character differs from term to term so that none is dropped as a duplicate.
    for (int i = 0; i < 40; ++i)
        kana << QString(19, QChar(0x3042)) + QChar(0x3042 + i);
    EXPECT_EQ(Session::realtimeKeyterms(ScribeKeyterms(kana)).size(), 32);

    // A term over the budget ends the list even when shorter ones follow.
    QStringList longFirst = kana.mid(0, 32);
    // The 50-kana term would cost 460 on top of the 6,080 already used. The last term would cost
    // just 15 and still fit, but it comes after the one that did not and is left out too.
    longFirst << QString(50, QChar(0x3093)) << QStringLiteral("short");
    EXPECT_EQ(Session::realtimeKeyterms(ScribeKeyterms(longFirst)).size(), 32);

    EXPECT_EQ(Session::realtimeKeyterms(ScribeKeyterms({QStringLiteral(" "), QString(), QStringLiteral("[]")})),
              QStringList());
    // The second term cleans up to the A already in the list, so duplicates have to be found after
    // blanks and brackets are stripped, not before.
    EXPECT_EQ(Session::realtimeKeyterms(ScribeKeyterms({QStringLiteral("A"), QStringLiteral(" [A] "), QStringLiteral("B")})),
              (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST(RealtimeWireTest, ChunkMessageHoldsTheFourMembers)
{
    // The four bytes are the little-endian samples 1 and 32767. The length is given because the
    // array holds a zero byte, at which a plain string would end.
    const QJsonObject o = QJsonDocument::fromJson(Session::chunkMessage(QByteArray("\x01\x00\xff\x7f", 4), true)).object();
    EXPECT_EQ(o.size(), 4);
    EXPECT_EQ(o.value(QStringLiteral("message_type")).toString(), QStringLiteral("input_audio_chunk"));
    EXPECT_EQ(o.value(QStringLiteral("audio_base_64")).toString(), QStringLiteral("AQD/fw=="));
    EXPECT_EQ(o.value(QStringLiteral("commit")).toBool(), true);
    EXPECT_EQ(o.value(QStringLiteral("sample_rate")).toInt(), 16000);
}

TEST(RealtimeWireTest, ServerMessagesAreReadByTheirType)
{
    struct Row {
        const char* name;
        QString text;
        Msg expected;
    };
    auto fx = [](const char* file) { return QString::fromUtf8(testing::fixture(QString::fromLatin1(file))); };
    // A {} in the last column is the default message, expected for input that is to be ignored.
    // For a terminal error the text is the message type and not the error field: the quota row
    // yields quota_exceeded, not x.
    const Row rows[] = {
        {"recorded session start", fx("realtime_server_session_started.json"), {Msg::Kind::SessionStarted, {}}},
        {"recorded commit", fx("realtime_server_committed_transcript.json"),
         {Msg::Kind::Committed, QStringLiteral("Hello, how are you today?")}},
        {"with timestamps, text missing", QStringLiteral(R"({"message_type":"committed_transcript_with_timestamps"})"),
         {Msg::Kind::Committed, QString()}},
        {"recorded error", fx("realtime_server_error.json"), {Msg::Kind::TerminalError, QStringLiteral("error")}},
        {"quota", QStringLiteral(R"({"message_type":"quota_exceeded","error":"x"})"),
         {Msg::Kind::TerminalError, QStringLiteral("quota_exceeded")}},
        {"recorded partial is ignored", fx("realtime_server_partial_transcript.json"), {}},
        {"unknown type", QStringLiteral(R"({"message_type":"pong"})"), {}},
        {"type not a string", QStringLiteral(R"({"message_type":1})"), {}},
        {"array", QStringLiteral("[1,2]"), {}},
        {"not JSON", QStringLiteral("hello"), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Session::parseMessage(row.text), row.expected);
    }
}

// --- The session against a server ---

class RealtimeSessionTest : public ::testing::Test {
public:
    // The key has to be in the store before begin(), which returns null without a usable one. No
    // port is given to listen(), so the system picks a free one and services() asks for it later.
    void SetUp() override
    {
        store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "rt-key");
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] {
            while (auto* peer = server.nextPendingConnection()) {
                peers.push_back(peer);
                handshakes.push_back(peer->request());
                QObject::connect(peer, &QWebSocket::textMessageReceived,
                                 [this](const QString& m) { received << QJsonDocument::fromJson(m.toUtf8()).object(); });
            }
        });
    }
    void TearDown() override
    {
        session.reset();
    }

    // An empty base means the fixture's own server. connectionURL() turns its http scheme into ws,
    // and begin() accepts it unencrypted because the address is the loopback one.
    Session::Services services(QUrl base = {})
    {
        return {base.isEmpty() ? QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())) : base, &clock,
                &converters, &keyRing};
    }
    // Returns once the WebSocket handshake has reached the server. The session is not started at
    // that point: audio fed now is queued until the test calls sessionStarted().
    void start()
    {
        session = Session::begin(QStringLiteral("ja"), services());
        ASSERT_NE(session, nullptr);
        session->connect();
        ASSERT_TRUE(waitFor([&] { return !peers.empty(); }));
    }
    void serverSends(const QString& message)
    {
        peers.back()->sendTextMessage(message);
        peers.back()->flush();
    }
    void sessionStarted() { serverSends(QStringLiteral(R"({"message_type":"session_started"})")); }
    // The text goes into the JSON unescaped, so it must not hold quotes, backslashes or line
    // breaks.
    static QString committed(const QString& text)
    {
        return QStringLiteral(R"({"message_type":"committed_transcript","text":")") + text + QStringLiteral("\"}");
    }
    // 10 ms of sound: 480 frames at 48 kHz become 160 samples at 16 kHz, which is 320 bytes in one
    // chunk.
    void feedOne() { session->feed(floatBuffer(48000, {std::vector<float>(480, 0.25f)})); }
    bool commitArrived()
    {
        return waitFor([&] { return !received.isEmpty() && received.last().value(QStringLiteral("commit")).toBool(); });
    }

    FakeSecretStore store;
    KeyRing keyRing{&store};
    FakeAudioConverterFactory converters;
    // Stands still until a test advances it, which is why a slow machine cannot run a session into
    // its deadlines.
    VirtualClock clock;
    QWebSocketServer server{QStringLiteral("test"), QWebSocketServer::NonSecureMode};
    std::vector<QWebSocket*> peers;
    std::vector<QNetworkRequest> handshakes;
    QList<QJsonObject> received;
    std::shared_ptr<Session> session;
};

TEST_F(RealtimeSessionTest, StreamsQueuedAudioThenCommitsAndReturnsTheTranscript)
{
    start();
    for (int i = 0; i < 3; ++i)
        feedOne(); // before the server has answered: they wait
    EXPECT_FALSE(session->didSendAudio());
    const QUrl url = handshakes.front().url();
    EXPECT_EQ(url.path(), QStringLiteral("/v1/speech-to-text/realtime"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("commit_strategy")), QStringLiteral("manual"));
    EXPECT_EQ(handshakes.front().rawHeader("xi-api-key"), QByteArray("rt-key"));

    sessionStarted();
    ASSERT_TRUE(waitFor([&] { return received.size() == 3; }));
    EXPECT_TRUE(session->didSendAudio());
    for (const auto& chunk : received) {
        EXPECT_FALSE(chunk.value(QStringLiteral("commit")).toBool());
        EXPECT_EQ(QByteArray::fromBase64(chunk.value(QStringLiteral("audio_base_64")).toString().toLatin1()).size(), 320);
    }

    // The 5 s are virtual, and this test never advances the clock. With no segment stored before
    // the commit, the first one afterwards ends the finish at once, without the settling that
    // follows when there was an earlier segment.
    Pending finish(session->finish(5.0));
    ASSERT_TRUE(commitArrived());
    // The converter held nothing back: the commit carries 20 ms of silence.
    EXPECT_EQ(QByteArray::fromBase64(received.last().value(QStringLiteral("audio_base_64")).toString().toLatin1()),
              QByteArray(640, '\0'));
    serverSends(committed(QStringLiteral("はい")));
    ASSERT_TRUE(waitFor([&] { return finish.done(); }));
    ASSERT_TRUE(finish.result().hasValue()) << finish.result().error().reason.toStdString();
    EXPECT_EQ(finish.result().value(), QStringLiteral("はい"));
}

TEST_F(RealtimeSessionTest, BuffersFedFromTheAudioThreadGoOutInOrder)
{
    start();
    sessionStarted();
    // feed() may be called from a thread other than the one running the event loop. Joining first
    // means that all 50 buffers have been fed before this thread goes back to reading the network.
    std::thread audio([&] {
        for (int i = 0; i < 50; ++i)
            session->feed(floatBuffer(48000, {std::vector<float>(480, float(i) / 100.0f)}));
    });
    audio.join();
    ASSERT_TRUE(waitFor([&] { return received.size() == 50; }));
    for (int i = 0; i < 50; ++i) {
        const QByteArray pcm = QByteArray::fromBase64(received[i].value(QStringLiteral("audio_base_64")).toString().toLatin1());
        ASSERT_EQ(pcm.size(), 320);
        // Each buffer holds its own level, so the order shows in the samples.
        EXPECT_NEAR(qFromLittleEndian<qint16>(pcm.constData()), double(i) / 100.0 * 32767.0, 2.0) << "chunk " << i;
    }
    Pending finish(session->finish(5.0));
    ASSERT_TRUE(commitArrived());
    serverSends(committed(QStringLiteral("ok")));
    ASSERT_TRUE(waitFor([&] { return finish.done(); }));
    EXPECT_TRUE(finish.result().hasValue());
}

TEST_F(RealtimeSessionTest, SegmentsFromBeforeTheCommitAndDuringTheSettleAreJoined)
{
    start();
    feedOne();
    // Read by the session in one go with the start, before its chunk reaches us.
    sessionStarted();
    serverSends(committed(QStringLiteral("A"))); // stored, but it does not end the finish
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    Pending finish(session->finish(5.0));
    ASSERT_TRUE(commitArrived());
    ASSERT_FALSE(finish.done()) << finish.result().error().reason.toStdString();
    serverSends(committed(QStringLiteral("B")));
    // Settling starts here, at 0 ms of virtual time. C comes at 300 ms, so the step ending at 500
    // ms has seen a new segment and another step follows; nothing comes in that one, and finish()
    // returns at 1,000 ms.
    ASSERT_TRUE(waitFor([&] { return session->committedSegmentCount() == 2; }));
    ASSERT_FALSE(finish.done()) << "settling";
    clock.advance(300ms);
    serverSends(committed(QStringLiteral("C"))); // within the first half-second step
    // The clock may move on only after C has been counted; otherwise the step could end without
    // having seen it.
    ASSERT_TRUE(waitFor([&] { return session->committedSegmentCount() == 3; }));
    clock.advance(200ms);
    EXPECT_FALSE(finish.done()) << "a new segment came: one more step";
    clock.advance(500ms);
    ASSERT_TRUE(waitFor([&] { return finish.done(); }));
    ASSERT_TRUE(finish.result().hasValue()) << finish.result().error().reason.toStdString();
    EXPECT_EQ(finish.result().value(), QStringLiteral("ABC"));
}

TEST_F(RealtimeSessionTest, FailuresAreReportedWithTheirReason)
{
    struct Row {
        const char* name;
        std::function<void(RealtimeSessionTest&)> script;
        QString reason;
    };
    // None of the scripts answers the commit. The first row ends with the server's reason, the
    // other two run into the 5 s limit of finish(). A binary frame is not reported as an error of
    // its own: the session stops reading, so the commit goes unanswered.
    const Row rows[] = {
        {"a terminal server error",
         [](RealtimeSessionTest& t) {
             t.sessionStarted();
             t.serverSends(QStringLiteral(R"({"message_type":"quota_exceeded","error":"x"})"));
         },
         QStringLiteral("サーバーがエラーを返した（quota_exceeded）")},
        {"no commit answer in time", [](RealtimeSessionTest& t) { t.sessionStarted(); },
         QStringLiteral("確定が時間内に届かなかった")},
        {"a data frame stops the receiving",
         [](RealtimeSessionTest& t) {
             t.sessionStarted();
             t.peers.back()->sendBinaryMessage("x");
         },
         QStringLiteral("確定が時間内に届かなかった")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // QObject::disconnect() cuts the signals and does not close the socket. Without it a late
        // message from the previous row could land in received and be taken for this row's chunk.
        // peers must be emptied as well, because start() waits for it to be non-empty.
        for (QWebSocket* old : peers)
            old->disconnect();
        peers.clear();
        received.clear();
        start();
        feedOne();
        row.script(*this);
        ASSERT_TRUE(waitFor([&] { return received.size() == 1; })) << "the session has started";
        Pending finish(session->finish(5.0));
        clock.advance(5s);
        ASSERT_TRUE(waitFor([&] { return finish.done(); }));
        ASSERT_FALSE(finish.result().hasValue());
        EXPECT_EQ(finish.result().error().reason, row.reason);
        EXPECT_EQ(finish.result().error().description(),
                  QStringLiteral("リアルタイム認識を使えませんでした（") + row.reason + QStringLiteral("）"));
    }
}

TEST_F(RealtimeSessionTest, AServerThatNeverStartsTheSessionIsGivenUpAfterTenSeconds)
{
    start();
    // The handshake has succeeded, so what is measured is the wait for session_started: 9,999 ms
    // is still in time, 10,000 ms is not.
    clock.advance(9999ms);
    EXPECT_EQ(session->failureReason(), std::nullopt);
    clock.advance(1ms);
    EXPECT_EQ(session->failureReason(), QStringLiteral("接続を確立できなかった"));
    Pending finish(session->finish(5.0));
    ASSERT_TRUE(waitFor([&] { return finish.done(); }));
    EXPECT_EQ(finish.result().error().reason, QStringLiteral("接続を確立できなかった"));
}

TEST_F(RealtimeSessionTest, AClosedConnectionFailsTheSessionAtOnce)
{
    start();
    peers.back()->close();
    ASSERT_TRUE(waitFor([&] { return session->failureReason().has_value(); }));
    EXPECT_EQ(session->failureReason(), QStringLiteral("接続を確立できなかった"));
}

TEST_F(RealtimeSessionTest, AHandshakeRedirectIsNotFollowed)
{
    // A server that answers the handshake with a redirect to the real one.
    QTcpServer redirector;
    // A bare TCP server, since the redirect has to be written by hand in place of the WebSocket
    // handshake. Its Location names the fixture's own server, which would record a connection in
    // peers if the session followed it.
    ASSERT_TRUE(redirector.listen(QHostAddress::LocalHost));
    QObject::connect(&redirector, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = redirector.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
            socket->readAll();
            socket->write("HTTP/1.1 302 Found\r\nLocation: ws://127.0.0.1:" + QByteArray::number(server.serverPort())
                          + "/v1/speech-to-text/realtime\r\nContent-Length: 0\r\n\r\n");
            socket->flush();
        });
    });
    // start() cannot be used here: it waits for a peer at the fixture's server, and none is to
    // arrive.
    session = Session::begin(QStringLiteral("ja"),
                             services(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(redirector.serverPort()))));
    ASSERT_NE(session, nullptr);
    session->connect();
    ASSERT_TRUE(waitFor([&] { return session->failureReason().has_value(); }));
    EXPECT_EQ(session->failureReason(), QStringLiteral("接続を確立できなかった"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(peers.empty()) << "the key never reached the address the redirect named";
}

TEST_F(RealtimeSessionTest, NoSessionWithoutAUsableKeyOrOverAnOpenConnection)
{
    store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "");
    EXPECT_EQ(Session::begin(QStringLiteral("ja"), services()), nullptr);
    // The key is sent as a header value, where a line break would end the header, so begin()
    // refuses it.
    store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "a\nb");
    EXPECT_EQ(Session::begin(QStringLiteral("ja"), services()), nullptr);
    store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "k");
    // Plain http is refused for a host that is not loopback, as the key would travel unencrypted;
    // the same host over https is accepted. begin() does not connect by itself, that is left to
    // connect().
    EXPECT_EQ(Session::begin(QStringLiteral("ja"), services(QUrl(QStringLiteral("http://192.0.2.7")))), nullptr);
    EXPECT_NE(Session::begin(QStringLiteral("ja"), services(QUrl(QStringLiteral("https://192.0.2.7")))), nullptr);
}

TEST_F(RealtimeSessionTest, LocalFailuresKeepTheFirstReason)
{
    // finish without connect
    session = Session::begin(QStringLiteral("ja"), services());
    Pending notConnected(session->finish(5.0));
    ASSERT_TRUE(notConnected.done());
    EXPECT_EQ(notConnected.result().error().reason, QStringLiteral("接続を開始していない"));

    // 257 chunks with no one sending them
    session = Session::begin(QStringLiteral("ja"), services());
    // Each feed queues one chunk, so the loop fills the queue to its limit of 256 without a
    // failure and the next feed goes over it.
    for (int i = 0; i < 256; ++i)
        feedOne();
    EXPECT_EQ(session->failureReason(), std::nullopt);
    feedOne();
    EXPECT_EQ(session->failureReason(), QStringLiteral("送信が追いつかなかった"));
    // cancel() has a reason of its own, as the last block shows, but the one already stored stays.
    session->cancel();
    EXPECT_EQ(session->failureReason(), QStringLiteral("送信が追いつかなかった"));

    // a format the downsampler refuses
    session = Session::begin(QStringLiteral("ja"), services());
    session->connect();
    auto int16 = PcmBuffer::make(AudioFormat::int16Mono(48000), 480);
    int16->setFrameLength(480);
    // The downsampler refuses int16 input, and feed() turns that into a failure of the whole
    // session instead of skipping the buffer.
    session->feed(*int16);
    EXPECT_EQ(session->failureReason(), QStringLiteral("音声フォーマットを変換できない"));
    Pending unconvertible(session->finish(5.0));
    ASSERT_TRUE(unconvertible.done());
    EXPECT_EQ(unconvertible.result().error().reason, QStringLiteral("音声フォーマットを変換できない"));

    // cancel, then connect: nothing happens
    const size_t connections = peers.size();
    session = Session::begin(QStringLiteral("ja"), services());
    session->cancel();
    session->connect();
    EXPECT_EQ(session->failureReason(), QStringLiteral("取り消した"));
    QCoreApplication::processEvents();
    EXPECT_EQ(peers.size(), connections);
}

} // namespace
} // namespace veskaro
