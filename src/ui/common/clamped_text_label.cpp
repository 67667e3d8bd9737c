// SPDX-License-Identifier: MIT
#include "ui/common/clamped_text_label.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace veskaro {

namespace {

// What the label asks for when nothing constrains it: about a short sentence.
constexpr int kPreferredWidth = 320;

} // namespace

// Paints the text itself, wrapped and clamped, in place of QLabel's own drawing. Measuring, the
// cut test and painting all go through layOut, so the same width gives the same line breaks in
// each. linesAllowed hands it the limit, which is at least one line; a click lifts or restores
// that limit through setExpanded, which then asks for a new height, a repaint and a new pointer
// and tooltip.
ClampedTextLabel::ClampedTextLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(text, parent), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString ClampedTextLabel::shownText() const
{
    // QTextLayout breaks lines only at the Unicode line separator.
    QString shown = text();
    // The pair goes first: after the single characters it would count as two breaks and show an
    // empty line. "a\r\nb" becomes three characters, not four.
    shown.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return shown;
}

// Takes line after line from the text until the text or the allowance runs out. The lines stay in
// `layout`, where the callers read their positions and heights.
bool ClampedTextLabel::layOut(QTextLayout& layout, int width) const
{
    const QString shown = shownText();
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int lineSpacing = fontMetrics().lineSpacing();
    layout.beginLayout();
    int end = 0;
    qreal y = 0;
    for (int n = 0; n < linesAllowed(); ++n) {
        QTextLine line = layout.createLine();
        // An invalid line means the text is used up. This is the way out for an expanded label,
        // whose limit is the largest int.
        if (!line.isValid())
            break;
        // Margins taken off a narrow label can leave zero or less.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        // A line of kana drawn in a fallback font may be taller than the
        // label's font says: the next line starts below it, not on it.
        y += std::max<qreal>(lineSpacing, std::ceil(line.height()));
        end = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // With 50 characters and two allowed lines ending at 20 and 40, text is left over. An empty
    // text compares 0 with 0 and is not cut.
    return end < shown.size();
}

int ClampedTextLabel::linesAllowed() const
{
    return m_expanded ? std::numeric_limits<int>::max() : m_maxLines;
}

void ClampedTextLabel::setExpandable(bool expandable)
{
    m_expandable = expandable;
    updateCue();
}

void ClampedTextLabel::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // The parent layout has to ask heightForWidth again, or the row would keep the height of the
    // other state.
    updateGeometry();
    update();
    updateCue();
}

void ClampedTextLabel::updateCue()
{
    // An expanded label is never cut, as its lines have no limit, so m_expanded is asked first;
    // isCut alone would take away the cue for folding it again.
    const bool clickable = m_expandable && (m_expanded || isCut());
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    setToolTip(!clickable ? QString() : m_expanded ? kCollapseHint : kExpandHint);
}

void ClampedTextLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // A new width wraps the text anew: what fitted may now be cut, or the reverse.
    updateCue();
}

void ClampedTextLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_expandable && event->button() == Qt::LeftButton && (m_expanded || isCut())) {
        setExpanded(!m_expanded);
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

int ClampedTextLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    QTextLayout layout;
    layOut(layout, width - m.left() - m.right());
    if (layout.lineCount() == 0)
        return fontMetrics().lineSpacing() + m.top() + m.bottom();
    const QTextLine last = layout.lineAt(layout.lineCount() - 1);
    // The same step as in layOut. With a line spacing of 20, a last line at y = 40 and 23.2 high
    // counts as 24, so the text ends at 64.
    const qreal bottom = last.y() + std::max<qreal>(fontMetrics().lineSpacing(), std::ceil(last.height()));
    return int(std::ceil(bottom)) + m.top() + m.bottom();
}

QSize ClampedTextLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Only the text up to its first line break counts. If that is 500 pixels wide the label asks
    // for 320 plus margins, if 90 then 90 plus margins.
    const int natural = fontMetrics().horizontalAdvance(shownText().section(QChar::LineSeparator, 0, 0));
    const int width = std::min(natural, kPreferredWidth) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize ClampedTextLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QStringLiteral("あ…")) + m.left() + m.right(),
            fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

bool ClampedTextLabel::isCut() const
{
    QTextLayout layout;
    return layOut(layout, contentsRect().width());
}

void ClampedTextLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect();
    QTextLayout layout;
    const bool cut = layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const QFontMetrics metrics = fontMetrics();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (cut && i == layout.lineCount() - 1) {
            // The last line shown ends in "…" over whatever did not fit.
            QString rest = layout.text().mid(line.textStart());
            // What is left may hold further line breaks; as spaces they stay on the one line drawn
            // here.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            // drawText wants the baseline, hence the ascent; QTextLine::draw below adds the line's
            // own position and ascent itself.
            painter.drawText(QPointF(area.left(), area.top() + line.y() + line.ascent()),
                             metrics.elidedText(rest, Qt::ElideRight, area.width()));
            break;
        }
        line.draw(&painter, area.topLeft());
    }
}

} // namespace veskaro
