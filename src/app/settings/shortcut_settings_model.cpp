// SPDX-License-Identifier: MIT
#include "app/settings/shortcut_settings_model.h"

#include "app/controller/app_controller.h"
#include "app/controller/key_bindings.h"

namespace veskaro {

namespace {
// Alt opens the application menus in many programs: a shortcut held with it
// can move the focus into a menu and make the insertion unreliable.
QString altWarning(const QString& keyLabel)
{
    return QStringLiteral("⚠ ") + keyLabel +
           QStringLiteral(" は Alt キーを使うため、アプリのメニューを開く Alt キーと干渉して入力が不安定になることがあります。"
                          "そのときは Alt を使わないキーを選んでください。");
}
} // namespace

ShortcutSettingsModel::ShortcutSettingsModel(AppController& controller, Services services, QObject* parent)
    : SettingsPageModel(controller, parent), m_services(std::move(services))
{
}

std::uint32_t ShortcutSettingsModel::constrainingModifier() const
{
    if (!settings().pushToTalkEnabled())
        return 0;
    return PushToTalkKeys::modifier(settings().pushToTalkKey()); // 0 for fn
}

QString ShortcutSettingsModel::shortName() const { return PushToTalkKeys::shortName(settings().pushToTalkKey()); }

QList<ToggleHotkey> ShortcutSettingsModel::toggleChoices() const
{
    const std::uint32_t m = constrainingModifier();
    QList<ToggleHotkey> out;
    for (ToggleHotkey k : kAllToggleHotkeys) {
        if (m == 0 || (ToggleHotkeys::modifiers(k) & m) == 0 || k == settings().toggleHotkey())
            out.append(k);
    }
    return out;
}

QList<PushToTalkKey> ShortcutSettingsModel::pushToTalkChoices() const
{
    QList<PushToTalkKey> out;
    for (PushToTalkKey k : kAllPushToTalkKeys)
        if (k != PushToTalkKey::FnKey || k == settings().pushToTalkKey())
            out.append(k);
    return out;
}

QString ShortcutSettingsModel::pushToTalkFnNote() const
{
    const QString why = PushToTalkKeys::displayName(PushToTalkKey::FnKey) +
                        QStringLiteral("キーはキーボードの中で処理され、Linux には届かないため、");
    if (settings().pushToTalkKey() == PushToTalkKey::FnKey)
        return QStringLiteral("⚠ ") + why + QStringLiteral("長押しに使えません。別のキーを選んでください。");
    return why + QStringLiteral("選べません。");
}

QList<CopyLatestHotkey> ShortcutSettingsModel::copyLatestChoices() const
{
    const std::uint32_t m = constrainingModifier();
    QList<CopyLatestHotkey> out;
    for (CopyLatestHotkey k : kAllCopyLatestHotkeys) {
        const std::uint32_t bits = CopyLatestHotkeys::modifiers(k).value_or(0);
        if (m == 0 || (bits & m) == 0 || k == settings().copyLatestHotkey())
            out.append(k);
    }
    return out;
}

namespace {
QString inForceLabel(const QString& chosen, const QString& inForce)
{
    return chosen + QStringLiteral("（いまは ") + inForce + QStringLiteral(" で動作中）");
}
} // namespace

QString ShortcutSettingsModel::toggleChoiceLabel(ToggleHotkey key) const
{
    const auto inForce = controller().keyBindings().effectiveToggleHotkey();
    if (key != settings().toggleHotkey() || !inForce || *inForce == key)
        return ToggleHotkeys::displayName(key);
    return inForceLabel(ToggleHotkeys::displayName(key), ToggleHotkeys::displayName(*inForce));
}

QString ShortcutSettingsModel::copyLatestChoiceLabel(CopyLatestHotkey key) const
{
    const KeyBindings& bindings = controller().keyBindings();
    if (key != settings().copyLatestHotkey() || !bindings.copyLatestAvoidedForPushToTalk())
        return CopyLatestHotkeys::displayName(key);
    if (bindings.effectiveCopyLatestHotkey() == CopyLatestHotkey::Off)
        return CopyLatestHotkeys::displayName(key) + QStringLiteral("（いまは使っていません）");
    return inForceLabel(CopyLatestHotkeys::displayName(key),
                        CopyLatestHotkeys::displayName(bindings.effectiveCopyLatestHotkey()));
}

std::optional<QString> ShortcutSettingsModel::pushToTalkMovesHint() const
{
    const KeyBindings& bindings = controller().keyBindings();
    QStringList moves;
    if (bindings.toggleAvoidedForPushToTalk())
        moves << QStringLiteral("録音の開始/停止 ") + ToggleHotkeys::displayName(settings().toggleHotkey()) +
                     QStringLiteral(" → ") + controller().hotkeyLabel();
    if (bindings.copyLatestAvoidedForPushToTalk())
        moves << QStringLiteral("履歴のコピー ") + CopyLatestHotkeys::displayName(settings().copyLatestHotkey()) +
                     QStringLiteral(" → ") + CopyLatestHotkeys::displayName(bindings.effectiveCopyLatestHotkey());
    if (!settings().pushToTalkEnabled() || moves.isEmpty())
        return std::nullopt;
    return QStringLiteral("長押しキー（") + shortName() +
           QStringLiteral("）を押している間に反応しないよう、同じ修飾キーを使うキーを移しています: ") +
           moves.join(QStringLiteral("、")) + QStringLiteral("。長押しをオフにするか、長押しキーを変えると元に戻ります。");
}

std::optional<QString> ShortcutSettingsModel::toggleConflictHint() const
{
    const AppController& c = controller();
    if (c.keyBindings().toggleAvoidedForPushToTalk())
        return QStringLiteral("⚠ 長押しキー（") + shortName() + QStringLiteral("）と競合するため ") + c.hotkeyLabel() +
               QStringLiteral(" で動作中");
    if (c.keyBindings().hotkeyConflicted())
        return QStringLiteral("⚠ 選択したキーは他のアプリが使用中 → ") + c.hotkeyLabel() + QStringLiteral(" で動作中");
    return std::nullopt;
}

std::optional<QString> ShortcutSettingsModel::toggleAltHint() const
{
    const KeyBindings& bindings = controller().keyBindings();
    const auto inForce = bindings.effectiveToggleHotkey();
    if (!inForce || !ToggleHotkeys::usesAlt(*inForce))
        return std::nullopt;
    // Moved there because the keys without Alt ahead of it were taken or
    // sit on the push-to-talk key: the warning's advice, a key without Alt,
    // cannot be followed, and the conflict hint already names the key.
    if (bindings.hotkeyConflicted())
        return std::nullopt;
    return altWarning(controller().hotkeyLabel());
}

std::optional<QString> ShortcutSettingsModel::micKeyFailureHint() const
{
    if (settings().micKeyEnabled() && controller().keyBindings().micKeyFailed())
        return kMicKeyFailure;
    return std::nullopt;
}

bool ShortcutSettingsModel::showsPushToTalkOptions() const { return settings().pushToTalkEnabled(); }

QString ShortcutSettingsModel::registerKeyButtonTitle() const
{
    return QStringLiteral("キーを押して登録…（現在: ") + shortName() + QStringLiteral("）");
}

std::optional<QString> ShortcutSettingsModel::pushToTalkAltHint() const
{
    if (!controller().keyBindings().pushToTalkUsesAlt())
        return std::nullopt;
    return QStringLiteral("⚠ ") + shortName() +
           QStringLiteral(" は、アプリのメニューを開く Alt キーと干渉して入力が不安定になることがあります。"
                          "そのときは別のキーを選んでください。");
}

std::optional<QString> ShortcutSettingsModel::copyLatestConflictHint() const
{
    const AppController& c = controller();
    // With Alt held for push-to-talk no free key is left: Ctrl+Shift+V is
    // never taken in the place of another, since terminals paste with it.
    if (c.keyBindings().copyLatestAvoidedForPushToTalk() &&
        c.keyBindings().effectiveCopyLatestHotkey() == CopyLatestHotkey::Off)
        return QStringLiteral("⚠ 長押しキー（") + shortName() + QStringLiteral("）と重なるため、いまは使っていません");
    if (c.keyBindings().copyLatestAvoidedForPushToTalk())
        return QStringLiteral("⚠ 長押しキー（") + shortName() + QStringLiteral("）と重なるため ") +
               CopyLatestHotkeys::displayName(c.keyBindings().effectiveCopyLatestHotkey()) + QStringLiteral(" で動作中");
    if (c.keyBindings().copyLatestHotkeyFailed())
        return kCopyLatestFailure;
    return std::nullopt;
}

std::optional<QString> ShortcutSettingsModel::copyLatestAltHint() const
{
    const KeyBindings& bindings = controller().keyBindings();
    const CopyLatestHotkey inForce = bindings.effectiveCopyLatestHotkey();
    if (inForce != CopyLatestHotkey::ControlAltV && inForce != CopyLatestHotkey::AltShiftV)
        return std::nullopt;
    // Moved there off the push-to-talk key, it is the only shortcut left
    // free: the warning's advice, a key without Alt, cannot be followed, and
    // the conflict hint already names the key.
    if (bindings.copyLatestAvoidedForPushToTalk())
        return std::nullopt;
    return altWarning(CopyLatestHotkeys::displayName(inForce));
}

std::optional<QString> ShortcutSettingsModel::copyLatestPasteKeyHint() const
{
    // The program holds the key for the whole screen: no other program sees
    // it while it is registered. Not registered, the failure hint speaks.
    const KeyBindings& bindings = controller().keyBindings();
    if (bindings.effectiveCopyLatestHotkey() != CopyLatestHotkey::ControlShiftV || bindings.copyLatestHotkeyFailed())
        return std::nullopt;
    return QStringLiteral("⚠ ") + CopyLatestHotkeys::displayName(CopyLatestHotkey::ControlShiftV) +
           QStringLiteral(" は端末の貼り付けキーで、Firefox や Chromium では「書式なしで貼り付け」、"
                          "LibreOffice では「形式を選択して貼り付け」のキーです。選んでいる間は、これらのアプリに"
                          "このキーが届きません。端末やブラウザでこのキーを使うときは、別のキーか「使わない」を選んでください。");
}

QStringList ShortcutSettingsModel::spokenCommandLines()
{
    return {
        QStringLiteral("発話に混ぜて使えるコマンド:"),
        QStringLiteral("「アットマークやり直し」— それより前を全部捨てる"),
        QStringLiteral("「アットマーク削除」— 直前の一文だけ削除"),
        QStringLiteral("「アットマークエンター / 次の行」— 改行を入れる"),
        QStringLiteral("「アットマーク段落」— 段落分け（空行）"),
        QStringLiteral("「アットマークそのまま」— この発話はAI整形しない"),
        QStringLiteral("「アットマークメール / チャット / メモ / 標準 / AIプロンプト」— 整形モード指定"),
        QStringLiteral("「アットマーク打ち合わせ / todo / 数字」— 打ち合わせメモ・TODO抽出・数字（表計算）モード"),
        QStringLiteral("「アットマーク自動」— 自動（アプリで切替）に戻す"),
        QStringLiteral("「アットマークコピー」— 挿入せずクリップボードへ"),
        QStringLiteral("「アットマーク年月日」— 今日の日付（例 2026年7月10日）を挿入"),
        QStringLiteral("「アットマーク日付」— 数字の日付（例 2026/07/10）を挿入"),
        QStringLiteral("「アットマーク時刻」— 現在時刻（例 14:30）を挿入"),
        QStringLiteral("「アットマーク半角スペース / 全角スペース」— 空白を1つ挿入"),
        QString(),
        QStringLiteral("「削除削除」（言い直し）も従来どおり使えます"),
    };
}

void ShortcutSettingsModel::openKeyCapture()
{
    if (m_services.openWindow)
        m_services.openWindow(QStringLiteral("ptt-key-capture"));
}

} // namespace veskaro
