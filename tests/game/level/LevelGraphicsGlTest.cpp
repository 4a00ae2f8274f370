// Sample tracks as their races load them (track file, level graphics, collision),
// drawn on the GL device from a fixed camera over the road: the race's sky
// map over the road, the road's layer colour, the decal strip over its
// triangles, and the marks layer, which a slot that is not shown leaves out.
#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/world/StripEffects.h"
#include "game/data/GameData.h"
#include "game/level/Environment.h"
#include "game/level/Level.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelGraphics.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "support/RaceStandIn.h"
#include "tools/SampleEffects.h"
#include "tools/SampleSkyMaps.h"

#include "engine/world/WorldPictureFixture.h"

namespace
{

using namespace VELMOR;

struct LevelGraphicsPicture : WorldPictureFixture
{
    SCanyonRoad Road;
    zvtest::RaceStandIn* Race = nullptr;
    CGameData* Data = nullptr;

    void SetUp() override
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Open(zvtest::SourceDir() / "content" / "sample", "LevelGraphicsGlTest", 320, 240);
        ASSERT_FALSE(HasFatalFailure());
        LightAsTexels(Render->SceneLight);
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        Race = new zvtest::RaceStandIn;
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Data->Catalogue.LoadTracks();
        Data->Catalogue.LoadRaces();
    }
    // The race's track as the race loads it: the track file on its Init,
    // the graphics on the loader thread, the collision at the first reset.
    void LoadRace(const std::string& track, const char* race)
    {
        std::vector<std::array<float, 2>> line;
        std::string error;
        ASSERT_TRUE(zvtools::ReadCentreLine(
            (zvtest::SourceDir() / "tools" / "tracks" / (track + ".centre.txt")).string(), line, error))
            << error;
        Road.X = line[0][0];
        Road.Z = line[0][1];
        const float tx = line[1][0] - Road.X, tz = line[1][1] - Road.Z, length = std::hypot(tx, tz);
        Road.Tx = tx / length;
        Road.Tz = tz / length;
        Road.Nx = -Road.Tz;
        Road.Nz = Road.Tx;
        UnloadLevel(Race->Level);
        Race->Loaded = false;
        const SRaceInfo* record = Data->SetCurrentRace(race);
        ASSERT_NE(record, nullptr) << race;
        Data->Session.RaceType = record->RaceType;
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), Race->Level));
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

    std::array<float, 3> OnRoad(float along, float across) const
    {
        return {Road.X + along * Road.Tx + across * Road.Nx, 0.0f,
                Road.Z + along * Road.Tz + across * Road.Nz};
    }
    // Straight down from 16 m over the point, the frame settled.
    std::vector<uint32_t> Look(float x, float z, const char* picture)
    {
        const float eye[3] = {x, 16.0f, z}, down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
        EXPECT_TRUE(SettleCells([&] { Frame(0, nullptr); }));
        return Frame(0, picture);
    }
};

// The brightest pixel (summed channels) in a small box around the point:
// the edge line is thinner than a texel, so its paint lies beside the point.
int Brightest(const WorldPictureFixture& f, const std::vector<uint32_t>& pixels,
              const std::array<float, 3>& p)
{
    const auto [x, y] = f.Screen(p[0], p[1], p[2]);
    int best = 0;
    for (int j = std::max(0, y - 3); j <= std::min(int(f.Height) - 1, y + 3); ++j)
        for (int i = std::max(0, x - 3); i <= std::min(int(f.Width) - 1, x + 3); ++i)
            best = std::max(best, Luma(pixels[size_t(j) * f.Width + size_t(i)]));
    return best;
}

uint32_t Mix(uint32_t under, const zvtools::SPixel& a, const zvtools::SPixel& b, float alpha)
{
    auto channel = [&](int shift, uint8_t ca, uint8_t cb)
    {
        const float top = 0.5f * (float(ca) + float(cb));
        return uint32_t(float(under >> shift & 0xFF) * (1.0f - alpha) + top * alpha + 0.5f) << shift;
    };
    return channel(16, a.R, b.R) | channel(8, a.G, b.G) | channel(0, a.B, b.B);
}

zvtools::SPixel GroundTexture(const char* name)
{
    for (const zvtools::SSampleEffect& e : zvtools::SampleGroundEffects())
        if (e.Name == name)
            return e.Image.At(0, 0);
    ADD_FAILURE() << name;
    return {};
}

TEST_F(LevelGraphicsPicture, RoadDecalAndHiddenSlotFromAFixedCamera)
{
    ASSERT_NO_FATAL_FAILURE(LoadRace("Canyon01", "CANYON01_RACE"));
    CLevel& level = Race->Level;
    ASSERT_EQ(level.ShownGridLayerCount, 3);

    // The road's grey at a lane's middle, the edge line's white of the
    // marks layer near its side.
    const float edge = 7.0f - 0.6f;
    const std::array<float, 3> lane = OnRoad(0, 3.0f), line = OnRoad(0, edge);
    const std::vector<uint32_t> road = Look(Road.X, Road.Z, "level_road.png");
    const uint32_t grey = AtPoint(road, lane[0], lane[1], lane[2]);
    EXPECT_TRUE(ColourWithin(grey, 0x58585C, 24)) << std::hex << grey;
    EXPECT_GE(Brightest(*this, road, line), 3 * 220);

    // A slot whose shown flag is 0 (the environment update hides its
    // layer) reveals the road beneath its paint. The update's light is put
    // back to texels for the comparison.
    SModel* marks = level.Settings.GridLayers[1].Model;
    ASSERT_NE(marks, nullptr);
    level.Settings.GridLayers[1].Shown = 0;
    UpdateEnvironment(level);
    LightAsTexels(Render->SceneLight);
    EXPECT_NE(marks->Word0 & MODEL_WORD0_HIDDEN, 0u);
    const std::vector<uint32_t> bare = Look(Road.X, Road.Z, "level_road_marks_hidden.png");
    EXPECT_LE(Brightest(*this, bare, line), 3 * (0x5C + 30));
    EXPECT_TRUE(ColourWithin(AtPoint(bare, lane[0], lane[1], lane[2]), grey, 4));
    level.Settings.GridLayers[1].Shown = 1;
    UpdateEnvironment(level);
    LightAsTexels(Render->SceneLight);
    EXPECT_EQ(marks->Word0 & MODEL_WORD0_HIDDEN, 0u);

    // The decal group's strip over its triangles: its two textures, halved
    // and added (shading 1, 1), laid over the road at its inner alpha.
    const SStripGroup* decal = level.StripGroups.FindAs<SStripGroup>(0);
    ASSERT_NE(decal, nullptr);
    ASSERT_STREQ(decal->FirstTexture, "StripDecal");
    const ::SStrip& strip = decal->Strips[0];
    ASSERT_NE(strip.Effect, nullptr);
    // The middle of the strip's second triangle pair, off any mark.
    float centre[3] = {};
    for (uint32_t k = 6; k < 12; ++k)
        for (int c = 0; c < 3; ++c)
            centre[c] += strip.Points[k][c] / 6.0f;
    const std::vector<uint32_t> drawn = Look(centre[0], centre[2], "level_decal.png");
    const uint32_t over = AtPoint(drawn, centre[0], centre[1], centre[2]);
    // The same view without the strip effects: the road the decal lies on.
    CStripEffectManager* strips = World->StripEffects;
    ASSERT_NE(strips, nullptr);
    const uint32_t count = strips->StripCount;
    strips->StripCount = 0;
    const std::vector<uint32_t> under = Look(centre[0], centre[2], "level_decal_under.png");
    strips->StripCount = count;
    const uint32_t ground = AtPoint(under, centre[0], centre[1], centre[2]);
    const uint32_t expected =
        Mix(ground, GroundTexture("StripDecal"), GroundTexture("StripDecal2"), strip.Effect->InnerAlpha);
    EXPECT_FALSE(ColourWithin(over, ground, 6)) << std::hex << over;
    EXPECT_TRUE(ColourWithin(over, expected, 12)) << std::hex << over << " " << expected;
}

uint32_t Rgb(const zvtools::SPixel& p)
{
    return uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B;
}

zvtools::SPixel SkyMap(const char* name)
{
    for (const zvtools::SSampleSkyMap& sky : zvtools::SampleSkyMaps())
        if (sky.Name == name)
            return sky.Colour;
    ADD_FAILURE() << name;
    return {};
}

// How many pixels of the rows from `first` up to `last` - 1 pass the test.
template <typename Test>
int RowsWhere(const WorldPictureFixture& f, const std::vector<uint32_t>& pixels, uint32_t first,
              uint32_t last, Test test)
{
    int n = 0;
    for (size_t i = size_t(first) * f.Width; i < size_t(last) * f.Width; ++i)
        n += test(pixels[i] & 0xFFFFFF);
    return n;
}

// The race's sky over its road, seen along the road from 6 m up, tilted a
// little down: the top rows show the sky map the level graphics chose by
// the race's weather and day time (drawn by the sky dome each track
// places, from the renderer's texture slot 0), the road's grey below. The
// night race's frame through the composite is graded: its sky's blue, the
// strongest channel of the map, turns into the weakest.
TEST_F(LevelGraphicsPicture, TheRacesSkyMapOverTheRoad)
{
    struct SCase
    {
        const char* Track;
        const char* Race;
        const char* Sky;
        const char* Picture;
    };
    const SCase cases[] = {{"Canyon01", "CANYON01_RACE", "sunsky", "level_sky_sun.png"},
                           {"Harbour01", "HARBOUR01_SURVIVAL", "rainsky", "level_sky_rain.png"},
                           {"Canyon01", "CANYON01_STREAK", "nightsky", "level_sky_night.png"}};
    // The top rows, and the bottom half, a good share of which is the road.
    constexpr uint32_t ROWS = 12;
    const int top = int(ROWS * Width * 95 / 100), road = int(Width * Height / 2 / 5);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Race);
        ASSERT_NO_FATAL_FAILURE(LoadRace(c.Track, c.Race));
        const std::array<float, 3> at = OnRoad(0, 0);
        const float eye[3] = {at[0], 6.0f, at[2]}, angles[3] = {0.15f, std::atan2(Road.Tx, Road.Tz), 0.0f};
        PlaceCamera(eye, angles);
        EXPECT_TRUE(SettleCells([&] { Frame(0, nullptr); }));
        const std::vector<uint32_t> frame = Frame(0, c.Picture);
        const uint32_t sky = Rgb(SkyMap(c.Sky));
        EXPECT_GE(RowsWhere(*this, frame, 0, ROWS, [&](uint32_t p) { return ColourWithin(p, sky, 4); }), top)
            << std::hex << frame[0];
        EXPECT_GE(RowsWhere(*this, frame, Height / 2, Height,
                            [](uint32_t p) { return ColourWithin(p, 0x58585C, 24); }),
                  road);
    }
    // The night race through the composite, its environment applied.
    Render->SetPostProcessEnabled(true);
    UpdateEnvironment(Race->Level);
    ASSERT_EQ(Render->GetPostProcess().GetParams().Grade[3], 2.0f);
    EXPECT_TRUE(SettleCells([&] { Frame(0, nullptr); }));
    const std::vector<uint32_t> graded = Frame(0, "level_sky_night_graded.png");
    auto turned = [](uint32_t p)
    {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return b < r && b < g;
    };
    EXPECT_GE(RowsWhere(*this, graded, 0, ROWS, turned), top) << std::hex << graded[Width / 2];
}

// Harbour01's layers take their cell meshes from its bridge layer: the
// road still shows its grey and its edge line where the bridge is not.
TEST_F(LevelGraphicsPicture, RoadUnderTheBridgeLayersMeshes)
{
    ASSERT_NO_FATAL_FAILURE(LoadRace("Harbour01", "HARBOUR01_RACE"));
    CLevel& level = Race->Level;
    ASSERT_EQ(level.ShownGridLayerCount, 3);
    ASSERT_NE(level.Settings.GridLayers[4].Model, nullptr);
    const std::array<float, 3> lane = OnRoad(0, 3.0f), line = OnRoad(0, 7.0f - 0.6f);
    const std::vector<uint32_t> road = Look(Road.X, Road.Z, "level_harbour_road.png");
    const uint32_t grey = AtPoint(road, lane[0], lane[1], lane[2]);
    EXPECT_TRUE(ColourWithin(grey, 0x58585C, 24)) << std::hex << grey;
    EXPECT_GE(Brightest(*this, road, line), 3 * 220);
}

} // namespace
