// SPDX-License-Identifier: MIT
// Whole dictations against scripted engines on virtual time: the road from
// the key to the history text, every way recognition can end, the time
// limits, the cancel window, password fields.
#include "session_fixture.h"

#include "app/dictation/dictation_session.h"
#include "app/dictation/time_limits.h"
#include "app/history/history_recognition.h"
#include "core/history/failure_note.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;
using Kind = AppController::Status::Kind;

TEST_F(SessionTest, ACloudDictationIsRecognisedInsertedAndLeavesItsHistory)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("今日はいい天気です"))});
    AppController& c = ready();
    record(c, 3);
    EXPECT_TRUE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0)) << "Esc cancels a recording";
    c.session().toggle();

    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_EQ(engines.calls, QStringList{QStringLiteral("upload")});
    EXPECT_DOUBLE_EQ(engines.uploadSeconds, 3.0);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("今日はいい天気です")));
    ASSERT_TRUE(lastWav().has_value());
    const auto text = sidecar();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("raw: 今日はいい天気です\nengine: elevenlabs\ncloudsent: scribe\n"
                                    "rules: 今日はいい天気です\nfinal: 今日はいい天気です\n"));
    EXPECT_EQ(c.session().runningFinishTasks(), 0);
    // The finish closed its own cancel window: Esc is free again.
    EXPECT_FALSE(c.session().cancellableFinishID().has_value());
    EXPECT_FALSE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));
}

// The field reads a paste from this process: the history text, the menu's
// line, the idle status and the upload's leftovers wait until it has, or
// until the limit.
TEST_F(SessionTest, WhatFollowsAPasteWaitsUntilTheFieldReadIt)
{
    auto field = FakeElement::withRole(AccessibleRole::TextField);
    field->settable = true;
    field->characters = 0;
    field->range = TextRange{0, 0};
    accessibility.focusOn(field);
    pasteboard.setTellsReads(true);
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("一回目"))});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("二回目"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_EQ(keyboard.events, QStringList{QStringLiteral("paste")});
    EXPECT_EQ(c.status().kind, Kind::Processing);
    EXPECT_FALSE(sidecar().has_value());
    EXPECT_EQ(engines.spentUploadReleases, 0) << "deleting the upload's reply would hold up the field's read";
    pasteboard.readBy(Pasteboard::Reader::Front);
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_TRUE(sidecar().has_value());
    EXPECT_EQ(engines.spentUploadReleases, 1);
    EXPECT_EQ(c.session().runningFinishTasks(), 0);

    // A paste nobody reads holds the rest up no longer than the limit.
    clock.advance(10s);
    dictate(c);
    EXPECT_EQ(c.status().kind, Kind::Processing);
    clock.advance(TextInserter::kHandOverLimit);
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_EQ(c.session().runningFinishTasks(), 0);
}

TEST_F(SessionTest, TheToggleStartsStopsAndIgnoresWhatDoesNotFit)
{
    engines.uploads.push_back({5s, FakeDictationEngines::cloudText(QStringLiteral("あ"))});
    AppController& c = ready();
    record(c);
    c.session().toggle();
    EXPECT_EQ(c.status(), Status::processing(QStringLiteral("認識中…")));
    c.session().toggle(); // while processing: nothing
    EXPECT_EQ(c.status().kind, Kind::Processing);
    clock.advance(5s);
    EXPECT_EQ(c.status(), Status::idle());
}

TEST_F(SessionTest, AStartRightAfterACancelIsABounce)
{
    AppController& c = ready();
    record(c);
    c.escapePressed();
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_TRUE(historyFiles().isEmpty()) << "a cancelled recording leaves nothing";
    EXPECT_TRUE(logHas(QStringLiteral("録音を取り消した（Esc）")));

    clock.advance(340ms);
    c.session().toggle();
    EXPECT_FALSE(c.session().isStartingRecording()) << "0.34 s after the cancel";
    clock.advance(10ms);
    c.session().toggle();
    EXPECT_TRUE(c.session().isStartingRecording()) << "0.35 s after the cancel";
    EXPECT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
}

TEST_F(SessionTest, TheCloudKeyIsNeededToStart)
{
    engines.cloudKey = false;
    AppController& c = ready();
    c.session().toggle();
    EXPECT_EQ(c.status().kind, Kind::Error);
    EXPECT_EQ(c.status().text, QStringLiteral("クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録、"
                                              "または認識エンジンをオンデバイスに戻してください）"));
    EXPECT_EQ(shownPhase(), WaveformPanelPhase::notice(c.status().text)) << "the reason shows where the user looks";
    EXPECT_FALSE(c.session().isStartingRecording());
}

TEST_F(SessionTest, WithoutAModelTheMissingCloudKeyPointsToTheModelDownload)
{
    engines.cloudKey = false;
    QDir(modelFolder()).removeRecursively();
    AppController& c = ready();
    c.session().toggle();
    EXPECT_EQ(c.status().kind, Kind::Error);
    EXPECT_EQ(c.status().text, QStringLiteral("クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録するか、"
                                              "設定 → 認識 で音声モデルをダウンロードしてください）"))
        << "the device cannot recognise without a model: switching back to it is no advice";
    EXPECT_FALSE(c.status().text.contains(QStringLiteral("オンデバイスに戻して")));
}

TEST_F(SessionTest, WithoutAModelTheKeySaysWhatToDoInsteadOfRecording)
{
    QDir(modelFolder()).removeRecursively();
    engines.ready = false;
    AppController& c = ready(EngineKind::OnDevice);
    c.session().toggle();
    // Not "not ready yet", which invites waiting: the idle status's way out.
    EXPECT_EQ(c.status(), Status::error(StatusPresenter::kMissingModelText));
    EXPECT_EQ(shownPhase(), WaveformPanelPhase::notice(StatusPresenter::kMissingModelText));
    EXPECT_FALSE(c.session().isStartingRecording());
    EXPECT_FALSE(engines.calls.contains(QStringLiteral("makeSession")));
    EXPECT_TRUE(historyFiles().isEmpty()) << "nothing was recorded for nothing";
}

TEST_F(SessionTest, TheUploadLibraryLoadsOnlyOnceTheMicrophoneIsOpen)
{
    // Loading a library holds the dynamic loader, which opening the
    // microphone needs too: the first recording would start late.
    int loads = 0;
    customise = [&loads, session = customise](ControllerServices& s) {
        session(s);
        s.prepareCloudUpload = [&loads] { ++loads; };
    };
    AppController& c = ready();
    audioInput.holdStarts();
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return audioInput.isStartWaiting(); }, 3000));
    for (auto& job : std::exchange(backgroundJobs, {}))
        job();
    EXPECT_EQ(loads, 0) << "nothing loads while the microphone opens";
    audioInput.release();
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    for (auto& job : std::exchange(backgroundJobs, {}))
        job();
    EXPECT_EQ(loads, 1);
    c.escapePressed();
    ASSERT_EQ(c.status(), Status::idle());
    clock.advance(1s);
    record(c);
    for (auto& job : std::exchange(backgroundJobs, {}))
        job();
    EXPECT_EQ(loads, 1) << "loaded once per run";
}

// --- How recognition ends ---

struct RecognitionRow {
    const char* name = "";
    bool privacy = false;
    double seconds = 3;
    std::deque<Scripted<FakeDictationEngines::CloudResult>> uploads = {};
    std::deque<Scripted<FakeDictationEngines::Text>> filePasses = {};
    double fileSeconds = 3;
    // Expected:
    Kind status = Kind::Idle;
    QString statusText = {};
    QStringList calls = {};
    std::optional<QString> engineLine = std::nullopt;    // none: no history text
    std::optional<QString> cloudSentLine = std::nullopt; // none: no cloudsent line
    std::optional<QString> finalText = std::nullopt;
    QString logLine = {}; // a fragment the log must hold
    std::optional<QString> lastText = std::nullopt; // the menu's line: the text, then what became of it
};

FakeDictationEngines::CloudResult cloudError(ElevenLabsEngineError::Kind kind)
{
    return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::of(kind)));
}

FakeDictationEngines::Text deviceText(const QString& text) { return text; }

TEST_F(SessionTest, EveryWayRecognitionEnds)
{
    using C = FakeDictationEngines;
    const QString noKey = ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::MissingApiKey).description();
    const QString http = CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})).description();
    const std::vector<RecognitionRow> rows = {
        {.name = "cloud text",
         .uploads = {{0ms, C::cloudText(QStringLiteral("こんにちは"))}},
         .calls = {QStringLiteral("upload")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QStringLiteral("こんにちは")},
        {.name = "privacy mode switched on while recording: the file on the device, nothing uploaded",
         .privacy = true,
         .filePasses = {{0ms, deviceText(QStringLiteral("端末で認識"))}},
         .calls = {QStringLiteral("file")},
         .engineLine = QStringLiteral("apple"),
         .finalText = QStringLiteral("端末で認識")},
        {.name = "privacy mode with an empty file: no pass, an empty text",
         .privacy = true,
         .fileSeconds = 0,
         .calls = {},
         .lastText = QStringLiteral("（聞き取れませんでした）")},
        {.name = "an empty cloud result retried on the device",
         .uploads = {{0ms, C::cloudText(QStringLiteral(" \n"))}},
         .filePasses = {{0ms, deviceText(QStringLiteral("  やり直しの文字 "))}},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .engineLine = QStringLiteral("apple"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QStringLiteral("やり直しの文字"),
         .logLine = QStringLiteral("クラウド認識が空 → 端末内でやり直し: 10字を回復（録音 3.0秒）")},
        {.name = "an empty cloud result of a 0.8 s recording is not retried",
         .seconds = 0.8,
         .uploads = {{0ms, C::cloudText(QString())}},
         .calls = {QStringLiteral("upload")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QString()},
        {.name = "a retry that finds nothing keeps the cloud's empty text",
         .uploads = {{0ms, C::cloudText(QString())}},
         .filePasses = {{0ms, unexpected(C::failed(QStringLiteral("x")))}},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QString(),
         .logLine = QStringLiteral("端末内でやり直したが、こちらも空（録音 3.0秒）")},
        {.name = "a missing key: nothing sent, rescued on the device",
         .uploads = {{0ms, cloudError(ElevenLabsEngineError::Kind::MissingApiKey)}},
         .filePasses = {{0ms, deviceText(QStringLiteral("救出した文字"))}},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .engineLine = QStringLiteral("apple"),
         .finalText = QStringLiteral("救出した文字"),
         .logLine = QStringLiteral("クラウド認識に失敗（ElevenLabs APIキー未登録）→ 端末内で拾い直し: 6字を回復"),
         // No field had the caret: the text, then each thing that happened to it.
         .lastText = QStringLiteral("救出した文字（入力欄にカーソルがなかったためコピーしました。Ctrl+Vで貼り付け）"
                                    "（クラウド認識が使えなかったので、オンデバイスで認識しました）")},
        {.name = "a missing key and a rescue that finds nothing: the key error, no history",
         .uploads = {{0ms, cloudError(ElevenLabsEngineError::Kind::MissingApiKey)}},
         .filePasses = {{0ms, deviceText(QStringLiteral(" "))}},
         .status = Kind::Error,
         .statusText = noKey,
         .calls = {QStringLiteral("upload"), QStringLiteral("file")}},
        {.name = "a server error of a short recording: the error, the placeholder history",
         .seconds = 0.5,
         .uploads = {{0ms, unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(500, {})))}},
         .status = Kind::Error,
         .statusText = http,
         .calls = {QStringLiteral("upload")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QString()},
        {.name = "a dropped number filled from the device",
         .uploads = {{0ms, C::cloudText(QStringLiteral("番目の会議室"))}},
         .filePasses = {{0ms, deviceText(QStringLiteral("3番目の会議室"))}},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QStringLiteral("3番目の会議室"),
         .logLine = QStringLiteral("数の抜けを端末内の認識から補った（1か所）")},
        {.name = "a dropped number the device cannot fill",
         .uploads = {{0ms, C::cloudText(QStringLiteral("番目の会議室"))}},
         .filePasses = {{0ms, unexpected(C::failed(QStringLiteral("x")))}},
         .calls = {QStringLiteral("upload"), QStringLiteral("file")},
         .engineLine = QStringLiteral("elevenlabs"),
         .cloudSentLine = QStringLiteral("scribe"),
         .finalText = QStringLiteral("番目の会議室"),
         .logLine = QStringLiteral("突き合わせが合わず補わなかった")},
    };
    for (const RecognitionRow& row : rows) {
        SCOPED_TRACE(row.name);
        engines.uploads = row.uploads;
        engines.filePasses = row.filePasses;
        engines.calls.clear();
        duration.seconds = row.fileSeconds;
        dir.remove();
        ASSERT_TRUE(QDir().mkpath(dir.path()));
        QFile::remove(DiagnosticLog::path());
        AppController& c = ready();
        record(c, row.seconds);
        // Switched on during a cloud recording: the recording stays on the device.
        c.settings().setFullyOnDevice(row.privacy);
        c.session().toggle();
        EXPECT_EQ(c.status().kind, row.status) << c.status().text.toStdString() << c.lastText().toStdString();
        if (!row.statusText.isEmpty()) {
            EXPECT_EQ(c.status().text, row.statusText);
        }
        if (row.status == Kind::Error) {
            // A failure is never silent: the panel stays up with the reason,
            // and the history names it beside the recording.
            EXPECT_EQ(shownPhase(), WaveformPanelPhase::notice(c.status().text));
            if (const auto wav = lastWav()) {
                EXPECT_EQ(HistoryFailureNote::read(*wav), c.status().text);
            }
        }
        EXPECT_EQ(engines.calls, row.calls) << engines.calls.join(u'|').toStdString();
        const auto text = sidecar();
        if (!row.engineLine) {
            EXPECT_FALSE(text.has_value()) << text.value_or(QString()).toStdString();
        } else if (text) {
            const HistoryText::Parsed parsed = HistoryText::parse(*text);
            EXPECT_EQ(parsed.engine, row.engineLine);
            EXPECT_EQ(parsed.cloudSent, row.cloudSentLine);
            EXPECT_EQ(parsed.finalText.value_or(QString()), row.finalText.value_or(QString()));
        } else {
            ADD_FAILURE() << "no history text";
        }
        if (!row.logLine.isEmpty()) {
            EXPECT_TRUE(logHas(row.logLine)) << logLines().join(u'\n').toStdString();
        }
        if (row.lastText) {
            EXPECT_EQ(c.lastText(), *row.lastText);
        }
        EXPECT_EQ(c.session().runningFinishTasks(), 0);
        c.settings().setFullyOnDevice(false); // stored: the next row starts without it
        controller.reset();
    }
}

TEST_F(SessionTest, AMissingRecordingHasItsOwnError)
{
    AppController& c = ready(EngineKind::OnDevice);
    engines.sessionError = FakeDictationEngines::failed(QStringLiteral("unused"));
    // A voice measurement records no file; with no live session either, only the missing file is left.
    c.setStatus(Status::recording());
    c.session().finishRecording();
    EXPECT_EQ(c.status(), Status::error(QStringLiteral("録音ファイルがないため認識できませんでした（もう一度お試しください）")));
}

// The dictation has landed by the time its history text is written, so a
// failed write can only be logged: the file error, never the text.
TEST_F(SessionTest, AHistoryTextThatCannotBeWrittenIsLoggedWithoutItsText)
{
    ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/blocked.txt")));
    writeHistoryText(dir.path() + QStringLiteral("/blocked.wav"), QStringLiteral("final: 口座番号は秘密\n"));
    EXPECT_TRUE(logHas(QStringLiteral("履歴テキストを書き込めませんでした"))) << logLines().join(u'\n').toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("秘密")));
}

// --- Time limits ---

TEST_F(SessionTest, TheCloudUploadGetsThirtySeconds)
{
    engines.uploads.push_back({31s, FakeDictationEngines::cloudText(QStringLiteral("遅すぎる"))});
    AppController& c = ready();
    dictate(c, 0.8); // too short for the rescue on the device
    clock.advance(29'999ms);
    EXPECT_EQ(c.status().kind, Kind::Processing);
    clock.advance(1ms);
    EXPECT_EQ(c.status(), Status::error(RecognitionTimeout::description())) << "the cloud's own: trying again may do";
    EXPECT_TRUE(logHas(QStringLiteral("認識がタイムアウトした（ElevenLabs）: クラウドへの送信が上限の30秒を過ぎた")))
        << logLines().join(u'\n').toStdString();
    // A time-out is no pre-send error: the audio may have reached the service.
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).cloudSent, QStringLiteral("scribe"));
    EXPECT_TRUE(lastWav().has_value()) << "the recording is kept";
}

TEST_F(SessionTest, TheLiveSessionGetsTenSeconds)
{
    engines.ready = true;
    engines.sessionFinal = {11s, QStringLiteral("遅い")};
    AppController& c = ready(EngineKind::OnDevice);
    dictate(c);
    clock.advance(9'999ms);
    EXPECT_EQ(c.status().kind, Kind::Processing);
    clock.advance(1ms);
    // On this computer trying again alone would time out again: the text says what to change.
    EXPECT_EQ(c.status(), Status::error(RecognitionTimeout::onDeviceDescription()));
    for (const QString& advice : {QStringLiteral("「自動」"), QStringLiteral("GPU"), QStringLiteral("小さい音声モデル")})
        EXPECT_TRUE(c.status().text.contains(advice)) << advice.toStdString();
    // Fewer threads time out more often under load (the README's figures): never advised.
    EXPECT_FALSE(c.status().text.contains(QStringLiteral("減らす"))) << c.status().text.toStdString();
    EXPECT_TRUE(engines.calls.contains(QStringLiteral("session.cancel")));
    EXPECT_FALSE(sidecar().has_value()) << "nothing left the device";
    EXPECT_TRUE(logHas(QStringLiteral("認識がタイムアウトした（端末内(whisper.cpp)）: 端末内の認識が上限の10秒を過ぎた")))
        << logLines().join(u'\n').toStdString();
    EXPECT_EQ(HistoryFailureNote::read(*lastWav()), QStringLiteral("認識がタイムアウトしました"))
        << "the history keeps the reason and the recording, for 再認識";
}

// The menu's status row shows a failed dictation's error until something
// the user did next went well: here the same recording recognised again.
TEST_F(SessionTest, ASuccessAfterAFailedDictationEndsItsError)
{
    engines.ready = true;
    engines.sessionFinal = {11s, QStringLiteral("遅い")};
    AppController& c = ready(EngineKind::OnDevice);
    dictate(c);
    clock.advance(10s);
    ASSERT_EQ(c.status().kind, Kind::Error);
    ASSERT_TRUE(lastWav().has_value());

    // An emoji that landed in a field is a success too.
    accessibility.focusOn(textField());
    c.insertFromEmojiPalette(QStringLiteral("😀"));
    ASSERT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep) << c.lastText().toStdString();
    EXPECT_EQ(c.status(), Status::idle());

    // As is a recording recognised again from the history.
    dictate(c);
    clock.advance(10s);
    ASSERT_EQ(c.status().kind, Kind::Error);
    engines.filePasses.push_back({1s, FakeDictationEngines::Text(QStringLiteral("もう一度の文"))});
    c.historyRecognition().recognize(*lastWav());
    for (int i = 0; i < 100 && c.historyRecognition().running(); ++i)
        clock.advance(100ms);
    ASSERT_EQ(c.historyRecognition().lastOutcome(), HistoryRecognition::kCopiedText);
    EXPECT_EQ(c.status(), Status::idle());
}

TEST_F(SessionTest, AFilePassGetsOneHundredTwentySeconds)
{
    engines.filePasses.push_back({121s, QStringLiteral("遅い")});
    AppController& c = ready();
    record(c);
    c.settings().setFullyOnDevice(true);
    c.session().toggle();
    EXPECT_EQ(c.status(), Status::processing(QStringLiteral("プライバシーモードのため、オンデバイスで認識中…")));
    clock.advance(119'999ms);
    EXPECT_EQ(c.status().kind, Kind::Processing);
    clock.advance(1ms);
    EXPECT_EQ(c.status(), Status::error(RecognitionTimeout::onDeviceDescription()));
}

// --- The cancel window ---

TEST_F(SessionTest, EscWithinThreeSecondsOfTheStopKeepsTheTextOut)
{
    engines.uploads.push_back({5s, FakeDictationEngines::cloudText(QStringLiteral("入れない文字"))});
    AppController& c = ready();
    dictate(c);
    clock.advance(2'900ms);
    ASSERT_TRUE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));
    c.escapePressed();
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_EQ(c.lastText(), QStringLiteral("（Esc で取り消しました。文字は挿入していません）"));
    EXPECT_FALSE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));

    clock.advance(3s); // the upload answers; the task sees its cancel
    for (auto& job : std::exchange(backgroundJobs, {}))
        job();
    EXPECT_EQ(c.session().runningFinishTasks(), 0);
    EXPECT_EQ(c.lastText(), QStringLiteral("（Esc で取り消しました。文字は挿入していません）"));
    EXPECT_EQ(pasteboard.changeCount(), 0) << "nothing was pasted";
    // The audio went to the cloud: only that fact is kept, the recording is not.
    EXPECT_FALSE(lastWav().has_value());
    EXPECT_EQ(sidecar(), QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n"));
    EXPECT_TRUE(logHas(QStringLiteral("取り消した確定の後始末（痕跡あり・音声削除）")));
}

TEST_F(SessionTest, EscAfterThreeSecondsIsNotEvenTaken)
{
    engines.uploads.push_back({5s, FakeDictationEngines::cloudText(QStringLiteral("入る文字"))});
    AppController& c = ready();
    dictate(c);
    clock.advance(3'100ms);
    EXPECT_FALSE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));
    EXPECT_EQ(c.escapeAction().kind, AppController::EscapeAction::Kind::None);
    c.escapePressed();
    clock.advance(2s);
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("入る文字")));
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).finalText, QStringLiteral("入る文字"));
}

TEST_F(SessionTest, EscIsLeftToTheSiblingWhileItHoldsTheMicrophone)
{
    engines.uploads.push_back({2s, FakeDictationEngines::cloudText(QStringLiteral("入る文字"))});
    AppController& c = ready();
    dictate(c);
    notifications.setRunning(MicSessionBridge::siblingApplication, true);
    notifications.deliver(MicSessionBridge::peerBeginName, MicSessionBridge::siblingApplication);
    EXPECT_EQ(c.escapeAction().kind, AppController::EscapeAction::Kind::YieldToPeer);
    c.escapePressed();
    EXPECT_FALSE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0)) << "the next Esc reaches the sibling";
    EXPECT_TRUE(logHas(QStringLiteral("Esc を Quorlin へ譲った（取り消し窓は閉じる）")));
    clock.advance(2s);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("入る文字"))) << "the dictation goes on";
}

TEST_F(SessionTest, AnEarlierTimerNeverClosesALaterWindow)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("一つ目"))});
    engines.uploads.push_back({10s, FakeDictationEngines::cloudText(QStringLiteral("二つ目"))});
    AppController& c = ready();
    dictate(c, 1); // ends at once
    record(c, 1);
    c.session().toggle();                             // the second stop, 1 s after the first
    const auto second = c.session().cancellableFinishID();
    ASSERT_TRUE(second.has_value());
    clock.advance(2'500ms);                 // the first window's 3 s have passed
    EXPECT_EQ(c.session().cancellableFinishID(), second);
    clock.advance(600ms);                   // and now the second's
    EXPECT_FALSE(c.session().cancellableFinishID().has_value());
}

TEST_F(SessionTest, EscBetweenFormattedLinesSendsNoFurtherLine)
{
    claudeKey = true;
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("一行目はとても長い文章になります\n二行目もとても長い文章になります"))});
    engines.claude.push_back({2s, QStringLiteral("一行目。")});
    engines.claude.push_back({0ms, QStringLiteral("二行目。")});
    defaults.setString(QStringLiteral("formatterEngine"), QStringLiteral("claude"));
    AppController& c = ready();
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    dictate(c);
    EXPECT_EQ(c.status(), Status::processing(QStringLiteral("整形中…")));
    clock.advance(1s);
    c.escapePressed();
    clock.advance(2s);
    for (auto& job : std::exchange(backgroundJobs, {}))
        job();
    EXPECT_EQ(engines.calls.filter(QStringLiteral("claude:")).size(), 1) << engines.calls.join(u'|').toStdString();
    EXPECT_EQ(sidecar(), QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe,claude\nfinal: \n"));
}

// --- Password fields ---

TEST_F(SessionTest, APasswordFieldKeepsTheDictationOnTheDeviceAndNothingBehind)
{
    secureProbe = true;
    engines.ready = true;
    engines.sessionFinal = {0ms, QStringLiteral("ひみつ")};
    AppController& c = ready();
    record(c);
    EXPECT_TRUE(c.session().choices().secureField);
    EXPECT_EQ(c.session().choices().privacy, PrivacyStatus::onDevice());
    EXPECT_TRUE(engines.calls.contains(QStringLiteral("makeSession")));
    EXPECT_TRUE(logHas(QStringLiteral("パスワード欄のため")));
    c.session().toggle();
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_FALSE(engines.calls.contains(QStringLiteral("upload")));
    EXPECT_TRUE(historyFiles().isEmpty()) << historyFiles().join(u' ').toStdString();
}

TEST_F(SessionTest, APasswordDictationThatFailsLeavesNoRecordingEither)
{
    secureProbe = true;
    engines.ready = true;
    engines.sessionFinal = {0ms, unexpected(FakeDictationEngines::failed(QStringLiteral("失敗"),
                                                                         QStringLiteral("on-device: failed to decode")))};
    AppController& c = ready();
    dictate(c);
    EXPECT_EQ(c.status(), Status::error(QStringLiteral("失敗")));
    EXPECT_TRUE(historyFiles().isEmpty());
    // The log names the recogniser in this program's words, not by its stored
    // value, and the cause the recogniser gave.
    EXPECT_TRUE(logHas(QStringLiteral("認識に失敗した（端末内(whisper.cpp)）: on-device: failed to decode")))
        << logLines().join(u'\n').toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("apple")));
}

// A password field's text goes nowhere but the field, however the insertion
// ends: not into the menu, a notice, the panel, the history, the log or the
// undo, nor into the report of an insertion that did not land. Only a field
// the start's probe found to be one counts: a probe that answered late, or
// could not tell (accessibility off, a program it cannot see), leaves an
// ordinary dictation.
TEST_F(SessionTest, APasswordDictationsTextGoesNowhereButTheField)
{
    using Path = TextInserter::InsertionPath;
    const QString secret = QStringLiteral("ひみつのことば");
    const auto image = [this] {
        pasteboard.copyByOtherProgram({{QStringLiteral("image/png"), QByteArray("\x89PNG", 4)}});
    };
    const auto copied = [this] { pasteboard.copyTextByOtherProgram(QStringLiteral("まえのコピー")); };
    const auto passwordField = [this] { accessibility.focusOn(FakeElement::withRole(AccessibleRole::PasswordField)); };
    const auto textField = [this] {
        auto e = FakeElement::withRole(AccessibleRole::TextField);
        e->settable = true;
        e->characters = 0;
        e->range = TextRange{0, 0};
        accessibility.focusOn(e);
    };
    const auto terminal = [this] { accessibility.focusOn(FakeElement::withRole(AccessibleRole::Terminal)); };
    // An editing area that is no text field: a drawing, a code editor.
    const auto canvas = [this] { accessibility.focusOn(FakeElement::withRole(AccessibleRole::Other)); };
    const auto noField = [this] { accessibility.focusFails(Accessibility::FocusError::Other); };
    const auto allowed = [this] { controller->settings().addUnverifiedPasteApp(QStringLiteral("org.example.editor")); };
    const auto untrusted = [this] { accessibility.trusted = false; };
    // What the start's probe answered.
    enum class Probe { Password, NotPassword, Late, CouldNotTell };
    struct Row {
        const char* name;
        std::vector<std::function<void()>> arrange; // the field and the clipboard at the insertion
        Path path;
        Probe probe = Probe::Password;
        QString spoken = {};    // after the secret
        std::optional<QString> clipboardAfterAMinute = {};
    };
    const std::vector<Row> rows = {
        // The inserter sees the password field: a concealed copy for a minute.
        {"password field, text copied", {copied, passwordField}, Path::SecureField, Probe::Password, {},
         QStringLiteral("まえのコピー")},
        {"password field, image copied", {image, passwordField}, Path::SecureField, Probe::Password, {}, QString()},
        {"password field the start did not see", {copied, passwordField}, Path::SecureField, Probe::NotPassword, {},
         QStringLiteral("まえのコピー")},
        // The focus moved on after the start: every other way an insertion ends.
        {"a text field: pasted, not seen to land", {copied, textField}, Path::TextFieldPasted},
        {"a text field, image copied: typed, not seen to land", {image, textField}, Path::TextFieldTypedUnborrowed},
        {"a canvas, text copied", {copied, canvas}, Path::CanvasTypedWithCopy},
        {"a canvas, image copied", {image, canvas}, Path::CanvasTypedNoCopy},
        {"a terminal", {copied, terminal}, Path::TerminalTyped},
        {"a terminal, a line break: pasted", {copied, terminal}, Path::TerminalPasted, Probe::Password,
         QStringLiteral("\nです")},
        {"a terminal, a line break, image copied: nothing typed", {image, terminal}, Path::TerminalPasteRefused,
         Probe::Password, QStringLiteral("\nです")},
        {"no field", {copied, noField}, Path::NoTarget},
        {"no field, image copied: nothing written", {image, noField}, Path::NoTarget},
        {"no permission", {copied, untrusted}, Path::NoPermission},
        {"a paste the user allowed", {copied, noField, allowed}, Path::UnverifiedPasteRestored},
        {"a paste the user allowed, image copied", {image, noField, allowed}, Path::UnverifiedPasteHeldVisible},
        {"the spoken copy command", {copied, passwordField}, Path::CopyOnly, Probe::Password,
         QStringLiteral("アットマークコピー")},
        // No password field was found: an ordinary dictation, recognised in
        // the cloud, its text in the menu, the undo and the history.
        {"probe late: ordinary", {copied, textField}, Path::TextFieldPasted, Probe::Late},
        {"probe could not tell: ordinary", {copied, textField}, Path::TextFieldPasted, Probe::CouldNotTell},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString& f : historyFiles())
            QFile::remove(dir.path() + QStringLiteral("/history/") + f);
        QFile::remove(DiagnosticLog::path());
        accessibility.trusted = true;
        secureProbe = row.probe == Probe::Late ? std::nullopt : std::optional<bool>(row.probe == Probe::Password);
        probeCannotTell = row.probe == Probe::CouldNotTell;
        const bool ordinary = row.probe == Probe::Late || row.probe == Probe::CouldNotTell;
        engines.calls.clear();
        engines.ready = true;
        engines.partial = {};
        const QString spoken = secret + row.spoken;
        engines.sessionFinal = {0ms, spoken};
        engines.uploads = {{0ms, FakeDictationEngines::cloudText(spoken)}};
        AppController& c = ready();
        QStringList shown; // every menu line, notice and status of the dictation
        QObject::connect(&c, &AppController::lastTextChanged, [&] { shown << c.lastText(); });
        QObject::connect(&c, &AppController::insertNoticeChanged, [&] { shown << c.insertNotice().value_or(QString()); });
        QObject::connect(&c, &AppController::statusTextChanged, [&] { shown << c.statusLine(); });
        if (row.probe == Probe::Late) {
            c.session().toggle();
            ASSERT_TRUE(waitFor([&] {
                clock.advance(250ms); // until the probe's limit has passed
                return c.status().kind == Kind::Recording;
            }, 3000)) << c.statusLine().toStdString();
            speak();
            clock.advance(3s);
        } else {
            record(c);
        }
        // The panel shows nothing of what is spoken into a password field
        // (once the start saw it: a field found only at the insertion was
        // not known to be one while the user spoke).
        if (engines.partial) {
            engines.partial(secret);
            QCoreApplication::processEvents();
        }
        const QString liveText = panel.model().liveText();
        if (row.probe == Probe::Password)
            shown << liveText;
        for (const auto& arrange : row.arrange)
            arrange();
        c.session().toggle();
        ASSERT_EQ(c.status(), Status::idle()) << c.statusLine().toStdString();
        clock.advance(10s); // the checks of a paste or typing
        shown << c.lastText() << c.insertNotice().value_or(QString());
        clock.advance(60s);
        if (row.clipboardAfterAMinute) {
            EXPECT_EQ(pasteboard.text().value_or(QString()), *row.clipboardAfterAMinute);
        }

        EXPECT_TRUE(logHas(QStringLiteral("挿入: 経路=") + TextInserter::label(row.path)))
            << logLines().join(u'\n').toStdString();
        if (ordinary) {
            EXPECT_FALSE(c.session().choices().secureField);
            EXPECT_NE(c.session().choices().privacy, PrivacyStatus::onDevice());
            EXPECT_TRUE(engines.calls.contains(QStringLiteral("upload"))) << engines.calls.join(u'|').toStdString();
            EXPECT_FALSE(logHas(QStringLiteral("パスワード欄のため")));
            EXPECT_EQ(logHas(QStringLiteral("パスワード欄かどうかの確認が間に合わなかった（パスワード欄ではないとして続ける）")),
                      row.probe == Probe::Late);
            EXPECT_TRUE(liveText.contains(secret)) << liveText.toStdString();
            EXPECT_TRUE(c.lastText().contains(secret)) << c.lastText().toStdString();
            EXPECT_TRUE(c.insertionUndo().lastInserted().value_or(QString()).contains(secret));
            EXPECT_TRUE(lastWav().has_value()) << "the recording is kept";
            EXPECT_TRUE(sidecar().value_or(QString()).contains(secret)) << sidecar().value_or(QString()).toStdString();
            controller.reset();
            clock.advance(5s);
            continue;
        }
        for (const QString& line : shown)
            EXPECT_FALSE(line.contains(QStringLiteral("ひみつ"))) << line.toStdString();
        for (const QString& line : logLines())
            EXPECT_FALSE(line.contains(QStringLiteral("ひみつ"))) << line.toStdString();
        EXPECT_FALSE(lastWav().has_value());
        for (const QString& f : historyFiles()) {
            QFile file(dir.path() + QStringLiteral("/history/") + f);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("ひみつ"))) << f.toStdString();
        }
        EXPECT_EQ(c.insertionUndo().lastInserted(), std::nullopt);
        EXPECT_EQ(c.insertionUndo().lastAttemptedInsertion(), std::nullopt);
        controller.reset();
        clock.advance(5s);
    }
}

// The microphone counts as taken from before the recorder starts (it may
// take seconds to open the device): the sibling is told, Esc is taken and the
// panel shows the recording already; the output is not muted over the start
// tone to come.
TEST_F(SessionTest, AStartHoldingTheMicrophoneShowsRecordingAndTellsTheSibling)
{
    secureProbe.reset(); // once running, the start waits for the password probe with the microphone open
    AppController& c = ready();
    c.settings().setMuteWhileRecording(true);
    audioInput.holdStarts();
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return audioInput.isStartWaiting(); }, 3000));
    for (const char* moment : {"the recorder still starting", "the recorder running"}) {
        SCOPED_TRACE(moment);
        EXPECT_TRUE(c.session().micHeldForStart());
        EXPECT_TRUE(bridge.isSessionAnnounced());
        EXPECT_TRUE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));
        EXPECT_EQ(shownPhase(), WaveformPanelPhase::recording());
        // Whatever the status says meanwhile.
        c.setStatus(Status::error(QStringLiteral("x")));
        EXPECT_EQ(shownPhase(), WaveformPanelPhase::recording());
        EXPECT_TRUE(bridge.isSessionAnnounced());
        if (audioInput.isStartWaiting()) {
            clock.advance(1s);
            EXPECT_FALSE(muter.isEngaged()) << "the start tone has not played yet";
            audioInput.release();
            ASSERT_TRUE(waitFor([&] { return audioInput.isCapturing(); }, 3000));
            QCoreApplication::processEvents();
        }
    }
    clock.advance(1s);
    EXPECT_TRUE(muter.isEngaged()) << "once the start tone has played";
}

} // namespace
} // namespace veskaro::testing
