// The online host's finishing order (message 145) as the guest's packet loop
// hands it on: the input is cut into 137-byte messages, each applied to a
// race of four cars, three of them remote. A refused message changes
// nothing; an applied one keeps the results within the grid, each slot once,
// and every race time finite.
#include "fuzz/support/FuzzSupport.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/race/RaceMessages.h"
#include "game/vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Builds encoded finishing orders as seeds and applies the input, message by message, to one race
// made fresh for the run. Results therefore carry over from one message to the next within an
// input, but not between inputs. After each message the level's results and the cars are checked,
// and a broken rule traps.
constexpr int32_t CARS = 4;

// The count is passed apart from the lists, so a seed can claim more entries than it fills in, as
// the one with 16 and empty lists does. The copies are unbounded: the lists must fit the message's
// arrays.
std::vector<uint8_t> Message(int32_t count, std::initializer_list<int32_t> slots,
                             std::initializer_list<float> times)
{
    SRaceOrderMessage m;
    m.RaceClock = 80.0f;
    m.Count = count;
    std::copy(slots.begin(), slots.end(), m.Slots);
    std::copy(times.begin(), times.end(), m.Times);
    uint8_t bytes[RACE_ORDER_MESSAGE_SIZE];
    WriteRaceOrderMessage(m, bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("first.bin", Message(1, {2}, {71.5f}));
    seeds.Add("all.bin", Message(4, {3, 0, 1, 2}, {70.0f, 71.0f, 72.0f, 73.0f}));
    std::vector<uint8_t> stream = Message(1, {1}, {60.0f});
    const std::vector<uint8_t> next = Message(3, {1, 3, 2}, {60.0f, 61.0f, 62.0f});
    // Two messages back to back: the second names slot 1 again and adds 3 and 2, so the order
    // grows over a known result.
    stream.insert(stream.end(), next.begin(), next.end());
    seeds.Add("stream.bin", stream);
    seeds.Add("wrong-slots.bin", Message(3, {-1, 9, 2}, {1.0f, 2.0f, std::nanf("")}));
    seeds.Add("twice.bin", Message(2, {3, 3}, {5.0f, 6.0f}));
    seeds.Add("too-many.bin", Message(16, {}, {}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    CGameControl race;
    CLevel& level = race.Level;
    // Each array needs CARS entries, the same number GridSlotCount gives. The braces zero them, so
    // the finish and results orders start as null pointers.
    level.GridSlots = new SGridSlot[CARS]{};
    level.RaceOrder = new SGridSlot* [CARS] {};
    level.TrackOrder = new SGridSlot* [CARS] {};
    level.FinishOrder = new SGridSlot* [CARS] {};
    level.ResultsOrder = new SGridSlot* [CARS] {};
    level.GridSlotCount = CARS;
    level.RacingLineLength = 1000.0f;
    race.Vehicles = new CVehicle[CARS];
    race.CarCount = CARS;
    for (int32_t i = 0; i < CARS; ++i)
    {
        race.Vehicles[i].GridIndex = i;
        race.Vehicles[i].DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_REMOTE;
        level.GridSlots[i].Car = &race.Vehicles[i];
        level.RaceOrder[i] = level.TrackOrder[i] = &level.GridSlots[i];
    }
    // The last piece may be short: 300 bytes give 137, 137 and 26, and the short one is passed
    // with its true length.
    for (size_t at = 0; at < size; at += RACE_ORDER_MESSAGE_SIZE)
    {
        const size_t length = std::min<size_t>(RACE_ORDER_MESSAGE_SIZE, size - at);
        // Taken before the call, so that a refusal can be compared with it.
        const int32_t results = level.ResultsOrderCount;
        if (!race.ApplyNetRaceOrder(data + at, length))
        {
            if (level.ResultsOrderCount != results)
                __builtin_trap();
            continue;
        }
        // Must come before the loop below, which uses the count to index an array of CARS entries.
        if (level.ResultsOrderCount < 0 || level.ResultsOrderCount > CARS)
            __builtin_trap();
        for (int32_t i = 0; i < level.ResultsOrderCount; ++i)
        {
            const SGridSlot* slot = level.ResultsOrder[i];
            if (slot < level.GridSlots || slot >= level.GridSlots + CARS)
                __builtin_trap();
            // The search covers the entry itself, so a count of 1 means no duplicate.
            if (std::count(level.ResultsOrder, level.ResultsOrder + level.ResultsOrderCount, slot) != 1)
                __builtin_trap();
        }
        // Covers cars the message did not name as well.
        for (int32_t i = 0; i < CARS; ++i)
            if (!std::isfinite(race.Vehicles[i].RaceTime))
                __builtin_trap();
        if (race.Vehicles[0].Finished)
            __builtin_trap(); // the local car finishes by its own line only
    }
    FreeGridSlots(level);
    return 0;
}
