// SPDX-License-Identifier: MIT
// The wire format of the ElevenLabs speech-to-text service: the multipart
// body of an upload (fields, key terms, the file part's envelope) and the
// reading of its replies (a transcript, speaker turns, the character credit).
// No network and no files: bytes in, bytes or values out.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "core/kit/expected.h"
#include "core/recognition/cloud/cloud_transfer.h"
#include "core/recognition/cloud/eleven_labs_engine_error.h"
#include "core/recognition/cloud/key_terms.h"

namespace veskaro::ScribeWire {

template <class T>
using Result = Expected<T, CloudRecognitionFailure>;

// The multipart body around the audio bytes.
struct Envelope {
    QByteArray head; // everything before the audio bytes
    QByteArray tail; // everything after them
};

struct TranscriptSegment {
    int speaker = 0; // 0, 1, 2 … in the order the speakers first speak
    QString text;
    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

struct CreditStatus {
    qint64 remaining = 0; // characters left, at least 0
    qint64 limit = 0;
    friend bool operator==(const CreditStatus&, const CreditStatus&) = default;
};

// "veskaro-" and a new upper-case UUID.
[[nodiscard]] QString newBoundary();
[[nodiscard]] Envelope multipartEnvelope(const QString& boundary, const QString& modelID, const QString& languageCode,
                                         const QString& filename, const QString& contentType, bool diarize,
                                         const ScribeKeyterms& keyterms);
// One part per accepted term: cleaned, repeats (canonically equal) dropped, at most 1,000.
[[nodiscard]] QByteArray keytermParts(const QString& boundary, const ScribeKeyterms& keyterms);

[[nodiscard]] Result<QString> transcriptText(const HttpReply& reply);
[[nodiscard]] Result<QList<TranscriptSegment>> diarizedSegments(const HttpReply& reply);
[[nodiscard]] Result<CreditStatus> creditStatus(const HttpReply& reply);
// Removes the service's bracketed event tags ("[笑い]", "［拍手］"), halves
// double spaces once, trims.
[[nodiscard]] QString cleanTranscript(const QString& text);
// The service's word list as speaker turns.
[[nodiscard]] QList<TranscriptSegment> segments(const QJsonArray& words);

} // namespace veskaro::ScribeWire
