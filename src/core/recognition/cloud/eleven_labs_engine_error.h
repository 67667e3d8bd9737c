// SPDX-License-Identifier: MIT
// How a request to the cloud speech-to-text service can fail. EngineError is
// the client's own vocabulary; a failure of an upload is one of those, an
// error of the network (TransportError) or a reply that is not JSON.
#pragma once

#include <optional>
#include <variant>

#include <QString>

#include "core/kit/json.h"
#include "core/recognition/cloud/cloud_transfer.h"
#include "core/recognition/common/recognition_error.h"

namespace veskaro {

struct ElevenLabsEngineError {
    enum class Kind {
        AudioTooLarge,        // before sending: the file is above the upload limit
        Http,                 // the service answered with a status outside 200–299
        MissingApiKey,        // before sending: no key in the key ring
        AudioUnreadable,      // before sending: the recording cannot be read
        UploadBodyUnwritable, // before sending: the body file cannot be written
        BadResponse,          // the reply has no transcript where one must be
        InsecureAddress,      // before sending: the service address would expose the key
        UnusableApiKey,       // before sending: the stored key holds control characters
    };
    Kind kind = Kind::BadResponse;
    qint64 size = 0;         // AudioTooLarge
    int status = 0;          // Http
    QString excerpt;         // Http: the message the service wrote for people (never the raw body); not logged
    QString code;            // Http: the service's error code ("invalid_api_key", "quota_exceeded", …); not logged

    static ElevenLabsEngineError audioTooLarge(qint64 bytes) { return {Kind::AudioTooLarge, bytes, 0, {}, {}}; }
    static ElevenLabsEngineError http(int status, QString message, QString code = {})
    {
        return {Kind::Http, 0, status, std::move(message), std::move(code)};
    }
    static ElevenLabsEngineError of(Kind kind) { return {kind, 0, 0, {}, {}}; }

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    friend bool operator==(const ElevenLabsEngineError&, const ElevenLabsEngineError&) = default;
};

// A reply that the JSON reader refused; its message never quotes the reply.
struct ReplyNotJson {
    QString message;
    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    friend bool operator==(const ReplyNotJson&, const ReplyNotJson&) = default;
};

class CloudRecognitionFailure {
public:
    CloudRecognitionFailure(ElevenLabsEngineError e) : m_v(std::move(e)) {}
    CloudRecognitionFailure(TransportError e) : m_v(e) {}
    CloudRecognitionFailure(ReplyNotJson e) : m_v(std::move(e)) {}

    [[nodiscard]] const ElevenLabsEngineError* engineError() const { return std::get_if<ElevenLabsEngineError>(&m_v); }
    [[nodiscard]] const TransportError* transportError() const { return std::get_if<TransportError>(&m_v); }
    [[nodiscard]] const ReplyNotJson* jsonError() const { return std::get_if<ReplyNotJson>(&m_v); }
    [[nodiscard]] bool is(ElevenLabsEngineError::Kind kind) const { return engineError() && engineError()->kind == kind; }
    [[nodiscard]] bool isTimeout() const { return transportError() && transportError()->kind == TransportError::Kind::TimedOut; }
    [[nodiscard]] bool isCancelled() const { return transportError() && transportError()->kind == TransportError::Kind::Cancelled; }

    [[nodiscard]] QString description() const;
    [[nodiscard]] QString logSafeDescription() const;
    // As it travels to the dictation's end, its cause kept for the log.
    [[nodiscard]] RecognitionError recognitionError() const;
    friend bool operator==(const CloudRecognitionFailure&, const CloudRecognitionFailure&) = default;

private:
    std::variant<ElevenLabsEngineError, TransportError, ReplyNotJson> m_v;
};

} // namespace veskaro
