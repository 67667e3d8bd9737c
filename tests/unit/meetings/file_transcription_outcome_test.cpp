// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/meetings/file_transcription_outcome.h"

namespace veskaro {
namespace {

namespace Outcome = FileTranscriptionOutcome;
using What = RecognitionError::What;

// Checks how the result of a file transcription is put into words for the user. decide() turns a
// blank body, ideographic spaces included, into a failure and otherwise passes the body on
// unchanged; the speakers flag affects the notice only when the text was rescued. failureMessage()
// covers the other outcome and builds its sentence from the kind of error and from whether the
// device was tried.
TEST(FileTranscriptionOutcomeTest, DecideKeepsTheBodyAndPicksTheNotice)
{
    struct Row {
        const char* name;
        QString body;
        bool rescued, wantedSpeakers;
        Outcome::Result expected;
    };
    const Row rows[] = {
        {"blank body is no speech whatever the flags", QStringLiteral(" \n\u3000"), true, true,
         Outcome::Result::failed(Outcome::noSpeechMessage)},
        {"spaces around the text are kept", QStringLiteral(" 本文 "), false, false,
         Outcome::Result::done(QStringLiteral(" 本文 "), std::nullopt)},
        {"not rescued: no notice even when speakers were wanted", QStringLiteral("本文"), false, true,
         Outcome::Result::done(QStringLiteral("本文"), std::nullopt)},
        {"rescued, speakers wanted", QStringLiteral("本文"), true, true,
         Outcome::Result::done(QStringLiteral("本文"), Outcome::rescuedWithoutSpeakersLine)},
        {"rescued", QStringLiteral("本文"), true, false, Outcome::Result::done(QStringLiteral("本文"), Outcome::rescuedLine)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Outcome::decide(row.body, row.rescued, row.wantedSpeakers), row.expected);
    }
}

// A message is a base text plus at most one addition. A time-out replaces the error's own text, so
// the "x" must not show up, while the other errors keep theirs. The switch-over advice follows
// time-outs and connection errors; after an attempt on the device, the time-out gets a note about
// that attempt in its place.
TEST(FileTranscriptionOutcomeTest, FailureMessagesJoinTheirPartsWithoutSpaces)
{
    const QString timeout = QStringLiteral("通信がタイムアウトしました。回線が不安定か、サーバーの処理に時間がかかりすぎています。");
    const QString advice = QStringLiteral("もう一度試すか、エンジンを端末内（オンデバイス）に切り替えてください"
                                          "（長時間の録音も数分で完了し、外部送信もありません）");
    const QString onDevice = QStringLiteral("（オンデバイスでも試しましたが、文字を取れませんでした）");
    struct Row {
        const char* name;
        RecognitionError error;
        bool tried;
        QString expected;
    };
    const Row rows[] = {
        {"time-out after a rescue", {What::TimeLimit, QStringLiteral("x"), {}}, true, timeout + onDevice},
        {"time-out without a rescue", {What::TimeLimit, QStringLiteral("x"), {}}, false, timeout + advice},
        {"other network error", {What::Connection, QStringLiteral("接続できません"), {}}, false,
         QStringLiteral("接続できません") + advice},
        {"service error alone", {What::Recognition, QStringLiteral("サービスが拒否しました"), {}}, false,
         QStringLiteral("サービスが拒否しました")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Outcome::failureMessage(row.error, row.tried), row.expected);
    }
}

} // namespace
} // namespace veskaro
