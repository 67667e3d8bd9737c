// SPDX-License-Identifier: MIT
// The General page: start at login, what the user sees and hears while
// recording, the applications where text is pasted without verification,
// history retention, the folder sync switch and the feedback commands.
// Which rows are shown is worked out from the controller at every call.
#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "app/controller/reentrancy_guard.h"
#include "app/recording_panel/waveform_panel_model.h"
#include "app/settings/settings_page_model.h"
#include "core/platform/workspace.h"

namespace veskaro {

struct RunningApplication {
    QString appId; // the identifier the paste tables use
    QString name;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class GeneralSettingsModel : public SettingsPageModel {
    Q_OBJECT
public:
    struct Services {
        // The running applications with windows, this program excluded.
        std::function<QList<RunningApplication>()> runningApplications;
        // A store did not fit the sync's size limit at its last push.
        std::function<bool()> syncOversized;
        // The sync folder (empty: none chosen), choosing another, and what
        // keeps the sync from working (empty when nothing does).
        std::function<QString()> syncFolder;
        std::function<void(const QString&)> setSyncFolder;
        std::function<QString()> syncProblem;
        // The feedback commands (they may show modal dialogs).
        std::function<void()> sendFeedback;
        std::function<void()> copyFeedbackText;
    };

    static inline const QString kWirelessHint =
        QStringLiteral("「録音中の波形パネル」がオフのあいだは、合図として音を鳴らします。");
    static inline const QString kPanelHint =
        QStringLiteral("パネルは、マイクが声を録り始めた瞬間に出ます。出たら話し始めてください。");
    static inline const QString kNoCandidates = QStringLiteral("追加できる起動中のアプリはありません");
    static inline const QString kUnverifiedPasteHint = QStringLiteral(
        "ここにあるアプリでは、入力欄の場所をアプリが教えてくれないときも、Veskaro が Ctrl+V "
        "を押して貼り付けます（録音を始めたときと同じアプリのときだけ）。入ったかどうかは確かめられません。"
        "入らなかったときは、録音履歴から取り出せます。追加できるのは、いま起動しているアプリです。");
    static inline const QString kHistoryFooter = QStringLiteral(
        "いまの設定より古い録音履歴を、起動時に自動で削除します（ストレージ肥大の防止）。容量のほとんどは音声なので、"
        "「音声は30日・文字はずっと」なら統計と入力速度はそのまま残ります。個別削除・すべて削除は「録音履歴」ウィンドウで。");
    static inline const QString kHistoryCopyHint =
        QStringLiteral("開くたびに、クリップボードの文字が置きかわります（コピー中の画像やファイルはそのまま残ります）。");
    static inline const QString kSyncFooter = QStringLiteral(
        "辞書・定型文・カスタムモードを、同期フォルダ（Nextcloud・Syncthing・Dropbox などで端末どうしをつないだフォルダ）を通して、"
        "ほかのパソコンと自動的に同期します。片方で消した項目は、どちらもオンの間ならもう片方でも消えます"
        "（オフの間に消した項目は、オンに戻すと戻ってくることがあります）。APIキーや端末ごとの設定は同期しません。"
        "データは同期フォルダに置かれるだけで、Veskaro から第三者へは送られません。");
    static inline const QString kSyncSizeWarning = QStringLiteral(
        "⚠️ 辞書などが大きすぎて同期フォルダに収まりません（上限 約1MB）。増えた分は同期されません。");

    static inline const QString kNoSyncFolder = QStringLiteral("同期フォルダはまだ選ばれていません");

    GeneralSettingsModel(AppController& controller, Services services, QObject* parent = nullptr);

    // Show and hide conditions.
    [[nodiscard]] bool showsWirelessToggle() const;
    [[nodiscard]] bool showsWirelessHint() const;
    [[nodiscard]] bool showsPanelOptions() const;
    [[nodiscard]] bool showsHistoryCopyHint() const;
    [[nodiscard]] bool showsSyncSizeWarning() const;
    [[nodiscard]] bool hasSyncFolderChoice() const { return bool(m_services.syncFolder) && bool(m_services.setSyncFolder); }
    // The chosen folder's path, or that none is chosen.
    [[nodiscard]] QString syncFolderText() const;
    [[nodiscard]] QString syncProblemText() const;

    struct AppRow {
        QString appId;
        QString title;
        friend bool operator==(const AppRow&, const AppRow&) = default;
    };
    // The stored list, in its order; an application that is gone keeps its row.
    [[nodiscard]] QList<AppRow> unverifiedPasteRows() const;
    // The running applications not yet in the list, each once, by name.
    [[nodiscard]] QList<RunningApplication> unverifiedPasteCandidates() const;
    // The name shown for an identifier: the running application's, the
    // known application's, else the identifier itself.
    [[nodiscard]] QString appDisplayName(const QString& appId) const;

    // The applications of the desktop's windows, this program's own left out.
    [[nodiscard]] static QList<RunningApplication> applicationsOf(const QList<FrontmostApplication>& windows,
                                                                  qint64 ownPid);

    [[nodiscard]] static QList<std::pair<WaveformPanelStyle, QString>> panelStyleChoices();
    [[nodiscard]] static QList<std::pair<int, QString>> retentionChoices();
    [[nodiscard]] static QString feedbackHint();

    // Whether the program has given the page its feedback commands.
    [[nodiscard]] bool hasFeedbackCommands() const
    {
        return bool(m_services.sendFeedback) && bool(m_services.copyFeedbackText);
    }

    // Commands that may open a modal dialog run once at a time.
    void setLaunchAtLogin(bool value);
    void sendFeedback();
    void copyFeedbackText();
    // Asks for a folder (a modal dialog) and stores it unless the question
    // was cancelled (an empty answer).
    void chooseSyncFolder(const std::function<QString(const QString& current)>& ask);

private:
    Services m_services;
    ReentrancyGuard m_loginGuard;
    ReentrancyGuard m_feedbackGuard;
    ReentrancyGuard m_folderGuard;
};

} // namespace veskaro
