// SPDX-License-Identifier: MIT
#include "ui/editors/growing_text_field.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QTextLayout>
#include <QTextOption>

namespace veskaro {

GrowingTextField::GrowingTextField(int minLines, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), m_minLines(minLines), m_maxLines(maxLines)
{
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextField::fit);
}

// Laid out as the field lays out its own text (the same engine, wrapping,
// leading and whole-pixel lines), so that a line of Japanese, whose fallback
// font is taller than the field's own, still fits whole.
int GrowingTextField::heightFor(const QString& text, int width) const
{
    const qreal margin = document()->documentMargin();
    const qreal lineWidth = std::max<qreal>(1, width - 2 * frameWidth() - 2 * margin);
    QTextOption option;
    option.setWrapMode(wordWrapMode());
    const auto lineHeight = [&](QTextLine line) {
        line.setLeadingIncluded(true);
        line.setLineWidth(lineWidth);
        return line.height() + (line.leading() < 0 ? std::ceil(line.leading()) : 0);
    };
    QTextLayout empty(QString(), font());
    empty.beginLayout();
    qreal tallest = lineHeight(empty.createLine());
    empty.endLayout();
    qreal height = 0;
    int lines = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid() && lines < m_maxLines; line = layout.createLine()) {
            const qreal h = lineHeight(line);
            height += h;
            tallest = std::max(tallest, h);
            ++lines;
        }
        layout.endLayout();
        if (lines >= m_maxLines)
            break;
    }
    // The lines still empty are as tall as the tallest written, so that a
    // field of Japanese holds still until its text passes the least lines.
    if (lines < m_minLines)
        height += (m_minLines - lines) * tallest;
    // The margin above and below the text, and the pixel the field wants to
    // spare below its last line before it counts that line as shown.
    return int(std::ceil(height + 2 * margin + 1)) + 2 * frameWidth();
}

void GrowingTextField::setGrowsWithText(bool grows)
{
    m_grows = grows;
    fit();
}

void GrowingTextField::fit()
{
    if (m_grows)
        setFixedHeight(heightFor(toPlainText(), width()));
}

void GrowingTextField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & Qt::AltModifier)
            insertPlainText(QStringLiteral("\n"));
        else
            Q_EMIT returnPressed();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingTextField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A narrower field wraps into more lines.
    fit();
}

} // namespace veskaro
