/*
 * Checks how CGameControl::SampleControls turns key and joystick input into a car's control
 * sample, and what it does to force feedback and the replay recording on the way. Each test calls
 * the fixture's Open first, which builds the input manager on fake devices, binds the driving
 * actions and sets up the race. Tests then feed events straight into the manager's listener
 * methods, call SampleControls for a car index and read the shared sample array. Expected forces
 * come from direct calls on the same manager, so a played force must be read before its reference
 * is made.
 */
#include <gtest/gtest.h>

#include <ois/OISJoyStick.h>

#include <memory>
#include <vector>

#include "engine/kernel/ForceFeedback.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/InputBindings.h"
#include "game/data/Profile.h"
#include "game/race/GameControl.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/Wheel.h"
#include "platform/os/Haptics.h"
#include "support/AllocationCounter.h"
#include "support/FakeInputDevices.h"

namespace
{

using zvtest::FakeInputFactory;

// Field by field: the record has a padding byte.
void ExpectSameSample(const SControlSample& a, const SControlSample& b)
{
    EXPECT_FLOAT_EQ(a.Time, b.Time);
    EXPECT_FLOAT_EQ(a.Steer, b.Steer);
    EXPECT_FLOAT_EQ(a.Brake, b.Brake);
    EXPECT_FLOAT_EQ(a.Handbrake, b.Handbrake);
    EXPECT_FLOAT_EQ(a.Throttle, b.Throttle);
    EXPECT_EQ(a.ShiftUp, b.ShiftUp);
    EXPECT_EQ(a.ShiftDown, b.ShiftDown);
    EXPECT_EQ(a.Respawn, b.Respawn);
}
using zvtest::SFakeJoystickSpec;

// The real input manager on fake devices with the default driving bindings
// of both sets, and a race of three cars (player, remote, computer) as the
// loader leaves it.
class ControlSamplingTest : public ::testing::Test
{
protected:
    // Starts everything a test needs on the one given joystick. The factory has to be in place
    // before Init opens the devices, and the gamepad defaults are then set with the opened manager
    // at hand.
    void Open(const SFakeJoystickSpec& joystick)
    {
        Factory = std::make_unique<FakeInputFactory>(std::vector<SFakeJoystickSpec>{joystick});
        Input.SetDeviceFactory(Factory.get());
        ASSERT_TRUE(Input.Init(0));
        ASSERT_NE(Factory->Joystick, nullptr);
        // A new OIS state has no axes, and Axis writes by index, so the vector needs its size
        // before the first axis event.
        State.mAxes.resize(8);
        SProfileBlock block;
        SetDefaultProfileBlock(block, 0);
        SetDefaultGamepadBindings(block.bindings[1], Input);
        BindDrivingActions(Input, block.bindings);

        Race.SetInput(&Input);
        Race.CarCount = 3;
        Race.Vehicles = new CVehicle[3];
        Race.ControlSamples = new SControlSample[3];
        Race.ReplayBuffer = new CReplayBuffer;
        Race.ReplayBuffer->Rewind(true);
        // The third kind lies one above DRIVER_COMPUTER, and the tests still expect it to be
        // handled as a computer's car.
        const int32_t kinds[3] = {DRIVER_LOCAL, DRIVER_REMOTE, DRIVER_COMPUTER + 1};
        for (int32_t i = 0; i < 3; ++i)
        {
            Race.Vehicles[i].Race = &Race;
            Race.Vehicles[i].Controls = &Race.ControlSamples[i];
            Race.Vehicles[i].DriverKind = kinds[i];
        }
        Player().Wheels[0] = new SWheel;
        Player().Wheels[1] = new SWheel;
    }
    // The race goes first because it was handed a pointer to the input manager. After the reset
    // the Race reference is dangling, so nothing below may use it.
    void TearDown() override
    {
        Race.Exit();
        RaceObject.reset();
        Input.Shutdown(true);
        GetSoundManager()->Release();
        DeleteKernel();
    }

    CVehicle& Player() { return Race.Vehicles[0]; }
    SControlSample& Sample(int32_t i) { return Race.ControlSamples[i]; }

    void Key(int code, bool down)
    {
        const OIS::KeyEvent event(Factory->Keyboard, static_cast<OIS::KeyCode>(code), 0);
        if (down)
            Input.keyPressed(event);
        else
            Input.keyReleased(event);
    }
    // State keeps what earlier calls set, so an axis stays deflected in later events until a test
    // moves it back to 0.
    void Axis(int axis, int value)
    {
        State.mAxes[size_t(axis)].abs = value;
        Input.axisMoved(OIS::JoyStickEvent(Factory->Joystick, State), axis);
    }
    void UseJoystick()
    {
        Input.buttonPressed(OIS::JoyStickEvent(Factory->Joystick, State), 15);
        Input.buttonReleased(OIS::JoyStickEvent(Factory->Joystick, State), 15);
    }

    // The timed force as the input manager holds it: limit, wave step, time left.
    struct SForce
    {
        double Limit;
        double Step;
        float Remaining;
        double Value;
        double Initial;
    };
    SForce Force() const
    {
        const auto* force = static_cast<const TriangleVariable*>(
            FindForceVariable(*Input.GetVariableEffect().Variables, "Force"));
        return {force->GetMaximum(), force->GetStep(), Input.GetTimedForceRemaining(), force->GetValue(),
                force->GetInitialValue()};
    }
    // The force that a direct call with these values leaves.
    SForce Reference(float strength, float frequency, float duration)
    {
        // This replaces whatever force is playing, so a caller must first copy the force it wants
        // to compare.
        Input.PlayForceEffect(strength, frequency, duration);
        return Force();
    }

    // Members are destroyed in reverse order: the factory outlives the manager that was given its
    // pointer, and RaceObject must stand before the reference bound to it.
    std::unique_ptr<FakeInputFactory> Factory;
    CInputManager Input;
    OIS::JoyStickState State;
    std::unique_ptr<CGameControl> RaceObject = std::make_unique<CGameControl>();
    CGameControl& Race = *RaceObject;
};

const SFakeJoystickSpec PAD = {"Pad", true, false, false};
const SFakeJoystickSpec WHEEL = {"Wheel", false, true, true};

// OIS key codes, which Key casts to OIS::KeyCode. They have to agree with the default keyboard
// bindings that Open installs.
constexpr int KEY_UP = 200, KEY_DOWN = 208, KEY_LEFT = 203, KEY_RIGHT = 205;
constexpr int KEY_SHIFT_UP = 30, KEY_HANDBRAKE = 29, KEY_RESPAWN = 14;

TEST_F(ControlSamplingTest, TheKeyboardFillsThePlayersSampleAndTheRecording)
{
    Open(PAD);
    Race.RaceClock = 2.5f;
    Key(KEY_RIGHT, true);
    Key(KEY_UP, true);
    Key(KEY_HANDBRAKE, true);
    Key(KEY_RESPAWN, true);
    Key(KEY_SHIFT_UP, true);
    Race.SampleControls(0);
    const SControlSample& s = Sample(0);
    EXPECT_FLOAT_EQ(s.Time, 2.5f);
    EXPECT_FLOAT_EQ(s.Steer, 1.0f);
    EXPECT_FLOAT_EQ(s.Throttle, 1.0f);
    EXPECT_FLOAT_EQ(s.Brake, 0.0f);
    EXPECT_FLOAT_EQ(s.Handbrake, 1.0f);
    EXPECT_EQ(s.Respawn, 1);
    EXPECT_EQ(s.ShiftUp, 1);
    EXPECT_EQ(s.ShiftDown, 0);
    EXPECT_EQ(Race.ReplayBuffer->GetEnd(), 1);
    EXPECT_FLOAT_EQ(Race.ReplayBuffer->Item(0).Steer, 1.0f);

    // Pressed lasts one step; held stays.
    Input.ClearStepFlags();
    // The shift key stays down but its press ended with the cleared flags, so ShiftUp falls to 0,
    // while the held respawn key still gives 1.
    Key(KEY_RIGHT, false);
    Key(KEY_LEFT, true);
    Key(KEY_DOWN, true);
    Race.SampleControls(0);
    EXPECT_FLOAT_EQ(s.Steer, -1.0f);
    EXPECT_FLOAT_EQ(s.Brake, 1.0f);
    EXPECT_EQ(s.ShiftUp, 0);
    EXPECT_EQ(s.Respawn, 1);
}

// Left and right both read axis 1 here, so subtracting two equal readings would leave 0. The
// sample has to take its sign from the direction of the stick.
TEST_F(ControlSamplingTest, AStickOnTheAxisLeftAndRightShareSteersItsOwnWay)
{
    Open(PAD);
    struct Case
    {
        int Value;
        bool Positive;
    };
    for (const Case c : {Case{OIS::JoyStick::MAX_AXIS, true}, Case{OIS::JoyStick::MIN_AXIS, false}})
    {
        Axis(1, c.Value);
        Race.SampleControls(0);
        if (c.Positive)
            EXPECT_GT(Sample(0).Steer, 0.5f);
        else
            EXPECT_LT(Sample(0).Steer, -0.5f);
    }
    // Back at rest the keys steer again, either way.
    Axis(1, 0);
    Race.SampleControls(0);
    EXPECT_FLOAT_EQ(Sample(0).Steer, 0.0f);
    Key(KEY_RIGHT, true);
    Race.SampleControls(0);
    EXPECT_FLOAT_EQ(Sample(0).Steer, 1.0f);
    Key(KEY_RIGHT, false);
    Key(KEY_LEFT, true);
    Race.SampleControls(0);
    EXPECT_FLOAT_EQ(Sample(0).Steer, -1.0f);
}

TEST_F(ControlSamplingTest, SeparateAxesKeepRightMinusLeft)
{
    Open(PAD);
    // The default bindings would keep left and right on one axis, so they are cleared before each
    // side gets its own.
    Input.ClearActions();
    Input.BindAction(INPUT_DEVICE_JOYSTICK, HashName("LEFT"), INPUT_KIND_AXIS, 2);
    Input.BindAction(INPUT_DEVICE_JOYSTICK, HashName("RIGHT"), INPUT_KIND_AXIS, 3);
    Axis(2, OIS::JoyStick::MAX_AXIS);
    Race.SampleControls(0);
    EXPECT_LT(Sample(0).Steer, -0.5f);
    Axis(2, 0);
    Axis(3, OIS::JoyStick::MAX_AXIS);
    Race.SampleControls(0);
    EXPECT_GT(Sample(0).Steer, 0.5f);
}

TEST_F(ControlSamplingTest, RumbleAndKnocksPlayTheirForcesUntilTheFinish)
{
    Open(WHEEL);
    UseJoystick();
    struct Case
    {
        float RearSlip;
        float Impact;
        float Strength, Frequency, Duration; // the force that ends up playing
    };
    // A knock below 5000 plays at its impact over 10000, so 4999 gives 0.4999; from 5000 on the
    // strength is 1. Rear slip alone gives the weak 0.02 rumble. In the last row both apply and
    // the knock is what remains.
    const Case cases[] = {
        {0.7f, 0.0f, 0.02f, 1.5f, -0.1f},
        {0.0f, 4999.0f, 0.4999f, 0.5f, -0.3f},
        {0.0f, 5000.0f, 1.0f, 0.1f, -0.5f},
        {0.9f, 20000.0f, 1.0f, 0.1f, -0.5f}, // the knock follows the rumble
    };
    for (const Case& c : cases)
    {
        Player().SmoothedRearSlip = c.RearSlip;
        Player().ImpactStrength = c.Impact;
        Race.SampleControls(0);
        const SForce played = Force();
        // Sampling consumes the knock, so one impact plays once and not again on the next step.
        EXPECT_FLOAT_EQ(Player().ImpactStrength, 0.0f);
        const SForce want = Reference(c.Strength, c.Frequency, c.Duration);
        EXPECT_NEAR(played.Limit, want.Limit, 1.0) << c.RearSlip << " " << c.Impact;
        EXPECT_DOUBLE_EQ(played.Step, want.Step) << c.RearSlip << " " << c.Impact;
        EXPECT_FLOAT_EQ(played.Remaining, want.Remaining) << c.RearSlip << " " << c.Impact;
    }

    // After the finish: nothing played or recorded, the effect reset each step.
    const int32_t recorded = Race.ReplayBuffer->GetEnd();
    Race.PlayerFinished = 1;
    for (int step = 0; step < 3; ++step)
    {
        Input.CaptureInput(); // the wave moves on between steps
        Player().SmoothedRearSlip = 0.9f;
        Player().ImpactStrength = 4000.0f;
        Race.SampleControls(0);
        // Without the reset the advanced wave would have left its initial value.
        EXPECT_DOUBLE_EQ(Force().Value, Force().Initial);
        EXPECT_FLOAT_EQ(Player().ImpactStrength, 4000.0f);
    }
    EXPECT_EQ(Race.ReplayBuffer->GetEnd(), recorded);
}

TEST_F(ControlSamplingTest, TheSpringStiffensWithThrottleAndSpeedAndGoesLightWhenTheFrontSlides)
{
    Open(WHEEL);
    UseJoystick();
    const plat::os::RecordingHapticBackend* haptics = Factory->Joystick->Haptics();
    ASSERT_NE(haptics, nullptr);
    constexpr int SPRING_ID = 1; // the recording backend's ids, in creation order
    struct Case
    {
        float Throttle, Speed, FrontSlip, Strength;
    };
    // The strength is 0.25, plus a quarter of the throttle, plus the speed's share, minus the
    // slip's share. Full throttle at speed 300 gives 0.25 + 0.25 + 0.5 = 1; at a standstill with
    // heavy slip 0.25 - 0.5 = -0.25 remains, so the result may be negative.
    const Case cases[] = {
        {0.5f, 75.0f, 0.01f, 0.475f}, // 0.125 + 0.25 + 0.5 - 0.4
        {1.0f, 300.0f, 0.0f, 1.0f},   // the speed's share stops at 0.5
        {0.0f, 0.0f, 0.5f, -0.25f},   // the slip's share stops at 0.5
    };
    for (const Case& c : cases)
    {
        Player().Throttle = c.Throttle;
        Player().Speed = c.Speed;
        Player().Wheels[0]->CombinedSlip = c.FrontSlip;
        // Opposite signs on the two wheels show that the size of the slip counts; a plain sum
        // would cancel to 0.
        Player().Wheels[1]->CombinedSlip = -c.FrontSlip;
        Race.SampleControls(0);
        // Copied before the direct call below, which makes a newer record the last one.
        const int16_t sampled = haptics->Last(SPRING_ID)->RightCoeff;
        Input.SetSpringStrength(c.Strength);
        EXPECT_NEAR(sampled, haptics->Last(SPRING_ID)->RightCoeff, 1) << c.Throttle << " " << c.Speed;
    }
    // Kept up after the finish.
    Race.PlayerFinished = 1;
    Player().Throttle = 0.5f;
    Player().Speed = 75.0f;
    Player().Wheels[0]->CombinedSlip = Player().Wheels[1]->CombinedSlip = 0.01f;
    Race.SampleControls(0);
    const int16_t sampled = haptics->Last(SPRING_ID)->RightCoeff;
    // Passing through zero makes 0.475 a real change, so the reference does not rest on the value
    // that sampling just left.
    Input.SetSpringStrength(0.0f);
    Input.SetSpringStrength(0.475f);
    EXPECT_NEAR(sampled, haptics->Last(SPRING_ID)->RightCoeff, 1);
}

TEST_F(ControlSamplingTest, PlaybackDrivesThePlayerFromTheRecordingAndOthersKeepTheirWays)
{
    Open(PAD);
    SControlSample recorded;
    recorded.Time = 0.0f;
    recorded.Steer = -0.25f;
    recorded.Brake = 0.5f;
    recorded.Handbrake = 0.75f;
    recorded.Throttle = 0.125f;
    recorded.ShiftUp = 1;
    recorded.ShiftDown = 1;
    recorded.Respawn = 1;
    Race.ReplayBuffer->Append(recorded);
    Race.ReplayBuffer->Rewind(false);
    Race.ReplayPlayback = 1;

    const SControlSample remote = {1.0f, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0, 1};
    Sample(1) = remote;
    Sample(2) = remote;
    Key(KEY_RIGHT, true); // live input is ignored in playback
    for (int32_t i = 0; i < 3; ++i)
        Race.SampleControls(i);
    ExpectSameSample(Sample(0), recorded);
    EXPECT_EQ(Race.ReplayBuffer->GetEnd(), 0); // nothing appended
    // In playback the remote car loses its handbrake too, whereas live it keeps all it received.
    EXPECT_FLOAT_EQ(Sample(1).Handbrake, 0.0f);
    EXPECT_FLOAT_EQ(Sample(2).Handbrake, 0.0f);
    EXPECT_FLOAT_EQ(Sample(2).Steer, 0.5f);

    // Live: a remote car's sample is left as received, a computer's loses its handbrake.
    Race.ReplayPlayback = 0;
    Sample(1) = remote;
    Sample(2) = remote;
    Race.SampleControls(1);
    Race.SampleControls(2);
    ExpectSameSample(Sample(1), remote);
    EXPECT_FLOAT_EQ(Sample(2).Handbrake, 0.0f);
    EXPECT_FLOAT_EQ(Sample(2).Throttle, 0.5f);
    Race.SampleControls(-1); // past the cars: nothing
    Race.SampleControls(3);
}

// The pad has no force feedback: the recording haptics keep a list of what
// they were sent, which would count here.
TEST_F(ControlSamplingTest, SamplingAndTheReplayAllocateNothingPerStep)
{
    Open(PAD);
    UseJoystick();
    Key(KEY_UP, true);
    Race.SampleControls(0); // first use builds the action-id table
    zvtest::allocs::Start();
    for (int step = 0; step < 240; ++step)
    {
        Race.RaceClock = float(step) / 120.0f;
        Player().SmoothedRearSlip = 0.8f;
        Player().ImpactStrength = step % 2 ? 6000.0f : 100.0f;
        for (int32_t i = 0; i < 3; ++i)
            Race.SampleControls(i);
    }
    Race.ReplayBuffer->Rewind(false);
    Race.ReplayPlayback = 1;
    // Recording covers 240 steps at 120 a second, up to 239 / 120 = 1.99 s; 300 steps of playback
    // run to 2.49 s and so pass the end, which IsEnded confirms.
    for (int step = 0; step < 300; ++step)
    {
        Race.RaceClock = float(step) / 120.0f;
        for (int32_t i = 0; i < 3; ++i)
            Race.SampleControls(i);
    }
    // Counting stops before the checks, so allocations made by the test framework stay out of it.
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
    EXPECT_TRUE(Race.ReplayBuffer->IsEnded());
}

} // namespace
