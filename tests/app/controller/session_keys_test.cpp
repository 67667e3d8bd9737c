// SPDX-License-Identifier: MIT
// What rides on a dictation: hold-to-talk, stops asked for during a start,
// the typing-speed measurement, undo, insertions that did not land, the
// formatting step, the emoji list, the live preview and copy-latest.
#include "session_fixture.h"

#include "core/dictionary/snippet_store.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/files.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "core/shell/application_identity.h"
#include "core/text/emoji_palette_trigger.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;
using Kind = AppController::Status::Kind;
using ApplicationIdentity::LinuxIdentity;

// Drives whole dictations through AppController with scripted engines and fake devices, and checks
// what the user is left with: status, menu line, notice, clipboard, keys sent, undo and history
// text. A typical test queues the recogniser's answer, builds the controller with ready(),
// records, stops and moves the virtual clock past the delays. Tables repeat this per row and have
// to put back the queues, history files and fakes that outlive a row. textField gives such tests
// an empty, writable field whose pid is that of the fixture's front application, 4242, so that a
// text has somewhere to land.
std::shared_ptr<FakeElement> textField()
{
    auto e = FakeElement::withRole(AccessibleRole::TextField);
    e->settable = true;
    e->characters = 0;
    e->range = TextRange{0, 0};
    e->pid = 4242;
    return e;
}

// 0.3 s is the boundary and belongs to the finishing side: 0.29 s drops the recording and goes
// idle, 0.3 s goes on to recognition. The held time is handed to pushToTalkReleased as a number,
// so the test need not move the clock for it.
TEST_F(SessionTest, AShortHoldDropsTheRecordingALongerOneFinishesIt)
{
    struct Row {
        const char* name;
        double held;
        Kind after;
        bool shortHoldLine;
    };
    const std::vector<Row> rows = {
        {"0.29 s: cancelled", 0.29, Kind::Idle, true},
        {"0.3 s: finished", 0.3, Kind::Processing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Assigned, not appended: the cancelled row leaves its upload unused, and it would
        // otherwise be served to the next row. The 10 s delay keeps the finished row in Processing
        // while its status is checked.
        engines.uploads = {{10s, FakeDictationEngines::cloudText(QStringLiteral("長押し"))}};
        // The log outlives the controller; without this the line from the first row would still be
        // found in the second, which expects none.
        QFile::remove(DiagnosticLog::path());
        AppController& c = ready();
        c.settings().setPushToTalkEnabled(true);
        c.session().pushToTalkPressed();
        ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
        EXPECT_TRUE(c.session().pttRecording());
        speak();
        c.session().pushToTalkReleased(row.held);
        EXPECT_EQ(c.status().kind, row.after);
        EXPECT_EQ(logHas(QStringLiteral("録音を取り消した（長押しが")), row.shortHoldLine);
        // Past the 10 s answer, so the finished dictation is over before its controller goes.
        clock.advance(11s);
        c.settings().setPushToTalkEnabled(false);
        controller.reset();
    }
}

// A stop during the start is remembered, not lost: the second toggle leaves Finish pending, and it
// runs once the released microphone lets the recording begin, so session.finish is called without
// a third key press.
TEST_F(SessionTest, AStopAskedForWhileTheMicrophoneOpensIsCarriedOutOnceRecording)
{
    engines.ready = true;
    engines.sessionFinal = {0ms, QStringLiteral("開始中に止めた")};
    AppController& c = ready(EngineKind::OnDevice);
    // The recorder takes a second to open the device: the microphone already
    // counts as taken, so the keys are not lost meanwhile.
    audioInput.holdStarts();
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return audioInput.isStartWaiting(); }, 3000));
    // Esc already means cancelling the recording while the device is still opening.
    EXPECT_EQ(c.escapeAction().kind, AppController::EscapeAction::Kind::CancelRecording);
    c.session().toggle(); // the start holds the microphone: the stop waits for it
    EXPECT_EQ(c.session().pendingAction(), DictationSession::PendingAction::Finish);
    // This second is the 1.00 that the log line gives for the microphone; the other steps take no
    // virtual time and show 0.00. No sound is delivered in this test, which is why the line says
    // that the first one has not arrived.
    clock.advance(1s);
    audioInput.release();
    ASSERT_TRUE(waitFor([&] { return engines.calls.contains(QStringLiteral("session.finish")); }, 3000))
        << c.statusLine().toStdString();
    ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); }, 3000)) << c.statusLine().toStdString();
    EXPECT_TRUE(c.lastText().contains(QStringLiteral("開始中に止めた"))) << c.lastText().toStdString();
    // A start of a second or more says where the time went, and that the
    // key was released before the start tone.
    EXPECT_TRUE(logHas(QStringLiteral("録音の開始に 1.00 秒（入口 0.00 / モデル待ち 0.00 / マイク起動 1.00 / 文脈待ち 0.00 / 認識セッション 0.00）・最初の音はまだ届いていない・鳴る前に指は離れていた")))
        << logLines().join(u'\n').toStdString();
}

// The wait for the model is bounded: at 4.95 s no device has been opened, at 5.05 s the recording
// starts although the model, 60 s away, is still not ready.
TEST_F(SessionTest, AStartWaitsUpToFiveSecondsForTheSpeechModel)
{
    slowSpeech.delay = 60s; // the model is still being prepared
    defaults.setString(QStringLiteral("engineKind"), QStringLiteral("apple"));
    // make() and not ready(), which would wait for the preparation to end.
    AppController& c = make();
    clock.runDue();
    ASSERT_TRUE(c.startup().isEnginePreparing());
    c.session().toggle();
    clock.advance(4'950ms);
    // A condition that never holds: it keeps the event loop running for 50 ms of real time, so
    // that a start made too early would show.
    waitFor([] { return false; }, 50);
    EXPECT_TRUE(audioInput.opened().empty()) << "still waiting for the model";
    clock.advance(100ms);
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    // 5.00 and not 5.05: the wait ended at its deadline, within the last 100 ms step.
    EXPECT_TRUE(logHas(QStringLiteral(" / モデル待ち 5.00 / "))) << logLines().join(u'\n').toStdString();
}

// The refusal comes at once: startVoiceMeasurement returns false and has already called the
// failure callback when it does. The callback gets the short reason, the status the same reason
// with the advice to try again, and no input device is opened.
TEST_F(SessionTest, TheSiblingHoldingTheMicrophoneRefusesTheStart)
{
    AppController& c = ready();
    notifications.setRunning(MicSessionBridge::siblingApplication, true);
    notifications.deliver(MicSessionBridge::peerBeginName, MicSessionBridge::siblingApplication);
    std::optional<QString> failed;
    EXPECT_FALSE(c.session().startVoiceMeasurement({}, [&](const QString& m) { failed = m; }));
    EXPECT_EQ(failed, QStringLiteral("Quorlin がマイクを使用中です"));
    EXPECT_EQ(c.status(), Status::error(QStringLiteral("Quorlin がマイクを使用中です（終わってからもう一度お試しください）")));
    EXPECT_FALSE(c.session().isStartingRecording());
    EXPECT_TRUE(audioInput.opened().empty());
}

// ready() chooses the cloud engine, yet makeSession is noted: a measurement goes to the on-device
// engine, which is why engines.ready is set. Its text reaches the callback, while history and
// clipboard stay untouched.
TEST_F(SessionTest, AVoiceMeasurementHandsItsTextBackAndKeepsNothing)
{
    engines.ready = true;
    engines.sessionFinal = {0ms, QStringLiteral("測定の文章です")};
    AppController& c = ready();
    std::optional<std::pair<QString, double>> finished;
    std::optional<QString> failed;
    ASSERT_TRUE(c.session().startVoiceMeasurement([&](const QString& t, double s) { finished = {t, s}; },
                                        [&](const QString& m) { failed = m; }));
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    EXPECT_TRUE(engines.calls.contains(QStringLiteral("makeSession"))) << "measured on the device";
    c.session().toggle(); // the measurement's own window stops it
    EXPECT_EQ(c.status().kind, Kind::Recording);
    EXPECT_FALSE(c.session().cancellableFinishID().has_value());
    // The only virtual time that the test lets pass while recording, so the callback's duration is
    // exactly 4.0.
    clock.advance(4s);
    c.session().finishRecording();
    EXPECT_FALSE(c.session().cancellableFinishID().has_value()) << "a measurement has no cancel window";
    // Checked without waiting: with a 0 ms answer the callback has run by the time finishRecording
    // returns.
    ASSERT_TRUE(finished.has_value());
    EXPECT_EQ(finished->first, QStringLiteral("測定の文章です"));
    EXPECT_DOUBLE_EQ(finished->second, 4.0);
    EXPECT_FALSE(failed.has_value());
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_TRUE(historyFiles().isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), 0) << "nothing inserted";
    EXPECT_FALSE(c.measurement().armed());
}

// Two ways to stop a measurement: cancelVoiceMeasurement ends it silently, with neither callback
// called, while Esc cancels the recording and hands the failure callback its text.
TEST_F(SessionTest, CancellingAMeasurementCallsNoCallbackACancelledRecordingReportsIt)
{
    engines.ready = true;
    AppController& c = ready();
    int calls = 0;
    std::optional<QString> failed;
    ASSERT_TRUE(c.session().startVoiceMeasurement([&](const QString&, double) { ++calls; }, [&](const QString& m) { failed = m; }));
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    c.session().cancelVoiceMeasurement();
    EXPECT_EQ(c.status(), Status::idle());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(failed.has_value());

    // A start within 0.35 s of a cancel is refused, so time has to move on before the second
    // measurement; the last check, made with no time passed, is that refusal itself.
    clock.advance(1s);
    ASSERT_TRUE(c.session().startVoiceMeasurement([&](const QString&, double) { ++calls; }, [&](const QString& m) { failed = m; }));
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    c.escapePressed();
    EXPECT_EQ(failed, QStringLiteral("測定を中止しました"));
    EXPECT_FALSE(c.session().startVoiceMeasurement({}, {})) << "0.35 s after a cancel the start is refused";
}

// Undo sends its key 120 ms after the request and looks at the front application twice, when asked
// and when the key is due. A wrong application at the request keeps the undo for later; a wrong
// one when the key is due means that nothing is sent.
TEST_F(SessionTest, UndoGoesOnlyToTheApplicationThatReceivedTheText)
{
    accessibility.focusOn(textField());
    // Field, focus and front application agree on 4242, so the undo belongs to that process and
    // the change to 777 below makes them differ.
    accessibility.focusedPid = 4242;
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("取り消す文字"))});
    AppController& c = ready();
    dictate(c);
    ASSERT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep) << c.lastText().toStdString();
    EXPECT_EQ(c.insertionUndo().lastInserted(), QStringLiteral("取り消す文字"));

    // Another application in front: nothing is sent there, the undo stays possible.
    workspace.frontmost->pid = 777;
    c.undoLastInsertion();
    clock.advance(200ms);
    EXPECT_FALSE(keyboard.events.contains(QStringLiteral("undo")));
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep);

    workspace.frontmost->pid = 4242;
    c.undoLastInsertion();
    // The line says so as soon as the undo is accepted, before the key goes out.
    EXPECT_EQ(c.lastText(), QStringLiteral("（直近の入力を取り消しました）"));
    // 119 ms are one too few; the next one makes 120 and sends the key.
    clock.advance(119ms);
    EXPECT_FALSE(keyboard.events.contains(QStringLiteral("undo")));
    clock.advance(1ms);
    EXPECT_EQ(keyboard.events.count(QStringLiteral("undo")), 1);
    c.undoLastInsertion(); // once only
    clock.advance(200ms);
    EXPECT_EQ(keyboard.events.count(QStringLiteral("undo")), 1);
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::None);

    // The user switches applications while the key waits: it is not sent.
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("二つめの文字"))});
    clock.advance(10s);
    dictate(c);
    ASSERT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep) << c.lastText().toStdString();
    c.undoLastInsertion();
    workspace.frontmost->pid = 777;
    // The count is still the 1 from the first undo, so this one sent nothing.
    clock.advance(200ms);
    EXPECT_EQ(keyboard.events.count(QStringLiteral("undo")), 1);
}

// Without the accessibility permission no key can be sent: the user is told
// how to allow it, and the undo waits until then.
TEST_F(SessionTest, UndoWithoutAccessibilityPermissionStaysPossible)
{
    accessibility.focusOn(textField());
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("取り消す文字"))});
    AppController& c = ready();
    dictate(c);
    ASSERT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep) << c.lastText().toStdString();

    // Withdrawn only after the text has landed, so that there is an undo to refuse.
    accessibility.trusted = false;
    c.undoLastInsertion();
    clock.advance(200ms);
    EXPECT_FALSE(keyboard.events.contains(QStringLiteral("undo")));
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("（アクセシビリティ未許可のため取り消せません"))) << c.lastText().toStdString();
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::OneStep);

    // The refusal has not used the undo up: with the permission back, the same one sends its key.
    accessibility.trusted = true;
    c.undoLastInsertion();
    clock.advance(200ms);
    EXPECT_EQ(keyboard.events.count(QStringLiteral("undo")), 1);
}

// Calls insertionDidNotLand directly instead of bringing about a paste that fails. The emoji
// before it gives the menu line a text, which must still stand at its end, while the undo goes:
// nothing landed that could be taken back.
TEST_F(SessionTest, AnInsertionThatDidNotLandSaysWhereTheTextIs)
{
    AppController& c = ready();
    c.insertFromEmojiPalette(QStringLiteral("😀")); // some earlier attempt
    c.insertionDidNotLand(TextInserter::InsertionFailure{true, false});
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::None);
    EXPECT_TRUE(c.lastText().endsWith(QStringLiteral("😀")));
    EXPECT_TRUE(c.insertNotice().has_value());
    EXPECT_TRUE(logHas(QStringLiteral("貼り付けが着かなかった（発話がクリップボードにある=はい）")));
}

// With line breaks in the text the limit counts per line: 短い行 has 3 characters and stays as
// spoken, the second line has 16 and is sent alone, and its answer is joined to the first with the
// break again. A single line of 11 characters is not sent, one of 12 is.
TEST_F(SessionTest, FormattingNeedsTwelveCharactersAndGoesLineByLine)
{
    struct Row {
        const char* name;
        QString recognised;
        QStringList sent;
        QString expectedFinal;
    };
    const std::vector<Row> rows = {
        {"11 characters: not formatted", QStringLiteral("あいうえおかきくけこさ"), {}, QStringLiteral("あいうえおかきくけこさ")},
        {"12 characters: formatted whole", QStringLiteral("あいうえおかきくけこさし"),
         {QStringLiteral("device-format:あいうえおかきくけこさし")}, QStringLiteral("整形済み")},
        {"two lines: only the long one is sent, the break comes back", QStringLiteral("短い行\nこれは十二文字を超える長い行です"),
         {QStringLiteral("device-format:これは十二文字を超える長い行です")}, QStringLiteral("短い行\n整形済み")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engines.calls.clear();
        engines.formatterAvailable = true;
        // One answer for one call: a second call in the row would get the fake's failure and show
        // up in the list of calls.
        engines.onDeviceFormat = {{0ms, QStringLiteral("整形済み")}};
        engines.uploads = {{0ms, FakeDictationEngines::cloudText(row.recognised)}};
        AppController& c = ready();
        c.settings().setSpokenCommandsEnabled(false);
        dictate(c);
        // Filtered, because other entries such as the upload stand in the same list. What is left
        // is compared as a whole, so an extra or missing formatter call fails.
        EXPECT_EQ(engines.calls.filter(QStringLiteral("device-format:")), row.sent);
        EXPECT_TRUE(c.lastText().startsWith(row.expectedFinal)) << c.lastText().toStdString();
        c.settings().setSpokenCommandsEnabled(true);
        controller.reset();
        clock.advance(5s);
    }
}

// The rules ran before formatting: they run again only over a formatter's
// words, or 田中→田中様 would give 田中様様.
TEST_F(SessionTest, LinesNoFormatterAnsweredKeepTheRulesApplyingOnce)
{
    UserDictionary::File rules;
    rules.rules << UserDictionary::Rule{QStringLiteral("田中"), QStringLiteral("田中様"), {}, {}, {}, {}, {}};
    // Saved in the fixture's folder before the controller is made, so the first dictation already
    // has the rule.
    ASSERT_TRUE(UserDictionary(dir.path() + QStringLiteral("/dictionary.json"), defaults, clock, userContent).save(rules));
    struct Row {
        const char* name;
        QString recognised;
        QString expectedFinal;
        int formatterCalls;
    };
    // In the first row both lines stay under twelve characters and none is sent. In the second
    // both are long enough, 17 and 14 characters after the rule, and the failure of one call does
    // not keep the other from being made. Either way 田中 becomes 田中様 once.
    const std::vector<Row> rows = {
        {"every line too short to send", QStringLiteral("田中です\n田中でした"), QStringLiteral("田中様です\n田中様でした"), 0},
        {"every call fails", QStringLiteral("田中さんは明日の会議に出席します\n田中さんは資料も用意します"),
         QStringLiteral("田中様さんは明日の会議に出席します\n田中様さんは資料も用意します"), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        engines.calls.clear();
        engines.formatterAvailable = true;
        engines.onDeviceFormat = {}; // every call fails
        engines.uploads = {{0ms, FakeDictationEngines::cloudText(row.recognised)}};
        AppController& c = ready();
        dictate(c);
        EXPECT_EQ(engines.calls.filter(QStringLiteral("device-format:")).size(), row.formatterCalls);
        EXPECT_TRUE(c.lastText().startsWith(row.expectedFinal)) << c.lastText().toStdString();
        EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).finalText, row.expectedFinal);
        // sidecar() reads the first .txt of the folder, so a leftover from this row could be taken
        // for the next row's.
        for (const QString& f : historyFiles())
            QFile::remove(dir.path() + QStringLiteral("/history/") + f);
        controller.reset();
        clock.advance(5s);
    }
}

// The screen text belongs to the dictation's start and is handed to the formatter in its context.
// The fake notes the context before it sleeps, so it can be checked while Claude's 2 s answer is
// still out.
TEST_F(SessionTest, TheFormatterGetsTheScreenOfItsOwnStart)
{
    claudeKey = true;
    defaults.setBool(QStringLiteral("deepContextEnabled"), true);
    ScreenContext seen;
    seen.appName = QStringLiteral("メール");
    screen = seen;
    // Longer than 19 characters: the formatter's full stop stays.
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("これは二十文字を確実に超えるとても長い文章になります"))});
    engines.claude.push_back({2s, QStringLiteral("整形。")});
    AppController& c = ready();
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    dictate(c);
    ASSERT_EQ(engines.contexts.size(), 1u);
    EXPECT_EQ(engines.contexts[0].screenContext, seen.promptText());
    clock.advance(2s);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("整形。")));
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).claude, QStringLiteral("整形。"));
    // Both services are on record, in the order they were used: the speech, then the text.
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).cloudSent, QStringLiteral("scribe,claude"));
}

// The dictated sentence is taken as a command: the palette opens on the category for 動物, and the
// menu line reports that in place of a text.
TEST_F(SessionTest, AnEmojiListRequestOpensThePalette)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("動物の絵文字一覧を見せて"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_EQ(palette.shown, QStringList{QStringLiteral("animals")});
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("（絵文字一覧"))) << c.lastText().toStdString();
    EXPECT_TRUE(c.lastText().endsWith(QStringLiteral("を開きました）")));
    // Esc is registered as a global key while the palette is open and given back once it has
    // closed, or other programs would go on missing the key.
    EXPECT_TRUE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0)) << "Esc now closes the palette";
    c.escapePressed();
    EXPECT_FALSE(palette.open);
    EXPECT_FALSE(globalHotKeys.isRegistered(HotkeyKey::Escape, 0));
}

// The handler the program passed to openSession is called here as a recogniser would call it. The
// panel shows the text after conversion, not the raw partial, and when the preview is off the
// program passes an empty handler.
TEST_F(SessionTest, ThePreviewShowsTheConvertedPartialText)
{
    engines.ready = true;
    AppController& c = ready(EngineKind::OnDevice);
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    ASSERT_TRUE(engines.partial);
    engines.partial(QStringLiteral("動物の絵文字一覧"));
    ASSERT_TRUE(waitFor([&] { return !panel.model().liveText().isEmpty(); }, 2000));
    EXPECT_TRUE(panel.model().liveText().endsWith(QStringLiteral("〕"))) << panel.model().liveText().toStdString();

    c.escapePressed();
    // Gets past the 0.35 s after a cancel in which a start is refused.
    clock.advance(1s);
    c.settings().setLivePreviewEnabled(false);
    // Emptied so that the first session's handler cannot be mistaken for one given to the second.
    engines.partial = {};
    c.session().toggle();
    ASSERT_TRUE(waitFor([&] { return c.status().kind == Kind::Recording; }, 3000));
    EXPECT_FALSE(engines.partial) << "no preview handler when the preview is off";
}

// The recogniser's text with 「改行」 where it puts one, dictated on each
// engine: the setting breaks the line in the live text and in the text
// inserted, and the marker command works either way.
TEST_F(SessionTest, ASpokenLineBreakFollowsTheVoiceNewlineSetting)
{
    struct Row {
        const char* name;
        EngineKind engine;
        bool voiceNewline;
        QString recognised;
        QString inserted;
    };
    const EngineKind device = EngineKind::OnDevice;
    const EngineKind cloud = ElevenLabsRecogniser::kind;
    // As a word of its own 改行 becomes a break and the full stop after it is dropped, while the one
    // before it stays: 晴れです。改行。明日 gives 晴れです。, a break, 明日. Within 改行コード it is text. The marker
    // form アットマーク改行 also swallows the commas around it, with the setting on or off.
    const Row rows[] = {
        // --- On: a word of its own ---
        {"alone", device, true, u"改行"_s, u"\n"_s},
        {"before its full stop", device, true, u"改行。"_s, u"\n"_s},
        {"between sentences", device, true, u"今日は晴れです。改行。明日は雨です。"_s, u"今日は晴れです。\n明日は雨です。"_s},
        {"at the end", device, true, u"よろしくお願いします。改行"_s, u"よろしくお願いします。\n"_s},
        {"on the cloud engine too", cloud, true, u"今日は晴れです。改行。明日は雨です。"_s, u"今日は晴れです。\n明日は雨です。"_s},
        // --- On: text ---
        {"inside a longer word", device, true, u"改行コードを確認"_s, u"改行コードを確認"_s},
        {"the marker command stays the command's", device, true, u"今日は、アットマーク改行、晴れ"_s, u"今日は\n晴れ"_s},
        // --- Off: the word is text ---
        {"off: alone", device, false, u"改行"_s, u"改行"_s},
        {"off: between sentences", device, false, u"今日は晴れです。改行。明日は雨です。"_s, u"今日は晴れです。改行。明日は雨です。"_s},
        {"off: at the end", device, false, u"よろしくお願いします。改行"_s, u"よろしくお願いします。改行"_s},
        {"off on the cloud engine", cloud, false, u"晴れです。改行。雨です。"_s, u"晴れです。改行。雨です。"_s},
        {"off: the marker command still works", device, false, u"今日は、アットマーク改行、晴れ"_s, u"今日は\n晴れ"_s},
    };
    // Needed for the cloud rows too: their live text comes from the on-device session.
    engines.ready = true;
    accessibility.focusOn(textField());
    // One controller serves the whole table, which thereby also shows that a changed engine or
    // setting holds from the next dictation on.
    AppController& c = ready(EngineKind::OnDevice);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.settings().setEngineKind(row.engine);
        c.settings().setVoiceNewlineEnabled(row.voiceNewline);
        // Only the engine in use gets an answer: an upload queued for a device row would stay in
        // the queue and reach a later cloud row.
        if (row.engine == device)
            engines.sessionFinal = {0ms, row.recognised};
        else
            engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(row.recognised)});
        // Emptied so that the assertion below proves this recording opened a session of its own.
        engines.partial = {};
        record(c);
        // Both engines show the device's live text while the user speaks.
        ASSERT_TRUE(engines.partial);
        engines.partial(row.recognised);
        // The live text must equal what will be inserted, so the preview promises no break that
        // the insertion does not make.
        EXPECT_TRUE(waitFor([&] { return panel.model().liveText() == row.inserted; }, 2000))
            << panel.model().liveText().toStdString();
        c.session().toggle();
        ASSERT_TRUE(waitFor([&] { return c.status() == Status::idle(); }, 3000));
        EXPECT_EQ(c.insertionUndo().lastInserted(), row.inserted);
        clock.advance(2s);
    }
}

TEST_F(SessionTest, TheCopyLatestKeyCopiesAndIsIgnoredDuringARecording)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("最新の文字"))});
    AppController& c = ready();
    dictate(c);
    // Something else on the clipboard, so that the copy can be seen to happen.
    pasteboard.setText(QStringLiteral("別のもの"));
    [[maybe_unused]] auto first = c.copyLatestAndNotify();
    ASSERT_TRUE(waitFor([&] { return pasteboard.text() == QStringLiteral("最新の文字"); }, 3000));
    ASSERT_TRUE(waitFor([&] { return c.insertNotice().has_value(); }, 2000));
    EXPECT_EQ(c.insertNotice(), QStringLiteral("「最新の文字」をコピーしました（Ctrl+V で貼れます）"));

    clock.advance(10s);
    record(c);
    // The change count and not the text: the clipboard already holds 最新の文字, and copying it again
    // would leave the text the same.
    const qint64 beforeRecordingCopy = pasteboard.changeCount();
    [[maybe_unused]] auto during = c.copyLatestAndNotify();
    // Lets the event loop run for 200 ms of real time, so that a copy made in spite of the
    // recording would show.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(pasteboard.changeCount(), beforeRecordingCopy) << "the key is ignored while recording";
    EXPECT_NE(c.insertNotice(), QStringLiteral("「最新の文字」をコピーしました（Ctrl+V で貼れます）"));
}

// The newest text copied from the tray menu or the key names what pastes it
// where the user is: a terminal's own key, never Ctrl+V there; xterm's
// Shift+Insert only once its selection holds the text.
TEST_F(SessionTest, TheCopiedNewestTextNamesTheKeyThatPastesItInFront)
{
    struct Row {
        const char* name;
        LinuxIdentity front;
        bool failSelectionWrites;
        QString notice;
        QString selectionAfter;
    };
    // The editor and kitty paste from the clipboard, so the selection keeps 選んだ文字. For xterm the
    // text has to be written to the selection as well; when that write fails, Shift+Insert would
    // bring the user's old selection, and the notice names no key at all.
    const Row rows[] = {
        {"a text editor", {{}, {}, u"gedit"_s, u"Gedit"_s}, false,
         u"「最新の文字」をコピーしました（Ctrl+V で貼れます）"_s, u"選んだ文字"_s},
        {"kitty", {{}, {}, u"kitty"_s, u"kitty"_s}, false,
         u"「最新の文字」をコピーしました（Ctrl+Shift+V で貼れます）"_s, u"選んだ文字"_s},
        {"xterm", {{}, {}, u"xterm"_s, u"XTerm"_s}, false,
         u"「最新の文字」をコピーしました（Shift+Insert で貼れます）"_s, u"最新の文字"_s},
        {"xterm, its selection refuses the text", {{}, {}, u"xterm"_s, u"XTerm"_s}, true,
         u"「最新の文字」をコピーしました（この端末にはキーで貼れません）"_s, u"選んだ文字"_s},
    };
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(u"最新の文字"_s)});
    AppController& c = ready();
    dictate(c);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The terminal is recognised from the window's instance and class alone, as the other two
        // parts of the identity stay empty.
        const auto named = ApplicationIdentity::identify(row.front);
        workspace.frontmost = FrontmostApplication{.pid = 4242, .appId = named.appId,
                                                   .displayName = named.displayName, .terminal = named.terminal};
        // Clipboard and selection are put back for each row, so what they hold afterwards comes
        // from this row's copy.
        pasteboard.setText(u"別のもの"_s);
        pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        pasteboard.setFailSelectionWrites(row.failSelectionWrites);
        clock.advance(10s); // the notice before goes
        [[maybe_unused]] auto copying = c.copyLatestAndNotify();
        ASSERT_TRUE(waitFor([&] { return c.insertNotice().has_value(); }, 3000));
        EXPECT_EQ(c.insertNotice(), row.notice);
        EXPECT_EQ(pasteboard.text(), u"最新の文字"_s);
        EXPECT_EQ(pasteboard.selection(), row.selectionAfter);
    }
}

// The snippet's text goes out exactly as stored, with its own full stop, and the history gets a
// snippet line and no rules line. The second dictation matches no snippet, takes the rule that
// turns きょう into 今日 and gets the rules line instead.
TEST_F(SessionTest, ASnippetIsDeliveredVerbatimAndTheRulesOtherwise)
{
    SnippetStore::File snippets;
    snippets.snippets << SnippetStore::Snippet{QStringLiteral("じゅうしょ"), QStringLiteral("東京都千代田区1-1。"), {}, {}};
    ASSERT_TRUE(SnippetStore(dir.path() + QStringLiteral("/snippets.json"), defaults, clock, userContent).save(snippets));
    UserDictionary::File rules;
    rules.rules << UserDictionary::Rule{QStringLiteral("きょう"), QStringLiteral("今日"), {}, {}, {}, {}, {}};
    ASSERT_TRUE(UserDictionary(dir.path() + QStringLiteral("/dictionary.json"), defaults, clock, userContent).save(rules));
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("じゅうしょ"))});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("きょうは晴れ"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("東京都千代田区1-1。"))) << c.lastText().toStdString();
    // The whole file is compared, so a new or reordered line in the history format fails here.
    EXPECT_EQ(sidecar(), QStringLiteral("raw: じゅうしょ\nengine: elevenlabs\ncloudsent: scribe\nsnippet: じゅうしょ\n"
                                        "final: 東京都千代田区1-1。\n"));
    // sidecar() takes the first .txt it finds; with the first dictation's file gone, that is the
    // second's.
    for (const QString& f : historyFiles())
        QFile::remove(dir.path() + QStringLiteral("/history/") + f);
    clock.advance(5s);
    dictate(c);
    EXPECT_EQ(sidecar(), QStringLiteral("raw: きょうは晴れ\nengine: elevenlabs\ncloudsent: scribe\nrules: 今日は晴れ\n"
                                        "final: 今日は晴れ\n"));
}

// Edited by hand or written by another program, with no word to the program:
// the next dictation uses the rules and snippets the files hold then.
TEST_F(SessionTest, ADictationUsesTheFilesAsWrittenBehindTheProgramsBack)
{
    const QString dictionaryFile = dir.path() + QStringLiteral("/dictionary.json");
    const QString snippetsFile = dir.path() + QStringLiteral("/snippets.json");
    // Gives the bytes of a dictionary file without saving through the store, so nothing tells the
    // running program that the file has changed.
    const auto rulesFile = [](const QString& replacement) {
        UserDictionary::File file;
        file.rules << UserDictionary::Rule{QStringLiteral("きょう"), replacement, {}, {}, {}, {}, {}};
        return UserDictionary::encode(file);
    };
    ASSERT_TRUE(files::writeAtomically(dictionaryFile, rulesFile(QStringLiteral("今日"))));
    for (int k = 0; k < 2; ++k)
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("きょうは晴れ"))});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("しょめい"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("今日は晴れ"))) << c.lastText().toStdString();

    // Of the same size, put in place within the same second.
    ASSERT_EQ(rulesFile(QStringLiteral("本日")).size(), rulesFile(QStringLiteral("今日")).size());
    // Same length and perhaps the same second: a look at the size and the whole-second time would
    // miss this change, and the old rule would give 今日 in place of 本日.
    ASSERT_TRUE(files::writeAtomically(dictionaryFile, rulesFile(QStringLiteral("本日"))));
    SnippetStore::File snippets;
    snippets.snippets << SnippetStore::Snippet{QStringLiteral("しょめい"), QStringLiteral("山田太郎"), {}, {}};
    // The test has written no snippet file before this, so a file that appears later has to be
    // noticed too.
    ASSERT_TRUE(files::writeAtomically(snippetsFile, SnippetStore::encode(snippets)));
    clock.advance(5s);
    dictate(c);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("本日は晴れ"))) << c.lastText().toStdString();
    clock.advance(5s);
    dictate(c);
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("山田太郎"))) << c.lastText().toStdString();
}

// A hand edit broke a file: the dictation goes on without its rules or
// snippets, and the user is told once per broken version of the file, not
// at every dictation; a mended file lets a later breakage be told again. The
// dictation's own notice is not covered over: the file is told at the next.
TEST_F(SessionTest, ABrokenDictionaryOrSnippetFileIsToldOncePerBreakage)
{
    const QString dictionaryFile = dir.path() + u"/dictionary.json"_s;
    const QString snippetsFile = dir.path() + u"/snippets.json"_s;
    const QString dictionaryBroken = u"辞書ファイル（"_s + dictionaryFile +
                                     u"）が壊れていて読めません。直すまで、辞書の置換ルールと認識ヒントはオフです"_s;
    const QString dictionaryUnreadable = u"辞書ファイル（"_s + dictionaryFile +
                                         u"）を開けません。開けるようになるまで、辞書の置換ルールと認識ヒントはオフです"_s;
    const QString snippetsBroken = u"定型文ファイル（"_s + snippetsFile + u"）が壊れていて読めません。直すまで、定型文はオフです"_s;
    UserDictionary::File rules;
    rules.rules << UserDictionary::Rule{u"きょう"_s, u"今日"_s, {}, {}, {}, {}, {}};
    // Returns the write as a step to run when the row's turn comes; path and bytes are copied into
    // it.
    const auto write = [](const QString& path, const QByteArray& bytes) {
        return [path, bytes] {
            // Clears a directory that stands in the file's place; for a plain file or a missing
            // path it does nothing.
            QDir(path).removeRecursively();
            ASSERT_TRUE(files::writeAtomically(path, bytes));
        };
    };
    // A marker for the table, not a text the program shows: such a row is checked for one notice
    // that speaks of no file.
    const QString ownNotice = u"(the dictation's own)"_s;
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QStringList notices; // ownNotice: only the insertion's notice
        QString text;        // how the dictation came out
        bool noField = false;
    };
    // The rows build on each other, since files and controller carry over, so their order matters.
    // An unchanged broken file is told once; the breakage behind the dictation's own notice is
    // told one dictation later; the same broken bytes are told again after the file was mended in
    // between; two files broken anew share one notice, joined by a full stop.
    const Row rows[] = {
        {"a healthy dictionary", [] {}, {}, u"今日は晴れ"_s},
        {"the dictionary broken by a hand edit", write(dictionaryFile, R"({"rules":[{"pattern":"きょう"}]})"),
         {dictionaryBroken}, u"きょうは晴れ"_s},
        {"the same broken file at the next dictation", [] {}, {}, u"きょうは晴れ"_s},
        {"broken differently, while the dictation's own notice is up", write(dictionaryFile, "{"), {ownNotice},
         u"きょうは晴れ"_s, /*noField=*/true},
        {"told at the next dictation", [] {}, {dictionaryBroken}, u"きょうは晴れ"_s},
        {"mended", write(dictionaryFile, UserDictionary::encode(rules)), {}, u"今日は晴れ"_s},
        {"broken again after it was mended", write(dictionaryFile, "{"), {dictionaryBroken}, u"きょうは晴れ"_s},
        {"the snippet file broken as well", write(snippetsFile, "{}"), {snippetsBroken}, u"きょうは晴れ"_s},
        {"both broken anew at once",
         [&] {
             // The trailing call runs the step at once, as this row needs two of them.
             write(dictionaryFile, "{}")();
             write(snippetsFile, "[]")();
         },
         {dictionaryBroken + u"。"_s + snippetsBroken}, u"きょうは晴れ"_s},
        {"the dictionary file cannot be opened",
         [&] {
             // A directory under the file's name cannot be read as a file whatever rights the test
             // runs with, unlike a file whose permissions were taken away.
             ASSERT_TRUE(QFile::remove(dictionaryFile));
             ASSERT_TRUE(QDir().mkdir(dictionaryFile));
         },
         {dictionaryUnreadable}, u"きょうは晴れ"_s},
    };
    ASSERT_TRUE(files::writeAtomically(dictionaryFile, UserDictionary::encode(rules)));
    AppController& c = ready();
    QStringList notices;
    QObject::connect(&c, &AppController::insertNoticeChanged, &c, [&] {
        if (const auto notice = c.insertNotice())
            notices << *notice;
    });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.arrange();
        // With no field to insert into, the dictation puts up its own notice, which the one about
        // the file must not replace.
        if (row.noField)
            accessibility.focusFails(Accessibility::FocusError::Other);
        else
            accessibility.focusOn(textField());
        // Cleared per row: the list belongs to one connection that lasts for the whole table.
        notices.clear();
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(u"きょうは晴れ"_s)});
        dictate(c);
        // As the dictation ends; the test's field never shows the paste, which
        // its checks would tell later.
        const QStringList shown = notices;
        EXPECT_TRUE(c.lastText().startsWith(row.text)) << c.lastText().toStdString();
        // The wording of the dictation's own notice is left open here: exactly one notice, and
        // none that names a file.
        if (row.notices == QStringList{ownNotice}) {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_FALSE(shown.first().contains(u"ファイル（"_s)) << shown.first().toStdString();
        } else {
            EXPECT_EQ(shown, row.notices) << shown.join(u'|').toStdString();
        }
        // Moves past the notice and the checks of the paste, so that neither runs into the next
        // row.
        clock.advance(40s);
    }
    QDir(dictionaryFile).removeRecursively();
}

// The command at the end of the sentence is cut off and only これを is copied. That text counts as
// the latest one, but the undo stays None: no key was sent, so there is nothing to take back.
TEST_F(SessionTest, TheSpokenCopyCommandOnlyFillsTheClipboard)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("これをアットマークコピー"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_EQ(c.lastText(), QStringLiteral("これを（@コピー: クリップボードに入れました。Ctrl+Vで貼り付け）"));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("これを"));
    EXPECT_EQ(c.insertionUndo().lastInserted(), QStringLiteral("これを"));
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::None);
    EXPECT_TRUE(keyboard.events.isEmpty());
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).commands, QStringLiteral("コピー"));
}

// In a terminal the line names the terminal's paste key; a copy the
// clipboard refused says where the text is instead, and a password field's,
// kept nowhere, says that it is gone.
TEST_F(SessionTest, TheSpokenCopyCommandSaysHowToPasteOrThatItCouldNotCopy)
{
    struct Row {
        const char* name;
        LinuxIdentity front;
        bool failWrites;
        QString line;
        bool passwordField = false; // at the start: heard on the device, its text named nowhere
        std::optional<QString> notice = std::nullopt;
        bool failSelectionWrites = false;
    };
    // A plain row may name the text and point to the history; a password row does neither, and
    // when its copy fails the notice asks the user to speak again. In xterm a password's text
    // stays out of the selection, so even with a working clipboard no key can be named.
    const Row rows[] = {
        {"xterm", {{}, {}, u"xterm"_s, u"XTerm"_s}, false,
         u"これを（@コピー: クリップボードに入れました。Shift+Insertで貼り付け）"_s},
        {"kitty", {{}, {}, u"kitty"_s, u"kitty"_s}, false,
         u"これを（@コピー: クリップボードに入れました。Ctrl+Shift+Vで貼り付け）"_s},
        // Its Shift+Insert would paste what the user selected.
        {"xterm, its selection refuses the text", {{}, {}, u"xterm"_s, u"XTerm"_s}, false,
         u"これを（@コピー: クリップボードに入れました。この端末にはキーで貼れません）"_s, false, std::nullopt, true},
        {"the clipboard refuses", {{}, {}, u"gedit"_s, u"Gedit"_s}, true,
         u"これを（@コピー: クリップボードに入れられませんでした。録音履歴から取り出せます）"_s},
        {"a password field, the clipboard refuses", {{}, {}, u"gedit"_s, u"Gedit"_s}, true,
         u"（@コピー: クリップボードに入れられませんでした。文字は残していません）"_s, true,
         u"クリップボードにコピーできませんでした。パスワード欄の文字は履歴にも残していないので、もう一度話してください"_s},
        // A password is never left in the selection, which nothing gives back.
        {"a password field, xterm", {{}, {}, u"xterm"_s, u"XTerm"_s}, false,
         u"（@コピー: クリップボードに入れました。この端末にはキーで貼れません）"_s, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto named = ApplicationIdentity::identify(row.front);
        workspace.frontmost = FrontmostApplication{.pid = 4242, .appId = named.appId,
                                                   .displayName = named.displayName, .terminal = named.terminal};
        pasteboard.setFailWrites(row.failWrites);
        pasteboard.setFailSelectionWrites(row.failSelectionWrites);
        pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        // The probe's answer at the start decides who hears the dictation: true keeps it on the
        // device, so engines.ready goes with it. Both engines are given the same words, whichever
        // is asked.
        secureProbe = row.passwordField;
        engines.ready = row.passwordField;
        engines.sessionFinal = {0ms, u"これをアットマークコピー"_s};
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(u"これをアットマークコピー"_s)});
        AppController& c = ready();
        // The folder is shared by the rows, so a password row is checked for adding nothing, not
        // for an empty folder.
        const QStringList kept = historyFiles();
        dictate(c);
        EXPECT_EQ(c.lastText(), row.line);
        EXPECT_EQ(c.insertNotice(), row.notice);
        EXPECT_TRUE(keyboard.events.isEmpty());
        if (row.passwordField) {
            EXPECT_EQ(historyFiles(), kept) << "nothing to fetch the text from";
            EXPECT_EQ(pasteboard.selection(), u"選んだ文字"_s);
            // A copy that succeeded must carry both markers, by which clipboard managers can tell
            // that they should not keep it.
            if (!row.failWrites) {
                EXPECT_TRUE(pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
                EXPECT_TRUE(pasteboard.holdsType(ClipboardBorrowing::kPasswordManagerHintType));
            }
        }
        controller.reset();
    }
}

// The menu's line names the text first and what became of it after; the
// notice says the rest. A text left on the clipboard names the key that
// pastes it in the program in front; a copy that failed says so.
TEST_F(SessionTest, TheMenuLineGivesTheTextThenWhatBecameOfIt)
{
    struct Row {
        const char* name;
        std::function<void()> arrange; // the field and the permission at the insertion
        QString note;
        std::optional<QString> notice = std::nullopt; // checked when given
        // A password field's dictation names its text nowhere and keeps none.
        enum { Plain, PasswordAtStart, PasswordAtInsertion } field = Plain;
    };
    const auto noField = [this] { accessibility.focusFails(Accessibility::FocusError::Other); };
    const auto noPermission = [this] { accessibility.trusted = false; };
    // The program in front as the workspace names it from its window.
    const auto inFront = [this](const QString& instance, const QString& windowClass) {
        const auto named = ApplicationIdentity::identify({{}, {}, instance, windowClass});
        workspace.frontmost = FrontmostApplication{.pid = 4242, .appId = named.appId,
                                                   .displayName = named.displayName, .terminal = named.terminal};
    };
    // A highlighted option of a web combo box, its input elsewhere in the window.
    std::vector<std::shared_ptr<FakeElement>> kept;
    // The focused element is plain text and no field. The writable input stands in another branch
    // of the same window, so the way from the option to it leads through the window they share.
    const auto comboBoxOption = [this, &kept] {
        auto window = FakeElement::withRole(AccessibleRole::Window);
        auto input = FakeElement::withRole(AccessibleRole::ComboBox);
        input->settable = true;
        input->expanded = true;
        input->popup = true;
        window->addChild(input);
        auto list = FakeElement::withRole(AccessibleRole::List);
        window->addChild(list);
        auto option = FakeElement::withRole(AccessibleRole::StaticText);
        option->selectedFlag = true;
        option->domId = QStringLiteral("opt-1");
        list->addChild(option);
        // Keeps the tree alive after the lambda's own pointers go; the insertion looks at it
        // later.
        kept.push_back(window);
        accessibility.focusOn(option);
    };
    // A note joins a reason, such as the missing field or permission, to an outcome: the paste key
    // that fits the program in front, no key, or a copy that failed. A failed copy points to the
    // history, unless the dictation began in a password field or met one at the insertion, for
    // then the text is kept nowhere.
    const Row rows[] = {
        {"no field", noField, QStringLiteral("（入力欄にカーソルがなかったためコピーしました。Ctrl+Vで貼り付け）")},
        {"no permission", noPermission, QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Vで貼り付け）")},
        // The advice per program: a terminal takes Ctrl+V as a character.
        {"no permission, xterm in front", [&] { noPermission(); inFront(u"xterm"_s, u"XTerm"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Shift+Insertで貼り付け）"),
         QStringLiteral("アクセシビリティが未許可です。Shift+Insert で貼り付けられます（コピー中の内容は消えました）")},
        {"no permission, rxvt-unicode in front", [&] { noPermission(); inFront(u"urxvt"_s, u"URxvt"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Shift+Insertで貼り付け）")},
        // Its Shift+Insert pastes only the selection, which kept what the user selected.
        {"no permission, xterm in front, its selection refuses the text",
         [&] { noPermission(); inFront(u"xterm"_s, u"XTerm"_s); pasteboard.setFailSelectionWrites(true); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。この端末にはキーで貼れません）"),
         QStringLiteral("アクセシビリティが未許可です。クリップボードに入れましたが、この端末にはキーで貼り付けられません（コピー中の内容は消えました）")},
        {"no permission, Alacritty in front", [&] { noPermission(); inFront(u"Alacritty"_s, u"Alacritty"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Shift+Vで貼り付け）")},
        {"no permission, kitty in front", [&] { noPermission(); inFront(u"kitty"_s, u"kitty"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Shift+Vで貼り付け）")},
        {"no permission, GNOME Terminal in front",
         [&] { noPermission(); inFront(u"gnome-terminal-server"_s, u"Gnome-terminal"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Shift+Vで貼り付け）")},
        {"no permission, a text editor in front", [&] { noPermission(); inFront(u"gedit"_s, u"Gedit"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Vで貼り付け）")},
        {"a terminal's button has the focus", [&] {
             accessibility.focusOn(FakeElement::withRole(AccessibleRole::Button));
             inFront(u"kitty"_s, u"kitty"_s);
         },
         QStringLiteral("（入力欄にカーソルがなかったためコピーしました。Ctrl+Shift+Vで貼り付け）"),
         QStringLiteral("入力欄を確認できませんでした。Ctrl+Shift+V で貼り付けられます（コピー中の内容は消えました）")},
        // Ctrl+Shift+V chosen as the copy-latest key: the program holds it,
        // so the advice names the key that still reaches the terminal.
        {"a terminal's button, its paste key held as the copy-latest key", [&] {
             // Set through the running controller, since the recording has already begun. kitty
             // would take Ctrl+Shift+V, but the program now holds that key for itself, so
             // Shift+Insert is named.
             controller->settings().setCopyLatestHotkey(CopyLatestHotkey::ControlShiftV);
             accessibility.focusOn(FakeElement::withRole(AccessibleRole::Button));
             inFront(u"kitty"_s, u"kitty"_s);
         },
         QStringLiteral("（入力欄にカーソルがなかったためコピーしました。Shift+Insertで貼り付け）"),
         QStringLiteral("入力欄を確認できませんでした。Shift+Insert で貼り付けられます（コピー中の内容は消えました）")},
        // The clipboard refused the fallback copy: the text is only in the history.
        {"no field, the copy failed", [&] { noField(); pasteboard.setFailWrites(true); },
         QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした。録音履歴から取り出せます）"),
         QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。文字は録音履歴から取り出せます")},
        {"no permission, the copy failed", [&] { noPermission(); pasteboard.setFailWrites(true); },
         QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした。録音履歴から取り出せます）"),
         QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。文字は録音履歴から取り出せます")},
        {"combo box rescued, the copy failed", [&] { comboBoxOption(); pasteboard.setFailWrites(true); },
         QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした。録音履歴から取り出せます）"),
         QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。文字は録音履歴から取り出せます")},
        // A password field's text is in no history: the copy that failed loses it.
        {"password field at the start, no field at the end, the copy failed",
         [&] { noField(); pasteboard.setFailWrites(true); },
         QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした。文字は残していません）"),
         QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。"
                        "パスワード欄の文字は履歴にも残していないので、もう一度話してください"),
         Row::PasswordAtStart},
        // Copied concealed, and never into the selection, which nothing gives back.
        {"password field at the start, no permission, xterm in front",
         [&] { noPermission(); inFront(u"xterm"_s, u"XTerm"_s); },
         QStringLiteral("（アクセシビリティ未許可のためコピーしました。この端末にはキーで貼れません）"),
         QStringLiteral("アクセシビリティが未許可です。クリップボードに入れましたが、この端末にはキーで貼り付けられません（コピー中の内容は消えました）"),
         Row::PasswordAtStart},
        {"password field at the start, no permission, the copy failed",
         [&] { noPermission(); pasteboard.setFailWrites(true); },
         QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした。文字は残していません）"),
         QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。"
                        "パスワード欄の文字は履歴にも残していないので、もう一度話してください"),
         Row::PasswordAtStart},
        {"password field at the insertion, its concealed copy failed",
         [&] {
             // The field was an ordinary one at the start, so the cloud has heard this dictation;
             // the password field is met only at the insertion.
             accessibility.focusOn(FakeElement::withRole(AccessibleRole::PasswordField));
             pasteboard.setFailWrites(true);
         },
         QStringLiteral("（パスワード欄には入力しません。コピーもできず、文字は残していません）"),
         QStringLiteral("パスワード欄には入力しません。クリップボードにもコピーできませんでした。"
                        "パスワード欄の文字は履歴にも残していないので、もう一度話してください"),
         Row::PasswordAtInsertion},
        // Typed into an editing area that is no text field (a drawing, a code
        // editor); a terminal is typed only a single line, and keeps no note.
        {"password field at the start, typed into a canvas over a copied image",
         [&] {
             // With an image on the clipboard the text is typed and no copy of it is left behind,
             // so the note has no paste key to name.
             accessibility.focusOn(FakeElement::withRole(AccessibleRole::Other));
             pasteboard.copyByOtherProgram({{u"image/png"_s, QByteArray("\x89PNG", 4)}});
         },
         QStringLiteral("（コピー中の内容を守るため、文字は残していません）"),
         QStringLiteral("コピー中の内容は消していません。パスワード欄の文字は履歴にも残していません"), Row::PasswordAtStart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One row stores this key in the defaults, which outlive its controller.
        defaults.remove(QStringLiteral("copyLatestHotkey"));
        accessibility.trusted = true;
        pasteboard.setFailWrites(false);
        pasteboard.setFailSelectionWrites(false);
        // Gives clipboard and selection a known content of the user's, so the checks can tell
        // whether it was replaced.
        pasteboard.copyTextByOtherProgram(QStringLiteral("ユーザーのコピー"));
        pasteboard.selectByOtherProgram(QStringLiteral("選んだ文字"));
        workspace.frontmost = FrontmostApplication{4242, QStringLiteral("org.example.editor"), QStringLiteral("エディタ")};
        // A password field at the start keeps the dictation on the device.
        secureProbe = row.field == Row::PasswordAtStart;
        engines.ready = row.field == Row::PasswordAtStart;
        engines.sessionFinal = {0ms, QStringLiteral("明日は晴れます")};
        // Queued for each row. Rows heard on the device leave theirs behind, which changes nothing
        // because the text is the same throughout.
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("明日は晴れます"))});
        AppController& c = ready();
        QStringList notices;
        QObject::connect(&c, &AppController::insertNoticeChanged, &c, [&] {
            if (const auto notice = c.insertNotice())
                notices << *notice;
        });
        record(c);
        // The row's change falls between start and stop: the start has already probed the field
        // and chosen the engine, and only the insertion meets the new state.
        row.arrange();
        c.session().toggle();
        clock.advance(10s); // the checks of a paste
        if (row.notice) {
            EXPECT_EQ(notices, QStringList{*row.notice});
        }
        if (row.field != Row::Plain) {
            // Equality and not a prefix: for a password field the line is the note alone, with no
            // word of the text before it.
            EXPECT_EQ(c.lastText(), row.note);
            EXPECT_FALSE(lastWav().has_value());
            // Holds both when there is no history text and when there is one with an empty final
            // line.
            EXPECT_TRUE(HistoryText::parse(sidecar().value_or(QString())).finalText.value_or(QString()).isEmpty());
            EXPECT_EQ(pasteboard.selection(), QStringLiteral("選んだ文字"));
            // Rows whose copy succeeded have the text on the clipboard here, and then it must be
            // marked as concealed.
            if (pasteboard.text() == QStringLiteral("明日は晴れます")) {
                EXPECT_TRUE(pasteboard.holdsType(ClipboardBorrowing::kConcealedType));
            }
        } else {
            EXPECT_EQ(c.lastText(), QStringLiteral("明日は晴れます") + row.note);
            EXPECT_TRUE(StatusPresenter::recentLine(c.lastText())->startsWith(QStringLiteral("直近: 明日は晴れます")));
            // The history keeps the text whatever became of the copy.
            EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).finalText, QStringLiteral("明日は晴れます"));
        }
        controller.reset();
        for (const QString& f : historyFiles())
            QFile::remove(dir.path() + QStringLiteral("/history/") + f);
    }
}

// xterm shows the accessibility bus nothing: known by its window's class, it
// gets the text typed; the user's copy stays and nothing offers a Ctrl+Z,
// which would stop the program in the terminal. The cloud still hears the
// dictation: nothing says the terminal asks for a password.
TEST_F(SessionTest, ATerminalTheBusCannotSeeGetsTheTextTypedAndTheClipboardStays)
{
    const auto named = ApplicationIdentity::identify({{}, {}, u"xterm"_s, u"XTerm"_s});
    workspace.frontmost = FrontmostApplication{.pid = 4242, .appId = named.appId, .displayName = named.displayName,
                                               .terminal = named.terminal};
    // The bus reports no focused element, so the terminal flag from the window's class is what is
    // left to go by.
    accessibility.focusFails(Accessibility::FocusError::NoValue);
    pasteboard.copyTextByOtherProgram(u"ユーザーのコピー"_s);
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(u"ログを見てください"_s)});
    AppController& c = ready();
    dictate(c);
    clock.advance(10s);
    EXPECT_EQ(keyboard.events, QStringList{u"type:ログを見てください"_s});
    EXPECT_EQ(pasteboard.text(), u"ユーザーのコピー"_s);
    EXPECT_FALSE(pasteboard.selection().has_value());
    EXPECT_EQ(c.lastText(), u"ログを見てください"_s);
    EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::None);
    EXPECT_EQ(engines.calls.count(u"upload"_s), 1);
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).finalText, u"ログを見てください"_s);
    EXPECT_TRUE(logHas(u"挿入: 経路=見えない端末:直接入力(控えなし) 相手=XTerm 部品=不明"_s));
}

// A line break typed into a terminal is a Return: the shell would run the
// first line. A dictation with one goes in as one paste with Shift+Insert,
// the user's clipboard and selection lent and given back; where the paste
// cannot be made, nothing is typed and the notice says where the text is,
// and where the terminal never read it, that it may not have arrived.
// Nothing offers a Ctrl+Z.
TEST_F(SessionTest, ADictationWithALineBreakReachesATerminalAsOnePaste)
{
    const QString text = u"一行目\n二行目"_s;
    struct Row {
        const char* name;
        std::function<void()> arrange;
        QStringList keys;
        std::optional<QString> notice;
        QString clipboardAfter;
        QString selectionAfter = u"選んだ文字"_s;
        bool passwordField = false; // at the start: kept nowhere, lent concealed
    };
    // Three things vary: whether the selection takes the text, whether the paste key goes out and
    // whether xterm is seen to read the paste. If it works, clipboard and selection return to the
    // user; if not, the text stays where the notice says. For a password field's text the user's
    // contents return in either case and the text is left nowhere.
    const Row rows[] = {
        {"pasted, both given back", [] {}, {u"terminal paste"_s}, std::nullopt, u"ユーザーのコピー"_s},
        // xterm's Shift+Insert would paste what the user selected.
        {"the selection refuses our text: left on the clipboard, no key named",
         [this] { pasteboard.setFailSelectionWrites(true); }, {},
         u"文字が入りませんでした。クリップボードに入れましたが、この端末にはキーで貼り付けられません（コピー中の内容は消えました）"_s,
         text},
        {"an image copied: kept, the text in the history", [this] { pasteboard.copyByOtherProgram({{u"image/png"_s, "png"}}); },
         {}, u"文字が入りませんでした。録音履歴から取り出せます"_s, QString()},
        // Left where Shift+Insert pastes it in xterm: the selection.
        {"the paste key could not be sent: left at once", [this] { keyboard.pasteKeysSent = false; },
         {u"terminal paste"_s}, u"文字が入りませんでした。Shift+Insert で貼り付けられます（コピー中の内容は消えました）"_s,
         text, text},
        {"xterm never read the paste: it may not have arrived", [this] { pasteboard.setTellsReads(true); },
         {u"terminal paste"_s},
         u"文字が入ったか確かめられませんでした。入っていなければ Shift+Insert で貼り付けられます（コピー中の内容は消えました）"_s,
         text, text},
        {"a password field's text, pasted: both given back", [] {}, {u"terminal paste"_s}, std::nullopt,
         u"ユーザーのコピー"_s, u"選んだ文字"_s, true},
        {"a password field's text, the selection refuses: left nowhere",
         [this] { pasteboard.setFailSelectionWrites(true); }, {},
         u"文字が入りませんでした。パスワード欄の文字は履歴にも残していないので、もう一度話してください"_s,
         u"ユーザーのコピー"_s, u"選んだ文字"_s, true},
        {"a password field's text xterm never read: both given back, left nowhere",
         [this] { pasteboard.setTellsReads(true); }, {u"terminal paste"_s},
         u"文字が入ったか確かめられませんでした。入っていなければ、パスワード欄の文字は履歴にも残していないので、もう一度話してください"_s,
         u"ユーザーのコピー"_s, u"選んだ文字"_s, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        secureProbe = row.passwordField;
        engines.ready = row.passwordField;
        engines.sessionFinal = {0ms, u"一行目\n二行目"_s};
        const auto named = ApplicationIdentity::identify({{}, {}, u"xterm"_s, u"XTerm"_s});
        workspace.frontmost = FrontmostApplication{.pid = 4242, .appId = named.appId,
                                                   .displayName = named.displayName, .terminal = named.terminal};
        accessibility.focusFails(Accessibility::FocusError::NoValue);
        // The fakes live through the whole table, so what a row may have changed is put back
        // before its own arrange step runs.
        pasteboard.copyTextByOtherProgram(u"ユーザーのコピー"_s);
        pasteboard.selectByOtherProgram(u"選んだ文字"_s);
        pasteboard.setFailSelectionWrites(false);
        pasteboard.setTellsReads(false);
        keyboard.pasteKeysSent = true;
        keyboard.events.clear();
        // Runs before the start here, so the state holds for the whole dictation.
        row.arrange();
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(text)});
        AppController& c = ready();
        QStringList notices;
        QObject::connect(&c, &AppController::insertNoticeChanged, &c, [&] {
            if (const auto notice = c.insertNotice())
                notices << *notice;
        });
        dictate(c);
        // The keyboard's answer is a posted event and not work of the clock: it has to be
        // delivered first, and the zero step then runs what has become due, without reaching the
        // time when clipboard and selection are given back.
        QCoreApplication::sendPostedEvents(); // the keyboard's answer
        clock.advance(0ms);
        // Looked at now, while the text is still lent: after the 10 s below, the rows that give
        // the selection back no longer show the marker.
        if (!row.keys.isEmpty() && keyboard.pasteKeysSent) {
            // Lent concealed: a manager keeping the selection's history honours it.
            EXPECT_TRUE(pasteboard.selectionMarkerTypes().contains(ClipboardBorrowing::kConcealedType));
        }
        clock.advance(10s);
        EXPECT_EQ(keyboard.events, row.keys);
        EXPECT_EQ(notices, row.notice ? QStringList{*row.notice} : QStringList());
        EXPECT_EQ(c.insertionUndo().availability(), UndoAvailability::None);
        // An image holds no text, so the image row reads as empty here.
        EXPECT_EQ(pasteboard.text().value_or(QString()), row.clipboardAfter);
        EXPECT_EQ(pasteboard.selection(), row.selectionAfter);
        // Nothing is lost: the text is in the history, a password field's excepted.
        EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).finalText.value_or(QString()),
                  row.passwordField ? QString() : text);
        for (const QString& f : historyFiles())
            QFile::remove(dir.path() + QStringLiteral("/history/") + f);
    }
}

// The spoken marker with a mode's name is a command and sets the mode for the dictations to come.
// Said again with that mode already chosen, it changes nothing and puts up no notice.
TEST_F(SessionTest, ASpokenModeSwitchChangesTheModeForLaterDictations)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("アットマークメール"))});
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("アットマークメール"))});
    AppController& c = ready();
    // A known mode other than mail, so that the first command really changes something.
    c.settings().setSelectedModeID(QStringLiteral("standard"));
    dictate(c);
    EXPECT_EQ(c.settings().selectedModeID(), QStringLiteral("mail"));
    EXPECT_EQ(c.insertNotice(), QStringLiteral("整形モードを「メール」にしました"));
    EXPECT_TRUE(c.insertNoticeIsConfirmation());
    // The confirmation has to be gone first, or the last check could find the old notice.
    clock.advance(10s);
    EXPECT_FALSE(c.insertNotice().has_value());
    dictate(c);
    EXPECT_FALSE(c.insertNotice().has_value()) << "already the mode: nothing to say";
}

// The mode auto is settled when the recording starts: the application in front then gives chat,
// and the mail program in front at the stop does not change what the history records.
TEST_F(SessionTest, TheAutomaticModeFollowsTheApplicationInFrontAtTheStart)
{
    workspace.frontmost = FrontmostApplication{99, QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")};
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("了解です"))});
    AppController& c = ready();
    c.settings().setSelectedModeID(QStringLiteral("auto"));
    record(c);
    EXPECT_EQ(c.session().choices().mode.id, QStringLiteral("chat"));
    // Another application in front at the stop changes nothing for this dictation.
    workspace.frontmost = FrontmostApplication{98, QStringLiteral("com.apple.mail"), QStringLiteral("メール")};
    c.session().toggle();
    EXPECT_EQ(HistoryText::parse(sidecar().value_or(QString())).mode, QStringLiteral("chat"));
}

// insertResult is called with outcomes made by hand, without controller or clock. A confirmed
// paste can be undone in one step, typed text only in part; where nothing landed, the paste is
// unconfirmed or a terminal got the text, no undo is offered. The password rows do not name the
// emoji.
TEST(EmojiPaletteInsertResultTest, EachOutcomeGivesItsUndoLineAndNotice)
{
    using O = TextInserter::Outcome;
    using U = UndoAvailability;
    const QString e = QStringLiteral("🎉");
    struct Row {
        const char* name;
        O outcome;
        EmojiInsertResult expected;
    };
    const std::vector<Row> rows = {
        {"pasted", O::of(O::Kind::Pasted), {U::OneStep, QStringLiteral("（絵文字一覧）🎉"), std::nullopt}},
        {"typed", O::of(O::Kind::Typed), {U::Partial, QStringLiteral("（絵文字一覧）🎉"), std::nullopt}},
        {"typed, clipboard kept, nothing visible", O::typedWithoutClipboardCopy(false),
         {U::Partial, QStringLiteral("（絵文字一覧・コピー中の内容は守りました）🎉"), std::nullopt}},
        {"typed, visible clipboard kept", O::typedWithoutClipboardCopy(true),
         {U::Partial, QStringLiteral("（絵文字一覧・コピー中の内容は守りました）🎉"),
          QStringLiteral("コピー中の内容は消していません。絵文字は入れました")}},
        {"password field: the emoji is not named", O::secureField(false),
         {U::None, QStringLiteral("（パスワード欄には入力しません。1分以内にCtrl+Vで貼り付け）"),
          QStringLiteral("パスワード欄には入力しません。1分以内に Ctrl+V で貼り付けを")}},
        {"password field, clipboard lost", O::secureField(true),
         {U::None, QStringLiteral("（パスワード欄には入力しません。コピー中の内容は消えました。1分以内にCtrl+V）"),
          QStringLiteral("パスワード欄には入力しません。1分以内に Ctrl+V で貼り付けを")}},
        {"password field, the concealed copy failed: nothing to paste", [] {
             // The outcome is built in a lambda called on the spot, because a flag has to be set
             // after the factory function has made it. clipboardProtected on a secure field stands
             // for a copy that was not made, so the line names no paste key.
             auto o = O::secureField(false);
             o.clipboardProtected = true;
             return o;
         }(),
         {U::None, QStringLiteral("（パスワード欄には入力しません。コピーもできませんでした）"),
          QStringLiteral("パスワード欄には入力しません。クリップボードにもコピーできませんでした。もう一度押してみてください")}},
        {"no field", O::of(O::Kind::LeftInClipboard),
         {U::None, QStringLiteral("（入力欄にカーソルがなかったためコピーしました。Ctrl+Vで貼り付け）🎉"),
          QStringLiteral("入力欄を確認できませんでした。Ctrl+V で貼り付けられます（コピー中の内容は消えました）")}},
        {"unconfirmed paste", O::of(O::Kind::PastedWithoutConfirmation),
         {U::None, QStringLiteral("（確かめずにCtrl+Vで貼り付け）🎉"), std::nullopt}},
        {"image kept", O::of(O::Kind::HeldVisibleClipboardWithoutPasting),
         {U::None, QStringLiteral("（画像を守るため貼っていません）🎉"),
          QStringLiteral("コピー中の画像やファイルを守るため、貼りませんでした。文字は録音履歴から")}},
        {"no permission", O::of(O::Kind::NoPermission),
         {U::None, QStringLiteral("（アクセシビリティ未許可のためコピーしました。Ctrl+Vで貼り付け）🎉"),
          QStringLiteral("アクセシビリティが未許可です。Ctrl+V で貼り付けられます（コピー中の内容は消えました）")}},
        {"no field in a terminal", [] {
             auto o = O::of(O::Kind::LeftInClipboard);
             // Takes the place of the Ctrl+V that the row without a key of its own shows.
             o.pasteKey = QStringLiteral("Ctrl+Shift+V");
             return o;
         }(),
         {U::None, QStringLiteral("（入力欄にカーソルがなかったためコピーしました。Ctrl+Shift+Vで貼り付け）🎉"),
          QStringLiteral("入力欄を確認できませんでした。Ctrl+Shift+V で貼り付けられます（コピー中の内容は消えました）")}},
        // An emoji is kept in no history: the copy that failed asks for another press.
        {"no field, the copy failed", [] {
             auto o = O::of(O::Kind::LeftInClipboard);
             // Turns the same kind of outcome from a copy the user can paste into one with nothing
             // to paste, so both line and notice change.
             o.clipboardWriteFailed = true;
             return o;
         }(),
         {U::None, QStringLiteral("（入力欄にカーソルがなく、コピーもできませんでした）🎉"),
          QStringLiteral("入力欄を確認できず、クリップボードにもコピーできませんでした。もう一度押してみてください")}},
        {"no permission, the copy failed", [] {
             auto o = O::of(O::Kind::NoPermission);
             o.clipboardWriteFailed = true;
             return o;
         }(),
         {U::None, QStringLiteral("（アクセシビリティ未許可のうえ、コピーもできませんでした）🎉"),
          QStringLiteral("アクセシビリティが未許可で、クリップボードにもコピーできませんでした。もう一度押してみてください")}},
        // Ctrl+Z would stop the program in the terminal.
        {"typed into a terminal the bus cannot see", O::of(O::Kind::TypedIntoTerminal),
         {U::None, QStringLiteral("（絵文字一覧）🎉"), std::nullopt}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Undo, line and notice are compared together, a missing notice included.
        EXPECT_EQ(EmojiPaletteCommands::insertResult(e, row.outcome), row.expected);
    }
}

// Losing the device counts as a stop and not as a cancel: what was recorded until then is uploaded
// once and its text delivered.
TEST_F(SessionTest, AMicrophonePulledMidwayFinishesTheDictation)
{
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("ここまで"))});
    AppController& c = ready();
    record(c);
    audioInput.loseDevice();
    ASSERT_TRUE(waitFor([&] { return c.status().kind != Kind::Recording; }, 3000));
    EXPECT_EQ(engines.calls, QStringList{QStringLiteral("upload")});
    EXPECT_TRUE(c.lastText().startsWith(QStringLiteral("ここまで")));
}

// secureProbe stays false, so the start sees an ordinary field and the cloud hears the speech; the
// password field shows itself only when the text is to go in. From then on the line and the undo
// do not name the text, and no recording is left.
TEST_F(SessionTest, APasswordFieldFoundOnlyAtInsertionKeepsNeitherAudioNorText)
{
    accessibility.focusOn(FakeElement::withRole(AccessibleRole::PasswordField));
    engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(QStringLiteral("ひみつの言葉"))});
    AppController& c = ready();
    dictate(c);
    EXPECT_EQ(c.lastText(), QStringLiteral("（パスワード欄には入力しません。1分以内にCtrl+Vで貼り付け）"));
    EXPECT_FALSE(c.insertionUndo().lastInserted().has_value());
    EXPECT_FALSE(lastWav().has_value());
    // The audio did reach the cloud: that fact, and nothing of the text, stays.
    EXPECT_EQ(sidecar(), QStringLiteral("raw: \nengine: elevenlabs\ncloudsent: scribe\nfinal: \n"));
}

} // namespace
} // namespace veskaro::testing
