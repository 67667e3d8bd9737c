// SPDX-License-Identifier: MIT
// Every text stage of a finished dictation, in the finish task's order, on a
// 2,000-character dictation that gives each stage work to do.
#include <benchmark/benchmark.h>

#include "core/kit/text.h"
#include "core/text/dictation_text_chain.h"
#include "core/text/dropped_number_rescue.h"
#include "core/text/newline_normalizer.h"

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

void BM_AllStagesInOrder(benchmark::State& state)
{
    using namespace veskaro;
    const QString input = dictation();
    const DictationTextChain::Settings settings;
    const DictationTextChain::Neighbours neighbours{
        .matchSnippet = [](const QString&) -> std::optional<QString> { return std::nullopt; },
        .applyDictionary = [](const QString& text) { return text; },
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
BENCHMARK(BM_AllStagesInOrder)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
