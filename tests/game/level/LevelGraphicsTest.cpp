// The level graphics on the null device over the sample content: which sky,
// emitters, sprites, layers and crowd sheets the level asks the world for,
// the strip effects made from the track file's strips, and what the unload
// gives back.
#include "game/level/LevelGraphics.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/RenderPC.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticlePresets.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "platform/gfx/MemoryResources.h"
#include "support/NullDeviceEngine.h"
#include "support/RaceStandIn.h"
#include "support/TestSupport.h"
#include "tools/SampleSkyMaps.h"
#include "tools/SampleTracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace VELMOR;

namespace
{

class LevelGraphics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A kernel left by an earlier test would still hold its own paths and entities, so the
        // fixture drops it first. The paths are relative and work because Chdir has already moved
        // to the sample content when the fixture was constructed.
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        ASSERT_TRUE(Engine->DisplayMade);
        // Registering hands both objects to the kernel, which is why the fixture holds them as
        // plain pointers and has no delete for them.
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
    }
    void TearDown() override
    {
        // The order matters here. The level is unloaded while the world that holds its models
        // still exists, the engine goes next, and the entities go last because Level is a part of
        // the race object that the kernel frees.
        Race->Loaded = true;
        UnloadLevel(Level);
        Engine.reset();
        GetKernel()->RemoveAllEntities();
        DeleteKernel();
    }

    // Both accessors go through Engine, so they must not be called once a test has reset it.
    CWorld* World() const { return Engine->World; }
    CRenderPC* Render() const { return static_cast<CRenderPC*>(World()->Renderer); }
    // The current race: one record the test fills.
    SRaceInfo& Race_()
    {
        // Calling this also links the record into the session. A test for the case without a race
        // therefore sets CurrentRace to null and does not call it.
        Data->Session.CurrentRace = &RaceRecord;
        return RaceRecord;
    }
    // The first texel of the sky slot (B, G, R).
    uint32_t SkyTexel() const
    {
        // The cast holds because the null device keeps its textures in memory, where their bytes
        // can be read. An empty slot gives 0, while SkyColour gives 0xDEAD for an unknown name, so
        // two failed lookups do not compare equal.
        const auto* texture = static_cast<const plat::gfx::MemoryTexture*>(Render()->GetSlotTexture(0));
        if (!texture)
            return 0;
        const uint8_t* t = texture->LevelData(0, 0);
        // Packs the texel as red, green, blue from the high byte down, the same layout as
        // SkyColour. Bytes 10, 20, 30 (hex) in memory become 0x302010.
        return uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0];
    }
    static uint32_t SkyColour(const char* name)
    {
        for (const zvtools::SSampleSkyMap& sky : zvtools::SampleSkyMaps())
            if (sky.Name == name)
                return uint32_t(sky.Colour.R) << 16 | uint32_t(sky.Colour.G) << 8 | sky.Colour.B;
        return 0xDEAD;
    }
    uint32_t Instances() const
    {
        // Sums the model instances over the world's libraries, counting an empty library entry as
        // 0. Tests take this number before a load and compare it after the unload, so a model left
        // behind shows as a difference.
        uint32_t n = 0;
        for (const SModelLibrary* library : World()->Libraries)
            n += library ? library->Pool.GetCount() : 0;
        return n;
    }
    void NameLayer(uint32_t slot, const char* name)
    {
        std::snprintf(Level.Settings.GridLayers[slot].Name, GRID_LAYER_NAME_SIZE, "%s", name);
    }
    SGridLayer* Layer(uint32_t slot)
    {
        // Gives null for a slot without a model, which lets callers loop over the slots and skip
        // the empty ones.
        SModel* model = Level.Settings.GridLayers[slot].Model;
        return model ? GetModelGridLayer(model) : nullptr;
    }
    void AddAtlas(const char* name, int32_t rows, int32_t columns, int32_t frames, int32_t fps)
    {
        auto* atlas = new SCrowdAtlas{};
        std::snprintf(atlas->FileName, sizeof atlas->FileName, "%s", name);
        atlas->Scale = 2.0f;
        atlas->Rows = rows;
        atlas->Columns = columns;
        atlas->Frames = frames;
        atlas->Fps = fps;
        atlas->Loop = true;
        // The count before the insert serves as the key, so atlases get keys 0, 1, 2 in call
        // order. A failing ASSERT in this helper leaves the helper only; the calling test runs on.
        ASSERT_TRUE(Level.CrowdAtlases.Insert(Level.CrowdAtlases.GetCount(), atlas));
    }

    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    zvtest::RaceStandIn* Race = new zvtest::RaceStandIn; // the kernel owns it
    CGameData* Data = new CGameData;                     // likewise
    SRaceInfo RaceRecord{};
    // A reference into the race, so it has to be declared after Race: members are initialised in
    // declaration order.
    CLevel& Level = Race->Level;
};

TEST_F(LevelGraphics, SkyChoiceAndRainFlag)
{
    struct SCase
    {
        const char* Label;
        bool HasRace;
        const char* SkyTexture;
        int32_t Weather, DayTime;
        const char* Sky; // the sample map expected in slot 0
        uint8_t Rain;
    };
    // The cases give the order of precedence: a usable sky of the race's own, then rain, then
    // night, then the sun sky. The rain flag follows the weather alone and is 1 just for weather
    // 1, so the race with its own night sky and weather 1 still expects it.
    const SCase cases[] = {
        {"no race record: the sun sky", false, "", 0, 0, "sunsky", 0},
        {"a clear day", true, "", 0, 0, "sunsky", 0},
        {"real rain", true, "", 1, 0, "rainsky", 1},
        {"weather 2: the rain sky without rain", true, "", 2, 0, "rainsky", 0},
        {"night", true, "", 0, 3, "nightsky", 0},
        {"rain wins over night", true, "", 1, 3, "rainsky", 1},
        {"the race's own sky wins over everything", true, "Maps\\nightsky.dds", 1, 0, "nightsky", 1},
        {"an own sky that climbs out counts as none", true, "..\\..\\nightsky.dds", 0, 0, "sunsky", 0},
        {"an absolute own sky counts as none", true, "/tmp/nightsky.dds", 0, 3, "nightsky", 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        // Undoes the link made by the previous case, so that a case without a race really has
        // none.
        Data->Session.CurrentRace = nullptr;
        if (c.HasRace)
        {
            SRaceInfo& race = Race_();
            std::snprintf(race.SkyTexture, sizeof race.SkyTexture, "%s", c.SkyTexture);
            race.Weather = c.Weather;
            race.DayTime = c.DayTime;
        }
        // 7 is neither expected result, so a load that forgot to write the flag would fail even
        // where 0 is expected.
        Level.RainFlag = 7;
        EXPECT_TRUE(LoadLevelGraphics(Level));
        EXPECT_EQ(Level.RainFlag, c.Rain);
        EXPECT_EQ(SkyTexel(), SkyColour(c.Sky)) << std::hex << SkyTexel();
        // The grain map is in slot 8.
        EXPECT_NE(Render()->GetSlotTexture(8), nullptr);
        // Marks the race as loaded so that the unload takes back a finished load. The next case
        // then starts from an empty level and its sky is not the one left from before.
        Race->Loaded = true;
        UnloadLevel(Level);
    }
}

TEST_F(LevelGraphics, FifteenBuiltInEmittersWithTheirSettings)
{
    // KEEP in a column means that the load leaves the preset's own value in place. For Smoke,
    // PostDraw must be 1 and ShaderKind 30, while Glow is compared with whatever InitSmokeEmitter
    // writes.
    constexpr int KEEP = -1;
    struct SCase
    {
        const char* Name;
        const char* Texture;
        void (*Preset)(SParticleSettings*);
        int PostDraw, Glow, ShaderKind;
    };
    // InitSparkEmitter takes a second argument and so does not fit the table's function pointer.
    // These lambdas capture nothing, which lets them convert to it with the kind filled in.
    auto points = [](SParticleSettings* s) { InitSparkEmitter(s, 0); };
    auto lines = [](SParticleSettings* s) { InitSparkEmitter(s, SPARK_KIND_LINES); };
    // The row order is the order in which the emitters must stand in the world's list. The two
    // spark pairs share preset and texture; the plain ones switch PostDraw and Glow off, and the
    // ones named Glow set PostDraw and keep the preset's Glow.
    const SCase cases[] = {
        {"Smoke", "SMOKE4", InitSmokeEmitter, 1, KEEP, 30},
        {"SmokeDirt", "SMOKE2", InitSmokeDirtEmitter, 1, KEEP, 30},
        {"watervapor", "WATERVAPOR", InitWaterVaporEmitter, 1, KEEP, 30},
        {"watervaporOver", "WATERVAPOR", InitWaterVaporOverEmitter, 1, KEEP, KEEP},
        {"WaterSplash", "WATERSPLASH", InitWaterSplashEmitter, 1, KEEP, 30},
        {"WaterFoam", "FOAM", InitWaterFoamEmitter, 1, KEEP, 30},
        {"SparkPoint", "SPARKPOINT", points, 0, 0, KEEP},
        {"SparkLine", "SPARKLINE", lines, 0, 0, KEEP},
        {"SparkPointGlow", "SPARKPOINT", points, 1, KEEP, KEEP},
        {"SparkLineGlow", "SPARKLINE", lines, 1, KEEP, KEEP},
        {"Debris", "DEBRIS", InitDebrisEmitter, 1, KEEP, KEEP},
        {"Gravel", "GRAVEL", InitDebrisEmitter, 1, KEEP, KEEP},
        {"RainDrop", "RAINDROP", InitRainDropEmitter, 1, KEEP, KEEP},
        {"SlipStream", "SLIPSTREAM", InitSlipStreamEmitter, 1, KEEP, 18},
        {"PowerDrift", "POWERDRIFT", InitPowerDriftEmitter, 1, KEEP, KEEP},
    };
    ASSERT_TRUE(LoadLevelGraphics(Level));
    CParticleManager* particles = World()->Particles;
    ASSERT_NE(particles, nullptr);
    // Has to be an ASSERT, because the loop below indexes the emitter list by the row number.
    ASSERT_EQ(particles->EmitterCount, std::size(cases)); // no extra script named
    for (uint32_t i = 0; i < std::size(cases); ++i)
    {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        const SParticleEmitter* e = particles->EmitterList[i];
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Name, c.Name);
        EXPECT_EQ(FindParticleEmitterByName(particles, c.Name), e);
        // The preset is run again on a local copy, so the expected values follow the preset
        // functions and a tuned preset does not break this test.
        SParticleSettings preset;
        c.Preset(&preset);
        const SParticleSettings& s = *e->Settings;
        EXPECT_EQ(s.PostDraw, c.PostDraw == KEEP ? preset.PostDraw : c.PostDraw);
        EXPECT_EQ(s.Glow, c.Glow == KEEP ? preset.Glow : c.Glow);
        EXPECT_EQ(s.ShaderKind, c.ShaderKind == KEEP ? preset.ShaderKind : c.ShaderKind);
        EXPECT_EQ(s.Life, preset.Life); // the preset was applied
        EXPECT_EQ(s.RenderFlags & PARTICLE_RENDER_MADE_BY_CODE, 0u);
        ASSERT_NE(s.Texture, nullptr);
        // The texture record and the texture inside it are checked apart: a record with the right
        // name does not by itself show that an image was loaded.
        EXPECT_STREQ(s.Texture->Name, c.Texture);
        EXPECT_NE(s.Texture->Texture, nullptr) << "loaded from Graphics\\Effects";
    }
    // The skid marks' two textures.
    const CSkidMarks* skids = World()->SkidMarks;
    ASSERT_NE(skids, nullptr);
    ASSERT_NE(skids->Textures[0], nullptr);
    ASSERT_NE(skids->Textures[1], nullptr);
    EXPECT_STREQ(skids->Textures[0]->Name, "SKIDS");
    EXPECT_STREQ(skids->Textures[1]->Name, "SKIDSNRM");
}

TEST_F(LevelGraphics, AdditionalParticleScriptGoesThroughThePathRules)
{
    struct SCase
    {
        const char* Script;
        bool Loaded;
    };
    // The two refused names with dots lead back to the real script: from content/sample,
    // ../sample/Scripts is the same folder as Scripts. So they fail because of the path rules and
    // not because a file is missing.
    const SCase cases[] = {
        {"", false},
        {"Scripts/Particles/TrackEffects.lua", true},
        {"Scripts\\Particles\\TrackEffects.lua", true},
        {"../sample/Scripts/Particles/TrackEffects.lua", false},
        {"Scripts/../Scripts/Particles/TrackEffects.lua", false},
        {"/Scripts/Particles/TrackEffects.lua", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Script);
        std::snprintf(Level.AdditionalParticlesScript, sizeof Level.AdditionalParticlesScript, "%s",
                      c.Script);
        // The load must succeed in the refused cases too; a rejected script only means that its
        // emitters are absent.
        ASSERT_TRUE(LoadLevelGraphics(Level));
        // TrackSpray is an emitter that the script makes, so finding it shows that the script ran.
        // The count confirms it from the other side: without the script there are just the 15
        // built-in emitters.
        EXPECT_EQ(FindParticleEmitterByName(World()->Particles, "TrackSpray") != nullptr, c.Loaded);
        EXPECT_EQ(World()->Particles->EmitterCount > 15, c.Loaded);
        Race->Loaded = true;
        UnloadLevel(Level);
    }
}

TEST_F(LevelGraphics, FlashSpritesHiddenAtTheirSizes)
{
    // Leftovers as from an earlier race. The load has to reset them, which the checks for zero
    // below could not show if the fields had been zero already.
    Level.FlashTimer = 3.0f;
    Level.FlashPlayed = 1;
    Level.FlashActive[4] = 1;
    Level.FlashTimers[4] = 2.0f;
    ASSERT_TRUE(LoadLevelGraphics(Level));
    // The expected radius is half the diagonal of the sprite's box. For 50 by 1 by 50 that is half
    // the root of 5001, about 35.36; for sprite 0, with 2 by 1 by 2, it is half of 3, so 1.5.
    auto radius = [](float w, float h, float d) { return 0.5f * std::sqrt(w * w + h * h + d * d); };
    ASSERT_NE(Level.FlashSprite, nullptr);
    EXPECT_NE(Level.FlashSprite->Word0 & MODEL_WORD0_HIDDEN, 0u);
    EXPECT_FLOAT_EQ(Level.FlashSprite->Radius, radius(50, 1, 50));
    EXPECT_EQ(Level.FlashTimer, 0.0f);
    EXPECT_EQ(Level.FlashPlayed, 0);
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(Level.FlashSprites[i], nullptr);
        // The single flash sprite must be a model of its own and not one of the numbered ones.
        EXPECT_NE(Level.FlashSprites[i], Level.FlashSprite);
        EXPECT_NE(Level.FlashSprites[i]->Word0 & MODEL_WORD0_HIDDEN, 0u);
        EXPECT_FLOAT_EQ(Level.FlashSprites[i]->Radius, radius(i + 2.0f, 1, i + 2.0f));
        EXPECT_EQ(Level.FlashTimers[i], 0.0f);
        EXPECT_EQ(Level.FlashActive[i], 0);
    }
}

TEST_F(LevelGraphics, GridLayersGetTheirFlagWordsPassesAndBridge)
{
    // Harbour01's layers with a fourth one in slot 3: kinds 0, 1, 3, 0 and
    // the bridge (kind 2) in slot 4.
    NameLayer(0, "Harbour01_Ground");
    NameLayer(1, "Harbour01_Marks");
    NameLayer(2, "Harbour01_Shadow");
    NameLayer(3, "Harbour02_Ground");
    NameLayer(4, "Harbour01_Bridge");
    // 9 is not among the expected kinds, so the check below proves that the load wrote the kind of
    // each slot.
    for (SGridLayerSlot& slot : Level.Settings.GridLayers)
        slot.Kind = 9;
    ASSERT_TRUE(LoadLevelGraphics(Level));
    struct SCase
    {
        int32_t Kind;
        uint32_t Group; // flag bits 1 to 6
        bool Bit9;
        uint8_t Pass;
        bool Hidden;
    };
    // One row for each slot, in slot order. Slots 0 and 3 are both kind 0 but differ in flag group
    // and pass, so the kind alone does not decide these. The bit read through GRID_FLAGS_BRIDGE is
    // expected on slot 1, not on the hidden layer in slot 4.
    const SCase cases[] = {
        {0, GRID_FLAGS_LOAD_SET, false, 1, false},
        {1, GRID_FLAGS_LOAD_SET, true, 4, false},
        {3, 0x34, false, 21, false},
        {0, 0x34, false, 31, false},
        {2, 0x28, false, 41, true},
    };
    // Fetched before the loop because slots 0 to 3 compare their companion with it, although it
    // sits in the last slot.
    SGridLayer* bridge = Layer(4);
    ASSERT_NE(bridge, nullptr);
    for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
    {
        SCOPED_TRACE(j);
        const SCase& c = cases[j];
        const SGridLayerSlot& slot = Level.Settings.GridLayers[j];
        SGridLayer* layer = Layer(j);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(slot.Kind, c.Kind);
        const uint32_t flags = GetGridLayerFlags(layer);
        EXPECT_EQ(flags & GRID_FLAGS_SHADER_MASK, c.Group);
        EXPECT_EQ((flags & GRID_FLAGS_BRIDGE) != 0, c.Bit9);
        EXPECT_EQ(flags & GRID_FLAGS_DEBUG, 0u);
        EXPECT_EQ(GetGridLayerPass(layer), c.Pass);
        EXPECT_EQ((slot.Model->Word0 & MODEL_WORD0_HIDDEN) != 0, c.Hidden);
        EXPECT_EQ(slot.Width, float(layer->Width));
        EXPECT_EQ(slot.Height, float(layer->Height));
        EXPECT_GT(slot.Width, 0.0f);
        // Every layer but the bridge takes its cell meshes from it.
        EXPECT_EQ(layer->Companion, j == 4 ? nullptr : bridge);
    }
    // The two counts differ by the bridge: the world holds five layers, but the hidden one is left
    // out of the shown count.
    EXPECT_EQ(Level.ShownGridLayerCount, 4);
    EXPECT_EQ(World()->GridLayerCount, 5u);
}

TEST_F(LevelGraphics, LayerCountsAndReferencesWithoutABridge)
{
    struct SCase
    {
        const char* Label;
        std::vector<std::pair<uint32_t, const char*>> Layers;
        int32_t Shown;
    };
    // The shown count is the number of loaded layers and not the highest slot in use: slots 0 and
    // 3 give 2. A refused name lowers it without failing the load, and a bridge alone gives 0
    // although its model is made.
    const SCase cases[] = {
        {"no names, no layers", {}, 0},
        {"Canyon01's three", {{0, "Canyon01_Ground"}, {1, "Canyon01_Marks"}, {2, "Canyon01_Shadow"}}, 3},
        {"a gap in the slots", {{0, "Canyon01_Ground"}, {3, "Canyon01_Marks"}}, 2},
        {"a name that climbs out is not loaded",
         {{0, "Canyon01_Ground"}, {1, "..\\Maps\\Canyon01_Marks"}},
         1},
        {"a bridge alone is not shown", {{4, "Harbour01_Bridge"}}, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        // Taken anew for each case, so a leak is reported under the case that caused it.
        const uint32_t before = Instances();
        for (const auto& [slot, name] : c.Layers)
            NameLayer(slot, name);
        ASSERT_TRUE(LoadLevelGraphics(Level));
        EXPECT_EQ(Level.ShownGridLayerCount, c.Shown);
        for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
            if (SGridLayer* layer = Layer(j))
                EXPECT_EQ(layer->Companion, nullptr) << j;
        Race->Loaded = true;
        UnloadLevel(Level);
        for (SGridLayerSlot& slot : Level.Settings.GridLayers)
        {
            EXPECT_EQ(slot.Model, nullptr);
            // The test wrote the names itself and clears them here; otherwise the next case would
            // also load the layers of this one.
            slot.Name[0] = '\0';
        }
        EXPECT_EQ(World()->GridLayerCount, 0u);
        EXPECT_EQ(Instances(), before);
    }
}

TEST_F(LevelGraphics, CrowdGradientAndSheets)
{
    struct SCase
    {
        const char* Label;
        bool HasRace;
        int32_t Weather;
        uint8_t Dynamic;
        const char* Gradient;
    };
    // Weather 2 already selects the rain gradient here, although it does not set the rain flag in
    // the sky test. The dynamic crowd is decided before the weather.
    const SCase cases[] = {
        {"no race", false, 1, 0, "CROWDGRADIENT"},
        {"dry", true, 0, 0, "CROWDGRADIENT"},
        {"rain", true, 1, 0, "CROWDGRADIENTRAIN"},
        {"weather 2", true, 2, 0, "CROWDGRADIENTRAIN"},
        {"the dynamic crowd wins over rain", true, 1, 1, "CROWDGRADIENTZOMBIE"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        Data->Session.CurrentRace = nullptr;
        if (c.HasRace)
            Race_().Weather = c.Weather;
        Level.EnableDynamicCrowd = c.Dynamic;
        ASSERT_TRUE(LoadLevelGraphics(Level));
        ASSERT_NE(World()->Crowd, nullptr);
        ASSERT_NE(World()->Crowd->Gradient, nullptr);
        EXPECT_STREQ(World()->Crowd->Gradient->Name, c.Gradient);
        Race->Loaded = true;
        UnloadLevel(Level);
    }

    // Counts out of range are clamped, not cut to 16 bits; each atlas makes
    // its sheet, so the later ones keep their atlas-order index.
    AddAtlas("CrowdPeople", 0x10004, -3, 0, 400);
    AddAtlas("..\\..\\z_CrowdZombies", 4, 4, 16, 30);
    AddAtlas("CrowdGradientRain", 2, 4, 8, 25);
    ASSERT_TRUE(LoadLevelGraphics(Level));
    const CCrowdManager* crowd = World()->Crowd;
    ASSERT_EQ(crowd->SheetCount, 3u);
    EXPECT_EQ(crowd->Sheets[0].Rows, 0xFFFF);
    EXPECT_EQ(crowd->Sheets[0].Columns, 0);
    EXPECT_EQ(crowd->Sheets[0].Frames, 0);
    EXPECT_EQ(crowd->Sheets[0].FramesPerSecond, 255);
    // The atlas has a single scale, and it fills both the large and the small scale of the sheet.
    EXPECT_EQ(crowd->Sheets[0].LargeScale, 2.0f);
    EXPECT_EQ(crowd->Sheets[0].SmallScale, 2.0f);
    EXPECT_NE(crowd->Sheets[0].Texture, nullptr);
    // A name with folders keeps its file name, inside the crowd folder.
    EXPECT_EQ(crowd->Sheets[1].Index, 1);
    ASSERT_NE(crowd->Sheets[1].Texture, nullptr);
    // Texture records carry their names in upper case, so the expected name is not spelled as in
    // the atlas.
    EXPECT_STREQ(crowd->Sheets[1].Texture->Name, "Z_CROWDZOMBIES");
    EXPECT_NE(crowd->Sheets[1].Texture->Texture, nullptr);
    EXPECT_EQ(crowd->Sheets[2].Index, 2);
    EXPECT_EQ(crowd->Sheets[2].Rows, 2);
    EXPECT_EQ(crowd->Sheets[2].Columns, 4);
    EXPECT_EQ(crowd->Sheets[2].Frames, 8);
    EXPECT_EQ(crowd->Sheets[2].FramesPerSecond, 25);
    EXPECT_EQ(crowd->Sheets[2].Loop, 1);
    ASSERT_NE(crowd->Sheets[2].Texture, nullptr);
    EXPECT_STREQ(crowd->Sheets[2].Texture->Name, "CROWDGRADIENTRAIN");
}

// A strip header with recognisable values and n triangles around (x, z).
::SStrip MakeStrip(uint32_t n, float x, float z, uint32_t kind)
{
    ::SStrip s{};
    s.Direction1[0] = 3.0f; // normalised by the manager
    s.Direction1[1] = 4.0f;
    s.Direction2[0] = 0.0f;
    s.Direction2[1] = 1.0f;
    s.Shading[0] = 1.5f;
    s.Shading[1] = 0.5f;
    s.Shading[2] = 0.25f;
    s.Speed = 7.0f;
    const float values[5] = {0.125f, 2.5f, 0.2f, 0.9f, 0.75f};
    std::memcpy(s.Values, values, sizeof values);
    s.Rotation = 0.25f;
    s.RotatedScale[0] = 3.0f;
    s.RotatedScale[1] = 5.0f;
    s.Kind = kind;
    s.TriangleCount = n;
    // Three points for each triangle, four floats for each point. The array belongs to whoever
    // ends up with the strip: FreeStripEffects when the strip is put in a group, otherwise the
    // test deletes it.
    s.Points = new float[3 * n][4];
    for (uint32_t t = 0; t < n; ++t)
    {
        const float corners[3][2] = {{0, 0}, {4, 0}, {0, 4}};
        for (uint32_t k = 0; k < 3; ++k)
        {
            float* p = s.Points[3 * t + k];
            // Each further triangle moves 4 along x, the length of a leg. For x = 10 and z = 20
            // the first has the corners (10, 20), (14, 20), (10, 24) and the second begins at (14,
            // 20), so the two touch in one corner.
            p[0] = x + corners[k][0] + float(t) * 4.0f;
            p[1] = 0.1f;
            p[2] = z + corners[k][1];
            p[3] = 10.0f;
        }
    }
    return s;
}

TEST_F(LevelGraphics, StripHeaderBecomesTheEffect)
{
    ::SStrip strip = MakeStrip(2, 10.0f, 20.0f, STRIP_KIND_WET);
    CreateStripEffect(Level, 3, strip);
    SStripEffect* e = strip.Effect;
    ASSERT_NE(e, nullptr);
    CStripEffectManager* m = World()->StripEffects;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Strips[e->Index], e);
    // The header's direction (3, 4) has length 5 and becomes (0.6, 0.8). Its two numbers go to x
    // and z, with y left at 0, and the second direction is spread over the flow vector in the same
    // way.
    EXPECT_FLOAT_EQ(e->Direction[0], 0.6f);
    EXPECT_FLOAT_EQ(e->Direction[1], 0.0f);
    EXPECT_FLOAT_EQ(e->Direction[2], 0.8f);
    const float flow[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(e->FlowDirection[i], flow[i]) << i;
    EXPECT_EQ(e->FlowSpeed, 7.0f);
    EXPECT_EQ(e->ShaderValues[0], 1.5f);
    EXPECT_EQ(e->ShaderValues[1], 0.5f);
    EXPECT_EQ(e->ShaderValues[2], 0.25f);
    EXPECT_EQ(e->TextureU, 0.125f);   // value 1
    EXPECT_EQ(e->OutlineWidth, 2.5f); // value 2
    EXPECT_EQ(e->FadeStart, 0.2f);    // value 3
    EXPECT_EQ(e->FadeEnd, 0.9f);      // value 4
    EXPECT_EQ(e->InnerAlpha, 0.75f);  // value 5
    EXPECT_EQ(e->Rotation, 0.25f);
    EXPECT_EQ(e->TextureScaleU, 3.0f);
    EXPECT_EQ(e->TextureScaleV, 5.0f);
    EXPECT_EQ(e->Kind, STRIP_KIND_WET);
    EXPECT_EQ(e->TriangleCount, 2u);
    // A group owns two neighbouring texture slots, 2 g and 2 g + 1, so group 3 has 6 and 7.
    EXPECT_EQ(e->TextureSlots[0], 6);
    EXPECT_EQ(e->TextureSlots[1], 7);
    // Built: the outline around the two triangles, and the wet area found.
    EXPECT_GT(e->OutlineCount, 0u);
    // Lies inside the first triangle: it is 1 from the corner (10, 20) along both legs, and 1 + 1
    // is less than the leg length 4.
    const float inside[3] = {11.0f, 0.1f, 21.0f};
    SStripEffect* found = nullptr;
    EXPECT_GT(GetStripEffectFactor(m, inside, &found), 0.0f);
    EXPECT_EQ(found, e);

    // No triangles, no effect; a group whose slots lie past the manager's, none either.
    ::SStrip empty = MakeStrip(0, 0, 0, 0);
    // A stale pointer, so that the null expected below must have been written by the call.
    empty.Effect = e;
    CreateStripEffect(Level, 0, empty);
    EXPECT_EQ(empty.Effect, nullptr);
    ::SStrip far = MakeStrip(1, 50.0f, 50.0f, 0);
    // Group 16 would need the slots 32 and 33.
    CreateStripEffect(Level, 16, far);
    EXPECT_EQ(far.Effect, nullptr);
    // Copied now because the free below destroys the effect, after which e must not be read.
    const uint32_t count = m->StripCount;
    const uint16_t index = e->Index;

    // FreeStripEffects removes the group's effects and frees the strips.
    auto* group = new SStripGroup{};
    group->StripCount = 3;
    // The strips are copied with their point arrays and effect pointers, so the group owns them
    // from here on and the three locals must not free anything.
    group->Strips = new ::SStrip[3]{strip, empty, far};
    FreeStripEffects(*group);
    EXPECT_EQ(group->Strips, nullptr);
    EXPECT_EQ(group->StripCount, 0u);
    EXPECT_EQ(m->Strips[index], nullptr);
    // The number may stay or shrink, since a removed effect can leave an empty entry in the
    // manager's list. For the same reason the tests test entries for null when they count.
    EXPECT_LE(m->StripCount, count);
    EXPECT_EQ(GetStripEffectFactor(m, inside, &found), 0.0f);
    FreeStripGroup(group);
}

TEST_F(LevelGraphics, TrackFileMakesItsStripEffectsAndTextures)
{
    // The track file alone makes the strip effects and their textures; LoadLevelGraphics is not
    // called in this test.
    ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Level));
    CStripEffectManager* m = World()->StripEffects;
    ASSERT_NE(m, nullptr);
    const uint32_t groups = Level.StripGroups.GetCount();
    ASSERT_GE(groups, 2u);
    uint32_t effects = 0;
    for (uint32_t g = 0; g < groups; ++g)
    {
        SCOPED_TRACE(g);
        const SStripGroup* group = Level.StripGroups.FindAs<SStripGroup>(g);
        ASSERT_NE(group, nullptr);
        // Slot 2 g holds the first texture in the second table, 2 g + 1 the second in the first.
        ASSERT_NE(m->SecondTextures[2 * g], nullptr);
        ASSERT_NE(m->FirstTextures[2 * g + 1], nullptr);
        // Compared without regard to case, because the texture record's name is in upper case and
        // the track file's need not be.
        EXPECT_STRCASEEQ(m->SecondTextures[2 * g]->Name, group->FirstTexture);
        EXPECT_STRCASEEQ(m->FirstTextures[2 * g + 1]->Name, group->SecondTexture);
        EXPECT_NE(m->SecondTextures[2 * g]->Texture, nullptr);
        for (uint32_t s = 0; s < group->StripCount; ++s)
        {
            const ::SStrip& strip = group->Strips[s];
            ASSERT_NE(strip.Effect, nullptr);
            EXPECT_EQ(strip.Effect->Kind, strip.Kind);
            EXPECT_EQ(strip.Effect->TextureSlots[0], 2 * g);
            EXPECT_EQ(m->Strips[strip.Effect->Index], strip.Effect);
            ++effects;
        }
    }
    // Counting the filled entries and comparing with the strips visited shows that the manager
    // holds no effect beyond those of this track.
    uint32_t registered = 0;
    for (uint32_t i = 0; i < m->StripCount; ++i)
        registered += m->Strips[i] != nullptr;
    EXPECT_EQ(registered, effects);
    Race->Loaded = true;
    UnloadLevel(Level);
    EXPECT_EQ(World()->StripEffects, nullptr);
}

TEST_F(LevelGraphics, UnloadGivesBackWhatTheGraphicsMade)
{
    const uint32_t before = Instances();
    ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Level));
    ASSERT_NE(World()->StripEffects, nullptr);
    // A race left before its loader ran: the track's strips and effects go,
    // and no layer model was made.
    Race->Loaded = false;
    UnloadLevel(Level);
    EXPECT_EQ(World()->StripEffects, nullptr);
    EXPECT_EQ(Level.StripGroups.GetCount(), 0u);
    EXPECT_EQ(Instances(), before);

    ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Level));
    AddAtlas("CrowdPeople", 4, 4, 16, 30);
    ASSERT_TRUE(LoadLevelGraphics(Level));
    EXPECT_EQ(World()->GridLayerCount, 3u);
    // Three layers alone would give exactly three more instances; the flash sprites have to come
    // on top.
    EXPECT_GT(Instances(), before + 3);
    ASSERT_NE(World()->Particles, nullptr);
    ASSERT_NE(World()->Crowd, nullptr);
    ASSERT_NE(World()->StripEffects, nullptr);
    // Values away from the defaults, so that the 0, 1, 0, 0 read back after the unload can only
    // come from a reset.
    Render()->SetTintParams(0.3f, 0.4f, 0.5f, 0.6f, 0.7f);
    Race->Loaded = true;
    UnloadLevel(Level);
    EXPECT_EQ(World()->Particles, nullptr);
    EXPECT_EQ(World()->Crowd, nullptr);
    EXPECT_EQ(World()->StripEffects, nullptr);
    EXPECT_EQ(Level.FlashSprite, nullptr);
    for (SModel* sprite : Level.FlashSprites)
        EXPECT_EQ(sprite, nullptr);
    for (const SGridLayerSlot& slot : Level.Settings.GridLayers)
        EXPECT_EQ(slot.Model, nullptr);
    EXPECT_EQ(World()->GridLayerCount, 0u);
    EXPECT_EQ(Instances(), before);
    float t0 = 0, t1 = 0, m1 = 0, m2 = 0;
    Render()->GetTintParams(t0, t1, m1, m2);
    EXPECT_EQ(t0, 0.0f);
    EXPECT_EQ(t1, 1.0f);
    EXPECT_EQ(m1, 0.0f);
    EXPECT_EQ(m2, 0.0f);
    // Twice in a row frees nothing twice.
    UnloadLevel(Level);
    EXPECT_EQ(Instances(), before);
}

TEST_F(LevelGraphics, NothingWithoutAWorld)
{
    // Takes the world away while the kernel, the race and the level stay. The load then reports
    // success and makes nothing, although a layer is named.
    Engine.reset();
    NameLayer(0, "Canyon01_Ground");
    EXPECT_TRUE(LoadLevelGraphics(Level));
    EXPECT_EQ(Level.FlashSprite, nullptr);
    EXPECT_EQ(Level.Settings.GridLayers[0].Model, nullptr);
    ::SStrip strip = MakeStrip(1, 0, 0, 0);
    CreateStripEffect(Level, 0, strip);
    EXPECT_EQ(strip.Effect, nullptr);
    // No group took this strip, so its points are freed by hand.
    delete[] strip.Points;
    // Reading the track file must work without a world as well, and so must giving it back.
    ASSERT_TRUE(LoadTrackFile("Tracks\\Canyon01.trk", Level));
    UnloadLevel(Level);
}

} // namespace

namespace
{

// Every sample track as its race loads it: each layer it names loaded
// (Harbour01's bridge hidden and referred to), the track's particle script
// read, every strip with its effect.
TEST_F(LevelGraphics, EverySampleTrackLoadsItsGraphics)
{
    for (const std::string& track : zvtools::SampleTracks())
    {
        SCOPED_TRACE(track);
        ASSERT_TRUE(LoadTrackFile(("Tracks\\" + track + ".trk").c_str(), Level));
        EXPECT_STREQ(Level.AdditionalParticlesScript, "Scripts/Particles/TrackEffects.lua");
        ASSERT_TRUE(LoadLevelGraphics(Level));
        // Counted from the names the track file set, so the expected numbers follow the sample
        // tracks and need no table here.
        int32_t named = 0;
        SGridLayer* bridge = nullptr;
        for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
        {
            const SGridLayerSlot& slot = Level.Settings.GridLayers[j];
            if (!slot.Name[0])
                continue;
            ++named;
            ASSERT_NE(slot.Model, nullptr) << slot.Name;
            if (slot.Kind == GRID_KIND_GEOMETRY)
                bridge = Layer(j);
        }
        // The bridge is named and loaded but not shown, so a track with four names of which one is
        // the bridge shows 3.
        EXPECT_EQ(Level.ShownGridLayerCount, named - (bridge ? 1 : 0));
        EXPECT_EQ(bridge != nullptr, track == "Harbour01");
        // A second pass, because the first may meet the bridge after the layers that refer to it.
        // On a track without one, bridge is null and the same check expects no companion.
        for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
            if (SGridLayer* layer = Layer(j))
                EXPECT_EQ(layer->Companion, layer == bridge ? nullptr : bridge) << j;
        EXPECT_NE(FindParticleEmitterByName(World()->Particles, "TrackSpray"), nullptr);
        EXPECT_GT(World()->Crowd->SheetCount, 0u);
        for (uint32_t g = 0; g < Level.StripGroups.GetCount(); ++g)
        {
            const SStripGroup* group = Level.StripGroups.ValueAtAs<SStripGroup>(g);
            for (uint32_t s = 0; s < group->StripCount; ++s)
                EXPECT_NE(group->Strips[s].Effect, nullptr) << g << " " << s;
        }
        Race->Loaded = true;
        UnloadLevel(Level);
    }
}

} // namespace
