// SPDX-License-Identifier: MIT
// Every setting the settings window and the tray menu offer changes something
// the user can see: a dictation's text, which recogniser or formatter hears
// it (what leaves the machine), what the recording shows and sounds like,
// which keys start it, what is kept. Each row is one setting with the
// outcome it changes, run once with the setting on and once off, each on a
// fresh controller.
#include <tuple>

#include "session_fixture.h"

#include "core/kit/hotkey_keys.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"

using namespace Qt::Literals::StringLiterals;

namespace veskaro::testing {
namespace {

using namespace std::chrono_literals;
using Kind = AppController::Status::Kind;

// Runs one parameterised test over a table of settings, where a row holds how to prepare the
// doubles, how to write the setting, how to observe the result, and the text expected with it on
// and off. The row's callbacks take the fixture by reference, so the fixture class is named before
// the row type that uses it. For one row and one on/off value the test arranges, makes the
// controller, writes the opposite value and then the wanted one, and compares the outcome's
// string. The fixture's helpers drive a dictation or a recording and reduce what the doubles noted
// to a short word. Arranging has to come before the controller exists, because some rows put
// values in the stored defaults.
class SettingEffectTest;

// One row of the table. Outcomes are plain strings, so a single comparison serves text, devices,
// keys and on/off states alike.
struct SettingEffect {
    // Also becomes part of the generated test name, so it has to be unique among the rows and hold
    // only characters GoogleTest accepts there.
    const char* name; // the setting's stored key, as the test's name
    // Before the controller is made: the stored values and doubles the outcome needs.
    std::function<void(SettingEffectTest&)> arrange;
    // Called twice on the live controller's settings, first with the opposite value and then with
    // the one under test, so it must handle both.
    std::function<void(AppSettings&, bool on)> set;
    // Runs what the setting changes and says what came of it.
    std::function<QString(SettingEffectTest&, AppController&)> outcome;
    // Compared exactly with what outcome returns. "On" is the setting's state and not the presence
    // of an effect: silenceSoundsOnWirelessOutput expects "silent" here and "tones" when off.
    QString whenOn;
    QString whenOff;
    // Handed to ready() when the controller is made. fullyOnDevice starts from the cloud
    // recogniser, since from the on-device one both of its runs would read "device".
    EngineKind engine = EngineKind::OnDevice; // the recogniser chosen before
};

class SettingEffectTest : public SessionTest,
                          public ::testing::WithParamInterface<std::tuple<SettingEffect, bool>> {
public:
    // Static and public because the suite's instantiation calls it from outside the class, before
    // any fixture object exists.
    static std::vector<SettingEffect> rows();

protected:
    // Runs before a row's arrange, so a row can still replace anything set here.
    SettingEffectTest()
    {
        // Both recognisers can hear; a text field takes the text.
        engines.ready = true;
        // An empty, writable field with the caret at its start: zero characters and a zero-length
        // selection at 0.
        auto field = FakeElement::withRole(AccessibleRole::TextField);
        field->settable = true;
        field->characters = 0;
        field->range = TextRange{0, 0};
        field->pid = 4242;
        accessibility.focusOn(field);
    }

    // One dictation of `recognised`, whichever recogniser hears it: the text inserted.
    QString dictated(AppController& c, const QString& recognised)
    {
        // The same text is loaded for both recognisers, so the returned string doesn't depend on
        // which one is used. Only the call log tells them apart.
        engines.sessionFinal = {0ms, recognised};
        engines.uploads.push_back({0ms, FakeDictationEngines::cloudText(recognised)});
        dictate(c);
        // The wait ends as soon as the controller is idle again, or at its limit. Its result isn't
        // checked here; the caller's comparison judges whatever text was inserted.
        waitFor([&] { return c.status().kind == Kind::Idle; }, 3000);
        // With nothing inserted this gives an empty string, not an error.
        return c.insertionUndo().lastInserted().value_or(QString());
    }
    // Which recogniser heard a dictation.
    QString heardBy(AppController& c)
    {
        // The text doesn't matter here; the dictation is run for the entries it leaves in
        // engines.calls.
        [[maybe_unused]] const QString text = dictated(c, u"こんにちは"_s);
        // Looks for a whole entry equal to "upload", and reads its absence as "device". The test
        // empties the log just before the outcome runs, so entries from setting up don't count.
        return engines.calls.contains(u"upload"_s) ? u"cloud"_s : u"device"_s;
    }
    // Which formatter a long dictation went to.
    QString formattedBy(AppController& c)
    {
        // Keep this sentence long: it says of itself that it passes twelve characters, and it has
        // 17. The rows that use it need the dictation to reach a formatter.
        [[maybe_unused]] const QString text = dictated(c, u"これは十二文字を超える長い文章です"_s);
        // filter() matches part of an entry, so whatever follows the prefix is ignored. Claude is
        // looked for first, then the on-device formatter, and "none" means neither was called.
        if (!engines.calls.filter(u"claude:"_s).isEmpty())
            return u"claude"_s;
        return engines.calls.filter(u"device-format:"_s).isEmpty() ? u"none"_s : u"device"_s;
    }
    // What `look` sees while a recording runs; the recording is then cancelled.
    QString whileRecording(AppController& c, const std::function<QString()>& look)
    {
        record(c);
        // Taken before the cancel and kept as a copy, because ending the recording can change the
        // very state that look reads, such as the panel or the mute.
        const QString seen = look();
        c.escapePressed();
        return seen;
    }
    // A formatter on this computer that answers.
    void formatterAnswers()
    {
        onDeviceModelAvailable = true;
        engines.formatterAvailable = true;
        engines.onDeviceFormat = {{0ms, u"整形済み"_s}};
        // Both formatters give the same answer, so the text can't show which one ran; formattedBy
        // reads the call log instead. Rows that want Claude also set claudeKey.
        engines.claude = {{0ms, u"整形済み"_s}};
    }
};

// The lambdas sit inside a member function, which lets them use the fixture's protected helpers
// and doubles through the reference they are given.
std::vector<SettingEffect> SettingEffectTest::rows()
{
    using T = SettingEffectTest;
    // Designated initialisers must follow the order of the fields in SettingEffect. An empty
    // arrange means nothing to prepare, and a row without .engine starts on the device. In the
    // text rows both results are spelt out: for formatMode, 三千五百円 becomes 3500円 in the standard
    // mode and 3500 in the numbers mode, so the digits change in both runs and only 円 tells them
    // apart.
    return {
        // --- The dictation's text ---
        {.name = "voiceNewlineEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setVoiceNewlineEnabled(on); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"晴れ。改行。雨"_s); },
         .whenOn = u"晴れ。\n雨"_s,
         .whenOff = u"晴れ。改行。雨"_s},
        {.name = "spokenCommandsEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setSpokenCommandsEnabled(on); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"晴れ、アットマーク改行、雨"_s); },
         .whenOn = u"晴れ\n雨"_s,
         .whenOff = u"晴れ、アットマーク改行、雨"_s},
        {.name = "convertSpokenSymbols",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setConvertSpokenSymbols(on); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"はいびっくりマーク"_s); },
         .whenOn = u"はい！"_s,
         .whenOff = u"はいびっくりマーク"_s},
        {.name = "convertSpokenEmoji",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setConvertSpokenEmoji(on); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"犬の絵文字"_s); },
         .whenOn = u"🐶"_s,
         .whenOff = u"犬の絵文字"_s},
        {.name = "normalizeDigits",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setNormalizeDigits(on); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"二〇二六年です"_s); },
         .whenOn = u"2026年です"_s,
         .whenOff = u"二〇二六年です"_s},
        // The window's picker and the tray menu's choices: the numbers mode on, the standard mode off.
        {.name = "formatMode",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setSelectedModeID(on ? u"numbers"_s : u"standard"_s); },
         .outcome = [](T& t, AppController& c) { return t.dictated(c, u"三千五百円"_s); },
         .whenOn = u"3500"_s,
         .whenOff = u"3500円"_s},
        {.name = "formatterEnabled",
         .arrange = [](T& t) { t.formatterAnswers(); },
         .set = [](AppSettings& s, bool on) { s.setFormatterEnabled(on); },
         .outcome = [](T& t, AppController& c) { return t.formattedBy(c); },
         .whenOn = u"device"_s,
         .whenOff = u"none"_s},

        // --- What leaves the machine ---
        {.name = "formatterEngine",
         .arrange = [](T& t) {
             // Both formatters are made able to answer, so the engine setting alone decides which
             // is called.
             t.formatterAnswers();
             t.claudeKey = true;
         },
         .set = [](AppSettings& s, bool on) {
             s.setFormatterEngine(on ? FormatterEngineKind::Claude : FormatterEngineKind::OnDevice);
         },
         .outcome = [](T& t, AppController& c) { return t.formattedBy(c); },
         .whenOn = u"claude"_s,
         .whenOff = u"device"_s},
        {.name = "engineKind",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setEngineKind(on ? ElevenLabsRecogniser::kind : EngineKind::OnDevice); },
         .outcome = [](T& t, AppController& c) { return t.heardBy(c); },
         .whenOn = u"cloud"_s,
         .whenOff = u"device"_s},
        // In the window and the tray menu: with the cloud recogniser chosen.
        {.name = "fullyOnDevice",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setFullyOnDevice(on); },
         .outcome = [](T& t, AppController& c) { return t.heardBy(c); },
         .whenOn = u"device"_s,
         .whenOff = u"cloud"_s,
         .engine = ElevenLabsRecogniser::kind},
        // The screen's text goes to the formatter (here the cloud's) only when asked.
        {.name = "deepContextEnabled",
         .arrange = [](T& t) {
             t.formatterAnswers();
             t.claudeKey = true;
             // Written under its stored key because no controller, and so no settings object,
             // exists yet at this point.
             t.defaults.setString(u"formatterEngine"_s, u"claude"_s);
             ScreenContext seen;
             seen.appName = u"メール"_s;
             // The screen has something to offer in both runs, so its absence from the request can
             // only come from the setting.
             t.screen = seen;
         },
         .set = [](AppSettings& s, bool on) { s.setDeepContextEnabled(on); },
         .outcome = [](T& t, AppController& c) {
             [[maybe_unused]] const QString text = t.dictated(c, u"これは十二文字を超える長い文章です"_s);
             // A third answer that neither run expects. Without it, a dictation that never reached
             // the formatter would pass as "no screen" in the off run.
             if (t.engines.contexts.empty())
                 return u"not formatted"_s;
             return t.engines.contexts.front().screenContext ? u"screen sent"_s : u"no screen"_s;
         },
         .whenOn = u"screen sent"_s,
         .whenOff = u"no screen"_s},
        {.name = "cloudSyncEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setCloudSyncEnabled(on); },
         .outcome = [](T& t, AppController&) { return t.sync.enabled ? u"syncing"_s : u"not syncing"_s; },
         .whenOn = u"syncing"_s,
         .whenOff = u"not syncing"_s},

        // --- What the recording shows and sounds like ---
        {.name = "waveformPanelEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setWaveformPanelEnabled(on); },
         .outcome = [](T& t, AppController& c) {
             return t.whileRecording(c, [&t] { return t.shownPhase() ? u"panel"_s : u"no panel"_s; });
         },
         .whenOn = u"panel"_s,
         .whenOff = u"no panel"_s},
        // Prominent on, subtle off.
        {.name = "waveformPanelStyle",
         .arrange = {},
         .set = [](AppSettings& s, bool on) {
             s.setWaveformPanelStyle(on ? WaveformPanelStyle::Prominent : WaveformPanelStyle::Subtle);
         },
         .outcome = [](T& t, AppController& c) {
             // The style is read from the panel's model during the recording, not from the setting
             // just written.
             return t.whileRecording(c, [&t] {
                 return WaveformPanelStyles::rawValue(t.panel.model().style());
             });
         },
         .whenOn = u"prominent"_s,
         .whenOff = u"subtle"_s},
        {.name = "livePreviewEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setLivePreviewEnabled(on); },
         .outcome = [](T& t, AppController& c) {
             return t.whileRecording(c, [&t] {
                 // With the setting off, no callback for partial text is there to call, and the
                 // lambda returns without waiting.
                 if (!t.engines.partial)
                     return u"no live text"_s;
                 // Plays the recogniser's part by delivering text in the middle of the recording.
                 t.engines.partial(u"こんにちは"_s);
                 // Waits for the text to reach the panel's model. If it doesn't within the limit,
                 // the empty string returned below fails the comparison.
                 waitFor([&t] { return !t.panel.model().liveText().isEmpty(); }, 2000);
                 return t.panel.model().liveText();
             });
         },
         .whenOn = u"こんにちは"_s,
         .whenOff = u"no live text"_s},
        {.name = "muteWhileRecording",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setMuteWhileRecording(on); },
         .outcome = [](T& t, AppController& c) {
             return t.whileRecording(c, [&t] { return t.muter.isEngaged() ? u"muted"_s : u"playing"_s; });
         },
         .whenOn = u"muted"_s,
         .whenOff = u"playing"_s},
        {.name = "feedbackSoundsEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setFeedbackSoundsEnabled(on); },
         .outcome = [](T&, AppController& c) { return c.policy().shouldPlayFeedbackSounds() ? u"tones"_s : u"silent"_s; },
         .whenOn = u"tones"_s,
         .whenOff = u"silent"_s},
        // With the output on a Bluetooth device.
        {.name = "silenceSoundsOnWirelessOutput",
         .arrange = [](T& t) { t.wireless = true; },
         .set = [](AppSettings& s, bool on) { s.setSilenceSoundsOnWirelessOutput(on); },
         .outcome = [](T&, AppController& c) { return c.policy().shouldPlayFeedbackSounds() ? u"tones"_s : u"silent"_s; },
         .whenOn = u"silent"_s,
         .whenOff = u"tones"_s},
        // A second microphone chosen on, the system's default off.
        {.name = "microphoneUID",
         .arrange = [](T& t) {
             // Two devices, with mic1 as the system's default. The off run stores an empty
             // identifier and expects mic1 to be opened.
             t.audioInput.setDevices({AudioInputDevice{1, u"mic1"_s, u"内蔵マイク"_s},
                                      AudioInputDevice{2, u"mic2"_s, u"USB マイク"_s}},
                                     u"mic1"_s);
         },
         .set = [](AppSettings& s, bool on) { s.setMicrophoneUID(on ? u"mic2"_s : QString()); },
         .outcome = [](T& t, AppController& c) {
             return t.whileRecording(c, [&t] {
                 const auto opened = t.audioInput.opened();
                 // The last device opened belongs to the recording in progress. If none was
                 // opened, the empty string matches neither expectation.
                 return opened.empty() ? QString() : opened.back();
             });
         },
         .whenOn = u"mic2"_s,
         .whenOff = u"mic1"_s},

        // --- Which keys start a dictation or copy the last text ---
        // Alt+Space on, the default Ctrl+Shift+Space off.
        {.name = "toggleHotkey",
         .arrange = {},
         .set = [](AppSettings& s, bool on) {
             s.setToggleHotkey(on ? ToggleHotkey::AltSpace : ToggleHotkey::ControlShiftSpace);
         },
         .outcome = [](T& t, AppController&) {
             const auto key = t.registeredToggle();
             // No registered key gives "none", which neither run expects, so a lost registration
             // fails both.
             return key ? ToggleHotkeys::displayName(*key) : u"none"_s;
         },
         .whenOn = ToggleHotkeys::displayName(ToggleHotkey::AltSpace),
         .whenOff = ToggleHotkeys::displayName(ToggleHotkey::ControlShiftSpace)},
        // Alt+Shift+V on, off altogether off.
        {.name = "copyLatestHotkey",
         .arrange = {},
         .set = [](AppSettings& s, bool on) {
             s.setCopyLatestHotkey(on ? CopyLatestHotkey::AltShiftV : CopyLatestHotkey::Off);
         },
         .outcome = [](T& t, AppController&) {
             // Tries each chord in this list instead of asking the setting. The off run has just
             // switched from Alt+Shift+V to Off, so a registration left behind would return that
             // chord's name and not "none".
             for (CopyLatestHotkey k : {CopyLatestHotkey::ControlAltV, CopyLatestHotkey::AltShiftV,
                                        CopyLatestHotkey::ControlShiftV}) {
                 if (t.globalHotKeys.isRegistered(HotkeyKey::V, CopyLatestHotkeys::modifiers(k).value_or(0)))
                     return CopyLatestHotkeys::displayName(k);
             }
             return u"none"_s;
         },
         .whenOn = CopyLatestHotkeys::displayName(CopyLatestHotkey::AltShiftV),
         .whenOff = u"none"_s},
        {.name = "pushToTalkEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setPushToTalkEnabled(on); },
         .outcome = [](T& t, AppController&) { return t.pushToTalk.isRunning() ? u"held key starts"_s : u"no hold"_s; },
         .whenOn = u"held key starts"_s,
         .whenOff = u"no hold"_s},
        // Left Ctrl on, the default right Ctrl off, with hold-to-talk on.
        {.name = "pushToTalkKey",
         .arrange = [](T& t) { t.defaults.setBool(u"pushToTalkEnabled"_s, true); },
         .set = [](AppSettings& s, bool on) {
             // The listener is already enabled from the stored defaults, so this write has to
             // reach one that exists. The off run goes from left Ctrl to right Ctrl.
             s.setPushToTalkKey(on ? PushToTalkKey::LeftControl : PushToTalkKey::RightControl);
         },
         .outcome = [](T& t, AppController&) { return PushToTalkKeys::displayName(t.pushToTalk.key()); },
         .whenOn = PushToTalkKeys::displayName(PushToTalkKey::LeftControl),
         .whenOff = PushToTalkKeys::displayName(PushToTalkKey::RightControl)},
        {.name = "micKeyEnabled",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setMicKeyEnabled(on); },
         .outcome = [](T& t, AppController&) { return t.micKey.isRunning() ? u"mic key starts"_s : u"no mic key"_s; },
         .whenOn = u"mic key starts"_s,
         .whenOff = u"no mic key"_s},

        // --- What is kept and where the text goes ---
        {.name = "copyLatestOnHistoryOpen",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setCopyLatestOnHistoryOpen(on); },
         .outcome = [](T& t, AppController& c) {
             // A dictation comes first so that there is a latest text to copy.
             [[maybe_unused]] const QString text = t.dictated(c, u"最新の文字"_s);
             // Puts different text on the pasteboard, so that a copy shows as a change even if the
             // dictation itself had used the pasteboard.
             t.pasteboard.setText(u"別のもの"_s);
             // The result is held in a variable until the lambda returns, which spans the wait
             // below.
             [[maybe_unused]] auto copying = c.copyLatestForHistoryOpenIfEnabled();
             // The on run ends as soon as the text changes. The off run expects no change, so it
             // waits out the whole limit, which is why that limit is short.
             waitFor([&t] { return t.pasteboard.text() != u"別のもの"_s; }, 500);
             return t.pasteboard.text().value_or(QString());
         },
         .whenOn = u"最新の文字"_s,
         .whenOff = u"別のもの"_s},
        {.name = "launchAtLogin",
         .arrange = {},
         .set = [](AppSettings& s, bool on) { s.setLaunchAtLogin(on); },
         .outcome = [](T& t, AppController&) {
             // Read from the login item's own status, so the setting has to have reached it and
             // not merely been stored.
             return t.loginItem.currentStatus == LoginItem::Status::Enabled ? u"starts at login"_s : u"not at login"_s;
         },
         .whenOn = u"starts at login"_s,
         .whenOff = u"not at login"_s},
    };
}

TEST_P(SettingEffectTest, ChangesWhatItSays)
{
    // Binds to the tuple's row and flag without copying the row.
    const auto& [row, on] = GetParam();
    // Calling an empty std::function throws, hence the check.
    if (row.arrange)
        row.arrange(*this);
    AppController& c = ready(row.engine);
    // The opposite first, so that the write under test is a change.
    row.set(c.settings(), !on);
    // For the microphone row's off run this means "mic2" is written first and the empty identifier
    // second. Writing only the empty one could repeat the value already held and prove nothing.
    row.set(c.settings(), on);
    // Drops what making the controller and the two writes logged, so the outcome sees only calls
    // it caused itself.
    engines.calls.clear();
    // A mismatch also prints the logged calls joined with "|", which shows the path the dictation
    // took.
    EXPECT_EQ(row.outcome(*this, c), on ? row.whenOn : row.whenOff) << engines.calls.join(u'|').toStdString();
}

// Pairs each row with false and true, so 26 rows give 52 tests. A new row needs no other change to
// be run both ways.
INSTANTIATE_TEST_SUITE_P(EverySetting, SettingEffectTest,
                         ::testing::Combine(::testing::ValuesIn(SettingEffectTest::rows()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<SettingEffectTest::ParamType>& info) {
                             // Gives names such as voiceNewlineEnabled_on and
                             // voiceNewlineEnabled_off, so a failure names the setting and the
                             // state.
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) ? "_on" : "_off");
                         });

} // namespace
} // namespace veskaro::testing
