// SPDX-License-Identifier: MIT
#include "cloud_fakes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace veskaro::e2e {

// Builds the JSON bodies that the end-to-end tests script into their local HTTP server, and reads
// the model name back out of a request. The functions share no state. The HTTP status is not part
// of a body: the caller pairs it with 200 or 500 when scripting the answer.
QByteArray speechToTextAnswer(const QString& transcript)
{
    // One word entry per character, at 0.1 s steps, as the service splits
    // Japanese; the text member is what the client reads.
    QJsonArray words;
    double at = 0.12;
    // This walks UTF-16 units, so a character stored as a surrogate pair would give two entries.
    for (const QChar c : transcript) {
        words.append(QJsonObject{{QStringLiteral("text"), QString(c)},
                                 {QStringLiteral("start"), at},
                                 {QStringLiteral("end"), at + 0.1},
                                 {QStringLiteral("type"), QStringLiteral("word")},
                                 {QStringLiteral("speaker_id"), QStringLiteral("speaker_0")},
                                 {QStringLiteral("logprob"), -0.05}});
        // The third entry runs from 0.32 to 0.42, where the fourth begins.
        at += 0.1;
    }
    const QJsonObject body{{QStringLiteral("language_code"), QStringLiteral("jpn")},
                           {QStringLiteral("language_probability"), 0.98},
                           {QStringLiteral("text"), transcript},
                           {QStringLiteral("words"), words}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray speechToTextServerError()
{
    // The failed-recognition test expects this message word for word in the status line.
    return R"({"detail":{"status":"internal_server_error","message":"An internal error occurred."}})";
}

QByteArray messagesAnswer(const QString& model, const QString& formatted)
{
    // Serialised on its own first, because the text block carries it as a string: a reader has to
    // parse JSON twice.
    const QByteArray inner = QJsonDocument(QJsonObject{{QStringLiteral("text"), formatted}}).toJson(QJsonDocument::Compact);
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("id"), QStringLiteral("msg_01E2eVeskaroFakeReply0001")},
        {QStringLiteral("type"), QStringLiteral("message")},
        {QStringLiteral("role"), QStringLiteral("assistant")},
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                {QStringLiteral("text"), QString::fromUtf8(inner)}}}},
        {QStringLiteral("stop_reason"), QStringLiteral("end_turn")},
        {QStringLiteral("stop_sequence"), QJsonValue::Null},
        {QStringLiteral("usage"),
         QJsonObject{{QStringLiteral("input_tokens"), 412}, {QStringLiteral("output_tokens"), 31}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString requestedModel(const QByteArray& requestBody)
{
    // Malformed JSON or a model that is not a string also ends as an empty string, without an
    // error.
    return QJsonDocument::fromJson(requestBody).object().value(QStringLiteral("model")).toString();
}

} // namespace veskaro::e2e
