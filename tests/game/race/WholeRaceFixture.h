#pragma once
// A sample race started as the program starts it (the kernel's Init and
// Start of the race entity, the loader thread), then run by the kernel's own
// frame loop on the test clock with the null device, the 2D layer on a
// recording device and sounds on the manual backend. The player's car is
// driven by the test autopilot through a fake pad and the real input
// manager; the computers drive the rest; a fake in-race menu plays the
// pages.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/WorldKernelSeam.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InputBindings.h"
#include "game/race/RaceMenus.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/System.h"
#include "support/FakeInputDevices.h"
#include "support/FakeOs.h"
#include "support/KernelRace.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceAutopilot.h"
#include "support/TestSupport.h"

namespace zvtest
{

// The in-race menu's side as the race sees it: the end-of-race page and a
// request to leave are counted.
class PageMenus : public IRaceMenus
{
public:
    bool CreateRaceMenu() override { return true; }
    void WaitForRaceMenuLoader() override {}
    void PushPausePage() override { ++PausePages; }
    void PushEndOfRacePage() override { ++EndPages; }
    void ClosePausePage() override {}
    void RequestLeaveRace() override { ++LeaveRequests; }
    void StartSplatAnimation() override {}

    int PausePages = 0;
    int EndPages = 0;
    int LeaveRequests = 0;
};

struct SRaceCase
{
    const char* Name;
    const char* Race; // the race's id: its script's name in Scripts/Races, upper case
    int32_t RaceType;
    const char* Event; // the career event the race is run in; null for a single race
    int32_t StepCap;
};

class WholeRaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zvtest::StartRaceKernel("."));
        VMRKERNEL::CKernel* kernel = GetKernel();
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        Videos.Plug(static_cast<VELMOR::CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer()));
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        Hge->System_Initiate(&Device);
        plat::audio::SetBackend(plat::audio::Backend::Manual);

        // The kernel's input is the last input manager made: this one, on
        // the fake pad the autopilot holds.
        Factory = std::make_unique<zvtest::FakeInputFactory>(
            std::vector<zvtest::SFakeJoystickSpec>{zvtest::AutopilotPad()});
        Input = std::make_unique<CInputManager>();
        Input->SetDeviceFactory(Factory.get());
        ASSERT_TRUE(Input->Init(0));
        ASSERT_NE(Factory->Joystick, nullptr);

        Data = new CGameData;
        ASSERT_TRUE(kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SProfileBlock& block = Data->Profile.block;
        SetDefaultProfileBlock(block, 0);
        SetDefaultGamepadBindings(block.bindings[1], *Input);
        BindDrivingActions(*Input, block.bindings);
        Pilot = std::make_unique<zvtest::RaceAutopilot>(*Input, *Factory->Joystick);
        Data->Catalogue.LoadCatalogue(0);
    }
    void TearDown() override
    {
        if (WorldFrame)
        {
            VELMOR::GetCameraManager()->Attach(nullptr);
            VMRKERNEL::SetKernelCamera(nullptr);
            VMRKERNEL::SetKernelWorld(nullptr);
            WorldFrame.reset();
        }
        Pilot.reset();
        GetKernel()->RemoveAllEntities();
        Hge->System_Shutdown();
        Hge->Release();
        Engine.reset();
        Input->Shutdown(true);
        Input.reset();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // The world's part of every displayed frame as the program connects it
    // (views, crowd, particles, the camera applied), through a main view of
    // the screen's size; made here since the kernel started before the engine.
    void ConnectWorldFrame()
    {
        WorldFrame = std::make_unique<VELMOR::CWorldKernelSeam>();
        VMRKERNEL::SetKernelWorld(WorldFrame.get());
        VMRKERNEL::SetKernelCamera(VELMOR::GetCameraManager());
        MainView = WorldFrame->CreateMainView(0.0f, 0.0f, 1280.0f, 720.0f, 1280.0f / 720.0f, 3.0f, 5000.0f);
        ASSERT_NE(MainView, nullptr);
        VELMOR::GetCameraManager()->Attach(MainView);
    }

    // The session the front end would start for the case, and the race
    // entity registered for the kernel to init and start (a new
    // CGameControl unless one is given).
    void StartSession(const SRaceCase& c, uint32_t seed = 1234, CGameControl* race = nullptr)
    {
        Garage.car = Data->Catalogue.FindCar("Sparrow");
        ASSERT_NE(Garage.car, nullptr);
        Data->Session.SelectedCar = &Garage;
        if (c.Event)
        {
            SEventInfo* event = Data->Catalogue.Events.FindAs<SEventInfo>(HashName(c.Event));
            ASSERT_NE(event, nullptr) << c.Event;
            EventProgress.event = event;
            Data->StartCareerSession(&EventProgress, c.RaceType);
            Data->Session.CurrentEvent = &EventProgress;
        }
        else
        {
            Data->StartRaceSession(c.RaceType);
        }
        Data->Session.SelectedCar = &Garage;
        Data->SetCurrentRace(c.Race);
        ASSERT_NE(Data->Session.CurrentRace, nullptr) << c.Race;
        Data->Session.RaceType = c.RaceType;
        Data->RaceSeed = seed;
        MoneyBefore = Data->Profile.block.money;
        Race = race ? race : new CGameControl;
        Race->SetInput(Input.get());
        Race->SetRaceMenus(&Menus);
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
    }

    // The kernel's loop, a frame a pass, the autopilot's hands set before
    // each live frame's step, until done (by default: the race is over for
    // the player, the end page or a request to leave) or the cap.
    void Run(int32_t cap, const std::function<bool()>& done = {})
    {
        Steps = 0;
        Os.Messages.Passes = 0;
        Os.Messages.OnPass = [this, cap, done](uint32_t, plat::os::SMessage& out)
        {
            Os.Clock.Advance(Os.Clock.Frequency / 60);
            const bool loaded = !Race->Busy.load(std::memory_order_acquire) && Race->Loaded.load();
            if (loaded && Menus.PausePages > PausePagesClosed)
                ClosePausePage();
            if (loaded && Race->Vehicles && Race->PlayerIndex >= 0)
            {
                ++Steps;
                // From the race's first step on: the loader thread's timing
                // does not choose the step the hands first move in.
                if (!Race->ReplayPlayback && Race->StepCounter > 0)
                    Pilot->Drive(Race->Vehicles[Race->PlayerIndex], Race->Level, GetKernel()->FixedStep);
            }
            const bool over = done ? done() : Menus.EndPages > 0 || Menus.LeaveRequests > 0;
            if (!over && Steps < cap)
                return false;
            out = zvtest::MakeMessage(plat::os::MSG_QUIT);
            return true;
        };
        GetKernel()->Run();
    }

    // What the pause page does as it closes (the licence briefing opens
    // one): the race and the engine run again, the driving actions bound.
    void ClosePausePage()
    {
        ++PausePagesClosed;
        Race->Paused = 0;
        VELMOR::FindEngineRoot()->Pause = 0;
        GetKernel()->GamePaused = false;
        BindDrivingActions(*Input, Data->Profile.block.bindings);
        Data->InputContext = INPUT_CONTEXT_DRIVING;
    }

    // Where the player's race stands, for a failure's message.
    std::string Where() const
    {
        if (!Race->Vehicles || Race->PlayerIndex < 0 || Race->PlayerIndex >= Race->CarCount)
            return "no player car";
        const CVehicle& car = Race->Vehicles[Race->PlayerIndex];
        return "running " + std::to_string(Race->RaceRunning) + ", paused " + std::to_string(Race->Paused) +
               ", laps " + std::to_string(car.LapsDone) + ", line " + std::to_string(car.LineDistance) +
               " of " + std::to_string(Race->Level.RacingLineLength) + ", checkpoint " +
               std::to_string(car.LastCheckpoint) + ", speed " + std::to_string(car.Speed) + ", position " +
               std::to_string(car.Position) + " of " + std::to_string(Race->CarCount) + ", clock " +
               std::to_string(Race->ElapsedRaceTime);
    }

    std::unique_ptr<VELMOR::CWorldKernelSeam> WorldFrame;
    VELMOR::CRenderView* MainView = nullptr;
    zvtest::FakeOs Os;
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    VELMOR::CVideos Videos;
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    HgeRecordingDevice Device;
    HGE_Impl* Hge = nullptr;
    std::unique_ptr<zvtest::FakeInputFactory> Factory;
    std::unique_ptr<CInputManager> Input;
    std::unique_ptr<zvtest::RaceAutopilot> Pilot;
    PageMenus Menus;
    SGarageEntry Garage;
    SEventProgress EventProgress;
    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;
    int32_t MoneyBefore = 0;
    int32_t Steps = 0;
    int PausePagesClosed = 0;
};

} // namespace zvtest
