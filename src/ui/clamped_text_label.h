// SPDX-License-Identifier: MIT
// A plain-text label for a user's text of any shape in a row of a list: it
// wraps at word boundaries where it can and anywhere where it must (a URL, a
// long run of Latin letters or digits), stops after a set number of lines
// with "…", and never asks for more width than its row is given, so a single
// long line cannot push the row's buttons out of the window.
#pragma once

#include <QLabel>

class QTextLayout;

namespace veskaro {

class ClampedTextLabel : public QLabel {
    Q_OBJECT
public:
    ClampedTextLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    // Whether the text at the label's present width needs more lines than it shows.
    [[nodiscard]] bool isCut() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the shown text out at `width`; answers whether text is left over.
    bool layOut(QTextLayout& layout, int width) const;
    [[nodiscard]] QString shownText() const;

    int m_maxLines;
};

} // namespace veskaro
