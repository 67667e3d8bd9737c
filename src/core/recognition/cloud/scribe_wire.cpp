// SPDX-License-Identifier: MIT
#include "core/recognition/cloud/scribe_wire.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QJsonObject>
#include <QStringList>

#include "core/kit/cloud_failure_text.h"
#include "core/kit/json.h"
#include "core/kit/network_policy.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"

namespace veskaro::ScribeWire {

namespace {

using EngineError = ElevenLabsEngineError;
using Failure = CloudRecognitionFailure;

// Builds the multipart form around an audio upload and turns the service's replies into text,
// speaker turns or a credit balance. multipartEnvelope makes only the bytes before and after the
// audio, so the audio itself can come from memory or from a file. The reply readers all begin with
// replyObject, which settles status and JSON failures, and then pick out their own fields.
// Transcript text passes through cleanTranscript on its way out, which drops bracketed tags. The
// functions share no changing state and can be called in any order.
const QByteArray kCrlf = QByteArrayLiteral("\r\n");
constexpr qsizetype kMaxBatchKeyterms = 1000;

Failure engineFailure(EngineError::Kind kind)
{
    return Failure(EngineError::of(kind));
}

// Each field ends with its own CRLF, so any number of them can be strung together ahead of the
// file part.
QByteArray fieldPart(const QString& boundary, const QByteArray& name, const QString& value)
{
    return "--" + boundary.toUtf8() + kCrlf + "Content-Disposition: form-data; name=\"" + name + "\"" + kCrlf + kCrlf
        + value.toUtf8() + kCrlf;
}

// Stops right after the blank line that ends the part's headers; the audio's first byte must
// follow directly.
QByteArray filePartHead(const QString& boundary, const QString& filename, const QString& contentType)
{
    return "--" + boundary.toUtf8() + kCrlf + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + filename.toUtf8() + "\"" + kCrlf + "Content-Type: " + contentType.toUtf8() + kCrlf + kCrlf;
}

// The two bracket styles may mix, so "[x］" matches. The middle also accepts opening brackets: in
// "[a [b] c]" the match ends at the first closing one and leaves " c]".
const Regex& bracketTag()
{
    // An ASCII or full-width opening bracket, anything but a closing one, a closing one.
    static const Regex regex = Regex::builtIn(QStringLiteral("[\\[［][^\\]］]*[\\]］]"));
    return regex;
}

// Status and JSON object of a reply, or why there is none.
Expected<QJsonObject, CloudRecognitionFailure> replyObject(const HttpReply& reply)
{
    if (!reply.status)
        return unexpected(engineFailure(EngineError::Kind::BadResponse));
    // Tested before the body is parsed, so an error page that is not JSON is still reported with
    // its status and not as ReplyNotJson.
    if (*reply.status < 200 || *reply.status > 299) {
        const auto said = cloud_failure_text::serviceMessage(reply.body);
        return unexpected(Failure(EngineError::http(*reply.status, said.message, said.code)));
    }
    auto parsed = json::parse(reply.body);
    if (!parsed)
        return unexpected(Failure(ReplyNotJson{parsed.error().message}));
    if (!parsed->isObject())
        return unexpected(engineFailure(EngineError::Kind::BadResponse));
    return parsed->toObject();
}

// The strings under "text" of every element of a "transcripts" array, when
// every element is an object; nothing when there is no such array.
std::optional<QString> joinedTranscripts(const QJsonObject& object)
{
    const QJsonValue transcripts = object.value(QStringLiteral("transcripts"));
    if (!transcripts.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& element : transcripts.toArray()) {
        // One element that is not an object voids the whole array, while an object without a
        // string "text" is just skipped. An empty array gives an empty string, not nothing, so
        // callers test for emptiness as well.
        if (!element.isObject())
            return std::nullopt;
        const QJsonValue text = element.toObject().value(QStringLiteral("text"));
        if (text.isString())
            texts << text.toString();
    }
    return texts.join(QLatin1Char(' '));
}

// Brings both forms of a speaker id to one key: the number 1 and the string "speaker_1" are the
// same speaker. A blank string counts as no speaker.
std::optional<QString> speakerKey(const QJsonValue& value)
{
    if (value.isString()) {
        const QString key = text::trimmedWhitespaceAndNewlines(value.toString());
        return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    }
    if (value.isDouble()) {
        // The whole part written out from the double itself: a number beyond
        // the range of a 64-bit integer (the reply is the service's to choose)
        // would make a conversion undefined and could give two speakers one key.
        // Adding 0.0 turns the -0 of a small negative fraction into 0.
        const double whole = std::trunc(value.toDouble()) + 0.0;
        if (!std::isfinite(whole))
            return std::nullopt;
        return QStringLiteral("speaker_") + QString::number(whole, 'f', 0);
    }
    return std::nullopt; // absent, null, Boolean, array, object
}

} // namespace

QString newBoundary()
{
    return QStringLiteral("veskaro-") + text::newUuid();
}

Envelope multipartEnvelope(const QString& boundary, const QString& modelID,
                                                               const QString& languageCode, const QString& filename,
                                                               const QString& contentType, bool diarize,
                                                               const ScribeKeyterms& keyterms)
{
    Envelope envelope;
    // The file part's head must come last, since the audio is sent straight after these bytes.
    envelope.head = fieldPart(boundary, "model_id", modelID) + fieldPart(boundary, "language_code", languageCode)
        + fieldPart(boundary, "tag_audio_events", QStringLiteral("false"))
        + fieldPart(boundary, "diarize", diarize ? QStringLiteral("true") : QStringLiteral("false"))
        + keytermParts(boundary, keyterms) + filePartHead(boundary, filename, contentType);
    // The leading CRLF ends the audio part; without it the closing boundary would run on from the
    // last audio byte.
    envelope.tail = kCrlf + "--" + boundary.toUtf8() + "--" + kCrlf;
    return envelope;
}

QByteArray keytermParts(const QString& boundary, const ScribeKeyterms& keyterms)
{
    QByteArray parts;
    // Every term gets its own part under the same field name; without terms nothing is added.
    for (const QString& term : keyterms.sanitizedDistinct(kMaxBatchKeyterms))
        parts += fieldPart(boundary, "keyterms", term);
    return parts;
}

QString cleanTranscript(const QString& input)
{
    // If the replacement fails, the input goes on with its tags. A tag between two spaces leaves
    // both behind, and the next step makes them one: "a [x] b" ends as "a b".
    QString text = bracketTag().replaceAll(input, QString()).valueOr(input);
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text::trimmedWhitespaceAndNewlines(text);
}

Result<QString> transcriptText(const HttpReply& reply)
{
    auto object = replyObject(reply);
    if (!object)
        return unexpected(object.error());
    const QJsonValue text = object->value(QStringLiteral("text"));
    // A string here decides, even an empty one; "transcripts" is read only when there is none.
    if (text.isString())
        return cleanTranscript(text.toString());
    const auto joined = joinedTranscripts(*object);
    // Emptiness is tested before cleaning, so a transcript holding nothing but a tag gives an
    // empty text and not a failure.
    if (!joined || joined->isEmpty())
        return unexpected(Failure(EngineError::of(EngineError::Kind::BadResponse)));
    return cleanTranscript(*joined);
}

// Tries three sources in turn: the words with their speakers, then "text", then "transcripts". The
// last two know no speakers and give a single turn of speaker 0.
Result<QList<TranscriptSegment>> diarizedSegments(const HttpReply& reply)
{
    // A refusal or a damaged reply reads as for a plain upload.
    auto object = replyObject(reply);
    if (!object)
        return unexpected(object.error());

    const QJsonValue words = object->value(QStringLiteral("words"));
    if (words.isArray() && !words.toArray().isEmpty()) {
        const QJsonArray list = words.toArray();
        // One element that is not an object sets the whole word list aside, since segments would
        // skip it and return turns with a gap.
        if (std::all_of(list.begin(), list.end(), [](const QJsonValue& w) { return w.isObject(); })) {
            auto found = segments(list);
            if (!found.isEmpty())
                return found;
        }
    }
    const QJsonValue text = object->value(QStringLiteral("text"));
    if (text.isString()) {
        const QString cleaned = cleanTranscript(text.toString());
        // An empty "text" is a valid result without turns, whereas "transcripts" that clean to
        // nothing end as BadResponse.
        return cleaned.isEmpty() ? QList<TranscriptSegment>{} : QList<TranscriptSegment>{{0, cleaned}};
    }
    if (const auto joined = joinedTranscripts(*object)) {
        const QString cleaned = cleanTranscript(*joined);
        if (!cleaned.isEmpty())
            return QList<TranscriptSegment>{{0, cleaned}};
    }
    return unexpected(engineFailure(EngineError::Kind::BadResponse));
}

// Works in passes whose order matters: gather runs by speaker, clean them, join neighbours, and
// only then number the speakers, so that a speaker who only had tags takes up no number.
QList<TranscriptSegment> segments(const QJsonArray& words)
{
    struct Raw {
        std::optional<QString> key;
        QString text;
    };
    // Runs of one speaker; words without a speaker join the run before them.
    QList<Raw> runs;
    for (const QJsonValue& value : words) {
        const QJsonObject word = value.toObject();
        if (word.value(QStringLiteral("type")).toString() == QLatin1String("audio_event"))
            continue;
        const QJsonValue text = word.value(QStringLiteral("text"));
        if (!text.isString())
            continue;
        const auto key = speakerKey(word.value(QStringLiteral("speaker_id")));
        // A word without a speaker never opens a run except at the very start, so only the first
        // run can lack a key.
        if (runs.isEmpty() || (key && key != runs.last().key))
            runs.append({key, text.toString()});
        else
            runs.last().text += text.toString();
    }
    // Tags removed; runs left empty disappear.
    QList<Raw> cleaned;
    for (Raw& run : runs) {
        // Cleaned by run and not by word, because a tag may be spread over several words.
        run.text = cleanTranscript(run.text);
        if (!run.text.isEmpty())
            cleaned.append(run);
    }
    // Neighbours of one speaker become one turn again.
    QList<Raw> merged;
    for (const Raw& run : cleaned) {
        // Dropping an emptied run can bring one speaker's runs together: A "x", B "[y]", A "z"
        // become one turn "xz". A first run without a key is joined to the next one and takes over
        // its speaker.
        if (merged.isEmpty() || (run.key && merged.last().key && *run.key != *merged.last().key)) {
            merged.append(run);
            continue;
        }
        merged.last().text += run.text;
        if (!merged.last().key)
            merged.last().key = run.key;
    }
    // Numbered speakers when there are two or more, else one text.
    QStringList order;
    for (const Raw& entry : merged)
        if (entry.key && !order.contains(*entry.key))
            order << *entry.key;
    QList<TranscriptSegment> result;
    // Numbers follow first appearance: speakers B, A, B become 0, 1, 0.
    if (order.size() >= 2) {
        for (const Raw& entry : merged)
            if (entry.key)
                result.append({int(order.indexOf(*entry.key)), entry.text});
        return result;
    }
    QString all;
    for (const Raw& entry : merged)
        all += entry.text;
    // Cleaned once more because joining can complete a tag: "[la" without a speaker and "ugh]"
    // from the first speaker only form "[laugh]" once joined.
    all = cleanTranscript(all);
    if (!all.isEmpty())
        result.append({0, all});
    return result;
}

Result<CreditStatus> creditStatus(const HttpReply& reply)
{
    auto object = replyObject(reply);
    if (!object)
        return unexpected(object.error());
    json::ObjectReader reader(*object);
    const auto count = reader.optInt(QStringLiteral("character_count"));
    const auto limit = reader.optInt(QStringLiteral("character_limit"));
    if (!reader.ok() || !count || !limit)
        return unexpected(engineFailure(EngineError::Kind::BadResponse));
    // Usage above the limit counts as nothing left: 12,000 used of 10,000 gives 0, not -2,000.
    return CreditStatus{std::max<qint64>(0, *limit - *count), *limit};
}

} // namespace veskaro::ScribeWire
