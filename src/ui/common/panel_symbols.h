// SPDX-License-Identifier: MIT
// The small symbols of the tray and the recording panel, drawn by us so that
// they look the same under every icon theme: "mic", "mic.fill", "mic.slash",
// "waveform", "hourglass", "exclamationmark.triangle.fill",
// "checkmark.circle.fill", "lock.fill", "cloud.fill", "envelope.fill",
// "bubble.left.fill", "note.text", "list.bullet.clipboard", "checklist",
// "sparkles"; the statistics tiles' "textformat", "text.word.spacing",
// "speedometer", "flame.fill", "checkmark.seal.fill", "text.badge.plus"; the
// settings sections' "gearshape", "wand.and.stars", "slider.horizontal.3",
// "keyboard", "hand.raised.fill". An unknown name draws the hourglass.
#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QIcon;
class QPainter;

namespace veskaro {

// Draws `name` in `ink`, fitted into the square centred in `box`.
void drawPanelSymbol(QPainter& painter, const QString& name, const QRectF& box, const QColor& ink);
// The symbol as an icon, drawn at the usual icon sizes.
[[nodiscard]] QIcon panelSymbolIcon(const QString& name, const QColor& ink);

} // namespace veskaro
