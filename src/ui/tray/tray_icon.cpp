// SPDX-License-Identifier: MIT
#include "ui/tray/tray_icon.h"

#include <utility>

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QShortcut>
#include <QTextLayout>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/controller/app_controller.h"
#include "app/first_run_setup/first_run_setup_presenter.h"
#include "ui/tray/status_symbol_icon.h"

namespace veskaro {

QStringList linesOfWidth(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    lines.removeAll(QString());
    return lines.isEmpty() ? QStringList{text} : lines;
}

void fillTrayMenu(QMenu& menu, const QList<TrayMenuRow>& rows, const TrayMenuChoice& chosen, LongTextRows longRows)
{
    QActionGroup* choices = nullptr;
    for (const TrayMenuRow& row : rows) {
        using Kind = TrayMenuRow::Kind;
        if (row.kind != Kind::Choice)
            choices = nullptr;
        switch (row.kind) {
        case Kind::Separator:
            menu.addSeparator();
            break;
        case Kind::Submenu: {
            auto* sub = new QMenu(row.text, &menu);
            fillTrayMenu(*sub, row.children, chosen, longRows);
            menu.addMenu(sub);
            break;
        }
        case Kind::Text:
            if (longRows == LongTextRows::Split && row.shortcut.isEmpty()
                && QFontMetrics(menu.font()).horizontalAdvance(row.text) > kTextRowWidth) {
                for (const QString& line : linesOfWidth(row.text, menu.font(), kTextRowWidth))
                    menu.addAction(line)->setEnabled(row.enabled);
                break;
            }
            [[fallthrough]];
        case Kind::Action:
        case Kind::Toggle:
        case Kind::Choice: {
            // A global key is only shown (after the tab, in the shortcut
            // column): bound here it would fire a second time while the menu is open.
            QAction* action = menu.addAction(row.shortcut.isEmpty() ? row.text : row.text + QLatin1Char('\t') + row.shortcut);
            action->setEnabled(row.enabled);
            if (row.kind == Kind::Toggle || row.kind == Kind::Choice) {
                action->setCheckable(true);
                action->setChecked(row.checked);
            }
            if (row.kind == Kind::Choice) {
                if (!choices) {
                    choices = new QActionGroup(action);
                    choices->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
                }
                choices->addAction(action);
            }
            if (row.kind != Kind::Text) {
                const TrayCommand command = row.command;
                const QString argument = row.argument;
                QObject::connect(action, &QAction::triggered, &menu, [chosen, command, argument](bool checked) {
                    chosen(command, argument, checked);
                });
            }
            break;
        }
        }
    }
}

namespace {

// Where the user is in an open menu, by the rows' texts: the row the
// keyboard or the pointer is on, and whether its submenu is open (with the
// row on in there).
struct MenuPlace {
    QString row;
    std::optional<QString> submenuRow;
};

std::optional<MenuPlace> placeIn(const QMenu& menu)
{
    const QAction* active = menu.activeAction();
    if (!menu.isVisible() || !active)
        return std::nullopt;
    MenuPlace place{active->text(), std::nullopt};
    if (const QMenu* submenu = active->menu(); submenu && submenu->isVisible())
        place.submenuRow = submenu->activeAction() ? submenu->activeAction()->text() : QString();
    return place;
}

QAction* rowTitled(const QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions())
        if (!action->isSeparator() && action->text() == text)
            return action;
    return nullptr;
}

void returnTo(QMenu& menu, const MenuPlace& place)
{
    QAction* row = rowTitled(menu, place.row);
    if (!menu.isVisible() || !row)
        return;
    // QMenu opens a row's submenu as the row is made active: where the user
    // had it shut (passing over the row, or back from it with Esc), it is
    // shut again, or the keys they go on pressing would land in it.
    menu.setActiveAction(row);
    if (row->menu() && !place.submenuRow)
        row->menu()->hide();
    if (!place.submenuRow || !row->menu())
        return;
    // As the user opened it, from the keyboard: the submenu takes the keys
    // on its first row, then goes to the row they were on.
    QKeyEvent open(QEvent::KeyPress, menu.isRightToLeft() ? Qt::Key_Left : Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(&menu, &open);
    if (QAction* inner = rowTitled(*row->menu(), *place.submenuRow))
        row->menu()->setActiveAction(inner);
}

} // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), m_menu(std::make_unique<QMenu>()), m_tray(std::make_unique<QSystemTrayIcon>())
{
    m_tray->setContextMenu(m_menu.get());
    // A left click opens the same menu, as a menu-bar extra does. A click
    // soon after the last one at the same place (the menu shut with Esc and
    // the icon clicked again) comes as a double click: it opens the menu too.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            popupMenu();
    });
    // The first opening lays the rows out at the menu's width; the fonts
    // that takes are loaded by the menu's own drawing anyway.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (m_menuOpened)
            return;
        m_menuOpened = true;
        rebuildMenu();
    });
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayIcon::menuOpening);
    setSymbolName(QStringLiteral("hourglass"));
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    m_tray->show();
    return true;
}

bool TrayIcon::isShown() const
{
    return m_tray->isVisible();
}

void TrayIcon::setSymbolName(const QString& symbolName)
{
    if (symbolName == m_symbolName)
        return;
    m_symbolName = symbolName;
    m_tray->setIcon(statusSymbolIcon(symbolName));
}

void TrayIcon::setToolTip(const QString& text)
{
    m_tray->setToolTip(text);
}

void TrayIcon::setRows(const QList<TrayMenuRow>& rows)
{
    m_rows = rows;
    rebuildMenu();
    Q_EMIT rowsChanged();
}

void TrayIcon::rebuildMenu()
{
    // The new rows go in before the old ones leave: a menu left empty for a
    // moment closes itself, and a rebuild may land while it is open (the
    // statistics' line arrives just after the first opening of a run). The
    // user is put back on the row they were on, its submenu open if it was.
    const std::optional<MenuPlace> place = placeIn(*m_menu);
    const QList<QAction*> old = m_menu->actions();
    // Submenus made by an earlier build are children of the menu.
    const QList<QMenu*> oldSubmenus = m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    fillTrayMenu(
        *m_menu, m_rows,
        [this](TrayCommand command, const QString& argument, bool checked) {
            Q_EMIT commandRequested(command, argument, checked);
        },
        m_menuOpened ? LongTextRows::Split : LongTextRows::KeptWhole);
    for (QAction* action : old) {
        m_menu->removeAction(action);
        // As QMenu::clear() does: the menu's own rows go; a submenu's row
        // goes with its submenu, below.
        if (action->parent() == m_menu.get())
            delete action;
    }
    for (QMenu* submenu : oldSubmenus)
        delete submenu;
    if (place)
        returnTo(*m_menu, *place);
}

void TrayIcon::follow(AppController& controller, std::optional<QString> version, Completion complete)
{
    m_controller = &controller;
    m_version = std::move(version);
    m_complete = std::move(complete);
    auto showStatus = [this] {
        if (!m_controller)
            return;
        setSymbolName(m_controller->symbolName());
        setToolTip(QStringLiteral("Veskaro — ") + m_controller->statusLine());
    };
    showStatus();
    connect(&controller, &AppController::statusTextChanged, this, showStatus);
    // The key ring decides whether text goes to Claude: the privacy lines follow it.
    for (auto signal : {&AppController::statusTextChanged, &AppController::statusChanged,
                        &AppController::hotkeyLabelChanged, &AppController::keyRegistrationChanged,
                        &AppController::lastTextChanged, &AppController::statsTeaserChanged,
                        &AppController::undoAvailabilityChanged, &AppController::keyRingChanged})
        connect(&controller, signal, this, &TrayIcon::scheduleRefresh);
    for (auto signal : {&AppSettings::fullyOnDeviceChanged, &AppSettings::selectedModeIDChanged,
                        &AppSettings::customModesChanged, &AppSettings::copyLatestHotkeyChanged,
                        &AppSettings::engineKindChanged, &AppSettings::formatterEnabledChanged,
                        &AppSettings::formatterEngineChanged, &AppSettings::spokenCommandsEnabledChanged,
                        &AppSettings::deepContextEnabledChanged})
        connect(&controller.settings(), signal, this, &TrayIcon::scheduleRefresh);
    refresh();
}

void TrayIcon::scheduleRefresh()
{
    // Deferred: the change may come from one of the menu's own actions, which
    // a rebuild would delete while it is still being triggered.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, &TrayIcon::refresh);
}

void TrayIcon::refresh()
{
    m_refreshScheduled = false;
    if (!m_controller)
        return;
    TrayMenuState state = TrayMenuState::of(*m_controller, m_version);
    if (m_complete)
        m_complete(state);
    const QList<TrayMenuRow> rows = TrayMenuModel::rows(state);
    if (rows != m_rows)
        setRows(rows);
}

void TrayIcon::menuOpening()
{
    refresh();
    // Counted as the menu first opens, not at start: an idle program in the
    // tray keeps no history count. The row appears as soon as the count is in.
    if (m_controller)
        m_controller->refreshStatsTeaser();
}

void TrayIcon::popupMenu()
{
    const QRect icon = m_tray->geometry();
    const QPoint at = icon.isValid() ? icon.bottomLeft() + QPoint(0, 1) : QCursor::pos();
    m_menu->popup(at);
    m_menu->activateWindow();
}

void TrayIcon::addKeyEquivalents(QWidget& window)
{
    static const char* const kAdded = "veskaroKeyEquivalents";
    if (window.property(kAdded).toBool())
        return;
    window.setProperty(kAdded, true);
    std::function<void(const QList<TrayMenuRow>&)> add = [&](const QList<TrayMenuRow>& rows) {
        for (const TrayMenuRow& row : rows) {
            add(row.children);
            if (row.windowShortcut.isEmpty())
                continue;
            auto* shortcut = new QShortcut(QKeySequence(row.windowShortcut, QKeySequence::PortableText), &window);
            const TrayCommand command = row.command;
            connect(shortcut, &QShortcut::activated, this,
                    [this, command] { Q_EMIT commandRequested(command, QString(), false); });
        }
    };
    add(m_rows);
    addCloseKeys(window);
}

void TrayIcon::addCloseKeys(QWidget& window)
{
    // Ctrl+Q closes the window it is pressed in, as the window's own
    // program would; the program itself keeps running in the tray and quits
    // from its menu only.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)}) {
        auto* shortcut = new QShortcut(keys, &window);
        connect(shortcut, &QShortcut::activated, &window, [w = &window] { w->close(); });
    }
}

bool TrayIcon::openFirstRunSetupIfDue(FirstRunSetupPresenter& presenter, const std::function<void()>& open)
{
    if (!presenter.decisionOrDecide() || presenter.hasOpened)
        return false;
    // Set before opening: the start-up Accessibility prompt, waiting on the
    // same presenter, must not appear over the setup window.
    presenter.hasOpened = true;
    if (open)
        open();
    return true;
}

} // namespace veskaro
