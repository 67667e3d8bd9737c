// SPDX-License-Identifier: MIT
// A failed recording recognised again from the history: with the engine
// chosen now, within the same time limits as a dictation, its text to the
// clipboard and into the history, never into a field.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/recognition/eleven_labs_recogniser.h"
#include "app/history_list_model.h"
#include "app/history_recognition.h"
#include "app/recognition_plan.h"
#include "app/time_limits.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/recognition/engine_kind.h"
#include "fake_dictation_engines.h"
#include "platform/testing/fake_pasteboard.h"
#include "support/wav_bytes.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;

// Runs HistoryRecognition over a table of cases, each with a fresh folder, clock, engines and
// clipboard. The test writes a recording that already carries a failure note, starts the
// recognition, moves virtual time until it ends and compares the calls made, the outcome, the
// clipboard and the note. Rows without a clipboard text stop once it is clear that no history text
// was written; the others go on to that text, the date in the list and the log.
TEST(HistoryRecognitionTest, RecognisesAgainWithTheEngineChosenNowAndKeepsTheTextOutOfAnyField)
{
    using C = FakeDictationEngines;
    const QString timedOut = RecognitionTimeout::historyReason();
    // The defaults describe an on-device pass that leaves no text and keeps its old note, so a row
    // names only what differs. Designated initialisers must follow the order of these members.
    struct Row {
        const char* name;
        EngineKind engine = EngineKind::OnDevice;
        std::deque<Scripted<C::Text>> filePasses = {};
        std::deque<Scripted<C::CloudResult>> uploads = {};
        QString call;
        QString outcome;
        std::optional<QString> clipboard = {}; // and the history's final text
        QString historyEngine = {};
        std::optional<QString> cloudSent = {};
        std::optional<QString> noteAfter = RecognitionTimeout::historyReason(); // the note the recording keeps
    };
    // The first row queues its text with spaces around it and expects it trimmed; a text of two
    // spaces counts as nothing heard. 121 s lies past the limit of 120 s, so that late text is
    // dropped. After a timeout or an empty result the note reads as before, while a recogniser's
    // failure puts its own description there.
    const std::vector<Row> rows = {
        {.name = "on the device",
         .filePasses = {{1s, C::Text(QStringLiteral(" もう一度の文 "))}},
         .call = QStringLiteral("file"),
         .outcome = HistoryRecognition::kCopiedText,
         .clipboard = QStringLiteral("もう一度の文"),
         .historyEngine = QStringLiteral("apple"),
         .noteAfter = std::nullopt},
        {.name = "with the cloud chosen now",
         .engine = ElevenLabsRecogniser::kind,
         .uploads = {{2s, C::cloudText(QStringLiteral("クラウドの文"))}},
         .call = QStringLiteral("upload"),
         .outcome = HistoryRecognition::kCopiedText,
         .clipboard = QStringLiteral("クラウドの文"),
         .historyEngine = QStringLiteral("elevenlabs"),
         .cloudSent = QStringLiteral("scribe"),
         .noteAfter = std::nullopt},
        {.name = "the device runs out of its 120 s again",
         .filePasses = {{121s, C::Text(QStringLiteral("遅すぎる"))}},
         .call = QStringLiteral("file"),
         .outcome = RecognitionTimeout::onDeviceDescription()},
        {.name = "the recogniser fails",
         .filePasses = {{1s, unexpected(C::failed(QStringLiteral("音声モデルがありません")))}},
         .call = QStringLiteral("file"),
         .outcome = QStringLiteral("音声モデルがありません"),
         .noteAfter = QStringLiteral("音声モデルがありません")},
        {.name = "nothing heard",
         .filePasses = {{1s, C::Text(QStringLiteral("  "))}},
         .call = QStringLiteral("file"),
         .outcome = HistoryRecognition::kNothingHeardText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("20250618-115900.wav"));
        {
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(toneWav(2.0));
        }
        ASSERT_TRUE(HistoryFailureNote::write(wav, timedOut));
        // Recorded an hour ago: the entry keeps that time after 再認識.
        const QDateTime recorded = QDateTime::currentDateTime().addSecs(-3600);
        {
            // Opened a second time because setFileTime needs an open file, and the time has to be
            // set after the content is written: a later write would move it to now.
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(recorded, QFileDevice::FileModificationTime));
        }
        VirtualClock clock;
        FakeDictationEngines engines(clock);
        engines.filePasses = row.filePasses;
        engines.uploads = row.uploads;
        FakePasteboard pasteboard;
        QStringList log;
        HistoryRecognition recognition(HistoryRecognition::Services{
            .clock = &clock,
            .engineNow = [&engines, &row]() -> Recogniser& { return engines.recognisers().engine(rawValue(row.engine)); },
            .pasteboard = &pasteboard,
            .log = [&log](const QString& line) { log << line; }});
        QSignalSpy historyChanged(&recognition, &HistoryRecognition::historyChanged);

        recognition.recognize(wav);
        EXPECT_EQ(recognition.running(), wav);
        // This file is never created; the single entry expected in `calls` below shows that the
        // second request started nothing.
        recognition.recognize(dir.filePath(QStringLiteral("other.wav"))); // one at a time
        // 1300 steps of 100 ms make 130 s, enough to pass both the 120 s limit and the 121 s
        // answer; the bound ends the loop if the recognition never does.
        for (int i = 0; i < 1300 && recognition.running(); ++i)
            clock.advance(100ms);
        ASSERT_FALSE(recognition.running());
        EXPECT_EQ(engines.calls, QStringList{row.call});
        EXPECT_EQ(recognition.lastOutcome(), row.outcome);
        EXPECT_EQ(pasteboard.text(), row.clipboard);
        EXPECT_EQ(HistoryFailureNote::read(wav), row.noteAfter);

        QFile sidecar(HistoryText::sidecarPath(wav));
        if (!row.clipboard) {
            EXPECT_FALSE(sidecar.exists());
            continue;
        }
        ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
        const HistoryText::Parsed parsed = HistoryText::parse(QString::fromUtf8(sidecar.readAll()));
        EXPECT_EQ(parsed.finalText, row.clipboard);
        EXPECT_EQ(parsed.engine, row.historyEngine);
        EXPECT_EQ(parsed.cloudSent, row.cloudSent);
        EXPECT_EQ(historyChanged.count(), 1);
        const auto groups = HistoryModel::newestGroups(dir.path());
        ASSERT_FALSE(groups.empty());
        // Compared in whole seconds, as a file system may keep times less finely than QDateTime
        // does.
        EXPECT_EQ(groups.front().date.toSecsSinceEpoch(), recorded.toSecsSinceEpoch())
            << "the history shows when it was recorded, not when it was recognised again";
        // An empty log would pass the next check without proving anything.
        ASSERT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.join(u'\n').contains(*row.clipboard)) << "the log never holds the text";
    }
}

} // namespace
} // namespace veskaro::testing
