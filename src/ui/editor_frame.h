// SPDX-License-Identifier: MIT
// The parts the content editors (dictionary, snippets, custom modes) share:
// the divider between header, list and footer, and the footer whose status
// follows the autosave by itself — secondary while all is well, in the error
// colour after a failed save.
#pragma once

#include <QList>

class QFrame;
class QLabel;
class QWidget;

namespace veskaro {

class EditorAutosave;

namespace EditorFrame {

[[nodiscard]] QFrame* divider(QWidget* parent);

struct Footer {
    QWidget* widget = nullptr;
    QLabel* status = nullptr;
};
// A row with 10 of padding all round: the save state at the leading edge,
// then `buttons` at the trailing edge.
[[nodiscard]] Footer footer(QWidget* parent, const EditorAutosave& autosave, const QList<QWidget*>& buttons = {});

} // namespace EditorFrame
} // namespace veskaro
