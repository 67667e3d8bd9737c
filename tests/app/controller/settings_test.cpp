// SPDX-License-Identifier: MIT
#include <QJsonDocument>
#include <QSignalSpy>

#include "controller_fixture.h"
#include "core/history/history_retention.h"
#include "core/kit/user_content_notifications.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "platform/linux/xdg/json_file_user_defaults.h"
#include "support/program_engines.h"
#include "support/program_settings.h"

namespace veskaro::testing {
namespace {

using Value = UserDefaults::Value;

// Checks that settings load from the defaults store with the right fallbacks, that writes reach
// the store, and that they take effect in the recorder, the key registrations, sync and the login
// item. Values are read while the controller is being built, so a test fills the store and the
// fakes first and calls make() afterwards. From there it goes through the settings object and
// looks at the store's contents and write count, the fakes' state, or the controller's signals.
// The tables that start several controllers on one store must drop the old controller and empty
// the store between rows. One test wires up its own controller, because it needs a store backed by
// a real file.
class SettingsTest : public ControllerTest {};

// Starts on an empty store, which the exact key list at the end confirms: whatever is there
// afterwards was written by the start itself.
TEST_F(SettingsTest, AFreshStartLoadsEveryDefaultAndMovesToTheAutomaticMode)
{
    AppController& c = make();
    EXPECT_EQ(c.settings().engineKind(), EngineKind::OnDevice);
    // QString() compares equal to any empty string, so a null and an empty UID both pass.
    EXPECT_EQ(c.settings().microphoneUID(), QString());
    EXPECT_TRUE(c.settings().formatterEnabled());
    EXPECT_EQ(c.settings().formatterEngine(), FormatterEngineKind::OnDevice);
    EXPECT_FALSE(c.settings().fullyOnDevice());
    // Off: every other choice holds a key that terminals, browsers or menus own.
    EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::Off);
    EXPECT_FALSE(c.settings().micKeyEnabled());
    EXPECT_FALSE(c.settings().copyLatestOnHistoryOpen());
    EXPECT_TRUE(c.settings().unverifiedPasteAppIds().isEmpty());
    EXPECT_EQ(c.settings().toggleHotkey(), ToggleHotkey::ControlShiftSpace);
    EXPECT_FALSE(c.settings().pushToTalkEnabled());
    EXPECT_EQ(c.settings().pushToTalkKey(), PushToTalkKey::RightControl) << "a key that Linux delivers";
    EXPECT_TRUE(c.settings().muteWhileRecording());
    EXPECT_FALSE(c.settings().deepContextEnabled());
    EXPECT_FALSE(c.settings().separateSpeakers());
    EXPECT_TRUE(c.settings().normalizeDigits());
    EXPECT_TRUE(c.settings().convertSpokenEmoji());
    EXPECT_TRUE(c.settings().convertSpokenSymbols());
    EXPECT_FALSE(c.settings().cloudSyncEnabled());
    EXPECT_TRUE(c.settings().feedbackSoundsEnabled());
    EXPECT_TRUE(c.settings().silenceSoundsOnWirelessOutput());
    EXPECT_TRUE(c.settings().waveformPanelEnabled());
    EXPECT_EQ(c.settings().waveformPanelStyle(), WaveformPanelStyle::Subtle);
    EXPECT_TRUE(c.settings().livePreviewEnabled());
    EXPECT_TRUE(c.settings().spokenCommandsEnabled());
    EXPECT_FALSE(c.settings().voiceNewlineEnabled());
    EXPECT_FALSE(c.settings().launchAtLogin());
    // The negative number is the value as stored, not a display form. The same -30 is expected in
    // the store below, and an unknown count falls back to it too.
    EXPECT_EQ(c.settings().historyRetentionDays(), -30);

    // No mode was stored, so "auto" is the migration's result and is saved together with its
    // marker. Without the marker the next start would migrate again and turn a mode picked in the
    // meantime, such as "mail", back into "auto".
    EXPECT_EQ(c.settings().selectedModeID(), QStringLiteral("auto"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("formatMode")), QStringLiteral("auto"));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("autoModeMigratedToFormatMode")), true);
    EXPECT_EQ(defaults.intValue(QStringLiteral("historyRetentionDays")), -30);
    // The stamp is taken from the clock handed to the controller, so it can be compared for exact
    // equality. It marks the retention as applied automatically, and a later change by the user
    // removes it.
    EXPECT_EQ(defaults.dateValue(HistoryRetentionPolicy::autoAppliedAtKey), clock.now());
    // Loading runs no effect: nothing but the migration and the retention is written.
    EXPECT_EQ(defaults.keys(), (QStringList{QStringLiteral("autoModeMigratedToFormatMode"), QStringLiteral("formatMode"),
                                            QStringLiteral("historyRetentionAutoAppliedAt"),
                                            QStringLiteral("historyRetentionDays")}));
}

// Each row is a complete start: an emptied store, the row's values, then a new controller. A row
// therefore shows what loading makes of those values and cannot lean on the row before it.
TEST_F(SettingsTest, StoredValuesLoadByTheirOwnRules)
{
    struct Row {
        const char* name;
        // Holds typed values, not plain strings, so a row can store the wrong type under a key on
        // purpose, such as a string where a Boolean belongs.
        std::vector<std::pair<QString, Value>> stored;
        // Receives the controller as an argument because it does not exist yet when the table is
        // built.
        std::function<void(const AppController&)> check;
    };
    const std::vector<Row> rows = {
        // Booleans: a value of another type reads as absent, except privacy mode.
        {"privacy mode stored as a string is on", {{QStringLiteral("fullyOnDevice"), Value(QStringLiteral("no"))}},
         [](const AppController& c) { EXPECT_TRUE(c.settings().fullyOnDevice()); }},
        {"muting stored as a string keeps its default", {{QStringLiteral("muteWhileRecording"), Value(QStringLiteral("0"))}},
         [](const AppController& c) { EXPECT_TRUE(c.settings().muteWhileRecording()); }},
        {"voice newline stored as a string keeps its default", {{QStringLiteral("voiceNewlineEnabled"), Value(QStringLiteral("1"))}},
         [](const AppController& c) { EXPECT_FALSE(c.settings().voiceNewlineEnabled()); }},
        {"a stored Boolean", {{QStringLiteral("silenceFeedbackSoundsOnWirelessOutput"), Value(false)}},
         [](const AppController& c) { EXPECT_FALSE(c.settings().silenceSoundsOnWirelessOutput()); }},
        // Engines: only the exact raw values.
        {"formatter apple", {{QStringLiteral("formatterEngine"), Value(QStringLiteral("apple"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().formatterEngine(), FormatterEngineKind::OnDevice); }},
        {"formatter Claude in other letter case", {{QStringLiteral("formatterEngine"), Value(QStringLiteral("Claude"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().formatterEngine(), FormatterEngineKind::OnDevice); }},
        {"formatter as a number", {{QStringLiteral("formatterEngine"), Value(qint64(1))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().formatterEngine(), FormatterEngineKind::OnDevice); }},
        {"formatter claude", {{QStringLiteral("formatterEngine"), Value(QStringLiteral("claude"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().formatterEngine(), FormatterEngineKind::Claude); }},
        {"engine ElevenLabs in other letter case", {{QStringLiteral("engineKind"), Value(QStringLiteral("ElevenLabs"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().engineKind(), EngineKind::OnDevice); }},
        {"engine elevenlabs", {{QStringLiteral("engineKind"), Value(QStringLiteral("elevenlabs"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().engineKind(), ElevenLabsRecogniser::kind); }},
        // The on-device recogniser's own: a count that makes no sense is automatic.
        {"recognition threads", {{QStringLiteral("onDeviceSpeech.threads"), Value(qint64(6))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().recognitionThreads(), 6); }},
        {"negative recognition threads are automatic", {{QStringLiteral("onDeviceSpeech.threads"), Value(qint64(-4))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().recognitionThreads(), 0); }},
        {"recognition device", {{QStringLiteral("onDeviceSpeech.device"), Value(QStringLiteral("cpu"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().recognitionDevice(), QStringLiteral("cpu")); }},
        {"decoding cap of the end-to-end tests", {{QStringLiteral("onDeviceSpeech.maxTokens"), Value(qint64(12))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().recognitionMaxTokens(), 12); }},
        // Hold-to-talk: a chosen key without the switch turns it on.
        {"a key alone turns hold-to-talk on", {{QStringLiteral("pushToTalkKey"), Value(QStringLiteral("rightOption"))}},
         [](const AppController& c) {
             // Nothing was stored for the switch, so it is the presence of the key that turns it
             // on. Compare the row with an explicit false, where the switch stays off although a
             // key is stored.
             EXPECT_TRUE(c.settings().pushToTalkEnabled());
             // The stored word is "rightOption" while the enumerator says Alt. The words in the
             // store are a format of their own and do not follow the C++ names.
             EXPECT_EQ(c.settings().pushToTalkKey(), PushToTalkKey::RightAlt);
         }},
        {"an unknown key alone turns it on with right Ctrl", {{QStringLiteral("pushToTalkKey"), Value(QStringLiteral("capsLock"))}},
         [](const AppController& c) {
             // Switch and key are decided separately: "capsLock" is no known key, yet its presence
             // still turns hold-to-talk on, and the key itself then falls back to the default.
             EXPECT_TRUE(c.settings().pushToTalkEnabled());
             EXPECT_EQ(c.settings().pushToTalkKey(), PushToTalkKey::RightControl);
         }},
        {"a stored fn is kept, even though Linux cannot read it", {{QStringLiteral("pushToTalkKey"), Value(QStringLiteral("fnKey"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().pushToTalkKey(), PushToTalkKey::FnKey); }},
        {"the switch off wins over a key",
         {{QStringLiteral("pushToTalkKey"), Value(QStringLiteral("leftShift"))}, {QStringLiteral("pushToTalkEnabled"), Value(false)}},
         [](const AppController& c) { EXPECT_FALSE(c.settings().pushToTalkEnabled()); }},
        // Other enumerations and lists.
        {"panel style prominent", {{QStringLiteral("waveformPanelStyle"), Value(QStringLiteral("prominent"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().waveformPanelStyle(), WaveformPanelStyle::Prominent); }},
        {"copy-latest off", {{QStringLiteral("copyLatestHotkey"), Value(QStringLiteral("off"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::Off); }},
        {"a stored Ctrl+Shift+V is kept, though no longer the default",
         {{QStringLiteral("copyLatestHotkey"), Value(QStringLiteral("controlShiftV"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::ControlShiftV); }},
        {"an unknown toggle", {{QStringLiteral("toggleHotkey"), Value(QStringLiteral("hyperSpace"))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().toggleHotkey(), ToggleHotkey::ControlShiftSpace); }},
        {"application ids", {{QStringLiteral("unverifiedPasteBundleIDs"), Value(QStringList{QStringLiteral("org.gnome.gedit")})}},
         [](const AppController& c) { EXPECT_EQ(c.settings().unverifiedPasteAppIds(), QStringList{QStringLiteral("org.gnome.gedit")}); }},
        {"retention of 7 days", {{QStringLiteral("historyRetentionDays"), Value(qint64(7))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().historyRetentionDays(), 7); }},
        {"an unknown retention becomes the default", {{QStringLiteral("historyRetentionDays"), Value(qint64(12))}},
         [](const AppController& c) { EXPECT_EQ(c.settings().historyRetentionDays(), -30); }},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, since all rows share the same expectation
        // lines.
        SCOPED_TRACE(row.name);
        // Ends the previous row's controller before its store is emptied, so that no live
        // controller is working on the store while the keys disappear.
        controller.reset();
        // Also clears what the last start wrote by itself, such as the migration marker and the
        // retention. A leftover marker would make the next start skip the migration.
        for (const QString& key : defaults.keys())
            defaults.remove(key);
        // setValue takes the value with its type unchanged, so the wrongly typed rows reach the
        // store as written.
        for (const auto& [key, value] : row.stored)
            defaults.setValue(key, value);
        // Must come after the store is filled, because values added later would miss the load.
        row.check(make());
    }
}

// Without the marker, "mail" becomes "auto" unless the old switch is stored as off, while
// "numbers" and custom modes stay even with the switch on. An unknown word becomes "auto" before
// the migration but "standard" after it, and after it "mail" is left alone.
TEST_F(SettingsTest, TheFormattingModeMovesToAutomaticOnce)
{
    struct Row {
        const char* name;
        std::optional<QString> stored;
        // Three states matter here: absent and true both move "mail" to "auto", while a stored
        // false keeps it. A plain bool could not tell absent from off.
        std::optional<bool> legacyAutoMode;
        // Stores the marker before the start, as an earlier run would have left it.
        bool alreadyMigrated;
        QString expected;
    };
    const std::vector<Row> rows = {
        {"mail without the old switch", QStringLiteral("mail"), std::nullopt, false, QStringLiteral("auto")},
        {"mail with automatic mode off", QStringLiteral("mail"), false, false, QStringLiteral("mail")},
        {"mail with automatic mode on", QStringLiteral("mail"), true, false, QStringLiteral("auto")},
        {"numbers stays", QStringLiteral("numbers"), std::nullopt, false, QStringLiteral("numbers")},
        {"a custom mode stays", QStringLiteral("custom:abc"), true, false, QStringLiteral("custom:abc")},
        {"no mode word", QStringLiteral("fancy"), std::nullopt, false, QStringLiteral("auto")},
        {"no mode word after the migration", QStringLiteral("fancy"), std::nullopt, true, QStringLiteral("standard")},
        {"mail after the migration", QStringLiteral("mail"), std::nullopt, true, QStringLiteral("mail")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controller.reset();
        for (const QString& key : defaults.keys())
            defaults.remove(key);
        // An empty optional leaves the key out altogether, which is a different case from storing
        // an empty or false value.
        if (row.stored)
            defaults.setString(QStringLiteral("formatMode"), *row.stored);
        if (row.legacyAutoMode)
            defaults.setBool(QStringLiteral("autoModeEnabled"), *row.legacyAutoMode);
        if (row.alreadyMigrated)
            defaults.setBool(QStringLiteral("autoModeMigratedToFormatMode"), true);
        // make() runs the migration as part of loading, so the two checks on the store below have
        // to follow this line.
        EXPECT_EQ(make().settings().selectedModeID(), row.expected);
        // Holds for every row, including those where the migration had no mode to change;
        // otherwise it would be tried again at the next start.
        EXPECT_EQ(defaults.boolValue(QStringLiteral("autoModeMigratedToFormatMode")), true);
        // The old switch is used up by the migration. Its removal is really put to the test in the
        // three rows that store it.
        EXPECT_FALSE(defaults.contains(QStringLiteral("autoModeEnabled")));
    }
}

// A settings file written by a newer or damaged version: every value that
// cannot be read keeps its default, the start goes on, and the log names the
// key without the value.
TEST_F(SettingsTest, UnreadableStoredValuesFallBackAndAreLoggedByKeyOnly)
{
    const QString path = dir.path() + QStringLiteral("/config/defaults.json");
    // QFile creates the file but not its folder, so the folder has to exist before the open below.
    QDir().mkpath(dir.path() + QStringLiteral("/config"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Five entries fail in different ways: an unknown type name, an int where a word is needed, a
    // word that is no hotkey, a string in place of a Boolean, and an unknown mode. The sixth is
    // sound. The marker text sits in four of the values, so a value that leaks into the log can be
    // found by one search.
    f.write(R"({
      "waveformPanelEnabled" : { "type" : "colour", "value" : "SECRET-1" },
      "toggleHotkey" : { "type" : "int", "value" : 3 },
      "copyLatestHotkey" : { "type" : "string", "value" : "SECRET-2" },
      "normalizeDigits" : { "type" : "string", "value" : "SECRET-3" },
      "formatMode" : { "type" : "string", "value" : "SECRET-4" },
      "micKeyEnabled" : { "type" : "bool", "value" : true }
    })");
    // Closing flushes the buffered text to disk. The store below opens the same path and could
    // otherwise find an incomplete file.
    f.close();
    // Declared before the controller, which is handed a pointer to it. Locals are destroyed in
    // reverse order, so the store outlives its user; the same goes for the engines and settings
    // objects below.
    JsonFileUserDefaults fileDefaults(path);

    ControllerServices s;
    // The one deliberate difference from the fixture's own set-up: this controller loads from the
    // file and not from the fixture's store.
    s.defaults = &fileDefaults;
    s.clock = &clock;
    s.userContent = &userContent;
    s.regexGuard = &regexGuard;
    s.historyFolder = dir.path() + QStringLiteral("/history");
    s.dictionaryPath = dir.path() + QStringLiteral("/dictionary.json");
    // Drops background work without running it, so nothing from this start is left going on
    // another thread when the test ends.
    s.runInBackground = [](std::function<void()>) {};
    // Answers at once with no result, so the caller is not left waiting for a callback.
    s.teaserExecutor = [](auto, auto done) { done(std::nullopt); };
    ProgramEngines engines(nullptr, {});
    // Both handTo calls fill in the services, so they have to run before the controller is built
    // from them.
    engines.handTo(s);
    ProgramSettings settings;
    settings.handTo(s);
    AppController c(s);

    EXPECT_TRUE(c.settings().waveformPanelEnabled());
    EXPECT_EQ(c.settings().toggleHotkey(), ToggleHotkey::ControlShiftSpace);
    EXPECT_EQ(c.settings().copyLatestHotkey(), CopyLatestHotkey::Off);
    EXPECT_TRUE(c.settings().normalizeDigits());
    // The file holds no migration marker, so an unknown mode word ends as "auto". With the marker
    // present the expected value would be "standard", as in the migration table.
    EXPECT_EQ(c.settings().selectedModeID(), QStringLiteral("auto"));
    EXPECT_TRUE(c.settings().micKeyEnabled()); // readable values still load

    const QString log = logLines().join(QLatin1Char('\n'));
    // Exactly one line per key: zero would mean a silent fallback, two a repeated report. The
    // brackets around the name make the match cover the whole key, so a longer key containing the
    // same word is not counted.
    for (const char* key : {"waveformPanelEnabled", "toggleHotkey", "copyLatestHotkey", "normalizeDigits", "formatMode"})
        EXPECT_EQ(log.count(QStringLiteral("「%1」").arg(QLatin1String(key))), 1) << key;
    EXPECT_FALSE(log.contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(log.contains(QStringLiteral("micKeyEnabled」")));
}

// All rows share one controller and one store, so each row works with differences in the write
// count and not with totals.
TEST_F(SettingsTest, EveryAssignmentWritesItsKeyEvenWhenUnchanged)
{
    AppController& c = make();
    struct Row {
        const char* name;
        // Captures the controller by reference and runs later in the loop, twice per row.
        std::function<void()> assign;
        QString key;
        Value expected;
    };
    // The expected words are spelled out because they are the storage format: AltShiftV is kept as
    // "optionShiftV" and AltSpace as "optionSpace". Changing such a word would make values already
    // stored unreadable, and they would fall back to defaults.
    const std::vector<Row> rows = {
        {"engine", [&] { c.settings().setEngineKind(ElevenLabsRecogniser::kind); }, QStringLiteral("engineKind"), Value(QStringLiteral("elevenlabs"))},
        {"formatter", [&] { c.settings().setFormatterEngine(FormatterEngineKind::Claude); }, QStringLiteral("formatterEngine"), Value(QStringLiteral("claude"))},
        {"formatting off", [&] { c.settings().setFormatterEnabled(false); }, QStringLiteral("formatterEnabled"), Value(false)},
        {"privacy", [&] { c.settings().setFullyOnDevice(true); }, QStringLiteral("fullyOnDevice"), Value(true)},
        {"mode", [&] { c.settings().setSelectedModeID(QStringLiteral("mail")); }, QStringLiteral("formatMode"), Value(QStringLiteral("mail"))},
        {"copy-latest key", [&] { c.settings().setCopyLatestHotkey(CopyLatestHotkey::AltShiftV); }, QStringLiteral("copyLatestHotkey"), Value(QStringLiteral("optionShiftV"))},
        {"toggle key", [&] { c.settings().setToggleHotkey(ToggleHotkey::AltSpace); }, QStringLiteral("toggleHotkey"), Value(QStringLiteral("optionSpace"))},
        {"hold-to-talk key", [&] { c.settings().setPushToTalkKey(PushToTalkKey::RightShift); }, QStringLiteral("pushToTalkKey"), Value(QStringLiteral("rightShift"))},
        {"hold-to-talk", [&] { c.settings().setPushToTalkEnabled(true); }, QStringLiteral("pushToTalkEnabled"), Value(true)},
        {"wireless silence (its own key name)", [&] { c.settings().setSilenceSoundsOnWirelessOutput(false); }, QStringLiteral("silenceFeedbackSoundsOnWirelessOutput"), Value(false)},
        {"panel style", [&] { c.settings().setWaveformPanelStyle(WaveformPanelStyle::Prominent); }, QStringLiteral("waveformPanelStyle"), Value(QStringLiteral("prominent"))},
        {"voice newline", [&] { c.settings().setVoiceNewlineEnabled(true); }, QStringLiteral("voiceNewlineEnabled"), Value(true)},
        {"application id list", [&] { c.settings().setUnverifiedPasteAppIds({QStringLiteral("a")}); }, QStringLiteral("unverifiedPasteBundleIDs"), Value(QStringList{QStringLiteral("a")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row, since the start and the earlier rows have already written to
        // this store.
        const int before = defaults.writeCount();
        row.assign();
        EXPECT_EQ(defaults.value(row.key), row.expected);
        row.assign(); // the same value again is written again
        // Two assignments must give exactly two writes. If the count was 10 before, it is 12 now:
        // 11 would mean the repeated value was skipped, 13 that a setter also wrote something
        // else.
        EXPECT_EQ(defaults.writeCount(), before + 2);
    }
}

// Retention is an exception to the rule that each assignment is written, because a write here also
// removes the stamp of the automatic choice.
TEST_F(SettingsTest, RetentionIsWrittenOnlyWhenItChangesAndEndsTheAutomaticGrace)
{
    AppController& c = make();
    const int before = defaults.writeCount();
    // -30 is already in force after a fresh start, so this is no change: the write count stands
    // still and the stamp survives.
    c.settings().setHistoryRetentionDays(-30);
    EXPECT_EQ(defaults.writeCount(), before);
    EXPECT_TRUE(defaults.contains(HistoryRetentionPolicy::autoAppliedAtKey));

    // A real change does both steps, storing the 7 and dropping the stamp, so the retention no
    // longer counts as applied automatically.
    c.settings().setHistoryRetentionDays(7);
    EXPECT_EQ(defaults.intValue(QStringLiteral("historyRetentionDays")), 7);
    EXPECT_FALSE(defaults.contains(HistoryRetentionPolicy::autoAppliedAtKey));
}

TEST_F(SettingsTest, TheMicrophoneNameFollowsOnlyAConnectedDevice)
{
    // The device list and the stored UID must be in place before make(), which passes the UID on
    // to the recorder while loading.
    audioInput.setDevices({{1, QStringLiteral("usb-1"), QStringLiteral("USB マイク")}}, std::nullopt);
    defaults.setString(QStringLiteral("microphoneUID"), QStringLiteral("usb-1"));
    AppController& c = make();
    EXPECT_EQ(recorder.preferredDeviceUid(), QStringLiteral("usb-1"));

    // The UID is the same as before, yet the assignment still looks up the device and stores its
    // name, which the load had not done.
    c.settings().setMicrophoneUID(QStringLiteral("usb-1"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("microphoneName")), QStringLiteral("USB マイク"));

    // A device that is not connected has no name to look up. The UID is stored and reaches the
    // recorder all the same, while the stored name stays that of the last connected choice.
    c.settings().setMicrophoneUID(QStringLiteral("bt-unplugged"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("microphoneUID")), QStringLiteral("bt-unplugged"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("microphoneName")), QStringLiteral("USB マイク"));
    EXPECT_EQ(recorder.preferredDeviceUid(), QStringLiteral("bt-unplugged"));
    EXPECT_TRUE(c.microphoneChoice().selectedMicMissing());

    // An empty UID means no preference: the recorder gets no value at all, not an empty string,
    // and the choice no longer counts as a missing device.
    c.settings().setMicrophoneUID(QString());
    EXPECT_EQ(recorder.preferredDeviceUid(), std::nullopt);
    EXPECT_FALSE(c.microphoneChoice().selectedMicMissing());
}

TEST_F(SettingsTest, KeySettingsDriveTheDetectorAndTheRegistrations)
{
    AppController& c = make();
    EXPECT_FALSE(pushToTalk.isRunning());
    // Both spies start after make(), so registrations made during the start are not part of the
    // counts below.
    QSignalSpy toggleRegistrations(&c, &AppController::hotkeyLabelChanged);
    QSignalSpy registrations(&c, &AppController::keyRegistrationChanged);

    c.settings().setPushToTalkEnabled(true);
    EXPECT_TRUE(pushToTalk.isRunning());
    c.settings().setPushToTalkKey(PushToTalkKey::LeftControl);
    EXPECT_EQ(pushToTalk.key(), PushToTalkKey::LeftControl);
    c.settings().setPushToTalkEnabled(false);
    EXPECT_FALSE(pushToTalk.isRunning());
    // One registration for each of the three changes: switch on, new key, switch off. Changes to
    // hold-to-talk thus register the toggle key again as well.
    EXPECT_EQ(toggleRegistrations.count(), 3);

    c.settings().setToggleHotkey(c.settings().toggleHotkey()); // the same again re-registers
    EXPECT_EQ(toggleRegistrations.count(), 4);
    EXPECT_EQ(registrations.count(), 4); // each also re-registers copy-latest

    // Runs the other way round only in part: the general signal goes from 4 to 5 while the
    // toggle's own signal stays at 4.
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::AltShiftV); // copy-latest only
    EXPECT_EQ(registrations.count(), 5);
    EXPECT_EQ(toggleRegistrations.count(), 4);
    EXPECT_TRUE(globalHotKeys.isRegistered(HotkeyKey::V, *CopyLatestHotkeys::modifiers(CopyLatestHotkey::AltShiftV)));
}

// The settings pages write to the settings object itself: the controller must
// still set each write's effect in motion, and whoever hears the announcement
// finds the value already stored.
TEST_F(SettingsTest, AWriteOnTheSettingsIsAnnouncedAndSetsItsEffectInMotion)
{
    AppController& c = make();
    AppSettings& settings = c.settings();

    // Starts empty, so the comparison below also fails if the announcement never comes.
    std::optional<QString> storedWhenAnnounced;
    // The slot runs inside the setter's call, so it sees the store as it is at the moment of the
    // announcement. Announcing before storing would leave the old state here and fail the test.
    QObject::connect(&c.settings(), &AppSettings::engineKindChanged, &c,
                     [&] { storedWhenAnnounced = defaults.stringValue(QStringLiteral("engineKind")); });
    settings.setEngineKind(ElevenLabsRecogniser::kind);
    EXPECT_EQ(storedWhenAnnounced, rawValue(ElevenLabsRecogniser::kind));
    EXPECT_EQ(c.settings().engineKind(), ElevenLabsRecogniser::kind);

    QSignalSpy toggleRegistrations(&c, &AppController::hotkeyLabelChanged);
    QSignalSpy statusTexts(&c, &AppController::statusTextChanged);
    settings.setPushToTalkEnabled(true);
    EXPECT_TRUE(pushToTalk.isRunning());
    EXPECT_EQ(toggleRegistrations.count(), 1);
    // Only a lower bound, as the number of status updates per change is not part of what is
    // promised here.
    EXPECT_GE(statusTexts.count(), 1);

    // Created after the hold-to-talk change, which registers keys too, so the count of 1 belongs
    // to the copy-latest write alone.
    QSignalSpy registrations(&c, &AppController::keyRegistrationChanged);
    settings.setCopyLatestHotkey(CopyLatestHotkey::AltShiftV);
    EXPECT_EQ(registrations.count(), 1);
    EXPECT_TRUE(globalHotKeys.isRegistered(HotkeyKey::V, *CopyLatestHotkeys::modifiers(CopyLatestHotkey::AltShiftV)));

    QSignalSpy alerts(&c, &AppController::alertRequested);
    // Makes the login item refuse the change, so that a plain write on the settings has to lead to
    // an alert from the controller.
    loginItem.failure = LoginItem::Error{QStringLiteral("書き込めません")};
    settings.setLaunchAtLogin(true);
    EXPECT_EQ(alerts.count(), 1);
}

TEST_F(SettingsTest, SyncIsSwitchedThroughTheSyncServiceOnly)
{
    // Set on the service and not in the store: the setting shown after the start has to come from
    // the service.
    sync.enabled = true;
    AppController& c = make();
    EXPECT_TRUE(c.settings().cloudSyncEnabled());
    EXPECT_EQ(sync.calls, QStringList{QStringLiteral("start")});
    // Read after the start, whose own writes would otherwise hide whether switching sync touches
    // the store.
    const int writes = defaults.writeCount();
    c.settings().setCloudSyncEnabled(false);
    // The 0 is the false passed in. The service gets the request, and the unchanged write count
    // below shows that no copy is kept in the defaults.
    EXPECT_EQ(sync.calls.last(), QStringLiteral("setEnabled 0"));
    EXPECT_EQ(defaults.writeCount(), writes);
}

TEST_F(SettingsTest, ReplacingCustomModesFallsBackWhenTheSelectedOneIsGone)
{
    // The selection is stored with the "custom:" prefix, whereas the modes below carry the bare
    // id. The two have to be matched across that difference.
    defaults.setString(QStringLiteral("formatMode"), QStringLiteral("custom:a"));
    AppController& c = make();
    CustomFormatMode a;
    a.id = QStringLiteral("a");
    a.name = QStringLiteral("議事録");
    CustomFormatMode b;
    b.id = QStringLiteral("b");
    b.name = QStringLiteral("日報");

    // The list still contains the selected "a", so the selection is kept.
    c.settings().replaceCustomModes({a, b});
    EXPECT_EQ(c.settings().selectedModeID(), QStringLiteral("custom:a"));
    EXPECT_EQ(modeStore.all().size(), 2);

    // Now "a" is gone. The selection falls back to "standard", not to the "auto" of a fresh start,
    // and the fallback is stored too, so the next start does not look for a mode that no longer
    // exists.
    c.settings().replaceCustomModes({b});
    EXPECT_EQ(c.settings().selectedModeID(), QStringLiteral("standard"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("formatMode")), QStringLiteral("standard"));
}

TEST_F(SettingsTest, UnverifiedPasteAppsAreListedOnce)
{
    AppController& c = make();
    c.settings().addUnverifiedPasteApp(QStringLiteral("a"));
    // Counted after the first add, so the second one must leave it untouched: a duplicate is
    // neither listed nor written.
    const int writes = defaults.writeCount();
    c.settings().addUnverifiedPasteApp(QStringLiteral("a"));
    EXPECT_EQ(defaults.writeCount(), writes);
    // Removing is not symmetrical to adding: an id that is not in the list still causes one write.
    c.settings().removeUnverifiedPasteApp(QStringLiteral("zzz"));
    EXPECT_EQ(defaults.writeCount(), writes + 1);
    c.settings().removeUnverifiedPasteApp(QStringLiteral("a"));
    EXPECT_TRUE(c.settings().unverifiedPasteAppIds().isEmpty());
}

TEST_F(SettingsTest, LaunchAtLoginShowsTheRegistrationTheSystemHolds)
{
    // The login item's status decides what the setting shows at the start; nothing is put in the
    // store for it.
    loginItem.currentStatus = LoginItem::Status::Enabled;
    AppController& c = make();
    EXPECT_TRUE(c.settings().launchAtLogin());
    QStringList alerts;
    QObject::connect(&c, &AppController::alertRequested, [&](const QString& m, const QString&) { alerts << m; });

    c.settings().setLaunchAtLogin(true); // unchanged: nothing happens
    EXPECT_EQ(loginItem.registerCalls, 0);

    c.settings().setLaunchAtLogin(false);
    EXPECT_EQ(loginItem.unregisterCalls, 1);
    EXPECT_FALSE(c.settings().launchAtLogin());
    EXPECT_TRUE(alerts.isEmpty());

    // The registration fails, so the setting goes back to what the system holds, which is off
    // since the step before, and the user is told through an alert.
    loginItem.failure = LoginItem::Error{QStringLiteral("書き込めません")};
    c.settings().setLaunchAtLogin(true);
    EXPECT_FALSE(c.settings().launchAtLogin());
    EXPECT_EQ(alerts, QStringList{QStringLiteral("自動起動を変更できませんでした")});

    // The failure has to be cleared first, or the next attempt would be refused again and never
    // reach the status set below.
    loginItem.failure.reset();
    loginItem.statusAfterRegister = LoginItem::Status::RequiresApproval;
    c.settings().setLaunchAtLogin(true);
    // Waiting for approval counts as on, because the registration exists. The alert tells the user
    // that a step is still open.
    EXPECT_TRUE(c.settings().launchAtLogin());
    EXPECT_EQ(alerts.last(), QStringLiteral("承認が必要です"));
}

} // namespace
} // namespace veskaro::testing
