// SPDX-License-Identifier: MIT
#include "ui/recording_panel/waveform_panel_view.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include "core/formatting/format_mode.h"
#include "ui/common/panel_symbols.h"
#include "ui/common/veskaro_style.h"
#include "ui/common/window_shape.h"

namespace veskaro {

namespace {

constexpr double kBadgeSide = 22;
constexpr double kBadgeGap = 5;
constexpr double kRowGap = 8;
constexpr double kCapsulePadX = 14;
constexpr double kCapsulePadY = 8;
constexpr double kFramePadY = 10;
// Room for 30 bars of 3 with 29 gaps of 2: 90 + 58 = 148.
constexpr double kMeterWidth = 148;
constexpr double kMeterHeight = 24;
constexpr double kBarWidth = 3;
constexpr double kBarGap = 2;
// The same as the meter's width, so a short step text keeps the main item as wide as it was while
// recording.
constexpr double kStepMin = 148;
constexpr double kStepMax = 580;
constexpr double kLiveWidth = 432;
constexpr double kLiveMaxHeight = 54;
// A notice longer than this wraps: the panel's window has a fixed size, and a
// failure's reason with its advice is longer than one line of it.
constexpr double kNoticeMaxWidth = 560;

// Made once, on the first call. The layout measures with it and paintBadge draws with it; the two
// must stay the same font or the text would no longer fit its badge.
const QFont& textBadgeFont()
{
    static const QFont font = [] {
        QFont f = VeskaroFont::panelText();
        f.setPixelSize(14);
        f.setWeight(QFont::Bold);
        return f;
    }();
    return font;
}

// The height the text needs when wrapped to the live text's width; 1e6 stands for no limit on
// height. paintCapsule draws with the same width and wrapping, and has to, or the text would break
// into other lines than were measured.
double wrappedHeight(const QString& text)
{
    const QFontMetricsF metrics(VeskaroFont::panelText());
    return metrics.boundingRect(QRectF(0, 0, kLiveWidth, 1e6), Qt::TextWordWrap | Qt::AlignLeft, text).height();
}

// A radius of half the height makes both ends full semicircles, at whatever size the animation has
// reached.
QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    const double radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// Gives the badge its colour and its symbol or text; the rectangle stays empty until the layout
// places it. No value means no badge is shown, as for Standard and Auto.
std::optional<WaveformPanelLayout::Badge> formatBadgeFor(const ResolvedFormatMode& mode)
{
    using namespace WaveformPanelColors;
    WaveformPanelLayout::Badge badge;
    const auto builtIn = FormatModes::fromRaw(mode.id);
    // An id that is not a built-in mode shows the mode's own emoji as text on slate.
    if (!builtIn) {
        badge.text = mode.iconEmoji;
        badge.fill = badgeSlate;
        return badge;
    }
    switch (*builtIn) {
    case FormatMode::Standard:
    case FormatMode::Auto: return std::nullopt;
    // The fields are given in the order rectangle, fill, symbol, text. A badge has either a symbol
    // or a text, and paintBadge prefers the symbol.
    case FormatMode::Mail: badge = {{}, badgeBlue, QStringLiteral("envelope.fill"), {}}; break;
    case FormatMode::Chat: badge = {{}, badgeTeal, QStringLiteral("bubble.left.fill"), {}}; break;
    case FormatMode::Memo: badge = {{}, badgeAmber, QStringLiteral("note.text"), {}}; break;
    case FormatMode::Meeting: badge = {{}, badgeIndigo, QStringLiteral("list.bullet.clipboard"), {}}; break;
    case FormatMode::Todo: badge = {{}, badgeGreen, QStringLiteral("checklist"), {}}; break;
    case FormatMode::Prompt: badge = {{}, badgePurple, QStringLiteral("sparkles"), {}}; break;
    case FormatMode::Numbers: badge = {{}, badgeSlate, {}, QStringLiteral("123")}; break;
    }
    return badge;
}

} // namespace

// MARK: - Layout

double WaveformPanelLayout::barHeight(float level)
{
    // The floor of 3 equals the bar's width, so a silent bar shows as a round dot instead of
    // vanishing. A level of 0.5 gives 12; 0.1 would give 2.4 and becomes 3.
    return std::max(double(level) * kMeterHeight, 3.0);
}

// Five swings of 0.4 s between 0.3 and 1.0, the even ones rising and the odd ones falling. The
// fifth rises, so the ring reaches 1.0 at 2 s and stays there without a jump. At 0.6 s it is
// halfway down swing 1: 1.0 − 0.7 · 0.5 = 0.65.
double WaveformPanelLayout::noticeRingOpacity(double seconds)
{
    if (seconds <= 0)
        return 0.3;
    if (seconds >= 2.0)
        return 1.0;
    static const QEasingCurve easeInOut(QEasingCurve::InOutQuad);
    const int swing = int(seconds / 0.4);
    const double eased = easeInOut.valueForProgress((seconds - swing * 0.4) / 0.4);
    return swing % 2 == 0 ? 0.3 + 0.7 * eased : 1.0 - 0.7 * eased;
}

// Centred, 24 above the bottom of the available area. It moves to the top only if the bottom place
// covers the window to avoid and the top place does not; if both would cover it, the bottom wins.
// On a 1920 × 1080 area a 600 × 100 panel goes to (660, 956), or to (660, 24) at the top.
QPoint WaveformPanelLayout::origin(const QRect& available, const QSize& panel, const QRect& avoid)
{
    const int x = available.x() + (available.width() - panel.width()) / 2;
    const int bottom = available.y() + available.height() - 24 - panel.height();
    const int top = available.y() + 24;
    if (!avoid.isEmpty() && QRect(QPoint(x, bottom), panel).intersects(avoid)
        && !QRect(QPoint(x, top), panel).intersects(avoid))
        return {x, top};
    return {x, bottom};
}

// Works out the whole picture from the model's state without touching the window. Sizes come
// first, since the capsule is centred by its total width; only then can the items be placed from
// its left edge. The view draws from the result and measures little itself.
WaveformPanelLayout WaveformPanelLayout::of(const WaveformPanelModel& model)
{
    using Kind = WaveformPanelPhase::Kind;
    using namespace WaveformPanelColors;
    WaveformPanelLayout layout;
    const WaveformPanelPhase& phase = model.phase();
    const QFontMetricsF metrics(VeskaroFont::panelText());

    switch (phase.kind) {
    case Kind::Recording:
        layout.symbol = QStringLiteral("mic.fill");
        // The highlight does more than tint the symbol: it also makes the symbol larger and turns
        // the shadow into a coloured glow. A recording in any other style has none.
        if (model.style() == WaveformPanelStyle::Prominent)
            layout.highlight = recordingAccent;
        break;
    case Kind::Processing: layout.symbol = QStringLiteral("waveform"); break;
    case Kind::Notice:
        layout.symbol = QStringLiteral("exclamationmark.triangle.fill");
        layout.highlight = noticeAccent;
        break;
    case Kind::Confirmation:
        layout.symbol = QStringLiteral("checkmark.circle.fill");
        layout.highlight = confirmationAccent;
        break;
    }
    layout.symbolSize = layout.highlight ? 15 : 13;

    // Widths and heights of the row's items, left to right.
    layout.privacyBadge.fill = model.privacy().isOnDevice() ? badgeOnDevice : badgeCloud;
    layout.privacyBadge.symbol = model.privacy().isOnDevice() ? QStringLiteral("lock.fill") : QStringLiteral("cloud.fill");
    if (model.formatMode().id != QLatin1String("standard"))
        layout.formatBadge = formatBadgeFor(model.formatMode());
    double formatBadgeWidth = 0;
    if (layout.formatBadge) {
        formatBadgeWidth = kBadgeSide;
        // A text badge is as wide as its text plus 4 on each side, but never narrower than the
        // square a symbol gets.
        if (!layout.formatBadge->text.isEmpty())
            formatBadgeWidth = std::max(kBadgeSide, QFontMetricsF(textBadgeFont()).horizontalAdvance(layout.formatBadge->text) + 8);
    }
    const double badgesWidth = kBadgeSide + (layout.formatBadge ? kBadgeGap + formatBadgeWidth : 0);
    const double symbolWidth = layout.symbolSize + 2;

    // A notice or confirmation hides the live text even if the model still holds some, which
    // leaves the row to the message.
    const bool hasLive = !model.liveText().isEmpty() && phase.kind != Kind::Notice && phase.kind != Kind::Confirmation;
    if (hasLive)
        layout.liveTextHeight = wrappedHeight(model.liveText());
    // Only the visible part is capped. The full height stays in the layout, because the drawing
    // needs both to show the end of the text.
    const double liveHeight = std::min(layout.liveTextHeight, kLiveMaxHeight);

    double contentWidth = 0;
    double contentHeight = 0;
    double mainWidth = 0;
    double mainHeight = 0;
    switch (phase.kind) {
    case Kind::Recording:
        mainWidth = kMeterWidth;
        mainHeight = kMeterHeight;
        break;
    case Kind::Processing:
        // A step text wider than the maximum keeps this width and is shortened with an ellipsis
        // when drawn.
        mainWidth = std::clamp(metrics.horizontalAdvance(phase.text), kStepMin, kStepMax);
        mainHeight = 24;
        break;
    case Kind::Notice:
    case Kind::Confirmation: {
        // Rounded up so that a fraction of a pixel can't cut the last character.
        const double natural = std::ceil(metrics.horizontalAdvance(phase.text));
        if (natural <= kNoticeMaxWidth) {
            mainWidth = natural;
            mainHeight = metrics.height();
            break;
        }
        // As many lines as fit above the bottom padding, the capsule's own
        // padding and a small gap at the top of the window.
        const double room = kFrame.height() - kFramePadY - 2 - 2 * kCapsulePadY;
        // Whole lines only, so the height cap below never leaves half a line showing; at least one
        // line is kept however large the font is.
        const int lines = std::max(1, int(room / metrics.lineSpacing()));
        const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, kNoticeMaxWidth, 1e6),
                                                    Qt::TextWordWrap | Qt::AlignLeft, phase.text);
        // Wrapped lines are often shorter than the limit, so the capsule shrinks to the longest
        // one.
        mainWidth = std::ceil(std::min(wrapped.width(), kNoticeMaxWidth));
        mainHeight = std::min(wrapped.height(), lines * metrics.lineSpacing());
        // Tells paintCapsule to wrap and clip the text; otherwise it draws a single line.
        layout.messageWraps = true;
        break;
    }
    }
    contentWidth = mainWidth + (hasLive ? kRowGap + kLiveWidth : 0);
    contentHeight = std::max(mainHeight, hasLive ? liveHeight : 0.0);

    // The gaps here must match the steps of x below, or the items would run past the capsule's
    // padding. A plain recording without format badge or live text gives 22 + 8 + 15 + 8 + 148 =
    // 201, so a capsule of 229 × 40 with its padding.
    const double rowWidth = badgesWidth + kRowGap + symbolWidth + kRowGap + contentWidth;
    const double rowHeight = std::max({kBadgeSide, layout.symbolSize, contentHeight});
    const double capsuleWidth = rowWidth + 2 * kCapsulePadX;
    const double capsuleHeight = rowHeight + 2 * kCapsulePadY;
    // The bottom edge is fixed at the padding above the frame's end, so a taller row grows
    // upwards.
    layout.capsule = QRectF((kFrame.width() - capsuleWidth) / 2, kFrame.height() - kFramePadY - capsuleHeight,
                            capsuleWidth, capsuleHeight);

    // Place the items, each centred on the row's middle line.
    const double midY = layout.capsule.center().y();
    double x = layout.capsule.left() + kCapsulePadX;
    // Returns the next item's rectangle and moves x past it, so the calls must come in
    // left-to-right order, with the gaps added between them.
    const auto place = [&](double width, double height) {
        const QRectF rect(x, midY - height / 2, width, height);
        x += width;
        return rect;
    };
    layout.privacyBadge.rect = place(kBadgeSide, kBadgeSide);
    if (layout.formatBadge) {
        x += kBadgeGap;
        layout.formatBadge->rect = place(formatBadgeWidth, kBadgeSide);
    }
    x += kRowGap;
    layout.symbolRect = place(symbolWidth, layout.symbolSize);
    x += kRowGap;
    const QRectF main = place(mainWidth, mainHeight);
    // Just one of the three rectangles is filled, the one that paintCapsule reads in the same
    // phase.
    switch (phase.kind) {
    case Kind::Recording: layout.meter = main; break;
    case Kind::Processing: layout.stepText = main; break;
    case Kind::Notice:
    case Kind::Confirmation: layout.message = main; break;
    }
    if (hasLive) {
        x += kRowGap;
        layout.liveText = place(kLiveWidth, liveHeight);
    }
    return layout;
}

// MARK: - Window

WaveformPanelView::WaveformPanelView(WaveformPanelModel& model, WindowShape::CompositingProbe compositing)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint)
    , m_model(model), m_compositingProbe(std::move(compositing))
{
    // Together with the window flags, these let the panel appear over another program without
    // taking its keyboard focus or its clicks. The translucent background gives the area around
    // the capsule an alpha channel, which the glow needs.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The window keeps one size; the capsule alone changes size inside it, so an animation never
    // resizes the window.
    setFixedSize(WaveformPanelLayout::kFrame);
    setWindowTitle(QStringLiteral("Veskaro"));

    m_resize.setDuration(150);
    m_resize.setEasingCurve(QEasingCurve::OutCubic);
    // Each step moves just the drawn capsule; the layout already holds the final state. The mask
    // has to follow, or without compositing the window would keep the old shape while the drawing
    // changes.
    connect(&m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_drawnCapsule = value.toRectF();
        shapeWindow();
        update();
    });
    m_pulseTimer.setInterval(33);
    connect(&m_pulseTimer, &QTimer::timeout, this, [this] {
        // Once the timer is stopped the ring is drawn at full opacity, so the update below still
        // matters on this last tick: it paints the steady ring.
        if (m_pulseClock.elapsed() >= 2000)
            m_pulseTimer.stop();
        update();
    });
    connect(&m_model, &WaveformPanelModel::changed, this, &WaveformPanelView::modelChanged);
    // The meter scrolls 30 times a second: only its strip is redrawn.
    connect(&m_model, &WaveformPanelModel::barsChanged, this, [this] {
        // Outside recording the layout has no meter to redraw. The strip is widened by 1 and
        // rounded outwards to take in the smoothed edges of the bars.
        if (m_model.phase().kind == WaveformPanelPhase::Kind::Recording)
            update(m_layout.meter.adjusted(-1, -1, 1, 1).toAlignedRect());
    });
    // The first state is taken over directly, so nothing animates before a change has come in.
    m_layout = WaveformPanelLayout::of(m_model);
    m_drawnCapsule = m_layout.capsule;
    m_hadLiveText = m_layout.liveText.has_value();
}

WaveformPanelView::~WaveformPanelView() = default;

// Picks the screen of this program's focused window. That is null while another program has the
// focus, and then the primary screen is used, or failing that the first one listed.
void WaveformPanelView::placeAndShow()
{
    QScreen* screen = nullptr;
    if (QWindow* focused = QGuiApplication::focusWindow())
        screen = focused->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    // A window of this program in use keeps its buttons visible (the
    // checklist's 閉じる sits at the bottom of the screen).
    QRect avoid;
    // The rectangle stays empty when no window of this program is active, and origin then keeps
    // the bottom place.
    if (QWidget* active = QApplication::activeWindow(); active && active != this)
        avoid = active->frameGeometry();
    if (screen)
        move(WaveformPanelLayout::origin(screen->availableGeometry(), size(), avoid));
    // Asked at each show: a compositing manager may have come or gone.
    m_compositing = WindowShape::compositing(m_compositingProbe);
    // Needs the compositing answer from just above, and runs before show() so the window doesn't
    // first appear as a full rectangle.
    shapeWindow();
    show();
}

// Run after each change of the drawn capsule and at each show. Under a compositing manager
// transparency does the shaping, and a mask left from an earlier show is removed, since it would
// cut off the glow.
void WaveformPanelView::shapeWindow()
{
    if (m_compositing) {
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    // Nothing composites: the window is the capsule (its glow is left out).
    const QRegion shape = WindowShape::roundedRegion(m_drawnCapsule, m_drawnCapsule.height() / 2);
    // The mask is set only when it differs, which spares the window system a call for changes that
    // leave the capsule alone.
    if (mask() != shape)
        setMask(shape);
}

void WaveformPanelView::modelChanged()
{
    const WaveformPanelLayout next = WaveformPanelLayout::of(m_model);
    const bool hasLive = next.liveText.has_value();
    // Stopping leaves the drawn capsule where the animation had got to, so a new one starts from
    // there without a jump.
    m_resize.stop();
    // The capsule animates only when the live text appears or goes away while the panel is on
    // screen. Any other change takes the new size at once, and also ends an animation that was
    // still running.
    if (hasLive != m_hadLiveText && isVisible()) {
        m_resize.setStartValue(m_drawnCapsule);
        m_resize.setEndValue(next.capsule);
        m_resize.start();
    } else {
        m_drawnCapsule = next.capsule;
    }
    m_hadLiveText = hasLive;
    m_layout = next;
    shapeWindow();

    const bool noticeRing = m_model.phase().kind == WaveformPanelPhase::Kind::Notice;
    // The pulse starts on entering a notice. A second notice straight after the first changes the
    // text but does not pulse again.
    if (noticeRing && !m_noticeRing) {
        m_pulseClock.start();
        m_pulseTimer.start();
    } else if (!noticeRing) {
        m_pulseTimer.stop();
    }
    m_noticeRing = noticeRing;
    update();
}

// MARK: - Drawing

void WaveformPanelView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps a redraw to the part asked for, so a meter tick repaints its strip and not the glow
    // around the capsule.
    p.setClipRegion(event->region());
    // Source mode replaces the old pixels with transparent ones. In the normal mode painting with
    // transparent changes nothing, and the translucent glow would grow darker with each redraw.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(event->rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    paintCapsule(p);
}

// Paints from back to front: glow, black body, ring, then the items clipped to the capsule. It
// uses the drawn capsule for the outline and the layout for the items; the two differ only during
// an animation.
void WaveformPanelView::paintCapsule(QPainter& p) const
{
    using Kind = WaveformPanelPhase::Kind;
    const WaveformPanelLayout& l = m_layout;
    const QRectF capsule = m_drawnCapsule;

    // Shadow (a glow in the accent colour when there is one), offset 2 down.
    const QColor shadowColor = l.highlight ? *l.highlight : QColor(0, 0, 0);
    const double shadowAlpha = l.highlight ? 0.5 : 0.35;
    const int radius = l.highlight ? 12 : 8;
    p.setPen(Qt::NoPen);
    // Capsules are laid over each other from the largest inwards, each more opaque than the last,
    // which imitates a blur. With radius 12 the alpha at k = 2 is 0.5 · 0.846² · 0.35, about
    // 0.125. The outermost reaches 6 out and 2 down, so 8 below the capsule, within the frame's
    // padding of 10.
    for (int k = radius; k >= 1; k -= 2) {
        QColor c = shadowColor;
        const double falloff = 1.0 - double(k) / (radius + 1);
        c.setAlphaF(float(shadowAlpha * falloff * falloff * 0.35));
        p.setBrush(c);
        p.drawPath(capsulePath(capsule.translated(0, 2).adjusted(-k / 2.0, -k / 2.0, k / 2.0, k / 2.0)));
    }

    // Opaque: under a compositing manager a see-through capsule lets the
    // window beneath show through the text.
    p.setBrush(QColor(0, 0, 0));
    p.drawPath(capsulePath(capsule));

    // Ring.
    QPen ring(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    ring.setMiterLimit(10);
    QRectF ringRect = capsule;
    switch (m_model.phase().kind) {
    case Kind::Notice: {
        QColor c = WaveformPanelColors::noticeAccent;
        c.setAlphaF(float(m_pulseTimer.isActive() ? WaveformPanelLayout::noticeRingOpacity(m_pulseClock.elapsed() / 1000.0)
                                                  : 1.0));
        ring.setColor(c);
        ring.setWidthF(2);
        break;
    }
    case Kind::Confirmation:
        ring.setColor(WaveformPanelColors::confirmationAccent);
        ring.setWidthF(2);
        break;
    case Kind::Recording:
        if (m_model.style() == WaveformPanelStyle::Prominent) {
            ring.setColor(WaveformPanelColors::recordingAccent);
            ring.setWidthF(3);
            ringRect = capsule.adjusted(1.5, 1.5, -1.5, -1.5); // inside the outline
            break;
        }
        // A recording that is not prominent gets the same faint ring as processing.
        [[fallthrough]];
    case Kind::Processing: {
        QColor c(255, 255, 255);
        c.setAlphaF(0.12f);
        ring.setColor(c);
        ring.setWidthF(1);
        break;
    }
    }
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawPath(capsulePath(ringRect));

    // While the capsule animates, the row's items sit at its leading edge
    // and end at its outline: nothing is drawn off its background.
    p.save();
    // Intersecting keeps the clip to the redrawn region; replacing it would let the items paint
    // outside the part that was cleared.
    p.setClipPath(capsulePath(capsule), Qt::IntersectClip);
    // Moves the row from its final place to the animated capsule's left edge and middle line. At
    // rest both offsets are 0.
    p.translate(capsule.left() - l.capsule.left(), capsule.center().y() - l.capsule.center().y());
    paintBadge(p, l.privacyBadge);
    if (l.formatBadge)
        paintBadge(p, *l.formatBadge);
    QColor symbolInk = l.highlight ? *l.highlight : QColor(255, 255, 255, int(std::lround(0.9 * 255)));
    drawPanelSymbol(p, l.symbol, l.symbolRect, symbolInk);

    const QFont& font = VeskaroFont::panelText();
    // Set after the badges, because a text badge leaves its own bold font on the painter.
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const auto white = [](double opacity) { return QColor(255, 255, 255, int(std::lround(opacity * 255))); };
    switch (m_model.phase().kind) {
    case Kind::Recording: {
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.9));
        const auto& bars = m_model.bars();
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const double h = WaveformPanelLayout::barHeight(bars[i]);
            // Bars start every 5 units and grow up and down from the meter's middle line.
            const QRectF bar(l.meter.left() + double(i) * (kBarWidth + kBarGap), l.meter.center().y() - h / 2, kBarWidth, h);
            p.drawRoundedRect(bar, kBarWidth / 2, kBarWidth / 2);
        }
        break;
    }
    case Kind::Processing:
        p.setPen(white(0.9));
        p.drawText(l.stepText, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(m_model.phase().text, Qt::ElideRight, l.stepText.width()));
        break;
    case Kind::Notice:
    case Kind::Confirmation:
        p.setPen(white(0.95));
        if (l.messageWraps) {
            p.save();
            // The text gets unlimited height and the clip cuts it at the lines the layout allowed.
            // It is aligned to the top, so a message that is too long loses its end and keeps its
            // beginning.
            p.setClipRect(l.message, Qt::IntersectClip);
            p.drawText(QRectF(l.message.topLeft(), QSizeF(l.message.width(), 1e6)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       m_model.phase().text);
            p.restore();
        } else {
            p.drawText(l.message, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_model.phase().text);
        }
        break;
    }
    if (l.liveText) {
        // Bottom-aligned in its window: a long transcript shows its last lines.
        p.save();
        p.setClipRect(*l.liveText, Qt::IntersectClip);
        // Dimmed during processing, so the step text stands out beside it.
        p.setPen(white(m_model.phase().kind == Kind::Processing ? 0.5 : 0.9));
        // The text's top may lie above its window. Text 90 high in the 54-high window starts 36
        // above it, and the clip hides that part.
        const QRectF text(l.liveText->left(), l.liveText->bottom() - l.liveTextHeight, kLiveWidth, l.liveTextHeight);
        p.drawText(text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_model.liveText());
        p.restore();
    }
    p.restore();
}

void WaveformPanelView::paintBadge(QPainter& p, const WaveformPanelLayout::Badge& badge) const
{
    p.setPen(Qt::NoPen);
    p.setBrush(badge.fill);
    p.drawRoundedRect(badge.rect, 5, 5);
    if (!badge.symbol.isEmpty()) {
        // The inset of 5 leaves a 12 × 12 symbol in the 22 × 22 badge.
        drawPanelSymbol(p, badge.symbol, badge.rect.adjusted(5, 5, -5, -5), Qt::white);
        return;
    }
    p.setPen(Qt::white);
    p.setFont(textBadgeFont());
    p.drawText(badge.rect, Qt::AlignCenter, badge.text);
}

} // namespace veskaro
