// SPDX-License-Identifier: MIT
// The file-transcription flow against a local speech-to-text and Messages
// server replaying recorded answers, with a scripted on-device recogniser;
// every wait and time limit on the virtual clock.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/file_transcription/file_transcription_flow.h"
#include "core/meetings/meeting_summarizer.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/shell/key_ring.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_audio_file_decoder.h"
#include "platform/testing/fake_secret_store.h"
#include "support.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;
using testing::replayed;
using testing::ScriptedRecogniser;
using Kind = FileTranscriptionState::Kind;
namespace Outcome = FileTranscriptionOutcome;

// The paths under which answers are scripted. The summarizer is given its full address built from
// kMessages, while the speech engine gets just the server's base address and has to arrive at kStt
// by itself.
const QString kStt = QStringLiteral("/v1/speech-to-text");
const QString kMessages = QStringLiteral("/v1/messages");

// Builds the body of a plain answer, such as {"text":"二つ目"}. With an empty string it is a
// successful answer that holds no words, which is what sends a run to the on-device rescue.
QByteArray textReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
}

// Wires a real cloud engine, summarizer and flow to a local HTTP server, with the audio decoder,
// key store and on-device recogniser faked. Network traffic takes real time and needs the event
// loop, while time limits and scripted answers follow the virtual clock, so a test often has to
// wait for the one before it moves the other.
class FileTranscriptionFlowTest : public testing::TempDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isListening());
        // Both services start with a key. A test that needs one missing deletes it from the key
        // ring, which works on this same store.
        store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "stt-key");
        store.put(KeyRing::kAnthropicService, KeyRing::kAccount, "claude-key");
        ElevenLabsServices services;
        services.baseAddress = QUrl(server.url(QString()));
        services.clock = &clock;
        services.decoder = &decoder;
        services.converters = &converters;
        services.keyRing = &keyRing;
        // The engine is made before its recogniser, which receives a bare pointer to it; the
        // fixture keeps the ownership.
        cloud = std::make_unique<ElevenLabsEngine>(QStringLiteral("scribe_v2"), QStringLiteral("ja"),
                                                   ScribeAudioPayload::Compression::None, services);
        recognisers.add(std::make_unique<ElevenLabsRecogniser>(cloud.get()));
        summarizer = std::make_unique<MeetingSummarizer>(QStringLiteral("claude-haiku-5-5"), clock, &keyRing,
                                                         QUrl(server.url(kMessages)));
        audio = addAudio(QStringLiteral("会議 2026.m4a"), 10.0);
    }
    void TearDown() override
    {
        // The flow goes first, so that no run is left to react when the server stops and drops its
        // connections.
        flow.reset();
        server.stop();
    }

    // A file on disk (its bytes are what the cloud gets) that the decoder
    // reads as `seconds` of audio; 0 seconds = not readable as audio.
    QString addAudio(const QString& name, double seconds)
    {
        writeFile(name, QByteArray(4096, '\x11'));
        if (seconds > 0) {
            FakeAudioFileDecoder::File file;
            file.sampleRate = 16000;
            file.channels = {std::vector<float>(160, 0.1f)};
            // Seconds become a sample count at 16000 Hz: 5 seconds give 80000. The 160 samples
            // above stay the same for every length, so a file of ten hours costs no memory.
            file.statedLength = qint64(seconds * 16000);
            decoder.addFile(path(name), file);
        }
        return path(name);
    }

    // Builds a flow whose services all lead back to the fixture. Since settings, chosen and
    // saveTarget are read inside the lambdas, a test may change them after this call and the next
    // query sees the new value. A second call destroys the earlier flow, and references to it with
    // it.
    FileTranscriptionFlow& makeFlow()
    {
        FileTranscriptionServices s;
        s.clock = &clock;
        s.recognisers = &recognisers.registry;
        s.decoder = &decoder;
        s.summarizer = summarizer.get();
        s.settings = [this] { return settings; };
        s.setSeparateSpeakers = [this](bool on) { settings.separateSpeakers = on; };
        // The replacement also matches inside its own result: a second pass over 予算案 would give
        // 予算案案. The expected texts therefore also show that the dictionary is applied exactly
        // once.
        s.applyDictionary = [](const QString& text) { return QString(text).replace(QStringLiteral("予算"), QStringLiteral("予算案")); };
        s.contextWords = [] { return QStringList{QStringLiteral("予算案")}; };
        s.log = [this](const QString& line) { logLines << line; };
        s.chooseAudioFile = [this] { return chosen; };
        s.chooseSaveFile = [this](const QString& suggested) {
            suggestedNames << suggested;
            return saveTarget;
        };
        s.reveal = [this](const QString& p) { revealed << p; };
        s.activate = [this] { ++activations; };
        // Message and detail are joined with " / " so that one string comparison covers both.
        s.alert = [this](const QString& m, const QString& i) { alerts << (m + QStringLiteral(" / ") + i); };
        flow = std::make_unique<FileTranscriptionFlow>(s);
        return *flow;
    }

    // Runs the event loop (the local server answers for real) until the flow
    // leaves `kind`, advancing virtual time in steps so scripted waits end.
    bool settle(Kind leaving = Kind::Running)
    {
        // The clock moves before the state is checked, so even a flow that has already left the
        // kind sees 100 ms pass. A 5 s scripted answer takes about 50 rounds. The result is false
        // when the wait runs out, hence the ASSERT_TRUE around the calls.
        return testing::waitFor([&] {
            clock.advance(100ms);
            return flow->state().kind != leaving;
        });
    }

    VirtualClock clock;
    HttpTestServer server;
    FakeSecretStore store;
    // The key ring works through a pointer to the store, and the cloud engine and summarizer below
    // point to the key ring. Members are destroyed in reverse, so this order keeps each of them
    // valid for its users.
    KeyRing keyRing{&store};
    FakeAudioFileDecoder decoder;
    FakeAudioConverterFactory converters;
    std::unique_ptr<ElevenLabsEngine> cloud;
    testing::ScriptedRecognisers recognisers{clock};
    ScriptedRecogniser& onDevice = recognisers.onDevice;
    std::unique_ptr<MeetingSummarizer> summarizer;
    std::unique_ptr<FileTranscriptionFlow> flow;
    // Runs start on the cloud engine unless a test changes effectiveEngine; the tests then set the
    // single fields they are about.
    FileTranscriptionSettings settings{ElevenLabsRecogniser::kind, false, true, false, false, true};
    QString audio;
    // An empty optional stands for a cancelled panel, both here and in saveTarget.
    std::optional<QString> chosen;
    std::optional<QString> saveTarget;
    QStringList logLines, alerts, suggestedNames, revealed;
    int activations = 0;
};

// --- Recognition and the transcript's shape ---

TEST_F(FileTranscriptionFlowTest, SpeakerSeparatedAnswerIsLabelledAndProcessedPerSegment)
{
    // The first two rows replay the same answer and differ in normalizeDigits alone, so the change
    // from 二〇二六年 to 2026年 can come from nothing else. The dictionary turns 予算 into 予算案 in both.
    struct Row {
        const char* name;
        const char* fixture;
        bool normalizeDigits;
        QString expected;
    };
    const Row rows[] = {
        {.name = "two speakers, digits corrected after the dictionary",
         .fixture = "stt_200_two_speakers.json",
         .normalizeDigits = true,
         .expected = QStringLiteral("話者1: 会議を始めます。2026年の予算案です。\n話者2: はい、了解です。")},
        {.name = "digit corrections off: only the dictionary",
         .fixture = "stt_200_two_speakers.json",
         .normalizeDigits = false,
         .expected = QStringLiteral("話者1: 会議を始めます。二〇二六年の予算案です。\n話者2: はい、了解です。")},
        {.name = "one segment carries no label",
         .fixture = "stt_200_one_speaker.json",
         .normalizeDigits = true,
         .expected = QStringLiteral("ひとりで話しています。")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.separateSpeakers = true;
        settings.normalizeDigits = row.normalizeDigits;
        // The answer is scripted before the run starts, because the upload may reach the server as
        // soon as the event loop runs.
        server.script("POST", kStt, {HttpTestServer::answer(200, replayed(QString::fromUtf8(row.fixture)))});
        auto& f = makeFlow();
        f.startFileTranscription(audio);
        EXPECT_EQ(f.state().kind, Kind::Running);
        EXPECT_EQ(f.state().fileName, QStringLiteral("会議 2026.m4a"));
        ASSERT_TRUE(settle());
        EXPECT_EQ(f.state(), FileTranscriptionState::done(QStringLiteral("会議 2026.m4a"), row.expected, std::nullopt));
        // Looks into the raw multipart body: the speaker setting has to reach the service as a
        // form field, not just shape the text afterwards. The last request is the current row's,
        // as the server is shared by all rows.
        EXPECT_TRUE(server.requests().back().body.contains("name=\"diarize\"\r\n\r\ntrue"));
        EXPECT_TRUE(logLines.isEmpty()) << "a run that succeeds at once writes nothing";
        EXPECT_EQ(onDevice.passes(), 0);
    }
}

TEST_F(FileTranscriptionFlowTest, EmptyCloudAnswerIsRescuedOnTheDeviceWithTheRightNotice)
{
    // The rows cover the three ends of a rescue: words found, words found although speakers were
    // wanted, and nothing found. The last one fails with the plain no-speech message, because the
    // cloud did answer and there is no error to report.
    struct Row {
        const char* name;
        bool separate;
        QString onDeviceText;
        FileTranscriptionState expected;
    };
    const Row rows[] = {
        {.name = "plain upload",
         .separate = false,
         .onDeviceText = QStringLiteral("端末で取れた予算"),
         .expected = FileTranscriptionState::done(QStringLiteral("会議 2026.m4a"), QStringLiteral("端末で取れた予算案"),
                                                  Outcome::rescuedLine)},
        {.name = "speakers wanted: the notice says they are not separated",
         .separate = true,
         .onDeviceText = QStringLiteral("端末で取れた"),
         .expected = FileTranscriptionState::done(QStringLiteral("会議 2026.m4a"), QStringLiteral("端末で取れた"),
                                                  Outcome::rescuedWithoutSpeakersLine)},
        {.name = "the rescue hears nothing either",
         .separate = false,
         .onDeviceText = QStringLiteral("  \n"),
         .expected = FileTranscriptionState::failed(Outcome::noSpeechMessage)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings.separateSpeakers = row.separate;
        // What an empty answer looks like depends on the request: with speakers wanted a recorded
        // answer is replayed, otherwise a bare empty text is enough.
        server.script("POST", kStt, {HttpTestServer::answer(200, row.separate ? replayed(QStringLiteral("stt_200_empty.json"))
                                                                              : textReply(QString()))});
        onDevice.enqueue({row.onDeviceText, 5s});
        logLines.clear();
        auto& f = makeFlow();
        f.startFileTranscription(audio);
        // This wait leaves the clock alone. The on-device answer needs 5 virtual seconds, so the
        // rescue cannot finish before its notice has been seen; settle() then lets the time pass.
        ASSERT_TRUE(testing::waitFor([&] { return f.state().notice == Outcome::rescuingLine; }));
        EXPECT_EQ(f.state().kind, Kind::Running);
        ASSERT_TRUE(settle());
        EXPECT_EQ(f.state(), row.expected);
        ASSERT_EQ(logLines.size(), 1) << "the rescue's record";
    }
}

TEST_F(FileTranscriptionFlowTest, OnDeviceEngineGoesStraightToItsOwnOutcome)
{
    // The flow asks for the settings through a lambda, so setting the engine here is enough, and
    // no cloud recogniser has to be removed.
    settings.effectiveEngine = EngineKind::OnDevice;
    settings.separateSpeakers = true; // ignored with the on-device engine
    auto& f = makeFlow();

    // A lone space counts as no speech. The cloud engine would go on to a rescue at this point,
    // but here the device has already been heard.
    onDevice.enqueue({QStringLiteral(" "), 1s});
    f.startFileTranscription(audio);
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.state(), FileTranscriptionState::failed(Outcome::noSpeechMessage));
    EXPECT_EQ(onDevice.passes(), 1) << "no rescue for the on-device engine";

    f.startFileTranscription(addAudio(QStringLiteral("silent.ogg"), 0));
    // Checked without settling: a file the decoder cannot read is refused before
    // startFileTranscription returns.
    EXPECT_EQ(f.state(), FileTranscriptionState::failed(FileTranscriptionFlow::noSoundMessage));

    onDevice.enqueue({QStringLiteral("二〇二六年"), 1s});
    f.startFileTranscription(audio);
    ASSERT_TRUE(settle());
    // The digit corrections apply to on-device text as well, so 二〇二六年 arrives as 2026年.
    EXPECT_EQ(f.state().text, QStringLiteral("2026年"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileTranscriptionFlowTest, AThirdRecogniserHearsTheFileAsItCan)
{
    using Traits = ScriptedRecogniser::Traits;
    // The error carries two texts. The log check further down looks for the second one, "third:
    // connection reset", as the cause.
    const RecognitionError dropped{RecognitionError::What::Connection, QStringLiteral("つながりません"),
                                   QStringLiteral("third: connection reset")};
    // An empty answer means that nothing is queued for the third recogniser. thirdCalls records
    // which kind of pass it was asked for, and an empty list means that the flow refused the file
    // before asking.
    struct Row {
        const char* name;
        Traits traits;
        bool speakersWanted;
        std::optional<ScriptedRecogniser::Answer> answer;
        QString deviceText; // a rescue's answer
        FileTranscriptionState expected;
        QStringList thirdCalls;
        int devicePasses;
    };
    const QString name = QStringLiteral("会議 2026.m4a");
    const Traits plain{.rawValue = QStringLiteral("third"), .cloud = true, .available = true,
                       .separatesSpeakers = false, .maxBytes = std::nullopt};
    Traits speakers = plain;
    speakers.separatesSpeakers = true;
    Traits limited = plain;
    // The fixture's audio file is 4096 bytes, so a limit of 1000 is exceeded without any large
    // file.
    limited.maxBytes = 1000;
    Traits keyless = plain;
    keyless.available = false;
    const Row rows[] = {
        {.name = "its plain pass, processed as any",
         .traits = plain,
         .speakersWanted = true, // it cannot tell them apart: a plain pass
         .answer = ScriptedRecogniser::Answer{QStringLiteral("第三の予算"), 1s},
         .deviceText = {},
         .expected = FileTranscriptionState::done(name, QStringLiteral("第三の予算案"), std::nullopt),
         .thirdCalls = {QStringLiteral("file")},
         .devicePasses = 0},
        {.name = "its speakers, labelled",
         .traits = speakers,
         .speakersWanted = true,
         .answer = std::nullopt,
         .deviceText = {},
         .expected = FileTranscriptionState::done(name, QStringLiteral("話者1: 予算案\n話者2: 2026年"), std::nullopt),
         .thirdCalls = {QStringLiteral("speakers")},
         .devicePasses = 0},
        {.name = "its failure rescued on the device",
         .traits = plain,
         .speakersWanted = false,
         .answer = ScriptedRecogniser::Answer{unexpected(dropped), 1s},
         .deviceText = QStringLiteral("端末で取れた二〇二六年"),
         .expected = FileTranscriptionState::done(name, QStringLiteral("端末で取れた2026年"), Outcome::rescuedLine),
         .thirdCalls = {QStringLiteral("file")},
         .devicePasses = 1},
        {.name = "its own limit refuses the file before any pass",
         .traits = limited,
         .speakersWanted = false,
         .answer = std::nullopt,
         .deviceText = {},
         .expected = FileTranscriptionState::failed(ScriptedRecogniser::refusalText),
         .thirdCalls = {},
         .devicePasses = 0},
        {.name = "without its key: nothing is heard",
         .traits = keyless,
         .speakersWanted = false,
         .answer = std::nullopt,
         .deviceText = {},
         .expected = FileTranscriptionState::failed(FileTranscriptionFlow::missingCloudKeyMessage),
         .thirdCalls = {},
         .devicePasses = 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets its own registry, because the recogniser added below has traits that
        // differ from row to row.
        testing::ScriptedRecognisers own(clock);
        auto& third = own.add(std::make_unique<ScriptedRecogniser>(clock, row.traits));
        // Speaker indexes start at 0 but labels at 1: turn 0 becomes 話者1 and turn 1 becomes 話者2.
        // Each turn also goes through the dictionary and the digit corrections separately.
        third.turns = {{0, QStringLiteral("予算")}, {1, QStringLiteral("二〇二六年")}};
        if (row.answer)
            third.enqueue(*row.answer);
        // Queued for every row, even those that expect no rescue. The check on devicePasses then
        // shows whether it was used.
        own.onDevice.enqueue({row.deviceText, 1s});
        // This kind equals the rawValue in the traits, which is how the registry finds the
        // recogniser.
        settings.effectiveEngine = EngineKind(QStringLiteral("third"));
        settings.separateSpeakers = row.speakersWanted;
        settings.normalizeDigits = true;
        logLines.clear();
        flow.reset();
        // Built by hand instead of with makeFlow() because the flow must use this row's registry.
        // The services for panels, alerts and minutes are left out, as the rows do no more than
        // transcribe.
        FileTranscriptionServices s;
        s.clock = &clock;
        s.recognisers = &own.registry;
        s.decoder = &decoder;
        s.settings = [this] { return settings; };
        s.applyDictionary = [](const QString& text) { return QString(text).replace(QStringLiteral("予算"), QStringLiteral("予算案")); };
        s.log = [this](const QString& line) { logLines << line; };
        flow = std::make_unique<FileTranscriptionFlow>(s);

        EXPECT_EQ(&flow->recogniser(), &third);
        flow->startFileTranscription(audio);
        // Switched off mid-run: the run keeps the value it started with.
        settings.normalizeDigits = false;
        // A refused row may have left Running already, in which case its final state is checked
        // directly.
        if (flow->state().kind == Kind::Running) {
            ASSERT_TRUE(settle());
        }
        EXPECT_EQ(flow->state(), row.expected);
        EXPECT_EQ(third.calls, row.thirdCalls);
        EXPECT_EQ(own.onDevice.passes(), row.devicePasses);
        if (row.devicePasses > 0) {
            // One line for the failure and its rescue, with the cloud's cause.
            ASSERT_EQ(logLines.size(), 1);
            EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("クラウド認識に失敗（third: connection reset）→ 端末内で拾い直し")))
                << logLines[0].toStdString();
        }
        // The flow points to the registry in own, which is destroyed at the end of this round, so
        // the flow has to go first.
        flow.reset();
    }
    EXPECT_EQ(server.requestCount(), 0) << "nothing went to the other service";
}

// --- Failures ---

TEST_F(FileTranscriptionFlowTest, RecognitionErrorsAreWordedAndRescuedWhenTheFileHasAudio)
{
    auto& f = makeFlow();
    // A refusal by the service, rescue attempted, nothing recovered.
    server.script("POST", kStt, {HttpTestServer::answer(401, replayed(QStringLiteral("../recognition_cloud/http_401_invalid_api_key_observed.json")))});
    // An empty rescue after a real error differs from one after an empty answer: the run keeps the
    // service's error message and adds that the device was tried too.
    onDevice.enqueue({QString(), 1s});
    f.startFileTranscription(audio);
    ASSERT_TRUE(settle());
    ASSERT_EQ(f.state().kind, Kind::Failed);
    EXPECT_TRUE(f.state().message.endsWith(QStringLiteral("（オンデバイスでも試しましたが、文字を取れませんでした）")))
        << f.state().message.toStdString();
    ASSERT_EQ(logLines.size(), 1);
    // The log names the service's error, since the rescue's line is the one record of why the
    // cloud pass was given up.
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("クラウド認識に失敗（ElevenLabs APIエラー")));
    EXPECT_FALSE(logLines[0].contains(QStringLiteral("会議"))) << "no file name or text in the log";

    // A time-out on virtual time for a file that is not readable as audio:
    // no rescue, the advice to switch engines.
    const QString unreadable = addAudio(QStringLiteral("odd.bin"), 0);
    server.script("POST", kStt, {HttpTestServer::hold(HttpTestServer::answer(200, textReply(QStringLiteral("遅すぎ"))))});
    f.startFileTranscription(unreadable);
    // The request must have reached the server before the clock jumps; otherwise the 61 s could
    // pass before the time limit has begun to count.
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    clock.advance(61s);
    // No more virtual time is needed: the 61 s have passed the limit, and this wait just lets the
    // event loop deliver the failure.
    ASSERT_TRUE(testing::waitFor([&] { return f.state().kind == Kind::Failed; }));
    EXPECT_EQ(f.state().message,
              QStringLiteral("通信がタイムアウトしました。回線が不安定か、サーバーの処理に時間がかかりすぎています。"
                             "もう一度試すか、エンジンを端末内（オンデバイス）に切り替えてください"
                             "（長時間の録音も数分で完了し、外部送信もありません）"));
    // Lets the held answer go once the flow has already failed, so it can no longer decide the
    // outcome.
    server.releaseHeld();
}

TEST_F(FileTranscriptionFlowTest, WithoutAModelTheMissingCloudKeyPointsToTheModelDownload)
{
    settings.effectiveEngine = ElevenLabsRecogniser::kind;
    // This field alone changes the advice: with a model installed, the missing key gives
    // missingCloudKeyMessage, as the next test checks.
    settings.speechModelInstalled = false;
    ASSERT_EQ(keyRing.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount), KeyRing::Status::Success);
    auto& f = makeFlow();
    f.startFileTranscription(audio);
    EXPECT_EQ(f.state(), FileTranscriptionState::failed(QStringLiteral(
                             "クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録するか、"
                             "設定 → 認識 で音声モデルをダウンロードしてください）")))
        << "the device cannot recognise without a model: switching back to it is no advice";
}

TEST_F(FileTranscriptionFlowTest, MissingCloudKeyRetiresTheEarlierRunBeforeItIsShown)
{
    settings.effectiveEngine = EngineKind::OnDevice;
    auto& f = makeFlow();
    // With 10 s to go, this run is still pending when the second start is refused.
    onDevice.enqueue({QStringLiteral("古い結果"), 10s});
    f.startFileTranscription(audio);

    settings.effectiveEngine = ElevenLabsRecogniser::kind;
    ASSERT_EQ(keyRing.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount), KeyRing::Status::Success);
    // A refusal has to retire the earlier run too, although it starts no run of its own. The state
    // is checked at once here and again after the old answer has fallen due.
    f.startFileTranscription(audio);
    EXPECT_EQ(f.state(), FileTranscriptionState::failed(FileTranscriptionFlow::missingCloudKeyMessage));
    // 20 s is well past the 10 s answer, and the short wait after it gives queued events time to
    // arrive.
    clock.advance(20s);
    testing::waitFor([] { return false; }, 50);
    EXPECT_EQ(f.state(), FileTranscriptionState::failed(FileTranscriptionFlow::missingCloudKeyMessage))
        << "the older run's result must not replace the key message";
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(FileTranscriptionFlowTest, FilesBeyondTheCloudLimitsAreRefusedBeforeUploading)
{
    // A sparse file one byte over 2 GiB, and a small file that lasts 10 h 1 min.
    const QString huge = path(QStringLiteral("huge.wav"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2 GiB is 2,147,483,648 bytes, so this is the smallest size over the limit. It still
        // rounds to 2.0 GB, which is why the message below shows the same figure for the file and
        // the limit. Resizing sets the length without writing the data.
        ASSERT_TRUE(file.resize(2'147'483'649LL));
    }
    // 36,060 s is 10 * 3600 + 60, one minute over the ten hours allowed and shown as 10時間1分. The
    // file itself has 4096 bytes, so its size cannot be the reason for the refusal.
    const QString longFile = addAudio(QStringLiteral("long.mp3"), 36'060);
    auto& f = makeFlow();
    f.startFileTranscription(huge);
    // The refusal is waited for, not expected at once, and the clock need not move for it.
    ASSERT_TRUE(testing::waitFor([&] { return f.state().kind == Kind::Failed; }));
    EXPECT_TRUE(f.state().message.startsWith(QStringLiteral("このファイルは大きすぎます（2.0 GB）。クラウド（Scribe）へ送れるのは 2.0 GB までです。")))
        << f.state().message.toStdString();
    f.startFileTranscription(longFile);
    ASSERT_TRUE(testing::waitFor([&] { return f.state().kind == Kind::Failed; }));
    EXPECT_TRUE(f.state().message.startsWith(QStringLiteral("このファイルは長すぎます（10時間1分）。クラウド（Scribe）へ送れるのは 10時間までです。")));
    EXPECT_EQ(server.requestCount(), 0);
}

// --- Superseded work ---

TEST_F(FileTranscriptionFlowTest, ASecondFileOrACancelRetiresTheRunningOne)
{
    auto& f = makeFlow();
    server.script("POST", kStt, {HttpTestServer::hold(HttpTestServer::answer(200, textReply(QStringLiteral("一つ目"))))});
    f.startFileTranscription(audio);
    // Waiting until the first upload is held makes sure that its answer is still outstanding when
    // the second file starts.
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    const QString second = addAudio(QStringLiteral("second.wav"), 5);
    server.script("POST", kStt, {HttpTestServer::answer(200, textReply(QStringLiteral("二つ目")))});
    f.startFileTranscription(second);
    EXPECT_EQ(f.state().kind, Kind::Running);
    EXPECT_EQ(f.state().fileName, QStringLiteral("second.wav"));
    // Released while the second run is under way, so the first answer can arrive in the middle of
    // it. If the flow took it, the text would read 一つ目.
    server.releaseHeld();
    ASSERT_TRUE(settle());
    EXPECT_EQ(f.state().text, QStringLiteral("二つ目"));

    // Cancelling during the on-device rescue: idle, the rescue's line may still come.
    server.script("POST", kStt, {HttpTestServer::answer(200, textReply(QString()))});
    onDevice.enqueue({QStringLiteral("遅れて届く"), 30s});
    logLines.clear();
    f.startFileTranscription(audio);
    // The clock stands still in this wait, so the 30 s answer is sure to be outstanding when the
    // run is cancelled.
    ASSERT_TRUE(testing::waitFor([&] { return f.state().notice == Outcome::rescuingLine; }));
    f.cancelFileTranscription();
    EXPECT_EQ(f.state(), FileTranscriptionState::idle());
    // 31 s takes the rescue past its 30 s answer. The state has to stay idle, but the record of
    // the failed cloud pass is still written, which is the one log line counted below.
    clock.advance(31s);
    EXPECT_EQ(f.state(), FileTranscriptionState::idle());
    EXPECT_EQ(logLines.size(), 1);
}

TEST_F(FileTranscriptionFlowTest, BeginAsksForAFileAndAChooserCancelChangesNothing)
{
    auto& f = makeFlow();
    EXPECT_FALSE(f.beginFileTranscription());
    EXPECT_EQ(f.state(), FileTranscriptionState::idle());
    // The app is brought to the front even when the chooser is then cancelled.
    EXPECT_EQ(activations, 1);
    chosen = audio;
    // The request is held with no answer, so the run cannot end before its Running state is
    // checked.
    server.script("POST", kStt, {HttpTestServer::hold()});
    EXPECT_TRUE(f.beginFileTranscription());
    EXPECT_EQ(f.state().kind, Kind::Running);
    f.cancelFileTranscription();
}

// --- Minutes ---

TEST_F(FileTranscriptionFlowTest, MinutesAreMadeFromTheEditedTranscript)
{
    auto& f = makeFlow();
    server.script("POST", kMessages, {HttpTestServer::answer(200, replayed(QStringLiteral("messages_200_minutes.json")))});
    // No transcription comes first: the name and text are passed in, so the minutes are made from
    // what the user sees in the window, not from a text the flow has kept.
    f.summarizeTranscript(QStringLiteral("a.m4a"), QStringLiteral("編集した全文"));
    EXPECT_EQ(f.state().kind, Kind::Summarizing);
    // The kind to leave has to be named here. With the default, settle() would return at once,
    // since the flow is not in Running.
    ASSERT_TRUE(settle(Kind::Summarizing));
    EXPECT_EQ(f.state(), FileTranscriptionState::summarized(QStringLiteral("a.m4a"), QStringLiteral("編集した全文"),
                                                            QStringLiteral("【概要】予算の確認\n【決定事項】・予算案を了承"),
                                                            std::nullopt));
    const QJsonObject body = QJsonDocument::fromJson(server.requests().back().body).object();
    // The words from contextWords close the system prompt as a glossary, so names in the minutes
    // keep the user's spelling.
    EXPECT_TRUE(body.value(QStringLiteral("system")).toString().endsWith(QStringLiteral("用語集（この表記を正とする）: 予算案")));
    EXPECT_EQ(server.requests().back().header("x-api-key"), "claude-key");
    // Going back gives Done with the text that is passed in, and the minutes are dropped from the
    // state.
    f.returnToTranscript(QStringLiteral("a.m4a"), QStringLiteral("編集した全文"));
    EXPECT_EQ(f.state(), FileTranscriptionState::done(QStringLiteral("a.m4a"), QStringLiteral("編集した全文"), std::nullopt));
}

TEST_F(FileTranscriptionFlowTest, MinutesFailuresKeepTheTranscript)
{
    auto& f = makeFlow();
    // A time-out: three minutes without data on virtual time.
    server.script("POST", kMessages, {HttpTestServer::hold()});
    f.summarizeTranscript(QStringLiteral("a.m4a"), QStringLiteral("全文"));
    // As with transcription, the request must be at the server before virtual time moves, or the
    // time limit would not yet be counting.
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    clock.advance(179s);
    // Gives a time-out that came too early the chance to show before the state is checked; 179 s
    // is one second short of the limit.
    testing::waitFor([] { return false; }, 30);
    EXPECT_EQ(f.state().kind, Kind::Summarizing) << "the meeting services wait 180 s, not 60";
    clock.advance(2s);
    // The client's last upload report comes from the network thread and may
    // reach the main thread only after the server holds the request; it
    // restarts the idle limit at the time it arrives, so a loaded machine may
    // need one more limit's worth of virtual time.
    if (!testing::waitFor([&] { return f.state().kind != Kind::Summarizing; }, 1000))
        clock.advance(180s);
    ASSERT_TRUE(testing::waitFor([&] { return f.state().kind != Kind::Summarizing; }));
    // A failed summary does not end in Failed: the state returns to Done with the transcript, and
    // the error goes to an alert instead.
    EXPECT_EQ(f.state(), FileTranscriptionState::done(QStringLiteral("a.m4a"), QStringLiteral("全文"), std::nullopt));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(QStringLiteral("議事録を作成できませんでした / ")));
    server.releaseHeld();

    // Leaving the summary while it runs: its failure shows nothing.
    server.script("POST", kMessages, {HttpTestServer::hold(HttpTestServer::answer(500, "{}"))});
    f.summarizeTranscript(QStringLiteral("a.m4a"), QStringLiteral("全文"));
    ASSERT_TRUE(testing::waitFor([&] { return server.heldCount() == 1; }));
    // Leaving before the release makes the 500 answer arrive for a summary that is no longer
    // wanted.
    f.returnToTranscript(QStringLiteral("a.m4a"), QStringLiteral("全文"));
    server.releaseHeld();
    testing::waitFor([] { return false; }, 200);
    EXPECT_EQ(f.state().kind, Kind::Done);
    // Still the one alert from the time-out above. A second would mean that the abandoned summary
    // had reported its failure.
    EXPECT_EQ(alerts.size(), 1);
}

TEST_F(FileTranscriptionFlowTest, MinutesAreRefusedInPrivacyModeOrWithoutAKey)
{
    auto& f = makeFlow();
    settings.fullyOnDevice = true;
    EXPECT_EQ(f.meetingSummaryUnavailableReason(), QStringLiteral("プライバシーモード中は使えません（議事録まとめは Claude が必要）"));
    // The window can ask for the reason beforehand, but the call itself is refused as well, with
    // an alert of its own wording.
    f.summarizeTranscript(QStringLiteral("a.m4a"), QStringLiteral("全文"));
    // Privacy mode is checked first, so it has to be off before the missing key can be seen as the
    // reason.
    settings.fullyOnDevice = false;
    ASSERT_EQ(keyRing.deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success);
    EXPECT_EQ(f.meetingSummaryUnavailableReason(), QStringLiteral("Anthropic の APIキーが未登録のため使えません"));
    f.summarizeTranscript(QStringLiteral("a.m4a"), QStringLiteral("全文"));
    EXPECT_EQ(alerts, (QStringList{
                          QStringLiteral("プライバシーモード中は議事録を作成できません / 議事録まとめは Claude（クラウド）が必要です。メニューの「プライバシーモード」をオフにするとご利用いただけます。"),
                          QStringLiteral("議事録を作成できません / クラウド整形（議事録）のAPIキーが未登録です（設定 → 上級設定 で登録してください）"),
                      }));
    EXPECT_EQ(f.state(), FileTranscriptionState::idle());
    // Neither refusal counts as a run: the generation still has its starting value, and the state
    // above never left idle.
    EXPECT_EQ(f.generation(), 0);
    EXPECT_EQ(server.requestCount(), 0);
}

// --- Saving ---

TEST_F(FileTranscriptionFlowTest, SavedTextIsRevealedOnlyWhenTheWriteSucceeded)
{
    auto& f = makeFlow();
    // The folder is not created by the flow, so this write fails for a reason that the test
    // controls.
    saveTarget = path(QStringLiteral("missing-folder/out.txt"));
    EXPECT_FALSE(f.saveText(QStringLiteral("全文"), QStringLiteral("会議.txt")));
    EXPECT_TRUE(revealed.isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    // The system's reason in words the user can act on, not its English text.
    EXPECT_EQ(alerts[0], QStringLiteral("テキストを保存できませんでした / ファイルに書き込めませんでした（保存先のフォルダが見つかりません"
                                        "（取り外されたか、名前が変わった可能性があります）。別の保存先を選んでください）"));

    saveTarget = path(QStringLiteral("out.txt"));
    EXPECT_TRUE(f.saveText(QStringLiteral("全文\n"), QStringLiteral("会議.txt")));
    // A list of exactly one path: the failed save before it must not have revealed anything
    // either.
    EXPECT_EQ(revealed, QStringList{*saveTarget});
    QFile saved(*saveTarget);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The bytes are compared whole, so the line break at the end has to survive as it is, with
    // nothing added or converted.
    EXPECT_EQ(saved.readAll(), QStringLiteral("全文\n").toUtf8()) << "UTF-8 without a byte-order mark";

    // With the target empty again the chooser reports a cancel. That returns false like a failed
    // write, but without an alert, so the count stays at the one from the missing folder.
    saveTarget.reset();
    EXPECT_FALSE(f.saveText(QStringLiteral("x"), QStringLiteral("x.txt")));
    EXPECT_EQ(alerts.size(), 1) << "a cancelled panel ends silently";
}

} // namespace
} // namespace veskaro
