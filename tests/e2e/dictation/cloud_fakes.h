// SPDX-License-Identifier: MIT
// The answers of the local stand-ins for the two cloud services, shaped like
// the services' own: a speech-to-text result with its words, and a Messages
// API reply whose text block holds the structured {"text": …} answer the
// newer models give. The stand-ins recognise nothing: they answer with the
// texts the test chose.
#pragma once

#include <QByteArray>
#include <QString>

namespace veskaro::e2e {

inline const QString kSpeechToTextPath = QStringLiteral("/v1/speech-to-text");
inline const QString kMessagesPath = QStringLiteral("/v1/messages");

// A 200 body of the speech-to-text service for a Japanese transcript.
[[nodiscard]] QByteArray speechToTextAnswer(const QString& transcript);
// A 500 body in the service's error shape.
[[nodiscard]] QByteArray speechToTextServerError();
// A 200 body of the Messages API: `model` is echoed as the service does,
// `formatted` is the formatted dictation.
[[nodiscard]] QByteArray messagesAnswer(const QString& model, const QString& formatted);
// The "model" member of a Messages request body; empty when absent.
[[nodiscard]] QString requestedModel(const QByteArray& requestBody);

} // namespace veskaro::e2e
