// SPDX-License-Identifier: MIT
#include "ui/help/help_window.h"

#include <QAction>
#include <QVBoxLayout>

#include "app/help/help_content.h"
#include "ui/help/help_view.h"
#include "ui/help/help_view_model.h"
#include "ui/common/veskaro_style.h"

namespace veskaro {

HelpWindow::HelpWindow(HelpNavigator& navigator, QList<HelpSection> sections, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(new HelpViewModel(navigator, std::move(sections), this)),
      m_view(new HelpView(*m_model, this))
{
    setWindowTitle(QStringLiteral("Veskaro 使い方"));
    setFont(VeskaroFont::body());
    setMinimumSize(720, 520);
    resize(860, 680);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

void HelpWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A request made just before the window opened is carried out now.
    m_model->start();
}

HelpWindowHost::HelpWindowHost(HelpNavigator& navigator, QObject* parent)
    : HelpWindowHost(navigator, HelpContent::desktopSections(), parent)
{
}

HelpWindowHost::HelpWindowHost(HelpNavigator& navigator, QList<HelpSection> sections, QObject* parent)
    : QObject(parent), m_navigator(navigator), m_sections(std::move(sections))
{
}

HelpWindowHost::~HelpWindowHost()
{
    delete m_window.data();
}

void HelpWindowHost::open()
{
    if (!m_window) {
        m_window = new HelpWindow(m_navigator, m_sections);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QAction* HelpWindowHost::makeHelpCommand(QObject* parent)
{
    auto* action = new QAction(QStringLiteral("Veskaro の使い方"), parent);
    connect(action, &QAction::triggered, this, &HelpWindowHost::open);
    return action;
}

} // namespace veskaro
