// The race's crowd: the level's spectator calls land on the engine world's
// crowd manager (the stands' triangles as patches, a dynamic crowd's
// spectators as the figures built from them), and a sample race with
// stands shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "WholeRaceFixture.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/World.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceCrowd.h"
#include "support/NullDeviceEngine.h"

namespace
{

TEST(RaceCrowd, NoWorldNoCrowd)
{
    CRaceCrowd crowd;
    EXPECT_FALSE(CRaceCrowd::HasWorld());
    const float corners[3][3] = {{0, 0.4f, 0}, {2, 0.4f, 0}, {0, 0.4f, 2}};
    EXPECT_EQ(crowd.AddSpectator(corners, 5.0f), nullptr);
    EXPECT_EQ(crowd.GetSpectatorCount(), 0u);
    EXPECT_EQ(crowd.GetSpectator(0), nullptr);
    EXPECT_EQ(crowd.GetCrowdPointCount(), 0u);
}

// Two stands (areas 2 and 8 at density 3: 6 and 24 spectators) made into
// a dynamic crowd.
TEST(RaceCrowd, StandsBecomePatchesAndADynamicCrowdTheirFigures)
{
    zvtest::NullDeviceEngine engine;
    CRaceCrowd crowd;
    ASSERT_TRUE(CRaceCrowd::HasWorld());
    VELMOR::CCrowdManager* manager = CRaceCrowd::Manager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(VELMOR::CreateCrowdSheet(manager, "Crowd\\a", 1, 1, 1, 1, 30, 1.0f, 1.0f), nullptr);
    ASSERT_NE(VELMOR::CreateCrowdSheet(manager, "Crowd\\b", 1, 1, 1, 1, 30, 1.0f, 1.0f), nullptr);

    const float small[3][3] = {{0, 0.4f, 0}, {2, 0.4f, 0}, {0, 0.4f, 2}};
    const float large[3][3] = {{10, 0.4f, 0}, {14, 0.4f, 0}, {10, 0.4f, 4}};
    VELMOR::SCrowdMember* a = crowd.AddSpectator(small, 3.0f);
    VELMOR::SCrowdMember* b = crowd.AddSpectator(large, 3.0f);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(manager->PatchCount, 2u);
    EXPECT_NEAR(a->Centre[0], 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(a->Centre[1], 0.4f, 1e-5f);
    EXPECT_NEAR(a->Triangle[3], 6.0f, 1e-4f); // the expected count

    // The appearance mix: an empty list takes its first pair; past 15 pairs
    // the rest are dropped.
    EXPECT_EQ(a->DistributionCount, VELMOR::CROWD_NO_DISTRIBUTION);
    for (uint8_t v = 0; v < 20; ++v)
        crowd.AddSpectatorVariant(a, v, uint8_t(v * 2));
    crowd.AddSpectatorVariant(nullptr, 0, 100);
    EXPECT_EQ(a->DistributionCount, VELMOR::CROWD_DISTRIBUTION_CAPACITY);
    EXPECT_EQ(a->DistributionSheets[14], 14);
    EXPECT_EQ(a->DistributionShares[14], 28);

    // Patch mode has no figures for the level.
    EXPECT_EQ(crowd.GetSpectatorCount(), 0u);
    crowd.BuildCrowd();
    ASSERT_EQ(crowd.GetSpectatorCount(), 30u);
    EXPECT_EQ(crowd.AddSpectator(small, 3.0f), nullptr) << "a built crowd takes no more stands";
    for (uint32_t i = 0; i < 30; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(crowd.GetSpectator(i), i < 6 ? a : b);
        float x = -1.0f, z = -1.0f, angle = -100.0f;
        crowd.GetSpectatorPlacement(i, x, z, angle);
        const float left = i < 6 ? 0.0f : 10.0f, size = i < 6 ? 2.0f : 4.0f;
        EXPECT_GE(x, left - 1e-4f);
        EXPECT_GE(z, -1e-4f);
        EXPECT_LE((x - left) + z, size + 1e-3f);
        EXPECT_TRUE(std::isfinite(angle));
        EXPECT_EQ(crowd.GetSpectatorIndexWord(i), i);
        EXPECT_TRUE(crowd.IsSpectatorWalking(i));
        EXPECT_EQ(crowd.GetSpectatorSheet(i), 0);
    }
    // Asked out of order, the walk starts again.
    EXPECT_EQ(crowd.GetSpectator(2), a);
    EXPECT_EQ(crowd.GetSpectator(29), b);
    EXPECT_EQ(crowd.GetSpectator(30), nullptr);

    crowd.SetSpectatorSheet(7, 1);
    EXPECT_EQ(crowd.GetSpectatorSheet(7), 1);
    for (int32_t sheet : {2, -1, 1000})
    {
        crowd.SetSpectatorSheet(7, sheet);
        EXPECT_EQ(crowd.GetSpectatorSheet(7), 1) << sheet;
    }
    crowd.SetSpectatorActive(3, false);
    EXPECT_FALSE(crowd.IsSpectatorWalking(3));
    EXPECT_EQ(manager->FigureList[3]->Alive, 0);
    crowd.SetSpectatorWalking(4, false);
    EXPECT_EQ(manager->FigureList[4]->Alive, 0);

    crowd.MoveSpectator(5, 20.0f, -3.0f, 0.5f);
    float x = 0.0f, z = 0.0f, angle = 0.0f;
    crowd.GetSpectatorPlacement(5, x, z, angle);
    EXPECT_EQ(x, 20.0f);
    EXPECT_EQ(z, -3.0f);
    EXPECT_EQ(angle, 0.5f);
    EXPECT_EQ(manager->FigureList[5]->GeometryDirty, 1) << "written by the next build";
    // Out of range: nothing changes, nothing is read.
    crowd.MoveSpectator(30, 1.0f, 1.0f, 1.0f);
    crowd.SetSpectatorActive(30, false);
    EXPECT_FALSE(crowd.IsSpectatorWalking(30));
    EXPECT_EQ(crowd.GetSpectatorSheet(30), -1);

    // The points the spectators walk to: the cars' hit points of the step.
    const float at[4] = {3.0f, 1.0f, -8.0f, 1.0f}, along[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    VELMOR::AddCrowdHitPoint(manager, at, along, 20.0f, 10.0f);
    ASSERT_EQ(crowd.GetCrowdPointCount(), 1u);
    crowd.GetCrowdPoint(0, x, z);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(z, -8.0f);
}

class RaceCrowdSample : public zvtest::WholeRaceFixture
{
};

// The canyon's six stands of four triangles each become the crowd's
// patches with their mix, and its spectators are drawn and heard.
TEST_F(RaceCrowdSample, TheCanyonsStandsHoldTheRacesCrowd)
{
    ASSERT_NO_FATAL_FAILURE(StartSession({"Pack", "CANYON01_PACK", RACE_STANDARD, nullptr, 0}));
    uint32_t mostDrawn = 0;
    bool crowdCue = false;
    int32_t frames = 0;
    Run(60 * 60,
        [&]
        {
            if (Race->Busy.load() || !Race->Loaded.load())
                return false;
            if (const VELMOR::CCrowdManager* crowd = VELMOR::GetCrowdManager(VELMOR::FindRootWorld()))
                mostDrawn = std::max(mostDrawn, crowd->SpectatorCount);
            for (uint32_t id : {0x42421234u, 0x42421235u, 0x42421236u})
                crowdCue = crowdCue || Race->Level.SoundCues.Find(id) != nullptr;
            return ++frames >= 600;
        });
    ASSERT_GE(frames, 600) << Where();
    ASSERT_EQ(Race->GetLevelCrowd(), &Race->Crowd);
    const VELMOR::CCrowdManager* crowd = VELMOR::GetCrowdManager(VELMOR::FindRootWorld());
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->PatchCount, 24u);
    EXPECT_EQ(crowd->Built, 0) << "no dynamic crowd on the canyon";
    uint32_t stands = 0;
    for (uint32_t i = 0; i < Race->Level.CollisionRecords.GetCount(); ++i)
    {
        const SCollisionRecord& r = *Race->Level.CollisionRecords.ValueAtAs<SCollisionRecord>(i);
        if (r.Kind != 100)
            continue;
        ++stands;
        ASSERT_NE(r.Spectator, nullptr) << i;
        EXPECT_EQ(r.Spectator->DistributionCount, 10) << i;
        EXPECT_NEAR(r.Spectator->Density, r.Mark, 1e-6f) << i;
    }
    EXPECT_EQ(stands, 24u);
    EXPECT_GT(mostDrawn, 0u) << "the stands in the intro's view";
    EXPECT_TRUE(crowdCue);
}

} // namespace
