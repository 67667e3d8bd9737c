// SPDX-License-Identifier: MIT
// The wire of the cloud client: key, request, multipart body, reply parsing,
// the dictation upload with its resend race, and the credit query.
#include "core/recognition/eleven_labs_engine.h"

#include <QBuffer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "core/kit/json.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/recognition/multipart_body_device.h"
#include "core/kit/network_policy.h"
#include "core/shell/key_ring.h"
#include "platform/user_defaults.h"

namespace veskaro {

using namespace std::chrono_literals;

namespace {

// Uploads recordings to the cloud speech service as multipart forms and turns the replies into
// text. An upload starts with readApiKey(), builds head and tail around the audio with
// multipartEnvelope(), and posts them with the key in a header. Dictations go through
// sendDictation(), which races a first send against a later resend and judges replies with
// transcriptText(); a refused FLAC upload is repeated as WAV. sendOnce() makes one plain upload on
// the same lazily created network session. The credit query has its own session and shorter
// limits, but shares the key check and the reply parsing.
const QByteArray kCrlf = QByteArrayLiteral("\r\n");
// Counts the terms that were accepted, so words dropped as unusable or duplicate do not use it up.
constexpr qsizetype kMaxBatchKeyterms = 1000;

// Limits of the sessions: the request's idle limit and the whole transfer.
constexpr TransferLimits kUploadLimits{60s, ElevenLabsEngine::uploadResourceTimeout};
// A resend has half a minute less patience than nothing else here: 60 seconds idle as for the
// first send, but 120 seconds for the whole transfer.
constexpr TransferLimits kResendLimits{60s, 120s};
constexpr TransferLimits kCreditLimits{15s, 30s};

// Shared by every engine in the process and not stored, so a new process tries FLAC again. Atomic
// because it is a global that does not belong to one thread.
std::atomic<bool> g_flacRejected{false};

// One text field: boundary line, header, empty line, value. The part ends in its own line break,
// so parts can be joined without anything between them.
QByteArray fieldPart(const QString& boundary, const QByteArray& name, const QString& value)
{
    return "--" + boundary.toUtf8() + kCrlf + "Content-Disposition: form-data; name=\"" + name + "\"" + kCrlf + kCrlf
        + value.toUtf8() + kCrlf;
}

// Stops right after the empty line that ends the part's headers, because the audio bytes must
// follow at once. The line break that closes this part comes from the envelope's tail.
QByteArray filePartHead(const QString& boundary, const QString& filename, const QString& contentType)
{
    return "--" + boundary.toUtf8() + kCrlf + "Content-Disposition: form-data; name=\"file\"; filename=\""
        + filename.toUtf8() + "\"" + kCrlf + "Content-Type: " + contentType.toUtf8() + kCrlf + kCrlf;
}

// Matches tags such as "[笑]" or "［拍手］". The two widths may be mixed, and a match ends at the first
// closing bracket, so text between two tags survives. The expression is built once, on first use.
const Regex& bracketTag()
{
    // An ASCII or full-width opening bracket, anything but a closing one, a closing one.
    static const Regex regex = Regex::builtIn(QStringLiteral("[\\[［][^\\]］]*[\\]］]"));
    return regex;
}

// Status and JSON object of a reply, or why there is none.
Expected<QJsonObject, CloudRecognitionFailure> replyObject(const HttpReply& reply)
{
    // A reply without an HTTP status cannot be judged as success or refusal, so its body is not
    // looked at.
    if (!reply.status)
        return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::BadResponse)));
    // The status is checked before parsing, so an error page in HTML is reported with its status
    // and an excerpt and not as broken JSON.
    if (*reply.status < 200 || *reply.status > 299)
        return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::http(*reply.status, network_policy::errorBodyExcerpt(reply.body))));
    auto parsed = json::parse(reply.body);
    if (!parsed)
        return unexpected(CloudRecognitionFailure(ReplyNotJson{parsed.error().message}));
    // Valid JSON can still be an array or a bare value, in which no field could be looked up.
    if (!parsed->isObject())
        return unexpected(CloudRecognitionFailure(ElevenLabsEngineError::of(ElevenLabsEngineError::Kind::BadResponse)));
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
        // One element of another shape voids the whole array, so that a partial transcript is not
        // passed off as a full one.
        if (!element.isObject())
            return std::nullopt;
        const QJsonValue text = element.toObject().value(QStringLiteral("text"));
        // An object without a string "text" is skipped and leaves no extra space: "a", none, "b"
        // gives "a b". An empty array gives an empty string, which transcriptText() refuses.
        if (text.isString())
            texts << text.toString();
    }
    return texts.join(QLatin1Char(' '));
}

} // namespace

ElevenLabsEngine::ElevenLabsEngine(QString modelID, QString languageCode,
                                   ScribeAudioPayload::Compression dictationCompression, Services services)
    : m_modelID(std::move(modelID)), m_languageCode(std::move(languageCode)),
      m_dictationCompression(dictationCompression), m_services(std::move(services))
{
    m_endpoint = m_services.baseAddress;
    QString path = m_endpoint.path();
    // Trailing slashes go first so that the joined path has exactly one: "/proxy//" becomes
    // "/proxy/v1/speech-to-text".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_endpoint.setPath(path + QStringLiteral("/v1/speech-to-text"));
}

// Both sessions are created on first use, so either may still be null here, which delete accepts.
// The session of a resend is not among them; its transfer owns it.
ElevenLabsEngine::~ElevenLabsEngine()
{
    delete m_uploadSession;
    delete m_creditSession;
}

// Falls back to the default when the setting is absent, is not a string or does not parse
// strictly. Scheme and host are both required: a bare host name would parse as a relative path and
// give requests no destination.
QUrl ElevenLabsEngine::baseAddress(const UserDefaults& defaults)
{
    const auto value = defaults.value(baseAddressSettingKey);
    const QString* stored = value ? std::get_if<QString>(&*value) : nullptr;
    if (!stored)
        return defaultBaseAddress();
    const QUrl url(text::trimmedWhitespaceAndNewlines(*stored), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return defaultBaseAddress();
    return url;
}

Clock& ElevenLabsEngine::clock() const
{
    return m_services.clock ? *m_services.clock : RealClock::shared();
}

// Asks only whether a key entry exists. Its content is judged by readApiKey() when a request is
// made, so a true here does not promise that a request can be sent.
bool ElevenLabsEngine::isAvailable() const
{
    return KeyRing::exists(keyRingService, keyRingAccount);
}

// True for failures raised before anything was posted. Http and BadResponse come from a reply, and
// a failure that is no engine error, such as a transport error, also counts as possibly sent.
bool ElevenLabsEngine::isPreSendError(const Failure& failure)
{
    const auto* e = failure.engineError();
    if (!e)
        return false;
    // There is no default branch, so the compiler can warn when a new kind is added and not sorted
    // here.
    switch (e->kind) {
    case EngineError::Kind::AudioTooLarge:
    case EngineError::Kind::MissingApiKey:
    case EngineError::Kind::AudioUnreadable:
    case EngineError::Kind::UploadBodyUnwritable:
    case EngineError::Kind::InsecureAddress:
    case EngineError::Kind::UnusableApiKey:
        return true;
    case EngineError::Kind::Http:
    case EngineError::Kind::BadResponse:
        return false;
    }
    return false;
}

bool ElevenLabsEngine::flacRejected()
{
    return g_flacRejected.load();
}

void ElevenLabsEngine::resetFlacRejectedForTesting()
{
    g_flacRejected.store(false);
}

// The gate in front of uploads and the credit query alike. It checks the key first and then the
// address, so a key is handed out only if the endpoint may receive it.
Expected<QString, ElevenLabsEngine::Failure> ElevenLabsEngine::readApiKey() const
{
    const auto key = KeyRing::read(keyRingService, keyRingAccount);
    if (!key || key->isEmpty())
        return unexpected(Failure(EngineError::of(EngineError::Kind::MissingApiKey)));
    // A line break in a header value would start a header of its own.
    if (!network_policy::isSafeHeaderValue(*key))
        return unexpected(Failure(EngineError::of(EngineError::Kind::UnusableApiKey)));
    // The credit address differs from m_endpoint only in its path, so this one check covers both.
    if (!network_policy::mayCarryCredentials(m_endpoint))
        return unexpected(Failure(EngineError::of(EngineError::Kind::InsecureAddress)));
    return *key;
}

// The boundary must not occur inside the audio, which a fresh UUID makes practically certain
// without scanning the data.
QString ElevenLabsEngine::newBoundary()
{
    return QStringLiteral("veskaro-") + text::newUuid();
}

// The boundary must be the one given to multipartEnvelope(); with another one the service could
// not find the parts.
QNetworkRequest ElevenLabsEngine::uploadRequest(const QString& apiKey, const QString& boundary) const
{
    QNetworkRequest request(m_endpoint);
    request.setRawHeader("xi-api-key", apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    return request;
}

// Kept between uploads, so that a later one can reuse an open connection.
QNetworkAccessManager& ElevenLabsEngine::uploadSession()
{
    if (!m_uploadSession)
        m_uploadSession = makeEphemeralNetworkManager();
    return *m_uploadSession;
}

ElevenLabsEngine::Envelope ElevenLabsEngine::multipartEnvelope(const QString& boundary, const QString& modelID,
                                                               const QString& languageCode, const QString& filename,
                                                               const QString& contentType, bool diarize,
                                                               const ScribeKeyterms& keyterms)
{
    Envelope envelope;
    // The file part comes last because the audio is streamed between head and tail. The complete
    // body is therefore the head, the audio bytes and the tail, in that order.
    envelope.head = fieldPart(boundary, "model_id", modelID) + fieldPart(boundary, "language_code", languageCode)
        + fieldPart(boundary, "tag_audio_events", QStringLiteral("false"))
        + fieldPart(boundary, "diarize", diarize ? QStringLiteral("true") : QStringLiteral("false"))
        + keytermParts(boundary, keyterms) + filePartHead(boundary, filename, contentType);
    // The leading line break ends the audio part, and the two dashes after the boundary mark the
    // end of the form.
    envelope.tail = kCrlf + "--" + boundary.toUtf8() + "--" + kCrlf;
    return envelope;
}

// Repeats the field "keyterms" once for each accepted word, in the given order. An empty list adds
// nothing to the form.
QByteArray ElevenLabsEngine::keytermParts(const QString& boundary, const ScribeKeyterms& keyterms)
{
    QByteArray parts;
    QStringList accepted; // in NFC, so that canonically equal terms compare equal
    for (const QString& word : keyterms.words) {
        if (accepted.size() >= kMaxBatchKeyterms)
            break;
        const auto term = sanitizeKeyterm(word);
        if (!term)
            continue;
        // The normalised form serves only for comparing; the sanitised term is what is sent. "が"
        // as one code point and as "か" with a combining mark share a key, so only the first goes
        // out.
        const QString key = text::nfc(*term);
        if (accepted.contains(key))
            continue;
        accepted << key;
        parts += fieldPart(boundary, "keyterms", *term);
    }
    return parts;
}

QString ElevenLabsEngine::cleanTranscript(const QString& input)
{
    // If the replacement fails, the transcript is kept with its tags, since losing the text would
    // be worse.
    QString text = bracketTag().replaceAll(input, QString()).valueOr(input);
    // A removed tag leaves the spaces of both sides: "a [x] b" becomes "a  b" and then "a b".
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text::trimmedWhitespaceAndNewlines(text);
}

// Reads the "text" field first and the "transcripts" array only without it. An empty "text" is a
// valid answer, as for a silent recording, but an empty joined array is a bad response. The upload
// race uses this function to judge replies.
ElevenLabsEngine::Result<QString> ElevenLabsEngine::transcriptText(const HttpReply& reply)
{
    auto object = replyObject(reply);
    if (!object)
        return unexpected(object.error());
    const QJsonValue text = object->value(QStringLiteral("text"));
    if (text.isString())
        return cleanTranscript(text.toString());
    const auto joined = joinedTranscripts(*object);
    if (!joined || joined->isEmpty())
        return unexpected(Failure(EngineError::of(EngineError::Kind::BadResponse)));
    return cleanTranscript(*joined);
}

// --- The dictation upload ---

ElevenLabsEngine::Result<ScribeAudioPayload> ElevenLabsEngine::dictationPayload(
    const QString& path, ScribeAudioPayload::Compression compression) const
{
    Q_ASSERT(m_services.decoder && m_services.converters);
    // The assertion vanishes in release builds, so the missing services are also reported as an
    // error.
    if (!m_services.decoder || !m_services.converters)
        return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));
    auto payload = ScribeAudioPayload::make(path, compression, *m_services.decoder, *m_services.converters);
    if (!payload)
        return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));
    return std::move(payload).value();
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::transcribeDictation(QString path, double audioSeconds, CancellationToken cancel)
{
    // The recording's length decides both when the resend starts and when the race is given up.
    co_return co_await transcribeDictation(std::move(path), ScribeResendPolicy::resendAfter(audioSeconds),
                                           ScribeResendPolicy::giveUpAfter(audioSeconds), std::move(cancel));
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::transcribeDictation(QString path, double resendAfter, double giveUpAfter, CancellationToken cancel)
{
    // The key is checked before the audio is converted, so a missing one fails at once.
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    // Taken before the conversion, so the reported seconds include it.
    const double start = clock().monotonicSeconds();

    const auto compression = m_dictationCompression == ScribeAudioPayload::Compression::Flac && !flacRejected()
        ? ScribeAudioPayload::Compression::Flac
        : ScribeAudioPayload::Compression::None;
    auto payload = dictationPayload(path, compression);
    if (!payload)
        co_return unexpected(payload.error());
    // Read now because the payload is moved into sendDictation() below.
    const bool wasFLAC = payload->isFLAC;

    auto result = co_await sendDictation(std::move(payload).value(), key.value(), start, false, resendAfter,
                                         giveUpAfter, cancel);
    // A success is final, and so is a failed WAV, as there is no other format to fall back to.
    if (result || !wasFLAC)
        co_return result;
    const auto* refusal = result.error().engineError();
    // Only these three statuses are taken as a refusal of the format. A 401 or 429, for example,
    // would hit the WAV as well and is returned as it is.
    if (!refusal || refusal->kind != EngineError::Kind::Http
        || (refusal->status != 400 && refusal->status != 415 && refusal->status != 422))
        co_return result;

    // The service refused FLAC: the same recording once more as WAV, within
    // what is left of the give-up budget.
    auto wav = dictationPayload(path, ScribeAudioPayload::Compression::None);
    if (!wav)
        co_return unexpected(wav.error());
    // With 30 seconds to give up and 12 already gone, the WAV gets 18. An overspent budget becomes
    // 0 and not a negative time.
    const double elapsed = std::max(0.0, clock().monotonicSeconds() - start);
    auto fallback = co_await sendDictation(std::move(wav).value(), key.value(), start, true, resendAfter,
                                           std::max(0.0, giveUpAfter - elapsed), cancel);
    // Set only when the WAV got through, which shows that the format was the trouble. If both
    // fail, the next dictation tries FLAC again.
    if (fallback)
        g_flacRejected.store(true);
    co_return fallback;
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::sendDictation(ScribeAudioPayload payload, QString apiKey, double start, bool fellBackFromFLAC,
                                double resendAfter, double giveUpAfter, CancellationToken cancel)
{
    // Boundary, envelope and request are made once and shared by both sends, so that the resend is
    // the same request.
    const QString boundary = newBoundary();
    const Envelope envelope = multipartEnvelope(boundary, m_modelID, m_languageCode, payload.filename,
                                                payload.contentType, false, ScribeKeyterms::empty());
    const QNetworkRequest request = uploadRequest(apiKey, boundary);

    // Each send reads its own body; both carry the very same bytes.
    auto makeBody = [&]() -> std::unique_ptr<QIODevice> {
        auto audio = payload.openBody();
        if (!audio)
            return nullptr;
        return std::make_unique<MultipartBodyDevice>(envelope.head, std::move(audio), payload.byteCount,
                                                     envelope.tail);
    };
    // Both bodies are opened before anything is sent, so an unreadable recording fails here and
    // not in the middle of the race.
    auto firstBody = makeBody();
    auto resendBody = makeBody();
    if (!firstBody || !resendBody)
        co_return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));

    Clock& clk = clock();
    QNetworkAccessManager& shared = uploadSession();
    // Ownership passes to raw pointers here: a device that is posted belongs to its transfer, and
    // one that is not must be deleted below.
    QIODevice* firstDevice = firstBody.release();
    QIODevice* resendDevice = resendBody.release();
    bool resendStarted = false;
    auto startFirst = [&, firstDevice](OneShot<CloudTransfer::Result> slot) {
        return CloudTransfer::post(shared, request, firstDevice, clk, kUploadLimits, std::move(slot));
    };
    // A resend goes over a connection of its own, with shorter limits; the
    // session ends with it.
    auto startResend = [&, resendDevice](OneShot<CloudTransfer::Result> slot) {
        resendStarted = true;
        auto* session = makeEphemeralNetworkManager();
        auto transfer = CloudTransfer::post(*session, request, resendDevice, clk, kResendLimits, std::move(slot));
        transfer->ownManager(session);
        return transfer;
    };

    // The starters refer to locals of this coroutine, which stay alive in its frame while it waits
    // for the race.
    auto won = co_await ScribeUploadRace::run(startFirst, startResend, &ElevenLabsEngine::transcriptText, clk,
                                              resendAfter, giveUpAfter, std::move(cancel));
    // A first answer that comes early enough leaves the resend unposted, and then its device has
    // no other owner. Once posted it must not be deleted here.
    if (!resendStarted)
        delete resendDevice;
    if (!won)
        co_return unexpected(won.error());
    DictationResult result;
    result.text = won->text;
    result.resent = won->resent;
    result.answeredByResend = won->answeredByResend;
    // Counted from the caller's start, so after a fallback it also covers the refused FLAC
    // attempt.
    result.seconds = clk.monotonicSeconds() - start;
    // The audio alone, without the form's head and tail.
    result.payloadBytes = payload.byteCount;
    result.payloadIsFLAC = payload.isFLAC;
    result.fellBackFromFLAC = fellBackFromFLAC;
    co_return result;
}

// A single upload without resend or race, for files. The transfer takes over ownedBody, so the
// caller must not delete it afterwards.
QCoro::Task<CloudTransfer::Result> ElevenLabsEngine::sendOnce(QNetworkRequest request, QIODevice* ownedBody,
                                                              CancellationToken cancel)
{
    OneShot<CloudTransfer::Result> slot;
    // A guarded pointer, since the transfer may be gone by the time the token is cancelled; the
    // callback then does nothing.
    QPointer<CloudTransfer> transfer =
        CloudTransfer::post(uploadSession(), std::move(request), ownedBody, clock(), kUploadLimits, slot);
    auto registration = cancel.onCancel([transfer] {
        if (transfer)
            transfer->cancel();
    });
    co_return co_await slot;
}

// --- Credit ---

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::CreditStatus>> ElevenLabsEngine::fetchCreditStatus()
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    // Built from the base address, because m_endpoint already ends in the upload path.
    QUrl url = m_services.baseAddress;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/user/subscription"));
    QNetworkRequest request(url);
    request.setRawHeader("xi-api-key", key->toUtf8());
    if (!m_creditSession)
        m_creditSession = makeEphemeralNetworkManager();
    OneShot<CloudTransfer::Result> slot;
    CloudTransfer::get(*m_creditSession, request, clock(), kCreditLimits, slot);
    auto reply = co_await slot;
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    auto object = replyObject(reply.value());
    if (!object)
        co_return unexpected(object.error());
    json::ObjectReader reader(*object);
    const auto count = reader.optInt(QStringLiteral("character_count"));
    const auto limit = reader.optInt(QStringLiteral("character_limit"));
    // Both numbers are needed for the difference, so a reply with just one is refused.
    if (!reader.ok() || !count || !limit)
        co_return unexpected(Failure(EngineError::of(EngineError::Kind::BadResponse)));
    // Use beyond the limit shows as nothing left: limit 10000 and count 10250 give 0, while count
    // 2500 gives 7500.
    co_return CreditStatus{std::max<qint64>(0, *limit - *count), *limit};
}

} // namespace veskaro
