// SPDX-License-Identifier: MIT
// The floating recording panel's window and drawing: a dark capsule near the
// bottom of the screen with the privacy and mode badges, the phase symbol and
// the phase's content (the level meter and live transcript, the step, or a
// notice of up to three lines), ringed in orange for notices, green for confirmations and
// orange while recording in the prominent look. Frameless, see-through beside
// the capsule (the capsule itself is opaque, so no window beneath shows
// through its text), above other windows, never focused, and transparent to
// the mouse.
#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QFont>
#include <QRectF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include "app/recording_panel/waveform_panel_controller.h"
#include "ui/common/window_shape.h"

namespace veskaro {

namespace WaveformPanelColors {
inline const QColor badgeBlue{55, 138, 221};
inline const QColor badgeTeal{29, 158, 117};
inline const QColor badgeAmber{186, 117, 23};
inline const QColor badgePurple{127, 119, 221};
inline const QColor badgeSlate{85, 96, 112};
inline const QColor badgeGreen{47, 168, 79};
inline const QColor badgeIndigo{24, 95, 165};
inline const QColor badgeOnDevice{47, 158, 68};
inline const QColor badgeCloud{58, 123, 213};
inline const QColor noticeAccent{255, 179, 46};
inline const QColor confirmationAccent{74, 212, 123};
inline const QColor recordingAccent = noticeAccent;
} // namespace WaveformPanelColors

// Where everything goes, in the panel's 720 × 124 frame. The capsule sits at
// its bottom; the height is there for the longest notice the program shows
// (a time-out's reason and what to try: four lines), and is transparent above
// a shorter capsule.
struct WaveformPanelLayout {
    static constexpr QSize kFrame{720, 124};

    struct Badge {
        QRectF rect;
        QColor fill;
        QString symbol; // an icon badge
        QString text;   // a text badge
    };

    QRectF capsule;
    Badge privacyBadge;
    std::optional<Badge> formatBadge;
    QString symbol;
    QRectF symbolRect;
    double symbolSize = 13;
    std::optional<QColor> highlight;
    QRectF meter;            // recording
    QRectF stepText;         // processing
    QRectF message;          // notice, confirmation
    bool messageWraps = false; // a notice too long for one line of the panel
    std::optional<QRectF> liveText; // the visible window onto the transcript
    double liveTextHeight = 0;      // the whole wrapped transcript

    [[nodiscard]] static WaveformPanelLayout of(const WaveformPanelModel& model);
    // A bar's height in the meter: level × 24, at least 3.
    [[nodiscard]] static double barHeight(float level);
    // The notice ring's opacity t seconds after it came on screen: five
    // 0.4 s ease-in-out swings between 0.3 and 1.0, resting at 1.0.
    [[nodiscard]] static double noticeRingOpacity(double seconds);
    // The panel's top-left corner: centred, its bottom edge 24 above the
    // bottom of the screen's available area; 24 below its top instead when
    // the bottom would cover `avoid` (the program's own window in use, whose
    // buttons sit at its bottom) and the top would not.
    [[nodiscard]] static QPoint origin(const QRect& available, const QSize& panel, const QRect& avoid = {});
};

class WaveformPanelView final : public QWidget, public WaveformPanelWindow {
    Q_OBJECT
public:
    explicit WaveformPanelView(WaveformPanelModel& model, WindowShape::CompositingProbe compositing = {});
    ~WaveformPanelView() override;

    // WaveformPanelWindow
    bool isOnScreen() const override { return isVisible(); }
    void placeAndShow() override;
    void orderOut() override { hide(); }

    [[nodiscard]] const WaveformPanelLayout& currentLayout() const { return m_layout; }
    [[nodiscard]] QRectF drawnCapsule() const { return m_drawnCapsule; }
    [[nodiscard]] bool isPulsing() const { return m_pulseTimer.isActive(); }
    // False while no compositing manager runs: the window then takes the
    // capsule's shape, as its see-through parts would show black.
    [[nodiscard]] bool drawsWithCompositing() const { return m_compositing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged();
    void shapeWindow();
    void paintCapsule(QPainter& p) const;
    void paintBadge(QPainter& p, const WaveformPanelLayout::Badge& badge) const;

    WaveformPanelModel& m_model;
    WindowShape::CompositingProbe m_compositingProbe;
    WaveformPanelLayout m_layout;
    QRectF m_drawnCapsule;
    QVariantAnimation m_resize;
    bool m_hadLiveText = false;
    bool m_noticeRing = false;
    bool m_compositing = true;
    QElapsedTimer m_pulseClock;
    QTimer m_pulseTimer;
};

} // namespace veskaro
