// SPDX-License-Identifier: MIT
#include "ui/help/help_window.h"

#include <QVBoxLayout>

#include "app/help/help_content.h"
#include "app/help/help_view_model.h"
#include "ui/common/veskaro_style.h"
#include "ui/help/help_view.h"

namespace veskaro {

// Puts a HelpView over its HelpViewModel in one top-level window. The model member is declared
// before the view member, so it exists when the view's initialiser dereferences it.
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

// The model is started at each show, also when a hidden window comes back, and not only once.
void HelpWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A request made just before the window opened is carried out now.
    m_model->start();
}

} // namespace veskaro
