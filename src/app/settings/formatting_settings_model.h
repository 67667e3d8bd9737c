// SPDX-License-Identifier: MIT
// The Formatting page: the formatting mode (built-in and the user's own),
// the way into the custom-mode editor, AI formatting and the rule-based
// conversions with their explanations; and the model server on this
// computer that formats on the device: its address, model and dialect, what
// it answered, and what to install when nothing answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "app/settings/settings_page_model.h"
#include "core/platform/on_device_language_model.h"

namespace veskaro {

class FormattingSettingsModel : public SettingsPageModel {
    Q_OBJECT
public:
    struct Services {
        // Why the on-device language model cannot run now; nothing when it can.
        std::function<std::optional<QString>()> onDeviceUnavailableText;
        // Opens a window by its identifier, bringing the program to the front.
        std::function<void(const QString&)> openWindow;
        // The on-device model server; without it the page has no section for it.
        OnDeviceLanguageModel* localModel = nullptr;
    };

    static inline const QString kAddressRefused = QStringLiteral(
        "このパソコンの中（127.0.0.1・::1・localhost）で動くサーバーだけを使えます。文章を外へ送らないためです。");
    static inline const QString kInstallHint = QStringLiteral(
        "端末内で整形するには、言語モデルのサーバーを動かしておく必要があります。Ollama（ollama.com）を入れて"
        "「ollama pull qwen2.5:7b」（約4.7GB）を実行するか、llama.cpp の llama-server や LM Studio など "
        "OpenAI 互換のサーバーを起動してください。");
    static inline const QString kAutomaticModel = QStringLiteral("（自動：サーバーの最初のモデル）");

    static inline const QString kDigitsHint = QStringLiteral(
        "「三十五」→「35」、「二〇二六年」→「2026年」。八百屋・五十嵐・七夕などの固有名詞・慣用句は漢字のまま残します"
        "（クラウド認識で漢数字になりやすいのを補正）。");
    static inline const QString kEmojiHint = QStringLiteral(
        "「ありがとう、笑顔の絵文字」→「ありがとう😊」。笑顔・ハート・いいね・拍手など対応表にある名前だけ変換し、"
        "知らない名前は文字のまま残します。好みの言い方は辞書の「置換ルール」に登録すると、そちらが優先されます"
        "（「認識ヒント」では効きません）。");
    static inline const QString kSymbolsHint = QStringLiteral(
        "「かぎかっこ 重要 かぎかっことじ」→「「重要」」。括弧は開きと閉じを両方言ったときだけ変換するので、"
        "「かっこいい」は壊れません。びっくりマーク・クエスチョンマーク・なかぐろ・こめじるしは単独で、"
        "パーセント・プラス・イコール・スラッシュは数字の隣にあるときだけ変換します。丸数字（⓪〜⑳）は"
        "「まるいち、まるに」のように2つ以上ならべたときだけ（「丸一日」「始まる八月」を壊さないため。"
        "番号は続いていなくてよい）。1つなら「丸数字5」→「⑤」。ローマ数字（Ⅰ〜Ⅻ）は「ローマ数字2」→「Ⅱ」で"
        "1つでも入ります。どちらも数の後ろが「個」「つ」「種類」などの数え方のときは変換しません。"
        "数字（表計算）モードのときは、丸数字とローマ数字だけが入り、記号は入りません。シャープ（＃）や長音（ー）は"
        "日常語と見分けがつかないため対象外です — 辞書の「置換ルール」に登録してください。");

    FormattingSettingsModel(AppController& controller, Services services, QObject* parent = nullptr);

    struct ModeChoice {
        QString tag; // what "formatMode" stores
        QString label;
        bool dividerBefore = false;
        friend bool operator==(const ModeChoice&, const ModeChoice&) = default;
    };
    [[nodiscard]] QList<ModeChoice> modeChoices() const;
    // The warning under the AI formatting switch, from the engine in effect.
    [[nodiscard]] std::optional<QString> onDeviceHint() const;
    void openCustomModesEditor();

    // The on-device model server.
    using ServerKind = OnDeviceLanguageModel::ServerKind;
    struct Choice {
        QString label;
        QString value;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    [[nodiscard]] bool hasLocalModel() const { return m_services.localModel != nullptr; }
    [[nodiscard]] QString localServerAddress() const;
    // Stores an address on this computer; any other is refused, with the text
    // that says why, and the stored one stays.
    std::optional<QString> setLocalServerAddress(const QString& address);
    // "" stands for the automatic choice; the chosen model stays listed even
    // when the server does not have it.
    [[nodiscard]] QList<Choice> localModelChoices() const;
    [[nodiscard]] QString localModel() const;
    void setLocalModel(const QString& model);
    // "" (whichever answers), "ollama", "openai".
    [[nodiscard]] static QList<Choice> localServerKindChoices();
    [[nodiscard]] QString localServerKind() const;
    void setLocalServerKind(const QString& kind);
    // What the server answered, in one line.
    [[nodiscard]] QString localModelStatus() const;
    // What to install, while no server answers or it has no model.
    [[nodiscard]] std::optional<QString> localModelInstallHint() const;
    // Asks the server again (the page was opened).
    void refreshLocalModel();

private:
    void localServerSetUp();

    Services m_services;
    std::unique_ptr<Subscription> m_localModelWatch;
};

} // namespace veskaro
