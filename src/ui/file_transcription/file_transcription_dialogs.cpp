// SPDX-License-Identifier: MIT
#include "ui/file_transcription/file_transcription_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "ui/common/dialog_placement.h"

namespace veskaro::FileTranscriptionDialogs {

// Supplies the window side of the transcription services as closures around Qt dialogs. install()
// stores five closures in the struct; four of them hold a copy of the parent callback and call it
// anew each time they run, so the window is looked up at the moment of use. The two choosers and
// the alert block in exec() until the user answers. The name patterns feed the first filter of the
// audio chooser.
QStringList audioNamePatterns()
{
    static const QStringList extensions = {
        QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("wav"),  QStringLiteral("aac"),
        QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"),
        QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("caf"), QStringLiteral("wma"),
        QStringLiteral("amr"), QStringLiteral("3gp"), QStringLiteral("mp4"), QStringLiteral("m4b"),
        QStringLiteral("webm"), QStringLiteral("mka"), QStringLiteral("ac3"), QStringLiteral("mp2"),
    };
    QStringList patterns;
    // Each extension goes in twice, so "m4a" yields "*.m4a" and "*.M4A", and the twenty extensions
    // give forty patterns.
    for (const QString& e : extensions)
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    return patterns;
}

void install(FileTranscriptionServices& services, std::function<QWidget*()> parent)
{
    services.activate = [parent] {
        // An empty callback and one that returns null both mean that there is no window, and then
        // nothing happens.
        if (QWidget* window = parent ? parent() : nullptr) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    };
    services.chooseAudioFile = [parent]() -> std::optional<QString> {
        QFileDialog dialog(parent ? parent() : nullptr, QStringLiteral("音声ファイルを文字起こし"));
        // Qt's own dialog: it can carry the message above the files.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Qt reads the space-separated patterns between the parentheses; the second filter lets
        // the user pick a file whose extension is not in the list.
        dialog.setNameFilters({QStringLiteral("音声ファイル (") + audioNamePatterns().join(QLatin1Char(' ')) + QLatin1Char(')'),
                               QStringLiteral("すべてのファイル (*)")});
        // If the dialog has no grid layout, the cast gives null and the chooser opens without the
        // message.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* message = new QLabel(QStringLiteral("音声ファイル（m4a・wav・mp3 など）を選んでください"), &dialog);
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, -1);
        }
        DialogPlacement::prepare(dialog, DialogPlacement::StartFolder::Music);
        // Cancelling and an empty selection both become nullopt, so the caller has one case to
        // handle.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    services.chooseSaveFile = [parent](const QString& suggestedName) -> std::optional<QString> {
        QFileDialog dialog(parent ? parent() : nullptr, QStringLiteral("テキストを保存"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("テキスト (*.txt)"));
        // A name typed without an extension gets this one: "memo" comes back as "memo.txt".
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        DialogPlacement::prepare(dialog, DialogPlacement::StartFolder::Documents);
        dialog.selectFile(suggestedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    };
    services.alert = [parent](const QString& message, const QString& informative) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Veskaro"), message, QMessageBox::Ok,
                        parent ? parent() : nullptr);
        box.setInformativeText(informative);
        DialogPlacement::centre(box);
        box.exec();
    };
    // Until the workspace layer selects the file itself, the file manager
    // opens on its folder.
    services.reveal = [](const QString& path) {
        // absolutePath() drops the file name, so "/home/a/x.txt" opens "/home/a".
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
}

} // namespace veskaro::FileTranscriptionDialogs
