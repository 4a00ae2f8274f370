#pragma once
#include <cstdint>

namespace VELMOR
{
struct SModel;
}

constexpr uint32_t LEVEL_SETTINGS_VERSION = 0x4000; // the version word of every block in memory
constexpr uint32_t GRID_LAYER_SLOT_COUNT = 5;
constexpr uint32_t GRID_LAYER_NAME_SIZE = 64;
constexpr uint32_t LIGHTING_FIELD_COUNT = 52;
constexpr uint32_t OLD_LIGHTING_FIELD_COUNT = 40;
constexpr uint32_t LEVEL_SETTINGS_KEPT_FLOATS = 4;
constexpr uint32_t LEVEL_SETTINGS_KEPT_WORDS = 13;
constexpr uint32_t LEVEL_SETTINGS_RESERVED_WORDS = 3;
constexpr int32_t GRID_LAYER_DEFAULT_KIND = 3;

// One grid layer a track names. The model and the size are run-time values
// of the loaded layer; the file's slot for the model is never read.
struct SGridLayerSlot
{
    char Name[GRID_LAYER_NAME_SIZE]; // layer file name; empty: no layer
    int32_t Kind;                    // replaced by the loaded layer's kind byte
    int32_t Shown;                   // low byte nonzero: drawn
    VELMOR::SModel* Model;           // the loaded layer
    float Width;
    float Height;
};

// The lighting and post-process values of a track, indexed as the
// environment update reads them. Fields with a track-script key are named
// below; the others are known by their index only.
struct SLightingSettings
{
    float Values[LIGHTING_FIELD_COUNT];
};

// The shorter block of old track files: fields 0 to 39.
struct SOldLightingSettings
{
    float Values[OLD_LIGHTING_FIELD_COUNT];
};

// Lighting fields that track scripts override by name.
enum ELightingField : uint32_t
{
    LIGHTING_CONTRAST = 1,
    LIGHTING_LAYER_BLEND = 5,
    LIGHTING_COLOR_CORRECTION_R = 9,
    LIGHTING_COLOR_CORRECTION_G = 10,
    LIGHTING_COLOR_CORRECTION_B = 11,
    LIGHTING_LIGHT_DIR_X = 28,
    LIGHTING_LIGHT_DIR_Y = 29,
    LIGHTING_LIGHT_DIR_Z = 30,
    LIGHTING_LIGHT_HEIGHT = 32,
    LIGHTING_LOW_DYNAMIC_CONTRAST = 40,
    LIGHTING_SOFT_PORTRAIT_BLEND = 44,
    LIGHTING_SOFT_PORTRAIT_COLOR_R = 45,
    LIGHTING_SOFT_PORTRAIT_COLOR_G = 46,
    LIGHTING_SOFT_PORTRAIT_COLOR_B = 47,
};

// The track-script key of a lighting field, and whether the script gives
// it as 0..255 (stored divided by 255).
struct SLightingScriptKey
{
    const char* Key;
    uint32_t Field;
    bool Byte;
};
extern const SLightingScriptKey LIGHTING_SCRIPT_KEYS[14];

// Indices into SLevelSettings::Words of the counts the level reads.
constexpr uint32_t LEVEL_WORD_COLLISION_COUNT = 1;   // file offset 452
constexpr uint32_t LEVEL_WORD_PLACEMENT_COUNT = 3;   // file offset 460
constexpr uint32_t LEVEL_WORD_STRIP_GROUP_COUNT = 4; // file offset 464

// The settings block of a track file, kept whole in the level.
struct SLevelSettings
{
    uint32_t Version; // 0x4000 in memory
    SGridLayerSlot GridLayers[GRID_LAYER_SLOT_COUNT];
    uint32_t SplineCount;
    uint32_t Reserved;                         // not kept
    float Floats[LEVEL_SETTINGS_KEPT_FLOATS];  // kept, not used
    uint32_t Words[LEVEL_SETTINGS_KEPT_WORDS]; // the collision, placement and strip-group counts among them
    uint32_t ReservedWords[LEVEL_SETTINGS_RESERVED_WORDS]; // not kept
    SLightingSettings Lighting;
};

// The block of files whose version word is below 0x4000.
struct SOldLevelSettings
{
    uint32_t Version;
    SGridLayerSlot GridLayers[GRID_LAYER_SLOT_COUNT];
    uint32_t SplineCount;
    uint32_t Reserved;
    float Floats[LEVEL_SETTINGS_KEPT_FLOATS];
    uint32_t Words[LEVEL_SETTINGS_KEPT_WORDS];
    uint32_t ReservedWords[LEVEL_SETTINGS_RESERVED_WORDS];
    SOldLightingSettings Lighting;
};

void InitLevelSettings(SLevelSettings& settings);
void InitOldLevelSettings(SOldLevelSettings& settings);
void InitLightingSettings(SLightingSettings& lighting);
void InitOldLightingSettings(SOldLightingSettings& lighting);
// Everything but the reserved word after the spline count and the three
// words before the lighting, which are never kept.
void CopyLevelSettings(const SLevelSettings& source, SLevelSettings& destination);
// Fields 0 to 24 and 28 to 48: the others belong to the running lighting.
void CopyLightingSettings(SLightingSettings& destination, const SLightingSettings& source);
