// SPDX-License-Identifier: MIT
// The dictionary window's model on a large dictionary: opening 10,000 rules
// (goal: under 300 ms, load and first display order together), the display
// order that a change of sort order computes, and one autosave write.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/dictionary_editor_model.h"
#include "core/kit/clock.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;

struct LargeDictionary {
    QTemporaryDir dir;
    FakeUserDefaults defaults;
    VirtualClock storeClock;
    UserDictionary store{dir.path() + QStringLiteral("/dictionary.json"), defaults, storeClock};

    LargeDictionary()
    {
        UserDictionary::File file;
        const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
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
    for (auto _ : state) {
        DictionaryEditorModel model(clock, large.store);
        model.load();
        model.freezeNewestFirstOrder();
        benchmark::DoNotOptimize(model.displayedRuleIds());
    }
}
BENCHMARK(BM_OpenTenThousandRules)->Unit(benchmark::kMillisecond);

void BM_KanaOrderOfTenThousandRules(benchmark::State& state)
{
    LargeDictionary large;
    VirtualClock clock;
    DictionaryEditorModel model(clock, large.store);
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
    DictionaryEditorModel model(clock, large.store);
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
