// SPDX-License-Identifier: MIT
// The tray icon: the status symbol with the program's menu under it. The
// menu draws the rows of TrayMenuModel and sends the chosen row's command
// out; it is rebuilt from the controller whenever something it shows changes
// and each time it opens.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/tray/tray_menu_model.h"

class QFont;
class QMenu;
class QWidget;
class QSystemTrayIcon;

namespace veskaro {

class AppController;
class FirstRunSetupPresenter;

// Fills `menu` with `rows` (submenus become its children); a chosen row
// calls `chosen` with its command, argument and new checked state. A text
// row wider than kTextRowWidth (a failure's reason with its advice) goes on
// as many rows as it needs: a menu row is one line, and one that long would
// widen the menu to the screen and still be cut. Measuring a row loads the
// fonts (fontconfig's whole configuration and the CJK font, megabytes and
// tens of milliseconds): a menu that nobody has opened yet keeps each text
// whole instead.
using TrayMenuChoice = std::function<void(TrayCommand command, const QString& argument, bool checked)>;
enum class LongTextRows { Split, KeptWhole };
void fillTrayMenu(QMenu& menu, const QList<TrayMenuRow>& rows, const TrayMenuChoice& chosen,
                  LongTextRows longRows = LongTextRows::Split);
inline constexpr int kTextRowWidth = 560;
// `text` broken into lines no wider than `width` in `font`, where the
// language allows a break (between Japanese characters, at spaces).
[[nodiscard]] QStringList linesOfWidth(const QString& text, const QFont& font, int width);

class TrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon; false when no tray host is running (the caller waits
    // for one: tray hosts often start after the programs of a session).
    bool show();
    [[nodiscard]] bool isShown() const;
    void setSymbolName(const QString& symbolName);
    void setToolTip(const QString& text);
    // Replaces the menu's rows. Until the menu first opens, a long text
    // row stays one row: it is broken into rows of the menu's width as the
    // menu opens, so that an idle program never loads its fonts.
    void setRows(const QList<TrayMenuRow>& rows);
    [[nodiscard]] const QList<TrayMenuRow>& rows() const { return m_rows; }

    // Shows the controller's status and builds the menu from it for as long
    // as both live. `complete` adds what the controller does not publish
    // (a recording start in progress, the update check).
    using Completion = std::function<void(TrayMenuState&)>;
    void follow(AppController& controller, std::optional<QString> version, Completion complete = {});
    // Rebuilds the menu from the followed controller now.
    void refresh();
    // The menu is coming into view, in the tray or as rows in a window:
    // values the controller does not publish are read again, and the
    // statistics line is counted.
    void menuOpening();

    // Opens the menu at the icon (or at the pointer when the tray gives no place).
    void popupMenu();
    // The menu's window keys (Ctrl+D, Ctrl+Y and Ctrl+,) work while
    // `window` is the active window, and Esc, Ctrl+W and Ctrl+Q close it;
    // once per window.
    void addKeyEquivalents(QWidget& window);
    // Esc, Ctrl+W and Ctrl+Q close `window`.
    static void addCloseKeys(QWidget& window);

    // The first-run window opens by itself at most once per launch, when the
    // presenter decides the setup is needed; the decision is taken once.
    // True when it opened the window now.
    static bool openFirstRunSetupIfDue(FirstRunSetupPresenter& presenter, const std::function<void()>& open);

    [[nodiscard]] QString symbolName() const { return m_symbolName; }
    [[nodiscard]] QMenu* menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon* systemTrayIcon() const { return m_tray.get(); }

Q_SIGNALS:
    // `checked` is the new state of a toggle or a choice.
    void commandRequested(veskaro::TrayCommand command, const QString& argument, bool checked);
    // The menu's rows were replaced.
    void rowsChanged();

private:
    void scheduleRefresh();
    void rebuildMenu();

    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QList<TrayMenuRow> m_rows;
    QString m_symbolName;
    QPointer<AppController> m_controller;
    std::optional<QString> m_version;
    Completion m_complete;
    bool m_refreshScheduled = false;
    bool m_menuOpened = false;
};

} // namespace veskaro
