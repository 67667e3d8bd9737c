// SPDX-License-Identifier: MIT
#include "ui/composition/tray_start.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/controller/app_controller.h"
#include "app/tray/tray_absence.h"
#include "core/platform/single_instance.h"
#include "core/shell/diagnostic_log.h"
#include "ui/common/scene_registry.h"
#include "ui/tray/tray_icon.h"

namespace veskaro {

namespace {
// Brings the program up with or without a tray icon. TrayAbsence decides what happens and when;
// this code gives it the actions (show the icon, open the first-run setup or the menu window, pop
// up the menu) and sends second starts to it. The warm-up for the first dictation is put off by
// this many milliseconds, from the moment the icon is shown or found missing.
constexpr int kWarmUpDelayMs = 500;
} // namespace

TrayStart::TrayStart(Services services, bool iconShownAtStart) : m_services(std::move(services))
{
    TrayIcon& icon = m_services.icon;
    m_absence = std::make_unique<TrayAbsence>(
        m_services.clock,
        TrayAbsence::Actions{
            .showIcon = [&icon] { return icon.show(); },
            .iconShown =
                [this] {
                    DiagnosticLog::write(QStringLiteral("トレイにアイコンを表示しました"));
                    warmUpSoon();
                    openFirstRunSetupIfDue();
                },
            .openFirstRunSetupIfDue =
                [this] {
                    DiagnosticLog::write(QStringLiteral("トレイが見つからないため、ウィンドウを開きます"));
                    return openFirstRunSetupIfDue();
                },
            .openMenuWindow = [&scenes = m_services.scenes] { scenes.open(QStringLiteral("menu")); },
            .popUpTrayMenu = [&icon] { icon.popupMenu(); },
        });
    // Set before start(), and holding a bare pointer to the absence object, which is why the
    // destructor has to empty it.
    m_services.instance.onRaiseRequested = [absence = m_absence.get()] {
        DiagnosticLog::write(QStringLiteral("二重起動の知らせ: メニューを開きます"));
        absence->raiseRequested();
    };
    m_absence->start(iconShownAtStart);
    if (!m_absence->iconShown()) {
        DiagnosticLog::write(QStringLiteral("トレイが見つかりません。トレイが使えるようになるまで待ちます"));
        // Dictations start from the hot keys without an icon too.
        warmUpSoon();
    }
}

// The instance outlives this object; a raise request after it would otherwise reach a deleted
// TrayAbsence.
TrayStart::~TrayStart() { m_services.instance.onRaiseRequested = {}; }

bool TrayStart::openFirstRunSetupIfDue()
{
    return TrayIcon::openFirstRunSetupIfDue(m_services.controller.setupPresenter(), [&scenes = m_services.scenes] {
        scenes.open(QStringLiteral("first-run-setup"));
    });
}

void TrayStart::warmUpSoon()
{
    // The timer's context is the application, and it keeps its own copy of the function.
    QTimer::singleShot(kWarmUpDelayMs, QCoreApplication::instance(), m_services.warmUpForFirstDictation);
}

} // namespace veskaro
