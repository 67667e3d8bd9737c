// SPDX-License-Identifier: MIT
// The shared fonts and text colours of every window and panel. Fonts are
// created once and shared; each colour has a light and a dark variant, chosen
// from the palette a widget draws with, so a widget that re-reads them on a
// palette change follows the desktop's light or dark theme.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace veskaro {

namespace VeskaroFont {
// Sizes are logical pixels, the unit of the original design's points.
[[nodiscard]] const QFont& documentHeading(); // 17, semibold
[[nodiscard]] const QFont& documentTitle();   // 20, semibold
[[nodiscard]] const QFont& heading();         // 15, semibold
[[nodiscard]] const QFont& body();            // 15, regular
[[nodiscard]] const QFont& secondary();       // 14, regular
[[nodiscard]] const QFont& monoSecondary();   // 14, monospaced
[[nodiscard]] const QFont& bigNumber();       // 30, bold
[[nodiscard]] const QFont& panelText();       // 14, medium
} // namespace VeskaroFont

enum class Appearance { Light, Dark };

// The four text colours by name, for the widgets that keep following them
// (WindowText::setColour).
enum class TextColour { Secondary, Warning, Success, Error };

namespace VeskaroColor {
// Dark when the palette's window is darker than its text; anything else,
// including a palette that cannot be told apart, is light.
[[nodiscard]] Appearance appearanceOf(const QPalette& palette);

[[nodiscard]] QColor secondaryText(Appearance appearance);
[[nodiscard]] QColor warningText(Appearance appearance);
[[nodiscard]] QColor successText(Appearance appearance);
[[nodiscard]] QColor errorText(Appearance appearance);

[[nodiscard]] QColor text(TextColour colour, Appearance appearance);

inline QColor secondaryText(const QPalette& p) { return secondaryText(appearanceOf(p)); }
inline QColor warningText(const QPalette& p) { return warningText(appearanceOf(p)); }
inline QColor successText(const QPalette& p) { return successText(appearanceOf(p)); }
inline QColor errorText(const QPalette& p) { return errorText(appearanceOf(p)); }
} // namespace VeskaroColor

} // namespace veskaro
