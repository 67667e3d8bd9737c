// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QDir>

#include "core/platform/user_defaults.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"

#include <QSignalSpy>

#include "app/settings/advanced_settings_model.h"
#include "app/settings/formatting_settings_model.h"
#include "app/settings/general_settings_model.h"
#include "app/settings/privacy_settings_model.h"
#include "app/settings/recognition_settings_model.h"
#include "app/settings/settings_section.h"
#include "app/settings/shortcut_settings_model.h"
#include "core/formatting/on_device_formatter.h"
#include "core/recognition/models/speech_model_folder.h"
#include "core/sync/feedback_report.h"
#include "platform/testing/fake_on_device_language_model.h"
#include "settings_fixture.h"

namespace veskaro::testing {
namespace {

using namespace Qt::StringLiterals;

// Checks the page models behind the settings window: general, recognition, formatting, advanced,
// shortcuts and privacy, and the API key row. Each test builds a page on a controller made from
// test doubles, changes a setting, a fake device or the key ring, and reads back the hints,
// choices and switches the page would show. The pages ask their services when read, so a test can
// change a fixture member after the page exists and see the answer follow. Stored values are
// checked beside the displayed ones, because a choice overridden by another setting has to
// survive. Several tests call a command again from inside its own callback, as a modal dialog's
// nested loop would allow. This text stands for the reason why the on-device model cannot be used.
const QString kModel = QStringLiteral("オンデバイス言語モデルが利用できません");

TEST(SettingsSectionTest, SidebarOrderTitlesAndRawValues)
{
    QStringList titles, raws;
    // Going through the sections in their declared order lets the two lists below pin both the
    // sidebar order and the raw names.
    for (SettingsSection s : kAllSettingsSections) {
        titles << SettingsSections::title(s);
        raws << SettingsSections::rawValue(s);
        EXPECT_EQ(SettingsSections::fromRaw(SettingsSections::rawValue(s)), s);
        EXPECT_FALSE(SettingsSections::symbolName(s).isEmpty());
    }
    EXPECT_EQ(titles, (QStringList{u"一般"_s, u"認識"_s, u"整形"_s, u"上級設定"_s, u"ショートカット"_s, u"プライバシー"_s}));
    EXPECT_EQ(raws, (QStringList{u"general"_s, u"recognition"_s, u"formatting"_s, u"advanced"_s, u"shortcuts"_s, u"privacy"_s}));
    // Raw names are matched with their case, so a capital letter makes the name unknown.
    EXPECT_EQ(SettingsSections::fromRaw(QStringLiteral("General")), std::nullopt);
    // With no section asked for, the window opens on the general page.
    EXPECT_EQ(SettingsSections::pageFor(std::nullopt), SettingsSection::General);
    EXPECT_EQ(SettingsSections::pageFor(SettingsSection::Privacy), SettingsSection::Privacy);
}

// --- General ---

class GeneralSettingsTest : public SettingsTest {
protected:
    // Every service reads or writes a fixture member through this, so a test may change the member
    // after the page is built. A further call replaces the page, and a reference from an earlier
    // call is then no longer valid.
    GeneralSettingsModel& model()
    {
        GeneralSettingsModel::Services s;
        s.runningApplications = [this] { return running; };
        s.syncOversized = [this] { return oversized; };
        s.sendFeedback = [this] { feedbackCommand(); };
        s.copyFeedbackText = [this] { ++copies; };
        s.syncFolder = [this] { return syncFolder; };
        s.setSyncFolder = [this](const QString& folder) { syncFolder = folder; };
        s.syncProblem = [this] { return syncProblem; };
        m_model = std::make_unique<GeneralSettingsModel>(makeController(), s);
        return *m_model;
    }
    QList<RunningApplication> running;
    bool oversized = false;
    QString syncFolder;
    QString syncProblem;
    // Starts as a command that does nothing, because calling an empty std::function throws. The
    // service looks it up at each call, so a test can replace it later.
    std::function<void()> feedbackCommand = [] {};
    int copies = 0;
    std::unique_ptr<GeneralSettingsModel> m_model;
};

TEST_F(GeneralSettingsTest, DependentRowsFollowTheirSwitches)
{
    GeneralSettingsModel& m = model();
    AppController& c = m.controller();
    // A fresh installation: sounds, Bluetooth silence and panel on; no hints.
    EXPECT_TRUE(m.showsWirelessToggle());
    EXPECT_FALSE(m.showsWirelessHint());
    EXPECT_TRUE(m.showsPanelOptions());
    EXPECT_FALSE(m.showsHistoryCopyHint());

    struct Row {
        QString name;
        bool sounds, silence, panel;
        bool wirelessToggle, wirelessHint, panelOptions;
    };
    // The toggle follows the sounds switch and the panel options follow the panel switch. The hint
    // needs all three: sounds on, silence on and the panel off, since then a wireless user would
    // get neither a sound nor a panel. The first row meets this, and each of the others breaks one
    // of the conditions.
    const Row rows[] = {
        {.name = u"panel off: the sound is the cue"_s, .sounds = true, .silence = true, .panel = false,
         .wirelessToggle = true, .wirelessHint = true, .panelOptions = false},
        {.name = u"silence off: no hint"_s, .sounds = true, .silence = false, .panel = false,
         .wirelessToggle = true, .wirelessHint = false, .panelOptions = false},
        {.name = u"sounds off hides toggle and hint"_s, .sounds = false, .silence = true, .panel = false,
         .wirelessToggle = false, .wirelessHint = false, .panelOptions = false},
        {.name = u"all on"_s, .sounds = true, .silence = true, .panel = true,
         .wirelessToggle = true, .wirelessHint = false, .panelOptions = true},
    };
    // Each row sets all three switches, so nothing carries over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        c.settings().setFeedbackSoundsEnabled(row.sounds);
        c.settings().setSilenceSoundsOnWirelessOutput(row.silence);
        c.settings().setWaveformPanelEnabled(row.panel);
        EXPECT_EQ(m.showsWirelessToggle(), row.wirelessToggle);
        EXPECT_EQ(m.showsWirelessHint(), row.wirelessHint);
        EXPECT_EQ(m.showsPanelOptions(), row.panelOptions);
    }
    // Hidden values are kept.
    c.settings().setFeedbackSoundsEnabled(false);
    // The toggle is hidden once sounds are off, but its value must come back unchanged when they
    // are turned on again.
    EXPECT_TRUE(c.settings().silenceSoundsOnWirelessOutput());

    c.settings().setCopyLatestOnHistoryOpen(true);
    EXPECT_TRUE(m.showsHistoryCopyHint());
}

TEST_F(GeneralSettingsTest, EveryControllerChangeReRendersThePage)
{
    GeneralSettingsModel& m = model();
    QSignalSpy changed(&m, &SettingsPageModel::changed);
    m.controller().settings().setMuteWhileRecording(false);
    m.controller().settings().setHistoryRetentionDays(7);
    m.controller().keyRingDidChange();
    // Two settings and one key ring change give exactly one signal each.
    EXPECT_EQ(changed.count(), 3);
    // The dictation's running outputs are not settings.
    m.controller().setStatus(AppController::Status::processing(QStringLiteral("認識中…")));
    m.controller().setLastText(QStringLiteral("こんにちは"));
    EXPECT_EQ(changed.count(), 3);
    // The fallback is the opposite of the expected value, so a setting that was never written
    // fails here too.
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("muteWhileRecording")).value_or(true));
    EXPECT_EQ(defaults.intValue(QStringLiteral("historyRetentionDays")), 7);
}

TEST_F(GeneralSettingsTest, UnverifiedPasteAppsMoveBetweenTheMenuAndTheList)
{
    // Firefox is listed twice, as a program with two windows would be. The last two names are in
    // the order that plain text sorting would give, with 10 before 9.
    running = {{u"org.mozilla.firefox"_s, u"Firefox"_s}, {u"com.tinyspeck.slackmacgap"_s, u"Slack"_s},
               {u"org.mozilla.firefox"_s, u"Firefox"_s}, {u"app10"_s, u"アプリ10"_s}, {u"app9"_s, u"アプリ9"_s}};
    GeneralSettingsModel& m = model();
    AppController& c = m.controller();
    // Asks the page afresh at each call, so the same helper shows the menu before and after a
    // change.
    auto names = [&] {
        QStringList out;
        for (const auto& a : m.unverifiedPasteCandidates())
            out << a.name;
        return out;
    };
    // Each once, by name, numbers in numeric order.
    EXPECT_EQ(names(), (QStringList{u"Firefox"_s, u"Slack"_s, u"アプリ9"_s, u"アプリ10"_s}));

    c.settings().addUnverifiedPasteApp(QStringLiteral("com.tinyspeck.slackmacgap"));
    c.settings().addUnverifiedPasteApp(QStringLiteral("jp.naver.line"));  // known, not running
    c.settings().addUnverifiedPasteApp(QStringLiteral("com.example.gone")); // unknown, not running
    EXPECT_EQ(names(), (QStringList{u"Firefox"_s, u"アプリ9"_s, u"アプリ10"_s}));
    // The rows keep the order in which the apps were added. Slack's name comes from the running
    // list, LINE is known without running, and the unknown app is shown by its identifier, so that
    // it can still be recognised and removed.
    const QList<GeneralSettingsModel::AppRow> expected{
        {u"com.tinyspeck.slackmacgap"_s, u"Slack"_s}, {u"jp.naver.line"_s, u"LINE"_s}, {u"com.example.gone"_s, u"com.example.gone"_s}};
    EXPECT_EQ(m.unverifiedPasteRows(), expected);

    c.settings().removeUnverifiedPasteApp(QStringLiteral("com.tinyspeck.slackmacgap"));
    // Still running and no longer in the list, Slack is offered in the menu again.
    EXPECT_TRUE(names().contains(QStringLiteral("Slack")));

    running.clear();
    // The menu is filled from running apps alone, while the list above also shows apps that are
    // not running.
    EXPECT_TRUE(m.unverifiedPasteCandidates().isEmpty());
}

TEST(GeneralSettingsApplicationsTest, OwnWindowsAndWindowsWithoutIdentityAreLeftOut)
{
    const QList<FrontmostApplication> windows{
        {.pid = 10, .appId = QStringLiteral("org.mozilla.firefox"), .displayName = QStringLiteral("Firefox")},
        {.pid = 99, .appId = QStringLiteral("veskaro"), .displayName = QStringLiteral("Veskaro")},
        {.pid = 11, .appId = std::nullopt, .displayName = QStringLiteral("xterm")},
        {.pid = 12, .appId = QString(), .displayName = QString()},
    };
    // The second argument is the program's own process id, which removes the window with pid 99. A
    // missing identifier and an empty one are both left out, because neither could be stored and
    // matched later. One entry of the four remains.
    EXPECT_EQ(GeneralSettingsModel::applicationsOf(windows, 99),
              (QList<RunningApplication>{{u"org.mozilla.firefox"_s, u"Firefox"_s}}));
}

TEST_F(GeneralSettingsTest, TheSyncSizeWarningShowsOnlyWhileSyncIsOn)
{
    oversized = true;
    GeneralSettingsModel& m = model();
    // The data is already too large here, yet the warning waits for sync to be switched on.
    EXPECT_FALSE(m.showsSyncSizeWarning());
    m.controller().settings().setCloudSyncEnabled(true);
    EXPECT_TRUE(m.showsSyncSizeWarning());
    oversized = false;
    // Nothing announced the new size: the page asks for it each time it is read.
    EXPECT_FALSE(m.showsSyncSizeWarning());
}

TEST_F(GeneralSettingsTest, TheSyncFolderIsShownChosenAndKeptWhenTheQuestionIsCancelled)
{
    GeneralSettingsModel& m = model();
    EXPECT_EQ(m.syncFolderText(), GeneralSettingsModel::kNoSyncFolder);
    int changes = 0;
    QObject::connect(&m, &SettingsPageModel::changed, [&] { ++changes; });

    // The chooser stands in for the folder dialog. It is handed the current folder, empty at
    // first, and its return value is the user's answer.
    m.chooseSyncFolder([](const QString& current) {
        EXPECT_EQ(current, QString());
        return QStringLiteral("/home/u/Sync/veskaro");
    });
    EXPECT_EQ(syncFolder, QStringLiteral("/home/u/Sync/veskaro"));
    EXPECT_EQ(m.syncFolderText(), QStringLiteral("/home/u/Sync/veskaro"));
    EXPECT_EQ(changes, 1);

    // Cancelled: an empty answer leaves the folder as it was.
    m.chooseSyncFolder([](const QString&) { return QString(); });
    // Cancelling must not be taken as a wish to clear the folder, though both would arrive as an
    // empty string.
    EXPECT_EQ(syncFolder, QStringLiteral("/home/u/Sync/veskaro"));

    // A second choice asked for from inside the open dialog is dropped.
    int asked = 0;
    m.chooseSyncFolder([&](const QString&) {
        ++asked;
        m.chooseSyncFolder([&](const QString&) {
            ++asked;
            return QStringLiteral("/elsewhere");
        });
        return QStringLiteral("/home/u/Nextcloud");
    });
    // The inner chooser was never called, so its answer could not overwrite the outer one, which
    // is still stored when its own dialog returns.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(syncFolder, QStringLiteral("/home/u/Nextcloud"));

    syncProblem = QStringLiteral("同期フォルダが見つかりません");
    EXPECT_EQ(m.syncProblemText(), syncProblem);
}

TEST_F(GeneralSettingsTest, TheFeedbackHintNamesWhatIsAndIsNotIncluded)
{
    const QString hint = GeneralSettingsModel::feedbackHint();
    // The hint is compared with the report's own summaries, so the promise made on the page cannot
    // drift from the text that describes the report.
    EXPECT_TRUE(hint.contains(FeedbackReport::includedSummary(FeedbackReport::PlatformKind::Linux)));
    EXPECT_TRUE(hint.contains(FeedbackReport::excludedSummary() + QStringLiteral("は含めません。")));
}

TEST_F(GeneralSettingsTest, ACommandStartedAgainInsideItsOwnDialogRunsOnce)
{
    GeneralSettingsModel& m = model();
    int runs = 0;
    // The command's modal dialog runs a nested loop in which the user clicks again.
    feedbackCommand = [&] {
        ++runs;
        // Both commands are tried from inside the first. They share one guard: a running feedback
        // command blocks the copy command as well as itself.
        m.sendFeedback();
        m.copyFeedbackText();
    };
    m.sendFeedback();
    EXPECT_EQ(runs, 1);
    // The nested copy was dropped and not put off until later, as the count is still zero after
    // the outer command has returned.
    EXPECT_EQ(copies, 0);
    m.sendFeedback(); // finished: a new click runs again
    // The second run makes the same nested calls, and they are dropped again. Without the guard
    // the command would call itself without end.
    EXPECT_EQ(runs, 2);
    m.copyFeedbackText();
    // With no command running, the copy goes through, so the guard was released after each run.
    EXPECT_EQ(copies, 1);
}

TEST_F(GeneralSettingsTest, LaunchAtLoginIsNotChangedAgainFromInsideItsAlert)
{
    GeneralSettingsModel& m = model();
    AppController& c = m.controller();
    loginItem.failure = LoginItem::Error{QStringLiteral("書き込めません")};
    int alerts = 0;
    // The slot runs while setLaunchAtLogin() is still at work, just as a click would arrive while
    // the alert is open.
    QObject::connect(&c, &AppController::alertRequested, [&] {
        ++alerts;
        m.setLaunchAtLogin(true); // clicked again while the alert is up
    });
    QSignalSpy changed(&m, &SettingsPageModel::changed);
    m.setLaunchAtLogin(true);
    // One registration and one alert show that the nested call did nothing. Otherwise each failure
    // would raise an alert that starts the next attempt.
    EXPECT_EQ(loginItem.registerCalls, 1);
    EXPECT_EQ(alerts, 1);
    EXPECT_FALSE(c.settings().launchAtLogin());
    EXPECT_GE(changed.count(), 1); // the switch shows the value in force again

    loginItem.failure.reset();
    m.setLaunchAtLogin(true);
    EXPECT_TRUE(c.settings().launchAtLogin());
    // With the failure gone the next request registers again, so the guard does not outlast the
    // failed attempt.
    EXPECT_EQ(loginItem.registerCalls, 2);
}

// --- Recognition ---

TEST_F(SettingsTest, TheMicrophonePickerKeepsAnAbsentChoice)
{
    using Choice = RecognitionSettingsModel::MicrophoneChoice;
    // No device and no default: the picker still has one entry, the system default with an empty
    // uid, and no device name in brackets after it.
    audioInput.setDevices({}, std::nullopt);
    RecognitionSettingsModel m(makeController());
    EXPECT_EQ(m.microphoneChoices(), (QList<Choice>{{QString(), u"システム標準"_s}}));

    // Two devices of one name are both listed, told apart by uid.
    audioInput.setDevices({{1, u"usb-a"_s, u"USB マイク"_s}, {2, u"usb-b"_s, u"USB マイク"_s}}, QStringLiteral("usb-a"));
    // The default entry names the device that the system uses now, while its value stays empty so
    // that it follows later changes of that default.
    EXPECT_EQ(m.microphoneChoices(), (QList<Choice>{{u""_s, u"システム標準（USB マイク）"_s}, {u"usb-a"_s, u"USB マイク"_s},
                                                    {u"usb-b"_s, u"USB マイク"_s}}));
    m.controller().settings().setMicrophoneUID(QStringLiteral("usb-b"));
    EXPECT_FALSE(m.showsMissingMicHint());

    // Unplugged: its stored name, marked, and the hint.
    audioInput.setDevices({{1, u"usb-a"_s, u"USB マイク"_s}}, QStringLiteral("usb-a"));
    // The absent microphone is added at the end under the name it had while connected. Without
    // this entry the picker could not show the choice that is still stored.
    EXPECT_EQ(m.microphoneChoices().last(), (Choice{u"usb-b"_s, u"USB マイク（未接続）"_s}));
    EXPECT_TRUE(m.showsMissingMicHint());
    // Unplugging leaves the setting alone, so the microphone is used again once it is back.
    EXPECT_EQ(m.controller().settings().microphoneUID(), QStringLiteral("usb-b"));

    m.controller().settings().setMicrophoneUID(QString());
    // The system default and the one connected device remain: an absent device is listed only
    // while it is the choice.
    EXPECT_EQ(m.microphoneChoices().size(), 2);
    EXPECT_FALSE(m.showsMissingMicHint());
    // The choice of the system default is written as an empty string. A removed key would give
    // nullopt and fail this comparison.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("microphoneUID")), QString());
}

// --- Formatting ---

TEST_F(SettingsTest, ModeChoicesListBuiltInThenCustomModesAfterADivider)
{
    FormattingSettingsModel m(makeController(), {});
    auto choices = m.modeChoices();
    // Nine entries without any custom mode. The two added below make eleven, at indexes 9 and 10.
    ASSERT_EQ(choices.size(), 9);
    EXPECT_EQ(choices.first(), (FormattingSettingsModel::ModeChoice{u"standard"_s, u"✏️ 標準（忠実整形）"_s, false}));
    EXPECT_EQ(choices.last(), (FormattingSettingsModel::ModeChoice{u"auto"_s, u"🔀 自動（アプリで切替）"_s, false}));

    const auto a = CustomFormatMode::make(QStringLiteral("A1"), QStringLiteral("日報"), QStringLiteral("🗒"),
                                          QStringLiteral("箇条書き"), false, false);
    const auto b = CustomFormatMode::make(QStringLiteral("B2"), QStringLiteral("<b>議事</b>"), QStringLiteral("📎"),
                                          QStringLiteral("要約"), false, false);
    m.controller().settings().replaceCustomModes({a, b});
    choices = m.modeChoices();
    ASSERT_EQ(choices.size(), 11);
    // The last field asks for a divider above the entry. Only the first custom mode has it, which
    // puts one line between the built-in modes and the user's own.
    EXPECT_EQ(choices[9], (FormattingSettingsModel::ModeChoice{u"custom:A1"_s, u"🗒 日報"_s, true}));
    // A name typed by the user is passed on as plain text, so its markup is neither removed nor
    // interpreted here.
    EXPECT_EQ(choices[10], (FormattingSettingsModel::ModeChoice{u"custom:B2"_s, u"📎 <b>議事</b>"_s, false}));
    m.controller().settings().setSelectedModeID(choices[9].tag);
    // The stored tag is the prefix custom: and the mode's own id, so renaming the mode does not
    // lose the selection.
    EXPECT_EQ(defaults.stringValue(QStringLiteral("formatMode")), QStringLiteral("custom:A1"));
}

TEST_F(SettingsTest, TheOnDeviceWarningFollowsTheEngineInEffect)
{
    // Captured by reference below, so that clearing it later acts on the page that already exists.
    std::optional<QString> reason = kModel;
    QStringList opened;
    FormattingSettingsModel m(makeController(), {[&] { return reason; }, [&](const QString& id) { opened << id; }});
    AppController& c = m.controller();
    struct Row {
        QString name;
        bool formatter;
        FormatterEngineKind engine;
        bool privacy;
        bool hint;
    };
    // The model counts as unavailable in all four rows, so the hint depends on the settings alone.
    // It shows when formatting is on and the on-device engine would run, either because it was
    // chosen or because privacy mode replaces Claude.
    const Row rows[] = {
        {u"on-device chosen"_s, true, FormatterEngineKind::OnDevice, false, true},
        {u"formatting off"_s, false, FormatterEngineKind::OnDevice, false, false},
        {u"Claude chosen"_s, true, FormatterEngineKind::Claude, false, false},
        {u"Claude chosen, privacy mode"_s, true, FormatterEngineKind::Claude, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        c.settings().setFormatterEnabled(row.formatter);
        c.settings().setFormatterEngine(row.engine);
        c.settings().setFullyOnDevice(row.privacy);
        EXPECT_EQ(m.onDeviceHint(),
                  row.hint ? std::optional(QStringLiteral("⚠ ") + kModel + QStringLiteral(" → 整形はスキップされます"))
                           : std::nullopt);
    }
    reason.reset();
    // The last row left privacy mode on, so the on-device engine is still in effect. The hint goes
    // because the reason went.
    EXPECT_EQ(m.onDeviceHint(), std::nullopt);
    m.openCustomModesEditor();
    EXPECT_EQ(opened, QStringList{u"custom-modes-editor"_s});
}

// A model layer that remembers what the page chose.
class ChoosingModel final : public OnDeviceLanguageModel {
public:
    std::optional<Unavailability> unavailability() const override { return reason; }
    // The page only configures and describes the model, so these tests need no session.
    std::shared_ptr<Session> makeSession(const QString&) override { return nullptr; }
    ServerState serverState() const override { return state; }
    Settings settings() const override { return chosen; }
    void setSettings(const Settings& s) override { chosen = s; }
    void refreshAvailability() override { ++refreshes; }

    // Set by the tests apart from the server state, so that a reason and a state can be combined
    // freely.
    std::optional<Unavailability> reason;
    ServerState state;
    Settings chosen{.address = u"http://127.0.0.1:11434"_s};
    int refreshes = 0;
};

TEST_F(SettingsTest, TheLocalModelServerIsChosenAndDescribedOnTheFormattingPage)
{
    // Declared before the page, which holds a pointer to it, and therefore destroyed after it.
    ChoosingModel model;
    FormattingSettingsModel m(makeController(), {{}, {}, &model});
    ASSERT_TRUE(m.hasLocalModel());

    // Addresses: only this computer; a refused one leaves the stored one.
    struct Row {
        QString address;
        bool accepted;
    };
    // Plain http to this computer is accepted by number, by name and in IPv6 form. Refused are an
    // address on the local network, https even to this computer, an address carrying a user name
    // and password, and one without a scheme.
    const Row rows[] = {
        {u"http://127.0.0.1:8080"_s, true},
        {u"http://localhost:1234"_s, true},
        {u"http://[::1]:11434"_s, true},
        {u"http://192.168.1.20:11434"_s, false},
        {u"https://127.0.0.1:11434"_s, false},
        {u"http://user:pw@127.0.0.1:11434"_s, false},
        {u"127.0.0.1:11434"_s, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        const QString before = m.localServerAddress();
        const auto refusal = m.setLocalServerAddress(row.address);
        EXPECT_EQ(refusal, row.accepted ? std::nullopt : std::optional(FormattingSettingsModel::kAddressRefused));
        // The three accepted addresses come first, so the refused ones are checked against the
        // IPv6 address stored by the third row and not against the default.
        EXPECT_EQ(m.localServerAddress(), row.accepted ? row.address : before);
    }

    // Models as the server lists them, the automatic choice first, and the
    // chosen one kept even when the server lacks it.
    model.state = {.kind = OnDeviceLanguageModel::ServerKind::Ollama, .models = {u"qwen2.5:7b"_s, u"gemma3:4b"_s},
                   .model = u"qwen2.5:7b"_s};
    // With no model chosen the status names the one that the server reports as its own pick.
    EXPECT_EQ(m.localModelStatus(), u"✓ Ollamaの「qwen2.5:7b」で整形します"_s);
    EXPECT_EQ(m.localModelInstallHint(), std::nullopt);
    m.setLocalModel(u"llama3.2:3b"_s);
    model.reason = OnDeviceLanguageModel::Unavailability::ModelMissing;
    const auto choices = m.localModelChoices();
    // The automatic choice, the two models on the server and the chosen one that the server lacks
    // make four.
    ASSERT_EQ(choices.size(), 4);
    // An empty value stands for the automatic choice.
    EXPECT_EQ(choices[0].value, QString());
    // The mark is part of the label only. The value stays the bare model name, so choosing the
    // entry again stores nothing new.
    EXPECT_EQ(choices[3], (FormattingSettingsModel::Choice{u"llama3.2:3b（サーバーにありません）"_s, u"llama3.2:3b"_s}));
    EXPECT_EQ(m.localModelStatus(),
              u"⚠ "_s + OnDeviceFormatter::unavailableText(OnDeviceLanguageModel::Unavailability::ModelMissing,
                                                           u"llama3.2:3b"_s));

    m.setLocalServerKind(u"openai"_s);
    EXPECT_EQ(model.chosen.kind, OnDeviceLanguageModel::ServerKind::OpenAiCompatible);
    EXPECT_EQ(m.localServerKind(), u"openai"_s);
    m.setLocalServerKind(QString());
    // An empty choice clears the kind, leaving it to be found out, where a named one fixes it.
    EXPECT_EQ(model.chosen.kind, std::nullopt);

    // Nothing answers: what to install.
    model.reason = OnDeviceLanguageModel::Unavailability::NoServer;
    model.state = {};
    EXPECT_EQ(m.localModelInstallHint(), FormattingSettingsModel::kInstallHint);
    model.state.addressRefused = true;
    // The reason is still that no server answers, but a refused address is the more exact cause
    // and is named first.
    EXPECT_EQ(m.localModelStatus(), u"⚠ "_s + FormattingSettingsModel::kAddressRefused);

    m.refreshLocalModel();
    // The page hands the request on to the model, once for each call.
    EXPECT_EQ(model.refreshes, 1);
}

// --- Advanced ---

class AdvancedSettingsTest : public SettingsTest {
protected:
    // The GPU search does not answer at once: the callback is kept in gpusFound, and the test
    // calls it when the answer should arrive. A second call replaces both the page and that
    // callback.
    AdvancedSettingsModel& model()
    {
        // The old page goes before the next controller is made. The assignment below would destroy
        // it only after makeController() had returned.
        m_model.reset();
        m_model = std::make_unique<AdvancedSettingsModel>(
            makeController(),
            AdvancedSettingsModel::Services{[this] { return reason; }, {}, [this] { return modelInstalled; }, &keys,
                                            [this](std::function<void(std::vector<SpeechGpu>)> found) {
                                                gpusFound = std::move(found);
                                            }});
        return *m_model;
    }
    // The on-device model starts as unavailable and the speech model as installed. Both are read
    // at each question, so a test can change them under a living page.
    std::optional<QString> reason = kModel;
    bool modelInstalled = true;
    // Hands the GPU search's answer to the page, as the search would later.
    std::function<void(std::vector<SpeechGpu>)> gpusFound;
    std::unique_ptr<AdvancedSettingsModel> m_model;
};

TEST_F(AdvancedSettingsTest, TheRecognitionHintIsTheFirstThatHolds)
{
    AdvancedSettingsModel& m = model();
    AppController& c = m.controller();
    EXPECT_EQ(m.engineHint(), std::nullopt); // on-device, fresh
    EXPECT_TRUE(m.enginePickerEnabled());

    // The cloud engine without a key comes first. Once the key is saved the same engine gives the
    // plain note, and privacy mode then overrides both.
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    EXPECT_TRUE(m.engineHint()->startsWith(QStringLiteral("⚠ クラウド認識のキーが未登録です")));
    // Placed after the engine change, so that the signals counted come from saving the key.
    QSignalSpy changed(&m, &SettingsPageModel::changed);
    // Saving the key in the row below replaces the warning at once.
    m.elevenLabsKey().setInput(QStringLiteral("sk-eleven\n"));
    m.elevenLabsKey().save();
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(m.engineHint()->startsWith(QStringLiteral("クラウド認識は、録音を止めたときに")));

    c.settings().setFullyOnDevice(true);
    EXPECT_EQ(m.engineHint(), QStringLiteral("🔒 プライバシーモード中：認識は端末内（オンデバイス）固定"));
    EXPECT_FALSE(m.enginePickerEnabled());
    // Privacy mode overrides the engine without rewriting it, so switching it off brings the cloud
    // engine back.
    EXPECT_EQ(c.settings().engineKind(), ElevenLabsRecogniser::kind); // the stored choice is kept
}

TEST_F(AdvancedSettingsTest, TheDeviceListGrowsWithTheGpusFoundAndKeepsAChosenGpuThatIsGone)
{
    using Choices = QList<std::pair<QString, QString>>;
    // Turns the choices into pairs of value and label, so that one comparison checks content,
    // order and count.
    auto listed = [](const AdvancedSettingsModel& m) {
        Choices out;
        for (const auto& choice : m.deviceChoices())
            out.append({choice.value, choice.label});
        return out;
    };
    const QString radeon = QStringLiteral("AMD Radeon 780M (RADV GFX1103_R1)");
    AdvancedSettingsModel& m = model();
    EXPECT_EQ(m.recognitionDevice(), QString()) << "自動 when nothing is stored";
    EXPECT_EQ(listed(m), (Choices{{QString(), QStringLiteral("自動")}, {QStringLiteral("cpu"), QStringLiteral("CPU")}}));

    QSignalSpy changed(&m, &SettingsPageModel::changed);
    // The page asks for the search while it is being built, so the callback is already here.
    ASSERT_TRUE(gpusFound);
    gpusFound({{radeon, SpeechGpu::Kind::Integrated}});
    // The list was shown before the answer came, so the page has to announce that it has grown.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(listed(m), (Choices{{QString(), QStringLiteral("自動")}, {QStringLiteral("cpu"), QStringLiteral("CPU")},
                                  {radeon, radeon}}));
    m.setRecognitionDevice(radeon);
    // The GPU's name serves as the stored value and as the label.
    EXPECT_EQ(m.controller().userDefaults().stringValue(SpeechDevices::kSettingKey), radeon);

    // Another start, the GPU gone: the choice still shows, marked, until the user changes it.
    AdvancedSettingsModel& again = model();
    EXPECT_EQ(again.recognitionDevice(), radeon);
    EXPECT_EQ(listed(again).last(), (std::pair{radeon, radeon})) << "while the search runs, as it was";
    gpusFound({});
    // Only an answer without the GPU marks it as missing. The value keeps the bare name, so the
    // GPU is matched again if it returns.
    EXPECT_EQ(listed(again).last(), (std::pair{radeon, QString(radeon + QStringLiteral("（見つかりません）"))}));
    again.setRecognitionDevice(QString());
    // Going back to automatic removes the key and does not store an empty string.
    EXPECT_FALSE(again.controller().userDefaults().stringValue(SpeechDevices::kSettingKey));
}

TEST_F(AdvancedSettingsTest, TheFirstCloudKeyOffersTheCloudEngineWhenNoModelCanRecognise)
{
    struct Row {
        const char* name;
        bool modelInstalled;
        bool privacy;
        EngineKind engine;
        bool keyStoredBefore;
        bool offered;
    };
    // The offer needs four things at once: no speech model, privacy mode off, the on-device engine
    // chosen and no key stored before. The first row meets them all, and each later row breaks
    // one.
    const Row rows[] = {
        {"no model, on-device engine, first key", false, false, EngineKind::OnDevice, false, true},
        {"a model is installed", true, false, EngineKind::OnDevice, false, false},
        {"already the cloud engine", false, false, ElevenLabsRecogniser::kind, false, false},
        {"privacy mode keeps everything on the device", false, true, EngineKind::OnDevice, false, false},
        {"a key replaced, not the first", false, false, EngineKind::OnDevice, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        modelInstalled = row.modelInstalled;
        // Prepared before the page is built, since whether a key is the first depends on what was
        // stored earlier. The delete is needed because the row before saved a key, and its result
        // is unused because the first row has nothing to delete.
        if (row.keyStoredBefore)
            storeKey(KeyRing::kElevenLabsService, "sk-old");
        else
            [[maybe_unused]] auto removed = keys.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
        AdvancedSettingsModel& m = model();
        AppController& c = m.controller();
        // Both settings are made before the key is saved, because that is the moment which decides
        // on the offer.
        c.settings().setFullyOnDevice(row.privacy);
        c.settings().setEngineKind(row.engine);
        m.elevenLabsKey().setInput(QStringLiteral("sk-eleven"));
        m.elevenLabsKey().save();
        EXPECT_EQ(m.engineSwitchOffered(), row.offered);
    }

    // Accepting switches the engine; declining leaves it and the offer goes.
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        modelInstalled = false;
        // The key saved in the last pass has to go, or the next one would count as a replacement
        // and nothing would be offered.
        [[maybe_unused]] auto removed = keys.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
        AdvancedSettingsModel& m = model();
        AppController& c = m.controller();
        c.settings().setFullyOnDevice(false);
        // The accepting pass left the cloud engine chosen, so the declining pass has to start from
        // the on-device one again.
        c.settings().setEngineKind(EngineKind::OnDevice);
        m.elevenLabsKey().setInput(QStringLiteral("sk-eleven"));
        m.elevenLabsKey().save();
        ASSERT_TRUE(m.engineSwitchOffered());
        QSignalSpy changed(&m, &SettingsPageModel::changed);
        accept ? m.acceptEngineSwitch() : m.declineEngineSwitch();
        EXPECT_FALSE(m.engineSwitchOffered());
        // Either answer has to redraw the page, or the offer would stay in view after it was dealt
        // with.
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(c.settings().engineKind(), accept ? ElevenLabsRecogniser::kind : EngineKind::OnDevice);
    }
}

// Without a check of its own the page asks the controller, which looks in
// the models folder the program was given, not in the standard one.
TEST_F(AdvancedSettingsTest, WithoutItsOwnCheckThePageAsksTheControllersModelsFolder)
{
    // The standard folder must be empty, or a model found there would hide a page that looks in
    // the wrong place.
    ASSERT_TRUE(SpeechModelFolder::installedFiles(SpeechModelFolder::path()).isEmpty());
    for (const bool modelInControllersFolder : {true, false}) {
        SCOPED_TRACE(modelInControllersFolder);
        // The removal is not undone, so the pass with a model has to come first. That pass relies
        // on the model the fixture provides in this folder.
        if (!modelInControllersFolder) {
            ASSERT_TRUE(QDir(modelFolder()).removeRecursively());
        }
        [[maybe_unused]] auto removed = keys.deleteItem(KeyRing::kElevenLabsService, KeyRing::kAccount);
        // The third service, the page's own check for an installed model, is left empty, which
        // makes it ask the controller. The GPU search is empty too.
        AdvancedSettingsModel m(makeController(), AdvancedSettingsModel::Services{[this] { return reason; }, {}, {}, &keys, {}});
        m.controller().settings().setFullyOnDevice(false);
        m.controller().settings().setEngineKind(EngineKind::OnDevice);
        m.elevenLabsKey().setInput(QStringLiteral("sk-eleven"));
        m.elevenLabsKey().save();
        // The cloud engine is offered only to a user without a model.
        EXPECT_EQ(m.engineSwitchOffered(), !modelInControllersFolder);
    }
}

TEST_F(AdvancedSettingsTest, WithoutAModelTheMissingKeyWarningDoesNotSendTheUserBackToTheDevice)
{
    modelInstalled = false;
    AdvancedSettingsModel& m = model();
    m.controller().settings().setEngineKind(ElevenLabsRecogniser::kind);
    ASSERT_TRUE(m.engineHint());
    // The text looked for is the advice to switch back to on-device recognition, which would be of
    // no use without a model.
    EXPECT_FALSE(m.engineHint()->contains(QStringLiteral("戻して")));
    modelInstalled = true;
    // The same page gives the advice as soon as a model is there, without being built again.
    EXPECT_TRUE(m.engineHint()->contains(QStringLiteral("戻して")));
}

TEST_F(AdvancedSettingsTest, TheThreadCountIsStoredOnlyWhenChosen)
{
    AdvancedSettingsModel& m = model();
    UserDefaults& stored = m.controller().userDefaults();
    EXPECT_EQ(m.recognitionThreads(), 0) << "automatic until chosen";
    // The first choice is the automatic one, given as zero threads.
    EXPECT_EQ(AdvancedSettingsModel::threadChoices().first().threads, 0);

    QSignalSpy changed(&m, &SettingsPageModel::changed);
    m.setRecognitionThreads(3);
    EXPECT_EQ(stored.intValue(AdvancedSettingsModel::kThreadsKey), 3);
    EXPECT_EQ(m.recognitionThreads(), 3);
    EXPECT_EQ(changed.count(), 1);

    // Automatic again: the key goes, so a later default applies.
    m.setRecognitionThreads(0);
    // Zero is not written as a number: the key is removed, and reading a missing key gives zero
    // again.
    EXPECT_FALSE(stored.value(AdvancedSettingsModel::kThreadsKey).has_value());
    // A value written by hand that makes no sense counts as automatic.
    stored.setInt(AdvancedSettingsModel::kThreadsKey, -4);
    // Written past the page, -4 stays in the store but is read as automatic, so a thread count
    // below zero never reaches the picker.
    EXPECT_EQ(m.recognitionThreads(), 0);
}

TEST_F(AdvancedSettingsTest, TheFormattingHintIsTheFirstThatHolds)
{
    AdvancedSettingsModel& m = model();
    AppController& c = m.controller();
    const QString missingKey =
        QStringLiteral("⚠ クラウド整形のキーが未登録です（下の「APIキー」で登録／未登録の間は整形をスキップします）");
    const QString unavailable = QStringLiteral("⚠ ") + kModel + QStringLiteral(" → 整形はスキップされます");
    struct Row {
        QString name;
        bool privacy, formatter;
        FormatterEngineKind engine;
        bool key;
        std::optional<QString> hint;
        bool pickerEnabled;
    };
    // The rows stand in order of precedence. The first has everything else in order and still
    // shows privacy mode. The second also lacks a key, yet names the formatting switch, since a
    // key would change nothing. These two lock the picker. The unavailable model matters only when
    // the on-device engine is chosen, which is why Claude with a key gives no hint.
    const Row rows[] = {
        {u"privacy mode"_s, true, true, FormatterEngineKind::Claude, true,
         QStringLiteral("🔒 プライバシーモード中：整形はローカルモデル（オンデバイス）固定（Claude は使いません）"), false},
        {u"formatting off"_s, false, false, FormatterEngineKind::Claude, false,
         QStringLiteral("「整形」の AI整形 をオンにすると使えます。"), false},
        {u"Claude without a key"_s, false, true, FormatterEngineKind::Claude, false, missingKey, true},
        {u"Claude with a key"_s, false, true, FormatterEngineKind::Claude, true, std::nullopt, true},
        {u"on-device, unavailable"_s, false, true, FormatterEngineKind::OnDevice, false, unavailable, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        // Each row sets the key's state itself, because the key ring is shared by all rows. The
        // key is stored directly, past the row model, and deleted through it.
        if (row.key)
            storeKey(KeyRing::kAnthropicService, "sk-ant");
        else
            m.anthropicKey().deleteKey();
        c.settings().setFullyOnDevice(row.privacy);
        c.settings().setFormatterEnabled(row.formatter);
        c.settings().setFormatterEngine(row.engine);
        EXPECT_EQ(m.formatterHint(), row.hint);
        EXPECT_EQ(m.formatterPickerEnabled(), row.pickerEnabled);
    }
    // The unavailable on-device model is listed but cannot be chosen.
    auto choices = m.formatterChoices();
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[1].label, QStringLiteral("🔒 ローカルモデル（オンデバイス）"));
    EXPECT_TRUE(choices[0].selectable);
    // The first entry stays selectable, so the user is not left without an engine to choose.
    EXPECT_FALSE(choices[1].selectable);
    reason.reset();
    EXPECT_TRUE(m.formatterChoices()[1].selectable);
    // The last row left the on-device engine chosen with formatting on, so the hint goes because
    // the model is available.
    EXPECT_EQ(m.formatterHint(), std::nullopt);
}

// --- API key row ---

TEST_F(SettingsTest, AKeyRowStoresATrimmedKeyAndForgetsIt)
{
    AppController& c = makeController();
    c.settings().setFormatterEngine(FormatterEngineKind::Claude);
    int published = 0;
    // The callback does two things: it counts the announcements and tells the controller, which
    // then judges anew whether text leaves the device.
    ApiKeyRowModel row(QStringLiteral("Anthropic（クラウド整形）"), KeyRing::kAnthropicService, &keys, [&] {
        ++published;
        c.keyRingDidChange();
    });
    EXPECT_FALSE(row.isSaved());
    // Claude is chosen but has no key, so no text would be sent.
    EXPECT_FALSE(c.policy().privacyStatus().sendsTextToCloud());

    // Blank means empty or made of white space, including the wide space U+3000 that a Japanese
    // keyboard enters. save() has to refuse it by itself, even when it is called although
    // canSave() is false.
    for (const QString& blank : {QString(), QStringLiteral(" \t\n\u3000")}) {
        row.setInput(blank);
        EXPECT_FALSE(row.canSave());
        row.save();
    }
    EXPECT_EQ(keyRing.stored(KeyRing::kAnthropicService, KeyRing::kAccount), std::nullopt);

    // Pasted with a line break and spaces around it; a space inside stays.
    row.setInput(QStringLiteral("  sk-ant abc\r\n"));
    EXPECT_TRUE(row.canSave());
    row.save();
    // White space is cut at both ends only, and the line break goes with it.
    EXPECT_EQ(keyRing.stored(KeyRing::kAnthropicService, KeyRing::kAccount), QByteArray("sk-ant abc"));
    EXPECT_TRUE(row.isSaved());
    // The field is emptied after a successful save, so the key does not stay on display.
    EXPECT_TRUE(row.input().isEmpty());
    // The blank attempts above announced nothing, so this one announcement belongs to the saved
    // key.
    EXPECT_EQ(published, 1);
    EXPECT_TRUE(c.policy().privacyStatus().sendsTextToCloud());

    // Removed elsewhere meanwhile: deleting still succeeds.
    ASSERT_EQ(keyRing.remove({KeyRing::kAnthropicService, KeyRing::kAccount}), SecretStore::Status::Success);
    row.deleteKey();
    EXPECT_FALSE(row.isSaved());
    // A key that was already gone is the result the user asked for: it counts as a success and is
    // announced, so that the pages read the key ring again.
    EXPECT_EQ(published, 2);
    EXPECT_EQ(row.failure(), std::nullopt);
}

TEST_F(SettingsTest, AKeyWithControlCharactersInsideIsRefused)
{
    makeController();
    int published = 0;
    ApiKeyRowModel row(QStringLiteral("ElevenLabs（クラウド認識）"), KeyRing::kElevenLabsService, &keys, [&] { ++published; });
    // Each character stands inside the key, where trimming does not reach. The last two, U+0085
    // and U+2028, break lines but lie outside ASCII, so a check for ASCII control characters alone
    // would let them pass.
    for (const QString& key : {QStringLiteral("sk-a\tb"), QStringLiteral("sk-a\nb"), QStringLiteral("sk-\x1b[0m"),
                               QStringLiteral("sk-a\u0085b"), QStringLiteral("sk-a\u2028b")}) {
        SCOPED_TRACE(key.toStdString());
        row.setInput(key);
        row.save();
        // Has to stop the test, because the next checks read the message and would otherwise
        // access an empty optional.
        ASSERT_TRUE(row.failure().has_value());
        EXPECT_TRUE(row.failure()->startsWith(QStringLiteral("⚠ キーに改行やタブなどの制御文字が含まれているため")));
        // The message is shown on screen, so it must not repeat any part of the key.
        EXPECT_FALSE(row.failure()->contains(QStringLiteral("sk-")));
        EXPECT_FALSE(row.isSaved());
    }
    EXPECT_EQ(keyRing.stored(KeyRing::kElevenLabsService, KeyRing::kAccount), std::nullopt);
    // A refused key is neither written nor announced.
    EXPECT_EQ(published, 0);
    row.setInput(QStringLiteral("sk-a"));
    EXPECT_EQ(row.failure(), std::nullopt); // typing clears the message
}

TEST_F(SettingsTest, KeyRingFailuresNameTheKeyRingAndKeepTheState)
{
    makeController();
    int published = 0;
    ApiKeyRowModel row(QStringLiteral("Anthropic（クラウド整形）"), KeyRing::kAnthropicService, &keys, [&] { ++published; });
    // From here the store answers each request with this status until it is reset.
    keyRing.failAll = SecretStore::Status::Locked;
    row.setInput(QStringLiteral("sk-secret-1"));
    row.save();
    ASSERT_TRUE(row.failure().has_value());
    EXPECT_EQ(*row.failure(), QStringLiteral("⚠ 保存できませんでした。") +
                                  KeyRing::statusMessage(SecretStore::Status::Locked));
    EXPECT_TRUE(row.failure()->contains(QStringLiteral("キーリング")));
    // The text stays in the field after a failure, so the user can unlock the key ring and save
    // again without pasting.
    EXPECT_EQ(row.input(), QStringLiteral("sk-secret-1"));
    EXPECT_FALSE(row.isSaved());
    row.setInput(QStringLiteral("sk-secret-12"));
    EXPECT_EQ(row.failure(), std::nullopt);

    keyRing.failAll.reset();
    keyRing.put(KeyRing::kAnthropicService, KeyRing::kAccount, "sk-secret-12");
    // A second row for the same service, built after the key was put into the store from outside,
    // has to find it there.
    ApiKeyRowModel saved(QStringLiteral("Anthropic（クラウド整形）"), KeyRing::kAnthropicService, &keys, [&] { ++published; });
    EXPECT_TRUE(saved.isSaved());
    keyRing.failAll = SecretStore::Status::NotAvailable;
    saved.deleteKey();
    ASSERT_TRUE(saved.failure().has_value());
    EXPECT_TRUE(saved.failure()->startsWith(QStringLiteral("⚠ 削除できませんでした。キーは残っています。")));
    EXPECT_TRUE(saved.failure()->contains(QStringLiteral("「veskaro.anthropic」を検索して削除")));
    // The key could not be deleted, so the row must not claim that it is gone, even while the
    // store still fails.
    EXPECT_TRUE(saved.isSaved());
    // Both rows share this counter: neither the failed save nor the failed deletion was announced.
    EXPECT_EQ(published, 0);
}

TEST_F(SettingsTest, ASaveStartedAgainFromItsOwnAnnouncementRunsOnce)
{
    makeController();
    int published = 0;
    // Lets the callback reach the row that owns it. It is set right after the row is built and
    // before save() first runs the callback.
    ApiKeyRowModel* self = nullptr;
    ApiKeyRowModel row(QStringLiteral("t"), KeyRing::kAnthropicService, &keys, [&] {
        ++published;
        self->setInput(QStringLiteral("other"));
        self->save();
        // After the nested save a nested deletion is tried as well, since either of them would
        // undo the save that is being announced.
        self->deleteKey();
    });
    self = &row;
    row.setInput(QStringLiteral("sk-1"));
    row.save();
    EXPECT_EQ(published, 1);
    // The first key is stored, so the guard held for both commands: neither the other text nor the
    // deletion got through.
    EXPECT_EQ(keyRing.stored(KeyRing::kAnthropicService, KeyRing::kAccount), QByteArray("sk-1"));
    EXPECT_TRUE(row.isSaved());
}

// --- Shortcuts ---

class ShortcutSettingsTest : public SettingsTest {
protected:
    ShortcutSettingsModel& model()
    {
        // The service notes which dialog was asked for by its id, and no dialog opens.
        m_model = std::make_unique<ShortcutSettingsModel>(
            makeController(), ShortcutSettingsModel::Services{[this](const QString& id) { opened << id; }});
        return *m_model;
    }
    QStringList opened;
    std::unique_ptr<ShortcutSettingsModel> m_model;
};

TEST_F(ShortcutSettingsTest, ChoicesSharingThePushToTalkModifierAreDroppedUnlessCurrent)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    using T = ToggleHotkey;
    using V = CopyLatestHotkey;
    struct Row {
        QString name;
        bool ptt;
        PushToTalkKey key;
        T toggle;
        V copy;
        QList<T> toggles;
        QList<V> copies;
    };
    const QList<T> allToggles(kAllToggleHotkeys.begin(), kAllToggleHotkeys.end());
    const QList<V> allCopies(kAllCopyLatestHotkeys.begin(), kAllCopyLatestHotkeys.end());
    // Left Alt drops each key that uses Alt, leaving two shortcuts and one copy key beside the off
    // choice. Right Shift drops those with Shift, but Ctrl+Shift+Space and Alt+Shift+V stay
    // because they are the stored choices and a picker has to show its own value. With
    // push-to-talk off its key does not matter, and fn is not a modifier of any shortcut.
    const Row rows[] = {
        {u"push-to-talk off"_s, false, PushToTalkKey::LeftShift, T::ControlShiftSpace, V::ControlShiftV, allToggles,
         allCopies},
        {u"fn filters nothing"_s, true, PushToTalkKey::FnKey, T::ControlShiftSpace, V::ControlShiftV, allToggles,
         allCopies},
        {u"left Alt"_s, true, PushToTalkKey::LeftAlt, T::SuperShiftSpace, V::ControlShiftV,
         {T::SuperShiftSpace, T::ControlShiftSpace}, {V::Off, V::ControlShiftV}},
        {u"Shift, current choices stay"_s, true, PushToTalkKey::RightShift, T::ControlShiftSpace, V::AltShiftV,
         {T::AltSpace, T::ControlAltSpace, T::ControlShiftSpace},
         {V::Off, V::ControlAltV, V::AltShiftV}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        c.settings().setPushToTalkEnabled(row.ptt);
        c.settings().setPushToTalkKey(row.key);
        c.settings().setToggleHotkey(row.toggle);
        c.settings().setCopyLatestHotkey(row.copy);
        // The lists are compared with their order, so filtering must not move the remaining
        // choices.
        EXPECT_EQ(m.toggleChoices(), row.toggles);
        EXPECT_EQ(m.copyLatestChoices(), row.copies);
        EXPECT_EQ(m.showsPushToTalkOptions(), row.ptt);
    }
}

TEST_F(ShortcutSettingsTest, WarningsNameTheKeyInForce)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    // A fresh installation has no conflict, so no hint may show.
    EXPECT_EQ(m.toggleConflictHint(), std::nullopt);
    EXPECT_EQ(m.toggleAltHint(), std::nullopt);
    EXPECT_EQ(m.copyLatestConflictHint(), std::nullopt);

    // Taken by another program: the key registered instead.
    takenByOthers(ToggleHotkey::ControlShiftSpace);
    // The first substitute is taken too, so the program has to go on to a later one.
    takenByOthers(ToggleHotkey::SuperShiftSpace);
    c.settings().setToggleHotkey(ToggleHotkey::ControlShiftSpace);
    // Read after the choice was made, because choosing is what registers the key. The hint has to
    // name this same key.
    const QString label = c.hotkeyLabel();
    EXPECT_EQ(m.toggleConflictHint(), QStringLiteral("⚠ 選択したキーは他のアプリが使用中 → ") + label +
                                          QStringLiteral(" で動作中"));

    // Chosen with Alt but registered without: no Alt warning.
    globalHotKeys.takenByOthers.clear();
    takenByOthers(ToggleHotkey::AltSpace);
    // Alt+Space is taken, so Super+Shift+Space is registered instead. The Alt warning looks at the
    // key in force and not at the chosen one.
    c.settings().setToggleHotkey(ToggleHotkey::AltSpace);
    EXPECT_TRUE(m.toggleConflictHint().has_value());
    EXPECT_EQ(m.toggleAltHint(), std::nullopt);

    // Push-to-talk on the left Ctrl: the shortcut and copy-latest move off it.
    globalHotKeys.takenByOthers.clear();
    c.settings().setToggleHotkey(ToggleHotkey::ControlShiftSpace);
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::ControlShiftV);
    c.settings().setPushToTalkEnabled(true);
    c.settings().setPushToTalkKey(PushToTalkKey::LeftControl);
    const QString shortName = PushToTalkKeys::shortName(PushToTalkKey::LeftControl);
    // The same hint now gives another cause: no program holds the key, but it shares Ctrl with the
    // push-to-talk key.
    EXPECT_EQ(m.toggleConflictHint(), QStringLiteral("⚠ 長押しキー（") + shortName +
                                          QStringLiteral("）と競合するため ") + c.hotkeyLabel() +
                                          QStringLiteral(" で動作中"));
    EXPECT_EQ(m.copyLatestConflictHint(),
              QStringLiteral("⚠ 長押しキー（") + shortName + QStringLiteral("）と重なるため ") +
                  CopyLatestHotkeys::displayName(c.keyBindings().effectiveCopyLatestHotkey()) + QStringLiteral(" で動作中"));
    EXPECT_EQ(m.registerKeyButtonTitle(), QStringLiteral("キーを押して登録…（現在: ") + shortName + QStringLiteral("）"));
    m.openKeyCapture();
    EXPECT_EQ(opened, QStringList{u"ptt-key-capture"_s});

    c.settings().setPushToTalkKey(PushToTalkKey::LeftAlt);
    EXPECT_TRUE(m.pushToTalkAltHint().has_value());
    // Beside Alt no key is left for a choice with Alt: none is taken in its place.
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::ControlAltV);
    // Each remaining copy key but Ctrl+Shift+V uses Alt, and that one is not taken silently, so
    // the hint says that the shortcut is not in use.
    EXPECT_EQ(m.copyLatestConflictHint(), u"⚠ 長押しキー（左Alt）と重なるため、いまは使っていません"_s);
    EXPECT_EQ(m.copyLatestChoiceLabel(CopyLatestHotkey::ControlAltV), u"Ctrl+Alt+V（いまは使っていません）"_s);
    c.settings().setPushToTalkEnabled(false);
    EXPECT_EQ(m.pushToTalkAltHint(), std::nullopt);

    // Copy-latest off: no warning of either kind.
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::Off);
    EXPECT_EQ(m.copyLatestConflictHint(), std::nullopt);
    EXPECT_EQ(m.copyLatestAltHint(), std::nullopt);
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::ControlAltV);
    // Push-to-talk is off by now, so the chosen key with Alt is in force and its warning applies.
    EXPECT_TRUE(m.copyLatestAltHint().has_value());
}

// fn (🌐) is handled inside the keyboard and never reaches Linux: the picker
// leaves it out, except as the stored choice, which it still shows.
TEST_F(ShortcutSettingsTest, FnIsOfferedOnlyWhileItIsTheStoredChoice)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    // Skips the first entry. The check below confirms that this was fn and that it occurs nowhere
    // else in the list.
    QList<PushToTalkKey> readable(kAllPushToTalkKeys.begin() + 1, kAllPushToTalkKeys.end());
    ASSERT_FALSE(readable.contains(PushToTalkKey::FnKey));
    struct Row {
        const char* name;
        PushToTalkKey stored;
        QList<PushToTalkKey> choices;
        QString note;
    };
    // A stored fn is put back in front, in its usual place. The note changes with it: an
    // explanation when fn is merely left out, a warning when it is the choice and push-to-talk
    // therefore cannot work.
    const Row rows[] = {
        {"a key Linux reads", PushToTalkKey::RightControl, readable,
         u"fn（🌐）キーはキーボードの中で処理され、Linux には届かないため、選べません。"_s},
        {"fn stored from before", PushToTalkKey::FnKey, QList<PushToTalkKey>{PushToTalkKey::FnKey} + readable,
         u"⚠ fn（🌐）キーはキーボードの中で処理され、Linux には届かないため、長押しに使えません。別のキーを選んでください。"_s},
    };
    c.settings().setPushToTalkEnabled(true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        c.settings().setPushToTalkKey(row.stored);
        EXPECT_EQ(m.pushToTalkChoices(), row.choices);
        EXPECT_EQ(m.pushToTalkFnNote(), row.note);
    }
}

// The start/stop key moves to one with Alt only when every key without Alt
// ahead of it is taken or sits on the push-to-talk key: the advice to choose
// a key without Alt cannot be followed then, and the conflict hint names the
// key in force.
TEST_F(ShortcutSettingsTest, TheStartStopAltWarningIsForAKeyTheUserChose)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    using T = ToggleHotkey;
    struct Row {
        const char* name;
        std::optional<PushToTalkKey> ptt; // nullopt: push-to-talk off
        std::vector<T> taken;
        T chosen;
        T inForce;
        bool warned;
    };
    // The warning needs the chosen key to be in force and to use Alt. In the fifth row
    // Ctrl+Shift+Space and Super+Shift+Space both share Shift with the push-to-talk key, so the
    // program moves to Alt+Space with no key taken by others, and does not warn. In the sixth row
    // it moves from one key with Alt to another and stays silent too.
    const Row rows[] = {
        {"Alt+Space chosen", std::nullopt, {}, T::AltSpace, T::AltSpace, true},
        {"Alt+Shift+Space chosen beside Ctrl", PushToTalkKey::LeftControl, {}, T::AltShiftSpace, T::AltShiftSpace, true},
        {"moved to Alt+Space, Super+Shift+Space taken too", std::nullopt, {T::ControlShiftSpace, T::SuperShiftSpace},
         T::ControlShiftSpace, T::AltSpace, false},
        {"moved off Ctrl to Alt+Space, Super+Shift+Space taken", PushToTalkKey::RightControl, {T::SuperShiftSpace},
         T::ControlShiftSpace, T::AltSpace, false},
        {"moved off Shift to Alt+Space", PushToTalkKey::RightShift, {}, T::ControlShiftSpace, T::AltSpace, false},
        {"Alt+Space taken, moved to Ctrl+Alt+Space", std::nullopt,
         {T::AltSpace, T::SuperShiftSpace, T::ControlShiftSpace}, T::AltSpace, T::ControlAltSpace, false},
        {"moved to a key without Alt", std::nullopt, {T::AltSpace}, T::AltSpace, T::SuperShiftSpace, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Keys taken in the row before would change which substitute is found.
        globalHotKeys.takenByOthers.clear();
        for (T k : row.taken)
            takenByOthers(k);
        c.settings().setPushToTalkEnabled(row.ptt.has_value());
        // When push-to-talk is off the key has no effect, so any fixed one will do.
        c.settings().setPushToTalkKey(row.ptt.value_or(PushToTalkKey::RightControl));
        // Chosen afresh, so that the keys are registered against this row's taken ones.
        c.settings().setToggleHotkey(row.chosen == T::SuperShiftSpace ? T::AltSpace : T::SuperShiftSpace);
        c.settings().setToggleHotkey(row.chosen);
        // Confirms first that the program moved as the row says, since the warning would mean
        // nothing for another key.
        ASSERT_EQ(c.keyBindings().effectiveToggleHotkey(), row.inForce);
        EXPECT_EQ(m.toggleAltHint().has_value(), row.warned);
        if (row.warned) {
            EXPECT_EQ(m.toggleAltHint(), u"⚠ "_s + ToggleHotkeys::displayName(row.inForce) +
                                             u" は Alt キーを使うため、アプリのメニューを開く Alt キーと干渉して入力が不安定になることがあります。"
                                             u"そのときは Alt を使わないキーを選んでください。"_s);
        }
    }
}

// The Alt warning advises a key without Alt: it is for a key the user chose,
// not for the one the program moved to off the push-to-talk key, which is
// then the only one left free. The Ctrl+Shift+V warning says what the key
// takes from terminals and browsers while the program holds it.
TEST_F(ShortcutSettingsTest, TheCopyLatestWarningsFollowTheKeyInForce)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    using V = CopyLatestHotkey;
    struct Row {
        const char* name;
        std::optional<PushToTalkKey> ptt; // nullopt: push-to-talk off
        V chosen;
        V inForce;
        bool altWarned;
        // Most rows expect neither of the last two, so these have defaults and can be left out.
        bool pasteKeyWarned = false;
        bool takenByOthers = false;
    };
    // A key that shares the push-to-talk modifier moves, but never to Ctrl+Shift+V: Ctrl+Alt+V
    // beside Alt is switched off instead. A key held by another program is not replaced. It stays
    // in force by name, but the paste warning is dropped, since this program then takes nothing
    // from the terminals.
    const Row rows[] = {
        {"Alt+Shift+V chosen", std::nullopt, V::AltShiftV, V::AltShiftV, true},
        {"Ctrl+Alt+V chosen", std::nullopt, V::ControlAltV, V::ControlAltV, true},
        {"Alt+Shift+V chosen beside Ctrl", PushToTalkKey::LeftControl, V::AltShiftV, V::AltShiftV, true},
        {"moved to Alt+Shift+V off Ctrl", PushToTalkKey::LeftControl, V::ControlShiftV, V::AltShiftV, false},
        {"moved to Ctrl+Alt+V off Shift", PushToTalkKey::RightShift, V::ControlShiftV, V::ControlAltV, false},
        {"Ctrl+Shift+V chosen", std::nullopt, V::ControlShiftV, V::ControlShiftV, false, true},
        {"Ctrl+Shift+V chosen beside Alt", PushToTalkKey::RightAlt, V::ControlShiftV, V::ControlShiftV, false, true},
        {"Ctrl+Shift+V another program holds", std::nullopt, V::ControlShiftV, V::ControlShiftV, false, false, true},
        {"off beside Alt, never moved to Ctrl+Shift+V", PushToTalkKey::RightAlt, V::ControlAltV, V::Off, false},
        {"off", std::nullopt, V::Off, V::Off, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        globalHotKeys.takenByOthers.clear();
        // Marked before the key is chosen below, so that registering it already meets the
        // conflict.
        if (row.takenByOthers)
            takenByOthers(row.chosen);
        c.settings().setPushToTalkEnabled(row.ptt.has_value());
        c.settings().setPushToTalkKey(row.ptt.value_or(PushToTalkKey::RightControl));
        c.settings().setCopyLatestHotkey(row.chosen);
        ASSERT_EQ(c.keyBindings().effectiveCopyLatestHotkey(), row.inForce);
        EXPECT_EQ(m.copyLatestAltHint().has_value(), row.altWarned);
        if (row.altWarned) {
            // Checked only when a warning is expected, because reading it otherwise would access
            // an empty optional.
            EXPECT_TRUE(m.copyLatestAltHint()->startsWith(u"⚠ "_s + CopyLatestHotkeys::displayName(row.inForce)));
        }
        EXPECT_EQ(m.copyLatestPasteKeyHint(),
                  row.pasteKeyWarned
                      ? std::optional(u"⚠ Ctrl+Shift+V は端末の貼り付けキーで、Firefox や Chromium では「書式なしで貼り付け」、"
                                      u"LibreOffice では「形式を選択して貼り付け」のキーです。選んでいる間は、これらのアプリに"
                                      u"このキーが届きません。端末やブラウザでこのキーを使うときは、別のキーか「使わない」を選んでください。"_s)
                      : std::nullopt);
    }
}

// Push-to-talk on a modifier moves the shortcuts that use it: the switch
// says what moved and why, and each picker shows the key in force beside
// the one chosen, which stays the choice.
TEST_F(ShortcutSettingsTest, TurningPushToTalkOnSaysWhatMovedAndShowsTheKeyInForce)
{
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    c.settings().setToggleHotkey(ToggleHotkey::ControlShiftSpace);
    c.settings().setCopyLatestHotkey(CopyLatestHotkey::ControlShiftV);
    c.settings().setPushToTalkKey(PushToTalkKey::LeftControl);
    const QString toggle = ToggleHotkeys::displayName(ToggleHotkey::ControlShiftSpace);
    const QString copy = CopyLatestHotkeys::displayName(CopyLatestHotkey::ControlShiftV);
    // Both keys use Ctrl, but with push-to-talk off nothing has to move.
    EXPECT_EQ(m.pushToTalkMovesHint(), std::nullopt);
    EXPECT_EQ(m.toggleChoiceLabel(ToggleHotkey::ControlShiftSpace), toggle);

    // This one switch moves both shortcuts, as each of them uses Ctrl.
    c.settings().setPushToTalkEnabled(true);
    const QString toggleInForce = c.hotkeyLabel();
    const QString copyInForce = CopyLatestHotkeys::displayName(c.keyBindings().effectiveCopyLatestHotkey());
    // If a key had not moved, the sentence compared below would say that it changed into itself.
    ASSERT_NE(toggleInForce, toggle);
    ASSERT_NE(copyInForce, copy);
    EXPECT_EQ(m.pushToTalkMovesHint(),
              u"長押しキー（"_s + PushToTalkKeys::shortName(PushToTalkKey::LeftControl) +
                  u"）を押している間に反応しないよう、同じ修飾キーを使うキーを移しています: 録音の開始/停止 "_s + toggle +
                  u" → "_s + toggleInForce + u"、履歴のコピー "_s + copy + u" → "_s + copyInForce +
                  u"。長押しをオフにするか、長押しキーを変えると元に戻ります。"_s);
    // Only the entry of the chosen key carries the addition. Its wording matches the conflict
    // hints, and the key named is the one registered now.
    EXPECT_EQ(m.toggleChoiceLabel(ToggleHotkey::ControlShiftSpace), toggle + u"（いまは "_s + toggleInForce + u" で動作中）"_s);
    EXPECT_EQ(m.copyLatestChoiceLabel(CopyLatestHotkey::ControlShiftV), copy + u"（いまは "_s + copyInForce + u" で動作中）"_s);
    // The other choices are named as they are.
    EXPECT_EQ(m.toggleChoiceLabel(ToggleHotkey::SuperShiftSpace), ToggleHotkeys::displayName(ToggleHotkey::SuperShiftSpace));
    EXPECT_EQ(c.settings().toggleHotkey(), ToggleHotkey::ControlShiftSpace) << "the choice itself stays";

    // A key that moves nothing: nothing to say.
    c.settings().setPushToTalkKey(PushToTalkKey::FnKey);
    // The moves are worked out from the present settings, so changing the push-to-talk key takes
    // them back at once.
    EXPECT_EQ(m.pushToTalkMovesHint(), std::nullopt);
    EXPECT_EQ(m.toggleChoiceLabel(ToggleHotkey::ControlShiftSpace), toggle);
    c.settings().setPushToTalkKey(PushToTalkKey::LeftControl);
    // Push-to-talk on Ctrl would move both keys, so it is the switch that clears the hint here.
    c.settings().setPushToTalkEnabled(false);
    EXPECT_EQ(m.pushToTalkMovesHint(), std::nullopt);
    EXPECT_EQ(m.copyLatestChoiceLabel(CopyLatestHotkey::ControlShiftV), copy);
}

TEST_F(ShortcutSettingsTest, TheMicKeyFailureShowsOnlyWhileTheKeyIsWanted)
{
    // Set before the controller exists, so that the first start of the key tap, caused by the
    // switch below, is the one that fails.
    keyTap.failNextStart = KeyEventTap::StartFailure::Taken;
    ShortcutSettingsModel& m = model();
    AppController& c = m.controller();
    c.settings().setMicKeyEnabled(true);
    EXPECT_EQ(m.micKeyFailureHint(), ShortcutSettingsModel::kMicKeyFailure);
    c.settings().setMicKeyEnabled(false);
    // The failure is not reported for a key that the user no longer wants.
    EXPECT_EQ(m.micKeyFailureHint(), std::nullopt);
    EXPECT_EQ(ShortcutSettingsModel::spokenCommandLines().size(), 16);
}

// --- Privacy ---

TEST_F(SettingsTest, ThePrivacyStatusFollowsTheSwitchAndTheOtherSettings)
{
    PrivacySettingsModel m(makeController());
    AppController& c = m.controller();
    // The cloud engine would send the audio, and with formatting off no text is sent. That leaves
    // one thing for the status to name.
    c.settings().setEngineKind(ElevenLabsRecogniser::kind);
    c.settings().setFormatterEnabled(false);
    c.settings().setFullyOnDevice(true);
    // Privacy mode decides before the engine does, so the status promises that nothing leaves the
    // device although the cloud engine is still stored.
    EXPECT_EQ(m.status(), (PrivacySettingsModel::StatusLine{u"🔒"_s, u"オンデバイス完結"_s, u"この録音では音声・文章とも外に出ません"_s}));
    QSignalSpy changed(&m, &SettingsPageModel::changed);
    c.settings().setFullyOnDevice(false);
    EXPECT_GE(changed.count(), 1);
    // Audio alone is named. Formatting is off, so the line must not mention text.
    EXPECT_EQ(m.status(), (PrivacySettingsModel::StatusLine{u"☁️"_s, u"クラウド送信"_s, u"音声（Scribe）"_s}));
    // Going into privacy mode and out again left the user's engine as it was.
    EXPECT_EQ(c.settings().engineKind(), ElevenLabsRecogniser::kind);
}

} // namespace
} // namespace veskaro::testing
