/*
 * Puts a race's graphics into the engine root's world and renderer and takes them out again.
 * LoadLevelGraphics runs the main load in one pass, choosing files by the race's catalogue record;
 * strip textures and strip effects have their own entry points. The world and renderer are looked
 * up afresh on each call and may be absent. The level keeps bare pointers to its flash sprites,
 * grid models and strip effects, so the freeing functions remove the objects through the world and
 * then null the pointers. Names from data go through DataPiecePath before they reach a loader,
 * except crowd sheets, which are cut down to a file name.
 */
#include "game/level/LevelGraphics.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/world/CrowdManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridLayer.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ParticleManager.h"
#include "engine/world/ParticlePresets.h"
#include "engine/world/ParticleScript.h"
#include "engine/world/ProceduralModels.h"
#include "engine/world/SkidMarks.h"
#include "engine/world/StripEffects.h"
#include "engine/world/World.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/Level.h"
#include "game/level/TrackObjectType.h"
#include "game/level/TrackRecords.h"
#include "platform/os/Path.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

using namespace VELMOR;

constexpr uint32_t PATH_BYTES = 512;

// Grid-layer flag words: bits 1 to 6 are the layer's draw group.
constexpr uint32_t OVERLAY_GROUP = 0x34; // slots 2 to 4
constexpr uint32_t BRIDGE_GROUP = 0x28;

// Null when there is no engine root or the root has no world. The result is not kept between
// calls, so each caller tests it for itself.
CWorld* LevelWorld()
{
    SEngineRoot* root = FindEngineRoot();
    return root ? root->World : nullptr;
}

CRender* LevelRenderer()
{
    SEngineRoot* root = FindEngineRoot();
    return root ? root->GetRootRenderer() : nullptr;
}

// The "." fallback means the result is never null, so callers can pass it straight to a %s; an
// unset path then resolves against the working directory.
const char* KernelPath(const char* name)
{
    const char* path = GetKernel()->GetPath(name);
    return path ? path : ".";
}

// The current race's catalogue record, or null when there is none.
const SRaceInfo* CurrentRace()
{
    // The cast gives null both for a missing entity and for one of another type, so a single test
    // covers the two cases.
    auto* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
    return data ? data->Session.CurrentRace : nullptr;
}

// A name of a fixed-size field, which a file may leave unterminated.
template <size_t N> std::string Name(const char (&field)[N])
{
    // strnlen stops at the field's size, so a name that fills the whole array without a terminator
    // is still read within bounds.
    return std::string(field, strnlen(field, N));
}
std::string Name(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

// The sky map: the race's own when it names one, else by its weather and
// day time; a race's sky that breaks the path rules counts as none.
void SkyPath(const SRaceInfo* race, char (&path)[PATH_BYTES])
{
    const char* graphics = KernelPath("PATH_GRAPHICS");
    const std::string own = race ? Name(race->SkyTexture) : std::string();
    // When the race's own name is refused, control falls through and the snprintf below overwrites
    // whatever a too long path left in the buffer.
    if (!own.empty() &&
        DataPiecePath(path, sizeof path, "sky texture", own.c_str(), "%s\\%s", graphics, own.c_str()))
        return;
    const char* sky = "sunsky";
    // Weather is tested before day time: a race with Weather 2 and DayTime 3 gets rainsky, not
    // nightsky. Without a race the choice stays sunsky.
    if (race && (race->Weather == 1 || race->Weather == 2))
        sky = "rainsky";
    else if (race && race->DayTime == 3)
        sky = "nightsky";
    std::snprintf(path, sizeof path, "%s\\Maps\\%s.dds", graphics, sky);
}

// Negative because 0 is a real setting in the emitter table: SparkPoint turns PostDraw off with 0,
// which must differ from leaving it alone.
constexpr int32_t KEEP = -1;

// One built-in emitter: its name, its texture in the effects folder, its
// preset, and the settings only this table sets (KEEP leaves the preset's).
struct SBuiltinEmitter
{
    const char* Name;
    const char* Texture;
    void (*Preset)(SParticleSettings*);
    int32_t PostDraw;
    int32_t Glow;
    int32_t ShaderKind;
};

// The table's Preset pointer takes only the settings, while InitSparkEmitter also wants a kind, so
// these two wrappers fix that second argument.
void SparkPoints(SParticleSettings* s)
{
    InitSparkEmitter(s, 0);
}
void SparkLines(SParticleSettings* s)
{
    InitSparkEmitter(s, SPARK_KIND_LINES);
}

// The car, race and level code find these by name.
const SBuiltinEmitter BUILTIN_EMITTERS[] = {
    {"Smoke", "Smoke4", InitSmokeEmitter, 1, KEEP, PARTICLE_SHADER_SHADOWED},
    {"SmokeDirt", "Smoke2", InitSmokeDirtEmitter, 1, KEEP, PARTICLE_SHADER_SHADOWED},
    {"watervapor", "watervapor", InitWaterVaporEmitter, 1, KEEP, PARTICLE_SHADER_SHADOWED},
    {"watervaporOver", "watervapor", InitWaterVaporOverEmitter, 1, KEEP, KEEP},
    {"WaterSplash", "WaterSplash", InitWaterSplashEmitter, 1, KEEP, PARTICLE_SHADER_SHADOWED},
    {"WaterFoam", "foam", InitWaterFoamEmitter, 1, KEEP, PARTICLE_SHADER_SHADOWED},
    {"SparkPoint", "SparkPoint", SparkPoints, 0, 0, KEEP},
    {"SparkLine", "SparkLine", SparkLines, 0, 0, KEEP},
    {"SparkPointGlow", "SparkPoint", SparkPoints, 1, KEEP, KEEP},
    {"SparkLineGlow", "SparkLine", SparkLines, 1, KEEP, KEEP},
    {"Debris", "Debris", InitDebrisEmitter, 1, KEEP, KEEP},
    {"Gravel", "gravel", InitDebrisEmitter, 1, KEEP, KEEP},
    {"RainDrop", "RainDrop", InitRainDropEmitter, 1, KEEP, KEEP},
    {"SlipStream", "SlipStream", InitSlipStreamEmitter, 1, KEEP, PARTICLE_SHADER_DEFORMER},
    {"PowerDrift", "Powerdrift", InitPowerDriftEmitter, 1, KEEP, KEEP},
};

// Goes through the table once per world. Several rows may share a texture or a preset and still
// give separate emitters, since each is created under its own name: SparkPoint and SparkPointGlow
// differ only in PostDraw and Glow.
void CreateBuiltinEmitters(CWorld* world)
{
    CParticleManager* particles = GetParticleManager(world);
    const char* graphics = KernelPath("PATH_GRAPHICS");
    char texture[PATH_BYTES];
    for (const SBuiltinEmitter& b : BUILTIN_EMITTERS)
    {
        std::snprintf(texture, sizeof texture, "%s\\Effects\\%s.dds", graphics, b.Texture);
        SParticleEmitter* emitter = CreateParticleEmitter(particles, b.Name, texture);
        SParticleSettings* s = emitter->Settings;
        // The preset has to run first: the table's values are overrides and would be lost if the
        // preset wrote the same fields after them.
        b.Preset(s);
        if (b.PostDraw != KEEP)
            s->PostDraw = uint8_t(b.PostDraw);
        if (b.Glow != KEEP)
            s->Glow = uint8_t(b.Glow);
        if (b.ShaderKind != KEEP)
            s->ShaderKind = uint16_t(b.ShaderKind);
        // As a script-declared emitter: made by the level, not by the code.
        s->RenderFlags &= ~PARTICLE_RENDER_MADE_BY_CODE;
    }
}

void LoadAdditionalParticles(CLevel& level, CWorld* world)
{
    const char* script = level.AdditionalParticlesScript;
    char path[PATH_BYTES];
    // An empty script name is the normal case of a track without extra particles, so it is tested
    // first and leaves no refusal line on stderr.
    if (!script[0] || !DataPiecePath(path, sizeof path, "particle script", script, "%s/%s",
                                     KernelPath("PATH_DATA"), script))
        return;
    LoadParticleScript(path, GetParticleManager(world));
}

// A hidden additive sprite of the size given, drawn with shader mode 5.
SModel* FlashSprite(CWorld* world, const char* path, float size)
{
    SModel* sprite = CreateSpriteModel(world, path, nullptr, 4, size, 1.0f, size);
    if (!sprite)
        return nullptr;
    // Created hidden, so a freshly loaded level shows no flash until other code clears this bit.
    sprite->Word0 |= MODEL_WORD0_HIDDEN;
    SetNodePartShader(sprite, KEEP, KEEP, 5, KEEP, KEEP);
    return sprite;
}

void CreateFlashSprites(CLevel& level, CWorld* world)
{
    const char* graphics = KernelPath("PATH_GRAPHICS");
    char path[PATH_BYTES];
    std::snprintf(path, sizeof path, "%s\\Effects\\FlashLight.dds", graphics);
    level.FlashSprite = FlashSprite(world, path, 50.0f);
    level.FlashTimer = 0.0f;
    level.FlashPlayed = 0;
    std::snprintf(path, sizeof path, "%s\\Effects\\FlashLight2.dds", graphics);
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
    {
        // The sizes grow with the index: sprite 0 is 2 units, sprite 3 is 5. A sprite that could
        // not be made stays null here, while its timer and active flag are reset all the same.
        level.FlashSprites[i] = FlashSprite(world, path, float(i) + 2.0f);
        level.FlashTimers[i] = 0.0f;
        level.FlashActive[i] = 0;
    }
}

// The old group is cleared before the new one is set, because OR alone would mix them: 0x34 | 0x28
// gives 0x3C, which is neither group. LoadGridLayers relies on this when a geometry layer in slots
// 2 to 4 is given the overlay group and then the bridge group.
uint32_t WithGroup(uint32_t flags, uint32_t group)
{
    return (flags & ~GRID_FLAGS_SHADER_MASK) | group;
}

// Works in two passes over the slots. The first loads each named layer, works out its flag word in
// a local and writes it back once at the end; the second links layers to the bridge. An empty or
// refused name, or a model without a grid layer, skips that slot and the rest go on.
void LoadGridLayers(CLevel& level, CWorld* world)
{
    const char* graphics = KernelPath("PATH_GRAPHICS");
    level.ShownGridLayerCount = 0;
    SGridLayer* bridge = nullptr;
    char path[PATH_BYTES];
    for (uint32_t j = 0; j < GRID_LAYER_SLOT_COUNT; ++j)
    {
        SGridLayerSlot& slot = level.Settings.GridLayers[j];
        const std::string name = Name(slot.Name);
        if (name.empty() || !DataPiecePath(path, sizeof path, "grid layer", name.c_str(), "%s\\Maps\\%s",
                                           graphics, name.c_str()))
            continue;
        // Stored in the slot before the layer is checked, so a model that turns out to have no
        // grid layer is still found and destroyed by FreeGridLayerModels.
        slot.Model = LoadGridLayer(path, world);
        SGridLayer* layer = slot.Model ? GetModelGridLayer(slot.Model) : nullptr;
        if (!layer)
            continue;
        uint32_t flags = GetGridLayerFlags(layer);
        if (j >= 2)
            flags = WithGroup(flags, OVERLAY_GROUP);
        // A geometry layer is hidden and left out of the shown count; it serves as the mesh source
        // for the others. If several slots hold one, the last becomes the bridge.
        if (layer->Kind == GRID_KIND_GEOMETRY)
        {
            slot.Model->Word0 |= MODEL_WORD0_HIDDEN;
            bridge = layer;
            flags = WithGroup(flags, BRIDGE_GROUP);
        }
        else
            ++level.ShownGridLayerCount;
        slot.Kind = layer->Kind;
        // Cleared for every loaded layer and set again for slot 1 alone, so a bit that came with
        // the file does not survive.
        flags &= ~GRID_FLAGS_BRIDGE;
        // Slot 1 lies over the bridge and is drawn with it; the others by slot.
        if (j == 1)
        {
            SetNodePassAndVisibility(slot.Model, 4, false, NODE_ANY);
            flags |= GRID_FLAGS_BRIDGE;
        }
        else
            SetNodePassAndVisibility(slot.Model, int32_t(10 * j + 1), false, NODE_ANY);
        slot.Width = float(layer->Width);
        slot.Height = float(layer->Height);
        flags &= ~GRID_FLAGS_DEBUG;
        SetGridLayerFlags(layer, flags);
    }
    // The layers drawn over the ground take their cell meshes from the bridge.
    for (SGridLayerSlot& slot : level.Settings.GridLayers)
        if (SGridLayer* layer = slot.Model ? GetModelGridLayer(slot.Model) : nullptr)
            if (layer->Kind == GRID_KIND_COLOUR || layer->Kind == GRID_KIND_ALPHA ||
                layer->Kind == GRID_KIND_SHADOW)
                layer->Companion = bridge;
}

// Holds the value to 0..65535 before narrowing: -5 becomes 0 and 70000 becomes 65535, where a
// plain cast would wrap 70000 to 4464.
uint16_t Clamp16(int32_t v)
{
    return uint16_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

void LoadCrowd(CLevel& level, CWorld* world, const SRaceInfo* race)
{
    CCrowdManager* crowd = GetCrowdManager(world);
    const char* graphics = KernelPath("PATH_GRAPHICS");
    const char* gradient = "CrowdGradient";
    // The dynamic crowd takes precedence over the weather, so its gradient is used in rain as
    // well.
    if (level.EnableDynamicCrowd)
        gradient = "CrowdGradientZombie";
    else if (race && (race->Weather == 1 || race->Weather == 2))
        gradient = "CrowdGradientRain";
    char path[PATH_BYTES];
    std::snprintf(path, sizeof path, "%s\\Crowd\\%s.dds", graphics, gradient);
    SetCrowdGradient(crowd, path);
    // Every atlas makes a sheet, so later sheets keep their atlas-order
    // index: a name with folders in it keeps only its file name, inside the
    // crowd folder. Counts out of range are clamped, not cut.
    for (uint32_t i = 0; i < level.CrowdAtlases.GetCount(); ++i)
    {
        const SCrowdAtlas* atlas = level.CrowdAtlases.ValueAtAs<SCrowdAtlas>(i);
        std::string name = Name(atlas->FileName);
        const size_t folder = name.find_last_of("\\/:");
        if (folder != std::string::npos)
        {
            std::fprintf(stderr, "crowd sheet \"%s\": only its file name is used\n", name.c_str());
            // "..\\a.dds" becomes "a.dds". The search also stops at a colon, which drops a drive
            // prefix such as "C:".
            name.erase(0, folder + 1);
        }
        std::snprintf(path, sizeof path, "%s\\Crowd\\%s", graphics, name.c_str());
        // Clamped to 0..255 before the cast for the same reason as Clamp16: 300 becomes 255
        // instead of wrapping to 44.
        const uint8_t fps = uint8_t(atlas->Fps < 0 ? 0 : atlas->Fps > 0xFF ? 0xFF : atlas->Fps);
        CreateCrowdSheet(crowd, path, Clamp16(atlas->Rows), Clamp16(atlas->Columns), Clamp16(atlas->Frames),
                         atlas->Loop ? 1 : 0, fps, atlas->Scale, atlas->Scale);
    }
}

// Compares addresses only and never reads through effect, so it can be asked about a pointer whose
// effect is already gone. The capacity test keeps the scan inside the Strips array whatever
// StripCount says.
bool IsRegistered(const CStripEffectManager* manager, const SStripEffect* effect)
{
    for (uint32_t i = 0; i < manager->StripCount && i < STRIP_EFFECT_CAPACITY; ++i)
        if (manager->Strips[i] == effect)
            return true;
    return false;
}

} // namespace

// Only piece is checked, not the finished path, so format's arguments must contain that same
// piece, and any other argument must come from the program itself. After a refusal out is
// untouched; after an overflow it holds cut text. Callers may use it only when the result is true.
bool DataPiecePath(char* out, size_t size, const char* what, const char* piece, const char* format, ...)
{
    if (!piece || !plat::os::IsSafeDataPath(std::string(piece)))
    {
        std::fprintf(stderr, "%s \"%s\" refused: path\n", what, piece ? piece : "");
        return false;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the length it needed without the terminator, so n equal to size is already
    // one character too many: a 512-byte buffer takes at most 511 characters.
    if (n < 0 || size_t(n) >= size)
    {
        std::fprintf(stderr, "%s \"%s\" refused: path too long\n", what, piece);
        return false;
    }
    return true;
}

bool LoadLevelGraphics(CLevel& level)
{
    const SRaceInfo* race = CurrentRace();
    // Set for Weather 1 only, whereas the sky and the crowd gradient treat 1 and 2 alike.
    level.RainFlag = race && race->Weather == 1 ? 1 : 0;
    CWorld* world = LevelWorld();
    // The renderer's textures do not depend on the world, so they are loaded before the world is
    // tested.
    if (CRender* render = LevelRenderer())
    {
        char path[PATH_BYTES];
        SkyPath(race, path);
        render->LoadTextureSlot(path, 0);
        std::snprintf(path, sizeof path, "%s\\Maps\\noise2d.dds", KernelPath("PATH_GRAPHICS"));
        render->LoadSpecialTexture(path);
    }
    if (!world)
        return true;
    char effects[PATH_BYTES];
    std::snprintf(effects, sizeof effects, "%s\\Effects", KernelPath("PATH_GRAPHICS"));
    CSkidMarks* skids = GetSkidMarks(world);
    SetSkidTexture(skids, effects, "skids", 0);
    SetSkidTexture(skids, effects, "skidsNRM", 1);
    CreateBuiltinEmitters(world);
    LoadAdditionalParticles(level, world);
    CreateFlashSprites(level, world);
    LoadGridLayers(level, world);
    LoadCrowd(level, world, race);
    return true;
}

void LoadStripTextures(CLevel& level)
{
    CWorld* world = LevelWorld();
    if (!world)
        return;
    const char* graphics = KernelPath("PATH_GRAPHICS");
    const uint32_t count = level.Settings.Words[LEVEL_WORD_STRIP_GROUP_COUNT];
    char path[PATH_BYTES];
    // Two slots a group: a group whose slots lie past the manager's gets none.
    for (uint32_t g = 0; g < count && 2 * g + 1 < STRIP_TEXTURE_SLOTS; ++g)
    {
        const SStripGroup* group = level.StripGroups.FindAs<SStripGroup>(g);
        if (!group)
            continue;
        CStripEffectManager* manager = GetStripEffectManager(world);
        const struct
        {
            const char* Name;
            uint32_t Slot, Table;
        } textures[2] = {{group->FirstTexture, 2 * g, 0}, {group->SecondTexture, 2 * g + 1, 1}};
        // The two textures are handled independently, so a refused name leaves its own slot unset
        // but not its partner's.
        for (const auto& t : textures)
        {
            const std::string name = Name(t.Name, STRIP_TEXTURE_NAME_SIZE);
            if (DataPiecePath(path, sizeof path, "strip texture", name.c_str(), "%s\\Effects\\%s.dds",
                              graphics, name.c_str()))
                SetStripEffectTexture(manager, t.Slot, path, t.Table);
        }
    }
}

void CreateStripEffect(CLevel&, uint32_t group, ::SStrip& strip)
{
    // Cleared before the checks, so each early return leaves a strip that FreeStripEffects will
    // pass over.
    strip.Effect = nullptr;
    CWorld* world = LevelWorld();
    if (!world || 2 * group + 1 >= STRIP_TEXTURE_SLOTS || strip.TriangleCount == 0 || !strip.Points)
        return;
    CStripEffectManager* manager = GetStripEffectManager(world);
    // The strip stores a flat direction of two components; they go to x and z, with y and w at 0.
    // FlowDirection below is filled the same way from Direction2.
    const float direction[4] = {strip.Direction1[0], 0.0f, strip.Direction1[1], 0.0f};
    SStripEffect* effect =
        AddStripEffect(direction, manager, &strip.Points[0][0], strip.TriangleCount, strip.Speed,
                       strip.Values[2], strip.Values[3], 2 * group, 2 * group + 1, strip.Values[0]);
    strip.Effect = effect;
    if (!effect)
        return;
    effect->FlowDirection[0] = strip.Direction2[0];
    effect->FlowDirection[1] = 0.0f;
    effect->FlowDirection[2] = strip.Direction2[1];
    effect->FlowDirection[3] = 0.0f;
    for (int i = 0; i < 3; ++i)
        effect->ShaderValues[i] = strip.Shading[i];
    effect->OutlineWidth = strip.Values[1];
    effect->Kind = strip.Kind;
    effect->InnerAlpha = strip.Values[4];
    effect->Rotation = strip.Rotation;
    effect->TextureScaleU = strip.RotatedScale[0];
    effect->TextureScaleV = strip.RotatedScale[1];
    // Comes last so that the effect is built from the finished fields rather than from what
    // AddStripEffect left in them.
    BuildStripEffect(manager, effect);
}

// Without a world or manager the effects are skipped, but the strips and their points are still
// deleted. Pointers and count are reset at the end, so a second call on the same group does
// nothing.
void FreeStripEffects(SStripGroup& group)
{
    CWorld* world = LevelWorld();
    CStripEffectManager* manager = world ? world->StripEffects : nullptr;
    if (group.Strips)
        for (uint32_t i = 0; i < group.StripCount; ++i)
        {
            ::SStrip& strip = group.Strips[i];
            // An effect the manager no longer holds went with an earlier
            // manager (or world): there is nothing left to remove.
            if (strip.Effect && manager && IsRegistered(manager, strip.Effect))
                RemoveStripEffect(manager, strip.Effect);
            strip.Effect = nullptr;
            delete[] strip.Points;
            strip.Points = nullptr;
        }
    delete[] group.Strips;
    group.Strips = nullptr;
    group.StripCount = 0;
}

// The grid-layer models are not freed here; they have their own function.
void FreeLevelGraphics(CLevel& level)
{
    CWorld* world = LevelWorld();
    if (world)
    {
        for (const char* name : {"WetReflection", "WetReflectionOver"})
            if (SModel* model = FindLibraryModel(world, HashName(name)))
                DestroyModelInstance(world, model);
        FreeStripEffectManager(world);
        FreeCrowdManager(world);
        FreeParticleManager(world);
        if (level.FlashSprite)
            DestroyModelInstance(world, level.FlashSprite);
        for (SModel* sprite : level.FlashSprites)
            if (sprite)
                DestroyModelInstance(world, sprite);
    }
    // Done even without a world: the sprites belonged to it, so the pointers must not outlast it.
    level.FlashSprite = nullptr;
    for (SModel*& sprite : level.FlashSprites)
        sprite = nullptr;
}

void FreeGridLayerModels(CLevel& level)
{
    CWorld* world = LevelWorld();
    for (SGridLayerSlot& slot : level.Settings.GridLayers)
    {
        if (slot.Model && world)
            DestroyModelInstance(world, slot.Model);
        slot.Model = nullptr;
    }
    // Reset after the models are destroyed, and independently of how many slots held one.
    if (world)
        world->GridLayerCount = 0;
}

void ResetPostProcessValues()
{
    // The renderer hangs off the engine root, not off the level, so freeing the level's objects
    // does not touch these values.
    CRender* render = LevelRenderer();
    if (!render)
        return;
    render->SetTintParams(0.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    render->SetPostColor(1.0f, 1.0f, 1.0f, 1.0f);
    render->SetBloomParams(6.0f, 0.4f, 1.0f, 1.0f, 1.0f);
    render->SetDepthRangeB(2.0f, 2.0f);
    render->SetAmbientColor(1.0f, 1.0f, 1.0f, 0.0f);
    render->SetGradeGain(0.0f, 0.0f, 0.0f);
    const float range[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    render->SetDepthRangeA(2.0f, 2.0f, range);
}
