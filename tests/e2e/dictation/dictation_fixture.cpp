// SPDX-License-Identifier: MIT
#include "dictation_fixture.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtEndian>

#include "app/settings/settings_keys.h"
#include "core/formatting/claude_models.h"
#include "core/kit/wav_reader.h"
#include "core/recognition/cloud/eleven_labs_engine.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/shell/key_ring.h"
#include "headless_session.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/wait.h"
#include "support/whisper_test_model.h"

namespace veskaro::e2e {

namespace {

// Spoken by the test voice; the stand-in does not listen to it.
const QString kUtterance = QStringLiteral("きょうは いい てんきなので さんぽに いきましょう");
const QString kToggleKeys = QStringLiteral("ctrl+shift+space");

QString newestRecording(const ProgramUnderTest& program)
{
    const QStringList wavs = QDir(program.historyFolder())
                                 .entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Time);
    return wavs.isEmpty() ? QString() : program.historyFolder() + QLatin1Char('/') + wavs.first();
}

} // namespace

void DictationFixture::SetUp()
{
    ASSERT_TRUE(program.isValid());
    ASSERT_TRUE(server.isListening());

    // Keys of the shape the services hand out, new for every test.
    elevenLabsKey = QStringLiteral("sk_") + QUuid::createUuid().toString(QUuid::Id128);
    anthropicKey = QStringLiteral("sk-ant-api03-") + QUuid::createUuid().toString(QUuid::Id128);
    ASSERT_EQ(sessionKeyRing->save(elevenLabsKey, KeyRing::kElevenLabsService, KeyRing::kAccount), KeyRing::Status::Success);
    ASSERT_EQ(sessionKeyRing->save(anthropicKey, KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success);

    {
        JsonFileUserDefaults defaults;
        defaults.setString(SettingsKeys::engineKind, QStringLiteral("elevenlabs"));
        defaults.setString(ElevenLabsEngine::baseAddressSettingKey, server.url(QString()));
        defaults.setString(ClaudeModels::kBaseAddressKey, server.url(QString()));
        defaults.setString(SettingsKeys::formatterEngine, QStringLiteral("claude"));
        defaults.setBool(QStringLiteral("formatterEnabled"), true);
        defaults.setString(SettingsKeys::formatMode, QStringLiteral("standard"));
        defaults.setBool(SettingsKeys::autoModeMigrated, true);
        defaults.setBool(SettingsKeys::fullyOnDevice, false);
        // The first-run checklist would open by itself and take the focus
        // from the test's field: the user said not to show it again.
        defaults.setBool(QStringLiteral("firstRunSetup.suppressAutoShow"), true);
        ASSERT_TRUE(defaults.flush());
    }

    speechPath = program.home() + QStringLiteral("/utterance.wav");
    ASSERT_TRUE(writeJapaneseSpeech(kUtterance, speechPath));
    speechSeconds = recordedSeconds(speechPath);
    ASSERT_GT(speechSeconds, 1.0);
}

void DictationFixture::TearDown()
{
    // The session's key ring outlives this test: leave no key in it.
    EXPECT_EQ(sessionKeyRing->deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount), KeyRing::Status::Success);
    EXPECT_EQ(sessionKeyRing->deleteItem(KeyRing::kAnthropicService, KeyRing::kAccount), KeyRing::Status::Success);
}

void installGeneratedModelFile()
{
    const QString folder = SpeechModelFolder::path();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(testing::writeWhisperTestModel(folder + QStringLiteral("/ggml-small.bin"), testing::WhisperShape::tiny()),
              QString());
}

void DictationFixture::installGeneratedModel(int maxTokens)
{
    ASSERT_NO_FATAL_FAILURE(installGeneratedModelFile());
    JsonFileUserDefaults defaults;
    defaults.setInt(QStringLiteral("onDeviceSpeech.maxTokens"), maxTokens);
    // The test machine runs other builds beside this one: decoding threads
    // that outnumber the free cores wait on each other at every step.
    defaults.setInt(QStringLiteral("onDeviceSpeech.threads"), 2);
    defaults.setBool(QStringLiteral("formatterEnabled"), false);
    ASSERT_TRUE(defaults.flush());
}

void DictationFixture::dictate(const std::function<void()>& pressToggle)
{
    const auto pressOnce = [this, &pressToggle] {
        if (pressToggle)
            pressToggle();
        else if (toggle)
            ASSERT_TRUE(toggle());
        else
            ASSERT_TRUE(pressKeys(kToggleKeys));
    };
    const qint64 pid = program.pid();
    const QString before = newestRecording(program);
    ASSERT_NO_FATAL_FAILURE(pressOnce());
    ASSERT_TRUE(testing::waitFor([&] { return isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "the hot key started no recording" << diagnostics();
    QString recording;
    ASSERT_TRUE(testing::waitFor(
        [&] {
            recording = newestRecording(program);
            return !recording.isEmpty() && recording != before;
        },
        5000))
        << "no recording file in the history folder" << diagnostics();

    const double heldBefore = recordedSeconds(recording);
    ASSERT_TRUE(feedVirtualMicrophone(speechPath));
    // The null sink hands its monitor the audio in blocks: wait until the
    // recording holds the whole utterance, not merely until it was played.
    ASSERT_TRUE(testing::waitFor([&] { return recordedSeconds(recording) >= heldBefore + speechSeconds + 0.2; },
                                 15000))
        << "the recording did not take the utterance in" << diagnostics();
    ASSERT_NO_FATAL_FAILURE(pressOnce());
    ASSERT_TRUE(testing::waitFor([&] { return !isRecordingFromVirtualMicrophone(pid); }, 10000))
        << "the second press did not stop the recording" << diagnostics();
}

std::vector<testing::RecordedRequest> DictationFixture::requestsTo(const QString& path) const
{
    std::vector<testing::RecordedRequest> found;
    for (const auto& request : server.requests())
        if (request.path == path)
            found.push_back(request);
    return found;
}

std::string DictationFixture::diagnostics()
{
    QStringList paths;
    for (const auto& request : server.requests())
        paths << QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    const std::optional<QString> soundServer = soundServerGone();
    const QString text = (soundServer ? QStringLiteral("\n--- ") + *soundServer : QString()) +
                         QStringLiteral("\n--- requests: ") + paths.join(QStringLiteral(", ")) +
                         (program.menuTrouble().isEmpty() ? QString() : QStringLiteral("\n--- menu: ") + program.menuTrouble()) +
                         QStringLiteral("\n--- log\n") + program.log() + QStringLiteral("--- output\n") +
                         program.output();
    return text.toStdString();
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString readText(const QString& path)
{
    return QString::fromUtf8(readBytes(path));
}

double recordedSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const auto head = WavReader::read(file);
    if (!head || !head->format || head->format->sampleRate == 0 || head->format->blockAlign == 0)
        return 0;
    // The size field is written when the recording ends: count what is there.
    const qint64 bytes = std::max<qint64>(0, file.size() - head->dataOffset);
    return double(bytes) / (double(head->format->sampleRate) * head->format->blockAlign);
}

double recordingPeak(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    const auto head = WavReader::read(bytes);
    if (!head || !head->format || head->format->bitsPerSample != 16)
        return 0;
    int peak = 0;
    for (qint64 at = head->dataOffset; at + 1 < bytes.size(); at += 2)
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(bytes.constData() + at))));
    return peak / 32768.0;
}

} // namespace veskaro::e2e
