// SPDX-License-Identifier: MIT
#include "core/formatting/claude_models.h"

#include <memory>
#include <mutex>
#include <set>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

#include "core/kit/clock.h"
#include "core/kit/cloud_failure_text.h"
#include "core/kit/json.h"
#include "core/kit/network_policy.h"
#include "core/shell/diagnostic_log.h"
#include "core/platform/user_defaults.h"

namespace veskaro {

// Sends requests to the Anthropic Messages API and decides which model answers them. send() checks
// the address and the key, swaps a model already marked unavailable for the primary one, then
// hands each attempt to exchange(), which posts it under two time limits. When the answer reports
// the model unavailable, send() marks it and repeats the request once with the primary model. The
// set of marked ids is shared between sends through the session and guarded by a mutex. The other
// functions supply the endpoint and the fields that differ by model family.
QString UnavailableClaudeModels::resolved(const QString& model) const
{
    // The primary model has nothing to fall back to, so it stays itself even if it was marked.
    if (model == ClaudeModels::kPrimary)
        return model;
    std::lock_guard lock(m_mutex);
    return m_ids.count(model) ? ClaudeModels::kPrimary : model;
}

void UnavailableClaudeModels::mark(const QString& model)
{
    std::lock_guard lock(m_mutex);
    m_ids.insert(model);
}

} // namespace veskaro

namespace veskaro::ClaudeModels {

namespace {

struct Exchange {
    int status = 0;
    QByteArray body;
};

// One POST with the session's time limits on the injected clock.
QCoro::Task<Expected<Exchange, ClaudeError>> exchange(ClaudeSession session, QNetworkRequest request,
                                                     QByteArray body)
{
    // Both pointers are used without a further check and must stay valid until the task ends; only
    // `unavailable` in the session may be null.
    Q_ASSERT(session.network && session.clock);
    // The manager owns the reply; it is handed back with deleteLater().
    QPointer<QNetworkReply> reply(session.network->post(request, body));
    QPointer<QNetworkReply> guard = reply;
    // The flag is shared because `expire` is copied into both scheduled calls and into `rearm`,
    // and whichever copy fires must set the same value.
    auto timedOut = std::make_shared<bool>(false);
    // The abort is queued: the clock's callback must not resume this coroutine
    // (and destroy the scheduled call) from inside itself.
    auto expire = [guard, timedOut] {
        *timedOut = true;
        if (guard)
            QMetaObject::invokeMethod(guard.data(), &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // The caller's own limit: the meeting services wait longer than a dictation.
    const auto idleLimit = session.requestTimeout;
    // This limit is scheduled once and not renewed, so steady progress cannot extend the exchange
    // beyond resourceTimeout.
    auto total = session.clock->schedule(session.resourceTimeout, expire);
    auto idle = std::make_shared<std::unique_ptr<ScheduledCall>>(session.clock->schedule(idleLimit, expire));
    Clock* clock = session.clock;
    // Each progress signal replaces the idle call. With a 60 s limit, data arriving at 50 s moves
    // the expiry from 60 s to 110 s.
    auto rearm = [idle, clock, idleLimit, expire] { *idle = clock->schedule(idleLimit, expire); };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, rearm);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, rearm);

    if (!reply->isFinished())
        co_await reply.data();
    total.reset();
    // This empties the inner pointer. The progress connections still share the outer one, so
    // merely letting go of that would leave the call scheduled.
    idle->reset();
    // The reply can be destroyed while the coroutine waits, for instance together with its
    // manager; the QPointer is then null.
    if (!reply)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::Transport, QStringLiteral("応答が破棄されました")));
    reply->deleteLater();

    // Tested before the network error, because the abort after a timeout also ends the reply with
    // an error and would otherwise be reported as a transport failure.
    if (*timedOut)
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::TimedOut));
    const QByteArray answer = reply->readAll();
    const QNetworkReply::NetworkError error = network_policy::finishedError(*reply, answer.size());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An answer with an HTTP status is returned even when that status means failure, since send()
    // needs the body of a 404 to choose the retry. Without a status there was no usable HTTP
    // answer.
    if (network_policy::isTransportFailure(error) || !statusAttribute.isValid()) {
        if (error == QNetworkReply::NoError)
            co_return unexpected(ClaudeError::of(ClaudeError::Kind::BadResponse));
        co_return unexpected(ClaudeError::transport(int(error)));
    }
    co_return Exchange{statusAttribute.toInt(), answer};
}

// Does no checks of its own: send() has already tested the endpoint and the key before it gets
// here.
QNetworkRequest buildRequest(const QUrl& endpoint, const QString& apiKey)
{
    QNetworkRequest request(endpoint);
    network_policy::prepareCredentialedRequest(request);
    request.setRawHeader("x-api-key", apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

} // namespace

// Matches by prefix, so "claude-haiku-4-5" and longer ids built on it belong to the family, while
// "claude-haiku-5-5" does not.
bool isHaiku4(const QString& model)
{
    return model.startsWith(QLatin1String("claude-haiku-4"));
}

std::optional<QString> fallback(const QString& model)
{
    if (model == kPrimary)
        return std::nullopt;
    return kPrimary;
}

// The status alone is not enough, since a wrong path also gives 404. The error message must
// contain the model id too; a body of any other shape counts as an ordinary failure.
bool isModelUnavailable(int status, const QByteArray& body, const QString& model)
{
    if (status != 404)
        return false;
    const auto parsed = json::parse(body);
    if (!parsed || !parsed->isObject())
        return false;
    const QJsonValue error = parsed->toObject().value(QLatin1String("error"));
    if (!error.isObject())
        return false;
    const QJsonValue message = error.toObject().value(QLatin1String("message"));
    return message.isString() && message.toString().contains(model);
}

void applySampling(QJsonObject& body, const QString& model, double temperature, int maxTokens,
                   int newModelMaxTokens, const std::optional<QString>& effort)
{
    if (isHaiku4(model)) {
        body.insert(QLatin1String("temperature"), temperature);
        body.insert(QLatin1String("max_tokens"), maxTokens);
        return;
    }
    // Outside the haiku-4 family a temperature already in the body is taken out, maxTokens is
    // ignored in favour of newModelMaxTokens, and effort is sent only when given. For haiku-4 it
    // is the other way round: effort and newModelMaxTokens go unused.
    body.remove(QLatin1String("temperature"));
    body.insert(QLatin1String("max_tokens"), newModelMaxTokens);
    if (effort)
        body.insert(QLatin1String("output_config"), QJsonObject{{QLatin1String("effort"), *effort}});
}

QUrl endpointFor(const QString& baseAddress)
{
    QString base = baseAddress;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/v1/messages"));
}


QString baseAddress(const UserDefaults& defaults)
{
    const auto value = defaults.value(kBaseAddressKey);
    // A stored value that is not a string counts as unset, as does a blank one. `text` points into
    // `value`, which must outlive it.
    const QString* text = value ? std::get_if<QString>(&*value) : nullptr;
    return text && !text->trimmed().isEmpty() ? text->trimmed() : kDefaultBaseAddress;
}

QUrl defaultEndpoint()
{
    return endpointFor(kDefaultBaseAddress);
}

bool isPermittedEndpoint(const QUrl& url)
{
    // The Messages API speaks plain HTTP only; a WebSocket address is no endpoint of it.
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && network_policy::mayCarryCredentials(url);
}

QCoro::Task<Expected<ClaudeReply, ClaudeError>> send(QString model, QString apiKey, ClaudeSession session,
                                                     QUrl endpoint, Payload payload)
{
    if (!isPermittedEndpoint(endpoint)) {
        DiagnosticLog::write(QStringLiteral("Anthropic: 接続先が https でも loopback でもないため送信しませんでした"));
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::InsecureEndpoint));
    }
    // A key with a line break in it would add header lines of its own: treat
    // it as no usable key and send nothing.
    if (!network_policy::isSafeHeaderValue(apiKey)) {
        DiagnosticLog::write(QStringLiteral("Anthropic: APIキーに制御文字が含まれているため送信しませんでした"));
        co_return unexpected(ClaudeError::of(ClaudeError::Kind::MissingApiKey));
    }
    // A model marked by an earlier send is replaced here, which saves the request that would only
    // end in another 404.
    QString m = session.unavailable ? session.unavailable->resolved(model) : model;
    bool retried = false;
    for (;;) {
        // The payload is built anew for each attempt, because its fields depend on the model;
        // reusing the first body would still name the unavailable one.
        const QByteArray body = json::writeCanonical(json::Value::fromQt(payload(m)));
        auto result = co_await exchange(session, buildRequest(endpoint, apiKey), body);
        if (!result)
            co_return unexpected(result.error());
        const Exchange& ex = *result;
        // Only the first attempt, and only with a model other than the primary, can lead to a
        // retry, so there are at most two exchanges.
        if (!retried && m != kPrimary && isModelUnavailable(ex.status, ex.body, m)) {
            if (session.unavailable)
                session.unavailable->mark(m);
            m = kPrimary;
            retried = true;
            continue;
        }
        // Any status outside 200 to 299 is a failure, 3xx included.
        if (ex.status < 200 || ex.status > 299) {
            const auto said = cloud_failure_text::serviceMessage(ex.body);
            co_return unexpected(ClaudeError::http(ex.status, said.message, said.code));
        }
        // Returns `m` rather than `model`, so the caller learns which model really answered.
        co_return ClaudeReply{ex.body, m};
    }
}

} // namespace veskaro::ClaudeModels
