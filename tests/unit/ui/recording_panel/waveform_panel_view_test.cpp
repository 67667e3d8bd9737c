// SPDX-License-Identifier: MIT
// The recording panel drawn for real on the test session's X server: its
// geometry against the design, the colours of its pixels, its screenshots,
// and that it never takes the focus from the field being dictated into.
#include <gtest/gtest.h>


#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include "app/dictation/status_presenter.h"
#include "app/dictation/time_limits.h"
#include "core/kit/clock.h"
#include "support/screenshot.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_shape.h"
#include "ui/recording_panel/waveform_panel_view.h"

namespace veskaro {
namespace {

using namespace std::chrono_literals;
using Phase = WaveformPanelPhase;
using Layout = WaveformPanelLayout;

// Tests the panel at two levels. The layout tests set a mode, phase, style or text on a model and
// read the geometry that Layout::of computes from it, without a window. The render tests let the
// controller create a real view, then read its mask, flags or pixels at points taken from the
// view's own geometry, so they follow the design when sizes change. There, currentLayout() is the
// layout the panel is heading for, while drawnCapsule() is the capsule as painted at that moment;
// the two differ during an animation.
ResolvedFormatMode modeWithId(const QString& id, const QString& emoji = {})
{
    // Starts from the standard mode, so everything except the id and the emoji is the same in each
    // mode the tests build.
    ResolvedFormatMode mode = ResolvedFormatMode::standard();
    mode.id = id;
    mode.iconEmoji = emoji;
    return mode;
}

// Compares each channel by itself and ignores alpha. With the default tolerance a red of 100
// matches 112 but not 113; thin lines, whose colour mixes with their surroundings, are checked
// with a wider tolerance.
bool near(const QColor& a, const QColor& b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// MARK: - Layout

TEST(WaveformPanelLayoutTest, BadgesFollowTheModeAndThePrivacy)
{
    VirtualClock clock;
    WaveformPanelModel model(clock);
    struct Row {
        const char* name;
        ResolvedFormatMode mode;
        PrivacyStatus privacy;
        // When false, the symbol, text and format fill of the row are not compared, so such rows
        // leave them empty.
        bool formatBadge;
        QColor privacyFill;
        QString symbol;
        QString text;
        QColor formatFill;
    };
    using namespace WaveformPanelColors;
    const Row rows[] = {
        {"standard: privacy only", modeWithId(QStringLiteral("standard")), PrivacyStatus::onDevice(), false,
         badgeOnDevice, {}, {}, {}},
        {"auto: privacy only", modeWithId(QStringLiteral("auto")), PrivacyStatus::onDevice(), false, badgeOnDevice, {},
         {}, {}},
        {"cloud without any flag is still cloud", modeWithId(QStringLiteral("mail")),
         PrivacyStatus::cloud(false, false, false), true, badgeCloud, QStringLiteral("envelope.fill"), {}, badgeBlue},
        {"meeting", modeWithId(QStringLiteral("meeting")), PrivacyStatus::onDevice(), true, badgeOnDevice,
         QStringLiteral("list.bullet.clipboard"), {}, badgeIndigo},
        {"numbers", modeWithId(QStringLiteral("numbers")), PrivacyStatus::onDevice(), true, badgeOnDevice, {},
         QStringLiteral("123"), badgeSlate},
        {"custom", modeWithId(QStringLiteral("custom:1234"), QStringLiteral("🦊")), PrivacyStatus::onDevice(), true,
         badgeOnDevice, {}, QStringLiteral("🦊"), badgeSlate},
    };
    // One model serves all rows, so both the mode and the privacy are set each time and nothing
    // carries over from the row before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model.setFormatMode(row.mode);
        model.setPrivacy(row.privacy);
        const Layout layout = Layout::of(model);
        EXPECT_EQ(layout.privacyBadge.fill, row.privacyFill);
        EXPECT_EQ(layout.privacyBadge.rect.size(), QSizeF(22, 22));
        // Must stop the test on a mismatch, because the lines below dereference the optional
        // badge.
        ASSERT_EQ(layout.formatBadge.has_value(), row.formatBadge);
        if (row.formatBadge) {
            EXPECT_EQ(layout.formatBadge->symbol, row.symbol);
            EXPECT_EQ(layout.formatBadge->text, row.text);
            EXPECT_EQ(layout.formatBadge->fill, row.formatFill);
            // The format badge stands to the right of the privacy badge with a gap of 5.
            EXPECT_EQ(layout.formatBadge->rect.left() - layout.privacyBadge.rect.right(), 5);
            // Only a minimum: a text such as 123 may make the badge wider than the round 22 of the
            // privacy badge.
            EXPECT_GE(layout.formatBadge->rect.width(), 22);
        }
    }
}

TEST(WaveformPanelLayoutTest, PhaseSymbolMeterStepAndNoticeSizes)
{
    VirtualClock clock;
    WaveformPanelModel model(clock);

    // No setter has run yet, so this also fixes the model's starting state: subtle style,
    // microphone symbol, no highlight.
    Layout subtle = Layout::of(model);
    EXPECT_EQ(subtle.symbol, QStringLiteral("mic.fill"));
    EXPECT_EQ(subtle.symbolSize, 13);
    EXPECT_FALSE(subtle.highlight);
    EXPECT_EQ(subtle.meter.size(), QSizeF(148, 24));
    // Capsule: 22-point badge row is lower than the 24-point meter, plus 8 above and below.
    EXPECT_EQ(subtle.capsule.height(), 24 + 16);
    // The bottom edge is the fixed one. The same distance is checked again for long notices, so a
    // taller capsule has to grow upwards.
    EXPECT_EQ(subtle.capsule.bottom(), Layout::kFrame.height() - 10);
    // 360 is half of the 720 that the capsule must stay within.
    EXPECT_NEAR(subtle.capsule.center().x(), 360, 0.01);

    model.setStyle(WaveformPanelStyle::Prominent);
    Layout prominent = Layout::of(model);
    EXPECT_EQ(prominent.symbolSize, 15);
    EXPECT_EQ(prominent.highlight, WaveformPanelColors::recordingAccent);

    // A bar is 24 times its level but never lower than 3. So 0.5 gives 12 and 1.0 gives 24, while
    // 0.1 would give 2.4 and is raised to 3; silence still leaves a visible row of bars.
    EXPECT_EQ(Layout::barHeight(0.0f), 3);
    EXPECT_EQ(Layout::barHeight(0.1f), 3);
    EXPECT_EQ(Layout::barHeight(1.0f), 24);
    EXPECT_EQ(Layout::barHeight(0.5f), 12);

    model.setPhase(Phase::processing(QStringLiteral("認識中")));
    // A short step takes exactly the meter's width of 148. A long one widens the text, but only up
    // to the 580 checked next.
    EXPECT_EQ(Layout::of(model).stepText.width(), 148);
    model.setPhase(Phase::processing(QString(80, QChar(0x8A8D)))); // 認 × 80
    EXPECT_EQ(Layout::of(model).stepText.width(), 580);

    model.setPhase(Phase::notice(QString(30, QChar(0x6CE8)))); // 注 × 30: one line, as wide as it needs
    const Layout shortNotice = Layout::of(model);
    EXPECT_FALSE(shortNotice.messageWraps);
    EXPECT_EQ(shortNotice.highlight, WaveformPanelColors::noticeAccent);
    EXPECT_GT(shortNotice.capsule.width(), shortNotice.message.width());

    // A failure's reason with its advice wraps instead of running out of the
    // fixed window; what cannot fit is clipped inside the capsule.
    for (const int characters : {60, 400}) {
        // 60 characters need a second line, 400 are far more than the window can hold. Both must
        // obey the same limits: text no wider than 560, and a capsule between 0 and 720 with its
        // bottom edge in the usual place.
        SCOPED_TRACE(characters);
        model.setPhase(Phase::notice(QString(characters, QChar(0x6CE8))));
        const Layout notice = Layout::of(model);
        EXPECT_TRUE(notice.messageWraps);
        EXPECT_LE(notice.message.width(), 560);
        EXPECT_GT(notice.message.height(), 24);
        EXPECT_GE(notice.capsule.left(), 0);
        EXPECT_LE(notice.capsule.right(), 720);
        EXPECT_GE(notice.capsule.top(), 0);
        EXPECT_EQ(notice.capsule.bottom(), Layout::kFrame.height() - 10);
    }

    // The notices the program shows are read whole: no line is lost.
    const QFontMetricsF metrics(VeskaroFont::panelText());
    // These are the real texts, so a longer wording of any of them is checked here as well. The
    // measuring font has to be the one the panel uses, or the sizes compared below would not
    // belong together.
    for (const QString& text : {RecognitionTimeout::onDeviceDescription(), RecognitionTimeout::description(),
                                StatusPresenter::kMissingModelText, StatusPresenter::kMissingCloudKeyNoModelText}) {
        SCOPED_TRACE(text.toStdString());
        model.setPhase(Phase::notice(text));
        const Layout notice = Layout::of(model);
        // A notice on one line can lose text only at its side, so its width is checked; a wrapped
        // one can lose whole lines, so its height is. The 0.5 allows for rounding in both.
        if (!notice.messageWraps) {
            EXPECT_GE(notice.message.width() + 0.5, metrics.horizontalAdvance(text)) << "one line, whole";
            continue;
        }
        // The height of 1e6 is as good as unlimited: the text wraps at the message's width, and
        // the result is as high as all its lines together.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, notice.message.width(), 1e6),
                                                   Qt::TextWordWrap | Qt::AlignLeft, text);
        EXPECT_GE(notice.message.height() + 0.5, needed.height()) << "a line of the notice would be cut";
    }
}

TEST(WaveformPanelLayoutTest, LiveTextGrowsTheCapsuleUpToThreeLines)
{
    VirtualClock clock;
    WaveformPanelModel model(clock);
    model.setLiveText(QStringLiteral("こんにちは"));
    const Layout oneLine = Layout::of(model);
    ASSERT_TRUE(oneLine.liveText);
    // Five characters already get a width of 432. Their single line is lower than the 24 of the
    // meter, so the meter still decides the capsule's height.
    EXPECT_EQ(oneLine.liveText->width(), 432);
    EXPECT_LT(oneLine.liveText->height(), 24);
    EXPECT_EQ(oneLine.capsule.height(), 24 + 16);

    model.setLiveText(QString(400, QChar(0x3042))); // あ × 400: many lines
    const Layout many = Layout::of(model);
    // Three lines take 54, or 18 each, and the visible part stops there. liveTextHeight goes on
    // past it, so the layout still tells how much text there is beyond the visible part.
    EXPECT_EQ(many.liveText->height(), 54);
    EXPECT_GT(many.liveTextHeight, 54);
    EXPECT_EQ(many.capsule.height(), 54 + 16);
    // 27 is half of 54: the text is centred on the same line as the meter.
    EXPECT_EQ(many.liveText->bottom(), many.meter.center().y() + 27);
}

TEST(WaveformPanelLayoutTest, PlacementAndTheNoticePulse)
{
    // Centred across and 24 above the bottom: (1280 - 720) / 2 = 280 and 800 - 24 - 92 = 684.
    EXPECT_EQ(Layout::origin(QRect(0, 0, 1280, 800), QSize(720, 92)), QPoint(280, 800 - 24 - 92));
    // The area's own origin counts too: 1280 + (1920 - 720) / 2 = 1880 and 30 + 1050 - 116 = 964.
    // Without it the panel would land on the wrong screen.
    EXPECT_EQ(Layout::origin(QRect(1280, 30, 1920, 1050), QSize(720, 92)), QPoint(1280 + 600, 30 + 1050 - 116));

    // The program's own window in use keeps its bottom buttons visible:
    // the panel goes to the top when that is free of the window.
    struct Row {
        const char* name;
        QRect avoid;
        QPoint expected;
    };
    // On this screen the panel covers x 323 to 1043, and y 652 to 744 at the bottom or 24 to 116
    // at the top. The checklist, y 150 to 768, meets the bottom place but not the top one, so the
    // panel moves up. The window ending at y 540 and the one starting at x 1100 meet neither. The
    // full-screen window meets both, and then the bottom is kept.
    const QRect screen(0, 0, 1366, 768);
    const Row rows[] = {
        {"nothing to avoid", {}, QPoint(323, 768 - 116)},
        {"a window clear of the bottom", QRect(373, 40, 620, 500), QPoint(323, 768 - 116)},
        {"the checklist down to the bottom", QRect(373, 150, 620, 618), QPoint(323, 24)},
        {"a window over the whole screen: the bottom stays", QRect(0, 0, 1366, 768), QPoint(323, 768 - 116)},
        {"a window off to the side", QRect(1100, 300, 260, 468), QPoint(323, 768 - 116)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Layout::origin(screen, QSize(720, 92), row.avoid), row.expected);
    }

    // The ring starts at 0.3, reaches 1.0 at 0.4 and is back at 0.3 at 0.8; halfway up, at 0.2, it
    // is 0.65. By 2.0 the pulse is over and the ring stays at full strength. The probes at 0.3999
    // and 0.7999 lie just before a turn, so it does not matter to which side the turn itself
    // belongs.
    EXPECT_DOUBLE_EQ(Layout::noticeRingOpacity(0.0), 0.3);
    EXPECT_NEAR(Layout::noticeRingOpacity(0.3999), 1.0, 0.01);
    EXPECT_NEAR(Layout::noticeRingOpacity(0.7999), 0.3, 0.01);
    EXPECT_NEAR(Layout::noticeRingOpacity(0.2), 0.65, 0.01);
    EXPECT_DOUBLE_EQ(Layout::noticeRingOpacity(2.0), 1.0);
    EXPECT_DOUBLE_EQ(Layout::noticeRingOpacity(30.0), 1.0);
}

// MARK: - Rendered

class WaveformPanelRenderTest : public ::testing::Test {
protected:
    // Valid only once the controller has called the factory below, so each test shows the panel
    // before asking for its view.
    WaveformPanelView& view() { return *m_view; }
    QImage grab()
    {
        // Lets pending work, such as a queued resize or repaint, finish before the picture is
        // taken.
        QApplication::processEvents();
        // This format stores colours not multiplied by alpha, so the pixel values can be compared
        // with the design colours directly.
        return view().grab().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    VirtualClock clock;
    bool composited = true; // the desktop's answer, asked at each show
    WaveformPanelView* m_view = nullptr;
    // The controller owns the view; the fixture keeps only a borrowed pointer. The panel is
    // declared last so that the members its factory uses are initialised before it, and so that it
    // is destroyed while the clock still exists.
    WaveformPanelController panel{clock, [this](WaveformPanelModel& model) {
                                      auto v = std::make_unique<WaveformPanelView>(model, [this] { return composited; });
                                      m_view = v.get();
                                      return v;
                                  }};
};

// Without a compositing manager (openbox, i3, Xfce with compositing off) the
// see-through parts of the window would be drawn black: the window takes the
// capsule's shape instead, and gives it up once a compositor runs.
TEST_F(WaveformPanelRenderTest, WithoutACompositorTheWindowIsTheCapsule)
{
    struct Row {
        const char* name;
        Phase phase;
    };
    const Row rows[] = {
        {"recording", Phase::recording()},
        {"a long failure notice", Phase::notice(QString(70, QChar(0x6CE8)))},
    };
    composited = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The compositor is asked about at a show, so the panel is hidden first to make each row a
        // new show and not just a change of phase.
        panel.hide();
        panel.show(row.phase);
        QApplication::processEvents();
        EXPECT_FALSE(view().drawsWithCompositing());
        const QRegion shape = view().mask();
        const QRectF capsule = view().drawnCapsule();
        // In Qt an empty mask means an unshaped window, which is the very box this test rules out,
        // so the points below would mean nothing with one.
        ASSERT_FALSE(shape.isEmpty());
        EXPECT_TRUE(shape.contains(capsule.center().toPoint()));
        // Half the height in from the left is where even a fully rounded end has reached the top
        // edge, so a point just under that edge must belong to the shape.
        EXPECT_TRUE(shape.contains(QPoint(int(capsule.left() + capsule.height() / 2), int(capsule.top() + 1))));
        EXPECT_FALSE(shape.contains(QPoint(3, 3))) << "no black box around the capsule";
        EXPECT_FALSE(shape.contains(QPoint(int(capsule.left()) - 4, int(capsule.center().y()))));
        EXPECT_FALSE(shape.contains(capsule.topLeft().toPoint() + QPoint(1, 1))) << "rounded ends";
    }
    test::saveScreenshot(view(), QStringLiteral("recording-panel-no-compositor"));

    composited = true;
    panel.hide();
    panel.show(Phase::recording());
    QApplication::processEvents();
    EXPECT_TRUE(view().drawsWithCompositing());
    // The empty mask shows that the shape from the earlier shows has been removed, not merely left
    // unused.
    EXPECT_TRUE(view().mask().isEmpty());
}

TEST_F(WaveformPanelRenderTest, EachPhaseIsDrawnAsDesigned)
{
    WaveformPanelModel& model = panel.model();
    // One panel goes through all the phases below, so the mode, and later the style and live text,
    // carry over from step to step. Moving a block changes what the following ones draw.
    model.setFormatMode(modeWithId(QStringLiteral("mail")));

    // Recording, subtle, with a meter that has risen to full scale.
    panel.show(Phase::recording());
    model.setTarget(1.0f);
    // The level approaches its target as the clock runs. The bar checks below need these two
    // seconds; right after setTarget the newest bar would not be full yet.
    clock.advance(2s);
    QImage image = grab();
    const Layout recording = view().currentLayout();
    EXPECT_EQ(image.size(), Layout::kFrame);
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 0) << "transparent outside the capsule";
    EXPECT_EQ(qAlpha(image.pixel(10, 80)), 0);
    // Far enough in to miss the rounded edge, yet left of the symbol and badges, so only the
    // background is sampled.
    const QPoint body(int(recording.capsule.left() + 8), int(recording.capsule.center().y()));
    EXPECT_EQ(qAlpha(image.pixel(body)), 255) << "opaque: nothing beneath shows through";
    EXPECT_LT(qRed(image.pixel(body)), 10);
    // Sampled close to the badge's left edge, to hit its fill and not the symbol in its middle.
    const QPoint privacy(int(recording.privacyBadge.rect.left() + 2), int(recording.privacyBadge.rect.center().y()));
    EXPECT_TRUE(near(image.pixelColor(privacy), WaveformPanelColors::badgeOnDevice));
    const QPoint mail(int(recording.formatBadge->rect.left() + 2), int(recording.formatBadge->rect.top() + 4));
    EXPECT_TRUE(near(image.pixelColor(mail), WaveformPanelColors::badgeBlue));
    // The newest bar is full height, the row's middle and top both white.
    const int lastBarX = int(recording.meter.left() + 29 * 5 + 1);
    // Bars are 5 apart, counted from 0, and the newest is the last. Bar 29 starts at 145, and with
    // the meter 148 wide it is 3 wide, so adding 1 hits its middle. The gap after the first bar
    // runs from 3 to 5, which is why 3.5 is black further down.
    EXPECT_GT(qRed(image.pixel(lastBarX, int(recording.meter.top() + 2))), 200);
    EXPECT_GT(qRed(image.pixel(lastBarX, int(recording.meter.center().y()))), 200);
    // Between two bars: the capsule's black.
    EXPECT_LT(qRed(image.pixel(int(recording.meter.left() + 3.5), int(recording.meter.center().y()))), 80);
    test::saveScreenshot(view(), QStringLiteral("recording-panel-recording"));

    // Prominent: an orange border inside the outline.
    model.setStyle(WaveformPanelStyle::Prominent);
    image = grab();
    const Layout prominent = view().currentLayout();
    // One point below the top edge at the centre, where neither the rounded ends nor the content
    // can interfere.
    const QPoint border(int(prominent.capsule.center().x()), int(prominent.capsule.top() + 1));
    EXPECT_TRUE(near(image.pixelColor(border), WaveformPanelColors::recordingAccent, 30))
        << image.pixelColor(border).name().toStdString();
    test::saveScreenshot(view(), QStringLiteral("recording-panel-prominent"));

    // Processing with the transcript dimmed beside the step.
    model.setLiveText(QStringLiteral("明日の会議は十時からです"));
    panel.show(Phase::processing(QStringLiteral("認識中…")));
    image = grab();
    const Layout processing = view().currentLayout();
    ASSERT_TRUE(processing.liveText);
    EXPECT_EQ(processing.stepText.width(), 148);
    // Counts pixels clearly lighter than the black capsule. The limit of 90 is low because the
    // text is dimmed, and asking for just over 20 pixels keeps the check independent of the exact
    // glyph shapes.
    int dimmed = 0;
    for (int x = int(processing.liveText->left()); x < int(processing.liveText->right()); ++x)
        for (int y = int(processing.liveText->top()); y < int(processing.liveText->bottom()); ++y)
            if (qRed(image.pixel(x, y)) > 90)
                ++dimmed;
    EXPECT_GT(dimmed, 20) << "the live text is drawn";
    test::saveScreenshot(view(), QStringLiteral("recording-panel-processing"));

    // Confirmation: a green ring.
    panel.show(Phase::confirmation(QStringLiteral("入力しました")));
    image = grab();
    const Layout confirmation = view().currentLayout();
    // The test has not cleared the live text it set for processing; a confirmation has to leave it
    // out by itself.
    EXPECT_FALSE(confirmation.liveText);
    const QPoint ring(int(confirmation.capsule.center().x()), int(confirmation.capsule.top()));
    EXPECT_TRUE(near(image.pixelColor(ring), WaveformPanelColors::confirmationAccent, 40))
        << image.pixelColor(ring).name().toStdString();
    test::saveScreenshot(view(), QStringLiteral("recording-panel-confirmation"));

    // Notice: the orange ring starts pulsing.
    panel.show(Phase::notice(QStringLiteral("貼り付けできなかったので、クリップボードに残しました")));
    EXPECT_TRUE(view().isPulsing());
    image = grab();
    const Layout notice = view().currentLayout();
    EXPECT_GT(notice.message.width(), 148);
    test::saveScreenshot(view(), QStringLiteral("recording-panel-notice"));
    // Goes straight from the notice to another phase without hiding the panel, so the change of
    // phase alone must end the pulse.
    panel.show(Phase::confirmation(QStringLiteral("入力しました")));
    EXPECT_FALSE(view().isPulsing());
}

// The text never leaves the capsule's background, not even in the frame
// where the capsule is still the old size and the text already the new.
TEST_F(WaveformPanelRenderTest, TheTextStaysOnTheCapsuleWhileItGrows)
{
    WaveformPanelModel& model = panel.model();
    panel.show(Phase::recording());
    // The panel must have settled at the recording size first, otherwise there would be no smaller
    // capsule to grow from.
    QApplication::processEvents();
    model.setLiveText(QStringLiteral("明日の会議は十時からです。資料は前日までに共有します。よろしくお願いします。"));
    // The capsule animates from the meter's size to the live text's.
    const QRectF drawn = view().drawnCapsule();
    // If the capsule had already reached its final size, the checks below would pass without
    // proving anything. No events are processed between the new text and this point.
    ASSERT_LT(drawn.width(), view().currentLayout().capsule.width()) << "caught while it grows";
    // Rendered directly instead of with grab(), which processes events first and would let the
    // animation move on from the size just read.
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so without this the pixels outside the capsule could be
    // anything.
    image.fill(Qt::transparent);
    view().render(&image);
    int lightOutside = 0;
    int seeThroughInside = 0;
    // Leaves out the rounded ends, half the height on each side, and 2 at the top and bottom,
    // where smoothed edges may rightly be partly transparent.
    const QRectF body = drawn.adjusted(drawn.height() / 2, 2, -drawn.height() / 2, -2);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A pixel is judged by its centre, hence the 0.5. One pixel around the capsule is
            // tolerated for its soft edge, and faint pixels with an alpha of 40 or less are
            // ignored.
            const QRgb px = image.pixel(x, y);
            // The shadow beside the capsule is black; text is light.
            if (!drawn.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)) && qAlpha(px) > 40 && qGray(px) > 60)
                ++lightOutside;
            if (body.contains(QPointF(x + 0.5, y + 0.5)) && qAlpha(px) < 255)
                ++seeThroughInside;
        }
    }
    EXPECT_EQ(lightOutside, 0) << "text drawn outside the capsule";
    EXPECT_EQ(seeThroughInside, 0) << "the window beneath would show through the capsule";
    test::saveScreenshot(view(), QStringLiteral("recording-panel-live-text"));
}

TEST_F(WaveformPanelRenderTest, TheFocusedFieldKeepsTheFocusAndClicksPassThrough)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(400, 100);
    window.show();
    window.activateWindow();
    field->setFocus();
    // The field must really have the focus beforehand, or the later checks could not show that the
    // panel left it there.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 3000));
    ASSERT_EQ(QApplication::focusWidget(), field);

    panel.show(Phase::recording());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view(), 3000));
    // A change of focus comes back from the window system as events, so several rounds give an
    // unwanted one the chance to arrive before the check.
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(QGuiApplication::focusWindow(), window.windowHandle());
    EXPECT_FALSE(view().isActiveWindow());
    // Two separate promises: the first lets clicks through to the window beneath, the second keeps
    // the panel from being given the focus.
    EXPECT_TRUE(view().windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(view().windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // Bottom centre of the screen the focused window is on, 24 above its bottom.
    const QRect available = window.windowHandle()->screen()->availableGeometry();
    // QRect::bottom() is one less than the real edge, hence the + 1 on both sides. With an area
    // from 0 to 800 it returns 799, and the panel has to end at 776.
    EXPECT_EQ(view().geometry().bottom() + 1, available.bottom() + 1 - 24);
    EXPECT_EQ(view().geometry().center().x(), available.center().x());
    panel.hide();
    EXPECT_FALSE(view().isVisible());
}

} // namespace
} // namespace veskaro
