/*
 * Builds and takes down the world that a scoring test runs in, and offers small helpers to shape
 * it. SetUp registers the game data with the kernel, writes two sound banks into a temporary
 * folder and loads them; a test then calls MakeCars and one of the session helpers before it
 * scores anything. The helpers write straight into the shared Data and Race, so a test can change
 * one field between checks. Sounds are observed through their channels: a test triggers a rule,
 * asks which sub-sounds play, and stops them before the next step.
 */
#pragma once
// A race set up by hand for the scoring, checkpoint and time rules: the
// game data under key 256 with a session, the race's cars and grid slots,
// and the menu (bank 0) and effects banks on the manual audio backend, so
// a test sees which sub-sounds started.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/System.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

namespace zvtest
{

class ScoreFixture : public ::testing::Test
{
protected:
    static constexpr uint32_t MENU_SOUNDS = 26;
    static constexpr uint32_t EFFECT_SOUNDS = 38;

    ScoreFixture() : Chdir(Folder.Path()), Owner(std::make_unique<CGameControl>()), Race(*Owner) {}

    void SetUp() override
    {
        // The pop-up tests count a drawn frame as two of these steps, 2/120 s, so a 3 s pop-up
        // lasts 180 frames.
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Race.GameData = Data;

        plat::audio::SetBackend(plat::audio::Backend::Manual);
        GetKernel()->SetPath("PATH_SOUND", ".\\Sound");
        WriteBank("Sound/Sfx/menusound.fsb", MENU_SOUNDS);
        WriteBank("Sound/Sfx/sfxsound.fsb", EFFECT_SOUNDS);
        Sounds = GetSoundManager();
        ASSERT_TRUE(Sounds->Init());
        // The menu bank has to load first: its sounds are defined and looked up under bank 0,
        // while the effects bank takes whatever later index it is given.
        ASSERT_EQ(Sounds->LoadBank("menusound.fsb"), 0);
        Race.EffectsBank = Sounds->LoadBank("sfxsound.fsb");
        ASSERT_GE(Race.EffectsBank, 1);
        for (uint32_t i = 0; i < MENU_SOUNDS; ++i)
            Sounds->DefineSound(i, false, false, 0, 1.0f, 10.0f);
        for (uint32_t i = 0; i < EFFECT_SOUNDS; ++i)
            Sounds->DefineSound(i, false, false, Race.EffectsBank, 1.0f, 10.0f);
    }

    void TearDown() override
    {
        // Each record is looked up through the table in Data, so it is deleted before its entry is
        // removed, and all of this happens before the kernel lets go of its entities.
        for (int32_t number : Achievements)
        {
            delete Data->Profile.achievements.FindAs<SAchievementState>(uint32_t(number));
            Data->Profile.achievements.Remove(uint32_t(number));
        }
        // Race refers to the object Owner holds, so the grid slots are freed first; after the
        // reset Race must not be used.
        FreeGridSlots(Race.Level);
        Owner.reset();
        Sounds->Release();
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
    }

    // n cars in grid order, all computers but car `player`, on a grid whose
    // slots name `info` (class `carClass`).
    void MakeCars(int32_t n, int32_t player = 0, int32_t carClass = 4)
    {
        Race.CarCount = n;
        Race.Vehicles = new CVehicle[size_t(n)];
        Race.PlayerIndex = player;
        Race.ViewedCar = player;
        // Every slot points at this one record, so changing Info.Class later changes the class of
        // all the cars at once.
        Info.Class = carClass;
        Race.Level.GridSlots = new SGridSlot[size_t(n)]{};
        Race.Level.GridSlotCount = n;
        for (int32_t i = 0; i < n; ++i)
        {
            CVehicle& car = Race.Vehicles[i];
            car.Race = &Race;
            car.GameData = Data;
            car.GridIndex = i;
            car.DriverKind = i == player ? DRIVER_LOCAL : DRIVER_COMPUTER;
            // Positions count from 1 and grid indices from 0: the car in slot 0 starts in position
            // 1.
            car.Position = i + 1;
            car.LastCheckpoint = car.HighestCheckpoint = -1;
            Race.Level.GridSlots[i].Car = &car;
            Race.Level.GridSlots[i].CarInfo = &Info;
            Race.Level.GridSlots[i].DriverKind = car.DriverKind;
        }
    }
    // Valid only after MakeCars and while PlayerIndex is below CarCount.
    CVehicle& Player() { return Race.Vehicles[Race.PlayerIndex]; }

    // A single offline race on the arcade page's difficulty.
    void SingleRace(int32_t raceType, int32_t difficulty = 0)
    {
        Data->Session.SingleRace = true;
        Data->Session.Online = Data->Session.Event = false;
        Data->Session.RaceType = raceType;
        // With cars of class 4, difficulties 0, 1 and 2 give XP multipliers of 3, 4.5 and 6.
        Data->Profile.block.selection[0].difficulty = difficulty;
    }
    // A career event of the given type whose primary condition is `condition`.
    void CareerEvent(int32_t raceType, int32_t condition, int32_t group = 1)
    {
        Data->Session.SingleRace = Data->Session.Online = false;
        Data->Session.Event = true;
        Data->Session.RaceType = raceType;
        Data->Profile.block.currentGroup = group;
        EventInfo.ObjectiveConditions[0] = condition;
        // The session ends up pointing at Progress, which points at EventInfo; both are fixture
        // members, so they outlive the test body.
        Progress.event = &EventInfo;
        Data->Session.CurrentEvent = &Progress;
    }

    // The profile's record of achievement `number`, made for the test.
    SAchievementState& Achievement(int32_t number)
    {
        auto* state = new SAchievementState;
        state->number = number;
        Data->Profile.achievements.Insert(uint32_t(number), state);
        Achievements.push_back(number);
        return *state;
    }

    bool Playing(uint32_t subSound, int32_t bank) const
    {
        // A sound's key holds the sub-sound in the low 16 bits and the bank above them: sub-sound
        // 3 of bank 1 is 0x10003. A missing record or a failed channel query counts as not
        // playing.
        const SSoundRecord* record = Sounds->GetSound(subSound | uint32_t(bank) << 16);
        bool on = false;
        return record && record->Channel.IsPlaying(&on) == plat::audio::Result::Ok && on;
    }
    bool EffectPlaying(uint32_t subSound) const { return Playing(subSound, Race.EffectsBank); }
    // The effects sub-sounds playing now, in order.
    std::vector<uint32_t> EffectsPlaying() const
    {
        std::vector<uint32_t> playing;
        for (uint32_t i = 0; i < EFFECT_SOUNDS; ++i)
            if (EffectPlaying(i))
                playing.push_back(i);
        return playing;
    }
    // Silences both banks, so that a later EffectsPlaying lists only what started since.
    void StopSounds()
    {
        for (int32_t bank : {0, Race.EffectsBank})
            for (uint32_t i = 0; i < EFFECT_SOUNDS; ++i)
                if (SSoundRecord* record = Sounds->GetSound(i | uint32_t(bank) << 16))
                    record->Channel.Stop();
    }

    // Members are built in this order and destroyed in reverse: Folder must exist before Chdir
    // enters it, and Owner before Race binds to it.
    TempDir Folder;
    ScopedChdir Chdir;
    CGameData* Data = nullptr;
    std::unique_ptr<CGameControl> Owner;
    CGameControl& Race;
    CSoundManagerPC* Sounds = nullptr;
    SCarInfo Info{};
    SEventInfo EventInfo{};
    SEventProgress Progress{};
    std::vector<int32_t> Achievements;

private:
    void WriteBank(const std::string& path, uint32_t count)
    {
        std::vector<zvtools::FsbSample> samples(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            samples[i].Name = "sound" + std::to_string(i);
            samples[i].Frequency = 22050;
            // 44100 values at 22050 Hz make two seconds of one channel, at a constant non-zero
            // level.
            samples[i].Pcm = std::vector<int16_t>(44100, 2000);
        }
        Folder.Write(path, zvtools::WriteFsb4(samples));
    }
};

} // namespace zvtest
