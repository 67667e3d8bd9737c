// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/tray/status_symbol_icon.h"

namespace veskaro {
namespace {

int inkedPixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

// The icon is drawn at the size the tray asks for, whatever size that is.
TEST(StatusSymbolIconTest, EachSymbolIsDrawnAtTheRequestedSize)
{
    QList<QImage> seen;
    for (const char* name : {"mic", "mic.fill", "mic.slash", "waveform", "hourglass"}) {
        SCOPED_TRACE(name);
        const QIcon icon = statusSymbolIcon(QString::fromLatin1(name));
        for (int side : {18, 22, 30}) {
            const QPixmap pm = icon.pixmap(QSize(side, side));
            EXPECT_EQ(pm.size(), QSize(side, side));
            EXPECT_GT(inkedPixels(pm), side);
        }
        seen << icon.pixmap(QSize(22, 22)).toImage();
    }
    // Trays that ask for the sizes on offer get the usual tray sizes.
    const QList<QSize> offered = statusSymbolIcon(QStringLiteral("mic")).availableSizes();
    EXPECT_TRUE(offered.contains(QSize(16, 16)));
    EXPECT_TRUE(offered.contains(QSize(22, 22)));
    EXPECT_TRUE(offered.contains(QSize(32, 32)));
    for (int i = 0; i < seen.size(); ++i)
        for (int j = i + 1; j < seen.size(); ++j)
            EXPECT_NE(seen[i], seen[j]) << i << " " << j;
}

// A tray may be light or dark: on either, the icon stands out at the sizes
// trays use. Measured as the share of the icon's area whose colour is far
// from the panel's, after drawing the icon on it.
TEST(StatusSymbolIconTest, ReadableOnDarkAndLightPanelsAtTraySizes)
{
    const QColor panels[] = {QColor(0, 0, 0), QColor(40, 40, 40), QColor(240, 240, 240), QColor(255, 255, 255)};
    for (const char* name : {"mic", "mic.fill", "mic.slash", "waveform", "hourglass"}) {
        for (const QColor& panel : panels) {
            for (int side : {16, 22, 24}) {
                SCOPED_TRACE(::testing::Message() << name << " on " << panel.name().toStdString() << " at " << side);
                QImage shown(side, side, QImage::Format_RGB32);
                shown.fill(panel);
                QPainter p(&shown);
                p.drawPixmap(0, 0, statusSymbolIcon(QString::fromLatin1(name)).pixmap(QSize(side, side)));
                p.end();
                int distinct = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        const QColor c = shown.pixelColor(x, y);
                        const int diff = std::abs(qGray(c.rgb()) - qGray(panel.rgb()));
                        distinct += diff >= 90 ? 1 : 0;
                    }
                EXPECT_GE(distinct, side * side / 5);
            }
        }
    }
}

// On a HiDPI screen the symbol is drawn at device pixels, not a small
// picture scaled up: the same pixels as the symbol drawn at the larger size.
TEST(StatusSymbolIconTest, HiDpiTraysGetTheSymbolAtDevicePixels)
{
    for (const char* name : {"mic", "waveform"}) {
        SCOPED_TRACE(name);
        const QIcon icon = statusSymbolIcon(QString::fromLatin1(name));
        const QPixmap sharp = icon.pixmap(QSize(22, 22), 2.0);
        EXPECT_EQ(sharp.size(), QSize(44, 44));
        EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
        const QImage direct = icon.pixmap(QSize(44, 44), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);

        // A tray host painting the icon into a 22-point area of a 2x surface.
        QPixmap surface(44, 44);
        surface.setDevicePixelRatio(2.0);
        surface.fill(Qt::transparent);
        QPainter p(&surface);
        icon.paint(&p, QRect(0, 0, 22, 22));
        p.end();
        EXPECT_EQ(surface.toImage().convertToFormat(QImage::Format_ARGB32), direct);
    }
}

} // namespace
} // namespace veskaro
