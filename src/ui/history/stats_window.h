// SPDX-License-Identifier: MIT
// The statistics window, "Veskaro 使用統計": time saved, counts and words for
// the chosen period; speed, streak, dictionary corrections, snippets, the
// privacy split and the engine and mode breakdowns for all history; and the
// assumed typing speed. Shows StatsModel's state and nothing else.
#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

#include "ui/common/single_window_host.h"

#include "app/history/stats_model.h"
#include "app/history/stats_text.h"

class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QVBoxLayout;

namespace veskaro {

// A horizontal share bar: a track with the leading part filled.
class ShareBar : public QWidget {
    Q_OBJECT
public:
    ShareBar(double share, QColor track, QColor fill, int height, QWidget* parent = nullptr);
    [[nodiscard]] double share() const { return m_share; }
    // The filled width for the current track width.
    [[nodiscard]] int fillWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share;
    QColor m_track;
    QColor m_fill;
};

class StatsWindow : public QWidget {
    Q_OBJECT
public:
    // `customModeName` names custom modes for the mode breakdown.
    StatsWindow(StatsModel::Services services, StatsText::CustomModeName customModeName, QWidget* parent = nullptr);
    ~StatsWindow() override;

    [[nodiscard]] StatsModel& model() const { return *m_model; }
    [[nodiscard]] StatsText::Period period() const { return m_period; }
    void setPeriod(StatsText::Period period);

    // How many tiles go in a row: as many as fit `available` pixels, then as
    // few as keep the same number of rows, so the last row is never a lone
    // tile where an even split exists (6 tiles: 3 + 3, never 5 + 1).
    [[nodiscard]] static int tileColumns(int tiles, int available);
    [[nodiscard]] int shownTileColumns() const { return m_tileColumns; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    [[nodiscard]] int tileArea() const;
    QWidget* makeHeadline(const HistoryStats& stats);
    QWidget* makeTiles(const HistoryStats& stats);
    QWidget* makePrivacy(const HistoryStats& stats);
    QWidget* makeBreakdown(const QString& title, const QList<StatsText::BreakdownItem>& items);
    QWidget* makeFooter();

    StatsModel* m_model;
    StatsText::CustomModeName m_customModeName;
    StatsText::Period m_period = StatsText::Period::Month;
    QStackedWidget* m_stack;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
    int m_tileColumns = 0;
};

using StatsWindowHost = SingleWindowHost<StatsWindow>;

} // namespace veskaro
