/*
 * These tests drive the force-feedback code at three levels: the variables that generate a force,
 * the conversion of those variables into an OIS effect or SDL units, and the input manager on a
 * fake joystick whose haptic backend records its calls. In the fixture tests a force request sets
 * up a triangle wave, and each CaptureInput call advances that wave and its remaining time by one
 * 1/120 s frame. The tests then read back the last effect the backend received. A force request is
 * dropped unless the joystick was the last device used, so most tests begin with UseJoystick.
 */
#include "engine/kernel/ForceFeedback.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "platform/os/Haptics.h"
#include "support/FakeInputDevices.h"

#include <ois/OISEffect.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
using plat::os::HapticKind;
using plat::os::RecordingHapticBackend;
using plat::os::SHapticEffect;
using zvtest::FakeInputFactory;
using zvtest::SFakeJoystickSpec;

// The constructor takes the start value, minimum, maximum and step. From 9600 a step of 800 gives
// 10400, which is cut to 10000 and flips the step to -800, so the next update gives 9200.
TEST(ForceVariablesTest, TriangleClampsSetsAndTurnsAtItsLimits)
{
    TriangleVariable force(0.0, -10000.0, 10000.0, 800.0);
    force.SetValue(12000.0);
    EXPECT_EQ(force.GetValue(), 10000.0);
    force.SetValue(-12000.0);
    EXPECT_EQ(force.GetValue(), -10000.0);

    force.SetValue(9600.0);
    force.Update();
    EXPECT_EQ(force.GetValue(), 10000.0);
    EXPECT_EQ(force.GetStep(), -800.0);
    force.Update();
    EXPECT_EQ(force.GetValue(), 9200.0);
    force.Reset();
    EXPECT_EQ(force.GetValue(), 0.0);

    // A Constant ignores both SetValue and Update, so a factor stays as constructed even when it
    // is handled like the other variables.
    Constant factor(1.0);
    factor.SetValue(5.0);
    factor.Update();
    EXPECT_EQ(factor.GetValue(), 1.0);
}

// The level is a signed 16-bit word and the envelope levels are unsigned ones, so the same force
// saturates at different points. A force of 40000 gives level 32767 but fade 40000, where a plain
// cast of the level would turn into -25536. Fractions are dropped towards zero, and the envelope
// uses the magnitude.
TEST(ForceVariablesTest, ApplySaturatesInsteadOfWrapping)
{
    OIS::Effect effect(OIS::Effect::ConstantForce, OIS::Effect::Constant);
    auto* constant = static_cast<OIS::ConstantEffect*>(effect.getForceEffect());
    CSortedMap variables;
    Variable force(0.0);
    Constant attack(0.5);
    // The map is given the variable's address, so later SetValue calls show up in the next
    // ApplyForceVariables without inserting again.
    variables.Insert(HashName("Force"), &force);

    const struct
    {
        double Force;
        int16_t Level;
        uint16_t Fade;
    } cases[] = {
        {1234.9, 1234, 1234},      {-1234.9, -1234, 1234},  {40000.0, 32767, 40000},
        {-40000.0, -32768, 40000}, {65535.0, 32767, 65535}, {-90000.0, -32768, 65535},
    };
    for (const auto& c : cases)
    {
        force.SetValue(c.Force);
        ApplyForceVariables(effect, variables);
        EXPECT_EQ(constant->level, c.Level) << c.Force;
        EXPECT_EQ(constant->envelope.fadeLevel, c.Fade) << c.Force;
        EXPECT_EQ(constant->envelope.attackLevel, c.Fade) << "no AttackFactor reads as 1";
    }
    // With a factor of 0.5 the attack level is half the magnitude of -3000, while the fade level
    // keeps the full 3000.
    variables.Insert(HashName("AttackFactor"), &attack);
    force.SetValue(-3000.0);
    ApplyForceVariables(effect, variables);
    EXPECT_EQ(constant->envelope.attackLevel, 1500);
    EXPECT_EQ(constant->envelope.fadeLevel, 3000);
}

// Levels scale by 32767 / 10000 with the fraction dropped, so 5000 gives 16383. Inputs beyond
// 10000 are cut to the limit of the SDL type: a level of 32767 would otherwise scale to 107367,
// far outside 16 bits.
TEST(HapticUnitsTest, SdlScalesSaturate)
{
    EXPECT_EQ(plat::os::HapticLevelToSdl(10000), 32767);
    EXPECT_EQ(plat::os::HapticLevelToSdl(-10000), -32767);
    EXPECT_EQ(plat::os::HapticLevelToSdl(32767), 32767);
    EXPECT_EQ(plat::os::HapticLevelToSdl(-32768), -32768);
    EXPECT_EQ(plat::os::HapticLevelToSdl(5000), 16383);
    EXPECT_EQ(plat::os::HapticSaturationToSdl(10000), 65535);
    EXPECT_EQ(plat::os::HapticSaturationToSdl(60000), 65535);
    EXPECT_EQ(plat::os::HapticMagnitudeToSdl(65535), 32767);
}

// A manager whose joystick has force feedback that records what it is sent.
class ForceFeedbackTest : public ::testing::Test
{
protected:
    // The flags after the name are pad layout, wheel and force feedback. Passing false for wheel
    // therefore gives a device with the pad layout, still with feedback.
    explicit ForceFeedbackTest(bool wheel = true) : Factory({{"FF Device", !wheel, wheel, true}}) {}

    // The factory has to be set before Init, because Init opens the devices and so fills
    // Factory.Joystick. The fixed step decides how many frames a timed force lasts.
    void SetUp() override
    {
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Input = GetInputManager();
        Input->SetDeviceFactory(&Factory);
        ASSERT_TRUE(Input->Init(0));
        ASSERT_NE(Factory.Joystick, nullptr);
        Haptics = Factory.Joystick->Haptics();
        ASSERT_NE(Haptics, nullptr);
    }

    void TearDown() override
    {
        Input->Shutdown(false);
        DeleteKernel();
    }

    void UseJoystick()
    {
        Input->buttonPressed(OIS::JoyStickEvent(Factory.Joystick, Factory.Joystick->State()), 0);
    }

    void UseKeyboard() { Input->keyPressed(OIS::KeyEvent(Factory.Keyboard, OIS::KC_A, 0)); }

    // The constant force's level on the device after each of n frames.
    std::vector<int> Frames(int n)
    {
        std::vector<int> levels;
        for (int i = 0; i < n; ++i)
        {
            // One capture is one frame for the force: it moves the wave and counts down the time
            // before the level is read.
            Input->CaptureInput();
            levels.push_back(Haptics->Last(ConstantId)->Level);
        }
        return levels;
    }

    // The cast is unchecked, so the variable stored under "Force" must really be a
    // TriangleVariable.
    const TriangleVariable* Force() const
    {
        return static_cast<const TriangleVariable*>(
            FindForceVariable(*Input->GetVariableEffect().Variables, "Force"));
    }

    // Null when the device got no spring, as on a pad.
    const SHapticEffect* Spring() const { return Haptics->Last(SpringId); }

    FakeInputFactory Factory;
    CInputManager* Input = nullptr;
    // Belongs to the joystick that is currently open, so it must be fetched again after
    // CreateJoystick.
    RecordingHapticBackend* Haptics = nullptr;
    static constexpr int ConstantId = 0; // the recording backend's ids, in creation order
    static constexpr int SpringId = 1;
};

// The same fixture on a pad, where a strength of 1 means limits of 65535 instead of the wheel's
// 20000 and no spring is created.
class PadForceFeedbackTest : public ForceFeedbackTest
{
protected:
    PadForceFeedbackTest() : ForceFeedbackTest(false) {}
};

TEST_F(ForceFeedbackTest, OpeningAWheelUploadsASilentForceAndAClampedSpring)
{
    ASSERT_EQ(Haptics->CountOf(RecordingHapticBackend::Op::Create), 2u);
    const SHapticEffect* constant = Haptics->Last(ConstantId);
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->Kind, HapticKind::Constant);
    EXPECT_EQ(constant->Level, 0);
    ASSERT_NE(Spring(), nullptr);
    EXPECT_EQ(Spring()->Kind, HapticKind::Spring);
    EXPECT_EQ(Spring()->RightCoeff, 5000);
    EXPECT_EQ(Spring()->LeftCoeff, 5000);
    // Both sides saturate at the device's maximum; neither is a wrapped word.
    EXPECT_EQ(Spring()->RightSaturation, 10000);
    EXPECT_EQ(Spring()->LeftSaturation, 10000);
    EXPECT_TRUE(Input->GetVariableEffect().Active);
    EXPECT_FALSE(Input->IsJoystickInUse());

    // A spring scale past what the device takes is clamped to it.
    Input->SetSpringScale(20000.0f);
    Input->CreateJoystick();
    // The reopened joystick has its own backend, and the spring with the new scale was uploaded to
    // that one.
    Haptics = Factory.Joystick->Haptics();
    EXPECT_EQ(Spring()->RightCoeff, 10000);
    EXPECT_EQ(Spring()->LeftCoeff, 10000);
}

TEST_F(ForceFeedbackTest, KeyboardLastUsedGatesBothForces)
{
    UseJoystick();
    UseKeyboard();
    // Counting calls from here shows that a gated request sends nothing at all, rather than
    // sending a zero force.
    const size_t calls = Haptics->Calls.size();
    Input->PlayForceEffect(1.0f, 1.0f, 1.0f);
    Input->SetSpringStrength(1.0f);
    EXPECT_EQ(Haptics->Calls.size(), calls);
    EXPECT_EQ(Input->GetTimedForceRemaining(), 0.0f);
    EXPECT_EQ(Frames(3), (std::vector<int>{0, 0, 0}));
}

TEST_F(ForceFeedbackTest, WheelForceIsATriangleWaveBetweenItsLimits)
{
    UseJoystick();
    // Strength 0.1 of the wheel's 20000: limits +-2000; frequency 1: 800 a frame.
    Input->PlayForceEffect(0.1f, 1.0f, 10.0f);
    // The frames below run 800, 1600, then 2400 cut to 2000 with the step reversed. On the way
    // down -1200 - 800 is exactly -2000, which does not pass the limit, so the turn waits for the
    // next sum, -2800.
    EXPECT_EQ(Force()->GetMaximum(), 2000.0);
    EXPECT_EQ(Force()->GetMinimum(), -2000.0);
    // A sum that lands on a limit stays there one frame before turning.
    EXPECT_EQ(Frames(10), (std::vector<int>{800, 1600, 2000, 1200, 400, -400, -1200, -2000, -2000, -1200}));
    const SHapticEffect* constant = Haptics->Last(ConstantId);
    EXPECT_EQ(constant->FadeLevel, 1200);
    EXPECT_EQ(constant->AttackLevel, 1200);
}

TEST_F(PadForceFeedbackTest, APadsForceSaturatesAtTheTopOfItsRange)
{
    EXPECT_EQ(Spring(), nullptr); // only wheels get the spring
    UseJoystick();
    // Strength 1 on a pad: limits +-65535, past the 16-bit level.
    Input->PlayForceEffect(1.0f, 0.125f, 10.0f);
    EXPECT_EQ(Force()->GetMaximum(), 65535.0);
    // The step is 800 / frequency, so 0.125 gives 6400. Ten frames reach 64000 and the eleventh,
    // 70400, is cut to 65535, while the device level has been stuck at 32767 since the sixth frame
    // (38400).
    EXPECT_EQ(Force()->GetStep(), 6400.0);
    EXPECT_EQ(Frames(11),
              (std::vector<int>{6400, 12800, 19200, 25600, 32000, 32767, 32767, 32767, 32767, 32767, 32767}));
    EXPECT_EQ(Force()->GetValue(), 65535.0);
    EXPECT_EQ(Frames(1), (std::vector<int>{32767})); // turning, not wrapping to a negative level
    EXPECT_EQ(Force()->GetValue(), 59135.0);
}

// A duration's sign carries the request to replace a running force, and its magnitude is the new
// time. The third call gives a limit of 0.5 * 20000 = 10000 and a step of 800 / 2 = 400.
TEST_F(ForceFeedbackTest, ARunningTimedForceIsOnlyReplacedWhenAsked)
{
    UseJoystick();
    Input->PlayForceEffect(0.1f, 1.0f, 0.5f);
    Input->PlayForceEffect(0.5f, 2.0f, 0.5f); // ignored: the first still runs
    EXPECT_EQ(Force()->GetMaximum(), 2000.0);
    Input->PlayForceEffect(0.5f, 2.0f, -0.25f); // negative: restarts
    EXPECT_EQ(Force()->GetMaximum(), 10000.0);
    EXPECT_EQ(Force()->GetStep(), 400.0);
    EXPECT_FLOAT_EQ(Input->GetTimedForceRemaining(), 0.25f);
}

TEST_F(ForceFeedbackTest, TheForceFallsSilentWhenItsTimeRunsOut)
{
    UseJoystick();
    // 0.025 s at 1/120 s a frame: three frames, then silence.
    Input->PlayForceEffect(0.1f, 1.0f, 0.025f);
    const std::vector<int> levels = Frames(6);
    EXPECT_EQ(levels[0], 800);
    EXPECT_EQ(levels[1], 1600);
    EXPECT_EQ(levels[3], 0);
    EXPECT_EQ(levels[5], 0);
    // Expiry clears the limits and the step as well as the value, so further frames have nothing
    // to swing between.
    EXPECT_EQ(Force()->GetMaximum(), 0.0);
    EXPECT_EQ(Force()->GetStep(), 0.0);
    EXPECT_EQ(Input->GetTimedForceRemaining(), 0.0f);
    // Once it is over a new force may start without asking.
    Input->PlayForceEffect(0.1f, 1.0f, 1.0f);
    EXPECT_EQ(Force()->GetMaximum(), 2000.0);
}

// The countdown must not depend on which device was used last, or a force started on the wheel
// would keep pulling once a key was pressed. 0.02 s is 2.4 frames, and five are run in total.
TEST_F(ForceFeedbackTest, TheForceEndsEvenWhenTheKeyboardTookOver)
{
    UseJoystick();
    Input->PlayForceEffect(0.1f, 1.0f, 0.02f);
    Frames(1);
    UseKeyboard();
    const std::vector<int> levels = Frames(4);
    EXPECT_EQ(levels.back(), 0);
}

TEST_F(ForceFeedbackTest, FrequencyZeroHoldsTheValue)
{
    UseJoystick();
    Input->PlayForceEffect(0.1f, 1.0f, 1.0f);
    Frames(2);
    // Replacing the force keeps its current value: a restart from 0 with no step would give 0
    // here, not 1000.
    Input->PlayForceEffect(0.05f, 0.0f, -1.0f);
    // Held at 1600, then the new limit of 1000 takes it.
    EXPECT_EQ(Frames(3), (std::vector<int>{1000, 1000, 1000}));
}

// The coefficient is strength * 5000 cut to +-10000, so 3 gives 15000 and ends at 10000. The new
// spring is uploaded at once, without waiting for a frame.
TEST_F(ForceFeedbackTest, SpringStrengthScalesAndClampsItsCoefficients)
{
    UseJoystick();
    const struct
    {
        float Strength;
        int Coeff;
    } cases[] = {{0.5f, 2500}, {1.0f, 5000}, {3.0f, 10000}, {-4.0f, -10000}, {0.0f, 0}};
    for (const auto& c : cases)
    {
        Input->SetSpringStrength(c.Strength);
        EXPECT_EQ(Spring()->RightCoeff, c.Coeff) << c.Strength;
        EXPECT_EQ(Spring()->LeftCoeff, c.Coeff) << c.Strength;
        // The saturation here is 5000 for each strength, unlike the 10000 uploaded when the device
        // is opened.
        EXPECT_EQ(Spring()->RightSaturation, 5000);
        EXPECT_EQ(Spring()->LeftSaturation, 5000);
    }
}

// Shutdown(true) closes the devices but keeps the manager, so the calls below run on a live object
// with no joystick. Haptics is not used after this point because its joystick is gone.
TEST_F(ForceFeedbackTest, DroppingTheJoystickRemovesItsEffects)
{
    Input->Shutdown(true);
    EXPECT_EQ(Factory.Joystick, nullptr);
    EXPECT_EQ(Input->GetVariableEffect().Effect, nullptr);
    Input->PlayForceEffect(1.0f, 1.0f, 1.0f); // nothing to drive
    Input->CaptureInput();
}

TEST(ForceFeedbackAbsentTest, AJoystickWithoutFeedbackIgnoresForces)
{
    FakeInputFactory factory({{"Plain", false, true, false}});
    CInputManager* input = GetInputManager();
    input->SetDeviceFactory(&factory);
    ASSERT_TRUE(input->Init(0));
    // Marks the joystick as last used, so the keyboard gate is not what stops the forces below.
    input->buttonPressed(OIS::JoyStickEvent(factory.Joystick, factory.Joystick->State()), 0);
    input->PlayForceEffect(1.0f, 1.0f, 1.0f);
    input->SetSpringStrength(1.0f);
    input->CaptureInput();
    EXPECT_FALSE(input->GetVariableEffect().Active);
    input->Shutdown(false);
    DeleteKernel();
}

} // namespace
