// SPDX-License-Identifier: MIT
#include "ui/window_text.h"

#include <QLabel>

#include "ui/veskaro_style.h"

namespace veskaro::WindowText {

// Makes plain-text labels, in which markup characters show literally, and sets their fonts and
// colours.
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
    // Works on a copy of the palette and changes one role, so the label's other colours stay.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

void setSecondaryColour(QLabel* l)
{
    setColour(l, VeskaroColor::secondaryText(l->palette()));
}

QFont sized(int pixelSize, QFont::Weight weight)
{
    QFont f = VeskaroFont::body();
    // A pixel size replaces the body font's own size; its family is kept.
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace veskaro::WindowText
