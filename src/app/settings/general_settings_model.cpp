// SPDX-License-Identifier: MIT
#include "app/settings/general_settings_model.h"

#include <algorithm>

#include <QSet>

#include "app/controller/app_controller.h"
#include "core/history/history_retention.h"
#include "core/kit/text.h"
#include "core/shell/application_identity.h"
#include "core/sync/feedback_report.h"

namespace veskaro {

GeneralSettingsModel::GeneralSettingsModel(AppController& controller, Services services, QObject* parent)
    : SettingsPageModel(controller, parent), m_services(std::move(services))
{
}

bool GeneralSettingsModel::showsWirelessToggle() const { return settings().feedbackSoundsEnabled(); }

bool GeneralSettingsModel::showsWirelessHint() const
{
    return showsWirelessToggle() && settings().silenceSoundsOnWirelessOutput() &&
           !settings().waveformPanelEnabled();
}

bool GeneralSettingsModel::showsPanelOptions() const { return settings().waveformPanelEnabled(); }

bool GeneralSettingsModel::showsHistoryCopyHint() const { return settings().copyLatestOnHistoryOpen(); }

bool GeneralSettingsModel::showsSyncSizeWarning() const
{
    // The flag may still be set from a push made before sync was turned off.
    return settings().cloudSyncEnabled() && m_services.syncOversized && m_services.syncOversized();
}

QString GeneralSettingsModel::syncFolderText() const
{
    const QString folder = m_services.syncFolder ? m_services.syncFolder() : QString();
    return folder.isEmpty() ? kNoSyncFolder : folder;
}

QString GeneralSettingsModel::syncProblemText() const
{
    return m_services.syncProblem ? m_services.syncProblem() : QString();
}

void GeneralSettingsModel::chooseSyncFolder(const std::function<QString(const QString& current)>& ask)
{
    m_folderGuard.run([&] {
        if (!hasSyncFolderChoice())
            return;
        const QString chosen = ask(m_services.syncFolder());
        if (chosen.isEmpty())
            return;
        m_services.setSyncFolder(chosen);
        Q_EMIT changed();
    });
}

QString GeneralSettingsModel::appDisplayName(const QString& appId) const
{
    if (m_services.runningApplications) {
        for (const RunningApplication& app : m_services.runningApplications()) {
            if (app.appId == appId && !app.name.isEmpty())
                return app.name;
        }
    }
    return ApplicationIdentity::knownDisplayName(appId).value_or(appId);
}

QList<GeneralSettingsModel::AppRow> GeneralSettingsModel::unverifiedPasteRows() const
{
    QList<AppRow> rows;
    for (const QString& id : settings().unverifiedPasteAppIds())
        rows.append({id, appDisplayName(id)});
    return rows;
}

QList<RunningApplication> GeneralSettingsModel::unverifiedPasteCandidates() const
{
    if (!m_services.runningApplications)
        return {};
    const QStringList listed = settings().unverifiedPasteAppIds();
    QSet<QString> seen;
    QList<RunningApplication> out;
    for (RunningApplication app : m_services.runningApplications()) {
        if (app.appId.isEmpty() || listed.contains(app.appId) || seen.contains(app.appId))
            continue;
        seen.insert(app.appId);
        if (app.name.isEmpty())
            app.name = appDisplayName(app.appId);
        out.append(std::move(app));
    }
    std::stable_sort(out.begin(), out.end(), [](const RunningApplication& a, const RunningApplication& b) {
        return text::numericCollationCompare(a.name, b.name) < 0;
    });
    return out;
}

QList<RunningApplication> GeneralSettingsModel::applicationsOf(const QList<FrontmostApplication>& windows,
                                                               qint64 ownPid)
{
    QList<RunningApplication> out;
    for (const FrontmostApplication& w : windows) {
        if (w.pid == ownPid || !w.appId || w.appId->isEmpty())
            continue;
        out.append({*w.appId, w.displayName});
    }
    return out;
}

QList<std::pair<WaveformPanelStyle, QString>> GeneralSettingsModel::panelStyleChoices()
{
    return {{WaveformPanelStyle::Subtle, QStringLiteral("控えめ（黒だけ）")},
            {WaveformPanelStyle::Prominent, QStringLiteral("目立つ（オレンジの枠）")}};
}

QList<std::pair<int, QString>> GeneralSettingsModel::retentionChoices()
{
    QList<std::pair<int, QString>> out;
    for (const HistoryRetentionPolicy::Choice& c : HistoryRetentionPolicy::choices())
        out.append({int(c.value), c.label});
    return out;
}

QString GeneralSettingsModel::feedbackHint()
{
    using namespace FeedbackReport;
    return QStringLiteral("メールソフトに下書きを作ります（送信は、届く内容を確かめてからご自身で行ってください）。"
                          "返信に必要な動作環境（") +
           includedSummary(PlatformKind::Linux) + QStringLiteral("）はあらかじめ書き込んでおきます。") +
           excludedSummary() +
           QStringLiteral("は含めません。録音や画面の画像を添えたいときは、下書きに手で添付してください。");
}

void GeneralSettingsModel::setLaunchAtLogin(bool value)
{
    // A failure is reported in a modal alert; a click on the switch while
    // that alert is up must not register or unregister a second time.
    if (!m_loginGuard.run([&] { settings().setLaunchAtLogin(value); }))
        Q_EMIT changed(); // the page shows the value in force again
}

void GeneralSettingsModel::sendFeedback()
{
    m_feedbackGuard.run([this] {
        if (m_services.sendFeedback)
            m_services.sendFeedback();
    });
}

void GeneralSettingsModel::copyFeedbackText()
{
    m_feedbackGuard.run([this] {
        if (m_services.copyFeedbackText)
            m_services.copyFeedbackText();
    });
}

} // namespace veskaro
