// SPDX-License-Identifier: MIT
// Every text stage of a finished dictation, in the finish task's order, on a
// 2,000-character dictation that gives each stage work to do; then the same
// on the formatted path with a large compiled user dictionary, applied before
// and after formatting (goal: 2 ms with 1,200 rules), and the look at the
// dictionary file each dictation takes before them to notice a change made
// behind the program's back.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "core/dictionary/compiled_dictionary.h"
#include "core/dictionary/compiled_dictionary_keeper.h"
#include "core/dictionary/regex_guard.h"
#include "core/kit/user_content_notifications.h"
#include "core/kit/text.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/dropped_number_rescue.h"
#include "core/text/newline_normalizer.h"
#include "platform/testing/fake_user_defaults.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString dictation()
{
    const QString blocks[] = {
        u"今日の打ち合わせではかぎかっこ、新しい企画、かっことじについて話しました。"_s,
        u"進捗は50パーセントでびっくりマーク。次の議題は二十五円の値上げと三個の課題です。"_s,
        u"まるいち、まるに、まるさんの順に進めます。丸数字の四は来週です。アットマーク改行"_s,
        u"二〇二六年の予算は一万円増えて三点五倍になりました。番目の件は後で確認します。"_s,
        u"えーと、それから資料の一覧を共有してください。よろしくお願いします。"_s,
    };
    QString text;
    for (int i = 0; veskaro::text::characterCount(text) < 1960; ++i)
        text += blocks[i % 5];
    text += u"最後に笑顔の絵文字。"_s;
    return veskaro::text::prefixCharacters(text, 2000);
}

// The finish task's text work on the formatted path, the formatter standing
// in as the blank-line clean-up it runs on a whole-text result.
void runChain(benchmark::State& state, const std::function<QString(const QString&)>& applyDictionary)
{
    using namespace veskaro;
    const QString input = dictation();
    const DictationTextChain::Settings settings;
    const DictationTextChain::Neighbours neighbours{
        .matchSnippet = [](const QString&) -> std::optional<QString> { return std::nullopt; },
        .applyDictionary = applyDictionary,
        .resolveMode = {}, // the standard mode
    };
    const QDateTime now(QDate(2026, 1, 5), QTime(0, 7), QTimeZone::utc());
    const QTimeZone zone("Asia/Tokyo");
    for (auto _ : state) {
        benchmark::DoNotOptimize(DroppedNumberRescue::hasDroppedNumber(input));
        const auto prepared = DictationTextChain::prepare(input, settings, neighbours, now, zone);
        const QString formatted = NewlineNormalizer::collapseSpuriousBlankLines(prepared.text, input);
        benchmark::DoNotOptimize(
            DictationTextChain::finish(prepared, formatted, /*wasFormatted=*/true, settings, neighbours));
    }
    state.counters["characters"] = double(text::characterCount(input));
}

void BM_AllStagesInOrder(benchmark::State& state)
{
    runChain(state, [](const QString& text) { return text; });
}
BENCHMARK(BM_AllStagesInOrder)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// Five plain rules in six; a few of them hit words of the dictation, as a
// user's corrections do, the rest are words it does not hold.
QList<veskaro::UserDictionary::Rule> ruleSet(int count)
{
    using Rule = veskaro::UserDictionary::Rule;
    const std::pair<QString, QString> hits[] = {
        {u"打ち合わせ"_s, u"打合せ"_s}, {u"議題"_s, u"アジェンダ"_s},   {u"共有"_s, u"シェア"_s},
        {u"資料"_s, u"ドキュメント"_s}, {u"来週"_s, u"翌週"_s},         {u"確認"_s, u"チェック"_s},
        {u"予算"_s, u"バジェット"_s},   {u"進捗"_s, u"進捗状況"_s},     {u"課題"_s, u"タスク"_s},
        {u"よろしくお願いします"_s, u"よろしくお願いいたします"_s},
    };
    const int regexCount = count / 6;
    const int plainCount = count - regexCount;
    QList<Rule> rules;
    for (int k = 0; k < plainCount; ++k) {
        if (k % (plainCount / 10) == 0 && k / (plainCount / 10) < 10) {
            const auto& [pattern, replacement] = hits[k / (plainCount / 10)];
            rules.append(Rule{pattern, replacement, {}, {}, {}, {}, {}});
        } else {
            rules.append(Rule{u"語句%1"_s.arg(k), u"置換%1"_s.arg(k), {}, {}, {}, {}, {}});
        }
    }
    // Typical user patterns: numbers with units, anchored fillers, alternations.
    for (int k = 0; k < regexCount; ++k) {
        QString pattern;
        switch (k % 4) {
        case 0: pattern = u"(\\d+)円%1"_s.arg(k); break;
        case 1: pattern = u"^えー%1"_s.arg(k); break;
        case 2: pattern = u"(会議|打ち合わせ)%1"_s.arg(k); break;
        default: pattern = u"製品[A-Z]%1"_s.arg(k); break;
        }
        rules.append(Rule{pattern, u"$0"_s, true, {}, {}, {}, {}});
    }
    return rules;
}

void BM_FormattedPathWithDictionary(benchmark::State& state)
{
    using namespace veskaro;
    RealClock clock;
    RegexGuard guard(clock);
    runChain(state, CompiledDictionary::applier(std::make_shared<const CompiledDictionary>(ruleSet(int(state.range(0))), guard)));
    state.counters["rules"] = double(state.range(0));
}
BENCHMARK(BM_FormattedPathWithDictionary)
    ->Arg(1200)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// Building the compiled dictionary, as after each change of the file: the
// patterns' verdicts already known (warm), or judged for the first time in
// this process (cold).
void BM_CompileDictionary(benchmark::State& state)
{
    const auto rules = ruleSet(int(state.range(0)));
    veskaro::RealClock clock;
    veskaro::RegexGuard guard(clock);
    for (auto _ : state)
        benchmark::DoNotOptimize(veskaro::CompiledDictionary(rules, guard));
}
BENCHMARK(BM_CompileDictionary)->Arg(1200)->Arg(10'000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_CompileDictionaryCold(benchmark::State& state)
{
    const auto rules = ruleSet(int(state.range(0)));
    veskaro::RealClock clock;
    for (auto _ : state) {
        veskaro::RegexGuard guard(clock);
        benchmark::DoNotOptimize(veskaro::CompiledDictionary(rules, guard));
    }
}
BENCHMARK(BM_CompileDictionaryCold)->Arg(1200)->Arg(10'000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// What a dictation pays before its text stages when the file is unchanged:
// one look at the file, no read and no compilation.
void BM_DictionaryUnchangedBeforeADictation(benchmark::State& state)
{
    using namespace veskaro;
    QTemporaryDir dir;
    FakeUserDefaults defaults;
    UserContentNotifications notifications;
    RealClock clock;
    RegexGuard guard(clock);
    const UserDictionary store(dir.path() + u"/dictionary.json"_s, defaults, clock, notifications);
    if (!store.save(UserDictionary::File{ruleSet(int(state.range(0))), {}, {}})) {
        state.SkipWithError("could not write the dictionary");
        return;
    }
    CompiledDictionaryKeeper keeper(store, clock, guard);
    for (auto _ : state)
        benchmark::DoNotOptimize(keeper.current());
    state.counters["rules"] = double(state.range(0));
}
BENCHMARK(BM_DictionaryUnchangedBeforeADictation)
    ->Arg(1200)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
