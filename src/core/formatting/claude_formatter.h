// SPDX-License-Identifier: MIT
// Formats one dictation with Claude: builds the request (ClaudeFormattingRequest),
// sends it through the Messages client, and accepts the answer only when the
// guards (ClaudeFormattingGuards) find it faithful to what the user said. A refused answer is not an error: the dictated text comes back, and
// the reason (never the text) goes to the diagnostic log.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include "core/formatting/claude_error.h"
#include "core/formatting/claude_formatting_guards.h"
#include "core/formatting/claude_models.h"
#include "core/formatting/format_mode.h"
#include "core/kit/expected.h"

class QNetworkAccessManager;

namespace veskaro {

class Clock;
class KeyRing;

class ClaudeFormatter {
public:
    static inline const QString kDefaultModel = ClaudeModels::kPrimary;
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};
    static constexpr int kMinimumCharacters = 20;

    // `network` may be null: the formatter then owns one. `unavailable` is the
    // program's record of unavailable models; without one, every request
    // tries the formatter's model first.
    ClaudeFormatter(QString model, std::chrono::milliseconds timeout, Clock& clock, const KeyRing& keyRing,
                    QUrl endpoint = ClaudeModels::defaultEndpoint(), QNetworkAccessManager* network = nullptr,
                    UnavailableClaudeModels* unavailable = nullptr);
    ~ClaudeFormatter();

    [[nodiscard]] const QString& model() const { return m_model; }
    [[nodiscard]] const QUrl& endpoint() const { return m_endpoint; }

    // The text to insert, after the guards.
    [[nodiscard]] QCoro::Task<Expected<QString, ClaudeError>>
    format(QString text, QStringList contextWords, std::optional<QString> screenContext, ResolvedFormatMode mode,
           bool normalizeDigits, QStringList homonymAnchors);

    // An Anthropic key is stored.
    [[nodiscard]] bool isAvailable() const;
    // The failure came before anything was sent (so nothing left the device).
    [[nodiscard]] static bool isPreSendError(const ClaudeError& error);
    [[nodiscard]] static bool shouldFormat(const QString& text, int minimum = kMinimumCharacters);

    // --- The reply ---
    // The text to use for a 2xx reply; the dictated text when a guard refuses.
    [[nodiscard]] static Expected<QString, ClaudeError> acceptedText(const QByteArray& reply, const QString& model,
                                                                     const QString& original,
                                                                     const ResolvedFormatMode& mode,
                                                                     bool normalizeDigits);
    // As acceptedText, also telling which guard refused.
    [[nodiscard]] static Expected<FinalizedOutput, ClaudeError>
    acceptReply(const QByteArray& reply, const QString& model, const QString& original,
                const ResolvedFormatMode& mode, bool normalizeDigits);
    [[nodiscard]] static std::optional<QString> responseText(const QJsonObject& reply, const QString& model);

private:
    QString m_model;
    std::chrono::milliseconds m_timeout;
    Clock& m_clock;
    const KeyRing& m_keyRing;
    QUrl m_endpoint;
    std::unique_ptr<QNetworkAccessManager> m_ownedNetwork;
    QNetworkAccessManager* m_network;
    UnavailableClaudeModels* m_unavailable;
};

} // namespace veskaro
