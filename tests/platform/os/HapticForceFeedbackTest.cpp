/*
 * Checks how force feedback effects are translated on their way to a device. The first test sends
 * an OIS effect through upload and modify and reads back what a recording backend received. The
 * second calls the conversion to an SDL effect directly, once for a device with rumble motors only
 * and once for one that also has a constant force.
 */
#include "platform/os/HapticForceFeedback.h"

#include <SDL2/SDL_haptic.h>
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
    // The raw pointer is taken before the move, because feedback owns the backend afterwards; it
    // is good only while feedback lives.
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
    // The level passes unchanged, while the times are divided by 1000 and rounded down: 1500000
    // becomes 1500, and a fade of 999 becomes 0.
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

TEST(HapticForceFeedbackTest, ARumbleOnlyPadTakesTheForceOnTheMotorsFullScale)
{
    // The sign is dropped, the force is capped at 10000 and scaled to 65535, so 5000 gives
    // 32767.5, cut to 32767. The level -32768 is listed because its absolute value does not fit in
    // 16 signed bits.
    const struct
    {
        int Level;
        uint16_t Rumble;
    } cases[] = {{10000, 65535}, {-10000, 65535}, {5000, 32767}, {32767, 65535}, {-32768, 65535}, {0, 0}};
    for (const auto& c : cases)
    {
        SHapticEffect effect;
        effect.Level = static_cast<int16_t>(c.Level);
        SDL_HapticEffect sdl;
        plat::os::MakeSdlHapticEffect(effect, SDL_HAPTIC_LEFTRIGHT, &sdl);
        EXPECT_EQ(sdl.type, SDL_HAPTIC_LEFTRIGHT);
        EXPECT_EQ(sdl.leftright.large_magnitude, c.Rumble) << c.Level;
        EXPECT_EQ(sdl.leftright.small_magnitude, c.Rumble) << c.Level;
        // No length was set, and an effect left that way runs without end.
        EXPECT_EQ(sdl.leftright.length, SDL_HAPTIC_INFINITY);
    }
    // A device with a constant force keeps the signed level's half scale.
    SHapticEffect effect;
    effect.Level = 10000;
    effect.FadeLevel = 10000;
    SDL_HapticEffect sdl;
    // Both abilities are offered, and the constant force wins over the rumble.
    plat::os::MakeSdlHapticEffect(effect, SDL_HAPTIC_CONSTANT | SDL_HAPTIC_LEFTRIGHT, &sdl);
    EXPECT_EQ(sdl.type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(sdl.constant.level, 32767);
    EXPECT_EQ(sdl.constant.fade_level, 32767);
}

} // namespace
