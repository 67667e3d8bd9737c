// SPDX-License-Identifier: MIT
// On this desktop the on-device engine takes its "not supported" path: the
// launch preparation fails with the engine's own text, no session can be
// made, and a file transcription fails the same way without hanging.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/recognition/on_device_speech_engine.h"
#include "platform/linux/swr_audio_converter.h"
#include "platform/linux/unavailable_on_device_speech.h"
#include "support/pending_task.h"

namespace veskaro {
namespace {

using testing::settle;

TEST(UnavailableOnDeviceSpeechTest, EveryPathEndsInLocaleNotSupported)
{
    UnavailableOnDeviceSpeech speech;
    SwrAudioConverterFactory converters;
    OnDeviceSpeechEngine engine(QStringLiteral("ja-JP"), speech, converters);
    QStringList progress;

    const auto prepared = settle(engine.prepare([&](const QString& t) { progress << t; }));
    ASSERT_TRUE(prepared);
    ASSERT_FALSE(*prepared);
    EXPECT_EQ(prepared->error().description(), QStringLiteral("この言語はサポートされていません: ja-JP"));
    EXPECT_FALSE(engine.isReady());
    EXPECT_TRUE(progress.isEmpty()) << "nothing is downloaded";

    const auto session = settle(engine.makeSession({}, {}, true));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->error().kind(), OnDeviceSpeechEngineError::Kind::NotPrepared);

    const auto file = settle(engine.transcribeFile(QStringLiteral("/nonexistent.wav"), {}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->error().kind(), OnDeviceSpeechEngineError::Kind::LocaleNotSupported);
}

} // namespace
} // namespace veskaro
