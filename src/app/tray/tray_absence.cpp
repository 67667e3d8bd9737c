// SPDX-License-Identifier: MIT
#include "app/tray/tray_absence.h"

#include "core/kit/clock.h"

namespace veskaro {

TrayAbsence::TrayAbsence(Clock& clock, Actions actions, QObject* parent)
    : QObject(parent), m_clock(clock), m_actions(std::move(actions))
{
}

TrayAbsence::~TrayAbsence() = default;

void TrayAbsence::start(bool shownAtStart)
{
    if (shownAtStart || m_actions.showIcon()) {
        showFound();
        return;
    }
    m_next = m_clock.schedule(kPollInterval, [this] { poll(); });
}

void TrayAbsence::poll()
{
    if (m_actions.showIcon()) {
        showFound();
        return;
    }
    m_waited += kPollInterval;
    if (!m_waitOver && m_waited >= kWait) {
        m_waitOver = true;
        if (!m_actions.openFirstRunSetupIfDue())
            m_actions.openMenuWindow();
    }
    // A tray that comes later (the extension turned on) still gets the icon.
    m_next = m_clock.schedule(kPollInterval, [this] { poll(); });
}

void TrayAbsence::showFound()
{
    m_next.reset();
    m_shown = true;
    m_actions.iconShown();
}

void TrayAbsence::raiseRequested()
{
    if (m_shown)
        m_actions.popUpTrayMenu();
    else
        m_actions.openMenuWindow();
}

QString TrayAbsence::menuWindowNotice(DesktopKind desktop)
{
    QString text = QStringLiteral("トレイが見つからないため、Veskaro のメニューをこのウィンドウに出しています。"
                                  "閉じても Veskaro は動き続け、録音のキーで音声入力できます。"
                                  "もう一度開くには、アプリの一覧から Veskaro を起動してください。");
    if (desktop == DesktopKind::Gnome)
        text += QStringLiteral("\nトレイにアイコンを出すには、GNOME の拡張機能「AppIndicator and KStatusNotifierItem "
                               "Support」を入れて有効にしてください（Debian・Ubuntu のパッケージは "
                               "gnome-shell-extension-appindicator。入れたあとは一度ログアウトしてください）。");
    else
        text += QStringLiteral("\nトレイにアイコンを出すには、デスクトップのパネルにシステムトレイ（ステータス通知）を加えてください。");
    return text;
}

} // namespace veskaro
