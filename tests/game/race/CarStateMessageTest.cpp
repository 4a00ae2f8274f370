// Message 144 as the race sends it: the local cars' states, byte for byte,
// with their delivery.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <vector>

#include "game/race/RaceNetwork.h"
#include "game/vehicle/Vehicle.h"
#include "support/RecordingRaceNetwork.h"

namespace
{

TEST(CarStateMessage, EachLocalCarGoesOutInItsThirtySixBytes)
{
    zvtest::RecordingRaceNetwork network;
    CGameControl race;
    race.SetRaceNetwork(&network);
    race.CreatePhysicsWorld();
    race.CarCount = 3;
    race.Vehicles = new CVehicle[3];
    race.ControlSamples = new SControlSample[3];
    // The other two cars get bodies and controls as well, so the driver kind alone decides that
    // just the DRIVER_LOCAL car at index 2 is sent.
    const int32_t kinds[3] = {DRIVER_COMPUTER, DRIVER_REMOTE, DRIVER_LOCAL};
    for (int32_t i = 0; i < 3; ++i)
    {
        CVehicle& car = race.Vehicles[i];
        b2BodyDef def;
        // b2BodyDef starts as a static body, and Box2D ignores velocities set on a static body, so
        // without this the speeds set below would stay zero.
        def.type = b2_dynamicBody;
        car.Body = race.PhysicsWorld->CreateBody(&def);
        car.Race = &race;
        car.Controls = &race.ControlSamples[i];
        car.DriverKind = kinds[i];
        car.GridIndex = i;
    }
    race.RaceClock = 12.5f;
    CVehicle& car = race.Vehicles[2];
    // These values and the race clock are exact in binary, so the expected bytes follow without
    // rounding.
    car.Body->SetTransform(b2Vec2(100.25f, -40.5f), 1.25f);
    car.Body->SetLinearVelocity(b2Vec2(20.0f, -2.0f));
    car.Body->SetAngularVelocity(-0.5f);
    // Sent as a 16-bit whole number with its fraction cut: 812 is 0x032C, low byte first, where
    // rounding would give 813.
    car.EngineSpeed = 812.7f;
    // Steering is scaled by 127 into a signed byte, so -63 goes out as 0xC1 (256 - 63 = 193);
    // brake, handbrake and throttle scale by 255.
    SControlSample& sample = race.ControlSamples[2];
    sample.Steer = -0.5f; // -63.5 -> -63
    sample.Brake = 0.2f;  // 51
    sample.Handbrake = 1.0f;
    sample.Throttle = 0.75f; // 191.25 -> 191

    race.SendCarStates();
    ASSERT_EQ(network.Sent.size(), 1u);
    const std::vector<uint8_t> expected = {
        0x90,                   // 144
        0x00, 0x00, 0x48, 0x41, // 12.5
        0x02,                   // grid slot
        0x00, 0x80, 0xC8, 0x42, // 100.25
        0x00, 0x00, 0x22, 0xC2, // -40.5
        0x00, 0x00, 0xA0, 0x41, // 20
        0x00, 0x00, 0x00, 0xC0, // -2
        0x00, 0x00, 0xA0, 0x3F, // 1.25
        0x00, 0x00, 0x00, 0xBF, // -0.5
        0x2C, 0x03,             // 812
        0xC1, 0x33, 0xFF, 0xBF,
    };
    EXPECT_EQ(network.Sent[0], expected);
    EXPECT_EQ(network.Priority, ERacePacketPriority::Immediate);
    EXPECT_EQ(network.Reliability, ERacePacketReliability::UnreliableSequenced);
    EXPECT_EQ(network.Channel, 0);

    // Without a network nothing is sent and nothing breaks.
    race.SetRaceNetwork(nullptr);
    race.SendCarStates();
    EXPECT_EQ(network.Sent.size(), 1u);
}

} // namespace
