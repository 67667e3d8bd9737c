// SPDX-License-Identifier: MIT
// From the final text to the text in a real Qt field, on the X server of the
// test session (scripts/test, or any Xvfb with the accessibility bus on):
//   BM_BareClipboardPaste  the floor: our clipboard write and Ctrl+V, nothing else
//   BM_InsertPaste         the inserter's whole path: focus analysis, borrow, paste
//   BM_TypeFortyCharacters exact typing of 40 Japanese characters
// Each reports the median and the 95th percentile in milliseconds of real time
// until the field shows the whole text.
#include <algorithm>
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>

#include "core/insertion/text_inserter.h"
#include "core/kit/clock.h"
#include "platform/linux/atspi/atspi_accessibility.h"
#include "platform/linux/x11/qt_pasteboard.h"
#include "platform/linux/x11/x11_keyboard_output.h"
#include "platform/linux/x11/x11_workspace.h"
#include "support/fields_window_process.h"

using namespace veskaro;
using namespace Qt::Literals::StringLiterals;

namespace {

// Measures the time from handing over a text until another process's field shows it, for a bare
// paste, the inserter's paste and simulated typing. The benchmarks share one Session, which owns
// the field window and the platform objects and is created on first use, after main() has made the
// QApplication. Each round empties the field, starts its timer, sends the text and waits for the
// field to hold exactly that text. The times go to the library as manual iteration times and to
// report() for the percentiles.
const QString kDictation = u"本日の打ち合わせでは、来週の発表資料について確認しました。担当は田中さんです。"_s;
const QString kForty = u"きょうは晴天、カタカナも漢字も🎌混ぜて打つ。\n二行目は改行のあとから始まる文"_s;

// The order of the members matters: the inserter is given the addresses of the five objects above
// it, so they must be constructed before it and destroyed after it.
struct Session {
    AtspiAccessibility accessibility;
    QtPasteboard pasteboard;
    X11KeyboardOutput keyboard;
    X11Workspace workspace;
    RealClock clock;
    TextInserter inserter{{&accessibility, &pasteboard, &keyboard, &workspace, &clock}};
    testing::FieldsWindow window{u"line"_s};

    Session()
    {
        (void)window.waitReady();
        // A ready window may not have the focus yet. This waits up to 5 s until the focused
        // element reported by the accessibility bus belongs to the window's process.
        testing::waitFor([this] {
            auto f = accessibility.focusedElement();
            return f.element && f.element->processId() == window.pid();
        }, 5000);
    }
    static Session& shared()
    {
        static Session s;
        return s;
    }
};

// Takes the samples by value, so sorting leaves the caller's list alone. With no samples it adds
// no counters.
void report(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    // Integer arithmetic picks the sample: of 30 it is index 28, the second slowest, and of 15 it
    // is index 14, the slowest.
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// Waits until the field is really empty. Otherwise the text left by the previous round, which is
// the same, would satisfy the next wait at once.
void clearField(Session& s, const QString& field)
{
    s.window.command("clear " + field.toUtf8());
    s.window.waitForText(field, QString());
}

void BM_BareClipboardPaste(benchmark::State& state)
{
    auto& s = Session::shared();
    s.window.command("focus line");
    std::vector<double> ms;
    for (auto _ : state) {
        clearField(s, u"line"_s);
        QElapsedTimer timer;
        timer.start();
        QGuiApplication::clipboard()->setText(kDictation);
        s.keyboard.pressPaste();
        const bool landed = s.window.waitForText(u"line"_s, kDictation);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        // elapsed is in milliseconds, while the library expects seconds.
        state.SetIterationTime(elapsed / 1000);
        if (!landed)
            state.SkipWithError("the paste did not land");
        ms.push_back(elapsed);
    }
    report(state, ms);
}

void BM_InsertPaste(benchmark::State& state)
{
    auto& s = Session::shared();
    s.window.command("focus line");
    std::vector<double> ms;
    for (auto _ : state) {
        clearField(s, u"line"_s);
        // Gives the inserter a known clipboard content to borrow and waits until it reads back,
        // before the timer starts, so that this preparation is not measured.
        QGuiApplication::clipboard()->setText(u"ユーザーのコピー"_s);
        testing::waitFor([] { return QGuiApplication::clipboard()->text() == u"ユーザーのコピー"_s; });
        QElapsedTimer timer;
        timer.start();
        const auto outcome = s.inserter.insert(kDictation);
        const bool landed = s.window.waitForText(u"line"_s, kDictation);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000);
        // The right text alone is not enough: if it arrived by another route than a paste, the
        // time would belong to a different path.
        if (!landed || outcome != TextInserter::Outcome::of(TextInserter::Outcome::Kind::Pasted))
            state.SkipWithError("the insertion did not paste");
        ms.push_back(elapsed);
        // The give-back at 0.8 s, so the next round borrows the user's copy again.
        testing::waitFor([] { return QGuiApplication::clipboard()->text() == u"ユーザーのコピー"_s; }, 3000);
    }
    report(state, ms);
}

void BM_TypeFortyCharacters(benchmark::State& state)
{
    auto& s = Session::shared();
    s.window.command("focus text");
    std::vector<double> ms;
    int exact = 0;
    for (auto _ : state) {
        clearField(s, u"text"_s);
        QElapsedTimer timer;
        timer.start();
        // The text contains a line break and an emoji that takes two UTF-16 units, so the typing
        // has to cope with more than plain characters.
        s.keyboard.type(kForty);
        const bool landed = s.window.waitForText(u"text"_s, kForty, 2000);
        const double elapsed = timer.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1000);
        // A text that does not arrive exactly lowers this count and does not end the benchmark;
        // 100 means that all runs were exact.
        exact += landed ? 1 : 0;
        ms.push_back(elapsed);
    }
    report(state, ms);
    state.counters["exact_runs"] = exact;
}

// Fixed iteration counts also fix how many samples report() gets: 30, 15 and 100.
BENCHMARK(BM_BareClipboardPaste)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertPaste)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeFortyCharacters)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Returns success, so a run without a display passes as having nothing to measure.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "text_insertion_bench needs an X server with the accessibility bus on\n");
        return 0;
    }
    // Set before the application is constructed, and over any existing value, because the keyboard
    // and workspace used here are X11 ones.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
