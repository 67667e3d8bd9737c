// SPDX-License-Identifier: MIT
// The window side of the import and export commands: the open or save panel,
// then the alert with the outcome, or, after an export, the written file
// shown in the file manager. A cancelled panel ends the command silently; an
// import's alert offers to take it back.
// The menu's rows ("辞書", "定型文", "バックアップ/転送") each run one command.
#pragma once

#include <QCoroTask>

#include "app/sync/content_transfer.h"
#include "app/tray/tray_menu_model.h"

class QMessageBox;
class QWidget;

namespace veskaro {

class Clock;
class Workspace;

namespace ContentTransferDialogs {

// The command of one of the tray menu's import and export rows.
[[nodiscard]] std::optional<ContentTransfer::Command> commandFor(TrayCommand row);
// The file panel of `panel`; nullopt when cancelled.
[[nodiscard]] std::optional<QString> choosePath(const ContentTransfer::Panel& panel, QWidget* parent);
// The alert of an import's or a failure's outcome, not yet shown. An import
// that can be taken back carries a "読み込みを取り消す" button; pressing it
// takes the import back, and the alert that follows says how that went.
[[nodiscard]] QMessageBox* alertFor(const ContentTransfer::Outcome& outcome, QWidget* parent);
// Alert or file manager for an outcome.
void report(const ContentTransfer::Outcome& outcome, Workspace* workspace, QWidget* parent);
// The whole command.
QCoro::Task<void> run(ContentTransfer::Command command, ContentTransfer transfer, Workspace* workspace,
                      const Clock& clock, QWidget* parent = nullptr);

} // namespace ContentTransferDialogs
} // namespace veskaro
