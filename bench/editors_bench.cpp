// SPDX-License-Identifier: MIT
// The dictionary window's model on a large dictionary: opening 10,000 rules
// (goal: under 300 ms, load and first display order together, with the list
// adapter), one keystroke in a row of the list (goal: under 30 ms: the
// model's change and the list's new order), the display order that a change
// of sort order computes, and one autosave write, whole and the main
// thread's share when the disk work runs on a worker.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/editors/dictionary_editor_model.h"
#include "app/editors/dictionary_editor_tables.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/clock.h"
#include "core/kit/dates.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;

struct LargeDictionary {
    QTemporaryDir dir;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    VirtualClock storeClock;
    UserDictionary store{dir.path() + QStringLiteral("/dictionary.json"), defaults, storeClock, notifications};

    LargeDictionary()
    {
        UserDictionary::File file;
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), veskaro::dates::kUtc);
        for (int i = 0; i < 10'000; ++i)
            file.rules.append(Rule{QStringLiteral("ごにんしき%1").arg(i), QStringLiteral("正しい表記%1").arg(i % 977),
                                   std::nullopt, std::nullopt, std::nullopt, QStringLiteral("グループ"),
                                   start.addSecs(i * 37 % 50'000)});
        (void)store.save(file);
    }
};


void BM_OpenTenThousandRules(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    RegexGuard guard{clock};
    for (auto _ : state) {
        DictionaryEditorModel model(clock, large.store, guard);
        DictionaryRulesTable table(model);
        model.load();
        model.freezeNewestFirstOrder();
        table.refresh();
        benchmark::DoNotOptimize(table.rowCount());
    }
}
BENCHMARK(BM_OpenTenThousandRules)->Unit(benchmark::kMillisecond);

// One character typed into a replacement cell, in the given display order.
void BM_KeystrokeInTenThousandRules(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    RegexGuard guard{clock};
    DictionaryEditorModel model(clock, large.store, guard);
    model.writeInBackground();
    DictionaryRulesTable table(model);
    model.load();
    model.freezeNewestFirstOrder();
    model.setRuleSort(EditorSortOrder(state.range(0)));
    const QModelIndex cell = table.index(5'000, DictionaryRulesTable::Replacement);
    QString typed = table.data(cell, Qt::EditRole).toString();
    for (auto _ : state) {
        typed += QLatin1Char('x');
        table.setData(cell, typed, Qt::EditRole);
    }
    state.SetLabel(state.range(0) == int(EditorSortOrder::Kana) ? "kana order" : "newest first");
}
BENCHMARK(BM_KeystrokeInTenThousandRules)
    ->Arg(int(EditorSortOrder::NewestFirst))
    ->Arg(int(EditorSortOrder::Kana))
    ->Unit(benchmark::kMillisecond);

void BM_KanaOrderOfTenThousandRules(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    RegexGuard guard{clock};
    DictionaryEditorModel model(clock, large.store, guard);
    model.load();
    model.setRuleSort(EditorSortOrder::Kana);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.displayedRuleIds());
}
BENCHMARK(BM_KanaOrderOfTenThousandRules)->Unit(benchmark::kMillisecond);

void BM_EditAndSaveTenThousandRules(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    RegexGuard guard{clock};
    DictionaryEditorModel model(clock, large.store, guard);
    model.load();
    int n = 0;
    for (auto _ : state) {
        auto row = model.rules().first();
        row.replacement = QString::number(++n);
        model.updateRule(row);
        model.flush();
    }
}
BENCHMARK(BM_EditAndSaveTenThousandRules)->Unit(benchmark::kMillisecond);

// The delayed save as the window runs it: the time the main thread is held
// (taking the rows and handing the work over) until the edit is written.
void BM_BackgroundSaveMainThreadShare(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    RegexGuard guard{clock};
    DictionaryEditorModel model(clock, large.store, guard);
    model.writeInBackground();
    model.load();
    int n = 0;
    for (auto _ : state) {
        auto row = model.rules().first();
        row.replacement = QString::number(++n);
        model.updateRule(row);
        clock.advance(EditorAutosave::kDelay); // the worker starts here
        state.PauseTiming();
        model.autosave().waitForWrite();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BackgroundSaveMainThreadShare)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veskaro

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
