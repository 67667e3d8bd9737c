// SPDX-License-Identifier: MIT
// The Recognition page: the microphone choice, the two recognition aids and
// the on-device recogniser's models. The device list is read afresh at
// every call; a chosen microphone that is not connected stays listed (and
// selected) under its stored name.
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/settings/settings_page_model.h"

namespace veskaro {

class SpeechModelManager;

class RecognitionSettingsModel : public SettingsPageModel {
    Q_OBJECT
public:
    static inline const QString kMissingMicHint =
        QStringLiteral("⚠ 選択したマイクが見つかりません → システム標準で録音します");
    static inline const QString kVoiceNewlineHint = QStringLiteral(
        "ONにすると「改行」と言うだけで改行が入ります（アットマーク不要）。オンデバイスでもクラウドでも、録音中の表示でも同じです。"
        "「改行コード」のようにほかの言葉と続けて言った「改行」は文字のまま入ります。");

    static inline const QString kModelsHeader = QStringLiteral("音声モデル（オンデバイス認識）");
    static inline const QString kModelsHint = QStringLiteral(
        "認識エンジンが「オンデバイス」のときに、この PC の中で認識するためのモデルです。"
        "ダウンロードはボタンを押したときだけ始まります。大きいほど正確ですが、認識に時間がかかります。");
    // The user is on this page already: the way out is on it.
    static inline const QString kMissingModelWarning = QStringLiteral(
        "⚠ 音声モデルがありません。下の一覧からダウンロードするか、「ファイルから追加…」でモデルのファイルを選んでください"
        "（クラウドで認識するなら「上級設定」で ElevenLabs を選べます）");
    static inline const QString kLicenceHint = QStringLiteral(
        "モデルは whisper.cpp（MIT ライセンス）が OpenAI の Whisper（MIT ライセンス）から変換したもので、"
        "Hugging Face の whisper.cpp のページから取得します。");

    // `models`: the on-device models; none: the section is not shown.
    RecognitionSettingsModel(AppController& controller, SpeechModelManager* models = nullptr,
                             QObject* parent = nullptr);

    struct MicrophoneChoice {
        QString uid; // empty: the system's default input
        QString label;
        friend bool operator==(const MicrophoneChoice&, const MicrophoneChoice&) = default;
    };
    [[nodiscard]] QList<MicrophoneChoice> microphoneChoices() const;
    [[nodiscard]] bool showsMissingMicHint() const;

    [[nodiscard]] SpeechModelManager* models() const { return m_models; }
    // Where the models are kept, and that a file put there by hand is used too.
    [[nodiscard]] QString folderHint() const;
    // Shown while the on-device engine is in force and no model is there.
    [[nodiscard]] bool showsMissingModelWarning() const;
    // The models folder cannot be read or written: said instead.
    [[nodiscard]] std::optional<QString> folderProblem() const;

private:
    SpeechModelManager* m_models;
};

} // namespace veskaro
