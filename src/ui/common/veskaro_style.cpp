// SPDX-License-Identifier: MIT
#include "ui/common/veskaro_style.h"

#include <QFontDatabase>

namespace veskaro {

namespace {

// Supplies the shared fonts and the light and dark text colours. Each font function keeps one
// static font made by makeFont from the system's general or fixed-width family, so the first call
// needs a running QGuiApplication and a later change of the system font is not picked up. The
// colour functions keep no state: the caller passes an Appearance, usually from appearanceOf, and
// gets the matching variant.
QFont makeFont(int pixels, QFont::Weight weight, bool mono = false)
{
    QFont f = mono ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A pixel size replaces the point size the system font came with, so the text measures the
    // same whatever size the desktop has set.
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QColor rgb(int value)
{
    // Takes 0xRRGGBB apart byte by byte: 0x8F4300 gives red 143, green 67, blue 0.
    return QColor((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// The light value comes before the dark one; swapping them would put dark text on dark windows.
QColor dynamic(Appearance a, int light, int dark)
{
    return rgb(a == Appearance::Dark ? dark : light);
}

} // namespace

// Function-local statics: created once on first use, safely under concurrent first use.
const QFont& VeskaroFont::documentHeading() { static const QFont f = makeFont(17, QFont::DemiBold); return f; }
const QFont& VeskaroFont::documentTitle() { static const QFont f = makeFont(20, QFont::DemiBold); return f; }
const QFont& VeskaroFont::heading() { static const QFont f = makeFont(15, QFont::DemiBold); return f; }
const QFont& VeskaroFont::body() { static const QFont f = makeFont(15, QFont::Normal); return f; }
const QFont& VeskaroFont::secondary() { static const QFont f = makeFont(14, QFont::Normal); return f; }
const QFont& VeskaroFont::monoSecondary() { static const QFont f = makeFont(14, QFont::Normal, true); return f; }
const QFont& VeskaroFont::bigNumber() { static const QFont f = makeFont(30, QFont::Bold); return f; }
const QFont& VeskaroFont::panelText() { static const QFont f = makeFont(14, QFont::Medium); return f; }

Appearance VeskaroColor::appearanceOf(const QPalette& palette)
{
    // Reads the Active group whatever state the window is in, so losing the focus does not change
    // the answer.
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    return window < text ? Appearance::Dark : Appearance::Light;
}

QColor VeskaroColor::secondaryText(Appearance a)
{
    // Equal red, green and blue make a neutral grey: a light one at 0.8 for dark windows, a dark
    // one at 0.3 for light windows.
    return QColor::fromRgbF(a == Appearance::Dark ? 0.8f : 0.3f, a == Appearance::Dark ? 0.8f : 0.3f,
                            a == Appearance::Dark ? 0.8f : 0.3f, 1.0f);
}

QColor VeskaroColor::warningText(Appearance a) { return dynamic(a, 0x8F4300, 0xFF891F); }
QColor VeskaroColor::successText(Appearance a) { return dynamic(a, 0x00661A, 0x00C431); }
QColor VeskaroColor::errorText(Appearance a) { return dynamic(a, 0xB50004, 0xFF8587); }

QColor VeskaroColor::text(TextColour colour, Appearance a)
{
    // Without a default label the compiler can warn when a new TextColour has no case here; the
    // return after the switch covers a value outside the enum.
    switch (colour) {
    case TextColour::Secondary: return secondaryText(a);
    case TextColour::Warning: return warningText(a);
    case TextColour::Success: return successText(a);
    case TextColour::Error: return errorText(a);
    }
    return secondaryText(a);
}

} // namespace veskaro
