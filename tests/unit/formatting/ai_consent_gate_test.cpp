// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "core/formatting/ai_consent_gate.h"
#include "core/recognition/cloud/eleven_labs_recogniser.h"
#include "platform/testing/fake_user_defaults.h"

namespace veskaro {
namespace {

using namespace AIConsentGate;

TEST(AIConsentStoreTest, OnlyAStoredTrueIsConsent)
{
    FakeUserDefaults defaults;
    AIConsentStore store(defaults);
    const QString key = QStringLiteral("veskaro.aiConsent.anthropic.v1");
    EXPECT_FALSE(store.isGranted(AIConsentTarget::Anthropic));

    store.set(AIConsentTarget::Anthropic, false);
    EXPECT_FALSE(store.isGranted(AIConsentTarget::Anthropic));
    ASSERT_TRUE(defaults.value(key).has_value());
    EXPECT_EQ(*defaults.value(key), UserDefaults::Value(false));

    store.set(AIConsentTarget::Anthropic, true);
    EXPECT_TRUE(store.isGranted(AIConsentTarget::Anthropic));
    EXPECT_EQ(store.granted(), std::set<AIConsentTarget>{AIConsentTarget::Anthropic});
    store.set(AIConsentTarget::ElevenLabs, true);
    EXPECT_EQ(store.granted(), (std::set<AIConsentTarget>{AIConsentTarget::ElevenLabs, AIConsentTarget::Anthropic}));

    defaults.setValue(key, UserDefaults::Value(qint64(1)));
    EXPECT_FALSE(store.isGranted(AIConsentTarget::Anthropic));
    defaults.setValue(key, UserDefaults::Value(QStringLiteral("true")));
    EXPECT_FALSE(store.isGranted(AIConsentTarget::Anthropic));

    EXPECT_EQ(AIConsentTargets::fromRaw(QStringLiteral("elevenLabs")), AIConsentTarget::ElevenLabs);
    EXPECT_FALSE(AIConsentTargets::fromRaw(QStringLiteral("ElevenLabs")));
    EXPECT_EQ(AIConsentTargets::defaultsKey(AIConsentTarget::ElevenLabs), QStringLiteral("veskaro.aiConsent.elevenLabs.v1"));
}

TEST(AIConsentStoreTest, EachCloudRecogniserHasItsOwnConsent)
{
    FakeUserDefaults defaults;
    AIConsentStore store(defaults);
    const ElevenLabsRecogniser scribe(nullptr);
    store.set(scribe.consentName(), true);
    // A settings file written before recognisers had their own consent still reads.
    EXPECT_EQ(defaults.value(QStringLiteral("veskaro.aiConsent.elevenLabs.v1")), UserDefaults::Value(true));
    EXPECT_TRUE(store.isGranted(AIConsentTarget::ElevenLabs));

    const QString third = QStringLiteral("third");
    EXPECT_FALSE(store.isGranted(third)) << "another company's consent is not ElevenLabs'";
    store.set(third, true);
    EXPECT_EQ(defaults.value(QStringLiteral("veskaro.aiConsent.third.v1")), UserDefaults::Value(true));
    store.set(scribe.consentName(), false);
    EXPECT_TRUE(store.isGranted(third));
    EXPECT_FALSE(store.isGranted(AIConsentTarget::ElevenLabs));
}

TEST(AIConsentGateTest, CloudEnginesNeedEveryCondition)
{
    struct Row {
        bool available, consented, fullyOnDevice, measuring;
        bool cloud;
    };
    const Row rows[] = {
        {false, true, false, false, false}, {true, false, false, false, false}, {true, true, true, false, false},
        {true, true, false, true, false},   {true, true, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.available << r.consented << r.fullyOnDevice << r.measuring);
        EXPECT_EQ(effectiveFormatter(FormatterEngineKind::Claude, r.fullyOnDevice, r.measuring, r.consented, r.available),
                  r.cloud ? FormatterEngineKind::Claude : FormatterEngineKind::OnDevice);
        EXPECT_EQ(effectiveEngine(ElevenLabsRecogniser::kind, r.fullyOnDevice, r.measuring, r.consented, r.available),
                  r.cloud ? ElevenLabsRecogniser::kind : EngineKind::OnDevice);
        EXPECT_EQ(effectiveFormatter(FormatterEngineKind::OnDevice, r.fullyOnDevice, r.measuring, r.consented,
                                     r.available),
                  FormatterEngineKind::OnDevice);
        if (!r.measuring) {
            EXPECT_EQ(mayContinueSending(r.fullyOnDevice, r.consented, r.available), r.cloud);
            EXPECT_EQ(mayUploadAudioAtFinish(r.fullyOnDevice, r.consented, r.available), r.cloud);
        }
    }
}

TEST(AIConsentGateTest, CreditQueriesAndMeetingOutputs)
{
    EXPECT_EQ(creditQuery(EngineKind::OnDevice, true, true), CreditQuery::SkipNotSelected);
    EXPECT_EQ(creditQuery(ElevenLabsRecogniser::kind, true, false), CreditQuery::SkipNotSelected);
    EXPECT_EQ(creditQuery(ElevenLabsRecogniser::kind, true, true), CreditQuery::Query);
    EXPECT_EQ(creditQuery(ElevenLabsRecogniser::kind, false, true), CreditQuery::SkipNoKey);

    EXPECT_EQ(meetingOutputBlock(false, false, false, false), MeetingOutputBlock::ThirdPartyAIUnavailable);
    EXPECT_EQ(meetingOutputBlock(true, true, true, true), MeetingOutputBlock::FullyOnDevice);
    EXPECT_EQ(meetingOutputBlock(false, false, true, true), MeetingOutputBlock::NoConsent);
    EXPECT_EQ(meetingOutputBlock(false, true, false, true), MeetingOutputBlock::NoKey);
    EXPECT_EQ(meetingOutputBlock(false, true, true, true), std::nullopt);

    using Kind = MeetingOutputTap::Kind;
    EXPECT_EQ(meetingOutputTap(MeetingOutputBlock::NoKey, true), (MeetingOutputTap{Kind::Blocked, MeetingOutputBlock::NoKey}));
    EXPECT_EQ(meetingOutputTap(MeetingOutputBlock::NoConsent, false), (MeetingOutputTap{Kind::AskConsent, std::nullopt}));
    EXPECT_EQ(meetingOutputTap(std::nullopt, false), (MeetingOutputTap{Kind::ConfirmDifference, std::nullopt}));
    EXPECT_EQ(meetingOutputTap(std::nullopt, true), (MeetingOutputTap{Kind::Run, std::nullopt}));

    EXPECT_TRUE(shouldCancelRunningReadableOutput(true, false));
    EXPECT_FALSE(shouldCancelRunningReadableOutput(true, true));
    EXPECT_FALSE(shouldCancelRunningReadableOutput(false, false));

    EXPECT_EQ(pipelineFormatter(true, FormatterEngineKind::Claude), FormatterEngineKind::Claude);
    EXPECT_EQ(pipelineFormatter(false, FormatterEngineKind::Claude), FormatterEngineKind::OnDevice);
    EXPECT_EQ(pipelineFormatter(true, FormatterEngineKind::OnDevice), FormatterEngineKind::OnDevice);
}

} // namespace
} // namespace veskaro
