// SPDX-License-Identifier: MIT
// A plain-text label for a user's text of any shape in a row of a list: it
// wraps at word boundaries where it can and anywhere where it must (a URL, a
// long run of Latin letters or digits), stops after a set number of lines
// with "…", and never asks for more width than its row is given, so a single
// long line cannot push the row's buttons out of the window. An expandable
// one shows the whole text when a cut text is clicked, and its first lines
// again at the next click. Each line takes the height its glyphs need (a
// fallback font for kana and kanji may be taller than the label's own).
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
    void setExpandable(bool expandable);
    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    static inline const QString kExpandHint = QStringLiteral("クリックで全文を表示");
    static inline const QString kCollapseHint = QStringLiteral("クリックでたたむ");

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Lays the shown text out at `width`; answers whether text is left over.
    bool layOut(QTextLayout& layout, int width) const;
    [[nodiscard]] QString shownText() const;

    // The pointer and the tooltip say that a click shows more (or less).
    void updateCue();
    [[nodiscard]] int linesAllowed() const;

    int m_maxLines;
    bool m_expandable = false;
    bool m_expanded = false;
};

} // namespace veskaro
