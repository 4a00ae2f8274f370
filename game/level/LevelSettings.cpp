/*
 * Gives level settings blocks their starting values and copies them field by field. The current
 * and the old block layout share one template and one table of lighting defaults, and differ only
 * in how many lighting fields they hold. Initialising goes in layers: zero the block, set version
 * and layer kinds, then fill in the lighting.
 */
#include "game/level/LevelSettings.h"

#include <cstring>

namespace
{

// Defaults of the lighting fields; the fields not listed are 0.
struct SLightingDefault
{
    // Both ends are inclusive: {9, 15, 1.0f} sets seven fields.
    uint32_t First, Last;
    float Value;
};

constexpr SLightingDefault LIGHTING_DEFAULTS[] = {
    {0, 0, 0.5f},   {1, 1, 1.5f},    {2, 2, 0.05f},   {3, 3, 6.0f},     {4, 4, 1.0f},    {5, 5, 0.4f},
    {7, 7, 10.0f},  {9, 15, 1.0f},   {16, 16, 0.1f},  {17, 17, 5.0f},   {18, 18, 10.0f}, {19, 23, 1.0f},
    {24, 24, 5.0f}, {28, 28, 0.45f}, {29, 29, 0.26f}, {30, 30, -0.85f}, {32, 32, 1.0f},  {33, 35, 0.18f},
    {36, 38, 0.7f}, {42, 42, 0.6f},  {45, 45, 0.6f},  {46, 46, 0.5f},   {47, 47, 0.4f},
};

// The count test inside the loop lets one table serve both layouts, since entries past the end of
// a shorter array are cut off or skipped.
void FillLightingDefaults(float* values, uint32_t count)
{
    std::memset(values, 0, count * sizeof(float));
    for (const SLightingDefault& d : LIGHTING_DEFAULTS)
        for (uint32_t i = d.First; i <= d.Last && i < count; ++i)
            values[i] = d.Value;
}

// A template because the two block types have the same member names but no common base. The memset
// also wipes Lighting, so lighting defaults must be filled in after this call.
template <class Block> void InitBlock(Block& settings)
{
    std::memset(&settings, 0, sizeof settings);
    settings.Version = LEVEL_SETTINGS_VERSION;
    for (SGridLayerSlot& slot : settings.GridLayers)
        slot.Kind = GRID_LAYER_DEFAULT_KIND;
}

} // namespace

// The last column is true for the six colour components only. The size is fixed at 14, so dropping
// a row leaves a zeroed one at the end instead of a shorter table.
const SLightingScriptKey LIGHTING_SCRIPT_KEYS[14] = {
    {"Contrast", LIGHTING_CONTRAST, false},
    {"LayerBlend", LIGHTING_LAYER_BLEND, false},
    {"ColorCorrectionR", LIGHTING_COLOR_CORRECTION_R, true},
    {"ColorCorrectionG", LIGHTING_COLOR_CORRECTION_G, true},
    {"ColorCorrectionB", LIGHTING_COLOR_CORRECTION_B, true},
    {"LighDirX", LIGHTING_LIGHT_DIR_X, false},
    {"LighDirY", LIGHTING_LIGHT_DIR_Y, false},
    {"LighDirZ", LIGHTING_LIGHT_DIR_Z, false},
    {"LightHeight", LIGHTING_LIGHT_HEIGHT, false},
    {"LowDynamicContrast", LIGHTING_LOW_DYNAMIC_CONTRAST, false},
    {"SoftPortraitBlend", LIGHTING_SOFT_PORTRAIT_BLEND, false},
    {"SoftPortraitColorR", LIGHTING_SOFT_PORTRAIT_COLOR_R, true},
    {"SoftPortraitColorG", LIGHTING_SOFT_PORTRAIT_COLOR_G, true},
    {"SoftPortraitColorB", LIGHTING_SOFT_PORTRAIT_COLOR_B, true},
};

void InitLightingSettings(SLightingSettings& lighting)
{
    FillLightingDefaults(lighting.Values, LIGHTING_FIELD_COUNT);
}

void InitOldLightingSettings(SOldLightingSettings& lighting)
{
    FillLightingDefaults(lighting.Values, OLD_LIGHTING_FIELD_COUNT);
}

void InitLevelSettings(SLevelSettings& settings)
{
    InitBlock(settings);
    InitLightingSettings(settings.Lighting);
}

void InitOldLevelSettings(SOldLevelSettings& settings)
{
    InitBlock(settings);
    InitOldLightingSettings(settings.Lighting);
}

void CopyLevelSettings(const SLevelSettings& source, SLevelSettings& destination)
{
    destination.Version = source.Version;
    // Copies the slots' Model pointers as they are: both blocks then refer to the same models,
    // which must be destroyed only once.
    std::memcpy(destination.GridLayers, source.GridLayers, sizeof destination.GridLayers);
    destination.SplineCount = source.SplineCount;
    std::memcpy(destination.Floats, source.Floats, sizeof destination.Floats);
    std::memcpy(destination.Words, source.Words, sizeof destination.Words);
    // Mind the argument order: this function takes the source first, CopyLightingSettings the
    // destination first.
    CopyLightingSettings(destination.Lighting, source.Lighting);
}

// Copies fields 0 to 24 and 28 to 48. Fields 25 to 27 keep the destination's values, which are 0
// after InitLightingSettings.
void CopyLightingSettings(SLightingSettings& destination, const SLightingSettings& source)
{
    for (uint32_t i = 0; i <= 24; ++i)
        destination.Values[i] = source.Values[i];
    for (uint32_t i = 28; i <= 48; ++i)
        destination.Values[i] = source.Values[i];
}
