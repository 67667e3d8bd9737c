// SPDX-License-Identifier: MIT
#include "ui/common/symbol_icon.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace veskaro {

// Looks an icon up by name in the desktop's theme first, then in a fixed table of the widget
// style's standard pictures; a name found in neither gives a null icon.
QIcon symbolIcon(const QString& name)
{
    // fromTheme gives a null icon for a name the theme lacks, which is what lets the table below
    // take over.
    QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull())
        return themed;
    // Built once, on the first name the theme does not know. A new icon name needs a row here to
    // have a picture on desktops without a theme.
    static const QHash<QString, QStyle::StandardPixmap> fallbacks{
        {QStringLiteral("media-playback-start"), QStyle::SP_MediaPlay},
        {QStringLiteral("media-playback-stop"), QStyle::SP_MediaStop},
        {QStringLiteral("edit-copy"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("folder"), QStyle::SP_DirOpenIcon},
        {QStringLiteral("user-trash"), QStyle::SP_TrashIcon},
        {QStringLiteral("view-refresh"), QStyle::SP_BrowserReload},
        {QStringLiteral("dialog-question"), QStyle::SP_MessageBoxQuestion},
        // The settings window's sections.
        {QStringLiteral("preferences-system"), QStyle::SP_ComputerIcon},
        {QStringLiteral("audio-input-microphone"), QStyle::SP_MediaVolume},
        {QStringLiteral("tools-wizard"), QStyle::SP_FileDialogContentsView},
        {QStringLiteral("preferences-other"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("input-keyboard"), QStyle::SP_DriveHDIcon},
        {QStringLiteral("security-high"), QStyle::SP_DialogYesButton},
    };
    // constFind tells a missing name apart from a real entry; value() would return a default
    // pixmap for it and show a wrong picture.
    const auto it = fallbacks.constFind(name);
    if (it == fallbacks.constEnd() || !QApplication::style())
        return {};
    return QApplication::style()->standardIcon(*it);
}

} // namespace veskaro
