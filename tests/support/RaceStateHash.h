#pragma once
// A digest of what a race step leaves behind, bit for bit: two runs that
// hash alike step for step simulated alike. Header-only: it reaches the
// race, the level and the cars, which the support library does not link.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <box2d/box2d.h>

#include "engine/kernel/BRand.h"
#include "game/level/Level.h"
#include "game/level/Traffic.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"

namespace zvtest
{

// FNV-1a over the raw bytes of what is added: a float is its bits.
class StateHasher
{
public:
    template <typename T> void Add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            Hash = (Hash ^ b) * 0x100000001b3ull;
    }
    void AddBody(const b2Body& body)
    {
        const b2Vec2 p = body.GetPosition(), v = body.GetLinearVelocity();
        Add(p.x);
        Add(p.y);
        Add(body.GetAngle());
        Add(v.x);
        Add(v.y);
        Add(body.GetAngularVelocity());
        Add(uint8_t(body.IsAwake()));
        Add(uint8_t(body.IsEnabled()));
    }
    uint64_t Hash = 0xcbf29ce484222325ull;
};

// The race's state after a step: the random sequence's digest; every body
// of the race world in creation order (the world lists its newest first);
// each car's simulated fields; the traffic; the race, track and finishing
// orders; the clocks and the step counter; and what the cars' pictures
// keep that the step reads (the knock, which the display decays).
// The digest in its parts (random, bodies, cars, traffic, orders, clocks,
// pictures), for a failure to tell which differs; HashRaceState folds them.
// The simulation is every part before RACE_HASH_PICTURES.
constexpr int RACE_HASH_PARTS = 7;
constexpr int RACE_HASH_PICTURES = 6;
constexpr const char* RACE_HASH_PART_NAMES[RACE_HASH_PARTS] = {"random", "bodies", "cars",    "traffic",
                                                               "orders", "clocks", "pictures"};
inline void HashRaceStateParts(const CGameControl& race, uint64_t (&parts)[RACE_HASH_PARTS])
{
    StateHasher h;
    h.Add(BRand::StateDigest());
    parts[0] = h.Hash;
    h = StateHasher{};

    std::vector<const b2Body*> bodies;
    if (const b2World* world = race.PhysicsWorld)
        for (const b2Body* body = world->GetBodyList(); body; body = body->GetNext())
            bodies.push_back(body);
    h.Add(uint32_t(bodies.size()));
    for (auto it = bodies.rbegin(); it != bodies.rend(); ++it)
        h.AddBody(**it);
    parts[1] = h.Hash;
    h = StateHasher{};

    for (int32_t i = 0; i < race.CarCount && race.Vehicles; ++i)
    {
        const CVehicle& car = race.Vehicles[i];
        h.Add(car.Speed);
        h.Add(car.ForwardSpeed);
        h.Add(car.EngineSpeed);
        h.Add(car.SelectedGear);
        h.Add(car.LineDistance);
        h.Add(car.PreviousLineDistance);
        h.Add(car.LateralOffset);
        h.Add(car.LapsDone);
        h.Add(car.LastCheckpoint);
        h.Add(car.HighestCheckpoint);
        h.Add(car.Position);
        h.Add(car.Finished);
        h.Add(car.Retired);
        h.Add(car.FinishTime); // the results' RaceTime is the live race's alone
        h.Add(car.DirtContacts);
        h.Add(car.GravelContacts);
        h.Add(car.WallContactTimer);
        h.Add(car.CarContactTimer);
        if (car.Controls)
        {
            h.Add(car.Controls->Steer);
            h.Add(car.Controls->Throttle);
            h.Add(car.Controls->Brake);
            h.Add(car.Controls->Handbrake);
        }
    }

    parts[2] = h.Hash;
    h = StateHasher{};
    const CLevel& level = race.Level;
    for (uint32_t s = 0; s < level.TrafficSources.GetCount(); ++s)
    {
        const auto* source = level.TrafficSources.ValueAtAs<STrafficSource>(s);
        h.Add(source->SpawnTimer);
        h.Add(source->NextVehicleKey);
        for (uint32_t v = 0; v < source->Vehicles.GetCount(); ++v)
        {
            const auto* vehicle = source->Vehicles.ValueAtAs<STrafficVehicle>(v);
            h.Add(vehicle->Distance);
            h.Add(vehicle->Speed);
            h.Add(vehicle->LateralFactor);
            h.Add(vehicle->Finished);
        }
    }

    parts[3] = h.Hash;
    h = StateHasher{};
    // The orders as grid indices; the finishing order as far as it is
    // filled. The results order is the live race's (a replay shows it).
    auto addOrder = [&](SGridSlot* const* order, int32_t count)
    {
        for (int32_t i = 0; order && i < count; ++i)
            h.Add(order[i] ? int32_t(order[i] - level.GridSlots) : -1);
    };
    addOrder(level.RaceOrder, race.CarCount);
    addOrder(level.TrackOrder, race.CarCount);
    addOrder(level.FinishOrder, std::min(level.FinishOrderCount, race.CarCount));
    h.Add(level.FinishOrderCount);
    parts[4] = h.Hash;
    h = StateHasher{};

    h.Add(race.StepCounter);
    h.Add(race.RaceClock);
    h.Add(race.ElapsedRaceTime);
    h.Add(race.SecondRaceClock);
    h.Add(race.Countdown);
    h.Add(race.RemainingTime);
    h.Add(race.RaceRunning);
    h.Add(race.StepParity);
    // Not the player's verdict: a replay gives none (it shows the live one).
    parts[5] = h.Hash;
    h = StateHasher{};

    for (int32_t i = 0; i < race.CarCount && race.Vehicles; ++i)
        h.Add(race.Vehicles[i].KnockAmplitude);
    parts[RACE_HASH_PICTURES] = h.Hash;
}

inline uint64_t HashRaceState(const CGameControl& race)
{
    uint64_t parts[RACE_HASH_PARTS];
    HashRaceStateParts(race, parts);
    StateHasher h;
    for (uint64_t part : parts)
        h.Add(part);
    return h.Hash;
}

} // namespace zvtest
