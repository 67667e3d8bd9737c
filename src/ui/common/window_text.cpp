// SPDX-License-Identifier: MIT
#include "ui/common/window_text.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "ui/common/appearance_follower.h"
#include "ui/common/veskaro_style.h"

namespace veskaro::WindowText {

// Builds plain-text labels and sets the colours and placeholder widths of widgets. A widget's
// colour is either fixed or follows the appearance through AppearanceFollower; the calls that fix
// or clear it end the following first.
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
    // Comes first: a follower still registered would put its own colour back at the next
    // light/dark switch.
    AppearanceFollower::forget(l);
    // Starts from the label's current palette, so its other colours are kept.
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
}

void setColour(QWidget* widget, TextColour colour, QPalette::ColorRole role)
{
    AppearanceFollower::follow(widget, [widget, colour, role](Appearance appearance) {
        // Only this role is the widget's own: the rest keeps following its
        // parent and the desktop.
        QPalette p;
        p.setColor(role, VeskaroColor::text(colour, appearance));
        widget->setPalette(p);
    });
}

void clearColour(QWidget* widget)
{
    AppearanceFollower::forget(widget);
    // An empty palette sets no role of its own, so the widget inherits all its colours again.
    widget->setPalette(QPalette());
}

void setPlaceholder(QLineEdit* field, const QString& placeholder)
{
    field->setPlaceholderText(placeholder);
    // QLineEdit keeps 2 pixels of its own on each side of the text, inside its frame.
    const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
    const QMargins margins = field->textMargins();
    // A placeholder 100 wide with a frame of 1 and no margins needs 100 + 4 + 2 + 0 + 2 = 108; the
    // last 2 are spare.
    const int needed = field->fontMetrics().horizontalAdvance(placeholder) + 2 * 2 + 2 * frame + margins.left()
        + margins.right() + 2;
    // The minimum only ever grows here: a shorter placeholder set later leaves the field as wide
    // as it was.
    field->setMinimumWidth(std::max(field->minimumWidth(), needed));
    if (field->maximumWidth() < needed)
        field->setMaximumWidth(needed);
}

void setSecondaryColour(QLabel* l)
{
    setColour(l, TextColour::Secondary);
}

QFont sized(int pixelSize, QFont::Weight weight)
{
    // Works on a copy, so the shared body font stays untouched.
    QFont f = VeskaroFont::body();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

} // namespace veskaro::WindowText
