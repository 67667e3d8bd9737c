// SPDX-License-Identifier: MIT
#include "core/learning/correction_learner.h"

#include <algorithm>
#include <memory>
#include <set>

#include <QJsonArray>

#include "core/formatting/ai_consent_gate.h"
#include "core/kit/json.h"
#include "core/kit/text.h"
#include "core/kit/word_breaks.h"
#include "core/learning/learning_text.h"
#include "core/shell/key_ring.h"

namespace veskaro {

namespace {

// Turns a text and its corrected form into short wrong/right pairs. extractPairs asks Claude first
// when that is permitted, and falls back to a local diff when there is no key, the request fails
// or no usable pair comes back. Both routes end in validate, so a pair meets the same rules
// wherever it came from. The diff counts in user-perceived characters, not UTF-16 units: the
// boundaries, the spans and the joined pieces all use those indexes.
QString joined(const QStringList& characters, qsizetype from, qsizetype to)
{
    QString out;
    for (qsizetype k = from; k < to; ++k)
        out += characters[k];
    return out;
}

// Two half-open ranges with one shared start, since the texts agree up to there: [start, endO) in
// the original and [start, endC) in the corrected text.
struct Span {
    qsizetype start;
    qsizetype endO;
    qsizetype endC;
};

// Widens the span to the original's word boundaries, moving the corrected
// span's end by as much, unless that makes either span longer than a form may be.
void snapToWords(Span& span, const QList<qsizetype>& boundaries, qsizetype m)
{
    qsizetype b0 = 0;
    for (qsizetype b : boundaries)
        if (b <= span.start)
            b0 = b;
    qsizetype b1 = boundaries.isEmpty() ? span.endO : boundaries.last();
    // Walking backwards, the last match is the nearest boundary at or after the span's end.
    for (auto it = boundaries.crbegin(); it != boundaries.crend(); ++it)
        if (*it >= span.endO)
            b1 = *it;
    // What follows the span is the same in both texts, so both ends move by the same count. With
    // boundaries 0, 2, 5 and the span {3, 4, 5}, b0 is 2, b1 is 5 and e1 is 5 + 1 = 6, giving {2,
    // 5, 6} if the corrected text has at least 6 characters. If a limit is passed, the span stays
    // as it was.
    const qsizetype e1 = span.endC + (b1 - span.endO);
    if (b1 - b0 <= CorrectionLearner::kMaxFormLength && e1 - b0 <= CorrectionLearner::kMaxFormLength && e1 <= m)
        span = Span{b0, b1, e1};
}

// The text of the first "text" block of a Messages reply; nullopt when the
// reply has no such block. The caller has already checked it is JSON.
std::optional<QString> replyText(const QJsonValue& top)
{
    if (!top.isObject())
        return std::nullopt;
    const QJsonValue content = top.toObject().value(QLatin1String("content"));
    if (!content.isArray())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    // A single block that is not an object makes the whole reply count as having no text.
    if (!std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return std::nullopt;
    for (const QJsonValue& block : blocks) {
        const QJsonObject object = block.toObject();
        if (object.value(QLatin1String("type")) == QLatin1String("text") && object.value(QLatin1String("text")).isString())
            return object.value(QLatin1String("text")).toString();
    }
    return std::nullopt;
}

} // namespace

// The network manager, the clock and the consent store are kept by address, so they must outlive
// the learner.
CorrectionLearner::CorrectionLearner(QString model, std::chrono::milliseconds timeout, QNetworkAccessManager& network,
                                     Clock& clock, const KeyRing& keyRing, const AIConsentStore& consent,
                                     QUrl endpoint)
    : m_model(std::move(model)), m_session{&network, &clock, timeout, timeout * 2}, m_keyRing(keyRing),
      m_consent(&consent),
      m_endpoint(std::move(endpoint))
{
}

// Without a consent store m_consent is null, and extractPairs then goes by allowCloud and the
// availability flag alone.
CorrectionLearner::CorrectionLearner(QString model, std::chrono::milliseconds timeout, QNetworkAccessManager& network,
                                     Clock& clock, const KeyRing& keyRing, QUrl endpoint)
    : m_model(std::move(model)), m_session{&network, &clock, timeout, timeout * 2}, m_keyRing(keyRing),
      m_consent(nullptr),
      m_endpoint(std::move(endpoint))
{
}

QCoro::Task<QList<CorrectionLearner::Pair>> CorrectionLearner::extractPairs(QString original, QString corrected,
                                                                            bool allowCloud) const
{
    if (original.isEmpty() || corrected.isEmpty() || original == corrected)
        co_return QList<Pair>();
    // The texts are the user's own: they go to Anthropic only when the caller
    // allows the cloud and the user has agreed to Anthropic receiving them
    // (when this learner keeps such an agreement).
    const bool mayAskClaude = allowCloud && ThirdPartyAIAvailability::current
        && (!m_consent || m_consent->isGranted(AIConsentTarget::Anthropic));
    if (mayAskClaude) {
        // The key is read only after the cloud is permitted; without one, no request is made.
        if (const std::optional<QString> key = m_keyRing.read(KeyRing::kAnthropicService, KeyRing::kAccount)) {
            auto pairs = co_await claudePairs(original, corrected, m_model, *key, m_session, m_endpoint);
            // An error and an empty list are treated alike: both fall through to the local diff.
            if (pairs && !pairs->isEmpty())
                co_return std::move(*pairs);
        }
    }
    co_return extractPairsLocally(original, corrected);
}

QCoro::Task<Expected<QList<CorrectionLearner::Pair>, ClaudeError>>
CorrectionLearner::claudePairs(QString original, QString corrected, QString model, QString apiKey,
                               ClaudeSession session, QUrl endpoint)
{
    auto payload = [original, corrected](const QString& m) { return requestBody(original, corrected, m); };
    auto reply = co_await ClaudeModels::send(model, apiKey, session, endpoint, payload);
    if (!reply)
        co_return unexpected(reply.error());
    const auto parsed = json::parse(reply->body);
    if (!parsed)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::InvalidJson, parsed.error().message));
    const std::optional<QString> text = replyText(*parsed);
    // Valid JSON without a text block is a success with no pairs, not an error.
    if (!text)
        co_return QList<Pair>();
    co_return validate(parsePairsJSON(*text), original, corrected);
}

QJsonObject CorrectionLearner::requestBody(const QString& original, const QString& corrected, const QString& model)
{
    const QString user = QStringLiteral("<原文>\n") + original + QStringLiteral("\n</原文>\n<修正文>\n") + corrected
        + QStringLiteral("\n</修正文>");
    QJsonObject body{
        {QLatin1String("model"), model},
        {QLatin1String("system"), kSystemPrompt},
        {QLatin1String("messages"),
         QJsonArray{QJsonObject{{QLatin1String("role"), QLatin1String("user")}, {QLatin1String("content"), user}}}},
    };
    ClaudeModels::applySampling(body, model, 0.0, 1024, 4096, QStringLiteral("low"));
    return body;
}

QList<CorrectionLearner::Candidate> CorrectionLearner::parsePairsJSON(const QString& input)
{
    QString s = text::trimmedWhitespaceAndNewlines(input);
    // The array may come wrapped in a Markdown code fence. "```json" has to be removed before the
    // bare "```": the other way round, the word "json" would stay in front of the array and
    // parsing would fail.
    if (s.startsWith(QLatin1String("```"))) {
        s.remove(QStringLiteral("```json"));
        s.remove(QStringLiteral("```"));
        s = text::trimmedWhitespaceAndNewlines(s);
    }
    const auto parsed = json::parse(s.toUtf8());
    if (!parsed || !parsed->isArray())
        return {};
    const QJsonArray array = parsed->toArray();
    // An element that is not an object rejects the whole list, while an object whose "wrong" or
    // "right" is not a string is skipped on its own below.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return {};
    QList<Candidate> out;
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const QJsonValue wrong = object.value(QLatin1String("wrong"));
        const QJsonValue right = object.value(QLatin1String("right"));
        if (wrong.isString() && right.isString())
            out.append({wrong.toString(), right.toString()});
    }
    return out;
}

QList<CorrectionLearner::Pair> CorrectionLearner::extractPairsLocally(const QString& original,
                                                                      const QString& corrected)
{
    if (original.isEmpty() || corrected.isEmpty() || original == corrected)
        return {};
    return validate(diffPairs(original, corrected), original, corrected);
}

// Translates ICU's UTF-16 offsets into character indexes, which the spans use. In "𠮷野" the first
// character takes two units, so the characters start at 0 and 2, and an ICU boundary at 2 becomes
// index 1.
QList<qsizetype> CorrectionLearner::wordBoundaries(const QString& s)
{
    const QList<qsizetype> characterStarts = text::characterBoundaries(s);
    // Both ends go in up front, and the set keeps the indexes sorted and free of duplicates, as
    // snapToWords needs.
    std::set<qsizetype> out{0, characterStarts.size() - 1};
    // Offsets that fall inside a user-perceived character are ignored.
    for (const qsizetype b : wordbreaks::japaneseWordBoundaries(s)) {
        const auto found = std::lower_bound(characterStarts.cbegin(), characterStarts.cend(), b);
        if (found != characterStarts.cend() && *found == b)
            out.insert(found - characterStarts.cbegin());
    }
    return QList<qsizetype>(out.cbegin(), out.cend());
}

// Gives at most one candidate, covering everything between the common start and the common end, so
// two distant edits fall into one span. For "今日は雨" and "今日は雪" the span is {3, 4, 4}; with word
// boundaries at 0, 2, 3 and 4 it is first left alone, then widened to {2, 4, 4}, which gives "は雨"
// and "は雪".
QList<CorrectionLearner::Candidate> CorrectionLearner::diffPairs(const QString& original, const QString& corrected)
{
    const QStringList o = text::characters(original);
    const QStringList c = text::characters(corrected);
    const qsizetype n = o.size();
    const qsizetype m = c.size();
    const auto [p, s] = learning::commonEnds(o, c);
    Span span{p, n - s, m - s};

    const QList<qsizetype> boundaries = wordBoundaries(original);
    snapToWords(span, boundaries, m);
    bool widened = false;
    // A single original character, or a corrected side left empty by a deletion, is too little to
    // learn from, so up to four characters of context are added. They come from the left; only at
    // the start of the text are they taken from the right, on both sides at once to keep the ends
    // aligned.
    for (int step = 0; step < 4 && (span.endO - span.start < 2 || span.endC - span.start < 1); ++step) {
        if (span.start > 0) {
            --span.start;
        } else if (span.endO < n && span.endC < m) {
            ++span.endO;
            ++span.endC;
        } else {
            break;
        }
        widened = true;
    }
    // Widening may have stopped in the middle of a word, so the span is snapped again.
    if (widened)
        snapToWords(span, boundaries, m);
    if (span.start >= span.endO)
        return {};
    return {Candidate{joined(o, span.start, span.endO), joined(c, span.start, span.endC)}};
}

// Keeps the candidates fit to learn. Each side must occur in its own text, which drops forms a
// model made up. A side that contains the other is dropped too, so "会議" to "会議室" is not a pair.
// Order matters: the first pair for a wrong form wins, and the list ends at kMaxPairs.
QList<CorrectionLearner::Pair> CorrectionLearner::validate(const QList<Candidate>& candidates,
                                                           const QString& original, const QString& corrected)
{
    QList<Pair> out;
    QSet<QString> accepted;
    for (const auto& [w, r] : candidates) {
        const QString wrong = text::trimmedWhitespaceAndNewlines(w);
        const QString right = text::trimmedWhitespaceAndNewlines(r);
        if (wrong.isEmpty() || right.isEmpty() || wrong == right || wrong.contains(right) || right.contains(wrong)
            || text::characterCount(wrong) > kMaxFormLength || text::characterCount(right) > kMaxFormLength
            || !original.contains(wrong) || !corrected.contains(right) || !learning::hasLetterOrNumber(wrong)
            || accepted.contains(wrong))
            continue;
        accepted.insert(wrong);
        out.append(Pair{wrong, right});
        if (out.size() == kMaxPairs)
            break;
    }
    return out;
}

// Tells whether the correction kept the original words and added to them. It reads the raw diff
// because validate drops pairs where one side contains the other, the very case looked for here.
// With "会議" and "会議室", 2 characters against 3, the remainder is "室", and hasLetterOrNumber decides
// whether it counts.
bool CorrectionLearner::keepsOriginalWording(const QString& original, const QString& corrected)
{
    if (original.isEmpty() || corrected.isEmpty() || original == corrected)
        return false;
    for (const auto& [w, r] : diffPairs(original, corrected)) {
        const QString wrong = text::trimmedWhitespaceAndNewlines(w);
        QString right = text::trimmedWhitespaceAndNewlines(r);
        if (wrong.isEmpty() || text::characterCount(wrong) >= text::characterCount(right))
            continue;
        const qsizetype at = right.indexOf(wrong);
        if (at < 0)
            continue;
        // Only the first occurrence is taken out, so a repetition counts as an addition: "はい" in
        // "はいはい" leaves "はい".
        right.remove(at, wrong.size());
        if (learning::hasLetterOrNumber(right))
            return true;
    }
    return false;
}

} // namespace veskaro
