// SPDX-License-Identifier: MIT
// Transcribing a file the user picked, plain or separated by speaker.
#include "core/recognition/eleven_labs_engine.h"

#include <QFile>
#include <QFileInfo>

#include "core/recognition/multipart_body_device.h"
#include "core/recognition/scribe_upload_body.h"

namespace veskaro {

namespace {

// Uploads a chosen file once, without the resend race of dictations, and returns either plain text
// or segments by speaker. Both ways check the key and the size limit before sending and end in
// sendOnce(), which takes over the body device. The plain way streams the audio between the form's
// head and tail; the diarized way first writes the whole form to a temporary file, sends that and
// removes it afterwards.
ElevenLabsEngine::Failure engineFailure(ElevenLabsEngineError::Kind kind)
{
    return ElevenLabsEngine::Failure(ElevenLabsEngineError::of(kind));
}

} // namespace

// --- Plain file upload ---

QCoro::Task<Expected<QString, TranscriptionError>> ElevenLabsEngine::transcribeFile(QString path, QStringList,
                                                                                    CancellationToken cancel)
{
    // Ignores the word list it is given and sends no key terms. The engine's failure is turned
    // into two texts, one to show and one fit for the log.
    auto result = co_await transcribeFile(std::move(path), ScribeKeyterms::empty(), std::move(cancel));
    if (!result)
        co_return unexpected(TranscriptionError{result.error().description(), result.error().logSafeDescription()});
    co_return result.value();
}

QCoro::Task<ElevenLabsEngine::Result<QString>> ElevenLabsEngine::transcribeFile(QString path, ScribeKeyterms keyterms,
                                                                                CancellationToken cancel)
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());
    auto payload = dictationPayload(path, ScribeAudioPayload::Compression::None);
    if (!payload)
        co_return unexpected(payload.error());
    // The file's own bytes are streamed, so memory is no limit; the service's
    // own limit still is, and nothing larger leaves the machine.
    if (payload->byteCount > uploadLimitBytes)
        co_return unexpected(Failure(EngineError::audioTooLarge(payload->byteCount)));
    // Opened before the request is built, so an unreadable file ends here with nothing sent.
    auto audio = payload->openBody();
    if (!audio)
        co_return unexpected(engineFailure(EngineError::Kind::AudioUnreadable));

    const QString boundary = ScribeWire::newBoundary();
    const Envelope envelope = ScribeWire::multipartEnvelope(boundary, m_modelID, m_languageCode, payload->filename,
                                                            payload->contentType, false, keyterms);
    // Needs the exact byte count of the audio, since the audio comes from a separate device
    // between two fixed blocks. sendOnce() takes the device over.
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

    // Checked on the file itself, before a copy of that size is written to disk. A missing file
    // passes this check and is left to the writing step.
    const QFileInfo info(path);
    if (info.exists() && info.size() > uploadLimitBytes)
        co_return unexpected(Failure(EngineError::audioTooLarge(info.size())));

    const QString boundary = ScribeWire::newBoundary();
    // Only the extension is used: it picks the file name and content type in the form, so the
    // user's own file name is not sent.
    const QString extension = info.suffix();
    const Envelope envelope = ScribeWire::multipartEnvelope(boundary, m_modelID, m_languageCode,
                                                            ScribeAudioPayload::sendableFileName(extension),
                                                            ScribeAudioPayload::contentTypeForExtension(extension),
                                                            true, keyterms);

    // Clears bodies that an interrupted run left behind. The age limit spares younger files, which
    // may belong to an upload still under way.
    ScribeUploadBody::removeStale(ScribeUploadBody::kStaleAge, clock().now());
    auto folder = ScribeUploadBody::folder();
    if (!folder)
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    const QString bodyPath = ScribeUploadBody::newPath(*folder);

    // Head, recording and tail go into one file, so that the upload below is a plain read. The
    // token is passed along because copying a long recording takes time.
    auto written = ScribeUploadBody::write(envelope.head, path, envelope.tail, bodyPath, cancel);
    if (!written)
        co_return unexpected(written.error());

    auto* body = new QFile(bodyPath);
    if (!body->open(QIODevice::ReadOnly)) {
        // No transfer has taken the device over yet, so both the object and the file are cleaned
        // up here.
        delete body;
        QFile::remove(bodyPath);
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    auto reply = co_await sendOnce(uploadRequest(key.value(), boundary), body, std::move(cancel));
    // Comes before the reply is checked, so the file goes after a failed upload as well as after a
    // successful one.
    QFile::remove(bodyPath);
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return ScribeWire::diarizedSegments(reply.value());
}

} // namespace veskaro
