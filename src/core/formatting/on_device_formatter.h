// SPDX-License-Identifier: MIT
// Formats a dictation with the on-device language model (on Linux the
// user's own model server on this computer): the same prompt
// pieces and output guards as the Claude formatter, adapted to a small local
// model (the haiku-4 family's rules, a closing ban on summarising, greedy
// decoding, an answer cap in proportion to the input, a session prepared
// while the user speaks, and the retention test at every input length).
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include <QCoroTask>

#include "core/formatting/formatter_engine_kind.h"
#include "core/formatting/formatting_context.h"
#include "core/kit/cancellation.h"
#include "core/kit/expected.h"
#include "core/platform/on_device_language_model.h"

namespace veskaro {

struct OnDeviceFormatterError {
    enum class Kind {
        Unavailable, // `reason` holds the unavailability text
        EmptyOutput,
        Model,       // the model's own failure, passed on
    };
    Kind kind = Kind::EmptyOutput;
    QString reason;
    OnDeviceLanguageModel::ModelError modelError;

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
};

class OnDeviceFormatter {
public:
    using Unavailability = OnDeviceLanguageModel::Unavailability;

    explicit OnDeviceFormatter(OnDeviceLanguageModel& model);

    [[nodiscard]] std::optional<Unavailability> unavailability() const;
    // Stored by case name ("deviceNotEligible", …); any other text gives nothing.
    [[nodiscard]] static QString rawValue(Unavailability reason);
    [[nodiscard]] static std::optional<Unavailability> unavailabilityFromRaw(const QString& raw);
    // Says what to do; `model` is the model the user chose, named when it is missing.
    [[nodiscard]] static QString unavailableText(Unavailability reason, const QString& model = {});
    // The unavailability text for this platform; nothing when the model is usable.
    [[nodiscard]] std::optional<QString> availabilityMessage() const;
    [[nodiscard]] static QString engineNotice(Unavailability reason, const QString& model = {});
    [[nodiscard]] static bool isSelectable(FormatterEngineKind engine, std::optional<Unavailability> reason);

    [[nodiscard]] static OnDeviceInstructions instructions(const FormattingContext& context);
    [[nodiscard]] static int maximumResponseTokens(const QString& text);
    [[nodiscard]] static bool retainsEnough(const QString& input, const QString& output, bool normalizeDigits,
                                            int minimumInputLength);

    [[nodiscard]] bool isAvailable() const { return !unavailability().has_value(); }
    // The model underneath, for the settings that choose and describe it.
    [[nodiscard]] OnDeviceLanguageModel& model() const { return m_model; }
    // Prepares a session for the coming format() call; returns at once.
    void prewarm(const FormattingContext& context);
    // A cancelled token (the caller's time limit) ends the model's request.
    [[nodiscard]] QCoro::Task<Expected<QString, OnDeviceFormatterError>>
    format(QString text, FormattingContext context, CancellationToken cancel = {});
    // Whether the last format() that reached the model ran on the prepared session.
    [[nodiscard]] std::optional<bool> didReusePrewarmedSession() const;

private:
    struct Prepared {
        std::shared_ptr<OnDeviceLanguageModel::Session> session;
        OnDeviceInstructions instructions;
    };

    OnDeviceLanguageModel& m_model;
    mutable std::mutex m_prewarmLock;
    std::optional<Prepared> m_prewarmed;
    std::optional<bool> m_lastReusedPrewarm;
};

} // namespace veskaro
