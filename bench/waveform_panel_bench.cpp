// SPDX-License-Identifier: MIT
// The recording panel's meter while recording, on the real display at its
// real rate: how many redraws it makes and what share of one core they take
// (the goal is 2 %). Run in the headless session (bench/run_in_session.sh)
// or on a desktop; offscreen it measures no real drawing.
#include <benchmark/benchmark.h>

#include <ctime>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

#include "app/recording_panel/waveform_panel_controller.h"
#include "core/kit/clock.h"
#include "ui/recording_panel/waveform_panel_view.h"

namespace veskaro {
namespace {

void BM_RecordingAnimation(benchmark::State& state)
{
    WaveformPanelView* view = nullptr;
    RealClock clock;
    WaveformPanelController panel(clock, [&view](WaveformPanelModel& model) {
        auto v = std::make_unique<WaveformPanelView>(model);
        view = v.get();
        return v;
    });
    panel.show(WaveformPanelPhase::recording());
    QElapsedTimer showing;
    showing.start();
    while (!(view && view->windowHandle() && view->windowHandle()->isExposed()) && showing.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!(view && view->windowHandle() && view->windowHandle()->isExposed())) {
        state.SkipWithError("the panel was not shown");
        return;
    }
    int paints = 0;
    QObject::connect(&panel.model(), &WaveformPanelModel::barsChanged, [&] {
        ++paints;
        panel.model().setTarget(float((paints * 37) % 100) / 100.0f);
    });
    double cpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const std::clock_t cpuStart = std::clock();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        cpuSeconds += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        wallSeconds += double(wall.elapsed()) / 1000.0;
    }
    state.counters["redraws_per_s"] = double(paints) / wallSeconds;
    state.counters["percent_of_one_core"] = 100.0 * cpuSeconds / wallSeconds;
    panel.hide();
}
BENCHMARK(BM_RecordingAnimation)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace veskaro

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
