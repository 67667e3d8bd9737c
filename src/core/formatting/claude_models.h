// SPDX-License-Identifier: MIT
// The one client of the Anthropic Messages API: model ids and families, the
// record of models the service called unavailable (with the fall-back to the
// primary model), per-family sampling fields, the endpoint,
// and the request sender with its single retry.
//
// The API key travels in every request, so a request goes out only to an
// https address, or to a loopback address (local test servers); redirects are
// never followed: a 3xx answer is a failure.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include "core/formatting/claude_error.h"
#include "core/kit/expected.h"

class QNetworkAccessManager;

namespace veskaro {

class Clock;
class UserDefaults;

// Models the service called unavailable during this run, so that later
// requests go straight to the primary model. The program keeps one and hands
// it to its clients; thread-safe.
class UnavailableClaudeModels {
public:
    // The primary model for a model marked unavailable, the id itself otherwise.
    [[nodiscard]] QString resolved(const QString& model) const;
    void mark(const QString& model);

private:
    mutable std::mutex m_mutex;
    std::set<QString> m_ids;
};

// What a caller brings to a send: its network access, its clock and its time
// limits. `requestTimeout` is the longest wait without any data moving;
// `resourceTimeout` bounds the whole exchange. Without `unavailable`, each
// send learns of an unavailable model afresh (and still falls back).
struct ClaudeSession {
    QNetworkAccessManager* network = nullptr;
    Clock* clock = nullptr;
    std::chrono::milliseconds requestTimeout{60'000};
    std::chrono::milliseconds resourceTimeout{7 * 24 * 3600 * 1000LL};
    UnavailableClaudeModels* unavailable = nullptr;
};

struct ClaudeReply {
    QByteArray body;
    QString model; // the model that produced it, after resolution and retry
};

namespace ClaudeModels {

inline const QString kPrimary = QStringLiteral("claude-haiku-5-5");
inline const QString kSuccessor = kPrimary;
inline const QString kHaiku45 = QStringLiteral("claude-haiku-4-5");

inline const QString kDefaultBaseAddress = QStringLiteral("https://api.anthropic.com");
// The user-defaults key that may hold another base address.
inline const QString kBaseAddressKey = QStringLiteral("anthropicBaseURL");
inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};

[[nodiscard]] bool isHaiku4(const QString& model);

// Nothing for the primary model, the primary model for any other.
[[nodiscard]] std::optional<QString> fallback(const QString& model);
// A 404 whose JSON "error"."message" names the model.
[[nodiscard]] bool isModelUnavailable(int status, const QByteArray& body, const QString& model);

// Sets the family's sampling fields in `body`.
void applySampling(QJsonObject& body, const QString& model, double temperature, int maxTokens,
                   int newModelMaxTokens, const std::optional<QString>& effort);

// The Messages endpoint for a base address ("…/v1/messages").
[[nodiscard]] QUrl endpointFor(const QString& baseAddress);
// The endpoint of the default base address. The program hands each client
// the one of the user's setting, endpointFor(baseAddress(defaults)).
[[nodiscard]] QUrl defaultEndpoint();
// The base address the user set under kBaseAddressKey, or the default one.
[[nodiscard]] QString baseAddress(const UserDefaults& defaults);
// https, or http(s) to 127.0.0.0/8, ::1 or localhost.
[[nodiscard]] bool isPermittedEndpoint(const QUrl& url);

using Payload = std::function<QJsonObject(const QString& model)>;

// Sends one request (a second one with the primary model when the service
// reports the requested model unavailable) and returns the body of a 2xx answer.
[[nodiscard]] QCoro::Task<Expected<ClaudeReply, ClaudeError>>
send(QString model, QString apiKey, ClaudeSession session, QUrl endpoint, Payload payload);

} // namespace ClaudeModels
} // namespace veskaro
