#pragma once
// A race as the finish sees it: the kernel owning the game data and the race,
// N cars on N grid slots in grid order, a catalogue car for each slot, the
// profile's achievement states, and fake menus and network that record.
#include <gtest/gtest.h>

#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/System.h"
#include "support/KernelRace.h"
#include "support/RaceFakes.h"

namespace zvtest
{

class StandingsFixture : public ::testing::Test
{
protected:
    static constexpr int32_t ACHIEVEMENT_STATES = 70;

    void SetUp() override
    {
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        ASSERT_NO_FATAL_FAILURE(RegisterDataAndRace(Data, Race));
        Race->GameData = Data;
        Race->SetRaceMenus(&Menus);
        for (int32_t n = 0; n < ACHIEVEMENT_STATES; ++n)
        {
            auto* state = new SAchievementState;
            state->number = n;
            Data->Profile.achievements.Insert(uint32_t(n), state);
        }
        SetDefaultProfileBlock(Data->Profile.block, 0);
        Data->Profile.block.money = 0;
        Track.CityIndex = 2;
        RaceInfo.Id = 0x5151;
        RaceInfo.Track = &Track;
        Data->Session.CurrentRace = &RaceInfo;
        Data->Session.SingleRace = true;
        Data->Session.RaceType = RACE_STANDARD;
    }
    void TearDown() override
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // N cars in grid order; the player drives `player`, computers the rest.
    void MakeRace(int32_t cars, int32_t player = 0, float lapLength = 1000.0f)
    {
        CLevel& level = Race->Level;
        FreeGridSlots(level);
        delete[] Race->Vehicles;
        level.GridSlots = new SGridSlot[size_t(cars)]{};
        level.RaceOrder = new SGridSlot* [size_t(cars)] {};
        level.TrackOrder = new SGridSlot* [size_t(cars)] {};
        level.FinishOrder = new SGridSlot* [size_t(cars)] {};
        level.ResultsOrder = new SGridSlot* [size_t(cars)] {};
        level.GridSlotCount = cars;
        level.RacingLineLength = lapLength;
        Race->Vehicles = new CVehicle[size_t(cars)];
        Race->CarCount = cars;
        Race->PlayerIndex = player;
        CarInfos.assign(size_t(cars), SCarInfo{});
        for (int32_t i = 0; i < cars; ++i)
        {
            CVehicle& car = Race->Vehicles[i];
            car.GridIndex = i;
            car.DriverKind = i == player ? DRIVER_LOCAL : DRIVER_COMPUTER;
            CarInfos[size_t(i)].Class = 4;
            CarInfos[size_t(i)].Index = 50100 + i;
            level.GridSlots[i].Car = &car;
            level.GridSlots[i].CarInfo = &CarInfos[size_t(i)];
            level.GridSlots[i].DriverKind = car.DriverKind;
            level.RaceOrder[i] = level.TrackOrder[i] = &level.GridSlots[i];
        }
    }
    // The player's car at the place, the others in grid order around it.
    void PlacePlayer(int32_t place)
    {
        std::vector<int32_t> order;
        for (int32_t i = 0; i < Race->CarCount; ++i)
            if (i != Race->PlayerIndex)
                order.push_back(i);
        order.insert(order.begin() + (place - 1), Race->PlayerIndex);
        float at = 900.0f;
        for (int32_t i : order)
        {
            Car(i).PreviousLineDistance = Car(i).LineDistance = at;
            at -= 10.0f;
        }
    }
    CVehicle& Car(int32_t i) { return Race->Vehicles[i]; }
    SGridSlot* Slot(int32_t i) { return &Race->Level.GridSlots[i]; }
    // Lines the cars up along the lap, first to last, in the given grid order.
    void PlaceInOrder(std::initializer_list<int32_t> slots, float from = 900.0f, float gap = 10.0f)
    {
        float at = from;
        for (int32_t i : slots)
        {
            Car(i).PreviousLineDistance = Car(i).LineDistance = at;
            at -= gap;
        }
    }
    bool Unlocked(int32_t number) const
    {
        const auto* state = Data->Profile.achievements.FindAs<SAchievementState>(uint32_t(number));
        return state && state->unlocked;
    }
    void GoOnline(bool host, bool event)
    {
        Data->Session.Online = true;
        Data->Session.SingleRace = false;
        Data->Session.Event = event;
        Network.Host = host;
        Race->SetRaceNetwork(&Network);
    }

    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    RecordingRaceMenus Menus;
    RecordingRaceNetwork Network;
    STrackInfo Track{};
    SRaceInfo RaceInfo{};
    std::vector<SCarInfo> CarInfos;
};

} // namespace zvtest
