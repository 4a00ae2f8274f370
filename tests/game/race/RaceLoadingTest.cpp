// Race loading on the kernel's own frame loop (test clock, no window, the
// null device, the 2D layer on a recording device, sounds on the manual
// backend), from the sample content: the loader thread registers its
// in-race menu through the loop's safe point and waits for the menu's
// loader; then banks, cars, HUD textures and sprites, bend signs and the
// wet-road strips. The sample races come from their own scripts through
// Init and the race definition, over the sample catalogue; a grid is set by
// hand only where no script gives it.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceLoading.h"
#include "game/race/RaceMenus.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Sound.h"
#include "platform/audio/System.h"
#include "support/FakeOs.h"
#include "support/KernelRace.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "tools/SampleRaceContent.h"

namespace
{

// The in-race menu as the fake makes it; its lifecycle counted across threads.
class MenuEntity : public VMRKERNEL::CEntity
{
public:
    MenuEntity() : CEntity("MenuEntity") {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "MenuEntity"; }
    bool Update() override { return false; } // stays until the race is left
    bool Init() override
    {
        ++Inits;
        return true;
    }
    bool Start() override
    {
        ++Starts;
        return true;
    }
    std::atomic<int> Inits{0}, Starts{0};
};

// Records what the race asks of its menus; makes and registers the menu as
// the front end would, from whatever thread calls.
class RecordingMenus : public IRaceMenus
{
public:
    bool CreateRaceMenu() override
    {
        Note("create");
        auto* menu = new MenuEntity;
        if (!GetKernel()->RegisterEntity(ENTITY_KEY_RACEMENU, menu))
        {
            delete menu;
            return false;
        }
        RegisteredOnReturn = GetKernel()->FindEntity(ENTITY_KEY_RACEMENU) == menu;
        menu->Init();
        menu->Start();
        Menu = menu;
        return true;
    }
    void WaitForRaceMenuLoader() override { Note("wait"); }
    void PushPausePage() override
    {
        PauseThread = std::this_thread::get_id();
        Note("pause");
    }
    void PushEndOfRacePage() override { Note("end"); }
    void ClosePausePage() override { Note("close"); }
    void RequestLeaveRace() override { Note("leave"); }
    void StartSplatAnimation() override { Note("splat"); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(Lock);
        return std::move(Calls);
    }

    std::atomic<MenuEntity*> Menu{nullptr};
    std::atomic<bool> RegisteredOnReturn{false};
    std::atomic<std::thread::id> PauseThread{};

private:
    void Note(const char* call)
    {
        std::lock_guard<std::mutex> lock(Lock);
        Calls.push_back(call);
    }
    std::mutex Lock;
    std::vector<std::string> Calls;
};

// The race, whose definition a case may set by hand right after Init (for
// a grid no script gives); without one, Init reads the race script.
class HandDefinedRace : public CGameControl
{
public:
    bool Init() override
    {
        CGameControl::Init();
        if (Define)
            Define(*this);
        return true;
    }
    std::function<void(CGameControl&)> Define;
};

struct SSlot
{
    const char* Car;
    int32_t Kind; // 0 local, 2.. computer
};

void DefineOnHarbour01(CGameControl& race, const std::vector<SSlot>& slots)
{
    ASSERT_TRUE(LoadTrackFile("Tracks\\Harbour01.trk", race.Level));
    for (size_t i = 0; i < slots.size(); ++i)
        SetGridSlot(race.Level, int32_t(i), slots[i].Car, slots[i].Kind, int32_t(i % 2), nullptr, nullptr);
    race.RaceDefined = 1;
}

class RaceLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvtest::StartRaceKernel(DataFolder.c_str()));
        VMRKERNEL::CKernel* kernel = GetKernel();
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        Videos.Plug(static_cast<VELMOR::CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer()));
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        Hge->System_Initiate(&Device);
        plat::audio::SetBackend(plat::audio::Backend::Manual);

        Data = new CGameData;
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SetDefaultProfileBlock(Data->Profile.block, 0);
        Race = new HandDefinedRace;
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Race->SetInput(&Input);
        Race->SetRaceMenus(&Menus);
        std::snprintf(Record.LoadingString, sizeof Record.LoadingString, "Loading/Harbour01.jpg");
        Record.RaceType = RACE_STANDARD;
        Data->Session.CurrentRace = &Record;
    }
    void TearDown() override
    {
        GetKernel()->RemoveAllEntities();
        Hge->System_Shutdown();
        Hge->Release();
        Engine.reset();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // The session as the front end leaves it for a sample race: the sample
    // catalogue read, Sparrow selected, the race's record current. Init then
    // reads its script. Null when the catalogue has no such race.
    SRaceInfo* UseSampleRace(const char* name)
    {
        ReadSampleCatalogue();
        return UseSampleRace(Data->Catalogue.Races.FindAs<SRaceInfo>(HashName(name)));
    }
    void ReadSampleCatalogue()
    {
        if (Data->Catalogue.Races.GetCount() == 0)
            Data->Catalogue.LoadCatalogue(0);
        Garage.car = Data->Catalogue.FindCar("Sparrow");
    }
    SRaceInfo* UseSampleRace(SRaceInfo* record)
    {
        if (!record || !Garage.car)
            return nullptr;
        SRaceSession& session = Data->Session;
        session.SelectedCar = &Garage;
        session.CurrentRace = record;
        session.RaceType = record->RaceType;
        session.SingleRace = record->ArcadeIndex >= 0;
        Race->Define = nullptr;
        return record;
    }
    // Each loaded car read the definition of its slot's catalogue car (a car
    // without one has no model and the default mass) and stands on its slot.
    void ExpectCarsFromTheirDefinitions()
    {
        const std::pair<const char*, float> masses[] = {{"Sparrow", 1180.0f},
                                                        {"Kestrel", 1260.0f},
                                                        {"Falcon", 1340.0f},
                                                        {"Raptor", 1390.0f},
                                                        {"Condor", 1480.0f}};
        for (int32_t i = 0; i < Race->CarCount; ++i)
        {
            SCOPED_TRACE(i);
            const SGridSlot& slot = Race->Level.GridSlots[i];
            const CVehicle& car = Race->Vehicles[i];
            ASSERT_NE(slot.CarInfo, nullptr) << slot.CarFileName;
            EXPECT_EQ(slot.Car, &car);
            EXPECT_EQ(car.Controls, &Race->ControlSamples[i]);
            EXPECT_EQ(car.DriverKind, slot.DriverKind);
            EXPECT_EQ(car.GridIndex, i);
            EXPECT_NE(car.Model, nullptr) << slot.CarFileName;
            float mass = 0.0f;
            for (const auto& [name, m] : masses)
                if (Data->Catalogue.FindCar(name) == slot.CarInfo)
                    mass = m;
            EXPECT_EQ(car.TotalMass, mass) << slot.CarFileName;
            // The first reset's settling step took up its racing-line position.
            EXPECT_GE(car.LineDistance, 0.0f);
            EXPECT_LT(car.LineDistance, Race->Level.RacingLineLength);
        }
    }

    // Runs the kernel's loop, which inits and starts the race, until the
    // race is no longer busy; onPass runs on the main thread each pass.
    void RunUntilLoaded(const std::function<void(uint32_t)>& onPass = {})
    {
        Passes = 0;
        SawLoadingStage = false;
        LoadedWhenBusyCleared = false;
        Os.Messages.Passes = 0;
        Os.Messages.OnPass = [this, onPass](uint32_t pass, plat::os::SMessage& out)
        {
            Os.Clock.Advance(100); // a frame a pass
            ++Passes;
            if (onPass)
                onPass(pass);
            if (Race->Busy.load(std::memory_order_acquire))
            {
                const VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
                SawLoadingStage =
                    SawLoadingStage || (root && root->RenderStage == VELMOR::RENDER_STAGE_LOADING);
                if (pass < 2000000)
                    return false;
            }
            LoadedWhenBusyCleared = Race->Loaded.load() != 0;
            out = zvtest::MakeMessage(plat::os::MSG_QUIT);
            return true;
        };
        GetKernel()->Run();
        ASSERT_FALSE(Race->Busy);
        ASSERT_FALSE(Race->IsLoaderRunning());
    }
    // The in-race menu of the last race out of the kernel, as its own exit
    // takes it out.
    void RemoveRaceMenu()
    {
        VMRKERNEL::CEntity* menu = GetKernel()->FindEntity(ENTITY_KEY_RACEMENU);
        ASSERT_NE(menu, nullptr);
        GetKernel()->Entities.Remove(ENTITY_KEY_RACEMENU);
        delete menu;
    }
    int32_t LoopCount(uint32_t sound, int32_t bank)
    {
        SSoundRecord* record = GetSoundManager()->GetSound(sound | uint32_t(bank) << 16);
        int32_t count = -2;
        if (record && record->Sound)
            record->Sound->GetLoopCount(&count);
        return count;
    }
    void ExpectBendSigns()
    {
        for (int32_t k = 0; k < RACE_BEND_SIGN_KINDS; ++k)
            for (int32_t j = 0; j < RACE_BEND_SIGN_INSTANCES; ++j)
            {
                SCOPED_TRACE(k * 3 + j);
                VELMOR::SModel* sign = Race->BendSigns[k * 3 + j];
                ASSERT_NE(sign, nullptr);
                EXPECT_TRUE(sign->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
                EXPECT_STREQ(VELMOR::GetNodeName(sign, VELMOR::GetModelRoot(sign)), RACE_BEND_SIGN_NAMES[k]);
                VELMOR::SMeshPart* parts[4];
                const uint32_t n = VELMOR::CollectMeshParts(sign, parts, 4, 0, 0);
                ASSERT_GT(n, 0u);
                for (uint32_t p = 0; p < n; ++p)
                {
                    EXPECT_EQ((parts[p]->Word1 >> 7) & 0xFFu, 0xFFu);
                    EXPECT_EQ(parts[p]->Word0 & (3u << 20), 0u);
                }
            }
    }

    std::string DataFolder = "."; // where the car definitions are read
    zvtest::FakeOs Os;
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    VELMOR::CVideos Videos; // outlives the renderer it is plugged into
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    HgeRecordingDevice Device;
    HGE_Impl* Hge = nullptr;
    CInputManager Input;
    RecordingMenus Menus;
    SRaceInfo Record{};
    SGarageEntry Garage;
    CGameData* Data = nullptr;
    HandDefinedRace* Race = nullptr;
    uint32_t Passes = 0;
    bool SawLoadingStage = false;
    bool LoadedWhenBusyCleared = false;
};

TEST_F(RaceLoading, ASampleRaceLoadsBanksCarsHudSignsAndStripsBehindTheLoadingPicture)
{
    // Six cars in the rain: the player and five of the player's class.
    const SRaceInfo* record = UseSampleRace("HARBOUR01_SURVIVAL");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->Weather, 1);
    ASSERT_STREQ(record->LoadingString, "Loading/Harbour01.jpg");
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());

    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_STREQ(Race->RaceName, "Last One Standing");
    EXPECT_STREQ(Race->Level.TrackName, "Harbour01");
    EXPECT_TRUE(LoadedWhenBusyCleared) << "loaded is set before busy clears";
    EXPECT_TRUE(Race->Loaded);
    EXPECT_TRUE(SawLoadingStage);
    EXPECT_EQ(VELMOR::FindEngineRoot()->RenderStage, VELMOR::RENDER_STAGE_NORMAL);
    EXPECT_NE(Race->LoadingPicture, 0u);
    EXPECT_GT(Passes, 0u);
    // A survival race counts down: "countdown.bik", 3.7 s at 15 frames a second.
    ASSERT_NE(Race->RaceMovie, nullptr);
    EXPECT_EQ(Race->RaceMovie->FrameCount, 56);

    // The menu was made, registered under 4096 by the loop, started and awaited.
    EXPECT_EQ(Menus.Take(), (std::vector<std::string>{"create", "wait"}));
    EXPECT_TRUE(Menus.RegisteredOnReturn);
    MenuEntity* menu = Menus.Menu;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU), menu);
    EXPECT_EQ(menu->Inits, 1);
    EXPECT_EQ(menu->Starts, 1);

    // Banks 0, 1, 2: game sounds (84), ambient (49), effects (38).
    EXPECT_EQ(Race->GameSoundBank, 0);
    EXPECT_EQ(Race->AmbientBank, 1);
    EXPECT_EQ(Race->EffectsBank, 2);
    CSoundManagerPC* sounds = GetSoundManager();
    struct BankCase
    {
        int32_t Bank;
        uint32_t Count;
        bool Is3D, Looping;
    };
    for (const BankCase& b :
         {BankCase{0, 84, true, true}, BankCase{1, 49, true, true}, BankCase{2, 38, false, false}})
    {
        SCOPED_TRACE(b.Bank);
        for (uint32_t i = 0; i < b.Count; ++i)
        {
            const SSoundRecord* record = sounds->GetSound(i | uint32_t(b.Bank) << 16);
            ASSERT_NE(record, nullptr) << i;
            EXPECT_EQ(record->Is3D, b.Is3D);
            EXPECT_EQ(record->Looping, b.Looping);
        }
        EXPECT_EQ(sounds->GetSound(b.Count | uint32_t(b.Bank) << 16), nullptr);
    }
    for (uint32_t i = 0; i < 84; ++i)
    {
        const bool once = i <= 25 || (i >= 32 && i <= 40) || i >= 69;
        EXPECT_EQ(LoopCount(i, 0) == 0, once) << i;
    }

    // Cars in grid order, each with its sample and its own definition; the
    // one local slot (slot 0, the script's player) plays and is viewed.
    ASSERT_EQ(Race->CarCount, 6);
    ASSERT_NE(Race->Vehicles, nullptr);
    ASSERT_NE(Race->ControlSamples, nullptr);
    EXPECT_NE(Race->ReplayBuffer, nullptr);
    EXPECT_EQ(Race->PlayerIndex, 0);
    EXPECT_EQ(Race->ViewedCar, 0);
    EXPECT_EQ(Race->Level.GridSlots[0].CarInfo, Garage.car);
    const int32_t kinds[6] = {0, 3, 4, 5, 6, 7}; // CpuLevel 1..5 + 2, 5 and up 7
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Race->Vehicles[i].DriverKind, kinds[i]) << i;
    ExpectCarsFromTheirDefinitions();

    // Textures: the interface, the animations, the player car's
    // speedometer and mask, the intro picture, the track's city icon.
    for (const int32_t t : {RACE_TEXTURE_INTERFACE, RACE_TEXTURE_IN_GAME_ANIM, RACE_TEXTURE_SPEEDOMETER,
                            RACE_TEXTURE_SPEEDOMETER_MASK, RACE_TEXTURE_CITY_ICON})
        EXPECT_NE(Race->HudTextures[t], 0u) << t;
    EXPECT_NE(Race->IntroTexture, 0u);
    // Every row of the sprite table on its texture, with its rectangle and hot spot.
    for (int32_t row = 1; row <= RACE_SPRITE_ROWS; ++row)
    {
        SCOPED_TRACE(row);
        const SRaceSpriteRow& r = RACE_SPRITE_TABLE[row - 1];
        const HGE_Sprite* sprite = *Race->RaceSpriteSlot(row);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->Tx, r.X);
        EXPECT_EQ(sprite->Ty, r.Y);
        EXPECT_EQ(sprite->Width, r.Width);
        EXPECT_EQ(sprite->Height, r.Height);
        EXPECT_EQ(sprite->HotX, r.HotX);
        EXPECT_EQ(sprite->HotY, r.HotY);
        EXPECT_NE(sprite->Quad.tex, 0u);
        const auto* animation = dynamic_cast<const HGE_Animation*>(sprite);
        EXPECT_EQ(animation != nullptr, r.Frames != 0);
        if (animation)
        {
            EXPECT_EQ(animation->Frames, r.Frames);
        }
    }
    // The intro banner's pieces and the city icon live in their own members.
    EXPECT_EQ(Race->IntroSprites[0]->Width, 1280.0f);
    EXPECT_EQ(Race->IntroSprites[1]->Width, 300.0f);
    EXPECT_EQ(Race->IntroSprites[2]->Width, 668.0f);
    EXPECT_EQ(Race->HudSprite->Quad.tex, Race->HudTextures[RACE_TEXTURE_CITY_ICON]);
    EXPECT_EQ(Race->IntroSprites[0]->Quad.tex, Race->IntroTexture);

    ExpectBendSigns();
    // Weather 1: the wet-road strips over the whole line.
    EXPECT_NE(Race->WetReflections[0], nullptr);
    EXPECT_NE(Race->WetReflections[2], nullptr);
    EXPECT_NE(Race->WetReflections[4], nullptr);
}

TEST_F(RaceLoading, EverySampleRaceLoadsItsScriptsGridWithItsMovieAndWeather)
{
    ReadSampleCatalogue();
    const uint32_t races = Data->Catalogue.Races.GetCount();
    ASSERT_GE(races, 10u);
    for (uint32_t r = 0; r < races; ++r)
    {
        SRaceInfo* record = UseSampleRace(Data->Catalogue.Races.ValueAtAs<SRaceInfo>(r));
        ASSERT_NE(record, nullptr);
        SCOPED_TRACE(record->FileName);
        ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
        EXPECT_TRUE(Race->RaceDefined);
        EXPECT_TRUE(Race->Loaded);
        EXPECT_NE(Race->LoadingPicture, 0u);
        const std::vector<std::string> calls = Menus.Take();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "create");
        EXPECT_EQ(calls[1], "wait");

        // The script's drivers (a time trial's player alone); the one local
        // slot plays and is viewed.
        const int32_t type = record->RaceType;
        ASSERT_EQ(Race->CarCount, type == RACE_TIMETRIAL ? 1 : record->Drivers);
        int32_t local = -1;
        for (int32_t i = 0; i < Race->CarCount; ++i)
            if (Race->Level.GridSlots[i].DriverKind == DRIVER_LOCAL)
            {
                EXPECT_EQ(local, -1) << "a second local slot " << i;
                local = i;
            }
        EXPECT_EQ(Race->PlayerIndex, local);
        EXPECT_EQ(Race->ViewedCar, local);
        ExpectCarsFromTheirDefinitions();

        // The credits run their own movie; an offline time trial, a
        // checkpoint race or a forced rolling start starts at "go"; the
        // rest count down.
        const bool rolling = type == RACE_TIMETRIAL || type == RACE_CHECKPOINT ||
                             (record->Flags & RACE_FLAG_FORCE_ROLLING_START);
        ASSERT_NE(Race->RaceMovie, nullptr);
        EXPECT_EQ(Race->RaceMovie->FrameCount, type == RACE_CREDITS ? 300 : rolling ? 30 : 56);
        // Rain lays the wet-road strips; a dry race has none.
        for (VELMOR::SModel* strip : Race->WetReflections)
            EXPECT_EQ(strip != nullptr, record->Weather == 1);
        ExpectBendSigns();

        // The loader's reset leaves the input manager, the menus and the
        // kernel's pause to the main thread: a licence test's briefing page
        // comes with the race's first step (which the loop may have run
        // already), once, on this thread.
        EXPECT_EQ(Race->Paused != 0, type == RACE_LICENSE);
        Race->Update();
        std::vector<std::string> all = calls;
        for (const std::string& call : Menus.Take())
            all.push_back(call);
        EXPECT_EQ(std::count(all.begin(), all.end(), "pause"), type == RACE_LICENSE ? 1 : 0);
        if (type == RACE_LICENSE)
        {
            EXPECT_EQ(Menus.PauseThread.load(), std::this_thread::get_id());
            EXPECT_TRUE(GetKernel()->GamePaused);
        }
        EXPECT_EQ(Race->PendingResetInput, 0);
        GetKernel()->GamePaused = false;
        Race->Exit();
        RemoveRaceMenu();
    }
}

TEST_F(RaceLoading, LeavingAHelicopterRaceForgetsItsRotorSoundsWithTheirBanks)
{
    ASSERT_NE(UseSampleRace("HARBOUR02_HELI"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    GetKernel()->StepIndex.store(0); // the frame's first step: the race steps
    Race->Update();                  // and starts the rotor and its loop
    ASSERT_NE(Race->HelicopterChannels[0], nullptr);
    ASSERT_NE(Race->HelicopterChannels[1], nullptr);
    Race->Exit();
    EXPECT_EQ(Race->HelicopterChannels[0], nullptr);
    EXPECT_EQ(Race->HelicopterChannels[1], nullptr);
    EXPECT_EQ(Race->HelicopterSounds[0], nullptr);
    RemoveRaceMenu();
    // The next race's first reset stops what it knows of: nothing freed.
    ASSERT_NE(UseSampleRace("HARBOUR02_RACE"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    EXPECT_TRUE(Race->Loaded);
}

TEST_F(RaceLoading, TheLastOfTwoLocalSlotsIsThePlayersAndTheViewedCar)
{
    // No race script gives a grid with two local slots: set by hand.
    Race->Define = [](CGameControl& race) {
        DefineOnHarbour01(race,
                          {{"Sparrow", 2}, {"Kestrel", 0}, {"Falcon", 3}, {"Raptor", 0}, {"Condor", 4}});
    };
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    ASSERT_EQ(Race->CarCount, 5);
    EXPECT_EQ(Race->PlayerIndex, 3);
    EXPECT_EQ(Race->ViewedCar, 3);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_NE(Race->Vehicles[i].Model, nullptr) << i;
}

TEST_F(RaceLoading, ARaceWithoutCarsLoadsTheDefaultSpeedometerAndNoArrays)
{
    // Online without a network connected: the room is empty, so is the grid.
    ASSERT_NE(UseSampleRace("CANYON01_TRIAL"), nullptr);
    Data->Session.Online = true;
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    EXPECT_TRUE(Race->RaceDefined);
    EXPECT_TRUE(Race->Loaded);
    // An online time trial counts down like any online race: "countdown.bik".
    ASSERT_NE(Race->RaceMovie, nullptr);
    EXPECT_EQ(Race->RaceMovie->FrameCount, 56);
    EXPECT_EQ(Race->CarCount, 0);
    EXPECT_EQ(Race->Vehicles, nullptr);
    EXPECT_EQ(Race->ControlSamples, nullptr);
    EXPECT_EQ(Race->ReplayBuffer, nullptr);
    EXPECT_EQ(Race->ViewedCar, 0);
    EXPECT_EQ(Race->PlayerIndex, 0);
    EXPECT_NE(Race->HudTextures[RACE_TEXTURE_SPEEDOMETER], 0u);
    EXPECT_NE(Race->HudTextures[RACE_TEXTURE_SPEEDOMETER_MASK], 0u);
    EXPECT_EQ(Race->HudSprites[RACE_NEEDLE_ROW - 1]->Height, 110.0f);
    // A dry race: no strips.
    for (VELMOR::SModel* m : Race->WetReflections)
        EXPECT_EQ(m, nullptr);
}

TEST_F(RaceLoading, AnUndefinedRaceRegistersItsMenuAndClearsBusyButIsNotLoaded)
{
    // No current race (the default loading picture), and a record whose
    // script is not there.
    for (const bool withRecord : {false, true})
    {
        SCOPED_TRACE(withRecord);
        std::snprintf(Record.FileName, sizeof Record.FileName, "Missing.def");
        Data->Session.CurrentRace = withRecord ? &Record : nullptr;
        ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
        EXPECT_FALSE(Race->RaceDefined);
        EXPECT_FALSE(Race->Loaded);
        EXPECT_FALSE(LoadedWhenBusyCleared);
        EXPECT_NE(Race->LoadingPicture, 0u);
        EXPECT_EQ(Menus.Take(), (std::vector<std::string>{"create", "wait"}));
        EXPECT_NE(GetKernel()->FindEntity(ENTITY_KEY_RACEMENU), nullptr);
        EXPECT_EQ(Race->CarCount, 0);
        EXPECT_EQ(Race->Vehicles, nullptr);
        EXPECT_EQ(Race->BendSigns[0], nullptr);
        EXPECT_EQ(Race->GameSoundBank, -1);
        EXPECT_EQ(VELMOR::FindEngineRoot()->RenderStage, VELMOR::RENDER_STAGE_NORMAL);
        Race->Exit();
        RemoveRaceMenu();
    }
}

TEST_F(RaceLoading, ExitWhileLoadingWaitsForTheLoaderAndFreesWhatItMade)
{
    ASSERT_NE(UseSampleRace("HARBOUR01_RACE"), nullptr);
    bool exited = false, wasRunning = false;
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded(
        [&](uint32_t pass)
        {
            // On the first pass, before the loop served the menu's
            // registration: the loader cannot have finished.
            if (pass != 0)
                return;
            wasRunning = Race->IsLoaderRunning();
            Race->Exit();
            exited = true;
        }));
    EXPECT_TRUE(exited);
    EXPECT_TRUE(wasRunning);
    EXPECT_FALSE(Race->IsLoaderRunning());
    EXPECT_TRUE(Race->Stopped);
    EXPECT_FALSE(Race->Loaded);
    EXPECT_EQ(Race->Vehicles, nullptr);
    EXPECT_EQ(Race->ControlSamples, nullptr);
    EXPECT_EQ(Race->ReplayBuffer, nullptr);
    for (HGE_Sprite* sprite : Race->HudSprites)
        EXPECT_EQ(sprite, nullptr);
    for (VELMOR::SModel* sign : Race->BendSigns)
        EXPECT_EQ(sign, nullptr);
    EXPECT_EQ(Menus.Take(), (std::vector<std::string>{"create", "wait"}));
}

TEST_F(RaceLoading, ASecondRaceOnTheSameEntityStartsClean)
{
    // Six cars in the rain on the harbour, then a dry duel in the canyon.
    ASSERT_NE(UseSampleRace("HARBOUR01_SURVIVAL"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    ASSERT_EQ(Race->CarCount, 6);
    ASSERT_NE(Race->WetReflections[0], nullptr);
    Race->Exit();
    RemoveRaceMenu();

    ASSERT_NE(UseSampleRace("CANYON01_DUEL"), nullptr);
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    EXPECT_TRUE(Race->Loaded);
    EXPECT_FALSE(Race->Stopped);
    EXPECT_STREQ(Race->Level.TrackName, "Canyon01");
    ASSERT_EQ(Race->CarCount, 2);
    EXPECT_EQ(Race->PlayerIndex, 0);
    EXPECT_EQ(Race->ViewedCar, 0);
    ExpectCarsFromTheirDefinitions();
    // The sound manager started its banks afresh.
    EXPECT_EQ(Race->GameSoundBank, 0);
    EXPECT_EQ(Race->EffectsBank, 2);
    ExpectBendSigns();
    // The first race's strips went with its exit; a dry race makes none.
    for (VELMOR::SModel* m : Race->WetReflections)
        EXPECT_EQ(m, nullptr);
    EXPECT_EQ(Menus.Take(), (std::vector<std::string>{"create", "wait", "create", "wait"}));
}

TEST_F(RaceLoading, TheNeedleOfSpeedometerKindThreeAndUpIsLonger)
{
    struct Case
    {
        int32_t Kind;
        float Height, HotY;
    };
    for (const Case& c :
         {Case{0, 110.0f, 110.0f}, Case{2, 110.0f, 110.0f}, Case{3, 120.0f, 120.0f}, Case{4, 120.0f, 120.0f}})
    {
        SCOPED_TRACE(c.Kind);
        Race->Vehicles = new CVehicle[1];
        Race->CarCount = 1;
        Race->PlayerIndex = 0;
        Race->Vehicles[0].SpeedometerKind = c.Kind;
        Race->MakeHudSprites();
        const HGE_Sprite* needle = *Race->RaceSpriteSlot(RACE_NEEDLE_ROW);
        EXPECT_EQ(needle->Tx, 206.0f);
        EXPECT_EQ(needle->Ty, 0.0f);
        EXPECT_EQ(needle->Width, 20.0f);
        EXPECT_EQ(needle->Height, c.Height);
        EXPECT_EQ(needle->HotX, 10.0f);
        EXPECT_EQ(needle->HotY, c.HotY);
        delete[] Race->Vehicles;
        Race->Vehicles = nullptr;
        Race->CarCount = 0;
    }
    EXPECT_EQ(Race->RaceSpriteSlot(0), nullptr);
    EXPECT_EQ(Race->RaceSpriteSlot(37), nullptr);
    // Made once more, the table replaces its sprites (the old ones freed).
    Race->MakeHudSprites();
    EXPECT_EQ(Race->RaceSpriteSlot(28), &Race->HudSprite);
    EXPECT_EQ(Race->RaceSpriteSlot(26), &Race->IntroSprites[0]);
    Race->Loaded = 1; // as a loader leaves them, for the exit to free
}

TEST_F(RaceLoading, PathsFromDataThatCouldLeaveTheirFolderOrDoNotFitLoadNothing)
{
    struct Case
    {
        const char* Loading; // null: a full field without its terminator
        const char* CityIcon;
        const char* Car;
        bool Loads;
    };
    const Case cases[] = {
        {"Loading/Harbour01.jpg", "Cities/harbour_icon.png", "Sparrow", true},
        {"../Interface/Loading/Harbour01.jpg", "..\\Interface\\Cities\\harbour_icon.png", "..\\Cars\\Sparrow",
         false},
        {"/tmp/Harbour01.jpg", "/tmp/harbour_icon.png", "/tmp/Sparrow", false},
        {nullptr, "Cities/harbour_icon.png/../../../../x", "Sparrow/../../Cars/Sparrow", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Loads ? c.Loading : "refused");
        if (c.Loading)
            std::snprintf(Record.LoadingString, sizeof Record.LoadingString, "%s", c.Loading);
        else
            std::memset(Record.LoadingString, 'L', sizeof Record.LoadingString);
        Race->Define = [&c](CGameControl& race)
        {
            DefineOnHarbour01(race, {{c.Car, 0}});
            std::snprintf(race.Level.CityIconName, sizeof race.Level.CityIconName, "%s", c.CityIcon);
        };
        ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
        EXPECT_TRUE(Race->Loaded);
        EXPECT_EQ(Race->LoadingPicture != 0, c.Loads);
        EXPECT_EQ(Race->HudTextures[RACE_TEXTURE_CITY_ICON] != 0, c.Loads);
        // A refused car keeps its defaults: no model.
        EXPECT_EQ(Race->Vehicles[0].Model != nullptr, c.Loads);
        Race->Exit();
        RemoveRaceMenu();
    }
}

TEST_F(RaceLoading, TheSampleRacesNameMusicTheSoundManagerLoads)
{
    GetSoundManager()->Init();
    const std::regex key("\\n(SoundtrackIntro|Soundtrack)\\s*=\\s*\"([^\"]*)\"");
    int32_t races = 0, same = 0;
    for (const auto& e : std::filesystem::directory_iterator("Scripts/Races"))
    {
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::string names[2];
        for (auto m = std::sregex_iterator(s.begin(), s.end(), key); m != std::sregex_iterator(); ++m)
            names[(*m)[1] == "Soundtrack"] = (*m)[2];
        if (names[0].empty() && names[1].empty())
            continue;
        SCOPED_TRACE(e.path().filename().string());
        ++races;
        same += names[0] == names[1];
        for (const std::string& name : names)
            EXPECT_TRUE(GetSoundManager()->LoadMusic(name.c_str(), 0)) << name;
    }
    EXPECT_GE(races, 2);
    EXPECT_GE(same, 1); // one race has the same piece from the loading on
}

// The car definitions of a folder of the test's own; the rest from the sample.
class RaceLoadingOwnCars : public RaceLoading
{
protected:
    RaceLoadingOwnCars() { DataFolder = Cars.Str(); }
    zvtest::TempDir Cars;
};

TEST_F(RaceLoadingOwnCars, ACarScriptWithALuaErrorShowsTheStatusBoxAndKeepsWhatItSetBefore)
{
    Cars.Write("Cars/Broken.def", std::string("TotalMass = 900\nSpeedometerType = 3\nlocal broken = nil\n"
                                              "broken.car = 1\nSpeedometerType = 1\n"));
    zvtest::MessageBoxCapture boxes;
    Race->Define = [](CGameControl& race) { DefineOnHarbour01(race, {{"Broken", 0}}); };
    ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
    EXPECT_TRUE(Race->Loaded);
    const auto shown = boxes.Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Status");
    EXPECT_NE(shown[0].Text.find(":4:"), std::string::npos) << shown[0].Text; // the failing line
    EXPECT_EQ(Race->Vehicles[0].TotalMass, 900.0f);
    EXPECT_EQ(Race->Vehicles[0].SpeedometerKind, 3);
    // Its long needle follows the value set before the error.
    EXPECT_EQ(Race->HudSprites[RACE_NEEDLE_ROW - 1]->Height, 120.0f);
}

TEST_F(RaceLoadingOwnCars, APlayerCarsSpeedometerOutsideTheInterfaceFolderLoadsNothing)
{
    struct Case
    {
        const char* Speedometer;
        bool Loads;
    };
    for (const Case& c : {Case{"speedometer_00", true}, Case{"../Interface/speedometer_00", false},
                          Case{"/tmp/speedometer_00", false}})
    {
        SCOPED_TRACE(c.Speedometer);
        Cars.Write("Cars/Gauge.def", std::string("SpeedometerTexture = \"") + c.Speedometer + "\"\n");
        Race->Define = [](CGameControl& race) { DefineOnHarbour01(race, {{"Gauge", 0}}); };
        ASSERT_NO_FATAL_FAILURE(RunUntilLoaded());
        EXPECT_TRUE(Race->Loaded);
        EXPECT_STREQ(Race->Vehicles[0].SpeedometerTextureName, c.Speedometer);
        EXPECT_EQ(Race->HudTextures[RACE_TEXTURE_SPEEDOMETER] != 0, c.Loads);
        EXPECT_EQ(Race->HudTextures[RACE_TEXTURE_SPEEDOMETER_MASK] != 0, c.Loads);
        Race->Exit();
        RemoveRaceMenu();
    }
}

TEST(RaceSpriteTable, EveryRowIsCutFromOnePictureOfTheSampleAtlases)
{
    // The texture each row reads, by the sample speedometer's name.
    const auto atlasOf = [](ERaceSpriteTexture t) -> const char*
    {
        switch (t)
        {
        case ERaceSpriteTexture::Speedometer:
            return "speedometer_00";
        case ERaceSpriteTexture::SpeedometerMask:
            return "speedometer_00_m";
        case ERaceSpriteTexture::InGameAnim:
            return "ingame_anim00";
        case ERaceSpriteTexture::Interface:
            return "interface";
        case ERaceSpriteTexture::Preview:
            return "preview";
        case ERaceSpriteTexture::CityIcon:
            return nullptr; // a picture of its own
        }
        return nullptr;
    };
    const std::vector<zvtools::SMenuAtlas> atlases = zvtools::RaceHudAtlases();
    std::vector<SRaceSpriteRow> rows(std::begin(RACE_SPRITE_TABLE), std::end(RACE_SPRITE_TABLE));
    rows.push_back(RACE_LONG_NEEDLE);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE(i + 1);
        const SRaceSpriteRow& row = rows[i];
        const char* name = atlasOf(row.Texture);
        if (!name)
            continue;
        const auto atlas =
            std::find_if(atlases.begin(), atlases.end(), [&](auto& a) { return a.Name == name; });
        ASSERT_NE(atlas, atlases.end()) << name;
        // One region holds every frame of the row, frame by frame.
        bool held = false;
        const uint32_t frames = uint32_t(std::max(row.Frames, 1));
        for (const zvtools::SAtlasRegion& r : atlas->Regions)
        {
            bool all = r.Frames >= frames;
            for (uint32_t f = 0; all && f < frames; ++f)
            {
                uint32_t rx, ry, sx, sy;
                zvtools::AtlasFrameOrigin(atlas->Width, r, f, rx, ry);
                zvtools::SAtlasRegion own{
                    "row", uint32_t(row.X), uint32_t(row.Y), uint32_t(row.Width), uint32_t(row.Height),
                    frames};
                zvtools::AtlasFrameOrigin(atlas->Width, own, f, sx, sy);
                all = sx >= rx && sy >= ry && sx + own.W <= rx + r.W && sy + own.H <= ry + r.H;
            }
            held = held || all;
        }
        EXPECT_TRUE(held) << "row " << i + 1 << " of " << name;
    }
}

TEST(RaceMovie, ThePickFollowsTheRaceTypeTheStartAndOnlinePlay)
{
    struct Case
    {
        bool Record;
        int32_t Type;
        int32_t Flags;
        bool Online;
        const char* Movie;
    };
    const Case cases[] = {
        {true, RACE_CREDITS, 0, false, "movie_05.bik"},
        {true, RACE_TIMETRIAL, 0, false, "countdown_go.bik"},
        {true, RACE_CHECKPOINT, 0, false, "countdown_go.bik"},
        {true, RACE_STANDARD, RACE_FLAG_FORCE_ROLLING_START, false, "countdown_go.bik"},
        {true, RACE_STANDARD, 0, false, "countdown.bik"},
        {true, RACE_TIMETRIAL, 0, true, "countdown.bik"}, // online races always count down
        {true, RACE_STANDARD, RACE_FLAG_FORCE_ROLLING_START, true, "countdown.bik"},
        {false, RACE_CHECKPOINT, 0, false, "countdown_go.bik"}, // the session's type
        {false, RACE_CREDITS, 0, false, "movie_05.bik"},
        {false, RACE_SLALOM, 0, false, "countdown.bik"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Movie);
        SRaceInfo record{};
        SRaceSession session;
        if (c.Record)
        {
            record.RaceType = c.Type;
            record.Flags = c.Flags;
            session.CurrentRace = &record;
            session.RaceType = RACE_STANDARD;
        }
        else
            session.RaceType = c.Type;
        session.Online = c.Online;
        EXPECT_STREQ(CGameControl::RaceMovieName(&session), c.Movie);
    }
    EXPECT_STREQ(CGameControl::RaceMovieName(nullptr), "countdown.bik");
}

} // namespace
