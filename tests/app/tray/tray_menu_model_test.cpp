// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include "app/tray/tray_menu_model.h"
#include "core/formatting/format_mode.h"

namespace veskaro {
namespace {

using Kind = TrayMenuRow::Kind;
using Status = AppController::Status;
using Undo = UndoAvailability;

// The common starting point: each test changes just the fields it is about. Fields not set here
// keep the defaults of TrayMenuState, and the tests rely on some of them, such as no recent line,
// nothing to undo and no update address.
TrayMenuState idleState()
{
    TrayMenuState s;
    s.version = QStringLiteral("1.4.0");
    s.status = Status::idle();
    s.hotkeyLabel = QStringLiteral("Ctrl+Shift+Space");
    s.statusLine = QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）");
    s.selectedModeID = QStringLiteral("standard");
    return s;
}

// "text" for a separator is "—", so a whole menu reads as one list.
QStringList texts(const QList<TrayMenuRow>& rows)
{
    // Children are not followed: a submenu adds its title alone, and its own rows are read by
    // another call on its children.
    QStringList out;
    for (const TrayMenuRow& r : rows)
        out << (r.kind == Kind::Separator ? QStringLiteral("—") : r.text);
    return out;
}

// Searches depth first in menu order and answers the first match, or null when no row has the
// command. For a command that several rows share, such as SelectMode, that is the topmost one. The
// pointer is good only while the list lives unchanged.
const TrayMenuRow* rowWith(const QList<TrayMenuRow>& rows, TrayCommand command)
{
    for (const TrayMenuRow& r : rows) {
        // A submenu's own command value is left out of the comparison, so a match is a row inside
        // it and not its title.
        if (r.kind != Kind::Submenu && r.command == command)
            return &r;
        if (const TrayMenuRow* inner = rowWith(r.children, command))
            return inner;
    }
    return nullptr;
}

// Counts the submenus of this one level from 0, skipping other rows. In the main menu 0 is the
// formatting mode, 1 the dictionary, 2 the snippets and 3 the other functions, so a new submenu
// between them shifts the indexes used in the tests.
const TrayMenuRow& submenu(const QList<TrayMenuRow>& rows, int index)
{
    int seen = 0;
    for (const TrayMenuRow& r : rows) {
        // The kind is tested first, so seen grows only on submenus, and it is compared before it
        // grows. For index 1 the first submenu compares 0 and the second compares 1, which returns
        // it.
        if (r.kind == Kind::Submenu && seen++ == index)
            return r;
    }
    // Static, so the reference outlives the call. ADD_FAILURE marks the test as failed and goes
    // on, whereas a fatal ASSERT cannot be used in a function that returns a value.
    static const TrayMenuRow none;
    ADD_FAILURE() << "no submenu " << index;
    return none;
}

// Both answer a row inside the list given: a menu built in the call itself
// would be gone before the row is read.
const TrayMenuRow* rowWith(QList<TrayMenuRow>&& rows, TrayCommand command) = delete;
// A temporary list binds to these overloads before the const ones, so passing
// TrayMenuModel::rows(s) directly stops the build. The tests therefore keep each menu in a named
// variable.
const TrayMenuRow& submenu(QList<TrayMenuRow>&& rows, int index) = delete;

// The whole menu, row by row, with every optional line present.
TEST(TrayMenuModelTest, ListsEveryRowInOrder)
{
    TrayMenuState s = idleState();
    s.copyLatestKeyLabel = QStringLiteral("Ctrl+Shift+V");
    s.recentLine = QStringLiteral("最近: こんにちは");
    s.statsTeaser = QStringLiteral("今月 1,234字を音声入力");
    // The flags stand for speech, text and screen context, in that order. The first two together
    // give the line "音声＋文章" below.
    s.privacy = PrivacyStatus::cloud(true, true, false);
    s.availableUpdateVersion = QStringLiteral("1.5.0");
    // Switches the update check on for this build, but no result line is set, so in the last
    // submenu the version follows the check directly.
    s.updatesConfigured = true;
    const auto rows = TrayMenuModel::rows(s);
    EXPECT_EQ(texts(rows), (QStringList{
                               QStringLiteral("待機中（Ctrl+Shift+Space で録音開始）"),
                               QStringLiteral("最近: こんにちは"),
                               QStringLiteral("今月 1,234字を音声入力"),
                               QStringLiteral("録音開始"),
                               QStringLiteral("いちばん新しい履歴をコピー"),
                               QStringLiteral("直近の入力を取り消す"),
                               QStringLiteral("直近の入力を修正して学習…"),
                               QStringLiteral("—"),
                               QStringLiteral("☁️ クラウド送信"),
                               QStringLiteral("音声＋文章"),
                               QStringLiteral("プライバシーモード"),
                               QStringLiteral("—"),
                               QStringLiteral("整形モード: ") + FormatModes::iconEmoji(FormatMode::Standard) +
                                   QStringLiteral(" ") + FormatModes::displayName(FormatMode::Standard),
                               QStringLiteral("録音履歴…"),
                               QStringLiteral("辞書"),
                               QStringLiteral("定型文"),
                               QStringLiteral("音声ファイルを文字起こし…"),
                               QStringLiteral("ほかの機能"),
                               QStringLiteral("⬆︎ 新しいバージョンがあります（v1.5.0）…"),
                               QStringLiteral("—"),
                               QStringLiteral("使い方…"),
                               QStringLiteral("設定…"),
                               QStringLiteral("—"),
                               QStringLiteral("Veskaro を終了"),
                           }));
    // Text lines are never choosable.
    std::function<void(const QList<TrayMenuRow>&)> checkTexts = [&](const QList<TrayMenuRow>& list) {
        for (const TrayMenuRow& r : list) {
            if (r.kind == Kind::Text) {
                EXPECT_FALSE(r.enabled) << r.text.toStdString();
            }
            // Submenus are covered too. The recursion is why the lambda is held in a
            // std::function: an auto variable cannot be used inside its own initialiser.
            checkTexts(r.children);
        }
    };
    checkTexts(rows);
    // The dictionary reads CSV, JSON and text files, the snippets below only CSV. Apart from that
    // label the two submenus list the same texts.
    EXPECT_EQ(texts(submenu(rows, 1).children),
              (QStringList{QStringLiteral("編集…"), QStringLiteral("—"),
                           QStringLiteral("ファイルから読み込む…（CSV/JSON/テキスト）"), QStringLiteral("CSVへ書き出す…"),
                           QStringLiteral("—"), QStringLiteral("CSVテンプレートを書き出す…")}));
    EXPECT_EQ(texts(submenu(rows, 2).children),
              (QStringList{QStringLiteral("編集…"), QStringLiteral("—"), QStringLiteral("ファイルから読み込む…（CSV）"),
                           QStringLiteral("CSVへ書き出す…"), QStringLiteral("—"),
                           QStringLiteral("CSVテンプレートを書き出す…")}));
    const TrayMenuRow& more = submenu(rows, 3);
    EXPECT_EQ(texts(more.children),
              (QStringList{QStringLiteral("絵文字一覧を開く…"), QStringLiteral("統計を開く…"),
                           QStringLiteral("入力速度をはかる…"), QStringLiteral("—"), QStringLiteral("バックアップ/転送"),
                           QStringLiteral("—"), QStringLiteral("はじめの設定…"), QStringLiteral("ご意見・不具合を送る…"),
                           QStringLiteral("—"), QStringLiteral("アップデートを確認"), QStringLiteral("Veskaro v1.4.0")}));
    // The index starts again at 0 for the list given, so this is the backup submenu inside the
    // other functions.
    EXPECT_EQ(texts(submenu(more.children, 0).children),
              (QStringList{QStringLiteral("まるごと書き出す…（辞書＋定型文＋カスタムモード）"),
                           QStringLiteral("バックアップを読み込む…")}));
}

// What a user meets on a first start: no recent text, nothing to undo, a
// build without an update address (its check stands disabled). Every
// command of the menu is still there.
TEST(TrayMenuModelTest, AFirstStartFitsInAboutFifteenRowsAndHidesWhatCannotWork)
{
    const auto rows = TrayMenuModel::rows(idleState());
    int shown = 0;
    int greyed = 0;
    for (const TrayMenuRow& r : rows) {
        if (r.kind == Kind::Separator)
            continue;
        ++shown;
        // Text lines are disabled by nature and do not count as greyed. The loop stays on the top
        // level, so the disabled update check inside the last submenu is not counted either.
        greyed += r.kind != Kind::Text && !r.enabled ? 1 : 0;
    }
    // The full menu above has 20 rows besides its 4 separators. Without the recent line, the
    // teaser and the new version 17 are left, so the bound is met exactly and one more permanent
    // row would break it.
    EXPECT_LE(shown, 17);
    EXPECT_LE(greyed, 2) << "only undo and learn wait for a first dictation";
    EXPECT_EQ(rows.front().text, idleState().statusLine) << "the status comes first";
    EXPECT_EQ(rows.at(1).command, TrayCommand::ToggleRecording) << "start/stop right under it";
    ASSERT_NE(rowWith(rows, TrayCommand::CheckForUpdates), nullptr) << "the row stands in every build";
    EXPECT_FALSE(rowWith(rows, TrayCommand::CheckForUpdates)->enabled) << "a build with no address cannot check";

    // Presence alone is checked: undo and learn are in the list although they are greyed at this
    // point. The update check is left out because it has its own lines above.
    const TrayCommand reachable[] = {
        TrayCommand::OpenDictionaryEditor, TrayCommand::OpenHistory, TrayCommand::CopyLatest,
        TrayCommand::ToggleRecording, TrayCommand::OpenCorrectionLearner, TrayCommand::UndoLastInsertion,
        TrayCommand::SetPrivacyMode, TrayCommand::SelectMode, TrayCommand::EditCustomModes,
        TrayCommand::ImportDictionary, TrayCommand::ExportDictionaryCSV, TrayCommand::ExportDictionaryCSVTemplate,
        TrayCommand::OpenSnippetEditor, TrayCommand::ImportSnippets, TrayCommand::ExportSnippetsCSV,
        TrayCommand::ExportSnippetCSVTemplate, TrayCommand::ExportBackup, TrayCommand::ImportBackup,
        TrayCommand::OpenEmojiPalette, TrayCommand::TranscribeFile, TrayCommand::OpenStats,
        TrayCommand::OpenTypingSpeed, TrayCommand::OpenFirstRunSetup, TrayCommand::OpenHelp,
        TrayCommand::SendFeedback, TrayCommand::OpenSettings, TrayCommand::Quit,
    };
    for (const TrayCommand command : reachable) {
        SCOPED_TRACE(int(command));
        EXPECT_NE(rowWith(rows, command), nullptr);
    }
    EXPECT_TRUE(texts(submenu(rows, 3).children).contains(QStringLiteral("Veskaro v1.4.0")));
}

// Above the privacy switch: whether anything leaves the device, then what;
// on the device that line says nothing does.
TEST(TrayMenuModelTest, ThePrivacyLinesSayWhatLeavesTheDevice)
{
    struct Row {
        const char* name;
        PrivacyStatus privacy;
        QStringList lines;
    };
    const Row rows[] = {
        {"on the device", PrivacyStatus::onDevice(),
         {QStringLiteral("🔒 オンデバイス完結"), QStringLiteral("この録音では音声・文章とも外に出ません")}},
        {"the cloud recogniser", PrivacyStatus::cloud(true, false, false),
         {QStringLiteral("☁️ クラウド送信"), QStringLiteral("音声（Scribe）")}},
        {"Claude with the screen", PrivacyStatus::cloud(false, true, true),
         {QStringLiteral("☁️ クラウド送信"), QStringLiteral("文章（Claude）＋画面文脈")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrayMenuState s = idleState();
        s.privacy = row.privacy;
        const QList<TrayMenuRow> menu = TrayMenuModel::rows(s);
        // An index and not rowWith(), because the rows just above the switch are wanted as well.
        qsizetype toggle = 0;
        // The size is tested first so that a menu without the switch ends the loop instead of
        // reading past the end; ASSERT_LT below then reports it.
        while (toggle < menu.size() && menu[toggle].command != TrayCommand::SetPrivacyMode)
            ++toggle;
        // Guards the two rows read above the switch. With the idle menu the switch is at index 8,
        // after status, four commands, a separator and the two lines, so mid(6, 2) takes rows 6
        // and 7.
        ASSERT_GE(toggle, 2);
        ASSERT_LT(toggle, menu.size());
        EXPECT_EQ(texts(menu.mid(toggle - 2, 2)), row.lines);
        EXPECT_EQ(menu[toggle - 1].kind, Kind::Text);
        EXPECT_EQ(menu[toggle - 2].kind, Kind::Text);
    }
}

// The shortcut column shows the keys that work from any application; the
// keys that work only in the program's own windows are kept apart.
TEST(TrayMenuModelTest, GlobalKeysInTheShortcutColumnWindowKeysApart)
{
    TrayMenuState s = idleState();
    s.copyLatestKeyLabel = QStringLiteral("Ctrl+Shift+V");
    const auto rows = TrayMenuModel::rows(s);
    struct Row {
        TrayCommand command;
        QString shortcut;
        QString windowShortcut;
    };
    // An expected {} is a null QString, which compares equal to an empty one. Each row is checked
    // in both columns, so a window key that slips into the global column fails twice.
    const Row expected[] = {
        {TrayCommand::ToggleRecording, QStringLiteral("Ctrl+Shift+Space"), {}},
        {TrayCommand::CopyLatest, QStringLiteral("Ctrl+Shift+V"), {}},
        {TrayCommand::OpenDictionaryEditor, {}, QStringLiteral("Ctrl+D")},
        {TrayCommand::OpenHistory, {}, QStringLiteral("Ctrl+Y")},
        {TrayCommand::OpenSettings, {}, QStringLiteral("Ctrl+,")},
        {TrayCommand::Quit, {}, {}},
    };
    for (const Row& row : expected) {
        SCOPED_TRACE(int(row.command));
        const TrayMenuRow* r = rowWith(rows, row.command);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->shortcut, row.shortcut);
        EXPECT_EQ(r->windowShortcut, row.windowShortcut);
    }
    // No copy-latest key registered: nothing in its column.
    const QList<TrayMenuRow> idleMenu = TrayMenuModel::rows(idleState());
    // idleState() sets no label for this key; the row itself is still there.
    EXPECT_EQ(rowWith(idleMenu, TrayCommand::CopyLatest)->shortcut, QString());
}

TEST(TrayMenuModelTest, StartStopRowFollowsTheStatusAndAStartInProgress)
{
    struct Row {
        const char* name;
        Status status;
        bool starting;
        QString text;
        bool enabled;
    };
    const QString start = QStringLiteral("録音開始");
    const QString stop = QStringLiteral("停止して入力");
    // Two separate rules meet here. The text depends on the status alone: stop while recording,
    // start otherwise. Whether the row can be chosen depends on both inputs, and a failed or
    // preparing engine still allows a start, while processing does not.
    const Row rows[] = {
        {.name = "idle", .status = Status::idle(), .starting = false, .text = start, .enabled = true},
        {.name = "preparing", .status = Status::preparing(QStringLiteral("起動中…")), .starting = false, .text = start, .enabled = true},
        {.name = "error", .status = Status::error(QStringLiteral("x")), .starting = false, .text = start, .enabled = true},
        {.name = "recording", .status = Status::recording(), .starting = false, .text = stop, .enabled = true},
        {.name = "processing", .status = Status::processing(QStringLiteral("認識中…")), .starting = false, .text = start, .enabled = false},
        // A start in progress disables the row whatever the status.
        {.name = "starting from idle", .status = Status::idle(), .starting = true, .text = start, .enabled = false},
        {.name = "starting while recording", .status = Status::recording(), .starting = true, .text = stop, .enabled = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrayMenuState s = idleState();
        s.status = row.status;
        s.isStartingRecording = row.starting;
        const QList<TrayMenuRow> menu = TrayMenuModel::rows(s);
        const TrayMenuRow* item = rowWith(menu, TrayCommand::ToggleRecording);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, row.text);
        EXPECT_EQ(item->enabled, row.enabled);
    }

    // The failure text of the hot-key registration is no key: it stays in the row's text.
    TrayMenuState failed = idleState();
    // The same field carries either a key or this notice. The notice has to move into the row's
    // text in brackets and leave the shortcut column empty.
    failed.hotkeyLabel = QStringLiteral("ホットキー登録失敗・メニューから操作");
    const QList<TrayMenuRow> failedMenu = TrayMenuModel::rows(failed);
    const TrayMenuRow* failedRow = rowWith(failedMenu, TrayCommand::ToggleRecording);
    EXPECT_EQ(failedRow->text, QStringLiteral("録音開始（ホットキー登録失敗・メニューから操作）"));
    EXPECT_EQ(failedRow->shortcut, QString());
}

TEST(TrayMenuModelTest, LearnAndUndoFollowTheLastInsertion)
{
    struct Row {
        const char* name;
        bool hasLastInserted;
        Undo undo;
        bool learnEnabled;
        bool undoEnabled;
    };
    // Learning follows hasLastInserted and undo follows the availability. The last row keeps the
    // two apart: after an undo the text can still be learnt from, but there is nothing more to
    // take back. Partial counts as undoable just like OneStep.
    const Row rows[] = {
        {.name = "nothing inserted", .hasLastInserted = false, .undo = Undo::None, .learnEnabled = false, .undoEnabled = false},
        {.name = "pasted", .hasLastInserted = true, .undo = Undo::OneStep, .learnEnabled = true, .undoEnabled = true},
        {.name = "typed", .hasLastInserted = true, .undo = Undo::Partial, .learnEnabled = true, .undoEnabled = true},
        {.name = "already undone", .hasLastInserted = true, .undo = Undo::None, .learnEnabled = true, .undoEnabled = false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrayMenuState s = idleState();
        s.hasLastInserted = row.hasLastInserted;
        s.undoAvailability = row.undo;
        const auto items = TrayMenuModel::rows(s);
        EXPECT_EQ(rowWith(items, TrayCommand::OpenCorrectionLearner)->enabled, row.learnEnabled);
        EXPECT_EQ(rowWith(items, TrayCommand::UndoLastInsertion)->enabled, row.undoEnabled);
    }
}

TEST(TrayMenuModelTest, OptionalLinesComeAndGoWithTheirValues)
{
    // This one state is changed step by step to the end of the test, so each block depends on what
    // the blocks before it set or cleared.
    TrayMenuState s = idleState();
    s.version.reset();
    const auto bareRows = TrayMenuModel::rows(s);
    const QStringList bare = texts(bareRows);
    EXPECT_TRUE(texts(submenu(bareRows, 3).children).contains(QStringLiteral("Veskaro v?")));
    // Without a recent line and a teaser start/stop follows the status line.
    EXPECT_EQ(bare.at(0), s.statusLine);
    EXPECT_EQ(bare.at(1), QStringLiteral("録音開始"));
    EXPECT_TRUE(bare.contains(QStringLiteral("🔒 オンデバイス完結")));
    // contains() on a string list matches whole entries, and the full row carries a version
    // number. Joining the rows first makes this a search for a part of the text.
    EXPECT_FALSE(bare.join(QString()).contains(QStringLiteral("新しいバージョン")));

    // A version that is present but empty must read the same as the missing one above: both give
    // "v?".
    s.version = QString();
    EXPECT_EQ(TrayMenuModel::versionLine(s.version), QStringLiteral("Veskaro v?"));

    // A build without an address to ask shows the check disabled, even if the
    // source were to say it may check, and no result line.
    s.canCheckForUpdates = true;
    s.updateCheckLine = QStringLiteral("最新版をお使いです（v1.4.0）");
    const QList<TrayMenuRow> unconfigured = TrayMenuModel::rows(s);
    ASSERT_NE(rowWith(unconfigured, TrayCommand::CheckForUpdates), nullptr);
    EXPECT_FALSE(rowWith(unconfigured, TrayCommand::CheckForUpdates)->enabled);
    EXPECT_FALSE(texts(submenu(unconfigured, 3).children).contains(QStringLiteral("最新版をお使いです（v1.4.0）")));
    // Both fields go back to their idle values, so that the next block differs from the idle case
    // by updatesConfigured and the version alone. The check needs both flags: configured without
    // canCheck stays disabled, as canCheck without configured did.
    s.canCheckForUpdates = false;
    s.updateCheckLine.reset();

    // The update check, in a build that knows where to ask: disabled while it
    // cannot run; the result's line below it.
    s.updatesConfigured = true;
    const QList<TrayMenuRow> cannotCheck = TrayMenuModel::rows(s);
    EXPECT_FALSE(rowWith(cannotCheck, TrayCommand::CheckForUpdates)->enabled);
    s.canCheckForUpdates = true;
    s.updateCheckLine = QStringLiteral("最新版をお使いです（v1.4.0）");
    const QList<TrayMenuRow> canCheck = TrayMenuModel::rows(s);
    const QStringList withCheck = texts(submenu(canCheck, 3).children);
    EXPECT_TRUE(rowWith(canCheck, TrayCommand::CheckForUpdates)->enabled);
    // The result must stand directly below the check. If the check row were missing, indexOf()
    // would give -1 and the comparison would fall on entry 0, the emoji row, and fail.
    EXPECT_EQ(withCheck.at(withCheck.indexOf(QStringLiteral("アップデートを確認")) + 1),
              QStringLiteral("最新版をお使いです（v1.4.0）"));
}

TEST(TrayMenuModelTest, PrivacyToggleIsCheckedInPrivacyMode)
{
    TrayMenuState s = idleState();
    // The tick follows fullyOnDevice, whereas the two lines above the switch follow the separate
    // privacy field, which stays at its default here.
    s.fullyOnDevice = true;
    const QList<TrayMenuRow> menu = TrayMenuModel::rows(s);
    const TrayMenuRow* toggle = rowWith(menu, TrayCommand::SetPrivacyMode);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->kind, Kind::Toggle);
    EXPECT_TRUE(toggle->checked);
}

TEST(TrayMenuModelTest, ModeSubmenuPicksBuiltInAndCustomModes)
{
    // The first argument is the mode's id. A selection refers to it with a prefix, so "custom:A1"
    // finds this mode and "custom:gone" finds none.
    const CustomFormatMode minutes = CustomFormatMode::make(QStringLiteral("A1"), QStringLiteral("議事メモ"),
                                                            QStringLiteral("🗒"), QStringLiteral("箇条書き"), false, false);
    struct Row {
        const char* name;
        QString selected;
        QList<CustomFormatMode> custom;
        QString title;
        // Nine built-in modes plus the custom ones: 9 + 0 for the first row, 9 + 1 for the others.
        // A selection that no longer exists does not change the count.
        int choices;
        bool separatorAfterBuiltIns;
        QString checkedId; // empty: none checked
    };
    const Row rows[] = {
        {.name = "built-in",
         .selected = QStringLiteral("mail"),
         .custom = {},
         .title = QStringLiteral("整形モード: ") + FormatModes::iconEmoji(FormatMode::Mail) + QStringLiteral(" ") +
                  FormatModes::displayName(FormatMode::Mail),
         .choices = 9,
         .separatorAfterBuiltIns = false,
         .checkedId = QStringLiteral("mail")},
        {.name = "custom",
         .selected = QStringLiteral("custom:A1"),
         .custom = {minutes},
         .title = QStringLiteral("整形モード: 🗒 議事メモ"),
         .choices = 10,
         .separatorAfterBuiltIns = true,
         .checkedId = QStringLiteral("custom:A1")},
        // A custom mode removed outside the program: no title detail, nothing checked.
        {.name = "removed custom",
         .selected = QStringLiteral("custom:gone"),
         .custom = {minutes},
         .title = QStringLiteral("整形モード"),
         .choices = 10,
         .separatorAfterBuiltIns = true,
         .checkedId = QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrayMenuState s = idleState();
        s.selectedModeID = row.selected;
        s.customModes = row.custom;
        const QList<TrayMenuRow> menu = TrayMenuModel::rows(s);
        const TrayMenuRow& modes = submenu(menu, 0);
        EXPECT_EQ(modes.text, row.title);
        int choices = 0;
        QString checked;
        for (const TrayMenuRow& r : modes.children) {
            // Leaves out the header, the separators and the edit row, which are no modes to pick.
            if (r.kind != Kind::Choice)
                continue;
            ++choices;
            // Appended and not assigned, so two ticked modes would show up as a joined id such as
            // "mailcustom:A1" and fail the comparison.
            if (r.checked)
                checked += r.argument;
        }
        EXPECT_EQ(choices, row.choices);
        EXPECT_EQ(checked, row.checkedId);
        // Header, nine built-in choices, then a separator only before custom modes.
        ASSERT_GT(modes.children.size(), 10);
        // Index 0 is the header and 1 to 9 are the built-in modes, so 10 is the first row after
        // them. A separator there is not enough, since one may also stand before the edit row; a
        // choice at 11 shows that custom modes follow.
        EXPECT_EQ(modes.children.at(10).kind == Kind::Separator && modes.children.at(11).kind == Kind::Choice,
                  row.separatorAfterBuiltIns);
        EXPECT_EQ(modes.children.back().text, QStringLiteral("カスタムモードを編集…"));
        // Pins both ends of the built-in block, so a header that disappears or a reordered first
        // or last mode is noticed.
        EXPECT_EQ(modes.children.at(1).argument, QStringLiteral("standard"));
        EXPECT_EQ(modes.children.at(9).argument, QStringLiteral("auto"));
    }
}

} // namespace
} // namespace veskaro
