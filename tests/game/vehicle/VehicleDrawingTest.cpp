// The car's frame: the model placed from the body at any heading, the
// hidden-car highlight, the retirement fade, the ground circle by the
// nearest running car, the halos' trail and the drift ghosts; over the
// engine's world on the null device with a sample car model.
#include "game/vehicle/Vehicle.h"

#include "engine/kernel/Kernel.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "game/data/GameData.h"
#include "game/vehicle/Wheel.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "support/VehicleFixtures.h"
#include "support/VehicleRaceStandIn.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>

namespace
{

uint32_t Alpha(const VELMOR::SModel* model)
{
    return model->Colour >> 24;
}

struct VehicleDrawing : ::testing::Test
{
    zvtest::NullDeviceEngine Engine;
    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    zvtest::VehicleRaceStandIn Race;
    VELMOR::SModel* Shared = nullptr;

    void SetUp() override
    {
        const zvtools::SSampleCar sample = zvtools::SampleCars().front();
        const std::string path = "Graphics\\Cars\\" + sample.File + ".mdl";
        VELMOR::SModelLoadRequest request{};
        request.Share = request.Hold = request.Mark = 1;
        Shared = VELMOR::LoadModel(sample.Body.c_str(), nullptr, Engine.World, path.c_str(), &request);
        ASSERT_NE(Shared, nullptr);
        Race.MakeCars(3);
        for (int32_t i = 0; i < 3; ++i)
        {
            CVehicle& car = Race.Cars[i];
            zvtest::DefineCar(car, i);
            car.Model = Instance();
            car.Reset(false);
            car.CarAhead = &Race.Cars[(i + 1) % 3];
            car.CarBehind = &Race.Cars[(i + 2) % 3];
        }
    }
    void TearDown() override { Race.Cars.reset(); }

    VELMOR::SModel* Instance() { return VELMOR::CreateModelInstance(Engine.World, Shared, nullptr, nullptr); }
    CVehicle& Car(int32_t i) { return Race.Cars[i]; }
    void Place(int32_t i, float x, float z, float angle) { Car(i).Body->SetTransform(b2Vec2(x, z), angle); }
    void SetOcclusion(uint32_t o)
    {
        VELMOR::SModelNode* root = VELMOR::GetModelRoot(Car(0).Model);
        root->Occlusion = o << VELMOR::NODE_OCCLUSION_SHIFT;
    }
    void Frames(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k)
            Car(0).PostUpdate();
    }
};

} // namespace

// The drawn car stands on its body whatever its heading: the
// centre-of-gravity height is no offset along the world's z.
TEST_F(VehicleDrawing, TheModelStandsOnTheBodyAtAnyHeading)
{
    CVehicle& car = Car(0);
    car.CGH = 0.6f;
    for (const float h : {0.0f, float(M_PI), 0.5f})
    {
        SCOPED_TRACE(h);
        Place(0, 30.0f, -20.0f, h);
        car.Heading = h;
        car.PostUpdate();
        const float* m = VELMOR::GetNodeWorldMatrix(car.Model, VELMOR::GetModelRoot(car.Model));
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m[12], 30.0f);
        EXPECT_FLOAT_EQ(m[13], 0.0f); // no shake
        EXPECT_FLOAT_EQ(m[14], -20.0f);
        // The car's forward axis along (cos h, 0, sin h).
        EXPECT_NEAR(m[0], std::cos(h), 1e-5f);
        EXPECT_NEAR(m[2], std::sin(h), 1e-5f);
    }
}

TEST_F(VehicleDrawing, AHiddenCarShowsItsBodyColourAfterADelay)
{
    CVehicle& car = Car(0);
    car.BodyColour = 0xFF0000;
    const uint32_t normal = 0xFF3F3F3Fu; // alpha 1, white at a quarter
    SetOcclusion(0);
    Frames(1);
    EXPECT_EQ(car.Model->Colour, normal);
    // Hidden for less than 0.1 s: still the normal colour.
    SetOcclusion(100);
    Frames(5);
    EXPECT_EQ(car.HiddenHighlightState, -1);
    EXPECT_EQ(car.Model->Colour, normal);
    // From 0.2 s on: the body colour at 40%.
    Frames(8);
    EXPECT_FLOAT_EQ(car.HiddenHighlightTimer, 0.2f);
    EXPECT_EQ(car.HiddenHighlightState, 0);
    EXPECT_EQ(Alpha(car.Model), uint32_t(0.4f * 255.0f));
    EXPECT_EQ(car.Model->Colour & 0xFFFFFF, 0x3F0000u);
    EXPECT_EQ(car.Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN, 0u);
    // Seen again: the highlight fades out, then the normal colour.
    SetOcclusion(0);
    Frames(1);
    EXPECT_EQ(car.HiddenHighlightState, 1);
    EXPECT_LT(Alpha(car.Model), uint32_t(0.4f * 255.0f));
    EXPECT_GT(Alpha(car.Model), 0u);
    Frames(12);
    EXPECT_EQ(car.HiddenHighlightState, 0);
    EXPECT_EQ(car.Model->Colour, normal);
    // Seen again while fading in: normal at once.
    SetOcclusion(100);
    Frames(8);
    EXPECT_NE(car.Model->Colour, normal);
    SetOcclusion(0);
    Frames(1);
    EXPECT_EQ(car.Model->Colour, normal);
}

TEST_F(VehicleDrawing, ARetiringCarFadesOutAndGoes)
{
    CVehicle& car = Car(1);
    car.Retire(false);
    struct Case
    {
        float Timer;
        uint32_t Alpha;
        bool Hidden;
    };
    for (const Case c : {Case{2.0f, 255, false}, Case{1.0f, 127, false}, Case{0.0f, 0, true}})
    {
        car.RetireFadeTimer = c.Timer;
        car.PostUpdate();
        EXPECT_EQ(Alpha(car.Model), c.Alpha) << c.Timer;
        EXPECT_EQ((car.Model->Word0 & VELMOR::MODEL_WORD0_HIDDEN) != 0, c.Hidden) << c.Timer;
    }
}

TEST_F(VehicleDrawing, TheCircleFadesWithTheNearestRunningCar)
{
    CVehicle& player = Car(0);
    player.GroundCircle = Instance();
    struct Case
    {
        float Ahead, Behind;
        bool AheadRetired;
        uint32_t Alpha;
    };
    const Case cases[] = {
        {0.0f, 100.0f, false, 255},                              // a car on top of the player's
        {20.0f, 100.0f, false, 127}, {100.0f, 30.0f, false, 63}, // the car behind is nearer
        {40.0f, 45.0f, false, 0},    {0.0f, 10.0f, true, 191},   // a retired car does not count
    };
    Place(0, 0.0f, 0.0f, 0.0f);
    for (const Case& c : cases)
    {
        Place(1, c.Ahead, 0.0f, 0.0f);
        Place(2, -c.Behind, 0.0f, 0.0f);
        Car(1).Retired = c.AheadRetired;
        player.PostUpdate();
        EXPECT_EQ(Alpha(player.GroundCircle), c.Alpha) << c.Ahead << " " << c.Behind;
    }
    // The profile's option off: no circle.
    CGameData data;
    data.Profile.block.circle = 0;
    player.GameData = &data;
    player.PostUpdate();
    EXPECT_EQ(Alpha(player.GroundCircle), 0u);
    player.GameData = nullptr;

    // Rings that never come back to the car, null links and an all-retired
    // field end the walk: no car found.
    Car(1).Retired = Car(2).Retired = 1;
    player.PostUpdate();
    EXPECT_EQ(Alpha(player.GroundCircle), 0u);
    Car(1).CarAhead = &Car(2);
    Car(2).CarAhead = &Car(1); // skips the player
    Car(2).CarBehind = nullptr;
    player.PostUpdate();
    EXPECT_EQ(Alpha(player.GroundCircle), 0u);
}

TEST_F(VehicleDrawing, ThePlayersHalosTrailAheadAndADayRaceHasNone)
{
    CVehicle& player = Car(0);
    // A day race: no halos, nothing to do.
    Frames(3);
    EXPECT_EQ(player.CurrentHalo, 0);
    for (VELMOR::SModel*& halo : player.Halos)
        halo = Instance();
    for (const float h : {0.0f, float(M_PI)})
    {
        SCOPED_TRACE(h);
        Place(0, 10.0f, 5.0f, h);
        player.Heading = h;
        const int32_t before = player.CurrentHalo;
        player.PostUpdate();
        const int32_t current = player.CurrentHalo;
        EXPECT_EQ(current, (before + 1) % 8);
        const SMatrix44& m = player.HaloMatrices[current];
        EXPECT_NEAR(m.m[12], 10.0f + 24.0f * std::cos(h), 1e-4f);
        EXPECT_FLOAT_EQ(m.m[13], 1.0f);
        EXPECT_NEAR(m.m[14], 5.0f + 24.0f * std::sin(h), 1e-4f);
        EXPECT_EQ(Alpha(player.Halos[current]), 255u);
        EXPECT_EQ(player.Halos[current]->Colour & 0xFFFFFF, 0u);
    }
    // Another car has one halo and keeps index 0.
    Car(1).Halos[0] = Instance();
    Car(1).PostUpdate();
    EXPECT_EQ(Car(1).CurrentHalo, 0);
}

TEST_F(VehicleDrawing, TheDriftGhostsShiftGrowAndFade)
{
    CVehicle& player = Car(0);
    player.DriftLevel = 1.0f;
    Place(0, 0.0f, 0.0f, 0.0f);
    player.PostUpdate();
    EXPECT_EQ(Alpha(player.AttachedInstances[31]), uint32_t(0.1f * 255.0f));
    // Ghosts the trail has not reached stand under the car, not on an
    // all-zero transform.
    EXPECT_FLOAT_EQ(player.GhostMatrices[0].m[15], 1.0f);
    EXPECT_NEAR(player.GhostMatrices[0].m[0], 1.01f, 1e-5f);
    Place(0, 3.0f, 0.0f, 0.0f);
    player.PostUpdate();
    // Ghost 30 took ghost 31's place and alpha, a little larger.
    EXPECT_FLOAT_EQ(player.GhostMatrices[30].m[12], 0.0f);
    EXPECT_FLOAT_EQ(player.GhostMatrices[31].m[12], 3.0f);
    EXPECT_NEAR(player.GhostMatrices[30].m[0], 1.01f, 1e-5f);
    EXPECT_NEAR(player.GhostMatrices[30].m[5], 1.0f, 1e-5f);
    EXPECT_EQ(Alpha(player.AttachedInstances[30]), uint32_t(25.0f / 255.0f * 0.9999f * 255.0f));
    EXPECT_EQ(player.AttachedInstances[30]->Word0 & VELMOR::MODEL_WORD0_HIDDEN, 0u);
}

TEST(StartKnock, TurnsTheImpactIntoTheCarsFrameAndAZeroImpactKnocksStraightAhead)
{
    b2World world(b2Vec2(0.0f, 0.0f));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.angle = 3.14159265f / 2.0f + 4.0f * 3.14159265f; // a quarter turn, twice round
    CVehicle car;
    car.Body = world.CreateBody(&def);
    car.StartKnock(0.0f, 3.0f, 0.2f, 0.4f, 0.01f, false);
    EXPECT_NEAR(car.KnockDirection[0], 1.0f, 1e-5f); // along the car's forward axis
    EXPECT_NEAR(car.KnockDirection[1], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(car.KnockAmplitude, 0.15f);
    EXPECT_FLOAT_EQ(car.KnockPhaseSpeed, 0.2f);
    EXPECT_FLOAT_EQ(car.KnockDecay, 0.01f);
    EXPECT_FLOAT_EQ(car.KnockPhase, 0.0f);
    // Running: only a forced one replaces it.
    car.KnockPhase = 1.0f;
    car.StartKnock(-5.0f, 0.0f, 0.1f, 0.1f, 0.1f, false);
    EXPECT_FLOAT_EQ(car.KnockAmplitude, 0.15f);
    car.StartKnock(0.0f, 0.0f, 0.1f, 0.1f, 0.1f, true);
    EXPECT_FLOAT_EQ(car.KnockDirection[0], 1.0f);
    EXPECT_FLOAT_EQ(car.KnockDirection[1], 0.0f);
    EXPECT_FLOAT_EQ(car.KnockPhase, 0.0f);
    car.Body = nullptr; // the world goes first
}
