// SPDX-License-Identifier: MIT
#include "ui/common/dialog_placement.h"

#include <algorithm>

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

namespace veskaro::DialogPlacement {

// Works out where a dialog goes and which folder a file dialog starts in. prepare joins the two:
// startFolder picks the folder, then centre settles the size, finds owner and screen, and leaves
// the arithmetic to centred, which touches no widget.
QRect centred(const QSize& size, const QRect& owner, const QRect& screen)
{
    const QRect around = owner.isValid() ? owner : screen;
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(around.center());
    if (screen.isValid()) {
        // right() is the last column inside, hence the + 1: on columns 0 to 1919 a dialog 400 wide
        // may start at 0 to 1520. One wider than the screen would put the upper bound below the
        // lower, which std::clamp forbids; the inner max pins it to the left edge.
        placed.moveLeft(std::clamp(placed.left(), screen.left(), std::max(screen.left(), screen.right() - size.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), screen.top(), std::max(screen.top(), screen.bottom() - size.height() + 1)));
    }
    return placed;
}

void centre(QWidget& dialog)
{
    // The size comes first, since the position is worked out from it.
    dialog.adjustSize();
    QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    const bool ownerShown = owner && owner->isVisible();
    QScreen* screen = ownerShown ? owner->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    dialog.move(centred(dialog.size(), ownerShown ? owner->frameGeometry() : QRect(), available).topLeft());
}

QString startFolder(StartFolder preferred)
{
    QList<QStandardPaths::StandardLocation> order;
    // Home adds nothing to the list, so the loop is passed over.
    if (preferred == StartFolder::Music)
        order << QStandardPaths::MusicLocation;
    if (preferred == StartFolder::Documents)
        order << QStandardPaths::DocumentsLocation;
    for (const auto location : order) {
        const QString folder = QStandardPaths::writableLocation(location);
        // Without xdg-user-dirs the music folder is the home folder itself.
        if (!folder.isEmpty() && QDir(folder).exists() && QDir(folder) != QDir::home())
            return folder;
    }
    return QDir::homePath();
}

void prepare(QFileDialog& dialog, StartFolder preferred)
{
    dialog.setDirectory(startFolder(preferred));
    centre(dialog);
}

} // namespace veskaro::DialogPlacement
