// SPDX-License-Identifier: MIT
#include "core/formatting/ai_consent_gate.h"

#include "core/platform/user_defaults.h"

namespace veskaro {

namespace AIConsentTargets {

QString rawValue(AIConsentTarget target)
{
    // These strings become part of the stored key, so changing one leaves consents saved under the
    // old key unread. A further target would need its own branch here, or it would share
    // Anthropic's consent.
    return target == AIConsentTarget::ElevenLabs ? QStringLiteral("elevenLabs") : QStringLiteral("anthropic");
}

std::optional<AIConsentTarget> fromRaw(const QString& raw)
{
    // The match is exact, including case: "elevenLabs" is found, "ElevenLabs" gives nullopt.
    for (AIConsentTarget t : kAllAIConsentTargets) {
        if (raw == rawValue(t))
            return t;
    }
    return std::nullopt;
}

// Both overloads end in the same key, so a consent set by enum is also found by its raw name.
QString defaultsKey(AIConsentTarget target) { return defaultsKey(rawValue(target)); }

QString defaultsKey(const QString& target)
{
    return QStringLiteral("veskaro.aiConsent.") + target + QStringLiteral(".v1");
}

QString companyName(AIConsentTarget target)
{
    return target == AIConsentTarget::ElevenLabs ? QStringLiteral("ElevenLabs") : QStringLiteral("Anthropic");
}

} // namespace AIConsentTargets

bool AIConsentStore::isGranted(AIConsentTarget target) const
{
    return isGranted(AIConsentTargets::rawValue(target));
}

bool AIConsentStore::isGranted(const QString& target) const
{
    // Only a Boolean counts: a stored number 1 or a text is no consent.
    const auto value = m_defaults.value(AIConsentTargets::defaultsKey(target));
    // A missing key and a value of another type both end as a null pointer, which reads as not
    // granted.
    const bool* granted = value ? std::get_if<bool>(&*value) : nullptr;
    return granted && *granted;
}

void AIConsentStore::set(AIConsentTarget target, bool granted)
{
    set(AIConsentTargets::rawValue(target), granted);
}

void AIConsentStore::set(const QString& target, bool granted)
{
    const QString key = AIConsentTargets::defaultsKey(target);
    // The removal has to come first: after setValue() it would delete the answer just stored.
    m_defaults.remove(key);
    m_defaults.setValue(key, UserDefaults::Value(granted));
}

std::set<AIConsentTarget> AIConsentStore::granted() const
{
    std::set<AIConsentTarget> result;
    // Only the listed targets are asked, so a consent stored under another name through the
    // QString overload does not appear in the result.
    for (AIConsentTarget t : kAllAIConsentTargets) {
        if (isGranted(t))
            result.insert(t);
    }
    return result;
}

namespace AIConsentGate {

namespace {
bool cloudAllowed(bool fullyOnDevice, bool isMeasuring, bool consented, bool thirdPartyAIAvailable)
{
    return thirdPartyAIAvailable && consented && !fullyOnDevice && !isMeasuring;
}
} // namespace

EngineKind effectiveEngine(EngineKind selected, bool fullyOnDevice, bool isMeasuring, bool recogniserConsented,
                           bool thirdPartyAIAvailable)
{
    // The fallback is silent and leaves the caller's selection as it was. With cloud AI available
    // and consent given, a cloud engine still becomes OnDevice while isMeasuring is true.
    return cloudAllowed(fullyOnDevice, isMeasuring, recogniserConsented, thirdPartyAIAvailable)
               ? selected
               : EngineKind::OnDevice;
}

FormatterEngineKind effectiveFormatter(FormatterEngineKind selected, bool fullyOnDevice, bool isMeasuring,
                                       bool anthropicConsented, bool thirdPartyAIAvailable)
{
    return cloudAllowed(fullyOnDevice, isMeasuring, anthropicConsented, thirdPartyAIAvailable)
               ? selected
               : FormatterEngineKind::OnDevice;
}

CreditQuery creditQuery(EngineKind effectiveEngine, bool keyPresent, bool disclosureAcknowledged)
{
    // This is tested before the key, so an unacknowledged disclosure with no key gives
    // SkipNotSelected, not SkipNoKey.
    if (effectiveEngine == EngineKind::OnDevice || !disclosureAcknowledged)
        return CreditQuery::SkipNotSelected;
    return keyPresent ? CreditQuery::Query : CreditQuery::SkipNoKey;
}

std::optional<MeetingOutputBlock> meetingOutputBlock(bool fullyOnDevice, bool anthropicConsented, bool keyPresent,
                                                     bool thirdPartyAIAvailable)
{
    // The order decides which reason is reported when several apply: fully on device with neither
    // consent nor key gives FullyOnDevice.
    if (!thirdPartyAIAvailable)
        return MeetingOutputBlock::ThirdPartyAIUnavailable;
    if (fullyOnDevice)
        return MeetingOutputBlock::FullyOnDevice;
    // Consent is tested before the key because meetingOutputTap() turns NoConsent into a question;
    // with the two swapped, a user lacking both would get Blocked with NoKey instead.
    if (!anthropicConsented)
        return MeetingOutputBlock::NoConsent;
    if (!keyPresent)
        return MeetingOutputBlock::NoKey;
    return std::nullopt;
}

MeetingOutputTap meetingOutputTap(std::optional<MeetingOutputBlock> block, bool sendsTextToCloud)
{
    using Kind = MeetingOutputTap::Kind;
    if (!block)
        return {sendsTextToCloud ? Kind::Run : Kind::ConfirmDifference, std::nullopt};
    // NoConsent is the one block the user can lift by answering, so it becomes AskConsent and
    // carries no block value.
    if (*block == MeetingOutputBlock::NoConsent)
        return {Kind::AskConsent, std::nullopt};
    return {Kind::Blocked, block};
}

bool shouldCancelRunningReadableOutput(bool runningIsReadable, bool sendingStillAllowed)
{
    return runningIsReadable && !sendingStillAllowed;
}

bool mayContinueSending(bool fullyOnDevice, bool anthropicConsented, bool thirdPartyAIAvailable)
{
    // Neither isMeasuring nor the presence of a key counts here, unlike in effectiveFormatter()
    // and meetingOutputBlock().
    return thirdPartyAIAvailable && anthropicConsented && !fullyOnDevice;
}

bool mayUploadAudioAtFinish(bool fullyOnDevice, bool recogniserConsented, bool thirdPartyAIAvailable)
{
    return thirdPartyAIAvailable && recogniserConsented && !fullyOnDevice;
}

FormatterEngineKind pipelineFormatter(bool frozenClaudeAllowed, FormatterEngineKind liveEffective)
{
    // Each side can only withdraw Claude: allowed at the start but now OnDevice gives OnDevice,
    // and so does a live Claude that was not allowed at the start.
    return frozenClaudeAllowed && liveEffective == FormatterEngineKind::Claude ? FormatterEngineKind::Claude
                                                                               : FormatterEngineKind::OnDevice;
}

} // namespace AIConsentGate
} // namespace veskaro
