// SPDX-License-Identifier: MIT
// The plain-text labels the history, statistics and typing-speed windows are
// made of, in the shared fonts and colours: user texts are never read as rich
// text, and the secondary style is one font and one colour everywhere.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace veskaro::WindowText {

[[nodiscard]] QLabel* label(const QString& text, const QFont& font, QWidget* parent);
// VeskaroFont::secondary in VeskaroColor::secondaryText.
[[nodiscard]] QLabel* secondary(const QString& text, QWidget* parent, bool wrap = false);
void setColour(QLabel* label, const QColor& colour);
void setSecondaryColour(QLabel* label);
// Sets the field's placeholder and keeps the field at least wide enough to
// show it whole: an example cut off in the middle explains nothing.
void setPlaceholder(QLineEdit* field, const QString& placeholder);
// The body font at another size and weight (titles, big figures).
[[nodiscard]] QFont sized(int pixelSize, QFont::Weight weight);

} // namespace veskaro::WindowText
