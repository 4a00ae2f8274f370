#include "platform/os/HapticForceFeedback.h"

#include <ois/OISEffect.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
using plat::os::HapticForceFeedback;
using plat::os::RecordingHapticBackend;
using plat::os::SHapticEffect;

TEST(HapticForceFeedbackTest, EffectTimesArriveInMilliseconds)
{
    auto backend = std::make_unique<RecordingHapticBackend>();
    RecordingHapticBackend* recording = backend.get();
    HapticForceFeedback feedback(std::move(backend));

    OIS::Effect effect(OIS::Effect::ConstantForce, OIS::Effect::Constant);
    auto* constant = static_cast<OIS::ConstantEffect*>(effect.getForceEffect());
    constant->level = 4000;
    // OIS counts in microseconds.
    effect.replay_length = 1500000;
    constant->envelope.attackLength = 250000;
    constant->envelope.fadeLength = 999;
    feedback.upload(&effect);
    const SHapticEffect* sent = recording->Last(effect._handle);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->Level, 4000);
    EXPECT_EQ(sent->Length, 1500u);
    EXPECT_EQ(sent->AttackLength, 250u);
    EXPECT_EQ(sent->FadeLength, 0u);

    // Endless stays endless.
    effect.replay_length = OIS::Effect::OIS_INFINITE;
    feedback.modify(&effect);
    sent = recording->Last(effect._handle);
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->Length, 0xFFFFFFFFu);
}

} // namespace
