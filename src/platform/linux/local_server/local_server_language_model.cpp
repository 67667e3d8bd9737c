// SPDX-License-Identifier: MIT
#include "platform/linux/local_server/local_server_language_model.h"

#include <coroutine>
#include <exception>
#include <vector>

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "core/formatting/local_model_wire.h"
#include "core/kit/detached.h"
#include "core/kit/network_policy.h"
#include "core/kit/one_shot.h"
#include "core/recognition/cloud/cloud_transfer.h"
#include "core/shell/diagnostic_log.h"

namespace veskaro {

using ServerKind = OnDeviceLanguageModel::ServerKind;
using ServerState = OnDeviceLanguageModel::ServerState;
using Settings = OnDeviceLanguageModel::Settings;
using Unavailability = OnDeviceLanguageModel::Unavailability;

namespace {

// The server is on this computer: it answers the list of its models at once
// or not at all.
constexpr TransferLimits kProbeLimits{std::chrono::seconds(3), std::chrono::seconds(3)};
// Loading a model of several gigabytes from disk takes a while.
constexpr TransferLimits kLoadLimits{std::chrono::seconds(120), std::chrono::seconds(120)};
// The caller's own limit (20 s for a dictation) ends a chat first; this one
// only keeps a forgotten request from waiting for ever.
constexpr TransferLimits kChatLimits{std::chrono::seconds(60), std::chrono::seconds(120)};


QString kindRawValue(std::optional<ServerKind> kind)
{
    if (!kind)
        return {};
    return *kind == ServerKind::Ollama ? QStringLiteral("ollama") : QStringLiteral("openai");
}

std::optional<ServerKind> kindFromRaw(const QString& raw)
{
    if (raw == QLatin1String("ollama"))
        return ServerKind::Ollama;
    if (raw == QLatin1String("openai"))
        return ServerKind::OpenAiCompatible;
    return std::nullopt;
}

QString kindName(ServerKind kind)
{
    return kind == ServerKind::Ollama ? QStringLiteral("Ollama") : QStringLiteral("OpenAI 互換");
}

QString reasonLogName(Unavailability reason)
{
    switch (reason) {
    case Unavailability::NoServer:
        return QStringLiteral("サーバーが応答しない");
    case Unavailability::ModelMissing:
        return QStringLiteral("モデルがない");
    case Unavailability::ModelLoading:
        return QStringLiteral("モデルを読み込み中");
    case Unavailability::Other:
        return QStringLiteral("その他");
    }
    return {};
}

} // namespace

QString LocalServerLanguageModel::changeLogLine(std::optional<Unavailability> reason, const QString& kind,
                                               const QString& model)
{
    if (reason)
        return QStringLiteral("ローカル言語モデルが使えなくなった（") + reasonLogName(*reason) + QStringLiteral("）");
    QStringList parts;
    for (const QString& part : {kind, model}) {
        if (!part.isEmpty())
            parts << part;
    }
    return QStringLiteral("ローカル言語モデルが使えるようになった") +
        (parts.isEmpty() ? QString() : QStringLiteral("（") + parts.join(QStringLiteral("・")) + QStringLiteral("）"));
}

struct LocalServerLanguageModel::Core {
    Core(UserDefaults& d, Clock& c) : defaults(d), clock(c) {}

    // Made with the first request: a network manager starts Qt's network
    // stack, which a program whose user never runs a model server does not need.
    QNetworkAccessManager& manager()
    {
        if (!network) {
            network.reset(makeEphemeralNetworkManager());
            network_policy::keepOnThisComputer(*network);
        }
        return *network;
    }

    UserDefaults& defaults;
    Clock& clock;
    std::unique_ptr<QNetworkAccessManager> network;
    bool gone = false; // the model is gone, and its clock with it
    Settings settings;

    // What was last learnt. Until the server first answers, the model counts
    // as still being prepared.
    std::optional<Unavailability> unavailability = Unavailability::ModelLoading;
    ServerState state;
    QUrl base; // the server's address pinned to the loopback address it resolved to
    std::optional<std::chrono::nanoseconds> learntAt;
    quint64 generation = 0;
    bool probing = false;
    std::vector<std::weak_ptr<std::function<void()>>> observers;

    bool isStale() const
    {
        if (!learntAt)
            return true;
        const auto age = clock.monotonic() - *learntAt;
        return age >= (unavailability ? kUnavailableFor : kAvailableFor);
    }

    void notify()
    {
        auto current = observers;
        for (const auto& weak : current) {
            if (auto callback = weak.lock(); callback && *callback)
                (*callback)();
        }
        std::erase_if(observers, [](const auto& weak) { return weak.expired(); });
    }

    void learn(std::optional<Unavailability> reason, ServerState newState, QUrl newBase)
    {
        const bool changed = reason != unavailability || newState != state;
        // The first look finds most users without a model server: no news
        // at every start. A server found, and one lost later, are.
        const bool firstLook = !learntAt;
        if (reason != unavailability && !(firstLook && reason)) {
            DiagnosticLog::write(LocalServerLanguageModel::changeLogLine(
                reason, newState.kind ? kindName(*newState.kind) : QString(), newState.model));
        }
        unavailability = reason;
        state = std::move(newState);
        base = std::move(newBase);
        learntAt = clock.monotonic();
        if (changed)
            notify();
    }

    // A chat's own failure says as much as a fresh look at the server.
    void learnFromChat(std::optional<Unavailability> reason)
    {
        if (reason == unavailability)
            return;
        ServerState kept = state;
        if (reason == Unavailability::NoServer)
            kept = ServerState{};
        learn(reason, kept, base);
    }
};

namespace {

using CorePtr = std::shared_ptr<LocalServerLanguageModel::Core>;

QCoro::Task<CloudTransfer::Result> exchange(CorePtr core, QUrl url, std::optional<QByteArray> body,
                                            TransferLimits limits, CancellationToken cancel)
{
    OneShot<CloudTransfer::Result> done;
    if (core->gone)
        co_return unexpected(TransportError{TransportError::Kind::Cancelled, 0});
    QNetworkRequest request(url);
    if (body)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QPointer<CloudTransfer> transfer = body ? CloudTransfer::post(core->manager(), request, *body, core->clock, limits, done)
                                            : CloudTransfer::get(core->manager(), request, core->clock, limits, done);
    // Queued: the canceller (a clock's callback) must not resume this
    // coroutine from inside itself.
    CancellationRegistration registration = cancel.onCancel([transfer] {
        if (transfer)
            QMetaObject::invokeMethod(transfer.data(), &CloudTransfer::cancel, Qt::QueuedConnection);
    });
    auto result = co_await done;
    co_return result;
}

QUrl endpoint(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString prefix = url.path();
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}

// The server's address, checked to be on this computer and pinned to the
// loopback address its name resolved to; nothing when it is not.
QCoro::Task<std::optional<QUrl>> resolveLoopback(CorePtr core, QUrl url)
{
    if (!network_policy::isLocalServerAddress(url))
        co_return std::nullopt;
    const QHostAddress literal(url.host());
    if (!literal.isNull())
        co_return network_policy::allLoopback({literal}) ? std::optional(url) : std::nullopt;
    if (core->gone)
        co_return std::nullopt;
    OneShot<QList<QHostAddress>> resolved;
    QHostInfo::lookupHost(url.host(), &core->manager(),
                          [resolved](const QHostInfo& info) { resolved.set(info.addresses()); });
    const QList<QHostAddress> addresses = co_await resolved;
    if (!network_policy::allLoopback(addresses))
        co_return std::nullopt;
    co_return network_policy::pinnedToAddress(url, addresses);
}

Detached probe(CorePtr core, quint64 generation)
{
    const Settings settings = core->settings;
    const auto current = [core, generation] { return core->generation == generation; };
    const auto finish = [core, current](std::optional<Unavailability> reason, ServerState state, QUrl base) {
        if (!current())
            return;
        core->probing = false;
        core->learn(reason, std::move(state), std::move(base));
    };

    auto resolving = resolveLoopback(core, QUrl(settings.address.trimmed()));
    const std::optional<QUrl> base = co_await std::move(resolving);
    if (!current())
        co_return;
    if (!base) {
        finish(Unavailability::Other, ServerState{.addressRefused = true}, {});
        co_return;
    }

    std::vector<ServerKind> kinds;
    if (settings.kind)
        kinds = {*settings.kind};
    else
        kinds = {ServerKind::Ollama, ServerKind::OpenAiCompatible};
    for (ServerKind kind : kinds) {
        auto asking = exchange(core, endpoint(*base, LocalModelWire::modelListPath(kind)), std::nullopt, kProbeLimits, {});
        const CloudTransfer::Result reply = co_await std::move(asking);
        if (!current())
            co_return;
        if (!reply) {
            finish(Unavailability::NoServer, {}, *base);
            co_return;
        }
        if (reply->status == 503) {
            finish(Unavailability::ModelLoading, ServerState{.kind = kind}, *base);
            co_return;
        }
        if (reply->status != 200)
            continue;
        const auto models = LocalModelWire::modelList(kind, reply->body);
        if (!models)
            continue;
        const auto model = LocalModelWire::pickModel(*models, settings.model.trimmed());
        finish(model ? std::nullopt : std::optional(Unavailability::ModelMissing),
               ServerState{.kind = kind, .models = *models, .model = model.value_or(QString())}, *base);
        co_return;
    }
    // Something answers there, but in neither dialect.
    finish(Unavailability::Other, {}, *base);
}

void startProbe(const CorePtr& core)
{
    ++core->generation;
    core->probing = true;
    probe(core, core->generation);
}

Detached loadAhead(CorePtr core, QUrl url, QString model)
{
    auto loading = exchange(core, url, LocalModelWire::loadRequest(model), kLoadLimits, {});
    const CloudTransfer::Result reply = co_await std::move(loading);
    if (reply && reply->status == 404 && core->state.model == model)
        core->learnFromChat(Unavailability::ModelMissing);
}

OnDeviceLanguageModel::ModelError modelError(const QString& description, const QString& detail)
{
    return {description, detail};
}

class ServerSession final : public OnDeviceLanguageModel::Session {
public:
    ServerSession(CorePtr core, QString instructions) : m_core(std::move(core)), m_instructions(std::move(instructions))
    {
    }

    void prewarm() override
    {
        const auto& state = m_core->state;
        if (state.kind != ServerKind::Ollama || state.model.isEmpty() || m_core->base.isEmpty())
            return;
        loadAhead(m_core, endpoint(m_core->base, LocalModelWire::chatPath(ServerKind::Ollama)), state.model);
    }

    QCoro::Task<Expected<QString, OnDeviceLanguageModel::ModelError>>
    respond(QString prompt, OnDeviceLanguageModel::GenerationOptions options, CancellationToken cancel) override
    {
        CorePtr core = m_core;
        const ServerState state = core->state;
        if (!state.kind || state.model.isEmpty() || core->base.isEmpty()) {
            co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルサーバーの準備ができていません"),
                                            QStringLiteral("サーバー未確認")));
        }
        const ServerKind kind = *state.kind;
        const QByteArray body = LocalModelWire::chatRequest(kind, state.model, m_instructions, prompt, options);
        auto asking = exchange(core, endpoint(core->base, LocalModelWire::chatPath(kind)), body, kChatLimits, cancel);
        const CloudTransfer::Result reply = co_await std::move(asking);
        if (!reply) {
            const TransportError::Kind failure = reply.error().kind;
            if (failure == TransportError::Kind::Cancelled)
                co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルへの依頼を取り消しました"),
                                                QStringLiteral("取り消し")));
            if (failure == TransportError::Kind::TimedOut)
                co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルの応答がタイムアウトしました"),
                                                QStringLiteral("タイムアウト")));
            core->learnFromChat(Unavailability::NoServer);
            co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルサーバーに接続できませんでした"),
                                            reply.error().logSafeDescription()));
        }
        if (!reply->status) {
            co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルサーバーの答えを読めませんでした"),
                                            QStringLiteral("HTTP でない応答")));
        }
        const auto answer = LocalModelWire::chatAnswer(kind, *reply->status, reply->body);
        if (answer) {
            if (core->unavailability == Unavailability::ModelLoading)
                core->learnFromChat(std::nullopt);
            co_return LocalModelWire::withoutThoughts(*answer);
        }
        const QString status = QStringLiteral("HTTP %1").arg(answer.error().status);
        switch (answer.error().kind) {
        case LocalModelWire::Problem::Kind::ModelMissing:
            core->learnFromChat(Unavailability::ModelMissing);
            co_return unexpected(modelError(QStringLiteral("モデル「%1」がサーバーにありません").arg(state.model), status));
        case LocalModelWire::Problem::Kind::Loading:
            core->learnFromChat(Unavailability::ModelLoading);
            co_return unexpected(modelError(QStringLiteral("モデルを読み込み中です"), status));
        case LocalModelWire::Problem::Kind::Server:
            co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルサーバーがエラーを返しました（%1）").arg(status),
                                            status));
        case LocalModelWire::Problem::Kind::Malformed:
            break;
        }
        co_return unexpected(modelError(QStringLiteral("ローカルの言語モデルサーバーの答えを読めませんでした"),
                                        QStringLiteral("読めない応答（%1）").arg(status)));
    }

private:
    CorePtr m_core;
    QString m_instructions;
};

} // namespace

LocalServerLanguageModel::LocalServerLanguageModel(UserDefaults& defaults, Clock& clock)
    : m_core(std::make_shared<Core>(defaults, clock))
{
    Settings& s = m_core->settings;
    const QString address = defaults.stringValue(kAddressKey).value_or(QString()).trimmed();
    s.address = address.isEmpty() ? kDefaultAddress : address;
    s.model = defaults.stringValue(kModelKey).value_or(QString()).trimmed();
    s.kind = kindFromRaw(defaults.stringValue(kKindKey).value_or(QString()));
}

LocalServerLanguageModel::~LocalServerLanguageModel()
{
    // Work still on the way finds no one to tell, and the requests end here:
    // their time limits run on a clock that may go with this model.
    m_core->observers.clear();
    ++m_core->generation;
    m_core->gone = true;
    m_core->network.reset();
}

std::optional<Unavailability> LocalServerLanguageModel::unavailability() const
{
    if (!m_core->probing && m_core->isStale())
        startProbe(m_core);
    return m_core->unavailability;
}

std::shared_ptr<OnDeviceLanguageModel::Session> LocalServerLanguageModel::makeSession(const QString& instructions)
{
    return std::make_shared<ServerSession>(m_core, instructions);
}

OnDeviceLanguageModel::ServerState LocalServerLanguageModel::serverState() const { return m_core->state; }

OnDeviceLanguageModel::Settings LocalServerLanguageModel::settings() const { return m_core->settings; }

void LocalServerLanguageModel::setSettings(const Settings& settings)
{
    Settings s = settings;
    s.address = s.address.trimmed();
    s.model = s.model.trimmed();
    if (s.address.isEmpty())
        s.address = kDefaultAddress;
    UserDefaults& d = m_core->defaults;
    if (s.address == kDefaultAddress)
        d.remove(kAddressKey);
    else
        d.setString(kAddressKey, s.address);
    if (s.model.isEmpty())
        d.remove(kModelKey);
    else
        d.setString(kModelKey, s.model);
    if (s.kind)
        d.setString(kKindKey, kindRawValue(s.kind));
    else
        d.remove(kKindKey);
    const bool changed = s != m_core->settings;
    m_core->settings = s;
    if (changed)
        refreshAvailability();
}

void LocalServerLanguageModel::refreshAvailability()
{
    startProbe(m_core);
}

std::unique_ptr<Subscription> LocalServerLanguageModel::onStateChanged(std::function<void()> callback)
{
    struct Handle final : Subscription {
        std::shared_ptr<std::function<void()>> callback;
        ~Handle() override { *callback = nullptr; }
    };
    auto handle = std::make_unique<Handle>();
    handle->callback = std::make_shared<std::function<void()>>(std::move(callback));
    m_core->observers.push_back(handle->callback);
    return handle;
}

} // namespace veskaro
