// SPDX-License-Identifier: MIT
// The dictation upload does not wait for an unanswered request: when no
// answer has come after a delay that grows with the recording's length, the
// same request goes out a second time over a new connection while the first
// stays in flight; the first successful answer wins and everything else is
// cancelled; after a give-up delay the race ends with a time-out.
//
// Nothing is resent because it failed: a failure of the first send before the
// resend ends the race at once. Once both are in flight, the race fails only
// when both have failed (with the first failure) or at the give-up time.
#pragma once

#include <functional>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include "core/kit/cancellation.h"
#include "core/kit/clock.h"
#include "core/kit/expected.h"
#include "core/recognition/cloud/cloud_transfer.h"
#include "core/recognition/cloud/eleven_labs_engine_error.h"

namespace veskaro {

namespace ScribeResendPolicy {
// 3 + 0.05 × max(s − 15, 0) seconds; a length that is not a number counts as 0.
[[nodiscard]] double resendAfter(double audioSeconds);
// Always five seconds after the resend (and so never below 8).
[[nodiscard]] double giveUpAfter(double audioSeconds);
} // namespace ScribeResendPolicy

// What the timing line says about the audio part: "送信 flac 12KB".
struct ScribeUploadNote {
    qint64 bytes = 0;
    bool isFLAC = false;

    // Kilobytes rounded to the nearest, halves up, never below 1.
    [[nodiscard]] QString logFragment() const;
    friend bool operator==(const ScribeUploadNote&, const ScribeUploadNote&) = default;
};

struct ScribeDictationResult {
    QString text;                  // the cleaned transcript; may be empty
    bool resent = false;           // a resend was started in the answering race
    bool answeredByResend = false; // the answer came from the resend
    double seconds = 0;            // from the start of the upload to the winning answer
    qint64 payloadBytes = 0;       // the audio part of the answering race
    bool payloadIsFLAC = false;
    bool fellBackFromFLAC = false; // answered by the WAV race after a FLAC refusal

    [[nodiscard]] ScribeUploadNote upload() const { return {payloadBytes, payloadIsFLAC}; }
    friend bool operator==(const ScribeDictationResult&, const ScribeDictationResult&) = default;
};

class ScribeUploadRace {
public:
    struct Win {
        QString text;
        bool resent = false;
        bool answeredByResend = false;
    };
    using Outcome = Expected<Win, CloudRecognitionFailure>;
    // Starts one send of the request; the result arrives in the given slot.
    using StartSend = std::function<QPointer<CloudTransfer>(OneShot<CloudTransfer::Result>)>;
    using ParseReply = std::function<Expected<QString, CloudRecognitionFailure>(const HttpReply&)>;

    // Runs one race. Both timers count from this call. Returns only after
    // every send it started has ended (the losers cancelled).
    static QCoro::Task<Outcome> run(StartSend first, StartSend resend, ParseReply parse, Clock& clock,
                                    double resendAfterSeconds, double giveUpAfterSeconds, CancellationToken cancel);
};

// Seconds as a clock delay: negative and NaN count as 0; absurdly long
// delays (which no recording can produce) are held at about 30 years.
[[nodiscard]] Clock::Duration clockDelay(double seconds);

} // namespace veskaro
