// SPDX-License-Identifier: MIT
// A text field for texts of a few lines (an address, a signature): as tall
// as its text between a least and a most number of lines, then it scrolls.
// Alt+Enter breaks the line (Alt stands for Option on this keyboard); Enter
// alone breaks nothing and says returnPressed, for the form to add or the
// list to end the edit.
#pragma once

#include <QPlainTextEdit>

namespace veskaro {

class GrowingTextField final : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextField(int minLines, int maxLines, QWidget* parent = nullptr);

    // The height that shows `text` at a field `width` wide in this field's
    // font, frame and margins: its lines, no fewer than the least and no
    // more than the most.
    [[nodiscard]] int heightFor(const QString& text, int width) const;
    // The field follows its own text (a form's field); a list's cell editor
    // is sized by its row instead, which follows the same heightFor.
    void setGrowsWithText(bool grows);

Q_SIGNALS:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    const int m_minLines;
    const int m_maxLines;
    bool m_grows = false;
};

} // namespace veskaro
