// SPDX-License-Identifier: MIT
#include "core/formatting/local_model_wire.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/kit/json.h"

namespace veskaro::LocalModelWire {

namespace {

QJsonArray messages(const QString& instructions, const QString& prompt)
{
    return QJsonArray{
        QJsonObject{{QLatin1String("role"), QLatin1String("system")}, {QLatin1String("content"), instructions}},
        QJsonObject{{QLatin1String("role"), QLatin1String("user")}, {QLatin1String("content"), prompt}},
    };
}

std::optional<QJsonObject> objectOf(const QByteArray& bytes)
{
    const auto parsed = json::parse(bytes);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->toObject();
}

// One piece of Ollama's answer: a whole reply or one line of a streamed one.
// The closing line of a stream may carry an empty message or none.
std::optional<QString> ollamaPiece(const QJsonObject& object)
{
    const QJsonValue message = object.value(QLatin1String("message"));
    if (message.isObject()) {
        const QJsonValue content = message.toObject().value(QLatin1String("content"));
        if (content.isString())
            return content.toString();
        if (content.isUndefined() || content.isNull())
            return QString();
        return std::nullopt;
    }
    if (object.value(QLatin1String("done")).toBool(false) && (message.isUndefined() || message.isNull()))
        return QString();
    return std::nullopt;
}

// One line of a streamed answer: nothing for the answer, the stream's end,
// or an event's JSON.
struct StreamLine {
    enum class Kind { Skip, End, Event } kind = Kind::Skip;
    QByteArray data{};
};

// What one event of a stream adds to the answer: a piece of its text,
// nothing (an event that carries no text), or an event the wire does not know.
struct StreamPiece {
    enum class Kind { Text, Nothing, Unknown } kind = Kind::Unknown;
    QString text{};
};

StreamPiece textOrUnknown(const std::optional<QString>& text)
{
    return text ? StreamPiece{StreamPiece::Kind::Text, *text} : StreamPiece{};
}

// The text of a streamed answer, its events' pieces in order. A line that is
// no JSON object or no event the wire knows spoils the whole answer; a stream
// that fails on the way says so in an event of its own.
template <typename ReadLine, typename ReadPiece>
Expected<QString, Problem> streamedAnswer(const QByteArray& body, ReadLine readLine, ReadPiece readPiece)
{
    QString text;
    bool any = false;
    for (const QByteArray& raw : body.split('\n')) {
        const StreamLine line = readLine(raw.trimmed());
        if (line.kind == StreamLine::Kind::End)
            break;
        if (line.kind == StreamLine::Kind::Skip)
            continue;
        const auto object = objectOf(line.data);
        if (!object)
            return unexpected(Problem{Problem::Kind::Malformed, 200});
        if (object->contains(QLatin1String("error")))
            return unexpected(Problem{Problem::Kind::Server, 200});
        const StreamPiece piece = readPiece(*object);
        if (piece.kind == StreamPiece::Kind::Unknown)
            return unexpected(Problem{Problem::Kind::Malformed, 200});
        if (piece.kind == StreamPiece::Kind::Nothing)
            continue;
        text += piece.text;
        any = true;
    }
    if (!any)
        return unexpected(Problem{Problem::Kind::Malformed, 200});
    return text;
}

// Ollama streams one JSON object a line (NDJSON).
Expected<QString, Problem> ollamaAnswer(const QByteArray& body)
{
    return streamedAnswer(
        body,
        [](const QByteArray& line) {
            return line.isEmpty() ? StreamLine{} : StreamLine{StreamLine::Kind::Event, line};
        },
        [](const QJsonObject& object) { return textOrUnknown(ollamaPiece(object)); });
}

// choices[0].message.content, or choices[0].delta.content in a stream's event.
std::optional<QString> openAiPiece(const QJsonObject& object, const QLatin1String& member)
{
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (choices.isEmpty() || !choices.first().isObject())
        return std::nullopt;
    const QJsonValue part = choices.first().toObject().value(member);
    if (!part.isObject())
        return member == QLatin1String("delta") && (part.isUndefined() || part.isNull()) ? std::optional(QString())
                                                                                         : std::nullopt;
    const QJsonValue content = part.toObject().value(QLatin1String("content"));
    if (content.isString())
        return content.toString();
    if (content.isUndefined() || content.isNull())
        return QString();
    return std::nullopt;
}

// The OpenAI-compatible servers answer in one JSON object, or stream
// server-sent events ("data: {…}" lines, "data: [DONE]" last).
Expected<QString, Problem> openAiAnswer(const QByteArray& body)
{
    if (!body.trimmed().startsWith("data:")) {
        const auto object = objectOf(body);
        if (!object)
            return unexpected(Problem{Problem::Kind::Malformed, 200});
        const auto text = openAiPiece(*object, QLatin1String("message"));
        if (!text)
            return unexpected(Problem{Problem::Kind::Malformed, 200});
        return *text;
    }
    return streamedAnswer(
        body,
        [](const QByteArray& line) {
            if (!line.startsWith("data:"))
                return StreamLine{}; // blank separators, comments and other fields of the event stream
            const QByteArray data = line.mid(5).trimmed();
            return data == "[DONE]" ? StreamLine{StreamLine::Kind::End} : StreamLine{StreamLine::Kind::Event, data};
        },
        [](const QJsonObject& object) {
            // The closing usage event of some servers carries no choice.
            if (object.value(QLatin1String("choices")).toArray().isEmpty() && object.contains(QLatin1String("usage")))
                return StreamPiece{StreamPiece::Kind::Nothing};
            return textOrUnknown(openAiPiece(object, QLatin1String("delta")));
        });
}

} // namespace

QString chatPath(ServerKind kind)
{
    return kind == ServerKind::Ollama ? QStringLiteral("/api/chat") : QStringLiteral("/v1/chat/completions");
}

QString modelListPath(ServerKind kind)
{
    return kind == ServerKind::Ollama ? QStringLiteral("/api/tags") : QStringLiteral("/v1/models");
}

QByteArray chatRequest(ServerKind kind, const QString& model, const QString& instructions, const QString& prompt,
                       const OnDeviceLanguageModel::GenerationOptions& options)
{
    QJsonObject body{
        {QLatin1String("model"), model},
        {QLatin1String("messages"), messages(instructions, prompt)},
        {QLatin1String("stream"), false},
    };
    if (kind == ServerKind::Ollama) {
        QJsonObject settings{{QLatin1String("num_ctx"), kOllamaContextTokens}};
        if (options.greedy)
            settings.insert(QLatin1String("temperature"), 0);
        if (options.maximumResponseTokens > 0)
            settings.insert(QLatin1String("num_predict"), options.maximumResponseTokens);
        body.insert(QLatin1String("options"), settings);
    } else {
        if (options.greedy)
            body.insert(QLatin1String("temperature"), 0);
        if (options.maximumResponseTokens > 0)
            body.insert(QLatin1String("max_tokens"), options.maximumResponseTokens);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray loadRequest(const QString& model)
{
    const QJsonObject body{
        {QLatin1String("model"), model},
        {QLatin1String("messages"), QJsonArray()},
        {QLatin1String("stream"), false},
        {QLatin1String("options"), QJsonObject{{QLatin1String("num_ctx"), kOllamaContextTokens}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

Expected<QString, Problem> chatAnswer(ServerKind kind, int status, const QByteArray& body)
{
    if (status == 404)
        return unexpected(Problem{Problem::Kind::ModelMissing, status});
    // llama.cpp's server answers 503 to everything while it loads its model.
    if (status == 503)
        return unexpected(Problem{Problem::Kind::Loading, status});
    if (status < 200 || status > 299)
        return unexpected(Problem{Problem::Kind::Server, status});
    return kind == ServerKind::Ollama ? ollamaAnswer(body) : openAiAnswer(body);
}

std::optional<QStringList> modelList(ServerKind kind, const QByteArray& body)
{
    const auto object = objectOf(body);
    if (!object)
        return std::nullopt;
    const QJsonValue list = object->value(kind == ServerKind::Ollama ? QLatin1String("models") : QLatin1String("data"));
    if (!list.isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue& entry : list.toArray()) {
        const QJsonObject model = entry.toObject();
        const QJsonValue name = kind == ServerKind::Ollama
                                    ? (model.value(QLatin1String("name")).isString() ? model.value(QLatin1String("name"))
                                                                                      : model.value(QLatin1String("model")))
                                    : model.value(QLatin1String("id"));
        if (name.isString() && !name.toString().isEmpty())
            names << name.toString();
    }
    return names;
}

std::optional<QString> pickModel(const QStringList& listed, const QString& chosen)
{
    if (!chosen.isEmpty()) {
        if (listed.contains(chosen))
            return chosen;
        const QString tagged = chosen + QStringLiteral(":latest");
        if (!chosen.contains(QLatin1Char(':')) && listed.contains(tagged))
            return tagged;
        return std::nullopt;
    }
    for (const QString& name : listed) {
        if (!name.contains(QLatin1String("embed"), Qt::CaseInsensitive))
            return name;
    }
    return std::nullopt;
}

QString withoutThoughts(const QString& answer)
{
    const QString open = QStringLiteral("<think>");
    const QString close = QStringLiteral("</think>");
    const qsizetype start = answer.indexOf(open);
    if (start < 0 || !answer.left(start).trimmed().isEmpty())
        return answer;
    const qsizetype end = answer.indexOf(close, start + open.size());
    if (end < 0)
        return answer;
    return answer.mid(end + close.size());
}

} // namespace veskaro::LocalModelWire
