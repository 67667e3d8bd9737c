// SPDX-License-Identifier: MIT
#include "ui/common/bring_to_front.h"
#include "ui/sync/content_transfer_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "core/kit/clock.h"
#include "core/platform/workspace.h"
#include "ui/common/dialog_placement.h"

namespace veskaro::ContentTransferDialogs {

// Takes an import or export command from a menu row to its visible result. commandFor turns the
// row into a command, or nullopt for a row that is not one of these. run then asks for a path,
// awaits the transfer and hands the outcome to report, which reveals an exported file or shows an
// alert. A cancelled panel ends the chain before the transfer starts.
std::optional<ContentTransfer::Command> commandFor(TrayCommand row)
{
    using C = ContentTransfer::Command;
    switch (row) {
    case TrayCommand::ImportDictionary: return C::ImportDictionary;
    case TrayCommand::ExportDictionaryCSV: return C::ExportDictionaryCSV;
    case TrayCommand::ExportDictionaryCSVTemplate: return C::ExportDictionaryCSVTemplate;
    case TrayCommand::ImportSnippets: return C::ImportSnippets;
    case TrayCommand::ExportSnippetsCSV: return C::ExportSnippetsCSV;
    case TrayCommand::ExportSnippetCSVTemplate: return C::ExportSnippetCSVTemplate;
    case TrayCommand::ExportBackup: return C::ExportBackup;
    case TrayCommand::ImportBackup: return C::ImportBackup;
    default: return std::nullopt;
    }
}

std::optional<QString> choosePath(const ContentTransfer::Panel& panel, QWidget* parent)
{
    bringToFront(parent);
    // Qt's own dialog: it can carry the panel's explanation above the files.
    QFileDialog dialog(parent, panel.title);
    // Only Qt's own dialog has a layout to add the explanation to; a native one would leave the
    // cast below without a grid.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(panel.nameFilters);
    dialog.setDirectory(DialogPlacement::startFolder(DialogPlacement::StartFolder::Documents));
    if (panel.isSave) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(panel.proposedName);
        // The part after the last dot is added to a name typed without one: a proposed "words.csv"
        // gives "csv", so "mine" comes back as "mine.csv".
        dialog.setDefaultSuffix(panel.proposedName.section(u'.', -1));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!panel.message.isEmpty()) {
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
                auto* label = new QLabel(panel.message, &dialog);
                label->setWordWrap(true);
                // rowCount() is the first row past the existing ones, and a span of -1 reaches the
                // last column, so no widget of the dialog is covered.
                grid->addWidget(label, grid->rowCount(), 0, 1, -1);
            }
        }
    }
    DialogPlacement::centre(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QMessageBox* alertFor(const ContentTransfer::Outcome& outcome, QWidget* parent)
{
    auto* alert = new QMessageBox(outcome.kind == ContentTransfer::Outcome::Kind::Imported ? QMessageBox::Information
                                                                                           : QMessageBox::Warning,
                                  QStringLiteral("Veskaro"), outcome.title, QMessageBox::Ok, parent);
    // The alert deletes itself when closed, so a caller must not touch the pointer after that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(outcome.message);
    if (!outcome.details.isEmpty())
        alert->setDetailedText(outcome.details);
    if (outcome.undo) {
        QPushButton* undo = alert->addButton(ContentTransfer::kUndoButton, QMessageBox::ActionRole);
        undo->setObjectName(QStringLiteral("undoImport"));
        // The undo step is copied, since the outcome may be gone by the time of the click. The
        // answer gets the alert's parent, not the alert, which closes on this same click and would
        // take a child with it.
        QObject::connect(undo, &QPushButton::clicked, alert, [alert, step = *outcome.undo] {
            QMessageBox* answer = alertFor(ContentTransfer::undoImport(step), alert->parentWidget());
            DialogPlacement::centre(*answer);
            answer->open();
        });
    }
    alert->setDefaultButton(QMessageBox::Ok);
    return alert;
}

void report(const ContentTransfer::Outcome& outcome, Workspace* workspace, QWidget* parent)
{
    if (outcome.kind == ContentTransfer::Outcome::Kind::Exported) {
        if (workspace)
            workspace->revealFiles({outcome.writtenPath});
        return;
    }
    bringToFront(parent);
    QMessageBox* alert = alertFor(outcome, parent);
    DialogPlacement::centre(*alert);
    // Modal until answered, so that no other command starts beside it.
    alert->exec();
}

QCoro::Task<void> run(ContentTransfer::Command command, ContentTransfer transfer, Workspace* workspace,
                      const Clock& clock, QWidget* parent)
{
    // The parent may be destroyed while the transfer runs; the QPointer then gives null and the
    // report opens without a parent.
    QPointer<QWidget> owner(parent);
    const auto path = choosePath(ContentTransfer::panel(command, clock.now()), parent);
    if (!path)
        co_return;
    auto running = transfer.run(command, *path);
    // The command has its own copy of `transfer`, which lives in the coroutine's frame until the
    // work is done.
    const ContentTransfer::Outcome outcome = co_await std::move(running);
    report(outcome, workspace, owner.data());
}

} // namespace veskaro::ContentTransferDialogs
