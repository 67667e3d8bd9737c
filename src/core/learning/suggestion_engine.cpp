// SPDX-License-Identifier: MIT
#include "core/learning/suggestion_engine.h"

#include <algorithm>

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "core/kit/text.h"
#include "core/learning/correction_learner.h"
#include "core/learning/learning_text.h"

namespace veskaro {

namespace {

// Mines dictation history for word fixes. Records are put in time order and each is compared with
// the one before it; neighbours close in time and similar, but not too similar, go to
// CorrectionLearner for the changed span. Surviving pairs gather in a hash under their makeKey()
// string, which also serves to match dismissals and find reversed pairs, and are then ranked and
// cut to the limit. A separate search counts the records whose raw text holds a given form.
// Nothing is remembered between calls.
const QString kArrow = QStringLiteral(" \u2192 ");
constexpr qsizetype kExampleLength = 40;
constexpr qsizetype kPastExampleLength = 60;

} // namespace

// Dismissals are matched against these exact strings, so a change of format would bring
// turned-down suggestions back.
QString DictionarySuggestion::makeKey(const Kind& kind)
{
    const QChar tab(u'\t');
    if (const auto* rule = std::get_if<Rule>(&kind))
        return QStringLiteral("rule") + tab + rule->wrong + tab + rule->right;
    return QStringLiteral("hint") + tab + std::get<Hint>(kind).word;
}

namespace SuggestionEngine {

QString letterCore(const QString& s)
{
    QString out;
    for (const QString& character : text::characters(s))
        if (learning::isLetterOrNumber(character))
            out += character;
    return out;
}

// Being a set, it counts a repeated bigram once. A single character stands for itself, so that
// one-character texts can still be compared; an empty text gives an empty set.
QSet<QString> bigrams(const QString& s)
{
    const QStringList characters = text::characters(s);
    if (characters.size() == 1)
        return {characters.front()};
    QSet<QString> out;
    for (qsizetype k = 0; k + 1 < characters.size(); ++k)
        out.insert(characters[k] + characters[k + 1]);
    return out;
}

// "東京へ行く" and "東京に行く" have four bigrams each and share two (東京, 行く), so the result is 2 / (4 + 4 -
// 2), about 0.33. Two empty texts count as equal, one empty text as wholly different.
double similarity(const QString& a, const QString& b)
{
    const QSet<QString> x = bigrams(a);
    const QSet<QString> y = bigrams(b);
    if (x.isEmpty() && y.isEmpty())
        return 1.0;
    if (x.isEmpty() || y.isEmpty())
        return 0.0;
    qsizetype shared = 0;
    for (const QString& g : x)
        shared += y.contains(g) ? 1 : 0;
    return double(shared) / double(x.size() + y.size() - shared);
}

bool isPlausibleRewrite(const QString& wrong, const QString& right, const Options& options)
{
    if (wrong.contains(QLatin1Char('\n')) || right.contains(QLatin1Char('\n')))
        return false;
    // Drops pure additions and deletions. Equal forms and an empty form end here too, since every
    // string contains itself and the empty string.
    if (wrong.contains(right) || right.contains(wrong))
        return false;
    // Equal cores mean that only punctuation, spaces or symbols changed.
    if (letterCore(wrong) == letterCore(right))
        return false;
    const qsizetype lw = text::characterCount(wrong);
    const qsizetype lr = text::characterCount(right);
    // With the default options, ベスカロ → Veskaro passes: 4 and 7 characters are both within 12, and
    // the difference of 3 is within 4.
    return lw <= options.maxPairLength && lr <= options.maxPairLength && std::abs(lw - lr) <= options.maxLengthDelta;
}

bool isCovered(const QString& wrong, const QString& /*right*/, const UserDictionary::File& dictionary, RegexGuard& guard)
{
    if (wrong.isEmpty())
        return false;
    QList<UserDictionary::Rule> rules;
    for (const auto& rule : dictionary.rules)
        if (!rule.pattern.isEmpty())
            rules.append(rule);
    // Any change counts as covered, even one that does not lead to `right`, which is why that
    // parameter is unused.
    return UserDictionary::apply(rules, wrong, guard) != wrong;
}

QList<DictionarySuggestion> rerecordSuggestions(const QList<HistoryRecord>& input,
                                                const UserDictionary::File& dictionary,
                                                const QSet<QString>& dismissed, const Options& options,
                                                RegexGuard& guard)
{
    // Pointers into `input` spare copying the records; they stay valid because `input` is not
    // touched here.
    QList<const HistoryRecord*> records;
    for (const HistoryRecord& r : input)
        if (!r.isSnippet && !r.finalText.isEmpty())
            records.append(&r);
    // The pairing below relies on time order. `base` settles equal dates, and records equal in
    // both keep their input order.
    std::stable_sort(records.begin(), records.end(), [](const HistoryRecord* a, const HistoryRecord* b) {
        if (a->date != b->date)
            return a->date < b->date;
        return a->base < b->base;
    });
    if (records.size() < 2)
        return {};

    QHash<QString, DictionarySuggestion> found;
    for (qsizetype i = 1; i < records.size(); ++i) {
        const HistoryRecord& prev = *records[i - 1];
        const HistoryRecord& cur = *records[i];
        const double gap = double(prev.date.msecsTo(cur.date)) / 1000.0;
        // The window's end is included: with the default, a gap of exactly 90 seconds still
        // counts.
        if (gap < 0 || gap > options.rerecordWindowSeconds)
            continue;
        const double sim = similarity(prev.finalText, cur.finalText);
        // The lower limit drops unrelated sentences, the upper one plain repeats, which score 1.0.
        // One character replaced inside a 12-character sentence with distinct bigrams keeps 9 of
        // 11, giving 9 / 13, about 0.69, which passes the defaults.
        if (sim < options.minSimilarity || sim > options.maxSimilarity)
            continue;
        const auto candidates = CorrectionLearner::validate(
            CorrectionLearner::diffPairs(prev.finalText, cur.finalText), prev.finalText, cur.finalText);
        for (const auto& pair : candidates) {
            if (!isPlausibleRewrite(pair.wrong, pair.right, options) || isCovered(pair.wrong, pair.right, dictionary, guard))
                continue;
            const DictionarySuggestion::Kind kind = DictionarySuggestion::Rule{pair.wrong, pair.right};
            const QString key = DictionarySuggestion::makeKey(kind);
            if (dismissed.contains(key))
                continue;
            const QString example = text::prefixCharacters(prev.finalText, kExampleLength) + kArrow
                + text::prefixCharacters(cur.finalText, kExampleLength);
            auto it = found.find(key);
            if (it == found.end()) {
                // The starting score of 1.0 equals the occurrence count, as the update below keeps
                // it.
                found.insert(key, DictionarySuggestion{kind, 1, prev.date, cur.date, {example}, 1.0});
                continue;
            }
            DictionarySuggestion& s = *it;
            ++s.occurrences;
            s.firstSeen = std::min(s.firstSeen, prev.date);
            s.lastSeen = std::max(s.lastSeen, cur.date);
            // Records are visited in time order, so the examples kept are the earliest ones.
            if (s.examples.size() < options.maxExamples)
                s.examples.append(example);
            s.score = double(s.occurrences);
        }
    }

    QList<DictionarySuggestion> out;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        // Cannot throw: only Rule kinds are put into `found`.
        const auto& rule = std::get<DictionarySuggestion::Rule>(it->kind);
        // Back and forth between two forms: neither direction is a fix.
        if (found.contains(DictionarySuggestion::makeKey(DictionarySuggestion::Rule{rule.right, rule.wrong})))
            continue;
        out.append(*it);
    }
    std::sort(out.begin(), out.end(), [](const DictionarySuggestion& a, const DictionarySuggestion& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.lastSeen != b.lastSeen)
            return a.lastSeen > b.lastSeen;
        // Keys are unique, so this last comparison leaves no ties and the hash order cannot show
        // in the result.
        return text::compareScalars(a.key(), b.key()) < 0;
    });
    if (out.size() > options.maxSuggestions)
        out.resize(std::max(0, options.maxSuggestions));
    return out;
}

namespace {

// Takes the future by value, so the coroutine frame owns it while suspended.
QCoro::Task<QList<DictionarySuggestion>> awaited(QFuture<QList<DictionarySuggestion>> future)
{
    co_return co_await future;
}

} // namespace

// Not a coroutine itself: GCC 12 destroys by-value coroutine parameters that
// a lambda captures twice. The work gets its own copies (implicitly shared).
QCoro::Task<QList<DictionarySuggestion>> rerecordSuggestionsInBackground(QList<HistoryRecord> records,
                                                                         UserDictionary::File dictionary,
                                                                         QSet<QString> dismissed, Options options,
                                                                         RegexGuard& guard)
{
    // The work is queued by this call, not by the later await. `guard` is captured as a pointer,
    // not copied, so it has to live until the work ends.
    return awaited(QtConcurrent::run([records = std::move(records), dictionary = std::move(dictionary),
                                      dismissed = std::move(dismissed), options, guard = &guard] {
        return rerecordSuggestions(records, dictionary, dismissed, options, *guard);
    }));
}

PastOccurrences pastOccurrences(const QString& wrong, const QList<HistoryRecord>& records, int maxExamples)
{
    PastOccurrences out;
    // Every text contains the empty string, so without this each record with a raw text would
    // count.
    if (wrong.isEmpty())
        return out;
    for (const HistoryRecord& record : records) {
        if (!record.raw || !record.raw->contains(wrong))
            continue;
        // Counts records, not hits: a form that appears twice in one text adds one.
        ++out.count;
        // Minimum and maximum make the dates independent of the order of `records`; the examples
        // do follow that order.
        out.firstSeen = out.firstSeen ? std::min(*out.firstSeen, record.date) : record.date;
        out.lastSeen = out.lastSeen ? std::max(*out.lastSeen, record.date) : record.date;
        if (out.examples.size() < maxExamples)
            out.examples.append(text::prefixCharacters(*record.raw, kPastExampleLength));
    }
    return out;
}

} // namespace SuggestionEngine
} // namespace veskaro
