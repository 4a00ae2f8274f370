// The environment's frame on the GL device, through the frame's composite
// as a race shows it: Canyon01's road seen straight down, by day and in the
// night race, whose grading turns the colours' saturation over.
#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/TrackFile.h"
#include "support/RaceStandIn.h"

#include "engine/world/WorldPictureFixture.h"

namespace
{

using namespace VELMOR;

struct EnvironmentPicture : CanyonRoadFixture
{
    zvtest::RaceStandIn* Race = nullptr;
    CGameData* Data = nullptr;

    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        OpenCanyon("EnvironmentGlTest", 320, 240);
        ASSERT_FALSE(HasFatalFailure());
        Render->SetPostProcessEnabled(true);
        Race = new zvtest::RaceStandIn;
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->Catalogue.LoadTracks();
        Data->Catalogue.LoadRaces();
        ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Race->Level));
    }
    void TearDown() override
    {
        if (Race)
            UnloadLevel(Race->Level);
        GetKernel()->RemoveAllEntities();
        WorldPictureFixture::TearDown();
        DeleteKernel();
    }

    std::vector<uint32_t> RaceFrame(const char* race, const char* picture)
    {
        const SRaceInfo* record = Data->SetCurrentRace(race);
        EXPECT_NE(record, nullptr) << race;
        Data->Session.RaceType = record ? record->RaceType : 0;
        LookDown();
        UpdateEnvironment(Race->Level);
        EXPECT_TRUE(SettleCells([&] { Frame(CLEAR, nullptr); }));
        return Frame(CLEAR, picture);
    }
};

// The streak runs at night: the grading mixes each colour past its
// luminance (2 lum - c), so the red kerb that is the day's most saturated
// red turns to a colour with more green and blue than red.
TEST_F(EnvironmentPicture, TheNightRaceIsGraded)
{
    const std::vector<uint32_t> day = RaceFrame("CANYON01_RACE", "canyon_day.png");
    EXPECT_EQ(Render->GetPostProcess().GetParams().Grade[3], 0.0f);
    const std::vector<uint32_t> night = RaceFrame("CANYON01_STREAK", "canyon_night.png");
    EXPECT_EQ(Render->GetPostProcess().GetParams().Grade[3], 2.0f);
    auto channel = [](uint32_t p, int shift) { return int(p >> shift & 0xFF); };
    size_t reddest = 0;
    int most = -1000;
    for (size_t i = 0; i < day.size(); ++i)
    {
        const int red = channel(day[i], 16) - (channel(day[i], 8) + channel(day[i], 0)) / 2;
        if (red > most)
            most = red, reddest = i;
    }
    EXPECT_GT(most, 60) << "a kerb's red is in view";
    const uint32_t p = night[reddest];
    EXPECT_LT(channel(p, 16), channel(p, 8)) << std::hex << day[reddest] << " at night " << p;
    EXPECT_LT(channel(p, 16), channel(p, 0)) << std::hex << day[reddest] << " at night " << p;
    // The road's grey keeps its brightness: the grading moves colour, not light.
    const std::array<float, 3> lane = OnRoad(0, 3.0f);
    EXPECT_NEAR(Luma(AtPoint(night, lane[0], lane[1], lane[2])),
                Luma(AtPoint(day, lane[0], lane[1], lane[2])), 24);
}

} // namespace
