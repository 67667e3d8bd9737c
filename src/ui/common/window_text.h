// SPDX-License-Identifier: MIT
// The plain-text labels the history, statistics and typing-speed windows are
// made of, in the shared fonts and colours: user texts are never read as rich
// text, and the secondary style is one font and one colour everywhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include "ui/common/veskaro_style.h"

class QLabel;
class QLineEdit;
class QWidget;

namespace veskaro::WindowText {

[[nodiscard]] QLabel* label(const QString& text, const QFont& font, QWidget* parent);
// VeskaroFont::secondary in VeskaroColor::secondaryText.
[[nodiscard]] QLabel* secondary(const QString& text, QWidget* parent, bool wrap = false);
// A fixed colour, the same in light and dark.
void setColour(QLabel* label, const QColor& colour);
// One of the shared text colours, in the variant of the appearance the
// widget is drawn under, now and after every light/dark switch.
void setColour(QWidget* widget, TextColour colour, QPalette::ColorRole role = QPalette::WindowText);
void setSecondaryColour(QLabel* label);
// Back to the palette's own text colour.
void clearColour(QWidget* widget);
// Sets the field's placeholder and keeps the field at least wide enough to
// show it whole: an example cut off in the middle explains nothing.
void setPlaceholder(QLineEdit* field, const QString& placeholder);
// The body font at another size and weight (titles, big figures).
[[nodiscard]] QFont sized(int pixelSize, QFont::Weight weight);

} // namespace veskaro::WindowText
