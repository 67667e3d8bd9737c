// SPDX-License-Identifier: MIT
// The recording panel and the emoji palette on the X server of scripts/test,
// first with no compositing manager (as under plain openbox or i3), then with
// a real one (xcompmgr): the program's own detection decides, and the screen
// itself shows whether the see-through parts let the desktop behind them
// through or are drawn as a black box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include "core/kit/clock.h"
#include "platform/linux/x11/x11_compositing.h"
#include "platform/testing/fake_user_defaults.h"
#include "ui/common/window_shape.h"
#include "ui/emoji_palette/emoji_palette_panel_view.h"
#include "ui/recording_panel/waveform_panel_view.h"

namespace veskaro {
namespace {

// A colour neither panel draws, behind both.
const QColor kDesktop(0, 200, 0);

bool isDesktop(const QColor& c)
{
    return std::abs(c.red() - kDesktop.red()) <= 16 && std::abs(c.green() - kDesktop.green()) <= 16
        && std::abs(c.blue() - kDesktop.blue()) <= 16;
}

// What the screen shows at a point of a window.
QColor onScreen(const QWidget& window, QPoint point)
{
    const QPoint at = window.mapToGlobal(point);
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Waits for what another process (the X server, the compositing manager)
// does; a limit, never a fixed pause.
bool within(int ms, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class PanelsAndCompositorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            GTEST_SKIP() << "needs the X server of scripts/test";
        if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty())
            GTEST_SKIP() << "needs xcompmgr (scripts/setup --test)";
        ASSERT_FALSE(x11CompositingManagerRunning()) << "the test server runs no compositing manager";
        desktop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        desktop.setAutoFillBackground(true);
        QPalette palette = desktop.palette();
        palette.setColor(QPalette::Window, kDesktop);
        desktop.setPalette(palette);
        desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
    }
    void TearDown() override
    {
        if (compositor.state() != QProcess::NotRunning) {
            compositor.terminate();
            compositor.waitForFinished(5000);
            EXPECT_TRUE(within(5000, [] { return !x11CompositingManagerRunning(); }));
        }
    }
    void startCompositor()
    {
        compositor.start(QStringLiteral("xcompmgr"), {});
        ASSERT_TRUE(compositor.waitForStarted(5000));
        ASSERT_TRUE(within(5000, x11CompositingManagerRunning)) << "xcompmgr took no compositing selection";
    }

    QWidget desktop;
    QProcess compositor;
};

TEST_F(PanelsAndCompositorTest, TheRecordingPanelLetsTheDesktopThroughBesideItsCapsule)
{
    VirtualClock clock;
    WaveformPanelView* view = nullptr;
    WaveformPanelController panel{clock, [&view](WaveformPanelModel& model) {
                                      auto v = std::make_unique<WaveformPanelView>(model, x11CompositingManagerRunning);
                                      view = v.get();
                                      return v;
                                  }};
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        if (composited) {
            ASSERT_NO_FATAL_FAILURE(startCompositor());
        }
        panel.hide();
        panel.show(WaveformPanelPhase::recording());
        ASSERT_TRUE(view && QTest::qWaitForWindowExposed(view));
        EXPECT_EQ(view->drawsWithCompositing(), composited);
        EXPECT_EQ(view->mask().isEmpty(), composited) << "shaped only where nothing composites";
        const QRectF capsule = view->drawnCapsule();
        const QPoint beside(3, 3);
        const QPoint inside = capsule.center().toPoint();
        // A compositing manager paints a new window a little later: both
        // points are read until the screen shows the window.
        EXPECT_TRUE(within(3000, [&] {
            return isDesktop(onScreen(*view, beside)) && !isDesktop(onScreen(*view, inside));
        })) << "beside the capsule the screen shows " << onScreen(*view, beside).name().toStdString()
            << ", inside it " << onScreen(*view, inside).name().toStdString();
    }
}

// Under a compositing manager nothing of the window beneath shows through
// the capsule, where the live text is read.
TEST_F(PanelsAndCompositorTest, TheDesktopDoesNotShowThroughTheLiveText)
{
    ASSERT_NO_FATAL_FAILURE(startCompositor());
    VirtualClock clock;
    WaveformPanelView* view = nullptr;
    WaveformPanelController panel{clock, [&view](WaveformPanelModel& model) {
                                      auto v = std::make_unique<WaveformPanelView>(model, x11CompositingManagerRunning);
                                      view = v.get();
                                      return v;
                                  }};
    panel.show(WaveformPanelPhase::recording());
    panel.model().setLiveText(QStringLiteral("明日の会議は十時からです。資料は前日までに共有します。"));
    ASSERT_TRUE(view && QTest::qWaitForWindowExposed(view));
    ASSERT_TRUE(view->drawsWithCompositing());
    ASSERT_TRUE(within(3000, [&] { return view->drawnCapsule() == view->currentLayout().capsule; }))
        << "the capsule's growth ends";
    const std::optional<QRectF> live = view->currentLayout().liveText;
    ASSERT_TRUE(live);
    const auto tinted = [&] {
        const QPoint at = view->mapToGlobal(live->topLeft().toPoint());
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), int(live->width()), int(live->height())).toImage();
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.green() - c.red() > 8)
                    ++count;
            }
        return count;
    };
    // Read until the compositor has painted the panel (its first frame may lag).
    EXPECT_TRUE(within(3000, [&] { return tinted() == 0; })) << tinted() << " pixels of the green desktop show through";
}

TEST_F(PanelsAndCompositorTest, TheEmojiPalettesCornersShowTheDesktop)
{
    FakeUserDefaults defaults;
    EmojiPalettePanelModel model{EmojiPalettePanelModel::Recents::userDefaults(defaults), [](const QString&) {}, [] {}};
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with a compositing manager" : "without one");
        if (composited) {
            ASSERT_NO_FATAL_FAILURE(startCompositor());
        }
        EmojiPalettePanelView view{model, x11CompositingManagerRunning};
        model.open(std::nullopt);
        view.orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_EQ(view.mask().isEmpty(), composited);
        const QPoint corner(1, 1);
        const QPoint middle = view.rect().center();
        EXPECT_TRUE(within(3000, [&] {
            return isDesktop(onScreen(view, corner)) && !isDesktop(onScreen(view, middle));
        })) << "the corner shows " << onScreen(view, corner).name().toStdString() << ", the middle "
            << onScreen(view, middle).name().toStdString();
    }
}

} // namespace
} // namespace veskaro
