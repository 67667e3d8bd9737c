// SPDX-License-Identifier: MIT
#include "controller_fixture.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Status = AppController::Status;
using Phase = WaveformPanelPhase;

// Checks what the controller derives from its status and settings: the panel, the status line and
// symbol, the cancel key, muting, the notices to the sibling, the engines in force and the
// registered keys. Many tests set the status directly and then read the fixture's fakes, so no
// dictation has to run. ready() first brings the controller past its launch work, which could
// otherwise change the status under the test. Results are read right after a setter returns,
// except for timed ones, which wait for the fixture's clock.
class StatusTest : public ControllerTest {
protected:
    // Runs the launch work that is already due without moving the time on. Stored defaults have to
    // be written before this call, since make() builds the controller from them.
    AppController& ready()
    {
        AppController& c = make();
        clock.runDue();
        return c;
    }
};

TEST_F(StatusTest, ThePanelFollowsTheStatusTheStartAndTheNotice)
{
    AppController& c = ready();
    // An empty expected value means a hidden panel, while a phase with an empty text, as for
    // recording, is a panel on show. The confirmation flag matters only together with a notice.
    struct Row {
        const char* name;
        Status status;
        std::optional<QString> notice;
        bool confirmation;
        std::optional<Phase> expected; // none: hidden
    };
    // The two error rows differ in the notice alone: without one the panel hides, with one it
    // shows the notice. Preparing hides a notice that idle would let through.
    const std::vector<Row> rows = {
        {"recording", Status::recording(), std::nullopt, false, Phase{Phase::Kind::Recording, {}}},
        {"processing", Status::processing(QStringLiteral("認識中…")), std::nullopt, false,
         Phase{Phase::Kind::Processing, QStringLiteral("認識中…")}},
        {"idle without a notice", Status::idle(), std::nullopt, false, std::nullopt},
        {"idle with a notice", Status::idle(), QStringLiteral("聞き取れませんでした"), false,
         Phase{Phase::Kind::Notice, QStringLiteral("聞き取れませんでした")}},
        {"idle with a confirmation", Status::idle(), QStringLiteral("コピーしました"), true,
         Phase{Phase::Kind::Confirmation, QStringLiteral("コピーしました")}},
        {"an error without a notice hides the panel", Status::error(QStringLiteral("x")), std::nullopt, false,
         std::nullopt},
        {"an error keeps its failure notice", Status::error(QStringLiteral("x")), QStringLiteral("n"), false,
         Phase{Phase::Kind::Notice, QStringLiteral("n")}},
        {"preparing hides a held notice", Status::preparing(QStringLiteral("x")), QStringLiteral("n"), false, std::nullopt},
        // A start holding the microphone: SessionTest.AStartHoldingTheMicrophoneShowsRecordingAndTellsTheSibling.
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The notice goes in before the status, so that setStatus() has to settle the phase with a
        // notice already held.
        if (row.notice)
            c.showInsertNotice(*row.notice, row.confirmation);
        c.setStatus(row.status);
        EXPECT_EQ(shownPhase(), row.expected);
        clock.advance(10s); // let the notice clear before the next row
    }
}

TEST_F(StatusTest, WithThePanelOffNoNoticeIsKeptAndThePanelStaysHidden)
{
    AppController& c = ready();
    c.settings().setWaveformPanelEnabled(false);
    c.showInsertNotice(QStringLiteral("n"), false);
    EXPECT_EQ(c.insertNotice(), std::nullopt);
    // A notice that was kept would have scheduled its own clearing, so a count of zero shows that
    // no timer was left behind either.
    EXPECT_EQ(clock.pendingCount(), 0);
    c.setStatus(Status::recording());
    EXPECT_EQ(shownPhase(), std::nullopt);
}

TEST_F(StatusTest, ANoticeClearsSixAndAHalfSecondsAfterItWasShownUnlessReplaced)
{
    AppController& c = ready();
    c.setStatus(Status::idle());
    c.showInsertNotice(QStringLiteral("first"), false);
    clock.advance(2s);
    // The first notice would clear at 6.5 s and this one at 2 + 6.5 = 8.5 s. The checks fall at 8
    // s, 8.499 s and 8.5 s, so the first timer has passed without effect and the second is pinned
    // to the millisecond.
    c.showInsertNotice(QStringLiteral("second"), true);
    clock.advance(6s); // 8 s after the first: its clearing did nothing
    EXPECT_EQ(c.insertNotice(), QStringLiteral("second"));
    clock.advance(499ms);
    EXPECT_EQ(c.insertNotice(), QStringLiteral("second"));
    clock.advance(1ms);
    EXPECT_EQ(c.insertNotice(), std::nullopt);
    EXPECT_EQ(shownPhase(), std::nullopt);
}

TEST_F(StatusTest, AFailedDictationShowsItsReasonLongEnoughToReadThenThePanelHides)
{
    struct Row {
        const char* name;
        QString reason;
        std::chrono::milliseconds shown;
    };
    // The rows cover the lower limit, a length in between and the upper limit: 10 characters stay
    // for 8 s, 50 for 10 s and 400 for 20 s. Even the shortest time is above the 6.5 s of an
    // ordinary notice.
    const std::vector<Row> rows = {
        {"a short reason still stays longer than a success notice", QStringLiteral("認識できませんでした"), 8000ms},
        {"a reason with its advice stays a little longer", QString(50, QChar(0x3042)), 10000ms},
        {"a very long reason stays at most twenty seconds", QString(400, QChar(0x3042)), 20000ms},
    };
    // One controller serves all rows. A row ends with the panel hidden but the status still an
    // error, so the next failure also has to show its reason when it starts from an error.
    AppController& c = ready();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.failDictation(row.reason);
        EXPECT_EQ(c.status(), Status::error(row.reason));
        EXPECT_EQ(c.statusLine(), QStringLiteral("エラー: ") + row.reason);
        EXPECT_EQ(shownPhase(), Phase::notice(row.reason));
        // Stopping 1 ms short and then taking the last step brackets the moment of hiding, so a
        // time that is off in either direction fails.
        clock.advance(row.shown - 1ms);
        EXPECT_EQ(shownPhase(), Phase::notice(row.reason));
        clock.advance(1ms);
        EXPECT_EQ(shownPhase(), std::nullopt);
        EXPECT_EQ(c.status().kind, Status::Kind::Error) << "the menu keeps the reason";
    }
}

TEST_F(StatusTest, EscIsTakenOnlyWhileSomethingCanBeCancelled)
{
    AppController& c = ready();
    c.setStatus(Status::idle());
    EXPECT_FALSE(hotkeys.isCancelKeyEnabled());
    c.setStatus(Status::recording());
    EXPECT_TRUE(hotkeys.isCancelKeyEnabled());
    c.setStatus(Status::processing(QStringLiteral("認識中…")));
    EXPECT_FALSE(hotkeys.isCancelKeyEnabled());
    // The cancel window after a stop: SessionTest.EscWithinThreeSecondsOfTheStopKeepsTheTextOut.
    palette.open = true;
    // Setting the status makes the controller look again at what Esc could cancel. The status is
    // idle as before, so the open palette is what takes the key now.
    c.setStatus(Status::idle());
    EXPECT_TRUE(hotkeys.isCancelKeyEnabled());
    palette.open = false;
    // Closing the palette changes no status, so the key is synced by an explicit call.
    c.syncCancelKey();
    EXPECT_FALSE(hotkeys.isCancelKeyEnabled());
}

TEST_F(StatusTest, TheSiblingHearsOfTheMicrophoneOnlyWhileItIsTaken)
{
    AppController& c = ready();
    const QString begin = MicSessionBridge::ownBeginName;
    const QString end = MicSessionBridge::ownEndName;
    c.setStatus(Status::recording());
    // The same status a second time must not announce the microphone again, so the count stays at
    // 1.
    c.setStatus(Status::recording());
    EXPECT_EQ(posted(begin), 1);
    c.setStatus(Status::processing(QStringLiteral("認識中…")));
    EXPECT_EQ(posted(end), 1);
    // A start holding the microphone: SessionTest.AStartHoldingTheMicrophoneShowsRecordingAndTellsTheSibling.
    c.setStatus(Status::recording());
    // Quitting during a recording has to send the end notice itself, as no further status change
    // follows. The count goes from 1 to 2.
    c.applicationWillTerminate();
    EXPECT_FALSE(bridge.isSessionAnnounced());
    EXPECT_EQ(posted(end), 2);
}

TEST_F(StatusTest, MutingWaitsForTheStartToneWithOneRecheck)
{
    AppController& c = ready();
    // Muting is held back for 402 ms. The checks below place it at 411 + 1 = 412 ms, which is 10
    // ms after the hold ends.
    c.muting().holdUntil(clock.now().addMSecs(402));
    c.setStatus(Status::recording());
    const int pending = clock.pendingCount(); // the recheck and the sibling heartbeat
    c.setStatus(Status::recording());
    // Neither the repeated status nor a direct sync may add a timer: one recheck is already
    // waiting, and the pending count has to stay the same.
    c.muting().sync();
    EXPECT_FALSE(muter.isEngaged());
    EXPECT_EQ(clock.pendingCount(), pending);
    clock.advance(411ms);
    EXPECT_FALSE(muter.isEngaged());
    clock.advance(1ms);
    EXPECT_TRUE(muter.isEngaged());

    // Leaving the recording lifts the muting within the call, without a wait like the one at the
    // start.
    c.setStatus(Status::processing(QStringLiteral("認識中…")));
    EXPECT_FALSE(muter.isEngaged());
}

TEST_F(StatusTest, NoMutingWhileTheSiblingPlaysAudioOrWhenSwitchedOff)
{
    AppController& c = ready();
    siblingPlaysAudio(5.0);
    c.setStatus(Status::recording());
    EXPECT_FALSE(muter.isEngaged());
    // The status stays at recording and the clock does not move, so the end of the announcement
    // has to bring on the muting that was held back.
    siblingPlaysAudio(std::nullopt); // its announcement ends
    EXPECT_TRUE(muter.isEngaged());

    // Switching the setting off during a recording also has to lift a muting that is already in
    // force.
    c.settings().setMuteWhileRecording(false);
    EXPECT_FALSE(muter.isEngaged());
}

TEST_F(StatusTest, TheStatusLineAndSymbolFollowTheStatusAndTheKeyInForce)
{
    AppController& c = ready();
    c.setStatus(Status::recording());
    EXPECT_EQ(c.symbolName(), QStringLiteral("mic.fill"));
    EXPECT_EQ(c.statusLine(), QStringLiteral("録音中…（") + c.hotkeyLabel() + QStringLiteral(" で停止→入力・Esc で取り消し）"));
    // Hold-to-talk on the default right Ctrl: the start key in force moves off Ctrl.
    c.settings().setPushToTalkEnabled(true);
    c.setStatus(Status::idle());
    // Read after the change, because the start key has moved by then. Which combination takes over
    // is left open; it must have no Ctrl in it, and the status line must show the same one.
    const QString inForce = c.hotkeyLabel();
    EXPECT_FALSE(inForce.contains(QStringLiteral("Ctrl"))) << inForce.toStdString();
    EXPECT_EQ(c.statusLine(), QStringLiteral("待機中（") + inForce + QStringLiteral(" / 右Ctrl長押し）"));
    EXPECT_EQ(c.symbolName(), QStringLiteral("mic"));
}

// --- Derived settings ---

TEST_F(StatusTest, PrivacyModeKeepsEverythingOnTheDevice)
{
    AppController& c = ready();
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    EXPECT_TRUE(c.policy().cloudKeyMissing());
    c.settings().setFullyOnDevice(true);
    EXPECT_EQ(c.policy().effectiveEngineKind(), EngineKind::OnDevice);
    EXPECT_EQ(c.policy().effectiveFormatterEngine(), FormatterEngineKind::OnDevice);
    // No key has been added since the check above. It is just no longer needed, as both engines in
    // force are now on the device.
    EXPECT_FALSE(c.policy().cloudKeyMissing());
    EXPECT_TRUE(c.policy().privacyStatus().isOnDevice());
    // In privacy mode the formatter depends on the device's model. Without it formatting is off,
    // and there is no return to the chosen cloud formatter.
    onDeviceModelAvailable = false;
    EXPECT_FALSE(c.policy().effectiveFormatterEnabled());
    onDeviceModelAvailable = true;
    EXPECT_TRUE(c.policy().effectiveFormatterEnabled());
}

TEST_F(StatusTest, AVoiceMeasurementUsesTheDeviceWhateverTheSettings)
{
    AppController& c = ready();
    // Both settings are put against the expected result, the formatter off and the cloud chosen,
    // so that the armed measurement alone can explain what follows.
    c.settings().setFormatterEnabled(false);
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    // Arming is enough to change the policy; no recording has to run for it.
    ASSERT_TRUE(c.measurement().arm({}, {}));
    onDeviceModelAvailable = true;
    EXPECT_TRUE(c.policy().effectiveFormatterEnabled());
    EXPECT_EQ(c.policy().effectiveEngineKind(), EngineKind::OnDevice);
    onDeviceModelAvailable = false;
    EXPECT_FALSE(c.policy().effectiveFormatterEnabled());
}

TEST_F(StatusTest, TheNumbersModeSendsTextOnlyWithSpokenCommands)
{
    // With the key present and a cloud formatter chosen, the spoken commands are what decides here
    // whether the status stays on the device.
    claudeKey = true;
    AppController& c = ready();
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    c.settings().setSelectedModeID(QStringLiteral("numbers"));
    c.settings().setSpokenCommandsEnabled(false);
    EXPECT_TRUE(c.policy().privacyStatus().isOnDevice());
    c.settings().setSpokenCommandsEnabled(true);
    c.settings().setDeepContextEnabled(true);
    EXPECT_EQ(c.policy().privacyStatus(), PrivacyStatus::cloud(false, true, true));
}

TEST_F(StatusTest, TheKeyRingIsAskedForTheClaudeKeyOnlyWhenClaudeFormats)
{
    // Asking the key ring loads its libraries: the tray's status line, drawn
    // at every start, must not ask unless the answer changes it.
    int asked = 0;
    claudeKey = true;
    // Runs the fixture's customisation first and then replaces the question for the key with one
    // that counts. The check is needed because calling an empty std::function throws.
    customise = [&asked, previous = customise](ControllerServices& s) {
        if (previous)
            previous(s);
        s.claudeKeyPresent = [&asked] {
            ++asked;
            return true;
        };
    };
    AppController& c = ready();
    c.settings().setFormatterEngine(FormatterEngineKind::OnDevice);
    // Set back after the switch, so that questions asked during the launch or by the setter are
    // not held against the status text.
    asked = 0;
    EXPECT_FALSE(c.policy().privacyStatus().text());
    EXPECT_EQ(asked, 0);
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    EXPECT_TRUE(c.policy().privacyStatus().text());
    EXPECT_GT(asked, 0);
}

TEST_F(StatusTest, TonesStaySilentOnWirelessOutputOnlyWhileThePanelShows)
{
    AppController& c = ready();
    wireless = true;
    EXPECT_FALSE(c.policy().shouldPlayFeedbackSounds());
    // The output is still wireless here; hiding the panel is what brings the tones back.
    c.settings().setWaveformPanelEnabled(false);
    EXPECT_TRUE(c.policy().shouldPlayFeedbackSounds());
    // The user's own switch outranks both conditions: the panel is still hidden, and the tones
    // stop all the same.
    c.settings().setFeedbackSoundsEnabled(false);
    EXPECT_FALSE(c.policy().shouldPlayFeedbackSounds());
}

TEST_F(StatusTest, TheMicrophoneListLeavesOutTheSystemsAggregateDevice)
{
    const std::vector<AudioInputDevice> list{{1, QStringLiteral("CADefaultDeviceAggregate-1"), QStringLiteral("x")},
                                             {2, QStringLiteral("usb"), QStringLiteral("USB マイク")}};
    // The second argument names the default device by its uid. Without one the label stands alone;
    // with usb, further down, it carries that device's name in brackets.
    audioInput.setDevices(list, std::nullopt);
    AppController& c = ready();
    ASSERT_EQ(c.microphoneChoice().microphones().size(), 1u);
    EXPECT_EQ(c.microphoneChoice().microphones().front().uid, QStringLiteral("usb"));
    EXPECT_EQ(c.microphoneChoice().systemDefaultMicLabel(), QStringLiteral("システム標準"));
    // The label follows the new default while the same controller lives on.
    audioInput.setDevices(list, QStringLiteral("usb"));
    EXPECT_EQ(c.microphoneChoice().systemDefaultMicLabel(), QStringLiteral("システム標準（USB マイク）"));
}

// --- Key registrations ---

TEST_F(StatusTest, TheShortcutsAvoidTheHoldToTalkModifier)
{
    // Written before ready(), so the clash is there at launch: the key to hold is the left Alt,
    // and the chosen start shortcut, Alt+Space, uses the same modifier.
    defaults.setBool(QStringLiteral("pushToTalkEnabled"), true);
    defaults.setString(QStringLiteral("pushToTalkKey"), QStringLiteral("leftOption"));
    defaults.setString(QStringLiteral("toggleHotkey"), QStringLiteral("optionSpace"));
    AppController& c = ready();
    EXPECT_NE(c.hotkeyLabel(), ToggleHotkeys::displayName(ToggleHotkey::AltSpace));
    EXPECT_EQ(c.keyBindings().effectiveToggleHotkey(), registeredToggle());
    EXPECT_TRUE(c.keyBindings().hotkeyConflicted());
    EXPECT_TRUE(c.keyBindings().toggleAvoidedForPushToTalk());
    EXPECT_TRUE(c.keyBindings().pushToTalkUsesAlt());

    // Once the hold key shares no modifier with it, the chosen Alt+Space comes back, so the choice
    // was kept while another combination took its place.
    c.settings().setPushToTalkKey(PushToTalkKey::FnKey); // fn avoids nothing
    EXPECT_EQ(c.hotkeyLabel(), ToggleHotkeys::displayName(ToggleHotkey::AltSpace));
    EXPECT_FALSE(c.keyBindings().hotkeyConflicted());
}

TEST_F(StatusTest, TheCopyLatestShortcutMovesAwayFromTheHoldToTalkModifier)
{
    // An empty holdKey means that hold-to-talk is off. The avoided flag tells that the held
    // modifier pushed the chosen shortcut aside, also when the result is Off.
    struct Row {
        const char* name;
        CopyLatestHotkey chosen;
        std::optional<PushToTalkKey> holdKey;
        CopyLatestHotkey expected;
        bool avoided;
    };
    // A held Ctrl rules out Ctrl+Shift+V and Ctrl+Alt+V, which leaves Alt+Shift+V. A held Alt
    // rules out Ctrl+Alt+V and Alt+Shift+V; the one left, Ctrl+Shift+V, is not used as a
    // replacement, so the result is Off.
    const std::vector<Row> rows = {
        {"right Shift held", CopyLatestHotkey::ControlShiftV, PushToTalkKey::RightShift, CopyLatestHotkey::ControlAltV, true},
        {"left Control held", CopyLatestHotkey::ControlShiftV, PushToTalkKey::LeftControl, CopyLatestHotkey::AltShiftV, true},
        {"hold-to-talk off", CopyLatestHotkey::ControlShiftV, std::nullopt, CopyLatestHotkey::ControlShiftV, false},
        // Terminals paste with Ctrl+Shift+V: held where the user chose it,
        // never in the place of a key that moved.
        {"right Alt held, Ctrl+Shift+V chosen", CopyLatestHotkey::ControlShiftV, PushToTalkKey::RightAlt,
         CopyLatestHotkey::ControlShiftV, false},
        {"right Alt held, Ctrl+Alt+V chosen", CopyLatestHotkey::ControlAltV, PushToTalkKey::RightAlt,
         CopyLatestHotkey::Off, true},
        {"off stays off", CopyLatestHotkey::Off, PushToTalkKey::RightShift, CopyLatestHotkey::Off, false},
    };
    AppController& c = ready();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.settings().setPushToTalkEnabled(row.holdKey.has_value());
        // Settings carry over from row to row, so each row sets all three. With hold-to-talk off
        // the key becomes right Shift, which would clash with Ctrl+Shift+V if it still counted.
        c.settings().setPushToTalkKey(row.holdKey.value_or(PushToTalkKey::RightShift));
        c.settings().setCopyLatestHotkey(row.chosen);
        EXPECT_EQ(c.keyBindings().effectiveCopyLatestHotkey(), row.expected);
        EXPECT_EQ(c.keyBindings().copyLatestAvoidedForPushToTalk(), row.avoided);
        EXPECT_FALSE(c.keyBindings().copyLatestHotkeyFailed());
    }
}

TEST_F(StatusTest, AShortcutNoOneCanRegisterIsReported)
{
    for (ToggleHotkey k : kAllToggleHotkeys)
        takenByOthers(k);
    // Taking the chosen combination alone is enough here. The other copy shortcuts stay free, and
    // the failure is still reported, whereas the start key fails only after each of its
    // combinations was taken.
    takenByOthers(CopyLatestHotkey::ControlShiftV);
    defaults.setString(QStringLiteral("copyLatestHotkey"), QStringLiteral("controlShiftV"));
    AppController& c = ready();
    EXPECT_EQ(c.hotkeyLabel(), QStringLiteral("ホットキー登録失敗・メニューから操作"));
    EXPECT_EQ(c.keyBindings().effectiveToggleHotkey(), std::nullopt);
    // The line puts the label where the key's name would stand, so the failure text appears inside
    // the ordinary idle sentence.
    EXPECT_EQ(c.statusLine(), QStringLiteral("待機中（ホットキー登録失敗・メニューから操作 で録音開始）"));
    EXPECT_TRUE(c.keyBindings().copyLatestHotkeyFailed());
    EXPECT_FALSE(c.keyBindings().copyLatestKeyLabelShown());
}

TEST_F(StatusTest, TheDictationKeyTapStartsOnceAndLogsEachRequest)
{
    AppController& c = ready();
    c.settings().setMicKeyEnabled(false); // no tap: no line
    c.settings().setMicKeyEnabled(true);
    // A second request while the tap is running is logged but starts nothing, which gives two log
    // lines and one start.
    c.settings().setMicKeyEnabled(true);
    EXPECT_TRUE(micKey.isRunning());
    EXPECT_EQ(keyTap.starts, 1);
    EXPECT_FALSE(c.keyBindings().micKeyFailed());
    EXPECT_EQ(logLines().count(QStringLiteral("micKey: マイクのキーの受け取りを開始")), 2);
    EXPECT_EQ(logLines().count(QStringLiteral("micKey: マイクのキーの受け取りを終了")), 0);

    // Lost, then re-armed when the program becomes active again.
    keyTap.loseConnection();
    QCoreApplication::processEvents(); // the loss is handled on the main thread
    EXPECT_FALSE(micKey.isRunning());
    EXPECT_TRUE(c.keyBindings().micKeyFailed());
    // The setting is still on after the loss, so becoming active is enough to start the tap again,
    // and the starts go from 1 to 2.
    c.startup().applicationDidBecomeActive();
    EXPECT_TRUE(micKey.isRunning());
    EXPECT_EQ(keyTap.starts, 2);
    EXPECT_FALSE(c.keyBindings().micKeyFailed());

    c.settings().setMicKeyEnabled(false);
    // A count of 1 shows that the earlier loss did not write this line; switching the setting off
    // did.
    EXPECT_EQ(logLines().count(QStringLiteral("micKey: マイクのキーの受け取りを終了")), 1);

    // Armed while the tap is off, because switching the setting on is what makes the next start. A
    // refused start is reported by the same flag as a lost connection.
    keyTap.failNextStart = KeyEventTap::StartFailure::Taken;
    c.settings().setMicKeyEnabled(true);
    EXPECT_TRUE(c.keyBindings().micKeyFailed());
}

} // namespace
} // namespace veskaro::testing
