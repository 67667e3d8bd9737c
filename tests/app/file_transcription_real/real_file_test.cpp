// SPDX-License-Identifier: MIT
// A real compressed file — kana spoken by espeak-ng, encoded by the ffmpeg
// tool — goes through the whole flow with the FFmpeg decoder: measured for the
// cloud limits, uploaded to a local speech-to-text server, processed, and
// saved as a transcript. Skips where the two tools are missing.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include "app/file_transcription/file_transcription_flow.h"
#include "core/kit/clock.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/cloud/meeting_audio_import.h"
#include "core/shell/key_ring.h"
#include "platform/linux/ffmpeg/ffmpeg_audio_file_decoder.h"
#include "platform/linux/ffmpeg/swr_audio_converter.h"
#include "platform/testing/fake_secret_store.h"
#include "support/http_test_server.h"
#include "support/scripted_recogniser.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using testing::HttpTestServer;

// True when the program started, ended within 60 s, was not killed by a signal and returned 0. A
// program that cannot be started also gives false, because there is nothing to wait for.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // The order matters: the exit code means something only after the process has finished, and
    // finished normally.
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class RealCompressedFileTest : public testing::TempDirTest {};

// The tools make the input, the local server plays the speech service, and the flow runs between
// them with the real decoder and converter. Each stage is asserted before the next uses its
// result, so a failure points at the stage that broke.
TEST_F(RealCompressedFileTest, SpokenKanaInAnMp3BecomesASavedTranscript)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // This comes before any file is made, so a machine without the tools reports a skip and not a
    // failure.
    if (espeak.isEmpty() || ffmpeg.isEmpty())
        GTEST_SKIP() << "espeak-ng and ffmpeg are needed to make the file";
    const QString wav = path(QStringLiteral("voice.wav"));
    // The Japanese name takes a non-ASCII path through ffmpeg, the decoder and the flow's state,
    // where it is compared again below.
    const QString mp3 = path(QStringLiteral("定例会議.mp3"));
    ASSERT_TRUE(run(espeak, {QStringLiteral("-v"), QStringLiteral("ja"), QStringLiteral("-w"), wav,
                             QStringLiteral("かいぎを はじめます。 にせんにじゅうろくねんの よさんです。")}));
    ASSERT_TRUE(run(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-i"), wav, QStringLiteral("-ar"), QStringLiteral("48000"),
                             QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("128k"), mp3}));

    FfmpegAudioFileDecoder decoder;
    SwrAudioConverterFactory converters;
    // The length depends on how fast espeak-ng speaks, so the check is a loose lower bound of one
    // second rather than an exact value.
    const auto seconds = MeetingAudioImport::measuredSeconds(mp3, decoder);
    ASSERT_TRUE(seconds.has_value());
    EXPECT_GT(*seconds, 1.0);

    // The flow and the engine get plain pointers to these objects. Declared before them, the
    // objects are destroyed after them.
    VirtualClock clock;
    HttpTestServer server;
    FakeSecretStore store;
    KeyRing keyRing(&store);
    // The same value has to come back in the upload's xi-api-key header, which shows that the key
    // travels from the store through the key ring to the request.
    store.put(KeyRing::kElevenLabsService, KeyRing::kAccount, "stt-key");
    // The answer spells the year as 二〇二六年 on purpose: the expected transcript has 2026年, so a flow
    // that passed the service's text on unprocessed would fail.
    server.script("POST", QStringLiteral("/v1/speech-to-text"),
                  {HttpTestServer::answer(200, QJsonDocument(QJsonObject{{QStringLiteral("text"),
                                                                          QStringLiteral("会議を始めます。二〇二六年の予算です。")}})
                                                   .toJson(QJsonDocument::Compact))});
    ElevenLabsServices cloudServices;
    cloudServices.baseAddress = QUrl(server.url(QString()));
    cloudServices.clock = &clock;
    cloudServices.decoder = &decoder;
    cloudServices.converters = &converters;
    cloudServices.keyRing = &keyRing;
    ElevenLabsEngine cloud(QStringLiteral("scribe_v2"), QStringLiteral("ja"), ScribeAudioPayload::Compression::None,
                           cloudServices);
    // No device to rescue a failure: the service's answer is the transcript.
    testing::ScriptedRecognisers recognisers(clock);
    recognisers.onDevice.standing = {unexpected(RecognitionError{RecognitionError::What::Unavailable,
                                                                 QStringLiteral("使えません"), QStringLiteral("unavailable")}),
                                     0s};
    // The recogniser is built on the address of the engine, so the engine has to stay alive as
    // long as the registry may use it.
    recognisers.add(std::make_unique<ElevenLabsRecogniser>(&cloud));

    const QString saved = path(QStringLiteral("定例会議.txt"));
    QStringList revealed;
    FileTranscriptionServices s;
    s.clock = &clock;
    s.recognisers = &recognisers.registry;
    s.decoder = &decoder;
    // The kind picks the recogniser added above. The booleans are positional, so a new or moved
    // member of the settings struct changes what this line says.
    s.settings = [] { return FileTranscriptionSettings{ElevenLabsRecogniser::kind, false, true, false, false, true}; };
    s.log = [](const QString&) {};
    // The two file choosers answer at once with fixed paths, so no dialog holds up the test.
    s.chooseAudioFile = [&] { return std::optional<QString>(mp3); };
    s.chooseSaveFile = [&](const QString&) { return std::optional<QString>(saved); };
    s.reveal = [&](const QString& p) { revealed << p; };
    FileTranscriptionFlow flow(s);

    ASSERT_TRUE(flow.beginFileTranscription());
    // The wait ends on any state other than Running, so a failed run stops it early and the next
    // line prints the flow's message instead of a timeout. The 30 s are real time, since the HTTP
    // exchange does not follow the virtual clock.
    ASSERT_TRUE(testing::waitFor([&] { return flow.state().kind != FileTranscriptionState::Kind::Running; }, 30'000));
    ASSERT_EQ(flow.state().kind, FileTranscriptionState::Kind::Done) << flow.state().message.toStdString();
    EXPECT_EQ(flow.state().fileName, QStringLiteral("定例会議.mp3"));
    EXPECT_EQ(flow.state().text, QStringLiteral("会議を始めます。2026年の予算です。"));

    // Asserted before front() is called, which is undefined on an empty list. Exactly one also
    // means the file went up in one piece, without a second try.
    ASSERT_EQ(server.requestCount(), 1);
    const QByteArray upload = server.requests().front().body;
    // The match stops at the dot, so the test does not depend on which audio format is uploaded.
    EXPECT_TRUE(upload.contains("filename=\"audio.")) << "the audio part is sent";
    EXPECT_EQ(server.requests().front().header("xi-api-key"), "stt-key");

    // The suggested name is ignored by the chooser above, which returns the path in the temporary
    // folder. The file is read back from there.
    ASSERT_TRUE(flow.saveText(flow.state().text, QStringLiteral("定例会議.txt")));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("会議を始めます。2026年の予算です。"));
    // Comparing the whole list checks both the path and that it was revealed once.
    EXPECT_EQ(revealed, QStringList{saved});
    server.stop();
}

} // namespace
} // namespace veskaro
