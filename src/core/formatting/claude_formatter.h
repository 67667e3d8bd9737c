// SPDX-License-Identifier: MIT
// Formats one dictation with Claude: builds the request (base rules, fixed
// instructions, the dictation's context), sends it through the Messages
// client, and accepts the answer only when it stays faithful to what the user
// said. A refused answer is not an error: the dictated text comes back, and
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
#include "core/formatting/claude_models.h"
#include "core/formatting/format_mode.h"
#include "core/kit/expected.h"

class QNetworkAccessManager;

namespace veskaro {

class Clock;
class KeyRing;

// Why a model's output was not used.
enum class FormattingRefusal {
    CutOff,            // the answer hit its token limit
    ModelRefused,      // the model declined to answer (stop reason "refusal"); any text is partial
    AddedBlankLines,   // more blank lines than the dictation, in a mode that adds none
    NotFaithful,       // too long, or too few of the dictation's character pairs
    DroppedTooMuch,    // too little of the dictation kept
    LostFinalParticle, // a final "が" or "か" went missing
};
// A log-safe Japanese reason.
[[nodiscard]] QString logReason(FormattingRefusal refusal);

// The output to use, or why the dictated text is used instead.
struct FinalizedOutput {
    QString text;
    std::optional<FormattingRefusal> refusal;
};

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

    // --- The request ---
    [[nodiscard]] static QJsonObject requestBody(const QString& text, const QString& model,
                                                 const ResolvedFormatMode& mode, const QStringList& contextWords,
                                                 const std::optional<QString>& screenContext, bool normalizeDigits,
                                                 const QStringList& homonymAnchors);
    // The system prompt for a model: its rules (prompt file included) and the blocks.
    [[nodiscard]] static QString systemPrompt(const QString& model, const ResolvedFormatMode& mode,
                                              const QStringList& contextWords,
                                              const std::optional<QString>& screenContext, bool normalizeDigits,
                                              const QStringList& homonymAnchors);
    // The same assembly with the rules given.
    [[nodiscard]] static QString assemblePrompt(const QString& rules, const ResolvedFormatMode& mode,
                                                const QStringList& contextWords,
                                                const std::optional<QString>& screenContext, bool normalizeDigits,
                                                const QStringList& homonymAnchors);
    [[nodiscard]] static QString userMessage(const QString& text);
    [[nodiscard]] static const QJsonObject& structuredOutputFormat();

    // The prompt's fixed pieces, exposed so that their exact bytes can be checked.
    [[nodiscard]] static const QString& fixedBlock();
    [[nodiscard]] static const QString& digitBlock();
    [[nodiscard]] static const QString& customModeSafetyBlock();
    [[nodiscard]] static const QString& homonymAnchorsGuidance();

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

    // --- The guards ---
    [[nodiscard]] static int blankLineCount(const QString& text);
    // Nothing when the output is empty once the input tags and outer blanks are gone.
    [[nodiscard]] static std::optional<QString> finalizeOutput(const QString& raw, const QString& original,
                                                               const ResolvedFormatMode& mode, bool normalizeDigits);
    [[nodiscard]] static std::optional<FinalizedOutput> finalize(const QString& raw, const QString& original,
                                                                 const ResolvedFormatMode& mode, bool normalizeDigits);
    [[nodiscard]] static bool isFaithful(const QString& input, const QString& output, bool normalizeDigits);
    [[nodiscard]] static QStringList comparableCharacters(const QString& text);
    [[nodiscard]] static bool retainsFinalParticle(const QString& input, const QString& output);
    // The retention test shared with the on-device formatter.
    [[nodiscard]] static bool retainsEnough(const QString& input, const QString& output, bool normalizeDigits,
                                            int minimumInputLength);
    // The text without the input tags, trimmed at both ends.
    [[nodiscard]] static QString strippingInputTags(const QString& raw);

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
