// Whole races, headless: each sample race started as the program starts it
// (the kernel's Init and Start of the race entity, the loader thread), then
// run by the kernel's own frame loop on the test clock with the null device,
// the 2D layer on a recording device and sounds on the manual backend. The
// player's car is driven by the test autopilot through a fake pad and the
// real input manager; the computers drive the rest; a fake in-race menu
// plays the pages. Each race runs to the player's finish (won or lost)
// within a step cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "WholeRaceFixture.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"

namespace
{

// Ten minutes of race time covers the longest sample race at the
// autopilot's pace with room for a spin.
constexpr int32_t CAP = 60 * 60 * 10;

const zvtest::SRaceCase RACES[] = {
    {"Standard", "CANYON01_PACK", RACE_STANDARD, nullptr, CAP},
    {"Streak", "CANYON01_STREAK", RACE_STREAK, "G0_S", CAP},
    {"Survival", "HARBOUR01_SURVIVAL", RACE_SURVIVAL, nullptr, CAP},
    {"OneOnOne", "CANYON01_DUEL", RACE_ONEONONE, nullptr, CAP},
    {"Checkpoint", "HARBOUR02_RACE", RACE_CHECKPOINT, nullptr, CAP},
    {"License", "HARBOUR02_LICENSE", RACE_LICENSE, nullptr, CAP},
    {"Slalom", "HARBOUR01_SLALOM", RACE_SLALOM, nullptr, CAP},
    {"Helicopter", "HARBOUR02_HELI", RACE_HELICOPTER, nullptr, CAP},
    {"Credits", "CREDITS", RACE_CREDITS, nullptr, CAP},
};

// The main view held straight down over the player's car from above, after
// the race's own scene update each frame (its key comes after the race's):
// the helicopter race loses a car its view does not hold.
class HeldView : public VMRKERNEL::CEntity
{
public:
    explicit HeldView(const CGameControl& race) : CEntity("HeldView"), Race(race) {}
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "HeldView"; }
    bool Update() override { return false; }
    bool Init() override { return true; }
    bool Start() override { return true; }
    bool PostUpdate() override
    {
        if (Race.Busy || !Race.Vehicles || Race.PlayerIndex < 0 || Race.PlayerIndex >= Race.CarCount)
            return false;
        const b2Body* body = Race.Vehicles[Race.PlayerIndex].Body;
        if (!body)
            return false;
        VELMOR::CCameraManager* camera = VELMOR::GetCameraManager();
        const float at[3] = {body->GetPosition().x, HEIGHT, body->GetPosition().y};
        for (int i = 0; i < 3; ++i)
            camera->TargetPosition[i] = camera->Position[i] = at[i];
        camera->TargetAngles[0] = camera->Angles[0] = 1.57079633f; // straight down
        camera->TargetAngles[1] = camera->Angles[1] = 0.0f;
        camera->TargetAngles[2] = camera->Angles[2] = 0.0f;
        const auto* kernel = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
        if (VELMOR::CRenderView* view = kernel ? kernel->GetMainView() : nullptr)
        {
            std::memcpy(view->Position, camera->Position, sizeof camera->Position);
            std::memcpy(view->Angles, camera->Angles, sizeof camera->Angles);
        }
        return true;
    }

private:
    static constexpr float HEIGHT = 120.0f;
    const CGameControl& Race;
};

class WholeRace : public zvtest::WholeRaceFixture, public ::testing::WithParamInterface<zvtest::SRaceCase>
{
};

TEST_P(WholeRace, RunsToThePlayersFinish)
{
    const zvtest::SRaceCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartSession(c));
    // Until the race camera follows the helicopter race's car, the test
    // holds the view over it.
    if (c.RaceType == RACE_HELICOPTER)
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL + 1, new HeldView(*Race)));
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
}

INSTANTIATE_TEST_SUITE_P(SampleRaces, WholeRace, ::testing::ValuesIn(RACES),
                         [](const ::testing::TestParamInfo<zvtest::SRaceCase>& info)
                         { return std::string(info.param.Name); });

} // namespace
