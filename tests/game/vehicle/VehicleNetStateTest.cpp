#include "game/vehicle/VehicleNetState.h"

#include "game/vehicle/Vehicle.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// The values are all different, so two swapped fields cannot pass unnoticed, and the floats are
// exact in binary, so they can be compared bit for bit. EngineSpeed has two different bytes to
// show the byte order, and Steer is negative to show the sign surviving its single byte.
SVehicleNetState SampleState()
{
    SVehicleNetState s;
    s.RaceClock = 12.5f;
    s.CarIndex = 3;
    s.PositionX = 100.25f;
    s.PositionY = -40.5f;
    s.VelocityX = 20.0f;
    s.VelocityY = -2.0f;
    s.Angle = 1.25f;
    s.AngularVelocity = -0.5f;
    s.EngineSpeed = 0x1234;
    s.Steer = -63;
    s.Brake = 127;
    s.Handbrake = 255;
    s.Throttle = 1;
    return s;
}

// Puts the word together low byte first, whatever the byte order of the machine, so the test pins
// the message to little-endian. The offsets asked for are not multiples of four, which reading
// through a uint32_t pointer would not allow for.
uint32_t WordAt(const uint8_t* bytes, size_t at)
{
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Copies the representation with memcpy because reading a float through a uint32_t pointer breaks
// the aliasing rules. Comparing bits is also stricter than comparing floats, where 0 and -0 are
// equal.
uint32_t Bits(float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    return w;
}

TEST(VehicleNetState, WrittenFieldByFieldAtTheMessageOffsets)
{
    const SVehicleNetState s = SampleState();
    uint8_t bytes[VEHICLE_NET_STATE_SIZE];
    // The filler makes a byte the writer skips show up as 0xCC instead of a zero that might look
    // right.
    std::memset(bytes, 0xCC, sizeof bytes);
    WriteVehicleNetState(s, bytes);
    struct Field
    {
        size_t At;
        float Value;
    };
    // The clock starts at byte 1, directly after the id, and the car index at byte 5 pushes the
    // other floats to 6, 10, 14 and so on. A struct copied with ordinary alignment padding would
    // miss these offsets.
    for (const Field& f : {Field{1, 12.5f}, Field{6, 100.25f}, Field{10, -40.5f}, Field{14, 20.0f},
                           Field{18, -2.0f}, Field{22, 1.25f}, Field{26, -0.5f}})
        EXPECT_EQ(WordAt(bytes, f.At), Bits(f.Value)) << f.At;
    EXPECT_EQ(bytes[0], 144);
    EXPECT_EQ(bytes[5], 3);
    EXPECT_EQ(bytes[30], 0x34);
    EXPECT_EQ(bytes[31], 0x12);
    EXPECT_EQ(bytes[32], 0xC1); // -63
    EXPECT_EQ(bytes[33], 127);
    EXPECT_EQ(bytes[34], 255);
    EXPECT_EQ(bytes[35], 1);

    SVehicleNetState back;
    ASSERT_TRUE(ReadVehicleNetState(bytes, sizeof bytes, &back));
    EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(VehicleNetState, AnyMessageBytesRoundTripExactly)
{
    // Every byte pattern, NaN payloads included, comes back as it went.
    uint8_t bytes[VEHICLE_NET_STATE_SIZE];
    for (uint32_t seed = 1; seed < 64; ++seed)
    {
        uint32_t x = seed * 2654435761u;
        // Takes the top byte of each step of a linear congruential generator, as its low bits
        // repeat after short periods. The seed is fixed, so a failure comes back on the next run
        // with the same number.
        for (uint8_t& b : bytes)
            b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
        // The id has to be put back over the random byte, or the reader would refuse the message.
        bytes[0] = VEHICLE_NET_STATE_MESSAGE;
        SVehicleNetState s;
        ASSERT_TRUE(ReadVehicleNetState(bytes, sizeof bytes, &s));
        uint8_t again[VEHICLE_NET_STATE_SIZE];
        WriteVehicleNetState(s, again);
        EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0) << seed;
    }
}

TEST(VehicleNetState, ReadingTakesOnlyAWholeCarStateMessage)
{
    // One byte longer than a message, so the too-long case still names memory that exists. The id
    // is right from the start, which leaves the length or the pointer as the only reason for the
    // first three refusals.
    uint8_t bytes[VEHICLE_NET_STATE_SIZE + 1] = {VEHICLE_NET_STATE_MESSAGE};
    SVehicleNetState s = SampleState();
    const SVehicleNetState before = s;
    EXPECT_FALSE(ReadVehicleNetState(bytes, VEHICLE_NET_STATE_SIZE - 1, &s));
    EXPECT_FALSE(ReadVehicleNetState(bytes, VEHICLE_NET_STATE_SIZE + 1, &s));
    EXPECT_FALSE(ReadVehicleNetState(nullptr, VEHICLE_NET_STATE_SIZE, &s));
    bytes[0] = 145;
    EXPECT_FALSE(ReadVehicleNetState(bytes, VEHICLE_NET_STATE_SIZE, &s));
    // A refused message leaves the caller's struct as it was, so a caller may pass its last good
    // state without losing it.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

// A race of four cars with bodies; car 2 is the remote one.
struct NetRace
{
    // Race has to stay declared before Car: members are built in that order, and Car is bound to
    // an element of Race.
    zvtest::VehicleRaceStandIn Race;
    CVehicle& Car;

    NetRace() : Car(Make(Race)) {}

    static CVehicle& Make(zvtest::VehicleRaceStandIn& race)
    {
        race.MakeCars(4);
        for (int32_t i = 0; i < 4; ++i)
        {
            zvtest::DefineCar(race.Cars[i], i);
            race.Cars[i].CreateBodies();
        }
        race.Cars[2].DriverKind = DRIVER_REMOTE;
        return race.Cars[2];
    }
};

SVehicleNetState StateFor(float clock, float x, float vx)
{
    // The control bytes give round fractions when applied: Steer -127 / 127 = -1, Brake 51 / 255 =
    // 0.2 and Throttle 255 / 255 = 1.
    SVehicleNetState s;
    s.RaceClock = clock;
    s.CarIndex = 2;
    s.PositionX = x;
    s.PositionY = 5.0f;
    s.VelocityX = vx;
    s.VelocityY = 0.0f;
    s.Angle = 0.5f;
    s.AngularVelocity = 1.0f;
    s.EngineSpeed = 400;
    s.Steer = -127;
    s.Brake = 51;
    s.Handbrake = 0;
    s.Throttle = 255;
    return s;
}

TEST(VehicleNetState, FirstStatePlacesTheCarAndLaterOnesBlendATenth)
{
    NetRace r;
    r.Race.RaceClock = 10.0f;
    ASSERT_TRUE(r.Car.ApplyNetState(StateFor(9.9f, 100.0f, 30.0f)));
    // The reference is used across all three states, so ApplyNetState has to move the body the car
    // already has.
    const b2Body& body = *r.Car.Body;
    EXPECT_FLOAT_EQ(body.GetPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(body.GetPosition().y, 5.0f);
    EXPECT_FLOAT_EQ(body.GetAngle(), 0.5f);
    EXPECT_FLOAT_EQ(body.GetLinearVelocity().x, 30.0f);
    EXPECT_FLOAT_EQ(body.GetAngularVelocity(), 1.0f);
    EXPECT_EQ(r.Car.StateReceived, 1);
    // The arrival is stamped with this peer's clock, 10.0, and not with the 9.9 in the message.
    // The next gap is measured from here.
    EXPECT_FLOAT_EQ(r.Car.LastStateTime, 10.0f);
    EXPECT_FLOAT_EQ(r.Car.EngineSpeed, 400.0f);
    EXPECT_FLOAT_EQ(r.Car.Controls->Steer, -1.0f);
    EXPECT_FLOAT_EQ(r.Car.Controls->Brake, 0.2f);
    EXPECT_FLOAT_EQ(r.Car.Controls->Throttle, 1.0f);
    EXPECT_EQ(r.Car.LastState.Throttle, 255);

    // The next state within one sending interval: a tenth of the way, the
    // message's own angle.
    r.Race.RaceClock = 10.025f;
    SVehicleNetState next = StateFor(10.0f, 110.0f, 40.0f);
    next.Angle = 0.75f;
    next.AngularVelocity = 3.0f;
    ASSERT_TRUE(r.Car.ApplyNetState(next));
    // A tenth of the difference is added: 100 + 0.1 * (110 - 100) = 101, 30 + 0.1 * (40 - 30) = 31
    // and 1 + 0.1 * (3 - 1) = 1.2. The gap of 0.025 s is under one interval of 0.0333 s, so the
    // velocities are not divided.
    EXPECT_FLOAT_EQ(body.GetPosition().x, 101.0f);
    EXPECT_FLOAT_EQ(body.GetLinearVelocity().x, 31.0f);
    EXPECT_FLOAT_EQ(body.GetAngularVelocity(), 1.2f);
    EXPECT_FLOAT_EQ(body.GetAngle(), 0.75f);

    // A state ahead of this peer's clock places the car exactly.
    ASSERT_TRUE(r.Car.ApplyNetState(StateFor(10.5f, 200.0f, 10.0f)));
    EXPECT_FLOAT_EQ(body.GetPosition().x, 200.0f);
    EXPECT_FLOAT_EQ(body.GetLinearVelocity().x, 10.0f);
}

TEST(VehicleNetState, LateStateSpreadsItsVelocitiesOverTheGap)
{
    // 0.1 s after the previous one: three sending intervals, so the blended
    // velocities are divided by 3.
    NetRace r;
    r.Race.RaceClock = 5.0f;
    ASSERT_TRUE(r.Car.ApplyNetState(StateFor(5.0f, 0.0f, 30.0f)));
    r.Race.RaceClock = 5.1f;
    SVehicleNetState late = StateFor(5.05f, 10.0f, 60.0f);
    late.AngularVelocity = 4.0f;
    ASSERT_TRUE(r.Car.ApplyNetState(late));
    const float k = (5.1f - 5.0f) / 0.033333335f;
    EXPECT_NEAR(k, 3.0f, 1e-4f);
    // Blending comes first and the division after it: 30 + 0.1 * (60 - 30) = 33, then 33 / 3 = 11.
    // The position is blended but not divided, 0 + 0.1 * 10 = 1. The gap runs between the two
    // arrivals, 5.0 and 5.1; the 0.05 s between the message clocks would give 1.5 intervals
    // instead of 3.
    EXPECT_NEAR(r.Car.Body->GetLinearVelocity().x, 33.0f / k, 1e-4f);
    EXPECT_NEAR(r.Car.Body->GetAngularVelocity(), 1.3f / k, 1e-5f);
    EXPECT_FLOAT_EQ(r.Car.Body->GetPosition().x, 1.0f);
}

TEST(VehicleNetState, StatesForAnotherSlotOrWithNonFiniteValuesAreDropped)
{
    NetRace r;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* Name;
        // A plain function pointer, so the lambdas cannot capture; infinity and NaN reach them as
        // the second and third arguments.
        void (*Change)(SVehicleNetState&, float, float);
    };
    const Case cases[] = {
        {"other car", [](SVehicleNetState& s, float, float) { s.CarIndex = 1; }},
        {"past the cars", [](SVehicleNetState& s, float, float) { s.CarIndex = 200; }},
        {"clock NaN", [](SVehicleNetState& s, float, float n) { s.RaceClock = n; }},
        {"x infinite", [](SVehicleNetState& s, float i, float) { s.PositionX = i; }},
        {"y NaN", [](SVehicleNetState& s, float, float n) { s.PositionY = n; }},
        {"vx NaN", [](SVehicleNetState& s, float, float n) { s.VelocityX = n; }},
        {"vy infinite", [](SVehicleNetState& s, float i, float) { s.VelocityY = -i; }},
        {"angle NaN", [](SVehicleNetState& s, float, float n) { s.Angle = n; }},
        {"spin infinite", [](SVehicleNetState& s, float i, float) { s.AngularVelocity = i; }},
        // Finite but far past any car: the blend and the physics would overflow.
        {"x far away", [](SVehicleNetState& s, float, float) { s.PositionX = 3e38f; }},
        {"y far away", [](SVehicleNetState& s, float, float) { s.PositionY = -1.5e5f; }},
        {"vy huge", [](SVehicleNetState& s, float, float) { s.VelocityY = -1.8e38f; }},
        {"vx huge", [](SVehicleNetState& s, float, float) { s.VelocityX = 2e4f; }},
        {"angle huge", [](SVehicleNetState& s, float, float) { s.Angle = 1e20f; }},
        {"spin huge", [](SVehicleNetState& s, float, float) { s.AngularVelocity = 5e3f; }},
    };
    for (const Case& c : cases)
    {
        // Starts from a valid state every time, so the one changed field is the reason for the
        // refusal.
        SVehicleNetState s = StateFor(1.0f, 50.0f, 1.0f);
        c.Change(s, inf, nan);
        EXPECT_FALSE(r.Car.ApplyNetState(s)) << c.Name;
        // A dropped state must not count as received, or the next good one would be blended from
        // the grid position instead of placing the car.
        EXPECT_EQ(r.Car.StateReceived, 0) << c.Name;
        EXPECT_FLOAT_EQ(r.Car.Body->GetPosition().x, 10.0f) << c.Name;
        EXPECT_EQ(r.Car.Controls->Throttle, 0.0f) << c.Name;
    }
    // The state of car 1 is taken by car 1 only.
    SVehicleNetState s = StateFor(1.0f, 50.0f, 1.0f);
    s.CarIndex = 1;
    EXPECT_TRUE(r.Race.Cars[1].ApplyNetState(s));
}

TEST(VehicleNetState, MadeFromTheCarTruncatedToTheMessagesFields)
{
    NetRace r;
    r.Race.RaceClock = 7.5f;
    CVehicle& car = r.Race.Cars[1];
    car.Body->SetTransform(b2Vec2(3.0f, 4.0f), 0.25f);
    car.Body->SetLinearVelocity(b2Vec2(-1.5f, 2.5f));
    car.Body->SetAngularVelocity(0.125f);
    car.EngineSpeed = 523.9f;
    *car.Controls = SControlSample{};
    car.Controls->Steer = -0.5f;
    car.Controls->Brake = 0.5f;
    car.Controls->Handbrake = 1.0f;
    car.Controls->Throttle = 0.25f;
    SVehicleNetState s;
    car.MakeNetState(&s);
    EXPECT_EQ(s.MessageId, 144);
    EXPECT_FLOAT_EQ(s.RaceClock, 7.5f);
    EXPECT_EQ(s.CarIndex, 1);
    EXPECT_FLOAT_EQ(s.PositionX, 3.0f);
    EXPECT_FLOAT_EQ(s.PositionY, 4.0f);
    EXPECT_FLOAT_EQ(s.VelocityX, -1.5f);
    EXPECT_FLOAT_EQ(s.VelocityY, 2.5f);
    EXPECT_FLOAT_EQ(s.Angle, 0.25f);
    EXPECT_FLOAT_EQ(s.AngularVelocity, 0.125f);
    EXPECT_EQ(s.EngineSpeed, 523);
    // Fractions are cut towards zero, not rounded: -0.5 * 127 = -63.5 gives -63, 0.5 * 255 = 127.5
    // gives 127 and 0.25 * 255 = 63.75 gives 63. Rounding to nearest would make the last one 64
    // and the engine speed 524.
    EXPECT_EQ(s.Steer, -63);
    EXPECT_EQ(s.Brake, 127);
    EXPECT_EQ(s.Handbrake, 255);
    EXPECT_EQ(s.Throttle, 63);

    // Through the bytes and into the remote copy of car 1 on another peer.
    uint8_t bytes[VEHICLE_NET_STATE_SIZE];
    WriteVehicleNetState(s, bytes);
    SVehicleNetState received;
    ASSERT_TRUE(ReadVehicleNetState(bytes, sizeof bytes, &received));
    EXPECT_EQ(std::memcmp(&received, &s, sizeof s), 0);
    NetRace peer;
    ASSERT_TRUE(peer.Race.Cars[1].ApplyNetState(received));
    EXPECT_FLOAT_EQ(peer.Race.Cars[1].Body->GetPosition().x, 3.0f);
    // The receiver divides by the same 127 and 255, so the cut fraction stays lost: a steer of
    // -0.5 arrives as about -0.496.
    EXPECT_NEAR(peer.Race.Cars[1].Controls->Steer, -63.0f / 127.0f, 1e-6f);
    EXPECT_NEAR(peer.Race.Cars[1].Controls->Brake, 127.0f / 255.0f, 1e-6f);

    // Values past a field's range are held at its ends.
    car.EngineSpeed = 1e6f;
    car.MakeNetState(&s);
    EXPECT_EQ(s.EngineSpeed, 65535);
    car.EngineSpeed = -3.0f;
    car.MakeNetState(&s);
    EXPECT_EQ(s.EngineSpeed, 0);
}

} // namespace
