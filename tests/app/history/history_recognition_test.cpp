// SPDX-License-Identifier: MIT
// A failed recording recognised again from the history: with the engine
// chosen now, within the same time limits as a dictation, its text through a
// dictation's stages to the clipboard and into the history, never into a
// field; and every cloud line the recording ever earned kept.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app/controller/fake_dictation_engines.h"
#include "app/controller/session_fixture.h"
#include "app/dictation/recognition_plan.h"
#include "app/dictation/time_limits.h"
#include "app/history/history_model.h"
#include "app/history/history_recognition.h"
#include "core/dictionary/user_dictionary.h"
#include "core/history/failure_note.h"
#include "core/history/history_text.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/recognition/common/engine_kind.h"
#include "platform/testing/fake_pasteboard.h"
#include "support/wav_bytes.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;

// Repeats recognition on kept recordings with scripted engines and checks the traces it leaves:
// the outcome message, the clipboard, the failure note and the history text. The first test walks
// a table whose rows get their own folder, clock and engines, and advances the clock until the run
// ends or a bound is reached. The second sends the same words through a dictation and through a
// repeated recognition in the controller fixture and compares the two results.
TEST(HistoryRecognitionTest, RecognisesAgainWithTheEngineChosenNowAndKeepsTheTextOutOfAnyField)
{
    using C = FakeDictationEngines;
    // This note lies beside the recording before every run, so a row can tell whether it was kept,
    // replaced or removed.
    const QString timedOut = RecognitionTimeout::historyReason();
    // What a failed cloud dictation leaves: only that its audio left the device.
    const QString uploaded = QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n");
    // An HTTP status is the server's answer, so the audio had already left the device. This
    // differs from the row whose audio cannot be read, which fails before anything is sent and so
    // earns no cloud line.
    const auto serverError = [] { return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(500, {}))); };
    const QString serverErrorText = CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})).description();
    // The defaults describe a run on the device that gives no text: clipboard empty, the earlier
    // note still there, no history file. Rows name what differs from that.
    struct Row {
        const char* name;
        EngineKind engine = EngineKind::OnDevice;
        // Scripts for the chosen engine: file passes answer on the device, uploads answer for the
        // cloud.
        std::deque<Scripted<C::Text>> filePasses = {};
        std::deque<Scripted<C::CloudResult>> uploads = {};
        QString call;
        QString outcome;
        std::optional<QString> clipboard = {}; // and the history's final text
        QString historyEngine = {};
        std::optional<QString> cloudSent = {};
        // No value means the note is gone, as after a text; another value means the new failure
        // replaced it.
        std::optional<QString> noteAfter = RecognitionTimeout::historyReason(); // the note the recording keeps
        // Written beside the recording before the run; without it the recording starts with no
        // history text.
        std::optional<QString> earlier = {}; // the history text before
        // Without a text: the history text after (none: no file).
        std::optional<QString> placeholder = {};
    };
    // The first value in a script is the virtual time the engine takes: 121 s exceeds the device's
    // 120 s, while 1 s is well inside. A text removes the note and an engine's failure replaces it
    // with its own description; after a timeout or silence it reads as before. Designated
    // initialisers must follow the order in which Row declares its fields.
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
        // Every cloud line ever earned stays.
        {.name = "on the device after a failed upload: the cloud line stays",
         .filePasses = {{1s, C::Text(QStringLiteral("端末の文"))}},
         .call = QStringLiteral("file"),
         .outcome = HistoryRecognition::kCopiedText,
         .clipboard = QStringLiteral("端末の文"),
         .historyEngine = QStringLiteral("apple"),
         .cloudSent = QStringLiteral("scribe"),
         .noteAfter = std::nullopt,
         .earlier = uploaded},
        {.name = "on the device fails after a failed upload: the cloud line stays",
         .filePasses = {{1s, unexpected(C::failed(QStringLiteral("音声モデルがありません")))}},
         .call = QStringLiteral("file"),
         .outcome = QStringLiteral("音声モデルがありません"),
         .noteAfter = QStringLiteral("音声モデルがありません"),
         .earlier = uploaded,
         .placeholder = uploaded},
        {.name = "nothing heard on the device after a failed upload: the cloud line stays",
         .filePasses = {{1s, C::Text(QStringLiteral("  "))}},
         .call = QStringLiteral("file"),
         .outcome = HistoryRecognition::kNothingHeardText,
         .earlier = uploaded,
         .placeholder = uploaded},
        {.name = "the cloud fails after the upload: its line is written",
         .engine = ElevenLabsRecogniser::kind,
         .uploads = {{1s, serverError()}},
         .call = QStringLiteral("upload"),
         .outcome = serverErrorText,
         .noteAfter = serverErrorText,
         .placeholder = uploaded},
        {.name = "the cloud runs out of its time: its line is written",
         .engine = ElevenLabsRecogniser::kind,
         .uploads = {{std::chrono::seconds(qint64(RecognitionPlan::kCloudUploadLimit) + 1),
                      C::cloudText(QStringLiteral("遅すぎる"))}},
         .call = QStringLiteral("upload"),
         .outcome = RecognitionTimeout::description(),
         .placeholder = uploaded},
        {.name = "the cloud fails before sending: no line",
         .engine = ElevenLabsRecogniser::kind,
         .uploads = {{1s, unexpected(CloudRecognitionFailure(
                              ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::AudioUnreadable)))}},
         .call = QStringLiteral("upload"),
         .outcome = CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::AudioUnreadable))
                        .description(),
         .noteAfter = CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::AudioUnreadable))
                          .description()},
        {.name = "the cloud hears nothing: its line is written",
         .engine = ElevenLabsRecogniser::kind,
         .uploads = {{1s, C::cloudText(QString())}},
         .call = QStringLiteral("upload"),
         .outcome = HistoryRecognition::kNothingHeardText,
         .placeholder = uploaded},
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
            // The time is set through a second open, after the first has closed, because writing
            // the samples would move it to the present again.
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(recorded, QFileDevice::FileModificationTime));
        }
        if (row.earlier) {
            ASSERT_TRUE(HistoryText::write(HistoryText::sidecarPath(wav), *row.earlier));
        }
        VirtualClock clock;
        FakeDictationEngines engines(clock);
        engines.filePasses = row.filePasses;
        engines.uploads = row.uploads;
        FakePasteboard pasteboard;
        QStringList log;
        // Declared after the clock, engines, pasteboard and log it refers to, so it is destroyed
        // before them.
        HistoryRecognition recognition(HistoryRecognition::Services{
            .clock = &clock,
            .engineNow = [&engines, &row]() -> Recogniser& { return engines.recognisers().engine(rawValue(row.engine)); },
            // The stages as a stand-in: what they give is what is kept.
            .finishText =
                [](const QString& recognised) {
                    // Trimming takes the place of the real stages: the first row's text comes with
                    // a space on both sides and is expected without them.
                    FinishedText finished;
                    finished.finalText = recognised.trimmed();
                    return finished;
                },
            .pasteboard = &pasteboard,
            .log = [&log](const QString& line) { log << line; }});
        QSignalSpy historyChanged(&recognition, &HistoryRecognition::historyChanged);

        recognition.recognize(wav);
        // The run is under way as soon as the call returns, and the path tells which recording it
        // is for.
        EXPECT_EQ(recognition.running(), wav);
        // Refused while the first runs; the single entry expected in the engines' calls shows that
        // no second recognition was started.
        recognition.recognize(dir.filePath(QStringLiteral("other.wav"))); // one at a time
        // At most 1300 steps of 100 ms, so 130 s of virtual time, which is enough for the device's
        // 120 s limit to pass. The bound turns a run that does not end into a failed assertion
        // instead of an endless loop.
        for (int i = 0; i < 1300 && recognition.running(); ++i)
            clock.advance(100ms);
        ASSERT_FALSE(recognition.running());
        EXPECT_EQ(engines.calls, QStringList{row.call});
        EXPECT_EQ(recognition.lastOutcome(), row.outcome);
        // Without a text the clipboard has to stay untouched, not be set to an empty string.
        EXPECT_EQ(pasteboard.text(), row.clipboard);
        EXPECT_EQ(HistoryFailureNote::read(wav), row.noteAfter);

        QFile sidecar(HistoryText::sidecarPath(wav));
        // Rows without a text end in here: either no history file exists, or it holds exactly the
        // expected placeholder. The checks below need a final text and are skipped.
        if (!row.clipboard) {
            if (!row.placeholder) {
                EXPECT_FALSE(sidecar.exists());
                continue;
            }
            ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
            // Compared in full, so a failed or silent attempt on the device must leave the earlier
            // upload's text exactly as it was.
            EXPECT_EQ(QString::fromUtf8(sidecar.readAll()), *row.placeholder);
            continue;
        }
        ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
        const HistoryText::Parsed parsed = HistoryText::parse(QString::fromUtf8(sidecar.readAll()));
        // The clipboard and the history must hold the same text.
        EXPECT_EQ(parsed.finalText, row.clipboard);
        EXPECT_EQ(parsed.engine, row.historyEngine);
        // Engine and cloud line are separate facts: after a failed upload, a text from the device
        // has the engine apple and still the cloud line scribe.
        EXPECT_EQ(parsed.cloudSent, row.cloudSent);
        EXPECT_EQ(historyChanged.count(), 1);
        const auto groups = HistoryModel::newestGroups(dir.path());
        // The list is read from the folder as the history does it, and front() needs at least one
        // group.
        ASSERT_FALSE(groups.empty());
        // A pair is dated by its later file, so the new text has to carry the recording's time.
        // With the time of writing, the entry would jump an hour ahead.
        EXPECT_EQ(groups.front().date.toSecsSinceEpoch(), recorded.toSecsSinceEpoch())
            << "the history shows when it was recorded, not when it was recognised again";
        // An empty log would pass the next check without proving anything, so there must be lines
        // to search.
        ASSERT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.join(u'\n').contains(*row.clipboard)) << "the log never holds the text";
    }
}

// The same recording gives the same text whether it was dictated or
// recognised again: numbers, symbols, emoji and the rules.
TEST_F(SessionTest, ARecordingRecognisedAgainPassesTheStagesOfADictation)
{
    // The rule replaces 田中 alone and leaves the さん after it, which is why the expected text reads
    // 田中様さん.
    UserDictionary::File rules;
    rules.rules << UserDictionary::Rule{QStringLiteral("田中"), QStringLiteral("田中様"), {}, {}, {}, {}, {}};
    // Saved before the controller is asked for, so the rule is on disk when the dictation runs.
    ASSERT_TRUE(UserDictionary(dir.path() + QStringLiteral("/dictionary.json"), defaults, clock, userContent).save(rules));
    const QString heard = QStringLiteral("田中さんにりんご三個びっくりマーク犬の絵文字");
    // Two equal answers, one for the dictation and one for the repeat, so a difference in the
    // results can come just from the stages after recognition.
    engines.uploads = {{0ms, FakeDictationEngines::cloudText(heard)}, {0ms, FakeDictationEngines::cloudText(heard)}};
    AppController& c = ready();
    dictate(c);
    const HistoryText::Parsed dictated = HistoryText::parse(sidecar().value_or(QString()));
    ASSERT_TRUE(dictated.finalText.has_value());
    // One change from each stage shows here: 田中 becomes 田中様, 三個 becomes 3個, びっくりマーク becomes ！ and
    // 犬の絵文字 becomes 🐶.
    EXPECT_EQ(*dictated.finalText, QStringLiteral("田中様さんにりんご3個！🐶"));

    // The same audio, kept from a dictation whose recognition failed.
    const QString again = dir.path() + QStringLiteral("/history/20250618-115900.wav");
    // A name of its own gives the copy its own text file, apart from the dictation's. QFile::copy
    // does not overwrite, so the assertion also fails if that name is already taken.
    ASSERT_TRUE(QFile::copy(*lastWav(), again));
    ASSERT_TRUE(HistoryFailureNote::write(again, RecognitionTimeout::historyReason()));
    c.historyRecognition().recognize(again);
    // The recognition ends after the call has returned, so the test waits, up to a limit, before
    // it reads the outcome.
    ASSERT_TRUE(waitFor([&] { return !c.historyRecognition().running(); }, 3000));
    EXPECT_EQ(c.historyRecognition().lastOutcome(), HistoryRecognition::kCopiedText);
    QFile sidecar(HistoryText::sidecarPath(again));
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const HistoryText::Parsed recognised = HistoryText::parse(QString::fromUtf8(sidecar.readAll()));
    // Compared with the dictation's own result and not with a literal, so the two paths are held
    // together even when a stage changes.
    EXPECT_EQ(recognised.finalText, dictated.finalText);
    EXPECT_EQ(recognised.cleared, dictated.cleared);
    EXPECT_EQ(recognised.rules, dictated.rules);
    // The repeat used the cloud as well, so its history text has to say that the audio was sent.
    EXPECT_EQ(recognised.cloudSent, QStringLiteral("scribe"));
    EXPECT_EQ(pasteboard.text(), dictated.finalText);
}

} // namespace
} // namespace veskaro::testing
