// SPDX-License-Identifier: MIT
// Transcribing a file the user picked, plain or separated by speaker, the
// private body files of the diarized upload, and the grouping of the
// service's word list into speaker turns.
#include "core/recognition/eleven_labs_engine.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStorageInfo>
#include <QUuid>

#include <cmath>
#include <mutex>

#include "core/kit/files.h"
#include "core/kit/regex.h"
#include "core/kit/text.h"
#include "core/recognition/multipart_body_device.h"

namespace veskaro {

namespace {

constexpr qint64 kPieceBytes = 1'048'576;
constexpr qint64 kSpareBytes = 104'857'600;
const QString kBodySuffix = QStringLiteral(".multipart");

std::mutex g_probeMutex;
ElevenLabsEngine::FreeSpaceProbe g_freeSpaceProbe;

std::optional<qint64> freeSpace(const QString& folder)
{
    {
        std::lock_guard lock(g_probeMutex);
        if (g_freeSpaceProbe)
            return g_freeSpaceProbe(folder);
    }
    QStorageInfo storage(folder);
    if (!storage.isValid())
        return std::nullopt;
    return storage.bytesAvailable();
}

QString cleanRun(const QString& input)
{
    static const Regex tag = Regex::builtIn(QStringLiteral("[\\[［][^\\]］]*[\\]］]"));
    QString text = tag.replaceAll(input, QString()).valueOr(input);
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text::trimmedWhitespaceAndNewlines(text);
}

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

bool isOurBodyFileName(const QString& name)
{
    if (!name.endsWith(kBodySuffix))
        return false;
    return !QUuid::fromString(name.left(name.size() - kBodySuffix.size())).isNull();
}

ElevenLabsEngine::Failure engineFailure(ElevenLabsEngineError::Kind kind)
{
    return ElevenLabsEngine::Failure(ElevenLabsEngineError::of(kind));
}

} // namespace

void ElevenLabsEngine::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    std::lock_guard lock(g_probeMutex);
    g_freeSpaceProbe = std::move(probe);
}

// --- Plain file upload ---

QCoro::Task<Expected<QString, TranscriptionError>> ElevenLabsEngine::transcribeFile(QString path, QStringList,
                                                                                    CancellationToken cancel)
{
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
    auto audio = payload->openBody();
    if (!audio)
        co_return unexpected(engineFailure(EngineError::Kind::AudioUnreadable));

    const QString boundary = newBoundary();
    const Envelope envelope = multipartEnvelope(boundary, m_modelID, m_languageCode, payload->filename,
                                                payload->contentType, false, keyterms);
    auto* body = new MultipartBodyDevice(envelope.head, std::move(audio), payload->byteCount, envelope.tail);
    auto reply = co_await sendOnce(uploadRequest(key.value(), boundary), body, std::move(cancel));
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return transcriptText(reply.value());
}

// --- Diarized upload ---

QCoro::Task<ElevenLabsEngine::Result<QList<ElevenLabsEngine::TranscriptSegment>>>
ElevenLabsEngine::transcribeFileDiarized(QString path, ScribeKeyterms keyterms, CancellationToken cancel)
{
    auto key = readApiKey();
    if (!key)
        co_return unexpected(key.error());

    const QFileInfo info(path);
    if (info.exists() && info.size() > uploadLimitBytes)
        co_return unexpected(Failure(EngineError::audioTooLarge(info.size())));

    const QString boundary = newBoundary();
    const QString extension = info.suffix();
    const Envelope envelope = multipartEnvelope(boundary, m_modelID, m_languageCode,
                                                ScribeAudioPayload::sendableFileName(extension),
                                                ScribeAudioPayload::contentTypeForExtension(extension), true,
                                                keyterms);

    cleanUpStaleUploadBodies(staleUploadBodyAge, clock().now());
    auto folder = uploadBodyFolder();
    if (!folder)
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    const QString bodyPath = *folder + QLatin1Char('/') + text::newUuid() + kBodySuffix;

    auto written = writeMultipartBody(envelope.head, path, envelope.tail, bodyPath, cancel);
    if (!written)
        co_return unexpected(written.error());

    auto* body = new QFile(bodyPath);
    if (!body->open(QIODevice::ReadOnly)) {
        delete body;
        QFile::remove(bodyPath);
        co_return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    auto reply = co_await sendOnce(uploadRequest(key.value(), boundary), body, std::move(cancel));
    QFile::remove(bodyPath);
    if (!reply)
        co_return unexpected(Failure(reply.error()));
    co_return diarizedSegments(reply.value());
}

ElevenLabsEngine::Result<QList<ElevenLabsEngine::TranscriptSegment>>
ElevenLabsEngine::diarizedSegments(const HttpReply& reply)
{
    if (!reply.status)
        return unexpected(engineFailure(EngineError::Kind::BadResponse));
    if (*reply.status < 200 || *reply.status > 299) {
        // The same reading of a refusal as a plain upload.
        auto plain = transcriptText(reply);
        return unexpected(plain.error());
    }
    auto parsed = json::parse(reply.body);
    if (!parsed)
        return unexpected(Failure(ReplyNotJson{parsed.error().message}));
    if (!parsed->isObject())
        return unexpected(engineFailure(EngineError::Kind::BadResponse));
    const QJsonObject object = parsed->toObject();

    const QJsonValue words = object.value(QStringLiteral("words"));
    if (words.isArray() && !words.toArray().isEmpty()) {
        bool allObjects = true;
        for (const QJsonValue& w : words.toArray())
            allObjects = allObjects && w.isObject();
        if (allObjects) {
            auto found = segments(words.toArray());
            if (!found.isEmpty())
                return found;
        }
    }
    const QJsonValue text = object.value(QStringLiteral("text"));
    if (text.isString()) {
        const QString cleaned = cleanTranscript(text.toString());
        return cleaned.isEmpty() ? QList<TranscriptSegment>{} : QList<TranscriptSegment>{{0, cleaned}};
    }
    const QJsonValue transcripts = object.value(QStringLiteral("transcripts"));
    if (transcripts.isArray()) {
        QStringList texts;
        bool allObjects = true;
        for (const QJsonValue& element : transcripts.toArray()) {
            allObjects = allObjects && element.isObject();
            const QJsonValue t = element.toObject().value(QStringLiteral("text"));
            if (t.isString())
                texts << t.toString();
        }
        if (allObjects) {
            const QString cleaned = cleanTranscript(texts.join(QLatin1Char(' ')));
            if (cleaned.isEmpty())
                return unexpected(engineFailure(EngineError::Kind::BadResponse));
            return QList<TranscriptSegment>{{0, cleaned}};
        }
    }
    return unexpected(engineFailure(EngineError::Kind::BadResponse));
}

QList<ElevenLabsEngine::TranscriptSegment> ElevenLabsEngine::segments(const QJsonArray& words)
{
    struct Raw {
        std::optional<QString> key;
        QString text;
    };
    // 1. Runs of one speaker; words without a speaker join the run before them.
    QList<Raw> runs;
    for (const QJsonValue& value : words) {
        const QJsonObject word = value.toObject();
        if (word.value(QStringLiteral("type")).toString() == QLatin1String("audio_event"))
            continue;
        const QJsonValue text = word.value(QStringLiteral("text"));
        if (!text.isString())
            continue;
        const auto key = speakerKey(word.value(QStringLiteral("speaker_id")));
        if (runs.isEmpty() || (key && key != runs.last().key))
            runs.append({key, text.toString()});
        else
            runs.last().text += text.toString();
    }
    // 2. Tags removed; runs left empty disappear.
    QList<Raw> cleaned;
    for (Raw& run : runs) {
        run.text = cleanRun(run.text);
        if (!run.text.isEmpty())
            cleaned.append(run);
    }
    // 3. Neighbours of one speaker become one turn again.
    QList<Raw> merged;
    for (const Raw& run : cleaned) {
        if (merged.isEmpty() || (run.key && merged.last().key && *run.key != *merged.last().key)) {
            merged.append(run);
            continue;
        }
        merged.last().text += run.text;
        if (!merged.last().key)
            merged.last().key = run.key;
    }
    // 4.–6. Numbered speakers when there are two or more, else one text.
    QStringList order;
    for (const Raw& entry : merged)
        if (entry.key && !order.contains(*entry.key))
            order << *entry.key;
    QList<TranscriptSegment> result;
    if (order.size() >= 2) {
        for (const Raw& entry : merged)
            if (entry.key)
                result.append({int(order.indexOf(*entry.key)), entry.text});
        return result;
    }
    QString all;
    for (const Raw& entry : merged)
        all += entry.text;
    all = cleanRun(all);
    if (!all.isEmpty())
        result.append({0, all});
    return result;
}

// --- Body files ---

Expected<QString, files::FileError> ElevenLabsEngine::uploadBodyFolder()
{
    return files::privateScratchDirectory(QStringLiteral("scribe-upload"));
}

Expected<void, ElevenLabsEngine::Failure> ElevenLabsEngine::writeMultipartBody(const QByteArray& head,
                                                                              const QString& audioPath,
                                                                              const QByteArray& tail,
                                                                              const QString& bodyPath,
                                                                              const CancellationToken& cancel)
{
    QFile audio(audioPath);
    if (!audio.open(QIODevice::ReadOnly))
        return unexpected(engineFailure(EngineError::Kind::AudioUnreadable));
    const qint64 audioSize = std::max<qint64>(0, audio.size());

    const QString folder = QFileInfo(bodyPath).absolutePath();
    const auto available = freeSpace(QFileInfo(folder).absolutePath());
    if (available && *available >= 1 && *available < audioSize + kSpareBytes)
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    if (!QDir().mkpath(folder))
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));

    // Created exclusively and owner-only; a name that exists (or a link
    // planted under it) is refused rather than followed.
    auto fd = files::createExclusive(bodyPath);
    if (!fd)
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    QFile body;
    if (!body.open(*fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(*fd);
        QFile::remove(bodyPath);
        return unexpected(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    auto fail = [&](Failure failure) -> Expected<void, Failure> {
        body.close();
        QFile::remove(bodyPath);
        return unexpected(std::move(failure));
    };

    if (body.write(head) != head.size())
        return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    for (;;) {
        if (cancel.isCancelled())
            return fail(Failure(TransportError{TransportError::Kind::Cancelled, 0}));
        const QByteArray piece = audio.read(kPieceBytes);
        if (piece.isEmpty()) {
            if (audio.error() != QFileDevice::NoError)
                return fail(engineFailure(EngineError::Kind::AudioUnreadable));
            break;
        }
        if (body.write(piece) != piece.size())
            return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    }
    if (body.write(tail) != tail.size() || !body.flush() || ::fsync(body.handle()) != 0)
        return fail(engineFailure(EngineError::Kind::UploadBodyUnwritable));
    body.close();
    return {};
}

void ElevenLabsEngine::cleanUpStaleUploadBodies(double olderThan, const QDateTime& now)
{
    auto folder = uploadBodyFolder();
    if (!folder)
        return;
    const QDir dir(*folder);
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // Only our own regular files: never a link, a folder or a stranger's file.
        if (entry.isSymLink() || !entry.isFile() || entry.ownerId() != ::geteuid()
            || !isOurBodyFileName(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        const double age = modified.isValid() ? double(modified.msecsTo(now)) / 1000.0
                                              : std::numeric_limits<double>::infinity();
        if (age >= olderThan)
            QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace veskaro
