// The canyon's stands with the race's crowd on the GL device: the track
// loaded as its race loads it (track file, level graphics, collision), the
// level's spectator calls on the race's crowd, seen straight down over a
// stand. Read back, saved as PNGs in the test's output folder, and compared
// with the same stand once the crowd is cleared.
#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/CrowdManager.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "game/race/RaceCrowd.h"
#include "support/RaceStandIn.h"

#include "engine/world/WorldPictureFixture.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace
{

struct RaceCrowdGl : WorldPictureFixture
{
    zvtest::RaceStandIn* Race = nullptr;
    CGameData* Data = nullptr;
    CRaceCrowd Crowd;

    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Open(zvtest::SourceDir() / "content" / "sample", "RaceCrowdGlTest", 320, 240);
        ASSERT_FALSE(HasFatalFailure());
        LightAsTexels(Render->SceneLight);
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        Race = new zvtest::RaceStandIn;
        Race->Crowd = &Crowd;
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->Catalogue.LoadTracks();
        Data->Catalogue.LoadRaces();
        ASSERT_NE(Data->SetCurrentRace("CANYON01_PACK"), nullptr);
        Data->Session.RaceType = RACE_STANDARD;
        ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Race->Level));
        ASSERT_TRUE(LoadLevelGraphics(Race->Level));
        Race->NewWorld();
        BuildLevelCollision(Race->Level);
        Race->Loaded = true;
    }
    void TearDown() override
    {
        if (Race)
            UnloadLevel(Race->Level);
        GetKernel()->RemoveAllEntities();
        WorldPictureFixture::TearDown();
        DeleteKernel();
    }
    // Straight down from 12 m over the point, the frame settled.
    std::vector<uint32_t> Look(const float* at, const char* picture)
    {
        const float eye[3] = {at[0], 12.0f, at[2]}, down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
        EXPECT_TRUE(SettleCells([&] { Frame(0, nullptr); }));
        return Frame(0, picture);
    }
};

TEST_F(RaceCrowdGl, TheCanyonsFirstStandShowsItsSpectators)
{
    VELMOR::CCrowdManager* crowd = CRaceCrowd::Manager();
    ASSERT_NE(crowd, nullptr);
    ASSERT_EQ(crowd->PatchCount, 24u);
    ASSERT_EQ(crowd->SheetCount, 2u);
    const VELMOR::SCrowdMember* stand = crowd->Patches[0];
    const float at[3] = {stand->Centre[0], stand->Centre[1], stand->Centre[2]};

    // Where each stand's triangle projects: a box of twice its reach.
    struct SBox
    {
        int X, Y, R;
    };
    std::vector<SBox> boxes;
    const std::vector<uint32_t> shown = Look(at, "race_crowd_stand.png");
    for (uint32_t i = 0; i < crowd->PatchCount; ++i)
    {
        // Off the screen too: the box's own test places it.
        const VELMOR::SCrowdMember* p = crowd->Patches[i];
        float x = 0.0f, y = 0.0f, ex = 0.0f, ey = 0.0f;
        if (!VELMOR::ProjectToScreen(*View, p->Centre[0], p->Centre[1], p->Centre[2], x, y) ||
            !VELMOR::ProjectToScreen(*View, p->Centre[0] + p->Radius, p->Centre[1], p->Centre[2], ex, ey))
            continue;
        boxes.push_back({int(x), int(y), 2 * (int(std::abs(ex - x)) + 2)});
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_GT(crowd->SpectatorCount, 0u) << "spectators placed on the stands in view";
    VELMOR::ClearCrowd(crowd);
    const std::vector<uint32_t> empty = Look(at, "race_crowd_stand_cleared.png");

    // Over the first stand the spectators change the picture; away from
    // every stand nothing does.
    const SBox& first = boxes[0];
    ASSERT_GT(first.R, 8);
    size_t near = 0, far = 0;
    for (size_t i = 0; i < shown.size(); ++i)
    {
        if (ColourWithin(shown[i], empty[i], 12))
            continue;
        const int x = int(i % Width), y = int(i / Width);
        const auto within = [&](const SBox& b)
        { return std::abs(x - b.X) <= b.R && std::abs(y - b.Y) <= b.R; };
        near += within(first);
        far += std::none_of(boxes.begin(), boxes.end(), within);
    }
    const int r = first.R;
    EXPECT_GT(near, size_t(r)) << "the stand's spectators";
    EXPECT_EQ(far, 0u);
}

} // namespace
