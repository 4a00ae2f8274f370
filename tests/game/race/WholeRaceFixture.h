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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Hge.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/WorldKernelSeam.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InputBindings.h"
#include "game/level/LevelSpline.h"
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
    bool Won = false;     // the autopilot wins it (else won or lost)
    bool Primary = false; // and meets the event's first objective
};

class WholeRaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine and the kernel's seams before the kernel's Init, as the
        // program has them: the start-up makes the main view (on the
        // program's screen) that the camera manager drives and the frames
        // draw.
        // The device's call record is off: the loader thread loads textures
        // while the main thread draws the loading frames.
        zvtest::SNullDeviceSetup device;
        device.CallLog = false;
        Engine = std::make_unique<zvtest::NullDeviceEngine>(device);
        RenderSeam = std::make_unique<VELMOR::CKernelRenderSeam>(Engine->Root, plat::gfx::Backend::Null);
        VMRKERNEL::SetKernelRender(RenderSeam.get());
        VMRKERNEL::SetKernelWorld(&WorldSeam);
        VMRKERNEL::SetKernelCamera(VELMOR::GetCameraManager());
        ASSERT_TRUE(zvtest::StartRaceKernel(".", VIRTUAL_SCREEN_WIDTH, VIRTUAL_SCREEN_HEIGHT));
        VMRKERNEL::CKernel* kernel = GetKernel();
        const auto* pc = dynamic_cast<VMRKERNEL::CKernelPC*>(kernel);
        ASSERT_TRUE(pc && pc->GetMainView());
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
        Pilot.reset();
        GetKernel()->RemoveAllEntities();
        Hge->System_Shutdown();
        Hge->Release();
        VMRKERNEL::SetKernelCamera(nullptr);
        VMRKERNEL::SetKernelWorld(nullptr);
        VMRKERNEL::SetKernelRender(nullptr);
        VELMOR::GetCameraManager()->Attach(nullptr); // the view goes with the renderer
        Engine.reset();
        RenderSeam.reset();
        Input->Shutdown(true);
        Input.reset();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // The frames without the world's part (views, crowd, particles, the
    // camera applied), which SetUp connects as the program does: the race
    // alone is drawn. The main view stays, unmoved and its frustum unmade.
    void DisconnectWorldFrame()
    {
        VMRKERNEL::SetKernelCamera(nullptr);
        VMRKERNEL::SetKernelWorld(nullptr);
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

    // The case's race run to the player's finish (won or lost) within its
    // cap, with its standings and results checked.
    void RunToThePlayersFinish(const SRaceCase& c)
    {
        ASSERT_NO_FATAL_FAILURE(StartSession(c));
        Run(c.StepCap);
        RecordProperty("steps", std::to_string(Steps));
        ASSERT_LT(Steps, c.StepCap) << "no finish within the cap: " << Where();

        if (c.RaceType == RACE_CREDITS)
        {
            // The credits end when their movie stops: the race asks to be left.
            EXPECT_EQ(Menus.LeaveRequests, 1);
            EXPECT_EQ(Menus.EndPages, 0);
            return;
        }
        ASSERT_EQ(Menus.EndPages, 1);
        RecordProperty("result", Where() + (Race->PlayerLost ? ", lost" : ", won"));
        std::printf("%s: %s%s\n", c.Name, Where().c_str(), Race->PlayerLost ? ", lost" : ", finished");
        EXPECT_TRUE(Race->PlayerFinished || Race->PlayerLost);
        if (c.Won)
            EXPECT_FALSE(Race->PlayerLost);
        // The helicopter's frame held the car, near its centre for a while.
        if (c.RaceType == RACE_HELICOPTER && !Race->PlayerLost)
        {
            EXPECT_GT(Data->Session.Statistics.GreenTime, 0.0f);
            EXPECT_LT(Race->OutOfFrameTime, 0.5f * Race->ElapsedRaceTime);
        }
        const int32_t n = Race->CarCount;
        ASSERT_GT(n, 0);

        // Positions 1 .. N once each.
        std::vector<int32_t> seen(size_t(n), 0);
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t p = Race->Vehicles[i].Position;
            ASSERT_GE(p, 1) << i;
            ASSERT_LE(p, n) << i;
            ++seen[size_t(p - 1)];
        }
        for (int32_t p = 0; p < n; ++p)
            EXPECT_EQ(seen[size_t(p)], 1) << "position " << p + 1;

        // The finished cars hold the first places, in the order of their times.
        std::vector<const CVehicle*> finished;
        for (int32_t i = 0; i < n; ++i)
            if (Race->Vehicles[i].Finished)
                finished.push_back(&Race->Vehicles[i]);
        std::sort(finished.begin(), finished.end(),
                  [](const CVehicle* a, const CVehicle* b) { return a->Position < b->Position; });
        for (size_t k = 1; k < finished.size(); ++k)
            EXPECT_LE(finished[k - 1]->RaceTime, finished[k]->RaceTime) << k;

        // The player's result is credited.
        if (Race->PlayerFinished && !Race->PlayerLost)
            EXPECT_GT(Data->Session.MoneyWon, 0);

        // An event race's objectives are judged, paid once and kept for the
        // results page.
        if (c.Event && !Race->PlayerLost)
        {
            EXPECT_EQ(Data->Session.EventSnapshot.primaryDone, EventProgress.primaryDone);
            EXPECT_EQ(Data->Session.EventSnapshot.secondaryDone, EventProgress.secondaryDone);
            if (EventProgress.primaryDone)
                EXPECT_GE(Data->Session.MoneyWon, EventProgress.event->MoneyPrizes[0]);
        }
        if (c.Primary)
            EXPECT_TRUE(EventProgress.primaryDone);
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
                {
                    KeepUpWithTheHelicopter();
                    Pilot->Drive(Race->Vehicles[Race->PlayerIndex], Race->Level, GetKernel()->FixedStep);
                }
            }
            const bool over = done ? done() : Menus.EndPages > 0 || Menus.LeaveRequests > 0;
            if (!over && Steps < cap)
                return false;
            out = zvtest::MakeMessage(plat::os::MSG_QUIT);
            return true;
        };
        GetKernel()->Run();
    }

    // In a helicopter race the player keeps to the point the flying camera
    // looks at, as a player keeps in its frame: the racing line's sample
    // nearest to it, at the camera's speed.
    void KeepUpWithTheHelicopter()
    {
        const SLevelSpline* path = Race->Level.HelicopterCamera;
        const CLevel& level = Race->Level;
        const int32_t n = int32_t(level.RacingLineLength);
        if (!Race->RaceRunning || !path || path->Length <= 0.0f || !level.RacingLineSamples || n < 2 ||
            Data->Session.RaceType != RACE_HELICOPTER)
            return;
        float d = std::fmod(Race->CarPathDistance, path->Length);
        if (d < 0.0f)
            d += path->Length;
        SVec3 p;
        EvaluateSpline(nullptr, path->Spline, GetSplineParamAtDistance(path->Spline, d), p);
        int32_t nearest = 0;
        float best = 1e30f;
        for (int32_t i = 0; i < n; ++i)
        {
            const float dx = level.RacingLineSamples[i].Position[0] - p.x;
            const float dz = level.RacingLineSamples[i].Position[2] - p.z;
            if (dx * dx + dz * dz < best)
            {
                best = dx * dx + dz * dz;
                nearest = i;
            }
        }
        Pilot->Pace(float(nearest), Race->HelicopterSpeed * Race->HelicopterSpeedScale);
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

    zvtest::FakeOs Os;
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    VELMOR::CVideos Videos;
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    std::unique_ptr<VELMOR::CKernelRenderSeam> RenderSeam;
    VELMOR::CWorldKernelSeam WorldSeam;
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
