// SPDX-License-Identifier: MIT
// Whether audio or text may go to a cloud AI company: the per-company
// consent kept in the user defaults (a recogniser's under its own consent
// name, Recogniser::consentName()), whether cloud AI may be offered on this
// platform at all, and pure decisions over settings, consents and keys.
// This program asks for no consent; its controller passes both as granted.
#pragma once

#include <array>
#include <optional>
#include <set>

#include <QString>

#include "core/formatting/formatter_engine_kind.h"
#include "core/recognition/common/engine_kind.h"

namespace veskaro {

class UserDefaults;

enum class AIConsentTarget { ElevenLabs, Anthropic };

inline constexpr std::array<AIConsentTarget, 2> kAllAIConsentTargets{AIConsentTarget::ElevenLabs,
                                                                     AIConsentTarget::Anthropic};

namespace AIConsentTargets {
[[nodiscard]] QString rawValue(AIConsentTarget target);
[[nodiscard]] std::optional<AIConsentTarget> fromRaw(const QString& raw);
[[nodiscard]] QString defaultsKey(AIConsentTarget target);
[[nodiscard]] QString defaultsKey(const QString& target);
[[nodiscard]] QString companyName(AIConsentTarget target);
} // namespace AIConsentTargets

class AIConsentStore {
public:
    explicit AIConsentStore(UserDefaults& defaults) : m_defaults(defaults) {}

    // Only a stored Boolean true counts.
    [[nodiscard]] bool isGranted(AIConsentTarget target) const;
    [[nodiscard]] bool isGranted(const QString& target) const;
    // Revoking stores false rather than removing the key.
    void set(AIConsentTarget target, bool granted);
    void set(const QString& target, bool granted);
    [[nodiscard]] std::set<AIConsentTarget> granted() const;

private:
    UserDefaults& m_defaults;
};

namespace ThirdPartyAIAvailability {
inline constexpr bool current = true;
} // namespace ThirdPartyAIAvailability

namespace AIConsentGate {

enum class CreditQuery { Query, SkipNotSelected, SkipNoKey };
enum class MeetingOutputBlock { ThirdPartyAIUnavailable, FullyOnDevice, NoConsent, NoKey };

struct MeetingOutputTap {
    enum class Kind { Blocked, AskConsent, ConfirmDifference, Run };
    Kind kind = Kind::Run;
    std::optional<MeetingOutputBlock> block; // Blocked only
    friend bool operator==(const MeetingOutputTap&, const MeetingOutputTap&) = default;
};

// `recogniserConsented`: to the selected recogniser's company.
[[nodiscard]] EngineKind effectiveEngine(EngineKind selected, bool fullyOnDevice, bool isMeasuring,
                                         bool recogniserConsented, bool thirdPartyAIAvailable);
[[nodiscard]] FormatterEngineKind effectiveFormatter(FormatterEngineKind selected, bool fullyOnDevice,
                                                     bool isMeasuring, bool anthropicConsented,
                                                     bool thirdPartyAIAvailable);
[[nodiscard]] CreditQuery creditQuery(EngineKind effectiveEngine, bool keyPresent, bool disclosureAcknowledged);
[[nodiscard]] std::optional<MeetingOutputBlock> meetingOutputBlock(bool fullyOnDevice, bool anthropicConsented,
                                                                   bool keyPresent, bool thirdPartyAIAvailable);
[[nodiscard]] MeetingOutputTap meetingOutputTap(std::optional<MeetingOutputBlock> block, bool sendsTextToCloud);
[[nodiscard]] bool shouldCancelRunningReadableOutput(bool runningIsReadable, bool sendingStillAllowed);
[[nodiscard]] bool mayContinueSending(bool fullyOnDevice, bool anthropicConsented, bool thirdPartyAIAvailable);
[[nodiscard]] bool mayUploadAudioAtFinish(bool fullyOnDevice, bool recogniserConsented, bool thirdPartyAIAvailable);
// Claude only when it was allowed at the start and still is.
[[nodiscard]] FormatterEngineKind pipelineFormatter(bool frozenClaudeAllowed, FormatterEngineKind liveEffective);

} // namespace AIConsentGate
} // namespace veskaro
