// SPDX-License-Identifier: MIT
// The formatting call and the reply: key, send, accept.
#include "core/formatting/claude_formatter.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include "core/formatting/claude_formatting_request.h"
#include "core/kit/json.h"
#include "core/kit/text.h"
#include "core/shell/diagnostic_log.h"
#include "core/shell/key_ring.h"

namespace veskaro {

ClaudeFormatter::ClaudeFormatter(QString model, std::chrono::milliseconds timeout, Clock& clock,
                                 const KeyRing& keyRing, QUrl endpoint, QNetworkAccessManager* network,
                                 UnavailableClaudeModels* unavailable)
    : m_model(std::move(model))
    , m_timeout(timeout)
    , m_clock(clock)
    , m_keyRing(keyRing)
    , m_endpoint(std::move(endpoint))
    , m_network(network)
    , m_unavailable(unavailable)
{
}

ClaudeFormatter::~ClaudeFormatter() = default;

bool ClaudeFormatter::isAvailable() const
{
    return m_keyRing.exists(KeyRing::kAnthropicService, KeyRing::kAccount);
}

bool ClaudeFormatter::isPreSendError(const ClaudeError& error)
{
    return error.kind == ClaudeError::Kind::MissingApiKey || error.kind == ClaudeError::Kind::InsecureEndpoint;
}

QCoro::Task<Expected<QString, ClaudeError>>
ClaudeFormatter::format(QString text, QStringList contextWords, std::optional<QString> screenContext,
                        ResolvedFormatMode mode, bool normalizeDigits, QStringList homonymAnchors)
{
    const auto apiKey = m_keyRing.read(KeyRing::kAnthropicService, KeyRing::kAccount);
    if (!apiKey)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::MissingApiKey));

    // Made with the first request: a network manager starts Qt's network
    // stack (its threads, the proxy lookup), which an idle program does not need.
    if (!m_network) {
        m_ownedNetwork = std::make_unique<QNetworkAccessManager>();
        m_network = m_ownedNetwork.get();
    }
    ClaudeSession session{m_network, &m_clock, m_timeout, 2 * m_timeout, m_unavailable};
    auto payload = [=](const QString& model) {
        return ClaudeFormattingRequest::requestBody(text, model, mode, contextWords, screenContext, normalizeDigits, homonymAnchors);
    };
    auto reply = co_await ClaudeModels::send(m_model, *apiKey, session, m_endpoint, payload);
    if (!reply)
        co_return unexpected(reply.error());

    auto accepted = acceptReply(reply->body, reply->model, text, mode, normalizeDigits);
    if (!accepted)
        co_return unexpected(accepted.error());
    if (accepted->refusal) {
        DiagnosticLog::write(QStringLiteral("Claude整形: ") + logReason(*accepted->refusal) +
                             QStringLiteral("ため、話した文章のまま使います"));
    }
    co_return accepted->text;
}

std::optional<QString> ClaudeFormatter::responseText(const QJsonObject& reply, const QString& model)
{
    json::ObjectReader reader(reply);
    const auto content = reader.optArray(QStringLiteral("content"));
    if (!content)
        return std::nullopt;
    for (const QJsonValue& item : *content) {
        if (!item.isObject())
            return std::nullopt;
    }
    for (const QJsonValue& item : *content) {
        json::ObjectReader block(item.toObject());
        const auto type = block.optString(QStringLiteral("type"));
        const auto text = block.optString(QStringLiteral("text"));
        if (!block.ok() || type != QLatin1String("text") || !text)
            continue;
        if (ClaudeModels::isHaiku4(model))
            return *text;
        // Newer models answer in the structured format {"text": …}.
        const auto inner = json::parse(text->toUtf8());
        if (!inner || !inner->isObject())
            return std::nullopt;
        return json::ObjectReader(inner->toObject()).optString(QStringLiteral("text"));
    }
    return std::nullopt;
}

Expected<FinalizedOutput, ClaudeError> ClaudeFormatter::acceptReply(const QByteArray& reply, const QString& model,
                                                                    const QString& original,
                                                                    const ResolvedFormatMode& mode,
                                                                    bool normalizeDigits)
{
    const auto parsed = json::parse(reply);
    if (!parsed)
        return unexpected(ClaudeError::of(ClaudeError::Kind::InvalidJson, parsed.error().message));
    if (!parsed->isObject())
        return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
    const QJsonObject object = parsed->toObject();
    json::ObjectReader reader(object);
    // Read on its own: a stop reason of an unknown type is no reason.
    const auto stopReason = json::ObjectReader(object).optString(QStringLiteral("stop_reason"));
    // A refusal may stop mid-answer, with or without text: what text there is
    // is a fragment, never the formatted dictation.
    if (stopReason == QLatin1String("refusal"))
        return FinalizedOutput{original, FormattingRefusal::ModelRefused};
    const auto content = reader.optArray(QStringLiteral("content"));
    if (!content)
        return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
    for (const QJsonValue& item : *content) {
        if (!item.isObject())
            return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
    }
    if (stopReason == QLatin1String("max_tokens"))
        return FinalizedOutput{original, FormattingRefusal::CutOff};

    const auto text = responseText(object, model);
    if (!text)
        return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
    if (!ClaudeModels::isHaiku4(model) && !mode.allowsRestructuring && !mode.introducesBlankLineParagraphs &&
        ClaudeFormattingGuards::blankLineCount(*text) > ClaudeFormattingGuards::blankLineCount(original))
        return FinalizedOutput{original, FormattingRefusal::AddedBlankLines};

    auto finalized = ClaudeFormattingGuards::finalize(*text, original, mode, normalizeDigits);
    if (!finalized)
        return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
    return *finalized;
}

Expected<QString, ClaudeError> ClaudeFormatter::acceptedText(const QByteArray& reply, const QString& model,
                                                            const QString& original, const ResolvedFormatMode& mode,
                                                            bool normalizeDigits)
{
    auto accepted = acceptReply(reply, model, original, mode, normalizeDigits);
    if (!accepted)
        return unexpected(accepted.error());
    return accepted->text;
}

bool ClaudeFormatter::shouldFormat(const QString& text, int minimum)
{
    return text::characterCount(text) >= minimum;
}

} // namespace veskaro
