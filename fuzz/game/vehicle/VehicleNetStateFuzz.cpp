// Car-state messages from a peer (message 144), as the packet loop hands
// them on: the input is cut into 36-byte messages; each one that reads is
// applied to the car at its index (modulo the car count, so that the car's
// own checks see wrong slots too). An applied state leaves the body finite;
// a refused one changes nothing.
#include "fuzz/support/FuzzSupport.h"
#include "game/vehicle/Vehicle.h"
#include "game/vehicle/VehicleNetState.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int32_t CARS = 4;

std::vector<uint8_t> Message(float clock, uint8_t car, float x, float vx, float spin)
{
    SVehicleNetState s;
    s.RaceClock = clock;
    s.CarIndex = car;
    s.PositionX = x;
    s.PositionY = -x;
    s.VelocityX = vx;
    s.VelocityY = 1.0f;
    s.Angle = 0.5f;
    s.AngularVelocity = spin;
    s.EngineSpeed = 600;
    s.Steer = -63;
    s.Brake = 127;
    s.Handbrake = 10;
    s.Throttle = 255;
    std::vector<uint8_t> bytes(VEHICLE_NET_STATE_SIZE);
    WriteVehicleNetState(s, bytes.data());
    return bytes;
}

bool BodyFinite(const b2Body* body)
{
    const b2Vec2 p = body->GetPosition(), v = body->GetLinearVelocity();
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(v.x) && std::isfinite(v.y) &&
           std::isfinite(body->GetAngle()) && std::isfinite(body->GetAngularVelocity());
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("first.bin", Message(1.0f, 1, 50.0f, 20.0f, 0.5f));
    std::vector<uint8_t> stream;
    for (int i = 0; i < 6; ++i)
    {
        const std::vector<uint8_t> m =
            Message(1.0f + 0.033f * float(i), uint8_t(i % CARS), 10.0f * float(i), 30.0f, 0.1f * float(i));
        stream.insert(stream.end(), m.begin(), m.end());
    }
    seeds.Add("stream.bin", stream);
    seeds.Add("ahead.bin", Message(99.0f, 2, 5.0f, 1.0f, 0.0f));
    seeds.Add("wrong-slot.bin", Message(1.0f, 200, 5.0f, 1.0f, 0.0f));
    seeds.Add("nan.bin", Message(1.0f, 3, std::nanf(""), 1.0f, 0.0f));
    // Finite but past any car: once accepted, the next blend and the physics
    // step overflowed.
    std::vector<uint8_t> huge = Message(1.0f, 1, 5.0f, -1.8e38f, 0.0f);
    const std::vector<uint8_t> next = Message(1.1f, 1, 6.0f, 1.0f, 0.0f);
    huge.insert(huge.end(), next.begin(), next.end());
    seeds.Add("huge.bin", huge);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    zvtest::VehicleRaceStandIn race;
    race.MakeCars(CARS, DRIVER_REMOTE);
    for (int32_t i = 0; i < CARS; ++i)
    {
        zvtest::DefineCar(race.Cars[i], i);
        race.Cars[i].CreateBodies();
    }
    for (size_t at = 0; at < size; at += VEHICLE_NET_STATE_SIZE)
    {
        const size_t length = std::min<size_t>(VEHICLE_NET_STATE_SIZE, size - at);
        race.RaceClock += 1.0f / 120.0f;
        SVehicleNetState state;
        if (!ReadVehicleNetState(data + at, length, &state))
            continue;
        CVehicle& car = race.Cars[state.CarIndex % CARS];
        const uint8_t received = car.StateReceived;
        const b2Vec2 before = car.Body->GetPosition();
        if (car.ApplyNetState(state))
        {
            if (!BodyFinite(car.Body) || !car.StateReceived || car.LastState.CarIndex != state.CarIndex)
                __builtin_trap();
            if (std::fabs(car.Controls->Steer) > 1.01f || car.Controls->Brake > 1.0f)
                __builtin_trap();
        }
        else if (car.StateReceived != received || car.Body->GetPosition() != before)
            __builtin_trap();
        // The physics world takes whatever was applied.
        race.World->Step(1.0f / 120.0f, 8, 3);
    }
    return 0;
}
