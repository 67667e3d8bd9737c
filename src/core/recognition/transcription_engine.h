// SPDX-License-Identifier: MIT
// What both recognisers offer for whole-file transcription, so that a caller
// can hold "an engine" without knowing whether audio leaves the machine.
// The cloud client and the on-device wrapper each implement it.
#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "core/kit/cancellation.h"
#include "core/kit/expected.h"

namespace veskaro {

// A failure of either engine as the interface passes it on: the Japanese text
// for the user and a description for the diagnostic log that carries no
// dictated text, service reply or key.
// (Shaped for `logSafe()` of core/shell/log_safe_error.h.)
class TranscriptionError {
public:
    TranscriptionError(QString description, QString logSafeDescription)
        : m_description(std::move(description)), m_logSafe(std::move(logSafeDescription))
    {
    }

    [[nodiscard]] QString description() const { return m_description; }
    [[nodiscard]] QString logSafeDescription() const { return m_logSafe; }

    friend bool operator==(const TranscriptionError&, const TranscriptionError&) = default;

private:
    QString m_description;
    QString m_logSafe;
};

class TranscriptionEngine {
public:
    virtual ~TranscriptionEngine() = default;

    // Stable identifier ("apple", "elevenlabs").
    [[nodiscard]] virtual QString id() const = 0;
    [[nodiscard]] virtual QString displayName() const = 0;
    // Whether audio is sent off the machine.
    [[nodiscard]] virtual bool isCloud() const = 0;
    // Whether the engine can be used now (the cloud one needs its key).
    [[nodiscard]] virtual bool isAvailable() const = 0;

    // Transcribes one whole audio file. `cancel` stops the work when the caller
    // gives up (a time limit, a newer request); an engine that cannot stop early
    // may ignore it. Parameters are taken by value: the task outlives the call.
    virtual QCoro::Task<Expected<QString, TranscriptionError>> transcribeFile(QString path, QStringList contextWords,
                                                                               CancellationToken cancel) = 0;
};

} // namespace veskaro
