// SPDX-License-Identifier: MIT
// What the user reads about the dictation: the tray's status line and symbol,
// the menu's recent line, the texts of the start-up states, and the notice the
// recording panel shows after a dictation (how long it stays, and that a newer
// one or a new start takes it down). The texts come from the status passed in,
// the settings and the keys in force; nothing here starts or stops anything.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "app/dictation/dictation_status.h"
#include "core/kit/clock.h"
#include "core/kit/hotkey_keys.h"

namespace veskaro {

class AppSettings;
class KeyBindings;
struct AudioInputDevice;

class StatusPresenter final : public QObject {
    Q_OBJECT
public:
    static inline const QString kPreparingText = QStringLiteral("起動中…");
    // The on-device recogniser is chosen and the models folder holds no model.
    static inline const QString kMissingModelText =
        QStringLiteral("音声モデルがありません。設定でダウンロードするか、ElevenLabs を選んでください");
    static inline const QString kLoadingModelText = QStringLiteral("音声モデルを読み込み中…");
    static inline const QString kMissingCloudKeyText = QStringLiteral(
        "クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録、または認識エンジンをオンデバイスに戻してください）");
    static inline const QString kMissingCloudKeyNoModelText = QStringLiteral(
        "クラウド認識のAPIキーが未登録です（設定 → 上級設定 で登録するか、設定 → 認識 で音声モデルをダウンロードしてください）");

    StatusPresenter(const AppSettings& settings, const KeyBindings& keys, Clock& clock, QObject* parent = nullptr);
    ~StatusPresenter() override;

    // The line under the tray icon, with the keys in force now.
    [[nodiscard]] QString statusLine(const DictationStatus& status) const;
    // `holdToTalkKey` only while hold-to-talk is on.
    [[nodiscard]] static QString statusLine(const DictationStatus& status, const QString& hotkeyLabel,
                                            std::optional<PushToTalkKey> holdToTalkKey);
    // The name of the status symbol the tray icon draws.
    [[nodiscard]] static QString symbolName(const DictationStatus& status);
    // The menu's line of the last dictated text; nothing before the first.
    [[nodiscard]] static std::optional<QString> recentLine(const QString& lastText);
    // The microphone choice that follows the system's default.
    [[nodiscard]] static QString systemDefaultMicLabel(const std::optional<AudioInputDevice>& device);

    // --- The panel's notice ---
    [[nodiscard]] std::optional<QString> notice() const { return m_notice; }
    [[nodiscard]] bool noticeIsConfirmation() const { return m_noticeIsConfirmation; }
    // Counts every notice shown and every take-down, so that a caller can tell
    // whether the notice it showed is still the one up.
    [[nodiscard]] int noticeGeneration() const { return m_noticeGeneration; }
    void showInsertNotice(const QString& text, bool isConfirmation);
    // A failure's reason stays long enough to be read.
    void showFailureNotice(const QString& reason);
    // A new dictation takes the last one's notice down.
    void takeDownNotice();
    // How long a failure's notice stays: longer texts stay longer.
    [[nodiscard]] static Clock::Duration failureNoticeDuration(const QString& reason);

Q_SIGNALS:
    void noticeChanged();

private:
    void showNotice(const QString& text, bool isConfirmation, Clock::Duration shown);

    const AppSettings& m_settings;
    const KeyBindings& m_keys;
    Clock& m_clock;
    std::optional<QString> m_notice;
    bool m_noticeIsConfirmation = false;
    int m_noticeGeneration = 0;
    std::unique_ptr<ScheduledCall> m_noticeClearing;
};

} // namespace veskaro
