// SPDX-License-Identifier: MIT
// Where a dialog opens and which folder a file dialog starts in. Without a
// window manager (or with one that leaves placement to the program) a
// dialog with no position opens in the screen's corner; a file dialog with
// no folder starts wherever the program was started from.
#pragma once

#include <QRect>
#include <QString>

class QFileDialog;
class QWidget;

namespace veskaro::DialogPlacement {

// The top-left corner that centres a `size` dialog on `owner` (its frame),
// kept inside `screen`; on `screen` itself when there is no owner.
[[nodiscard]] QRect centred(const QSize& size, const QRect& owner, const QRect& screen);

// Centres the dialog on its parent window, or on the screen under the
// pointer when it has none shown. Call before exec().
void centre(QWidget& dialog);

// The folder a file dialog starts in: the first existing of `preferred`
// (standard locations such as the music folder), else the home folder.
enum class StartFolder { Music, Documents, Home };
[[nodiscard]] QString startFolder(StartFolder preferred);

// Starts `dialog` in that folder and centres it.
void prepare(QFileDialog& dialog, StartFolder preferred);

} // namespace veskaro::DialogPlacement
