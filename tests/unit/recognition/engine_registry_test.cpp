// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/kit/engine_raw_values.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/common/engine_registry.h"
#include "core/recognition/on_device/on_device_recogniser.h"
#include "core/recognition/on_device/on_device_speech_engine.h"
#include "core/recognition/on_device/partial_transcript.h"
#include "platform/testing/fake_audio_converter.h"
#include "platform/testing/fake_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

// A third recogniser, registered only here: what a new engine brings.
class OtherRecogniser final : public Recogniser {
public:
    // The registry looks this recogniser up by this exact word, so it must differ from the stored
    // values of the other two engines.
    QString rawValue() const override { return QStringLiteral("other"); }
    QString displayName() const override { return QStringLiteral("ほか"); }
    QString logName() const override { return QStringLiteral("ほか"); }
    bool isCloud() const override { return true; }
    bool isAvailable() const override { return true; }
    bool hearsWhileSpoken() const override { return false; }
    QCoro::Task<Expected<HeardRecording, RecognitionError>> transcribeRecording(QString, double,
                                                                               CancellationToken) override
    {
        // Nothing is awaited before the result, so the task finishes without needing an event
        // loop.
        co_return HeardRecording{QStringLiteral("ほかの文"), {}};
    }
    QCoro::Task<Expected<QString, RecognitionError>> transcribeFile(QString, CancellationToken) override
    {
        co_return QStringLiteral("ほかの文");
    }
};

TEST(EngineRegistryTest, LooksRecognisersUpByTheirStoredRawValueWithTheDeviceForAnyOther)
{
    // Locals are destroyed in reverse order: the registry goes first, then the engine its device
    // recogniser points to, then the two fakes the engine was given.
    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), speech, converters);
    // The device recogniser goes in through the constructor and not through add, so the registry
    // has its fallback from the start.
    EngineRegistry registry(std::make_unique<OnDeviceRecogniser>(&engine));
    registry.add(std::make_unique<ElevenLabsRecogniser>(nullptr));
    registry.add(std::make_unique<OtherRecogniser>());

    // Kept as a reference so that the fallback below can be checked by address.
    Recogniser& onDevice = registry.onDevice();
    EXPECT_FALSE(onDevice.isCloud());
    // The stored "apple" is another platform's word: the log names the recogniser in its own.
    EXPECT_FALSE(onDevice.logName().contains(QLatin1String("apple")));
    // The recogniser was built without a client. That is enough here, since the test asks what it
    // is and sends nothing.
    EXPECT_TRUE(registry.engine(QString(kElevenLabsEngineRawValue)).isCloud());
    EXPECT_EQ(registry.engine(QStringLiteral("other")).displayName(), QStringLiteral("ほか"));
    // The stored values are exact: another case, an empty or unknown word is the device.
    for (const QString& raw : {QString(kOnDeviceEngineRawValue), QStringLiteral("Apple"), QStringLiteral("ElevenLabs"),
                              QString(), QStringLiteral("whisper")}) {
        SCOPED_TRACE(raw.toStdString());
        // Comparing addresses proves that the registered device recogniser itself comes back, not
        // another object that behaves like it.
        EXPECT_EQ(&registry.engine(raw), &onDevice);
    }
    // find reports an unmatched word as null where engine, given the same word, falls back to the
    // device.
    EXPECT_EQ(registry.find(QStringLiteral("Apple")), nullptr);
    // The picker's order is the order of registration, the device first.
    QStringList order;
    for (const Recogniser* r : registry.all())
        order << r->rawValue();
    EXPECT_EQ(order, (QStringList{QStringLiteral("apple"), QStringLiteral("elevenlabs"), QStringLiteral("other")}));
}

TEST(EngineRegistryTest, TheDeviceIsAvailableOncePreparedAndTheCloudOnlyWithItsKey)
{
    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), speech, converters);
    OnDeviceRecogniser onDevice(&engine);
    // No language is known to the fake yet and prepare has not run, so the engine is not ready.
    EXPECT_FALSE(onDevice.isAvailable());
    // The fake is changed after the engine was built, so prepare has to ask it then. "ja-JP" maps
    // to "ja", and it is this mapped name that must be in the installed list.
    speech.languages = {{QStringLiteral("ja-JP"), QStringLiteral("ja")}};
    speech.installed = {QStringLiteral("ja")};
    testing::settleVoid(onDevice.prepare());
    EXPECT_TRUE(onDevice.isAvailable());

    // Without its client nothing is sent, and the failure says so: the
    // history must not claim that audio reached the service.
    bool key = false;
    // The callback captures key by reference. Turning the flag below changes the answer of the
    // same object, which shows that availability is asked anew and not remembered from
    // construction.
    ElevenLabsRecogniser absent(nullptr, [&key] { return key; });
    EXPECT_FALSE(absent.isAvailable());
    key = true;
    EXPECT_TRUE(absent.isAvailable());
    // isAvailable has just said true because the key is there, yet the client is still null. The
    // call must therefore end in an error of its own and not rely on callers having checked.
    const auto failed = *testing::settle(absent.transcribeRecording(QStringLiteral("/a.wav"), 3, {}));
    // A fatal assertion leaves the test here, so error() is not read from a result that holds a
    // value.
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().what, RecognitionError::What::Unavailable);
    EXPECT_FALSE(failed.error().audioSent);

    // A build without the on-device recogniser says so when a dictation starts.
    OnDeviceRecogniser none(nullptr);
    EXPECT_FALSE(none.isAvailable());
    // The null engine must be noticed before the session is opened; it comes back as an
    // Unavailable error, as with the cloud recogniser without its client.
    const auto noSession = *testing::settle(none.openSession({}, {}));
    ASSERT_FALSE(noSession);
    EXPECT_EQ(noSession.error().what, RecognitionError::What::Unavailable);
}

TEST(EngineRegistryTest, OnDeviceFilePassPreparesAndPassesFailuresOnAsTheirTexts)
{
    FakeOnDeviceSpeech speech;
    FakeAudioConverterFactory converters;
    // The fake has no languages at this point, so preparation fails. The locale is written with an
    // underscore, and the message must repeat it just as it was given.
    OnDeviceSpeechEngine unsupportedEngine(QStringLiteral("ja_JP"), speech, converters);
    OnDeviceRecogniser unsupported(&unsupportedEngine);
    const auto failed = *testing::settle(unsupported.transcribeFile(QStringLiteral("/a.wav"), {}));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description, QStringLiteral("この言語はサポートされていません: ja_JP"));
    EXPECT_FALSE(failed.error().cause.isEmpty());

    // A file is heard even when nothing prepared the engine before.
    speech.languages = {{QStringLiteral("ja_JP"), QStringLiteral("ja")}};
    speech.installed = {QStringLiteral("ja")};
    speech.files[QStringLiteral("/a.wav")] = {.text = QStringLiteral("はい"), .error = std::nullopt};
    // A second engine, built after the fake was filled in, starts unprepared. transcribeFile is
    // the first call made on it, so any preparation has to come from there.
    OnDeviceSpeechEngine engine(QStringLiteral("ja_JP"), speech, converters);
    OnDeviceRecogniser device(&engine);
    const auto text = *testing::settle(device.transcribeFile(QStringLiteral("/a.wav"), {}));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, QStringLiteral("はい"));
    // The file pass leaves the engine ready, which proves that it ran the preparation and did not
    // go around it.
    EXPECT_TRUE(engine.isReady());
    EXPECT_FALSE(device.separatesSpeakers()) << "nor is it asked to";
}

TEST(PartialTranscriptTest, InterimTextFollowsTheFinalizedText)
{
    PartialTranscript t;
    // Interim text is replaced by the next result, while finalized text stays and grows. Here
    // "今日は" gives way to the final "今日は晴れ", and the interim "明日" is then shown after it.
    t.ingest(QStringLiteral("今日は"), false);
    t.ingest(QStringLiteral("今日は晴れ"), true);
    t.ingest(QStringLiteral("明日"), false);
    EXPECT_EQ(t.displayText(), QStringLiteral("今日は晴れ明日"));
    t.ingest(QStringLiteral("明日は雨"), true);
    EXPECT_EQ(t.displayText(), QStringLiteral("今日は晴れ明日は雨"));
    // A final result also clears the interim text; otherwise "明日" would be shown a second time
    // behind "明日は雨".
    EXPECT_TRUE(t.volatileText.isEmpty());
}

} // namespace
} // namespace veskaro
