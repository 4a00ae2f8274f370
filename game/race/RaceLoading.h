#pragma once
#include <cstdint>

// The textures the race's HUD sprites are cut from.
enum class ERaceSpriteTexture : uint8_t
{
    Speedometer,
    SpeedometerMask,
    InGameAnim, // "ingame_anim00.dds"
    Interface,  // "interface.dds"
    Preview,    // the intro banner picture, "preview.dds"
    CityIcon,
};

// One row of the race's sprite table: a sprite, or an animation when
// Frames is not 0. Rectangles and hot spots are in texels.
struct SRaceSpriteRow
{
    ERaceSpriteTexture Texture;
    float X, Y, Width, Height;
    float HotX, HotY;
    int32_t Frames; // 0 for a plain sprite
    float Fps;
};

constexpr int32_t RACE_SPRITE_ROWS = 36;
// Row 4 is the speedometer's needle; speedometers of kind 3 and up have a
// longer one.
constexpr int32_t RACE_NEEDLE_ROW = 4;
constexpr int32_t RACE_LONG_NEEDLE_KIND = 3;

// Row r (1 to 36) at index r - 1; the needle row holds the short needle.
extern const SRaceSpriteRow RACE_SPRITE_TABLE[RACE_SPRITE_ROWS];
// The long needle's rectangle and hot spot.
extern const SRaceSpriteRow RACE_LONG_NEEDLE;

// Where the race keeps each HUD texture in HudTextures; the intro banner
// picture is IntroTexture.
constexpr int32_t RACE_TEXTURE_INTERFACE = 0;
constexpr int32_t RACE_TEXTURE_IN_GAME_ANIM = 1;
constexpr int32_t RACE_TEXTURE_SPEEDOMETER = 2;
constexpr int32_t RACE_TEXTURE_SPEEDOMETER_MASK = 3;
constexpr int32_t RACE_TEXTURE_CITY_ICON = 4;

// The bend signs in sign-kind order; kind k owns instances 3k to 3k + 2.
constexpr int32_t RACE_BEND_SIGN_KINDS = 12;
constexpr int32_t RACE_BEND_SIGN_INSTANCES = 3;
extern const char* const RACE_BEND_SIGN_NAMES[RACE_BEND_SIGN_KINDS];
// The hidden billboards of every kind in the root world, as the loader
// makes them.
class CGameControl;
void MakeBendSigns(CGameControl& race);

// The three sound banks and their sub-sound counts.
constexpr uint32_t RACE_GAME_SOUNDS = 84;
constexpr uint32_t RACE_AMBIENT_SOUNDS = 49;
constexpr uint32_t RACE_EFFECT_SOUNDS = 38;
// Game sounds that play once (loop count 0), as [first, last] ranges; the
// rest loop.
struct SRaceSoundRange
{
    uint32_t First, Last;
};
constexpr SRaceSoundRange RACE_ONE_SHOT_GAME_SOUNDS[] = {{0, 25}, {32, 40}, {69, 83}};
