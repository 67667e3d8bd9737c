// SPDX-License-Identifier: MIT
#include "core/history/typing_speed_metrics.h"

#include <algorithm>
#include <vector>

#include "core/kit/text.h"

namespace veskaro::TypingSpeedMetrics {

// Turns an entered text, its reference and a duration into speed and accuracy figures, keeping no
// score between calls. result() puts both together: the speed divides a character count by
// minutes, while accuracy() splits the texts into characters, hands the lists to levenshtein() and
// scales the distance by the longer list.
QString rawValue(Method method)
{
    return method == Method::Typing ? QStringLiteral("typing") : QStringLiteral("voice");
}

std::optional<Method> methodFromRawValue(const QString& raw)
{
    if (raw == QStringLiteral("typing"))
        return Method::Typing;
    if (raw == QStringLiteral("voice"))
        return Method::Voice;
    return std::nullopt;
}

const QStringList& samplePrompts()
{
    static const QStringList prompts = {
        QStringLiteral("今日は朝から気持ちよく晴れて、近くの公園まで散歩に出かけました。"),
        QStringLiteral("新しい企画の資料をまとめて、明日の会議で提案するつもりでいます。"),
        QStringLiteral("音声入力を使えば、手で打つよりもずっと速く長い文章を書けます。"),
        QStringLiteral("週末は家族と一緒に、少し遠くの海辺までドライブに行く予定です。"),
        QStringLiteral("毎日の記録を続けると、小さな変化にも気づけるようになります。"),
    };
    return prompts;
}

double charactersPerMinute(const QString& text, double elapsed)
{
    const qint64 n = text::characterCount(text);
    // Empty text and a zero or negative time score 0 instead of reaching the division. 90
    // characters in 30 seconds give 90 / 0.5 = 180.
    if (n >= 1 && elapsed > 0)
        return double(n) / (elapsed / 60.0);
    return 0;
}

qint64 levenshtein(const QStringList& first, const QStringList& second)
{
    QStringList a = first, b = second;
    for (QString& c : a)
        c = text::nfc(c);
    for (QString& c : b)
        c = text::nfc(c);
    if (a.isEmpty())
        return b.size();
    if (b.isEmpty())
        return a.size();
    // Two rows replace the full table: previous[j] is the distance from the first i - 1 characters
    // of a to the first j of b. The starting row is therefore 0, 1, 2 and so on, insertions only.
    std::vector<qint64> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = qint64(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qint64 substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, current[size_t(j - 1)] + 1, previous[size_t(j)] + 1});
        }
        std::swap(previous, current);
    }
    return previous.back();
}

double accuracy(const QString& typed, const QString& reference)
{
    const QStringList a = text::characters(typed);
    const QStringList b = text::characters(reference);
    // Two empty texts would divide 0 by 0 below.
    if (a.isEmpty() && b.isEmpty())
        return 100;
    const double d = double(levenshtein(a, b));
    // With 10 characters typed against 8 and a distance of 2, the score is (1 - 2/10) * 100 = 80.
    const double m = double(std::max(a.size(), b.size()));
    return std::clamp((1.0 - d / m) * 100.0, 0.0, 100.0);
}

SpeedResult result(Method method, const QString& typed, const QString& reference, double elapsed)
{
    return {method, charactersPerMinute(typed, elapsed), accuracy(typed, reference), text::characterCount(typed),
            elapsed};
}

} // namespace veskaro::TypingSpeedMetrics
