// SPDX-License-Identifier: MIT
// Snippets and learning: matching a long dictation against many snippets
// (goal: under 1 ms for 2,000 characters and 1,000 snippets), readings for a
// dictionary's hint words (goal: under 100 ms for 1,000 entries) and mining a
// long history for re-dictation suggestions (goal: under 1 s for 10,000
// dictations, run off the main thread).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/dictionary/regex_guard.h"
#include "core/dictionary/compiled_snippets.h"
#include "core/dictionary/compiled_snippets_keeper.h"
#include "core/text/japanese_reading.h"
#include "core/learning/suggestion_engine.h"
#include "core/kit/dates.h"

namespace veskaro {
namespace {

// Times four jobs on generated text: matching snippets, compiling them, reading words as hiragana
// and mining a history for suggestions. Each benchmark builds its input before its timing loop, so
// only the job itself is measured, and the results go to DoNotOptimize to keep the compiler from
// dropping the work. The input is the same on every run, which keeps results comparable. Nothing
// here shows a window, so main() creates a plain QCoreApplication.
QString dictation()
{
    const QString sentence = QStringLiteral("今日の会議では新しい製品の価格を1500円から2000円に変更する案について話し合いました。");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    return text.left(2000);
}

// The numbers make all thousand entries distinct. None of the numbered phrases occurs in the text
// of dictation(), so matching cannot end early on a hit.
QList<SnippetStore::Snippet> snippets()
{
    QList<SnippetStore::Snippet> out;
    for (int k = 0; k < 1000; ++k)
        out.append(SnippetStore::Snippet{QStringLiteral("あいさつ%1番").arg(k),
                                         QStringLiteral("いつもお世話になっております。%1").arg(k), std::nullopt,
                                         std::nullopt});
    return out;
}

// The dictation's path: the snippets compiled when the file changed.
void BM_SnippetMatchCompiled(benchmark::State& state)
{
    // Compiled once outside the loop; BM_SnippetCompile measures that cost separately.
    const CompiledSnippets compiled(snippets());
    const QString text = dictation();
    for (auto _ : state)
        benchmark::DoNotOptimize(compiled.match(text));
}
BENCHMARK(BM_SnippetMatchCompiled)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Compiling after a save, import or sync.
void BM_SnippetCompile(benchmark::State& state)
{
    const QList<SnippetStore::Snippet> list = snippets();
    // Each round constructs and destroys a whole compiled set, so releasing it is part of the
    // time.
    for (auto _ : state)
        benchmark::DoNotOptimize(CompiledSnippets(list));
}
BENCHMARK(BM_SnippetCompile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_ReadingsForAThousandEntries(benchmark::State& state)
{
    const QStringList stems{QStringLiteral("東京都"), QStringLiteral("会議室"), QStringLiteral("新製品"),
                            QStringLiteral("尾瑠弁電"), QStringLiteral("音声入力"), QStringLiteral("打ち合わせ"),
                            QStringLiteral("山田太郎"), QStringLiteral("営業部長"), QStringLiteral("見積書"),
                            QStringLiteral("議事録")};
    QStringList words;
    // Joins two stems, the last digit of k choosing the first and the tens digit the second: k =
    // 23 gives stems[3] + stems[2]. That makes 100 different words, each occurring ten times.
    for (int k = 0; k < 1000; ++k)
        words.append(stems[k % stems.size()] + stems[(k / stems.size()) % stems.size()]);
    // Without the reader there is nothing worth timing, so the benchmark reports an error before
    // its loop starts.
    if (!JapaneseReader::shared()) {
        state.SkipWithError("no MeCab dictionary");
        return;
    }
    // One iteration covers the whole list, so the reported time is for 1,000 words and not for
    // one.
    for (auto _ : state)
        for (const QString& word : words)
            benchmark::DoNotOptimize(JapaneseReading::hiragana(word));
}
BENCHMARK(BM_ReadingsForAThousandEntries)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MineTenThousandDictations(benchmark::State& state)
{
    const QDateTime t0(QDate(2026, 3, 1), QTime(9, 0), veskaro::dates::kUtc);
    const QStringList sentences{
        QStringLiteral("来週の月曜日に大阪支店でベスカロの説明会を開きます"),
        QStringLiteral("来週の月曜日に大阪支店でVeskaroの説明会を開きます"),
        QStringLiteral("明後日は名古屋の工場でオルベンデの新製品を発表します"),
        QStringLiteral("明後日は名古屋の工場で尾瑠弁電の新製品を発表します"),
        QStringLiteral("今日の議事録を共有フォルダに保存しておいてください"),
    };
    QList<HistoryRecord> records;
    // Records lie 40 s apart, so their second-resolution names stay unique and the last is about
    // 4.6 days after the first. Neighbours such as k = 0 and k = 1 hold the same sentence with one
    // word written differently, the pattern of a re-dictation, plus a final digit from k % 7 that
    // varies too.
    for (int k = 0; k < 10'000; ++k) {
        const QDateTime date = t0.addSecs(qint64(k) * 40);
        records.append(HistoryRecord{date, date.toString(QStringLiteral("yyyyMMdd-HHmmss")), std::nullopt,
                                     sentences[k % sentences.size()] + QString::number(k % 7), false});
    }
    // Adds 200 rules for phrases that do not occur in the sentences, so the dictionary has a
    // realistic size without covering the words to be found.
    UserDictionary::File dictionary = UserDictionary::File::empty();
    for (int k = 0; k < 200; ++k)
        dictionary.rules.append(UserDictionary::Rule{QStringLiteral("語句%1").arg(k), QStringLiteral("置換%1").arg(k),
                                                     {}, {}, {}, {}, {}});
    // Declared before the guard that is given it, and therefore destroyed after it.
    RealClock clock;
    RegexGuard guard(clock);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            SuggestionEngine::rerecordSuggestions(records, dictionary, {}, SuggestionEngine::Options{}, guard));
}
BENCHMARK(BM_MineTenThousandDictations)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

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
