// SPDX-License-Identifier: MIT
// The first-run presenter's rule and the setup checklist as a model, against
// a controller built from test doubles, on virtual time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>

#include "app/controller/app_controller.h"
#include "app/first_run_setup/first_run_setup_model.h"
#include "app/settings/formatting_settings_model.h"
#include "app/settings/toggle_shortcut_guide.h"
#include "app/speech_models/speech_model_manager.h"
#include "core/formatting/on_device_formatter.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "platform/testing/fake_user_defaults.h"
#include "support/bare_controller.h"
#include "support/wait.h"

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace veskaro {
namespace {

using Mic = MicrophonePermission;
using Presenter = FirstRunSetupPresenter;

// The rule behind the rows: a set suppress flag wins, then an absent seen flag opens the window,
// and after that it opens if accessibility is off or the microphone is denied.
TEST(FirstRunSetupPresenterTest, DecidesFromTheFlagsAccessibilityAndTheMicrophone)
{
    // The two flags are optional because a key that was never stored is a case of its own: an
    // absent seen flag is what makes a first launch.
    struct Row {
        const char* name;
        std::optional<bool> seen;
        std::optional<bool> suppressed;
        bool accessibility;
        Mic microphone;
        bool expected;
    };
    // NotDetermined does not open the window while Denied does, so a microphone that has not been
    // looked at yet is not treated as a fault. Example: seen, not suppressed, accessibility on and
    // NotDetermined gives false; with Denied in its place the result is true.
    const Row rows[] = {
        {"first launch, whatever the permissions", std::nullopt, std::nullopt, true, Mic::Granted, true},
        {"suppressed beats a first launch", std::nullopt, true, false, Mic::Denied, false},
        {"suppressed beats missing permissions", true, true, false, Mic::Denied, false},
        {"seen, all fine", true, false, true, Mic::Granted, false},
        {"seen, microphone not checked yet", true, false, true, Mic::NotDetermined, false},
        {"seen, microphone missing or muted", true, false, true, Mic::Denied, true},
        {"seen, accessibility off", true, std::nullopt, false, Mic::Granted, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New defaults for every row, so a flag stored by one row cannot decide the next.
        FakeUserDefaults defaults;
        if (row.seen)
            defaults.setBool(Presenter::kSeenKey, *row.seen);
        if (row.suppressed)
            defaults.setBool(Presenter::kSuppressAutoShowKey, *row.suppressed);
        const bool decision = Presenter::decideFromSystem(
            {&defaults, [&] { return row.accessibility; }, [&] { return row.microphone; }});
        EXPECT_EQ(decision, row.expected);
    }
}

// The second call must return the stored decision. Deciding again could give another answer,
// because the seen flag may have been written in between.
TEST(FirstRunSetupPresenterTest, AsksItsDecisionOnce)
{
    int calls = 0;
    Presenter presenter([&] {
        ++calls;
        return true;
    });
    EXPECT_TRUE(presenter.decisionOrDecide());
    EXPECT_TRUE(presenter.decisionOrDecide());
    EXPECT_EQ(calls, 1);
}

// The order of choice is the chosen device if it is present, then the system default, then the
// first in the list. The mute state is read from the device that wins, not from the others.
TEST(MicrophoneCheckTest, ChecksTheMicrophoneARecordingWouldUse)
{
    // The last member is the mute state: the USB microphone is live and the built-in one is muted,
    // so the resulting state tells which device was picked.
    const AudioInputDevice usb{1, u"usb"_s, u"USB マイク"_s, false};
    const AudioInputDevice builtIn{2, u"builtin"_s, u"内蔵マイク"_s, true};
    using State = MicrophoneCheck::State;
    struct Row {
        const char* name;
        std::vector<AudioInputDevice> devices;
        std::optional<QString> defaultUid;
        QString chosen;
        MicrophoneCheck expected;
    };
    // In the fourth row the chosen uid "gone" matches neither device, so the default "builtin" is
    // taken and the result is Muted, even though a live USB microphone is connected.
    const Row rows[] = {
        {"no microphone", {}, std::nullopt, {}, {State::Missing, {}}},
        {"the default, muted", {usb, builtIn}, u"builtin"_s, {}, {State::Muted, u"内蔵マイク"_s}},
        {"the chosen one beats the default", {usb, builtIn}, u"builtin"_s, u"usb"_s, {State::Ready, u"USB マイク"_s}},
        {"a chosen one that is gone: the default", {usb, builtIn}, u"builtin"_s, u"gone"_s,
         {State::Muted, u"内蔵マイク"_s}},
        {"no default: the first", {usb, builtIn}, std::nullopt, {}, {State::Ready, u"USB マイク"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MicrophoneCheck::of(row.devices, row.defaultUid, row.chosen), row.expected);
    }
    // For the presenter's rule a muted microphone counts as denied, which opens the window, while
    // an unchecked one counts as not determined, which does not.
    EXPECT_EQ((MicrophoneCheck{State::Muted, {}}).permission(), Mic::Denied);
    EXPECT_EQ((MicrophoneCheck{State::NotChecked, {}}).permission(), Mic::NotDetermined);
}

// The instruction is built from the key state alone, so no controller is needed. The expected
// texts are compared in full, so any change of wording has to be made here too.
TEST(FirstRunSetupTextsTest, TheTryInstructionNamesTheKeysInEffect)
{
    using Keys = FirstRunSetupModel::KeyState;
    const QString label = u"Ctrl+Shift+Space"_s;
    struct Row {
        const char* name;
        Keys keys;
        QString expected;
    };
    // The members are positional and the ones left out keep their defaults. After the label come
    // microphone key on, microphone key not received, push-to-talk on and the push-to-talk key. In
    // the last row the missing toggle key wins over the other keys although they are switched on.
    const Row rows[] = {
        {"defaults", {ToggleHotkey::ControlShiftSpace, label},
         u"下の欄にカーソルがある状態で、Ctrl+Shift+Space を1回押して話し、もう1回押すと止まります。"_s},
        {"microphone key on", {ToggleHotkey::ControlShiftSpace, label, true, false},
         u"下の欄にカーソルがある状態で、Ctrl+Shift+Space を1回押して話し、もう1回押すと止まります。"
         u"マイクの印のキーでも、同じように始めて止められます。"_s},
        {"microphone key not received", {ToggleHotkey::ControlShiftSpace, label, true, true},
         u"下の欄にカーソルがある状態で、Ctrl+Shift+Space を1回押して話し、もう1回押すと止まります。"_s},
        {"hold to talk", {ToggleHotkey::ControlShiftSpace, label, false, false, true, PushToTalkKey::RightAlt},
         u"下の欄にカーソルがある状態で、"_s + PushToTalkKeys::displayName(PushToTalkKey::RightAlt) +
             u" を押しながら話して、話し終えたら指を離してください。Ctrl+Shift+Space を1回押して話し、もう1回押すと止まります。"_s},
        {"no start key could be registered", {std::nullopt, label, true, false, true},
         u"録音のキーが、ほかのアプリに使われていて登録できませんでした。トレイの Veskaro のアイコンをクリックして"
         u"「録音開始」から始めてください。キーの変え方は、下の「使い方をひらく」の③にあります。"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FirstRunSetupModel::tryInstruction(row.keys), row.expected);
    }
    // Only the difference between the two hints is checked; their wording is free.
    EXPECT_NE(FirstRunSetupModel::pushToTalkFallbackHint(PushToTalkKey::FnKey),
              FirstRunSetupModel::pushToTalkFallbackHint(PushToTalkKey::LeftControl));
}

// The first half maps the desktop's name to a value, the second turns that value into a guide.
// Whatever the desktop, the guide has to contain the command to bind.
TEST(FirstRunSetupTextsTest, TheToggleGuideSpeaksEachDesktopsLanguage)
{
    struct Row {
        const char* currentDesktop;
        ShortcutDesktop desktop;
        QString mustContain;
    };
    // The name can be a colon-separated list, as in "ubuntu:GNOME", so it cannot be matched as one
    // whole word. Unknown and empty names fall back to Other, which still gets a general guide.
    const Row rows[] = {
        {"GNOME", ShortcutDesktop::Gnome, u"設定 → キーボード → カスタムショートカット"_s},
        {"ubuntu:GNOME", ShortcutDesktop::Gnome, u"設定 → キーボード → カスタムショートカット"_s},
        {"KDE", ShortcutDesktop::Kde, u"システム設定 → ショートカット"_s},
        {"sway", ShortcutDesktop::Sway, u"bindsym Ctrl+Shift+space exec veskaro --toggle"_s},
        {"Hyprland", ShortcutDesktop::Hyprland, u"bind = CTRL SHIFT, space, exec, veskaro --toggle"_s},
        {"XFCE", ShortcutDesktop::Other, u"キーボードショートカットの設定"_s},
        {"", ShortcutDesktop::Other, u"キーボードショートカットの設定"_s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.currentDesktop);
        const ShortcutDesktop desktop = shortcutDesktopOf(QString::fromLatin1(row.currentDesktop));
        EXPECT_EQ(desktop, row.desktop);
        const QString text = toggleShortcutGuide(desktop, u"veskaro"_s);
        EXPECT_TRUE(text.contains(row.mustContain)) << text.toStdString();
        EXPECT_TRUE(text.contains(u"veskaro --toggle"_s));
    }
    // A program run from a folder with a space stays one word of the command.
    EXPECT_TRUE(toggleShortcutGuide(ShortcutDesktop::Sway, u"/home/a b/veskaro"_s)
                    .contains(u"exec \"/home/a b/veskaro\" --toggle"_s));
}

// A controller from doubles, a virtual clock and probes a test sets.
class FirstRunSetupModelTest : public ::testing::Test {
protected:
    // Builds the model from the fixture's fields as they stand. The probes capture this, so most
    // fields can be changed afterwards and the model sees the new value at its next check. Calling
    // it again destroys the earlier model, so references from an earlier call must not be used any
    // more.
    FirstRunSetupModel& make()
    {
        FirstRunSetupProbes probes;
        // The counter lets a test prove how often the model looks, and that it stops looking.
        probes.accessibilityEnabled = [this] {
            ++accessibilityChecks;
            return accessibility;
        };
        probes.enableAccessibility = [this] { accessibility = true; };
        // The device uid is ignored: the test sets the outcome directly, and the choice among
        // devices has its own test above.
        probes.microphone = [this](const QString&) {
            ++microphoneChecks;
            return microphone;
        };
        probes.keyRing = [this] { return keyRing; };
        probes.trayAvailable = [] { return true; };
        probes.x11Session = [this] { return x11; };
        // Whether these two probes exist is decided here, so waylandProblem has to be set before
        // make(). After that its value may change, but it must keep one, because the probe
        // dereferences it.
        if (waylandProblem) {
            probes.waylandKeysProblem = [this] { return *waylandProblem; };
            probes.toggleShortcutGuide = [this] { return guide; };
        }
        probes.sessionAdvice = [this] { return sessionAdvice; };
        // Answers are held until the test lets them through.
        probes.runInBackground = [this](std::function<void()> job) {
            // Counted when the check is asked for, not when it is answered, so tests can follow
            // the rhythm of requests while the answers are still held.
            ++microphoneRequests;
            held.push_back(std::move(job));
        };
        // Taken as it is now: null unless useModelManager() ran before make().
        probes.speechModels = speechModels.get();
        probes.localModel = &localModel;
        probes.claudeKeyPresent = [this] { return claudeKey; };
        // The new model is built completely before the old one is destroyed by the assignment.
        model = std::make_unique<FirstRunSetupModel>(*controller, defaults, clock, probes);
        return *model;
    }
    // Plays the background thread: runs the held checks in the order they were asked, on the
    // test's own thread.
    void answerMicrophone()
    {
        // The list is moved out first, so a job that asks for another check adds to the empty list
        // instead of the one being walked.
        auto jobs = std::move(held);
        held.clear();
        for (auto& job : jobs)
            job();
        // Delivers what the jobs posted to this thread, so that the model has its answer before
        // the test looks at it.
        QCoreApplication::sendPostedEvents();
    }

    // Owns the controller, the defaults and the clock that the references below name, so it has to
    // be declared before them.
    testing::BareController bare;
    FakeUserDefaults& defaults = bare.defaults;
    VirtualClock& clock = bare.clock;
    std::unique_ptr<AppController>& controller = bare.controller;
    // The models in a folder of their own, empty until a test puts one there.
    QString modelFolder() const { return bare.dir.path() + u"/manager-models"_s; }
    // Must run before make(), which copies the manager's pointer. The folder is looked at once
    // here, so files put there earlier are already known when it returns.
    void useModelManager()
    {
        speechModels = std::make_unique<SpeechModelManager>(SpeechModelManager::Services{
            .network = &network, .clock = &clock, .settings = &controller->settings(), .folder = modelFolder()});
        refreshModels();
    }
    // Looks at the folder again and waits for the files' load tests.
    void refreshModels()
    {
        // The rows are ready when none is still Checking. The load tests run in real time, so the
        // wait does not move the virtual clock and no timer of the model fires meanwhile. Needs
        // useModelManager() first.
        speechModels->refresh();
        ASSERT_TRUE(testing::waitFor([this] {
            const auto rows = speechModels->rows();
            return std::none_of(rows.begin(), rows.end(),
                                [](const SpeechModelRow& r) { return r.state == SpeechModelRow::State::Checking; });
        }));
    }
    // Puts a small file under the model's name. The manager does not notice it until
    // refreshModels() or useModelManager() runs.
    void putModel()
    {
        // QFile does not create missing folders, so the path is made first.
        QDir().mkpath(modelFolder());
        QFile f(modelFolder() + u"/ggml-small.bin"_s);
        // The file is closed at the end of the function, which writes out its content before
        // anyone reads the folder.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("lmgg-weights");
    }

    QNetworkAccessManager network;
    std::unique_ptr<SpeechModelManager> speechModels;
    FakeOnDeviceLanguageModel localModel;
    bool claudeKey = false;
    // Declared after the controller, the model manager and the language model, so it is destroyed
    // before the things it points to.
    std::unique_ptr<FirstRunSetupModel> model;
    // The starting state is a machine where everything but accessibility is fine. A test therefore
    // changes just what it is about, and one that needs the try to be ready switches this on.
    bool accessibility = false;
    MicrophoneCheck microphone{MicrophoneCheck::State::Ready, u"内蔵マイク"_s};
    KeyRingState keyRing = KeyRingState::Ready;
    bool x11 = true;
    std::optional<QString> waylandProblem; // set: a Wayland session whose keys the program handles
    QString guide;
    QString sessionAdvice;
    int accessibilityChecks = 0;
    int microphoneChecks = 0;
    int microphoneRequests = 0;
    std::vector<std::function<void()>> held;
};

// The line joins two probes: the problem, and under it the guide if there is one. No problem gives
// Done.
TEST_F(FirstRunSetupModelTest, OnWaylandTheSessionLineFollowsTheDesktopsConsentAndTellsHowToBindTheToggle)
{
    x11 = false;
    waylandProblem = QString(); // granted
    guide = u"「veskaro --toggle」をキーに割り当ててください。"_s;
    FirstRunSetupModel& m = make();
    m.appeared();
    answerMicrophone();
    EXPECT_EQ(m.sessionLine().symbol, StatusLine::Symbol::Done);

    // Refused in the desktop's dialog: shown within one interval, the way out under it.
    waylandProblem = u"全体のショートカットの登録が許可されませんでした。"_s;
    // One check interval of 0.8 s. The probe is asked again then, which is why the change shows
    // without a new model.
    clock.advance(800ms);
    EXPECT_EQ(m.sessionLine(), (StatusLine{StatusLine::Symbol::Missing,
                                           u"全体のショートカットの登録が許可されませんでした。\n"
                                           u"「veskaro --toggle」をキーに割り当ててください。"_s}));
    // Only the typing is refused: binding a key would not help, so no guide.
    waylandProblem = u"キーボードの操作が許可されなかったため、文字を入力できません。"_s;
    // With no guide the message has to be the problem alone, without a trailing line break.
    guide.clear();
    clock.advance(800ms);
    EXPECT_EQ(m.sessionLine(), (StatusLine{StatusLine::Symbol::Missing,
                                           u"キーボードの操作が許可されなかったため、文字を入力できません。"_s}));
}

// waylandProblem stays unset, so the model gets no key probe at all and has no advice to show
// either. It then has nothing to offer but an X11 session.
TEST_F(FirstRunSetupModelTest, AWaylandSessionWithoutKeyLayersStillAsksForX11)
{
    x11 = false;
    FirstRunSetupModel& m = make();
    m.appeared();
    answerMicrophone();
    EXPECT_EQ(m.sessionLine().symbol, StatusLine::Symbol::Missing);
    EXPECT_TRUE(m.sessionLine().message.contains(u"X11"_s));
}

// A Wayland desktop whose keys work is a step still to take (a shortcut of
// the desktop's own), not a dead end; one without is.
TEST_F(FirstRunSetupModelTest, TheSessionLineFollowsTheDesktop)
{
    using Symbol = StatusLine::Symbol;
    struct Row {
        const char* name;
        bool x11;
        QString advice;
        Symbol expected;
    };
    // X11 gives Done. Otherwise advice gives NotYet with the advice as the message, and no advice
    // gives Missing.
    const Row rows[] = {
        {"x11", true, QString(), Symbol::Done},
        {"wayland with a way in", false, u"Wayland のセッションです。…"_s, Symbol::NotYet},
        {"wayland without one", false, QString(), Symbol::Missing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        x11 = row.x11;
        sessionAdvice = row.advice;
        // appeared() is not called: the session line has to be right as soon as the model is
        // built.
        const FirstRunSetupModel& m = make();
        EXPECT_EQ(m.sessionLine().symbol, row.expected);
        if (!row.advice.isEmpty()) {
            EXPECT_EQ(m.sessionLine().message, row.advice);
        }
    }
}

// Walks one showing along the virtual clock from 0 to 4.8 s. The exact counts tie the test to the
// 0.8 s interval, the 0.3 s focus delay and the microphone check at every third tick, so changing
// any of these means recounting.
TEST_F(FirstRunSetupModelTest, AppearingMarksSeenAndChecksLiveUntilItDisappears)
{
    FirstRunSetupModel& m = make();
    QSignalSpy focus(&m, &FirstRunSetupModel::focusTryFieldRequested);
    m.appeared();
    EXPECT_EQ(defaults.boolValue(Presenter::kSeenKey), true);
    EXPECT_EQ(m.microphone().state, MicrophoneCheck::State::NotChecked); // asked, not answered yet
    EXPECT_EQ(m.accessibilityLine().symbol, StatusLine::Symbol::Missing);
    answerMicrophone();
    EXPECT_EQ(m.microphoneLine(), (StatusLine{StatusLine::Symbol::Done, u"使えます（内蔵マイク）。"_s}));
    // The microphone is fine by now, so accessibility alone holds up the try.
    EXPECT_FALSE(m.readyToTry());

    // Switched on in the desktop's settings: shown within one interval, then
    // the try field takes the focus 0.3 s later.
    accessibility = true;
    // The check at 0.8 s finds accessibility on and schedules the focus for 1.1 s, so the signal
    // has not been sent yet.
    clock.advance(800ms);
    EXPECT_TRUE(m.accessibilityGranted());
    EXPECT_EQ(focus.count(), 0);
    clock.advance(300ms);
    EXPECT_EQ(focus.count(), 1);

    // The microphone every third check: at 0, 2.4 s, 4.8 s.
    clock.advance(1300ms); // 2.4 s
    // One request at 0 s and one at 2.4 s. The second is left unanswered, and the third at 4.8 s
    // is still made: a check does not wait for the one before it.
    EXPECT_EQ(microphoneRequests, 2);
    clock.advance(2400ms);
    EXPECT_EQ(microphoneRequests, 3);
    // The seven are the checks at 0, 0.8, 1.6, 2.4, 3.2, 4.0 and 4.8 s.
    EXPECT_EQ(accessibilityChecks, 1 + 7); // the construction's check, then one per 0.8 s

    // Gone: no more checks, and a late answer of this showing is dropped.
    microphone = {MicrophoneCheck::State::Muted, u"内蔵マイク"_s};
    // Comes before the answers are let through. Two requests are still held and would now report
    // Muted, so the state staying Ready below shows that both were dropped.
    m.disappeared();
    answerMicrophone();
    // Long enough for twelve more checks if the timer were still running.
    clock.advance(10s);
    EXPECT_EQ(accessibilityChecks, 8);
    EXPECT_EQ(m.microphone().state, MicrophoneCheck::State::Ready);
}

// Accessibility is on from the start, so the microphone is the one thing that can stop the focus.
TEST_F(FirstRunSetupModelTest, AMutedMicrophoneBlocksTheTryAndNeverFocusesTheField)
{
    accessibility = true;
    microphone = {MicrophoneCheck::State::Muted, u"内蔵マイク"_s};
    FirstRunSetupModel& m = make();
    QSignalSpy focus(&m, &FirstRunSetupModel::focusTryFieldRequested);
    m.appeared();
    // Not checked yet counts as ready: the focus is scheduled…
    EXPECT_TRUE(m.readyToTry());
    answerMicrophone();
    // …and called off once the microphone turns out muted.
    EXPECT_FALSE(m.readyToTry());
    // Well past the 0.3 s delay, so a focus that was not called off would have been counted.
    clock.advance(1s);
    EXPECT_EQ(focus.count(), 0);
    EXPECT_EQ(m.microphoneLine().symbol, StatusLine::Symbol::Missing);
    EXPECT_FALSE(m.microphoneHint().isEmpty());
}

// The clock is not advanced, so the result has to come from the button itself and not from the
// next regular check.
TEST_F(FirstRunSetupModelTest, TheAccessibilityButtonSwitchesTheBusOnAndShowsItAtOnce)
{
    FirstRunSetupModel& m = make();
    m.appeared();
    m.enableAccessibility();
    EXPECT_TRUE(m.accessibilityGranted());
    EXPECT_EQ(m.accessibilityLine(), (StatusLine{StatusLine::Symbol::Done, u"オンになっています。"_s}));
}

// No recording is made here: text that is set without an insertion counts as typed by hand, and
// the line asks for a try by voice.
TEST_F(FirstRunSetupModelTest, TheTryLineFollowsTheFieldAndEachShowingStartsEmpty)
{
    FirstRunSetupModel& m = make();
    m.appeared();
    // Not ready: one line says so, without inviting a try that cannot work.
    EXPECT_EQ(m.tryLine(), (StatusLine{StatusLine::Symbol::Missing, u"上の①〜③が済むと、ここで試せます。"_s}));
    // Unlocks the try, since the microphone has not been answered and an unchecked one does not
    // block it.
    m.enableAccessibility();
    ASSERT_TRUE(m.readyToTry());
    EXPECT_EQ(m.tryLine().message, u"下の欄で試せます。"_s);
    m.setTryText(u"手で打った"_s);
    EXPECT_EQ(m.tryLine().message, u"手で打った文字が入っています。声でも試してみてください。"_s);
    // Hiding and showing the same model again must clear both the text and the memory of an
    // insertion, or the second showing would begin with the result of the first.
    m.disappeared();
    m.appeared();
    EXPECT_TRUE(m.tryText().isEmpty());
    EXPECT_FALSE(m.sawInsertion());
}

// The model and the presenter meet in the stored defaults: what the toggle writes is what the
// presenter reads at the next start.
TEST_F(FirstRunSetupModelTest, TheFooterToggleKeepsTheWindowFromOpeningByItself)
{
    FirstRunSetupModel& m = make();
    m.appeared();
    m.setSuppressAutoShow(true);
    // Accessibility off and a denied microphone would open the window on their own, so the false
    // comes from the suppress flag.
    EXPECT_FALSE(Presenter::decideFromSystem({&defaults, [] { return false; }, [] { return Mic::Denied; }}));
    m.setSuppressAutoShow(false);
    // Seen now: with everything fine it does not open by itself either.
    EXPECT_FALSE(Presenter::decideFromSystem({&defaults, [] { return true; }, [] { return Mic::Granted; }}));
}

// The settings are changed behind the model's back, and the model has to answer from them at once,
// without being rebuilt and without a clock step.
TEST_F(FirstRunSetupModelTest, TheMicrophoneKeyWarningAndThePushToTalkButtonFollowTheController)
{
    accessibility = true;
    FirstRunSetupModel& m = make();
    m.appeared();
    EXPECT_FALSE(m.pushToTalkButtonShown());
    controller->settings().setPushToTalkEnabled(true);
    controller->settings().setPushToTalkKey(PushToTalkKey::RightControl);
    EXPECT_TRUE(m.pushToTalkButtonShown());
    EXPECT_EQ(m.pushToTalkButtonLabel(),
              u"キーを押して登録…（現在: "_s + PushToTalkKeys::shortName(PushToTalkKey::RightControl) + u"）"_s);
    // Without a microphone key there is no warning, whatever happened to it.
    EXPECT_FALSE(m.micKeyWarningShown());
}

// The symbol, the try and the offered download have to agree. A download is offered when
// recognition would run on the device and no model is there; a missing key for the cloud is not
// something a download solves.
TEST_F(FirstRunSetupModelTest, TheTryWaitsUntilSomethingCanRecogniseTheSpeech)
{
    using Symbol = StatusLine::Symbol;
    struct Row {
        const char* name;
        const char* engine;
        bool privacyMode;
        bool model;
        bool key;
        Symbol symbol;
        QString message; // empty: not checked word for word
        bool offersDownload;
    };
    const QString noModel =
        u"音声モデルがありません。この PC の中で認識するには、下のモデル（おすすめは small・465 MB）をダウンロードするか、"
        u"手元のモデルを「ファイルから追加…」で選んでください。"
        u"クラウドで認識するなら、設定 → 上級設定 で ElevenLabs を選び、APIキーを登録してください。"_s;
    // In the fifth row a model is present but ElevenLabs is selected without a key, so the line is
    // Missing and nothing is offered. In the last row privacy mode overrides ElevenLabs and its
    // key, which leaves the device engine without a model.
    const Row rows[] = {
        {"on the device, no model", "apple", false, false, false, Symbol::Missing, noModel, true},
        // The fixture's file only carries small's name, not its size: it is
        // named as the file it is.
        {"on the device with a model", "apple", false, true, false, Symbol::Done,
         u"音声モデル（ggml-small.bin）で、この PC の中で認識します。"_s, false},
        {"a key does not help the device engine", "apple", false, false, true, Symbol::Missing, noModel, true},
        {"ElevenLabs with its key", "elevenlabs", false, false, true, Symbol::Done,
         u"ElevenLabs で認識します（APIキーは登録済みです）。"_s, false},
        {"ElevenLabs without a key", "elevenlabs", false, true, false, Symbol::Missing, {}, false},
        {"privacy mode keeps it on the device", "elevenlabs", true, false, true, Symbol::Missing, noModel, true},
    };
    accessibility = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what an earlier row put there; otherwise the third row would find the second
        // row's model.
        QDir(modelFolder()).removeRecursively();
        if (row.model)
            putModel();
        bare.elevenLabsKey = row.key;
        controller->settings().setEngineKind(EngineKind(QString::fromLatin1(row.engine)));
        controller->settings().setFullyOnDevice(row.privacyMode);
        // Kept after the folder and the settings are prepared and before make(): the manager reads
        // the folder now, and the new model takes the new manager.
        useModelManager();
        FirstRunSetupModel& m = make();
        m.appeared();
        answerMicrophone();
        // Accessibility is on and the microphone is ready in all rows, so the try depends on
        // recognition alone and both can be compared with the same value.
        const bool ready = row.symbol == Symbol::Done;
        EXPECT_EQ(m.recognitionReady(), ready);
        EXPECT_EQ(m.readyToTry(), ready);
        EXPECT_EQ(m.recognitionLine().symbol, row.symbol);
        if (!row.message.isEmpty()) {
            EXPECT_EQ(m.recognitionLine().message, row.message);
        }
        EXPECT_EQ(m.offeredModel().has_value(), row.offersDownload);
        // Ends this row's live checks before the next row replaces the manager and the model.
        m.disappeared();
    }
}

// The same lack is judged by whether the user chose it: without a server an untouched default
// gives NotYet, while an engine that was stored gives Missing.
TEST_F(FirstRunSetupModelTest, TheFormattingLineSaysWhatFormatsOrHowToGetAServerOrToDoWithout)
{
    using Symbol = StatusLine::Symbol;
    using Unavailability = OnDeviceLanguageModel::Unavailability;
    const QString noServer = OnDeviceFormatter::unavailableText(Unavailability::NoServer);
    struct Row {
        const char* name;
        std::optional<bool> formatterEnabled; // absent: never stored, a fresh install
        std::optional<FormatterEngineKind> engine;
        std::optional<Unavailability> server;
        bool claudeKey;
        Symbol symbol;
        QString messagePart;
        bool actions;
        bool installHint;
    };
    // The first two rows have the same effective settings, enabled and on the device. They differ
    // only in whether these were stored, and that alone changes the symbol. Claude and the
    // switched-off rows ignore the absent server.
    const Row rows[] = {
        // A default nobody chose: not a fault, but the way to a server or to do without.
        {"fresh install, no server", std::nullopt, std::nullopt, Unavailability::NoServer, false, Symbol::NotYet,
         noServer, true, true},
        {"on the device chosen, no server", true, FormatterEngineKind::OnDevice, Unavailability::NoServer, false,
         Symbol::Missing, u"「整形なしにする」"_s, true, true},
        {"a server without the model", std::nullopt, std::nullopt, Unavailability::ModelMissing, false, Symbol::NotYet,
         u"ollama pull"_s, true, false},
        {"a server that answers", std::nullopt, std::nullopt, std::nullopt, false, Symbol::Done,
         u"この PC の言語モデルサーバー（Ollamaの「qwen2.5:7b」）で整形します。"_s, false, false},
        {"switched off", false, std::nullopt, Unavailability::NoServer, false, Symbol::Done, u"整形なし: "_s, false,
         false},
        {"Claude with its key", true, FormatterEngineKind::Claude, Unavailability::NoServer, true, Symbol::Done,
         u"Claude（クラウド）で整形します。"_s, false, false},
        {"Claude without its key", true, FormatterEngineKind::Claude, Unavailability::NoServer, false, Symbol::Missing,
         u"設定 → 上級設定"_s, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Writing both values first replaces what the previous row left in the settings. The
        // removals below then take away the stored keys where the row stands for a fresh install.
        controller->settings().setFormatterEnabled(row.formatterEnabled.value_or(true));
        controller->settings().setFormatterEngine(row.engine.value_or(FormatterEngineKind::OnDevice));
        // Never stored: what a fresh install reads.
        if (!row.formatterEnabled)
            defaults.remove(u"formatterEnabled"_s);
        if (!row.engine)
            defaults.remove(u"formatterEngine"_s);
        // An absent value means the server answers.
        localModel.availability = row.server;
        // For the missing model the server lists just llama3 while qwen2.5:7b is asked for by name
        // below. In the other rows the list holds the wanted model and no name is chosen.
        localModel.server = {.kind = OnDeviceLanguageModel::ServerKind::Ollama,
                             .models = row.server == Unavailability::ModelMissing ? QStringList{u"llama3"_s}
                                                                                  : QStringList{u"qwen2.5:7b"_s},
                             .model = u"qwen2.5:7b"_s};
        localModel.chosen.model = row.server == Unavailability::ModelMissing ? u"qwen2.5:7b"_s : QString();
        claudeKey = row.claudeKey;
        FirstRunSetupModel& m = make();
        m.appeared();
        // Read without answering the microphone, since the formatting line does not depend on it.
        const StatusLine line = m.formattingLine();
        EXPECT_EQ(line.symbol, row.symbol);
        EXPECT_TRUE(line.message.contains(row.messagePart)) << line.message.toStdString();
        EXPECT_EQ(m.formattingActionsShown(), row.actions);
        // Compared as a yes or no in both directions: the install hint has to show where no server
        // was found and must not show where a server merely lacks the model.
        EXPECT_EQ(m.formattingHint() == FormattingSettingsModel::kInstallHint, row.installHint);
        m.disappeared();
    }
}

// Covers the two ways out of a missing server: asking again, and switching formatting off.
TEST_F(FirstRunSetupModelTest, DoingWithoutFormattingIsOneButtonAndLookingAgainAsksTheServer)
{
    localModel.availability = OnDeviceLanguageModel::Unavailability::NoServer;
    FirstRunSetupModel& m = make();
    QSignalSpy changed(&m, &FirstRunSetupModel::changed);
    m.appeared();
    // Taken after appeared(), which has already asked by itself, so the next count shows exactly
    // the one question of the button.
    const int asked = localModel.refreshes;
    EXPECT_GE(asked, 1) << "the server may have been started since the last look";
    m.lookForFormattingServer();
    EXPECT_EQ(localModel.refreshes, asked + 1);
    // Drops the signals of appearing and looking, so the count below belongs to the switch alone.
    changed.clear();
    // Stores the choice in the settings. The line then turns to Done although the server is still
    // missing, because formatting that is off needs none.
    m.formatWithoutModel();
    EXPECT_FALSE(controller->settings().formatterEnabled());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(m.formattingLine().symbol, StatusLine::Symbol::Done);
    EXPECT_FALSE(m.formattingActionsShown());
}

// The same model object lives through the change, so it has to learn of the new file from the
// manager and not from being rebuilt.
TEST_F(FirstRunSetupModelTest, AModelArrivingUnlocksTheTryAndFocusesTheField)
{
    accessibility = true;
    useModelManager();
    FirstRunSetupModel& m = make();
    QSignalSpy focus(&m, &FirstRunSetupModel::focusTryFieldRequested);
    m.appeared();
    answerMicrophone();
    EXPECT_FALSE(m.readyToTry());
    EXPECT_EQ(m.offeredModel(), u"ggml-small.bin"_s);
    // Past the focus delay: with no model nothing was scheduled when the window appeared, so the
    // focus counted at the end comes from the arrival.
    clock.advance(1s);
    EXPECT_EQ(focus.count(), 0);

    putModel();
    refreshModels(); // as after a download, or a file put there by hand
    EXPECT_TRUE(m.readyToTry());
    EXPECT_EQ(m.offeredModel(), std::nullopt);
    // The delay starts at the arrival, and the virtual clock stood still during the load test, so
    // exactly 0.3 s brings the focus.
    clock.advance(300ms);
    EXPECT_EQ(focus.count(), 1);
}

} // namespace
} // namespace veskaro
