// SPDX-License-Identifier: MIT
// The user dictionary on the road of every dictation: applying a large rule
// set to a long dictation (goal: under 5 ms median for 1,000 plain and 200
// regular-expression rules on 2,000 characters), and loading a large file
// (goal: under 100 ms for 10,000 rules).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/user_dictionary.h"
#include "core/kit/user_content_notifications.h"
#include "platform/testing/fake_user_defaults.h"
#include "user_rule_set.h"

namespace veskaro {
namespace {

using Rule = UserDictionary::Rule;

QString dictation()
{
    const QString sentence = QStringLiteral("今日の会議では新しい製品の価格を1500円から2000円に変更する案について話し合いました。");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    return text.left(2000);
}

void BM_ApplyRules(benchmark::State& state)
{
    const QList<Rule> rules = bench::userRuleSet(1000, 200);
    const QString text = dictation();
    RealClock clock;
    RegexGuard guard(clock);
    const CompiledDictionary compiled(rules, guard); // built once, when the file changed
    for (auto _ : state)
        benchmark::DoNotOptimize(compiled.apply(text));
}
BENCHMARK(BM_ApplyRules)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_LoadTenThousandRules(benchmark::State& state)
{
    QTemporaryDir dir;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    RealClock clock;
    const UserDictionary dict(dir.path() + QStringLiteral("/dictionary.json"), defaults, clock, notifications);
    UserDictionary::File file;
    const QDateTime t = QDateTime::currentDateTime();
    for (int k = 0; k < 10'000; ++k)
        file.rules.append(Rule{QStringLiteral("誤認識%1").arg(k), QStringLiteral("正しい表記%1").arg(k), k % 10 == 0,
                               QStringLiteral("メモ"), {}, QStringLiteral("仕事"), t});
    if (!dict.save(file)) {
        state.SkipWithError("could not write the dictionary");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(dict.load());
}
BENCHMARK(BM_LoadTenThousandRules)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
