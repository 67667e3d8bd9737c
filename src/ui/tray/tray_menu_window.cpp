// SPDX-License-Identifier: MIT
#include "ui/tray/tray_menu_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/common/window_text.h"
#include "ui/tray/tray_icon.h"

namespace veskaro {

namespace {

// Builds a column of widgets from a list of rows and reports clicks on them through
// commandRequested. follow() ties the window to a TrayIcon, whose rowsChanged signal leads back to
// setRows(), which removes the old widgets and builds new ones. Each row widget carries its plain
// text in the dynamic property named here, and rowButton() searches by that property because the
// visible text may also hold the shortcut.
const char* const kRowText = "veskaroRowText";

} // namespace

TrayMenuWindow::TrayMenuWindow(const QString& notice, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_notice = new QLabel(notice, this);
    m_notice->setObjectName(QStringLiteral("notice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFrameShape(QFrame::StyledPanel);
    m_notice->setMargin(8);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_notice);

    auto* scroll = new QScrollArea(this);
    // The holder takes the width of the viewport, so long text rows wrap instead of running out of
    // sight.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);
    m_rowsHolder = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setSpacing(2);
    scroll->setWidget(m_rowsHolder);
}

void TrayMenuWindow::setRows(const QList<TrayMenuRow>& rows)
{
    // Equal rows leave the widgets alone, so a repeated signal does not close an open submenu or
    // take the keyboard focus away.
    if (rows == m_rows)
        return;
    m_rows = rows;
    // Deferred: the change may come from one of this window's own rows,
    // whose click is still being delivered.
    while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
        // The stretch at the end of the layout is an item without a widget.
        if (QWidget* w = item->widget()) {
            // Until the deferred deletion the widget is still a child of m_rowsHolder: hiding it
            // keeps it from being drawn among the new rows, and removing the property keeps
            // rowButton() from finding it by its old text.
            w->hide();
            w->setProperty(kRowText, QVariant());
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete the widget.
        delete item;
    }
    auto chosen = [this](TrayCommand command, const QString& argument, bool checked) {
        Q_EMIT commandRequested(command, argument, checked);
    };
    for (const TrayMenuRow& row : m_rows) {
        using Kind = TrayMenuRow::Kind;
        QWidget* widget = nullptr;
        const QString text = row.shortcut.isEmpty() ? row.text : row.text + QStringLiteral("（") + row.shortcut + QStringLiteral("）");
        switch (row.kind) {
        case Kind::Separator: {
            auto* line = new QFrame(m_rowsHolder);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            widget = line;
            break;
        }
        case Kind::Text:
            widget = WindowText::secondary(text, m_rowsHolder, /*wrap=*/true);
            break;
        case Kind::Action:
        case Kind::Submenu: {
            auto* button = new QPushButton(text, m_rowsHolder);
            button->setFlat(true);
            button->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
            // A submenu button opens its menu, which belongs to the button and goes with it. Only
            // the child rows send commands.
            if (row.kind == Kind::Submenu) {
                auto* menu = new QMenu(button);
                fillTrayMenu(*menu, row.children, chosen);
                button->setMenu(menu);
            } else {
                // Copied because `row` refers into m_rows, which the next setRows() replaces.
                const TrayCommand command = row.command;
                const QString argument = row.argument;
                connect(button, &QPushButton::clicked, this, [chosen, command, argument] { chosen(command, argument, false); });
            }
            widget = button;
            break;
        }
        case Kind::Toggle:
        case Kind::Choice: {
            QAbstractButton* box = row.kind == Kind::Toggle ? static_cast<QAbstractButton*>(new QCheckBox(text, m_rowsHolder))
                                                            : new QRadioButton(text, m_rowsHolder);
            box->setChecked(row.checked);
            const TrayCommand command = row.command;
            const QString argument = row.argument;
            // clicked, unlike toggled, is not emitted by setChecked() or when a radio button is
            // cleared by its sibling, so only the user's choice sends a command.
            connect(box, &QAbstractButton::clicked, this, [chosen, command, argument](bool checked) {
                chosen(command, argument, checked);
            });
            widget = box;
            break;
        }
        }
        // Each kind must have set `widget` by now; a new kind needs its own case above.
        widget->setEnabled(row.enabled);
        widget->setProperty(kRowText, row.text);
        m_rowsLayout->addWidget(widget);
    }
    m_rowsLayout->addStretch(1);
}

void TrayMenuWindow::follow(TrayIcon& icon)
{
    m_icon = &icon;
    setRows(icon.rows());
    connect(&icon, &TrayIcon::rowsChanged, this, [this] {
        if (m_icon)
            setRows(m_icon->rows());
    });
    // A window already on screen gets no show event for this, so the opening is reported here.
    if (isVisible())
        icon.menuOpening();
}

void TrayMenuWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_icon)
        m_icon->menuOpening();
}

QAbstractButton* TrayMenuWindow::rowButton(const QString& text) const
{
    // Direct children only, so submenu entries are not found. Of several rows with the same text
    // the first is returned.
    for (QAbstractButton* button : m_rowsHolder->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (button->property(kRowText).toString() == text)
            return button;
    return nullptr;
}

} // namespace veskaro
