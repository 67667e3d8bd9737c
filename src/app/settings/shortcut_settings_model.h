// SPDX-License-Identifier: MIT
// The Shortcut page: the start/stop, copy-latest and push-to-talk keys, the
// microphone key and the spoken commands. While push-to-talk is on, the two
// shortcut pickers offer only the shortcuts that share no modifier with the
// push-to-talk key, plus the current choice. The warnings name the key that
// is actually registered, as the controller worked it out; a picker whose
// choice is not the key in force says so on the choice itself, and turning
// push-to-talk on says, beside its switch, which keys it moved and why.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "app/settings/settings_page_model.h"
#include "core/kit/hotkey_keys.h"

namespace veskaro {

class ShortcutSettingsModel : public SettingsPageModel {
    Q_OBJECT
public:
    struct Services {
        // Opens a window by its identifier, bringing the program to the front.
        std::function<void(const QString&)> openWindow;
    };

    static inline const QString kMicKeyToggle = QStringLiteral("マイクのキーでも開始/停止する");
    static inline const QString kMicKeyFailure = QStringLiteral(
        "⚠ マイクのキーを受け取れませんでした。ほかのアプリがこのキーを取っていないか確かめてから、もう一度オンにしてください。");
    static inline const QString kMicKeyHint = QStringLiteral(
        "マイクの印が付いたキー（マイクの消音キー）で、録音を始めて止めます。オンの間は、このキーを押しても"
        "デスクトップのマイク消音は働きません。");
    static inline const QString kCopyLatestFailure =
        QStringLiteral("⚠ このキーを登録できませんでした。別のキーを選んでください");
    static inline const QString kCopyLatestHint = QStringLiteral(
        "文字が入らず、クリップボードにも残らなかったときに使います。押すと、クリップボードの中身は置きかわります。");

    ShortcutSettingsModel(AppController& controller, Services services, QObject* parent = nullptr);

    [[nodiscard]] QList<ToggleHotkey> toggleChoices() const;
    // The keys push-to-talk can be held on. fn (🌐) is handled inside the
    // keyboard and never reaches Linux: offered only while it is the stored
    // choice, so that the picker still shows what is stored.
    [[nodiscard]] QList<PushToTalkKey> pushToTalkChoices() const;
    // Beside that picker: why fn is not offered, or, while it is the
    // choice, that it cannot work.
    [[nodiscard]] QString pushToTalkFnNote() const;
    [[nodiscard]] QList<CopyLatestHotkey> copyLatestChoices() const;
    // A choice as its picker shows it: "Ctrl+Shift+Space（いまは Super+Shift+Space で動作中）"
    // for the chosen key while another is in force, else the key's own name.
    [[nodiscard]] QString toggleChoiceLabel(ToggleHotkey key) const;
    [[nodiscard]] QString copyLatestChoiceLabel(CopyLatestHotkey key) const;

    [[nodiscard]] std::optional<QString> toggleConflictHint() const;
    [[nodiscard]] std::optional<QString> toggleAltHint() const;
    [[nodiscard]] std::optional<QString> micKeyFailureHint() const;
    [[nodiscard]] bool showsPushToTalkOptions() const;
    [[nodiscard]] QString registerKeyButtonTitle() const;
    [[nodiscard]] std::optional<QString> pushToTalkAltHint() const;
    // While push-to-talk is on and has moved a shortcut off its key's
    // modifier: what moved where, and why.
    [[nodiscard]] std::optional<QString> pushToTalkMovesHint() const;
    [[nodiscard]] std::optional<QString> copyLatestConflictHint() const;
    [[nodiscard]] std::optional<QString> copyLatestAltHint() const;
    // While Ctrl+Shift+V is held: what it takes from terminals and browsers.
    [[nodiscard]] std::optional<QString> copyLatestPasteKeyHint() const;

    // The spoken-command list, in order; an empty entry is the divider.
    [[nodiscard]] static QStringList spokenCommandLines();

    void openKeyCapture();

private:
    // The push-to-talk key's modifier while it constrains the pickers; 0 when none.
    [[nodiscard]] std::uint32_t constrainingModifier() const;
    [[nodiscard]] QString shortName() const;

    Services m_services;
};

} // namespace veskaro
