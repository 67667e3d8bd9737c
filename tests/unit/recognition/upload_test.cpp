// SPDX-License-Identifier: MIT
// The cloud client against a local server on 127.0.0.1; every time limit on
// the virtual clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <cmath>

#include "cloud_fixtures.h"
#include "core/kit/clock.h"
#include "core/kit/text.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/scribe_upload_body.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "platform/testing/fake_secret_store.h"
#include "support/http_test_server.h"
#include "support/pending_task.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::Pending;
using testing::waitFor;
using Kind = ElevenLabsEngineError::Kind;
using Compression = ScribeAudioPayload::Compression;

// Sends real HTTP requests from ElevenLabsEngine to a local server whose replies are scripted per
// method and path. The fixture supplies what the engine otherwise takes from the machine: keys,
// decoder, converters, free space and time. A typical test scripts replies, starts a call inside
// Pending, waits until the server holds the request, advances the virtual clock and reads the
// outcome through finish. That wait has to come before the clock moves; otherwise a time limit
// could pass before the request has arrived.
const QString kPath = QStringLiteral("/v1/speech-to-text");

// The text goes into the JSON without escaping, so it must not contain quotes, backslashes or
// control characters.
QByteArray textReply(const QString& text)
{
    return QByteArray(R"({"text":")") + text.toUtf8() + "\"}";
}

// Owns everything the engine is given pointers to. An engine made in a test body is destroyed
// before the fixture's members, so those pointers stay valid for its whole life.
class CloudUploadTest : public testing::TempDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "test-key");
    }
    void TearDown() override
    {
        server.stop();
    }

    // An empty base means the local server, and no key ring means the fixture's own, which SetUp
    // has filled with "test-key". Tests about addresses or keys override just the one they need.
    std::unique_ptr<ElevenLabsEngine> makeEngine(Compression compression = Compression::None, QUrl base = {},
                                                 const KeyRing* keys = nullptr)
    {
        ElevenLabsServices services;
        services.baseAddress = base.isEmpty() ? QUrl(server.url(QString())) : base;
        services.clock = &clock;
        services.decoder = &decoder;
        services.converters = &converters;
        services.keyRing = keys ? keys : &keyRing;
        // The member is read at each call, so a test can change it after the engine exists. With
        // the outer optional empty the real volume is asked; with only the inner one empty the
        // callback reports that the free space is unknown.
        services.freeSpace = [this](const QString& folder) {
            return freeSpace ? *freeSpace : ScribeUploadBody::volumeFreeSpace(folder);
        };
        return std::make_unique<ElevenLabsEngine>(QStringLiteral("scribe_v2"), QStringLiteral("ja"), compression,
                                                  services);
    }

    // A recording already at 16 kHz: it goes up as its own bytes.
    QString recording16k(const QString& name = QStringLiteral("rec.wav"))
    {
        // 3200 bytes of 16-bit mono sound at 16 kHz last 0.1 s. The length that tests pass to
        // transcribeDictation is a separate argument and need not match the file.
        writeFile(name, ScribeAudioPayload::wavContainer(QByteArray(3200, '\x01'), 16000, 1));
        return path(name);
    }

    // A 48 kHz recording that the payload turns into 16 kHz FLAC or WAV.
    QString recording48k(const QString& name = QStringLiteral("rec48.wav"))
    {
        // 48000 samples at 48 kHz make one second, which becomes 16000 samples at 16 kHz.
        std::vector<float> samples(48000);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(double(i) * 0.05));
        // The file holds one second of silence, 48000 samples of 2 bytes, while the decoder is
        // given the sine wave for the same path. The file supplies the size on disk and the
        // decoder supplies the sound.
        writeFile(name, ScribeAudioPayload::wavContainer(QByteArray(96000, '\0'), 48000, 1));
        decoder.addFile(path(name), {.sampleRate = 48000, .channels = {samples}});
        return path(name);
    }

    // Returns a reference into the Pending object, which therefore has to outlive every use of the
    // result.
    template <class T>
    T& finish(Pending<T>& pending)
    {
        EXPECT_TRUE(waitFor([&] { return pending.done(); }));
        return pending.result();
    }

    // Lets the client's requests reach the server.
    bool reach(int requests) { return waitFor([&] { return server.requestCount() >= requests; }); }
    // Counts requests whose reply is being held back now, whereas reach counts all that have
    // arrived. After a release the two numbers differ.
    bool held(int requests) { return waitFor([&] { return server.heldCount() >= requests; }); }

    // Declared before keyRing, which takes its address: members are constructed in this order and
    // destroyed in reverse.
    FakeSecretStore store;

    KeyRing keyRing{&store};
    HttpTestServer server;
    VirtualClock clock;
    FakeAudioFileDecoder decoder;
    FakeAudioConverterFactory converters;
    // What the body's volume reports as free, once a test decides it.
    std::optional<std::optional<qint64>> freeSpace;
};

TEST_F(CloudUploadTest, DictationBodyIsTheEnvelopeAroundTheRecording)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, textReply(QStringLiteral("こんにちは")))});
    auto engine = makeEngine();
    const QString rec = recording16k();
    Pending p(engine->transcribeDictation(rec, 10.0));
    auto& result = finish(p);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("こんにちは"));
    EXPECT_FALSE(result->resent);
    // The size counts the recording alone, without the multipart envelope around it.
    EXPECT_EQ(result->payloadBytes, QFileInfo(rec).size());
    EXPECT_FALSE(result->payloadIsFLAC);

    ASSERT_EQ(server.requestCount(), 1);
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("xi-api-key"), QByteArray("test-key"));
    const QByteArray contentType = request.header("Content-Type");
    ASSERT_TRUE(contentType.startsWith("multipart/form-data; boundary=veskaro-"));
    // The boundary belongs to this one request, so it is read back from the header. With it the
    // expected envelope can be built and the whole body compared byte for byte.
    const QString boundary = QString::fromLatin1(contentType.mid(contentType.indexOf('=') + 1));
    const auto envelope = ScribeWire::multipartEnvelope(boundary, QStringLiteral("scribe_v2"), QStringLiteral("ja"),
                                                              QStringLiteral("audio.wav"), QStringLiteral("audio/wav"),
                                                              false, {});
    EXPECT_EQ(request.body, envelope.head + readFile(QStringLiteral("rec.wav")) + envelope.tail);
}

TEST_F(CloudUploadTest, NothingIsSentWithoutAUsableKeyOrToAnAddressThatWouldExposeIt)
{
    struct Row {
        const char* name;
        std::optional<QByteArray> key;
        QUrl base;
        Kind expected;
    };
    // A blank key counts as missing, not as unusable. A line break between other characters is a
    // different case: it would end the header line the key is sent in, so such a key is refused
    // and not shortened.
    const Row rows[] = {
        {"no key", std::nullopt, {}, Kind::MissingApiKey},
        {"blank key", QByteArray(" \n"), {}, Kind::MissingApiKey},
        {"a line break inside the key", QByteArray("abc\r\nX-Evil: 1"), {}, Kind::UnusableApiKey},
        {"plain http to another machine", QByteArray("k"), QUrl(QStringLiteral("http://192.0.2.1:9")), Kind::InsecureAddress},
    };
    const QString rec = recording16k();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeSecretStore rowStore;
        if (row.key)
            rowStore.put(KeyRing::kElevenLabsService, KeyRing::kAccount, *row.key);
        const KeyRing rowKeys(&rowStore);
        auto engine = makeEngine(Compression::None, row.base, &rowKeys);
        // All four calls that need the key are tried, because each must make the check before it
        // connects.
        Pending dictation(engine->transcribeDictation(rec, 10.0));
        Pending file(engine->transcribeFile(rec));
        Pending diarized(engine->transcribeFileDiarized(rec));
        Pending credit(engine->fetchCreditStatus());
        EXPECT_TRUE(finish(dictation).error().is(row.expected));
        EXPECT_TRUE(finish(file).error().is(row.expected));
        EXPECT_TRUE(finish(diarized).error().is(row.expected));
        EXPECT_TRUE(finish(credit).error().is(row.expected));
        EXPECT_TRUE(ElevenLabsEngine::isPreSendError(dictation.result().error()));
        if (!row.key) {
            EXPECT_FALSE(engine->isAvailable());
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(CloudUploadTest, RepliesOfEveryKindAreReadAsTheirStatusOrAsATransportFailure)
{
    // Each row expects one kind of failure: a status, a transport error or unreadable JSON.
    struct Row {
        const char* name;
        HttpTestServer::Reply reply;
        std::optional<int> httpStatus;
        std::optional<TransportError::Kind> transport = std::nullopt;
        bool notJson = false;
    };
    const QString elsewhere = server.url(QStringLiteral("/elsewhere"));
    // In the row that is cut short the server announces 500 bytes and delivers only the start of
    // the text. Even with status 200 that has to end as a transport failure, not as a transcript.
    const Row rows[] = {
        {"401", HttpTestServer::answer(401, testing::fixture(QStringLiteral("http_401_invalid_api_key_observed.json"))), 401},
        {"429", HttpTestServer::answer(429, "{}"), 429},
        {"500", HttpTestServer::answer(500, "oops"), 500},
        {"301 is not followed", HttpTestServer::redirect(301, elsewhere), 301},
        {"302 is not followed", HttpTestServer::redirect(302, elsewhere), 302},
        {"307 is not followed", HttpTestServer::redirect(307, elsewhere), 307},
        {"reply cut short", HttpTestServer::truncate(R"({"text":"cut)", 500), std::nullopt,
         TransportError::Kind::ConnectionFailed},
        {"connection closed", HttpTestServer::fail(), std::nullopt, TransportError::Kind::ConnectionFailed},
        {"not JSON", HttpTestServer::answer(200, "<html>", {{"Content-Type", "text/html"}}), std::nullopt, std::nullopt, true},
    };
    // The redirect target would answer with a valid transcript, so following a redirect would turn
    // the expected failure into a success. Both methods are scripted because a client may change a
    // POST to a GET after 301 or 302, while 307 keeps the method.
    server.script("POST", QStringLiteral("/elsewhere"), {HttpTestServer::answer(200, textReply(QStringLiteral("stolen")))});
    server.script("GET", QStringLiteral("/elsewhere"), {HttpTestServer::answer(200, textReply(QStringLiteral("stolen")))});
    auto engine = makeEngine();
    const QString rec = recording16k();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.script("POST", kPath, {row.reply});
        Pending p(engine->transcribeFile(rec));
        auto& result = finish(p);
        ASSERT_FALSE(result.hasValue());
        if (row.httpStatus) {
            ASSERT_TRUE(result.error().is(Kind::Http)) << result.error().logSafeDescription().toStdString();
            EXPECT_EQ(result.error().engineError()->status, *row.httpStatus);
        }
        if (row.transport) {
            ASSERT_NE(result.error().transportError(), nullptr) << result.error().logSafeDescription().toStdString();
            EXPECT_EQ(result.error().transportError()->kind, *row.transport);
        }
        // Compared in every row, so a status or transport failure must not carry a JSON error
        // either.
        EXPECT_EQ(result.error().jsonError() != nullptr, row.notJson);
        // In each of these rows the request reached the server, so the audio counts as sent, even
        // where the connection closed without a reply.
        EXPECT_FALSE(ElevenLabsEngine::isPreSendError(result.error()));
    }
    for (const auto& request : server.requests())
        EXPECT_NE(request.path, QStringLiteral("/elsewhere"));
}

// Only bytes that left the machine count as sent: a service that could not
// be reached (here a port nobody listens on; a host that does not resolve
// ends the same way, before any byte is written) received no audio, so the
// history and the statistics must not count an upload.
TEST_F(CloudUploadTest, NothingCountsAsSentWhenTheServiceCannotBeReached)
{
    // Listening for a moment makes the system pick a free port. Once the socket is closed, a
    // connection to that port is refused at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto engine = makeEngine(Compression::None, QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    const QString rec = recording16k();
    {
        SCOPED_TRACE("dictation");
        Pending p(engine->transcribeDictation(rec, 10.0));
        auto& result = finish(p);
        ASSERT_FALSE(result.hasValue());
        ASSERT_NE(result.error().transportError(), nullptr) << result.error().logSafeDescription().toStdString();
        EXPECT_EQ(result.error().transportError()->networkCode, int(QNetworkReply::ConnectionRefusedError));
        EXPECT_TRUE(ElevenLabsEngine::isPreSendError(result.error()));
    }
    {
        SCOPED_TRACE("file");
        Pending p(engine->transcribeFile(rec));
        auto& result = finish(p);
        ASSERT_FALSE(result.hasValue());
        ASSERT_NE(result.error().transportError(), nullptr);
        EXPECT_TRUE(ElevenLabsEngine::isPreSendError(result.error()));
    }
}

TEST_F(CloudUploadTest, PlainUploadWaitsAtMostSixtySecondsForData)
{
    // The reply never comes, so only the time limit can end the call. At 59 s it is still waiting,
    // and the one further second reaches the limit of 60 s.
    server.script("POST", kPath, {HttpTestServer::hold()});
    auto engine = makeEngine();
    Pending p(engine->transcribeFile(recording16k()));
    ASSERT_TRUE(held(1));
    clock.advance(59s);
    EXPECT_FALSE(p.done());
    clock.advance(1s);
    auto& result = finish(p);
    ASSERT_TRUE(result.error().isTimeout());

    CancellationSource cancel;
    Pending cancelled(engine->transcribeFile(recording16k(QStringLiteral("b.wav")), ScribeKeyterms::empty(), cancel.token()));
    ASSERT_TRUE(held(1));
    cancel.cancel();
    EXPECT_TRUE(finish(cancelled).error().isCancelled());
}

// --- The resend race ---

TEST_F(CloudUploadTest, ResendStartsAtThreeSecondsAndTheFirstAnswerStillWins)
{
    // Both replies are held, so the test decides when the first send is answered, and different
    // texts show which send supplied the result.
    server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(200, textReply(QStringLiteral("first")))),
                                  HttpTestServer::hold(HttpTestServer::answer(200, textReply(QStringLiteral("second"))))});
    auto engine = makeEngine();
    Pending p(engine->transcribeDictation(recording16k(), 10.0));
    ASSERT_TRUE(held(1));
    // For a recording of 10 s the resend is due at 3 s. One millisecond earlier there must still
    // be a single request.
    clock.advance(2999ms);
    EXPECT_EQ(server.requestCount(), 1);
    clock.advance(1ms);
    // The first send is released before the resend reaches the server.
    clock.advance(2s);
    server.releaseHeld();
    auto& result = finish(p);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("first"));
    // resent tells that a second send was started, answeredByResend that it supplied the text.
    // Here the first is true and the second false.
    EXPECT_TRUE(result->resent);
    EXPECT_FALSE(result->answeredByResend);
    // Measured on the virtual clock from the start of the call: 2.999 s + 0.001 s + 2 s = 5 s.
    EXPECT_DOUBLE_EQ(result->seconds, 5.0);
}

TEST_F(CloudUploadTest, AnUnansweredFirstSendLosesToTheResend)
{
    // The first send gets no answer and the second gets one at once, so the call can only succeed
    // through the resend.
    server.script("POST", kPath, {HttpTestServer::hold(), HttpTestServer::answer(200, textReply(QStringLiteral("resent")))});
    auto engine = makeEngine();
    const QString rec = recording16k();
    Pending p(engine->transcribeDictation(rec, 10.0));
    ASSERT_TRUE(held(1));
    clock.advance(3s);
    auto& result = finish(p);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(result->text, QStringLiteral("resent"));
    EXPECT_TRUE(result->resent);
    EXPECT_TRUE(result->answeredByResend);
    // The clock stands at 3 s when the resend goes out and does not move before its answer, so the
    // time includes the wait for the first send.
    EXPECT_DOUBLE_EQ(result->seconds, 3.0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body); // the very same request
    // The key travels in a header, so equal bodies alone would not show that the resend carries
    // it.
    EXPECT_EQ(requests[1].header("xi-api-key"), QByteArray("test-key"));
}

TEST_F(CloudUploadTest, AServiceThatNeverAnswersIsGivenUpAfterTheDelay)
{
    server.script("POST", kPath, {HttpTestServer::hold()});
    auto engine = makeEngine();
    Pending p(engine->transcribeDictation(recording16k(), 60.0)); // resend 5.25 s, give up 10.25 s
    ASSERT_TRUE(held(1));
    // Brings the clock to the moment of the resend. The next advance has to wait until the server
    // holds both requests; 4.999 s later the clock stands at 10.249 s, one millisecond before the
    // call gives up.
    clock.advance(5250ms);
    ASSERT_TRUE(held(2));
    clock.advance(4999ms);
    EXPECT_FALSE(p.done());
    clock.advance(1ms);
    auto& result = finish(p);
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().isTimeout());
    // Both requests had arrived when time ran out, so this timeout must count as an upload.
    EXPECT_FALSE(ElevenLabsEngine::isPreSendError(result.error()));
    EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(CloudUploadTest, TheCallerCancellingTheDictationCancelsEverySend)
{
    server.script("POST", kPath, {HttpTestServer::hold()});
    auto engine = makeEngine();
    CancellationSource cancel;
    Pending p(engine->transcribeDictation(recording16k(), 3.0, 8.0, cancel.token()));
    ASSERT_TRUE(held(1));
    clock.advance(3s);
    // Cancelling only after both requests are held shows that the resend is stopped along with the
    // first send.
    ASSERT_TRUE(held(2));
    cancel.cancel();
    auto& result = finish(p);
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(ElevenLabsEngine::isPreSendError(result.error())) << "audio may have left";
    EXPECT_EQ(clock.pendingCount(), 0) << "no timer outlives the race";
}

TEST_F(CloudUploadTest, AFailureBeforeTheResendEndsTheRaceAtOnce)
{
    server.script("POST", kPath, {HttpTestServer::answer(401, "{}")});
    auto engine = makeEngine();
    Pending p(engine->transcribeDictation(recording16k(), 10.0));
    auto& result = finish(p);
    ASSERT_TRUE(result.error().is(Kind::Http));
    EXPECT_EQ(result.error().engineError()->status, 401);
    // Moves far beyond the 3 s at which a resend would have been due. The events are then
    // processed, so that a timer left behind would get the chance to send a second request.
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.requestCount(), 1);
}

// Once a second send is under way, one failure leaves the other send to decide. If both fail, the
// caller gets the first failure: with 500 followed by 503 the result is 500.
TEST_F(CloudUploadTest, AfterTheResendBothSendsMustFailBeforeTheRaceFails)
{
    struct Row {
        const char* name;
        HttpTestServer::Reply resendReply;
        std::optional<QString> text;
    };
    const Row rows[] = {
        {"the resend answers", HttpTestServer::answer(200, textReply(QStringLiteral("ok"))), QStringLiteral("ok")},
        {"the resend fails too", HttpTestServer::answer(503, "{}"), std::nullopt},
    };
    const QString rec = recording16k();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server is shared by the rows, and the request count at the end of each row is meant
        // for that row alone.
        server.clearRequests();
        server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(500, "{}")),
                                      HttpTestServer::hold(row.resendReply)});
        auto engine = makeEngine();
        Pending p(engine->transcribeDictation(rec, 10.0));
        ASSERT_TRUE(held(1));
        clock.advance(3s);
        // Without this wait the release below could come before the resend has arrived, and the
        // order of the two answers would be open.
        ASSERT_TRUE(held(2));
        clock.advance(1s);
        server.releaseOldestHeld(); // the first send fails at 4 s, while the resend is on its way
        // Waits 200 ms of real time for an end that must not come; the virtual clock stands still
        // meanwhile.
        EXPECT_FALSE(waitFor([&] { return p.done(); }, 200)) << "one failed send does not end the race";
        server.releaseOldestHeld();
        auto& result = finish(p);
        if (row.text) {
            ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
            EXPECT_TRUE(result->resent);
            EXPECT_TRUE(result->answeredByResend);
        } else {
            ASSERT_FALSE(result.hasValue());
            EXPECT_EQ(result.error().engineError()->status, 500) << "the first failure is reported";
        }
        EXPECT_EQ(server.requestCount(), 2);
    }
}

// --- What a finished upload leaves behind ---

// How many descriptors this process holds open on `file`: an upload's body
// reads the recording itself, and is deleted with the upload's reply.
int openDescriptors(const QString& file)
{
    // The links under /proc/self/fd name the resolved path. A temporary directory reached through
    // a symbolic link would never match without this step.
    const QString target = QFileInfo(file).canonicalFilePath();
    int open = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        open += fd.symLinkTarget() == target ? 1 : 0;
    return open;
}

// Deleting a reply takes the main thread for up to tens of milliseconds:
// it must wait until the caller's paste has been read.
TEST_F(CloudUploadTest, AFinishedUploadIsKeptUntilReleasedOrUntilTheNextUpload)
{
    struct Row {
        const char* name;
        bool resend;
    };
    const Row rows[] = {{"one send", false}, {"a resend with its own connection", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.clearRequests();
        if (row.resend)
            server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(200, textReply(QStringLiteral("一")))),
                                          HttpTestServer::answer(200, textReply(QStringLiteral("二")))});
        else
            server.script("POST", kPath, {HttpTestServer::answer(200, textReply(QStringLiteral("一")))});
        auto engine = makeEngine();
        const QString first = recording16k(QStringLiteral("first.wav"));
        const QString second = recording16k(QStringLiteral("second.wav"));
        Pending p1(engine->transcribeDictation(first, 10.0));
        if (row.resend) {
            ASSERT_TRUE(held(1));
            clock.advance(3s);
        }
        ASSERT_TRUE(finish(p1).hasValue());
        if (row.resend)
            server.releaseHeld(); // the cancelled first send's connection ends
        QCoreApplication::processEvents();
        // Carries out the deletions that are already queued. If the body is still open after this,
        // the engine is really keeping it, and it is not just waiting for its turn to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_GE(openDescriptors(first), 1) << "the answered upload is still whole";

        // Allows the deletion but need not finish it at once, which is why the check below keeps
        // running queued deletions until the descriptor is closed.
        engine->releaseSpentUploads();
        EXPECT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return openDescriptors(first) == 0;
        })) << "released: its body and reply are gone";

        // Not released by its caller: the next upload releases it first.
        Pending p2(engine->transcribeDictation(second, 10.0));
        ASSERT_TRUE(finish(p2).hasValue());
        // Sending the first recording again pushes out the second, which was never released by
        // hand. Afterwards the kept upload is the one of the first recording, so that file is open
        // again.
        Pending p3(engine->transcribeDictation(first, 10.0));
        ASSERT_TRUE(finish(p3).hasValue());
        EXPECT_TRUE(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return openDescriptors(second) == 0;
        }));
        EXPECT_GE(openDescriptors(first), 1);
        // No events are processed between this and the check, so the engine has to delete what it
        // kept directly in its destructor. A queued deletion would still leave the file open.
        engine.reset();
        EXPECT_EQ(openDescriptors(first), 0) << "the engine's end takes what it kept";
    }
}

TEST_F(CloudUploadTest, RefusedFlacIsSentAgainAsWavAndLaterDictationsSkipFlac)
{
    // The server refuses the first body with 415 and accepts the second, so a single call covers
    // the refusal, the change to WAV and the successful answer.
    server.script("POST", kPath, {HttpTestServer::answer(415, "{}"), HttpTestServer::answer(200, textReply(QStringLiteral("wav")))});
    auto engine = makeEngine(Compression::Flac);
    const QString rec = recording48k();
    Pending p(engine->transcribeDictation(rec, 10.0));
    auto& result = finish(p);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_TRUE(result->fellBackFromFLAC);
    EXPECT_FALSE(result->payloadIsFLAC);
    // One second at 16 kHz is 16000 samples of 2 bytes, plus a 44-byte WAV header: 32044. The size
    // therefore belongs to the WAV that was accepted and not to the refused FLAC.
    EXPECT_EQ(result->payloadBytes, 32044);
    EXPECT_TRUE(engine->flacRejected());
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].body.contains("filename=\"audio-16k.flac\"\r\nContent-Type: audio/flac"));
    EXPECT_TRUE(requests[1].body.contains("filename=\"audio-16k.wav\"\r\nContent-Type: audio/wav"));

    // With the earlier requests cleared, the first one seen is the new dictation's. It has to be
    // WAV from the start, and since nothing was refused this time it must not report a fallback.
    server.clearRequests();
    server.script("POST", kPath, {HttpTestServer::answer(200, textReply(QStringLiteral("next")))});
    Pending next(engine->transcribeDictation(rec, 10.0));
    ASSERT_TRUE(finish(next).hasValue());
    EXPECT_FALSE(next.result()->fellBackFromFLAC);
    EXPECT_TRUE(server.requests().front().body.contains("filename=\"audio-16k.wav\""));
}

// The engine gives up FLAC only after the WAV form has succeeded. Here 422 leads to a WAV attempt
// that fails with 500, which does not show that FLAC was the cause, so the next dictation may try
// it again.
TEST_F(CloudUploadTest, AFailingWavRaceAfterAFlacRefusalLeavesFlacOn)
{
    server.script("POST", kPath, {HttpTestServer::answer(422, "{}"), HttpTestServer::answer(500, "{}")});
    auto engine = makeEngine(Compression::Flac);
    Pending p(engine->transcribeDictation(recording48k(), 10.0));
    auto& result = finish(p);
    ASSERT_TRUE(result.error().is(Kind::Http));
    EXPECT_EQ(result.error().engineError()->status, 500);
    EXPECT_FALSE(engine->flacRejected());
    EXPECT_EQ(server.requestCount(), 2);

    // A 400 to a WAV upload is not a FLAC refusal.
    server.clearRequests();
    server.script("POST", kPath, {HttpTestServer::answer(400, "{}")});
    auto wavEngine = makeEngine(Compression::None);
    Pending wav(wavEngine->transcribeDictation(recording48k(QStringLiteral("w.wav")), 10.0));
    EXPECT_EQ(finish(wav).error().engineError()->status, 400);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(CloudUploadTest, TheWavRaceAfterALateRefusalHasOnlyTheRestOfTheBudget)
{
    server.script("POST", kPath, {HttpTestServer::hold(HttpTestServer::answer(415, "{}")), HttpTestServer::hold()});
    auto engine = makeEngine(Compression::Flac);
    Pending p(engine->transcribeDictation(recording48k(), 10.0));
    ASSERT_TRUE(held(1));
    clock.advance(2s);
    server.releaseHeld(); // refused at 2 s: 6 s of the 8 s budget remain
    // The two waits differ: the first makes sure the WAV request has arrived, the second that its
    // reply is held. Only then may the clock move on.
    ASSERT_TRUE(reach(2));
    ASSERT_TRUE(held(1));
    // 2 s + 5.999 s is one millisecond short of the 8 s budget. If the WAV race started with a
    // fresh budget, the call would not end at the next step.
    clock.advance(5999ms);
    EXPECT_FALSE(p.done());
    clock.advance(1ms);
    auto& result = finish(p);
    EXPECT_TRUE(result.error().isTimeout());
}

// --- Files ---

TEST_F(CloudUploadTest, PlainFileUploadSendsTheSmallerSixteenKilohertzFormOrTheFileItself)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, textReply(QStringLiteral("ok")))});
    auto engine = makeEngine(Compression::Flac); // files never go up as FLAC
    // Converted to 16 kHz the recording takes 32044 bytes, against 96044 in the file, so the
    // smaller form is sent.
    Pending converted(engine->transcribeFile(recording48k()));
    ASSERT_TRUE(finish(converted).hasValue());
    EXPECT_TRUE(server.requests().back().body.contains("name=\"diarize\"\r\n\r\nfalse\r\n"));
    EXPECT_TRUE(server.requests().back().body.contains("filename=\"audio-16k.wav\"\r\nContent-Type: audio/wav\r\n"));

    // The decoder has been given nothing for this file, so its own bytes go up. Name and content
    // type then follow from the ending .mp3.
    writeFile(QStringLiteral("memo.mp3"), QByteArray(5000, 'p'));
    Pending own(engine->transcribeFile(path(QStringLiteral("memo.mp3"))));
    ASSERT_TRUE(finish(own).hasValue());
    // Contains the part's header, all the bytes and the start of the closing boundary in one
    // piece, so a missing or extra byte at either end would break the match.
    const QByteArray ownPart = QByteArray("filename=\"audio.mp3\"\r\nContent-Type: audio/mpeg\r\n\r\n")
        + QByteArray(5000, 'p') + QByteArray("\r\n--");
    EXPECT_TRUE(server.requests().back().body.contains(ownPart));
}

TEST_F(CloudUploadTest, DiarizedUploadSendsTheFileItselfFromAPrivateBodyFileThatIsRemoved)
{
    server.script("POST", kPath, {HttpTestServer::answer(200, testing::fixture(QStringLiteral("stt_200_single_channel_openapi_example.json")))});
    auto engine = makeEngine();
    // The size is 5 bytes more than 3 MiB, so a copy made in blocks of 1 MiB would have to handle
    // a short last block. The ending in capitals has to come out as audio.m4a.
    writeFile(QStringLiteral("Talk.M4A"), QByteArray(3 * 1048576 + 5, 'm'));
    Pending p(engine->transcribeFileDiarized(path(QStringLiteral("Talk.M4A"))));
    auto& result = finish(p);
    ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
    EXPECT_EQ(result.value(), (QList<ElevenLabsEngine::TranscriptSegment>{{0, QStringLiteral("Hello world!")}}));

    const auto request = server.requests().front();
    EXPECT_TRUE(request.body.contains("name=\"diarize\"\r\n\r\ntrue\r\n"));
    const QByteArray filePart = QByteArray("filename=\"audio.m4a\"\r\nContent-Type: audio/mp4\r\n\r\n")
        + QByteArray(3 * 1048576 + 5, 'm') + QByteArray("\r\n--");
    EXPECT_TRUE(request.body.contains(filePart));
    const auto folder = ScribeUploadBody::folder();
    ASSERT_TRUE(folder);
    // Hidden files are included, so nothing at all may remain of the body file once the call has
    // finished.
    EXPECT_TRUE(QDir(*folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(QFileInfo(*folder).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
}

TEST_F(CloudUploadTest, DiarizedUploadRefusesTooLargeFilesAndAFullDisk)
{
    auto engine = makeEngine();
    // A sparse file one byte over 2 GiB.
    {
        QFile big(path(QStringLiteral("big.wav")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing data, so the test does not need 2 GiB of disk
        // space on file systems that support sparse files.
        ASSERT_TRUE(big.resize(ElevenLabsEngine::uploadLimitBytes + 1));
    }
    Pending tooLarge(engine->transcribeFileDiarized(path(QStringLiteral("big.wav"))));
    auto& large = finish(tooLarge);
    ASSERT_TRUE(large.error().is(Kind::AudioTooLarge));
    EXPECT_EQ(large.error().engineError()->size, ElevenLabsEngine::uploadLimitBytes + 1);
    // The same limit holds for the plain upload, although it is checked through a different call.
    Pending plainTooLarge(engine->transcribeFile(path(QStringLiteral("big.wav"))));
    EXPECT_TRUE(finish(plainTooLarge).error().is(Kind::AudioTooLarge));

    writeFile(QStringLiteral("ten.wav"), QByteArray(10 * 1048576, 'x'));
    // 50 MiB would hold the 10 MiB file several times over, yet the write is refused. The check
    // therefore asks for a reserve beyond the size of the body.
    freeSpace = std::optional<qint64>(50 * 1048576);
    Pending full(engine->transcribeFileDiarized(path(QStringLiteral("ten.wav"))));
    EXPECT_TRUE(finish(full).error().is(Kind::UploadBodyUnwritable));
    EXPECT_EQ(server.requestCount(), 0);

    server.script("POST", kPath, {HttpTestServer::answer(200, textReply(QStringLiteral("ok")))});
    // An unknown amount of free space must not block the upload; only a known shortage does.
    freeSpace = std::optional<qint64>(); // the system cannot tell
    Pending unknown(engine->transcribeFileDiarized(path(QStringLiteral("ten.wav"))));
    EXPECT_TRUE(finish(unknown).hasValue());
    EXPECT_EQ(server.requestCount(), 1);

    Pending missing(engine->transcribeFileDiarized(path(QStringLiteral("absent.wav"))));
    EXPECT_TRUE(finish(missing).error().is(Kind::AudioUnreadable));
}

TEST_F(CloudUploadTest, BodyFileIsOwnerOnlyAndACancelledWriteLeavesNothing)
{
    writeFile(QStringLiteral("a.wav"), QByteArray(3 * 1048576, 'a'));
    const auto folder = ScribeUploadBody::folder();
    ASSERT_TRUE(folder);
    const QString body = *folder + QStringLiteral("/") + text::newUuid() + QStringLiteral(".multipart");
    // The body is the head, the file and the tail in a row. With one byte each for "H" and "T" the
    // size is the file's plus 2.
    ASSERT_TRUE(ScribeUploadBody::write("H", path(QStringLiteral("a.wav")), "T", body));
    QFile written(body);
    EXPECT_EQ(written.size(), 3 * 1048576 + 2);
    // Masks out the owner's read and write bits, so any other permission makes the check fail. Qt
    // reports owner and current user as separate flags, hence both pairs.
    EXPECT_EQ(written.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    // An existing name is never written through.
    EXPECT_TRUE(ScribeUploadBody::write("H", path(QStringLiteral("a.wav")), "T", body)
                    .error()
                    .is(Kind::UploadBodyUnwritable));
    // Has to go before the next write. Otherwise that write could fail because the name exists,
    // and the final check would find this old file.
    QFile::remove(body);

    CancellationSource cancel;
    // Cancelled before the write begins, so the result does not depend on how far a copy would
    // have got.
    cancel.cancel();
    const auto result = ScribeUploadBody::write("H", path(QStringLiteral("a.wav")), "T", body, cancel.token());
    ASSERT_FALSE(result.hasValue());
    EXPECT_TRUE(result.error().isCancelled());
    EXPECT_FALSE(QFile::exists(body));
}

TEST_F(CloudUploadTest, CleanUpRemovesOnlyOurOwnStaleBodyFiles)
{
    const auto folder = ScribeUploadBody::folder();
    ASSERT_TRUE(folder);
    const QDateTime now = QDateTime::currentDateTime();
    // Creates a file in the real body folder and dates it back by the given number of hours. The
    // time is set after closing, since writing would set it to the present again.
    auto make = [&](const QString& name, int hoursAgo) {
        const QString p = *folder + QLatin1Char('/') + name;
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        const qint64 when = now.addSecs(-hoursAgo * 3600).toSecsSinceEpoch();
        struct utimbuf times{when, when};
        ::utime(QFile::encodeName(p).constData(), &times);
        return p;
    };
    // The ages of 8 and 6 hours lie on either side of the limit. The other entries are old enough
    // to go and stay only because of their name or kind.
    const QString old = make(text::newUuid() + QStringLiteral(".multipart"), 8);
    const QString recent = make(text::newUuid() + QStringLiteral(".multipart"), 6);
    const QString stranger = make(QStringLiteral("notes.txt"), 8);
    const QString target = make(QStringLiteral("target"), 8);
    // The link has the name of a body file but leads to an old file with another name. Neither the
    // link nor its target may be removed.
    const QString link = *folder + QLatin1Char('/') + text::newUuid() + QStringLiteral(".multipart");
    ASSERT_TRUE(QFile::link(target, link));

    // Gets the same point in time the ages were computed from, so a slow run cannot push the
    // 6-hour file over the limit.
    ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, now);
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(stranger));
    // Asks about the link itself, because QFile::exists would follow it and answer for the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    // The folder is not part of the test's temporary directory, so these files would stay behind,
    // and the diarized upload test expects to find it empty.
    for (const QString& p : {recent, stranger, target, link})
        QFile::remove(p);
}

// --- Credit ---

TEST_F(CloudUploadTest, CreditIsTheLimitMinusTheCountNeverBelowZero)
{
    const QString route = QStringLiteral("/v1/user/subscription");
    struct Row {
        const char* name;
        HttpTestServer::Reply reply;
        std::optional<ElevenLabsEngine::CreditStatus> expected;
        std::optional<Kind> error = std::nullopt;
    };
    // CreditStatus holds what is left and then the limit. With 1200 used of 1000 the difference
    // would be -200, and it is reported as 0. A count that is missing or given as a string is an
    // error and is not taken as zero.
    const Row rows[] = {
        {"recorded answer", HttpTestServer::answer(200, testing::fixture(QStringLiteral("subscription_200_openapi_example.json"))),
         ElevenLabsEngine::CreditStatus{9000, 10000}},
        {"used beyond the limit", HttpTestServer::answer(200, R"({"character_count":1200,"character_limit":1000})"),
         ElevenLabsEngine::CreditStatus{0, 1000}},
        {"count missing", HttpTestServer::answer(200, R"({"character_limit":1000})"), std::nullopt, Kind::BadResponse},
        {"count not an integer", HttpTestServer::answer(200, R"({"character_count":"1","character_limit":1000})"),
         std::nullopt, Kind::BadResponse},
        {"redirect", HttpTestServer::redirect(302, server.url(QStringLiteral("/elsewhere"))), std::nullopt, Kind::Http},
    };
    auto engine = makeEngine();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Sets the route's reply anew for each row, so one engine and one server serve the whole
        // table.
        server.script("GET", route, {row.reply});
        Pending p(engine->fetchCreditStatus());
        auto& result = finish(p);
        if (row.expected) {
            ASSERT_TRUE(result.hasValue()) << result.error().logSafeDescription().toStdString();
            EXPECT_EQ(result.value(), *row.expected);
        } else {
            ASSERT_FALSE(result.hasValue());
            EXPECT_TRUE(result.error().is(*row.error)) << result.error().logSafeDescription().toStdString();
        }
    }
    // Credit requests have to carry the key as well, just like the uploads.
    EXPECT_EQ(server.requests().back().header("xi-api-key"), QByteArray("test-key"));
}

} // namespace
} // namespace veskaro
