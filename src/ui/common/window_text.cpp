// SPDX-License-Identifier: MIT
#include "ui/common/window_text.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "ui/common/veskaro_style.h"

namespace veskaro::WindowText {

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

QLabel* secondary(const QString& text, QWidget* parent, bool wrap)
{
    QLabel* l = label(text, VeskaroFont::secondary(), parent);
    l->setWordWrap(wrap);
    setSecondaryColour(l);
    return l;
}

void setColour(QLabel* l, const QColor& colour)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

void setPlaceholder(QLineEdit* field, const QString& placeholder)
{
    field->setPlaceholderText(placeholder);
    // QLineEdit keeps 2 pixels of its own on each side of the text, inside its frame.
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const QMargins margins = field->textMargins();
    const int needed = field->fontMetrics().horizontalAdvance(placeholder) + 2 * 2 + 2 * frame + margins.left()
        + margins.right() + 2;
    field->setMinimumWidth(std::max(field->minimumWidth(), needed));
    if (field->maximumWidth() < needed)
        field->setMaximumWidth(needed);
}

void setSecondaryColour(QLabel* l)
{
    setColour(l, VeskaroColor::secondaryText(l->palette()));
}

QFont sized(int pixelSize, QFont::Weight weight)
{
    QFont f = VeskaroFont::body();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace veskaro::WindowText
