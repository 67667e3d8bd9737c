// SPDX-License-Identifier: MIT
// The cloud client: key, request, the dictation upload with its resend race,
// the files the user picks, and the credit query.
#include "core/recognition/cloud/eleven_labs_engine.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include "core/kit/network_policy.h"
#include "core/kit/text.h"
#include "core/platform/user_defaults.h"
#include "core/recognition/cloud/multipart_body_device.h"
#include "core/recognition/cloud/scribe_upload_body.h"
#include "core/shell/key_ring.h"

namespace veskaro {

using namespace std::chrono_literals;

namespace {

// Limits of the sessions: the request's idle limit and the whole transfer.
constexpr TransferLimits kUploadLimits{60s, ElevenLabsEngine::uploadResourceTimeout};
// A resend gets 120 s for the whole transfer against 21,600 s (six hours) for a first upload; both
// end after 60 s in which no more data arrives.
constexpr TransferLimits kResendLimits{60s, 120s};
constexpr TransferLimits kCreditLimits{15s, 30s};

ElevenLabsEngine::Failure engineFailure(ElevenLabsEngineError::Kind kind)
{
    return ElevenLabsEngine::Failure(ElevenLabsEngineError::of(kind));
}

} // namespace

// The endpoint is worked out once, here, so a base address changed in the settings later does not
// reach an existing engine.
ElevenLabsEngine::ElevenLabsEngine(QString modelID, QString languageCode,
                                   ScribeAudioPayload::Compression dictationCompression, Services services)
    : m_modelID(std::move(modelID)), m_languageCode(std::move(languageCode)),
      m_dictationCompression(dictationCompression), m_services(std::move(services))
{
    m_endpoint = m_services.baseAddress;
    QString path = m_endpoint.path();
    // Trailing slashes go first so that the joined path has no empty segment: a base path
    // "/proxy//" becomes "/proxy", then "/proxy/v1/speech-to-text", and a bare "/" becomes
    // "/v1/speech-to-text".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_endpoint.setPath(path + QStringLiteral("/v1/speech-to-text"));
}

ElevenLabsEngine::~ElevenLabsEngine()
{
    // Both managers are created without a parent, so the engine has to delete them. One that was
    // never needed is still null, which delete accepts. This body runs before the members are
    // destroyed, so m_spentUploads outlives both.
    delete m_uploadSession;
    delete m_creditSession;
}

QUrl ElevenLabsEngine::baseAddress(const UserDefaults& defaults)
{
    const auto value = defaults.value(baseAddressSettingKey);
    // A stored value of another type than string is treated like none at all.
    const QString* stored = value ? std::get_if<QString>(&*value) : nullptr;
    if (!stored)
        return defaultBaseAddress();
    // Strict parsing rejects malformed text instead of repairing it. A host name typed without a
    // scheme parses as a relative path, so it has neither scheme nor host and yields the default.
    // An http address does pass here; readApiKey() decides whether the key may go there.
    const QUrl url(text::trimmedWhitespaceAndNewlines(*stored), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return defaultBaseAddress();
    return url;
}

Clock& ElevenLabsEngine::clock() const
{
    // Precondition: the services must carry a clock. The assertion checks this only in builds that
    // have assertions enabled.
    Q_ASSERT(m_services.clock);
    return *m_services.clock;
}

bool ElevenLabsEngine::isAvailable() const
{
    // Tells only that an entry exists. readApiKey() can still refuse it later, for an empty key, a
    // control character or an unsuitable address.
    return m_services.keyRing && m_services.keyRing->exists(keyRingService, keyRingAccount);
}

bool ElevenLabsEngine::isPreSendError(const Failure& failure)
{
    // Only bytes that left the machine count as sent: a host that could not
    // be resolved or reached received nothing.
    if (const auto* t = failure.transportError())
        return !t->bodySent;
    // A failure that holds neither a transport error nor an engine error, such as a reply that is
    // not JSON, counts as sent, because a reply had to come back first.
    const auto* e = failure.engineError();
    if (!e)
        return false;
    // The kinds that give true are raised before a request is started; Http and BadResponse need a
    // reply. There is no default branch, so a compiler that checks enum switches can point out a
    // new kind that still has to be sorted into one of the groups.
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

bool ElevenLabsEngine::flacRejected() const
{
    return m_flacRejected.load();
}

Expected<QString, ElevenLabsEngine::Failure> ElevenLabsEngine::readApiKey() const
{
    // Read anew for each request, so a key that was replaced in the key ring counts from the next
    // request on. A missing key ring, a missing entry and an empty entry all end as MissingApiKey.
    const auto key = m_services.keyRing ? m_services.keyRing->read(keyRingService, keyRingAccount) : std::nullopt;
    if (!key || key->isEmpty())
        return unexpected(Failure(EngineError::of(EngineError::Kind::MissingApiKey)));
    // A line break in a header value would start a header of its own.
    if (!network_policy::isSafeHeaderValue(*key))
        return unexpected(Failure(EngineError::of(EngineError::Kind::UnusableApiKey)));
    // Tests m_endpoint, but also covers the credit query, whose URL is built from the same base
    // address and differs only in its path.
    if (!network_policy::mayCarryCredentials(m_endpoint))
        return unexpected(Failure(EngineError::of(EngineError::Kind::InsecureAddress)));
    return *key;
}

QNetworkRequest ElevenLabsEngine::uploadRequest(const QString& apiKey, const QString& boundary) const
{
    // Expects a key that readApiKey() has let through, since nothing is checked here. The boundary
    // must be the one the multipart envelope was built with, or the service cannot find the parts
    // in the body.
    QNetworkRequest request(m_endpoint);
    request.setRawHeader("xi-api-key", apiKey.toUtf8());
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    return request;
}

QNetworkAccessManager& ElevenLabsEngine::uploadSession()
{
    // Created on first use and then shared by first dictation uploads and file uploads, so that a
    // later request can reuse a connection that is still open.
    if (!m_uploadSession)
        m_uploadSession = makeEphemeralNetworkManager();
    return *m_uploadSession;
}

// --- The dictation upload ---

ElevenLabsEngine::Result<ScribeAudioPayload> ElevenLabsEngine::dictationPayload(
    const QString& path, ScribeAudioPayload::Compression compression) const
{
    Q_ASSERT(m_services.decoder && m_services.converters);
    if (!m_services.decoder || !m_services.converters)
        return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));
    // Whatever stops the payload from being made is reported as AudioUnreadable; the caller does
    // not learn whether opening, decoding or converting failed.
    auto payload = ScribeAudioPayload::make(path, compression, *m_services.decoder, *m_services.converters);
    if (!payload)
        return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));
    return std::move(payload).value();
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::transcribeDictation(QString path, double audioSeconds, CancellationToken cancel)
{
    co_return co_await transcribeDictation(std::move(path), ScribeResendPolicy::resendAfter(audioSeconds),
                                           ScribeResendPolicy::giveUpAfter(audioSeconds), std::move(cancel));
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::transcribeDictation(QString path, double resendAfter, double giveUpAfter, CancellationToken cancel)
{
    // The key is checked before the audio is touched, so without a usable key no time goes into
    // converting the recording.
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    // Taken before the payload is made: the reported seconds include the conversion and, after a
    // fallback, the refused FLAC attempt as well.
    const double start = clock().monotonicSeconds();

    const auto compression = m_dictationCompression == ScribeAudioPayload::Compression::Flac && !flacRejected()
        ? ScribeAudioPayload::Compression::Flac
        : ScribeAudioPayload::Compression::None;
    auto payload = dictationPayload(path, compression);
    if (!payload)
        co_return unexpected(payload.error());
    // Noted now because the payload is moved away below. It is taken from the payload and not from
    // the requested compression, since asking for FLAC does not mean that FLAC came out.
    const bool wasFLAC = payload->isFLAC;

    auto result = co_await sendDictation(std::move(payload).value(), key.value(), start, false, resendAfter,
                                         giveUpAfter, cancel);
    if (result || !wasFLAC)
        co_return result;
    // Only 400, 415 and 422 can mean that the format was refused. Other failures, such as 401 for
    // the key or a timeout, would not be cured by WAV and are returned as they are.
    const auto* refusal = result.error().engineError();
    if (!refusal || refusal->kind != EngineError::Kind::Http
        || (refusal->status != 400 && refusal->status != 415 && refusal->status != 422))
        co_return result;

    // The service refused FLAC: the same recording once more as WAV, within
    // what is left of the give-up budget.
    auto wav = dictationPayload(path, ScribeAudioPayload::Compression::None);
    if (!wav)
        co_return unexpected(wav.error());
    // With a give-up time of 30 s and a refusal after 4 s, the WAV attempt gets 26 s. If the
    // budget is already used up it gets 0, never a negative time. The resend delay is passed on
    // unshortened.
    const double elapsed = std::max(0.0, clock().monotonicSeconds() - start);
    auto fallback = co_await sendDictation(std::move(wav).value(), key.value(), start, true, resendAfter,
                                           std::max(0.0, giveUpAfter - elapsed), cancel);
    // Remembered only once WAV has gone through: a 400 may have had another cause, and then WAV
    // fails too and FLAC stays in use for the next dictation.
    if (fallback)
        m_flacRejected.store(true);
    co_return fallback;
}

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::DictationResult>>
ElevenLabsEngine::sendDictation(ScribeAudioPayload payload, QString apiKey, double start, bool fellBackFromFLAC,
                                double resendAfter, double giveUpAfter, CancellationToken cancel)
{
    // One boundary serves the envelope and the request header, and both sends share them, so the
    // first upload and the resend are identical requests.
    const QString boundary = ScribeWire::newBoundary();
    const Envelope envelope = ScribeWire::multipartEnvelope(boundary, m_modelID, m_languageCode, payload.filename,
                                                            payload.contentType, false, ScribeKeyterms::empty());
    const QNetworkRequest request = uploadRequest(apiKey, boundary);

    // Each send reads its own body; both carry the very same bytes.
    auto makeBody = [&]() -> std::unique_ptr<QIODevice> {
        // The device gets the audio's length up front along with head and tail, so byteCount has
        // to match what openBody() delivers.
        auto audio = payload.openBody();
        if (!audio)
            return nullptr;
        return std::make_unique<MultipartBodyDevice>(envelope.head, std::move(audio), payload.byteCount,
                                                     envelope.tail);
    };
    // Both bodies are opened before anything is sent, so an unreadable recording shows up now and
    // not in the middle of the race. Until the release below, an early return frees whichever one
    // was opened.
    auto firstBody = makeBody();
    auto resendBody = makeBody();
    if (!firstBody || !resendBody)
        co_return unexpected(Failure(EngineError::of(EngineError::Kind::AudioUnreadable)));

    // The last dictation's text is long in its field.
    releaseSpentUploads();
    Clock& clk = clock();
    QNetworkAccessManager& shared = uploadSession();
    // CloudTransfer::post() takes ownership of a raw device, so the unique pointers let go here.
    // From now on each device belongs to the transfer that is started with it.
    QIODevice* firstDevice = firstBody.release();
    QIODevice* resendDevice = resendBody.release();
    // Records whether the resend's device found an owner. The start functions capture this and
    // other locals by reference, which holds because the coroutine's frame stays alive while the
    // race is awaited.
    bool resendStarted = false;
    auto startFirst = [&, firstDevice](OneShot<CloudTransfer::Result> slot) {
        auto transfer = CloudTransfer::post(shared, request, firstDevice, clk, kUploadLimits, std::move(slot));
        transfer->keepSpentIn(&m_spentUploads);
        return transfer;
    };
    // A resend goes over a connection of its own, with shorter limits; the
    // session ends with it.
    auto startResend = [&, resendDevice](OneShot<CloudTransfer::Result> slot) {
        // Set before the transfer is made, as from here on the device is no longer this function's
        // to delete.
        resendStarted = true;
        // A fresh manager has no open connections, so the resend cannot end up on the connection
        // where the first upload may be stuck.
        auto* session = makeEphemeralNetworkManager();
        auto transfer = CloudTransfer::post(*session, request, resendDevice, clk, kResendLimits, std::move(slot));
        transfer->keepSpentIn(&m_spentUploads);
        transfer->ownManager(session);
        return transfer;
    };

    // The race is handed the reply parser, so what it returns is already the transcript text and
    // not an HTTP reply.
    auto won = co_await ScribeUploadRace::run(startFirst, startResend, &ScribeWire::transcriptText, clk,
                                              resendAfter, giveUpAfter, std::move(cancel));
    // If the first upload was answered before the resend was due, no transfer ever took over the
    // second device, and it would leak without this.
    if (!resendStarted)
        delete resendDevice;
    if (!won)
        co_return unexpected(won.error());
    DictationResult result;
    result.text = won->text;
    result.resent = won->resent;
    result.answeredByResend = won->answeredByResend;
    result.seconds = clk.monotonicSeconds() - start;
    // Counts the audio part alone, without the multipart head and tail around it.
    result.payloadBytes = payload.byteCount;
    result.payloadIsFLAC = payload.isFLAC;
    result.fellBackFromFLAC = fellBackFromFLAC;
    co_return result;
}

void ElevenLabsEngine::releaseSpentUploads()
{
    m_spentUploads.release();
}

QCoro::Task<CloudTransfer::Result> ElevenLabsEngine::sendOnce(QNetworkRequest request, QIODevice* ownedBody,
                                                              CancellationToken cancel)
{
    // The transfer receives a copy of the slot while this coroutine awaits its own; both stand for
    // the same single result.
    OneShot<CloudTransfer::Result> slot;
    QPointer<CloudTransfer> transfer =
        CloudTransfer::post(uploadSession(), std::move(request), ownedBody, clock(), kUploadLimits, slot);
    // The callback holds a QPointer because the transfer deletes itself after delivering, and a
    // cancellation may come later than that. The registration is a local so that it lasts until
    // the result is in.
    auto registration = cancel.onCancel([transfer] {
        if (transfer)
            transfer->cancel();
    });
    co_return co_await slot;
}

// --- Plain file upload ---

QCoro::Task<ElevenLabsEngine::Result<QString>> ElevenLabsEngine::transcribeFile(QString path, ScribeKeyterms keyterms,
                                                                                CancellationToken cancel)
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    // Never FLAC here. The size limit below applies to the payload, not to the picked file, so a
    // file above the limit may still go if its converted form is small enough. Exactly
    // 2,147,483,648 bytes pass; one more is refused.
    auto payload = dictationPayload(path, ScribeAudioPayload::Compression::None);
    if (!payload)
        co_return unexpected(payload.error());
    // The file's own bytes are streamed, so memory is no limit; the service's
    // own limit still is, and nothing larger leaves the machine.
    if (payload->byteCount > uploadLimitBytes)
        co_return unexpected(Failure(EngineError::audioTooLarge(payload->byteCount)));
    // Opened before the envelope and the request are made, so a file that cannot be opened ends
    // here with nothing sent.
    auto audio = payload->openBody();
    if (!audio)
        co_return unexpected(engineFailure(EngineError::Kind::AudioUnreadable));

    const QString boundary = ScribeWire::newBoundary();
    const Envelope envelope = ScribeWire::multipartEnvelope(boundary, m_modelID, m_languageCode, payload->filename,
                                                            payload->contentType, false, keyterms);
    auto* body = new MultipartBodyDevice(envelope.head, std::move(audio), payload->byteCount, envelope.tail);
    auto reply = co_await sendOnce(uploadRequest(key.value(), boundary), body, std::move(cancel));
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return ScribeWire::transcriptText(reply.value());
}

// --- Diarized upload ---

QCoro::Task<ElevenLabsEngine::Result<QList<ElevenLabsEngine::TranscriptSegment>>>
ElevenLabsEngine::transcribeFileDiarized(QString path, ScribeKeyterms keyterms, CancellationToken cancel)
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());

    // Checked before the body file is written, so an oversized recording is not first copied to
    // disk. A path that does not exist passes this test and is left to the write below.
    const QFileInfo info(path);
    if (info.exists() && info.size() > uploadLimitBytes)
        co_return unexpected(Failure(EngineError::audioTooLarge(info.size())));

    const QString boundary = ScribeWire::newBoundary();
    const QString extension = info.suffix();
    // Name and content type are derived from the extension alone, so the name the user gave the
    // file does not go into the envelope.
    const Envelope envelope = ScribeWire::multipartEnvelope(boundary, m_modelID, m_languageCode,
                                                            ScribeAudioPayload::sendableFileName(extension),
                                                            ScribeAudioPayload::contentTypeForExtension(extension),
                                                            true, keyterms);

    // Body files are normally removed after the reply. One can stay behind when the program ends
    // during an upload, so old ones are cleared before a new one is written.
    ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, clock().now());
    auto folder = ScribeUploadBody::folder();
    if (!folder)
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    const QString bodyPath = ScribeUploadBody::newPath(*folder);

    // The whole body is on disk before the request starts. The token is copied here and moved into
    // sendOnce() later, so a cancellation reaches both the writing and the upload.
    auto written = ScribeUploadBody::write(envelope.head, path, envelope.tail, bodyPath, cancel, m_services.freeSpace);
    if (!written)
        co_return unexpected(written.error());

    auto* body = new QFile(bodyPath);
    if (!body->open(QIODevice::ReadOnly)) {
        // No transfer owns the device yet, so both it and the file on disk have to be cleaned up
        // here.
        delete body;
        QFile::remove(bodyPath);
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    auto reply = co_await sendOnce(uploadRequest(key.value(), boundary), body, std::move(cancel));
    // Done before the reply is looked at, so the recording's copy goes away after a failed or
    // cancelled upload as well.
    QFile::remove(bodyPath);
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return ScribeWire::diarizedSegments(reply.value());
}

// --- Credit ---

QCoro::Task<ElevenLabsEngine::Result<ElevenLabsEngine::CreditStatus>> ElevenLabsEngine::fetchCreditStatus()
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    // Built like m_endpoint, with trailing slashes cut, but ending in the subscription path.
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
    // The returned pointer is dropped because nothing here cancels the query: it ends with a
    // reply, an error or the 30 s limit, and the transfer then deletes itself.
    CloudTransfer::get(*m_creditSession, request, clock(), kCreditLimits, slot);
    auto reply = co_await slot;
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return ScribeWire::creditStatus(reply.value());
}

} // namespace veskaro
