// SPDX-License-Identifier: MIT
#include "app/update/update_notice.h"

#include <QPointer>

#include "app/controller/app_controller.h"
#include "core/platform/url_launcher.h"

#ifndef VESKARO_UPDATE_GUIDE_URL
#define VESKARO_UPDATE_GUIDE_URL ""
#endif

namespace veskaro {

using namespace std::chrono_literals;

std::optional<QString> UpdateNotice::guideAddress()
{
    const QString address = QStringLiteral(VESKARO_UPDATE_GUIDE_URL);
    if (!address.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return address;
}

UpdateNotice::UpdateNotice(AppController& controller, Clock& clock, Source source,
                           std::optional<QString> runningVersion, std::optional<QString> guide, QObject* parent)
    : QObject(parent),
      m_controller(controller),
      m_clock(clock),
      m_source(std::move(source)),
      m_runningVersion(std::move(runningVersion)),
      m_guide(std::move(guide))
{
}

UpdateNotice::~UpdateNotice() = default;

std::optional<QString> UpdateNotice::availableUpdateVersion() const
{
    if (!m_guide)
        return std::nullopt;
    return UpdateCheck::availableUpdateVersion(m_source.state().newestVersion, m_runningVersion);
}

bool UpdateNotice::canCheckForUpdates() const
{
    return m_source.mayCheck() && !m_source.state().isBusy;
}

std::optional<UpdateCheck::Result> UpdateNotice::updateCheck() const
{
    return UpdateCheck::evaluate(m_startedAt, m_clock.now(), m_source.state(), m_runningVersion);
}

std::optional<QString> UpdateNotice::menuLine() const
{
    const auto result = updateCheck();
    if (!result)
        return std::nullopt;
    const auto notice = UpdateCheck::notice(*result);
    return notice.showsInMenu ? std::optional(notice.title) : std::nullopt;
}

bool UpdateNotice::canNotify() const
{
    const auto notice = m_controller.insertNotice();
    return UpdateCheck::canNotify(m_controller.status().kind == AppController::Status::Kind::Idle,
                                  m_controller.insertNoticeGeneration(), notice.has_value(), m_noticeGeneration);
}

void UpdateNotice::startCheck()
{
    m_startedAt = m_clock.now();
    m_settled = false;
    m_source.refreshNow();
    if (m_controller.settings().waveformPanelEnabled() && canNotify()) {
        const auto notice = UpdateCheck::notice(UpdateCheck::Result{});
        m_controller.showInsertNotice(notice.title, notice.isConfirmation);
        m_noticeGeneration = m_controller.insertNoticeGeneration();
    }
    Q_EMIT changed();
}

void UpdateNotice::openGuide(UrlLauncher& launcher)
{
    if (!m_guide)
        return;
    if (m_source.checkOnNextActivation)
        m_source.checkOnNextActivation();
    launcher.open(*m_guide);
}

void UpdateNotice::sourceChanged()
{
    Q_EMIT changed();
    settleSoon();
}

void UpdateNotice::settleSoon()
{
    if (!m_startedAt || m_settled)
        return;
    // A later turn: the source may still be storing what it announced.
    QPointer<UpdateNotice> self(this);
    m_settling = m_clock.schedule(0ms, [self] {
        if (!self || self->m_settled)
            return;
        const auto result = self->updateCheck();
        if (result && result->kind != UpdateCheck::Result::Kind::Checking)
            self->m_settled = self->show(*result);
    });
}

bool UpdateNotice::show(const UpdateCheck::Result& result)
{
    const bool panel = m_controller.settings().waveformPanelEnabled();
    if (!canNotify())
        return false;
    auto notice = UpdateCheck::notice(result);
    // It tells the user to select the menu's row, which only a guide brings.
    if (!m_guide)
        notice.detail.clear();
    if (panel) {
        m_controller.showInsertNotice(notice.title, notice.isConfirmation);
        m_noticeGeneration = m_controller.insertNoticeGeneration();
        return true;
    }
    if (result.kind == UpdateCheck::Result::Kind::Checking)
        return false;
    Q_EMIT m_controller.alertRequested(notice.title, notice.detail);
    return true;
}

} // namespace veskaro
