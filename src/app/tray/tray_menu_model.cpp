// SPDX-License-Identifier: MIT
#include "app/tray/tray_menu_model.h"

#include "core/formatting/format_mode.h"
#include "core/kit/hotkey_keys.h"
#include "core/triggers/hotkey_manager.h"

namespace veskaro {

TrayMenuState TrayMenuState::of(const AppController& controller, std::optional<QString> version)
{
    TrayMenuState s;
    s.version = std::move(version);
    s.status = controller.status();
    s.hotkeyLabel = controller.hotkeyLabel();
    if (controller.keyBindings().copyLatestKeyLabelShown())
        s.copyLatestKeyLabel = CopyLatestHotkeys::displayName(controller.keyBindings().effectiveCopyLatestHotkey());
    s.hasLastInserted = controller.insertionUndo().lastInserted().has_value();
    s.undoAvailability = controller.insertionUndo().availability();
    s.statusLine = controller.statusLine();
    s.recentLine = StatusPresenter::recentLine(controller.lastText());
    s.statsTeaser = controller.statsTeaser();
    s.privacy = controller.policy().privacyStatus();
    s.fullyOnDevice = controller.settings().fullyOnDevice();
    s.selectedModeID = controller.settings().selectedModeID();
    s.customModes = controller.settings().customModes();
    return s;
}

bool operator==(const TrayMenuRow& a, const TrayMenuRow& b)
{
    if (a.kind != b.kind || a.text != b.text || a.command != b.command || a.argument != b.argument ||
        a.enabled != b.enabled || a.checked != b.checked || a.shortcut != b.shortcut ||
        a.windowShortcut != b.windowShortcut || a.children.size() != b.children.size())
        return false;
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        if (!(a.children[i] == b.children[i]))
            return false;
    }
    return true;
}

namespace TrayMenuModel {

namespace {

using Kind = TrayMenuRow::Kind;

TrayMenuRow row(Kind kind, QString t, TrayCommand command = TrayCommand::None)
{
    TrayMenuRow r;
    r.kind = kind;
    r.text = std::move(t);
    r.command = command;
    return r;
}

TrayMenuRow text(QString t)
{
    TrayMenuRow r = row(Kind::Text, std::move(t));
    r.enabled = false;
    return r;
}

TrayMenuRow action(QString t, TrayCommand command)
{
    return row(Kind::Action, std::move(t), command);
}

TrayMenuRow separator()
{
    return row(Kind::Separator, QString());
}

TrayMenuRow submenu(QString t, QList<TrayMenuRow> children)
{
    TrayMenuRow r = row(Kind::Submenu, std::move(t));
    r.children = std::move(children);
    return r;
}

QList<TrayMenuRow> modeRows(const TrayMenuState& s)
{
    QList<TrayMenuRow> rows;
    rows << text(QStringLiteral("整形モード"));
    auto choice = [&](const QString& icon, const QString& name, const QString& id) {
        TrayMenuRow r = row(Kind::Choice, icon + QLatin1Char(' ') + name, TrayCommand::SelectMode);
        r.argument = id;
        r.checked = id == s.selectedModeID;
        return r;
    };
    for (FormatMode mode : kAllFormatModes)
        rows << choice(FormatModes::iconEmoji(mode), FormatModes::displayName(mode), FormatModes::rawValue(mode));
    if (!s.customModes.isEmpty()) {
        rows << separator();
        for (const CustomFormatMode& mode : s.customModes)
            rows << choice(mode.iconEmoji, mode.name, mode.selectionID());
    }
    rows << separator() << action(QStringLiteral("カスタムモードを編集…"), TrayCommand::EditCustomModes);
    return rows;
}

bool startStopEnabled(const TrayMenuState& s)
{
    if (s.isStartingRecording)
        return false;
    return s.status.kind != AppController::Status::Kind::Processing;
}

} // namespace

QString versionLine(const std::optional<QString>& version)
{
    return QStringLiteral("Veskaro v") + (version && !version->isEmpty() ? *version : QStringLiteral("?"));
}

QString selectedModeLabel(const QString& selectedModeID, const QList<CustomFormatMode>& customModes)
{
    const QString prefix = QStringLiteral("整形モード: ");
    if (const auto mode = FormatModes::fromRaw(selectedModeID))
        return prefix + FormatModes::iconEmoji(*mode) + QLatin1Char(' ') + FormatModes::displayName(*mode);
    for (const CustomFormatMode& mode : customModes) {
        if (mode.selectionID() == selectedModeID)
            return prefix + mode.iconEmoji + QLatin1Char(' ') + mode.name;
    }
    return QStringLiteral("整形モード");
}

QList<TrayMenuRow> rows(const TrayMenuState& s)
{
    // What is happening first, then the one command everyone needs; the rest
    // grouped so that a first start shows about fifteen rows. The shortcut
    // column holds only keys that work everywhere (the global ones); the
    // windows' own keys are not shown there.
    QList<TrayMenuRow> rows;
    rows << text(s.statusLine);
    if (s.recentLine)
        rows << text(*s.recentLine);
    if (s.statsTeaser)
        rows << text(*s.statsTeaser);

    const bool recording = s.status.kind == AppController::Status::Kind::Recording;
    const bool hotkeyRegistered = s.hotkeyLabel != HotkeyManager::kRegistrationFailedLabel && !s.hotkeyLabel.isEmpty();
    QString startStopText = recording ? QStringLiteral("停止して入力") : QStringLiteral("録音開始");
    if (!hotkeyRegistered && !s.hotkeyLabel.isEmpty())
        startStopText += QStringLiteral("（") + s.hotkeyLabel + QStringLiteral("）");
    TrayMenuRow startStop = action(startStopText, TrayCommand::ToggleRecording);
    if (hotkeyRegistered)
        startStop.shortcut = s.hotkeyLabel;
    startStop.enabled = startStopEnabled(s);
    rows << startStop;
    TrayMenuRow copy = action(QStringLiteral("いちばん新しい履歴をコピー"), TrayCommand::CopyLatest);
    copy.shortcut = s.copyLatestKeyLabel.value_or(QString());
    rows << copy;
    TrayMenuRow undo = action(QStringLiteral("直近の入力を取り消す"), TrayCommand::UndoLastInsertion);
    undo.enabled = s.undoAvailability != UndoAvailability::None;
    rows << undo;
    TrayMenuRow learn = action(QStringLiteral("直近の入力を修正して学習…"), TrayCommand::OpenCorrectionLearner);
    learn.enabled = s.hasLastInserted;
    rows << learn;
    rows << separator();

    // What leaves the device, then in words which data: the on-device line
    // says that nothing does.
    rows << text(s.privacy.glyph() + QLatin1Char(' ') + s.privacy.title()) << text(s.privacy.detail());
    TrayMenuRow privacy = row(Kind::Toggle, QStringLiteral("プライバシーモード"), TrayCommand::SetPrivacyMode);
    privacy.checked = s.fullyOnDevice;
    rows << privacy;
    rows << separator();

    rows << submenu(selectedModeLabel(s.selectedModeID, s.customModes), modeRows(s));
    TrayMenuRow history = action(QStringLiteral("録音履歴…"), TrayCommand::OpenHistory);
    history.windowShortcut = QStringLiteral("Ctrl+Y");
    rows << history;
    TrayMenuRow editDictionary = action(QStringLiteral("編集…"), TrayCommand::OpenDictionaryEditor);
    editDictionary.windowShortcut = QStringLiteral("Ctrl+D");
    rows << submenu(QStringLiteral("辞書"),
                    {editDictionary, separator(),
                     action(QStringLiteral("ファイルから読み込む…（CSV/JSON/テキスト）"), TrayCommand::ImportDictionary),
                     action(QStringLiteral("CSVへ書き出す…"), TrayCommand::ExportDictionaryCSV), separator(),
                     action(QStringLiteral("CSVテンプレートを書き出す…"), TrayCommand::ExportDictionaryCSVTemplate)});
    rows << submenu(QStringLiteral("定型文"),
                    {action(QStringLiteral("編集…"), TrayCommand::OpenSnippetEditor), separator(),
                     action(QStringLiteral("ファイルから読み込む…（CSV）"), TrayCommand::ImportSnippets),
                     action(QStringLiteral("CSVへ書き出す…"), TrayCommand::ExportSnippetsCSV), separator(),
                     action(QStringLiteral("CSVテンプレートを書き出す…"), TrayCommand::ExportSnippetCSVTemplate)});
    rows << action(QStringLiteral("音声ファイルを文字起こし…"), TrayCommand::TranscribeFile);

    QList<TrayMenuRow> more{
        action(QStringLiteral("絵文字一覧を開く…"), TrayCommand::OpenEmojiPalette),
        action(QStringLiteral("統計を開く…"), TrayCommand::OpenStats),
        action(QStringLiteral("入力速度をはかる…"), TrayCommand::OpenTypingSpeed),
        separator(),
        submenu(QStringLiteral("バックアップ/転送"),
                {action(QStringLiteral("まるごと書き出す…（辞書＋定型文＋カスタムモード）"), TrayCommand::ExportBackup),
                 action(QStringLiteral("バックアップを読み込む…"), TrayCommand::ImportBackup)}),
        separator(),
        action(QStringLiteral("はじめの設定…"), TrayCommand::OpenFirstRunSetup),
        action(QStringLiteral("ご意見・不具合を送る…"), TrayCommand::SendFeedback),
        separator(),
    };
    // The row stands in every build; one that was given no address to ask
    // shows it disabled, like a check that cannot run now.
    TrayMenuRow check = action(QStringLiteral("アップデートを確認"), TrayCommand::CheckForUpdates);
    check.enabled = s.updatesConfigured && s.canCheckForUpdates;
    more << check;
    if (s.updatesConfigured && s.updateCheckLine)
        more << text(*s.updateCheckLine);
    more << text(versionLine(s.version));
    rows << submenu(QStringLiteral("ほかの機能"), more);
    // A newer version is news: it stays on the first level.
    if (s.availableUpdateVersion) {
        rows << action(QStringLiteral("⬆︎ 新しいバージョンがあります（v") + *s.availableUpdateVersion +
                           QStringLiteral("）…"),
                       TrayCommand::OpenUpdateGuide);
    }
    rows << separator();

    rows << action(QStringLiteral("使い方…"), TrayCommand::OpenHelp);
    TrayMenuRow settings = action(QStringLiteral("設定…"), TrayCommand::OpenSettings);
    settings.windowShortcut = QStringLiteral("Ctrl+,");
    rows << settings;
    rows << separator();
    rows << action(QStringLiteral("Veskaro を終了"), TrayCommand::Quit);
    return rows;
}

} // namespace TrayMenuModel
} // namespace veskaro
