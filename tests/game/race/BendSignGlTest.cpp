// A bend sign in the world before its corner, on the GL device: the
// race's signs made as the loader makes them from the sample pictures, a
// straight racing line along +z with one corner indicator, the sign taken
// and faded in by the bend-sign update, and the 3D frame drawn as the
// kernel's frame draws the world (the billboard lies in the plane at its
// height, seen from above and behind). Read back, saved as a PNG in the test's
// output folder and checked where the sign projects.
#include "RacePresentationFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/NodeTransforms.h"
#include "game/data/GameData.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackRecords.h"
#include "game/race/GameControl.h"
#include "game/race/RaceLoading.h"
#include "game/vehicle/Vehicle.h"
#include "support/KernelRace.h"

#include <box2d/box2d.h>

#include "engine/world/WorldPictureFixture.h"

namespace
{

constexpr uint32_t W = 640, H = 360;
constexpr int32_t LINE_SAMPLES = 1000;
constexpr uint32_t CLEAR = 0x000000;
constexpr uint32_t KIND = 2; // a hard bend to the right: instances 6 to 8

struct BendSignGl : WorldPictureFixture
{
    CGameData* Data = nullptr;
    CGameControl* Race = nullptr;

    void SetUp() override
    {
        Open(zvtest::SourceDir() / "content" / "sample", "bend sign", W, H);
        ASSERT_FALSE(HasFatalFailure());
        LightAsTexels(Render->SceneLight);
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        ASSERT_NO_FATAL_FAILURE(zvtest::RegisterDataAndRace(Data, Race));
        Race->GameData = Data;
        SetDefaultProfileBlock(Data->Profile.block, 0);
        Data->Profile.block.bendIndicators = 1;
        Data->Session.RaceType = RACE_STANDARD;
        Race->CreatePhysicsWorld();

        CLevel& level = Race->Level;
        zvtest::MakeStraightRacingLine(level, LINE_SAMPLES);
        level.LimitCameraHigh = float(LINE_SAMPLES); // the open line's indicators all count
        level.CornerIndicators.Insert(0, new SCornerIndicator{100, 300, 0, KIND});

        Race->Vehicles = new CVehicle[1];
        Race->CarCount = 1;
        Race->Level.FilledGridSlotCount = 1;
        Race->ViewedCar = 0;
        Race->PlayerIndex = 0;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        Race->Vehicles[0].Body = Race->PhysicsWorld->CreateBody(&def);
        Race->Vehicles[0].DriverKind = DRIVER_LOCAL;

        MakeBendSigns(*Race);
        for (VELMOR::SModel* sign : Race->BendSigns)
            ASSERT_NE(sign, nullptr);
        Race->ClearBendSigns();
    }
    void TearDown() override
    {
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
        WorldPictureFixture::TearDown();
    }
    // Down the road from above and behind, pitched down 45 degrees onto the
    // place before the corner's end.
    void LookAlongTheRoad()
    {
        const float eye[3] = {1.0f, 35.0f, 255.0f}, ahead[3] = {0.78539816f, 0.0f, 0.0f};
        PlaceCamera(eye, ahead);
    }
};

// The sign's orange-yellow back (hue 50 degrees) as blended over black:
// red over green over blue, blue well below.
bool SignBack(uint32_t p)
{
    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
    return r > 60 && r >= g && g > b + 40;
}

TEST_F(BendSignGl, ASignTakenBeforeTheCornerStandsInTheWorldWhereItProjects)
{
    LookAlongTheRoad();
    Race->Vehicles[0].LineDistance = 102.0f; // within the indicator's window
    Race->UpdateBendSigns();
    ASSERT_EQ(Race->BendIndicatorSlots[0].Active, 1);
    VELMOR::SModel* sign = Race->BendIndicatorSlots[0].Instance;
    ASSERT_EQ(sign, Race->BendSigns[KIND * RACE_BEND_SIGN_INSTANCES]);

    // Hidden until placed: the road ahead is empty.
    const std::vector<uint32_t> before = Frame(CLEAR, "bend_sign_hidden.png");
    EXPECT_FALSE(SignBack(AtPoint(before, 1.0f, 5.0f, 285.0f)));

    for (int32_t f = 0; f < 20; ++f)
        Race->UpdateBendSigns();
    ASSERT_FALSE(sign->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    const float* m = VELMOR::GetNodeWorldMatrix(sign, VELMOR::GetModelRoot(sign));
    ASSERT_NE(m, nullptr);
    const float x = m[12], y = m[13], z = m[14], half = 0.5f * m[0];
    EXPECT_NEAR(z, 285.0f, 1e-3f) << "before the corner's end";

    const std::vector<uint32_t> shown = Frame(CLEAR, "bend_sign.png");
    // The back left of the chevrons, near its far and near corners.
    EXPECT_TRUE(SignBack(AtPoint(shown, x - 0.6f * half, y + 0.6f * half, z)))
        << std::hex << AtPoint(shown, x - 0.6f * half, y + 0.6f * half, z);
    EXPECT_TRUE(SignBack(AtPoint(shown, x - 0.6f * half, y - 0.6f * half, z)));
    int back = 0, white = 0;
    const auto [cx, cy] = Screen(x, y, z);
    const auto [ex, ey] = Screen(x + 0.9f * half, y, z);
    const int r = ex - cx;
    ASSERT_GT(r, 10) << "the sign is large enough to look at";
    for (int j = cy - r; j <= cy + r; ++j)
        for (int i = cx - r; i <= cx + r; ++i)
        {
            const uint32_t p = shown[size_t(j) * W + size_t(i)] & 0xFFFFFF;
            back += SignBack(p);
            white += (p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) > 150 && (p & 0xFF) > 150;
        }
    EXPECT_GT(back, r * r) << "mostly the sign's back";
    EXPECT_GT(white, 0) << "and its white chevrons";
    // Beside the sign, the clear colour.
    EXPECT_EQ(AtPoint(shown, x + 3.0f * half, y, z), CLEAR);
    EXPECT_EQ(AtPoint(shown, x - 3.0f * half, y, z), CLEAR);
}

} // namespace
