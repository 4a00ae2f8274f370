/*
 * Fills an emitter's settings record with one of eleven built-in effects. Each effect is a
 * constexpr row of numbers, and the Init functions pass their row to ApplyPreset, the one place
 * that writes the record. Plain values are stored directly, while rotation, start angle, colours,
 * depth write, texture frames and life go through setter functions. Flag words are merged with
 * what the record already holds, so the starting settings affect the result.
 */
#include "engine/world/ParticlePresets.h"

#include "engine/world/ParticleSettings.h"

namespace VELMOR
{
namespace
{

// Array room in a row. RAIN_DROP fills all eight colours, and a row that lists more does not
// compile. The count beside the array is a separate value, so it has to change together with the
// list.
constexpr uint32_t MAX_PRESET_COLOURS = 8;
// WATER_VAPOR_OVER is the one row that fills all five.
constexpr uint32_t MAX_PRESET_SIZES = 5;

// What one preset sets; everything else keeps the template's value.
struct SPreset
{
    float Life;
    float RateMin, RateMax;
    uint16_t EmissionCap, AliveLimit;
    float SpeedMin, SpeedMax;
    float ConeAngle;
    float Gravity;
    float ShapeSize, ShapeLength;
    float RotationSpeed;
    bool RandomStartAngle;
    float DriftX, DriftZ;
    uint32_t EmissionFlags; // besides the common ones
    uint32_t Blend;
    uint8_t Glow, PostDraw;
    uint32_t RenderFlags; // besides the blend and no depth write
    float LineWidth;
    uint32_t ColourMode; // PARTICLE_COLOUR_SEQUENCE or PARTICLE_COLOUR_RANDOM
    bool Fade;           // colours blend; false: neither "FADE" nor "SWITCH"
    uint32_t ColourCount;
    uint32_t Colours[MAX_PRESET_COLOURS];
    uint32_t SizeCount;
    float Sizes[MAX_PRESET_SIZES];
    float SizeScalerMin, SizeScalerMax;
    uint16_t Rows, Columns, Frames;
    uint32_t FrameMode;
};

constexpr uint32_t SEQUENCE = PARTICLE_COLOUR_SEQUENCE;
constexpr uint32_t RANDOM = PARTICLE_COLOUR_RANDOM;
constexpr uint32_t CONE = PARTICLE_RANDOM_CONE;
constexpr uint32_t TRAIL = PARTICLE_TRAIL;
constexpr uint32_t LINES = PARTICLE_LINES;
constexpr uint32_t FRAMES_RANDOM = PARTICLE_FRAME_RANDOM;
constexpr uint32_t RAIN = PARTICLE_RENDER_CAMERA_LINES | PARTICLE_RENDER_RAIN;
constexpr uint32_t ADDITIVE = PARTICLE_BLEND_ADDITIVE, COLOR = PARTICLE_BLEND_COLOR,
                   BLEND = PARTICLE_BLEND_BLEND;

// clang-format off
// Emission: life, rate, cap, alive limit, speed, cone, gravity, shape size and
// length, rotation, random start, drift x and z, flags.
// Look: blend, glow, post draw, render flags, line width; colour mode, fade,
// colours; sizes, size scaler; rows, columns, frames, frame mode.
constexpr SPreset SPARK = {
    0.2f, 300, 300, 600, 1024, 7, 15, 30, 0.1f, 0.05f, 0.01f, 0, false, 0, 0, CONE | TRAIL,
    COLOR, 1, 0, 0, 1, SEQUENCE, true, 3, {0xFFFF6666, 0xFFFF6666, 0x00000000},
    4, {0.15f, 0.15f, 0.15f, 0.15f}, 1, 2, 1, 1, 1, FRAMES_RANDOM};
// Values are matched to fields by position alone. Here 150, 150 is the rate range, 200 the
// emission cap and 512 the alive limit; leaving one value out would shift the rest into the wrong
// fields.
constexpr SPreset SLIP_STREAM = {
    0.75f, 150, 150, 200, 512, 1, 1, 0, 0, 0, 0.1f, 0, false, 0, 0, CONE | TRAIL | LINES,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 4, {0x60204060, 0x60204060, 0x2F204060, 0x00000000},
    3, {0.6f, 1, 1}, 2, 2, 1, 1, 1, 0};
// Shares its colours and sizes with SLIP_STREAM. Among the differences are additive blending, post
// draw, a rate of 512 and a shape length of 12 instead of 0.1.
constexpr SPreset POWER_DRIFT = {
    0.75f, 512, 512, 1024, 1024, 1, 1, 0, 2, 0, 12, 0, false, 0, 0, CONE | TRAIL | LINES,
    ADDITIVE, 0, 1, 0, 1, SEQUENCE, true, 4, {0x60204060, 0x60204060, 0x2F204060, 0x00000000},
    3, {0.6f, 1, 1}, 2, 2, 1, 1, 1, 0};
// Two rows by two columns give the four frames. The three numbers are passed on separately, so
// another sheet layout needs all of them changed.
constexpr SPreset SMOKE = {
    1, 50, 70, 400, 1024, 1, 1, 360, -0.1f, 0.05f, 0.01f, 70, true, 0.2f, 0.2f, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 2, {0xFFA0A0A0, 0x00FFFFFF},
    3, {0.3f, 0.6f, 0.9f}, 1, 4, 2, 2, 4, FRAMES_RANDOM};
// The top byte of the colours runs 00, 30, 10, 00, so the sequence starts and ends at zero there
// and peaks at the second entry.
constexpr SPreset WATER_FOAM = {
    1.5f, 50, 70, 400, 1024, 1, 2, 360, -0.1f, 0.05f, 0.01f, 70, true, 0, 0, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 4, {0x00FFFFFF, 0x30FFFFFF, 0x10456F50, 0x00759F80},
    4, {0.7f, 0.6f, 0.5f, 0.25f}, 2, 4, 1, 1, 1, FRAMES_RANDOM};
constexpr SPreset SMOKE_DIRT = {
    1, 5, 10, 256, 512, 1, 1, 360, -0.1f, 0.05f, 0.01f, 70, true, 0.2f, 0.2f, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 2, {0xA0E2BCA5, 0x00E2BCA5},
    3, {0.4f, 0.6f, 1}, 1, 6, 1, 2, 2, FRAMES_RANDOM};
constexpr SPreset WATER_VAPOR = {
    0.5f, 100, 100, 400, 1024, 0, 0.5f, 360, 0.03f, 0.05f, 0.01f, 10, true, 0.2f, 0.2f, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 4, {0x8FE0E0E0, 0x2FE0E0F0, 0x0FF0F0F0, 0x00FFFFFF},
    4, {0.1f, 0.3f, 0.45f, 0.45f}, 1, 1, 2, 2, 4, FRAMES_RANDOM};
constexpr SPreset WATER_VAPOR_OVER = {
    0.75f, 20, 40, 400, 1024, 0, 0.5f, 360, 0, 0.05f, 0.01f, 1, true, 0.05f, 0.05f, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 4, {0x1FFFFFFF, 0x10FFFFFF, 0x08FFFFFF, 0x00FFFFFF},
    5, {1, 2, 3, 4, 4}, 0.5f, 0.5f, 2, 2, 4, FRAMES_RANDOM};
// The colours are a set to choose from at random, not a sequence, so none of them ends at a zero
// top byte as the sequence rows do.
constexpr SPreset DEBRIS = {
    1, 100, 100, 256, 512, 5, 8, 60, 1, 0.05f, 0.01f, 0, true, 0, 0, CONE,
    BLEND, 0, 0, 0, 1, RANDOM, true, 3, {0xFFFF6666, 0xFF606666, 0xFF802222},
    2, {0.1f, 0}, 1, 2, 1, 1, 1, FRAMES_RANDOM};
constexpr SPreset WATER_SPLASH = {
    1, 100, 100, 600, 1024, 5, 8, 60, 10, 0.05f, 0.01f, 310, true, 0, 0, TRAIL,
    BLEND, 0, 0, 0, 1, SEQUENCE, true, 3, {0x8FFFFFFF, 0x8FFFFFFF, 0x00FFFFFF},
    2, {0.1f, 0.1f}, 1, 2, 1, 1, 1, FRAMES_RANDOM};
// The one row with render flags of its own, and with a line width other than 1.
constexpr SPreset RAIN_DROP = {
    0.4f, 1024, 1024, 1024, 1024, 130, 370, 0, 0, 70, 0, 0, false, 0, 0, TRAIL | LINES | PARTICLE_PLANE_QUAD,
    BLEND, 0, 0, RAIN, 0.02f, RANDOM, false, 8,
    {0x2FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF, 0x2FFFFFFF},
    2, {12, 12}, 1, 0.7f, 1, 1, 1, FRAMES_RANDOM};
// clang-format on

void ApplyPreset(SParticleSettings* s, const SPreset& p, uint32_t extraFlags = 0)
{
    s->RateMin = p.RateMin;
    s->RateMax = p.RateMax;
    s->EmissionCap = p.EmissionCap;
    s->AliveLimit = p.AliveLimit;
    s->SpeedMin = p.SpeedMin;
    s->SpeedMax = p.SpeedMax;
    s->ConeAngle = p.ConeAngle;
    s->Gravity = p.Gravity;
    s->ShapeSize = p.ShapeSize;
    s->ShapeLength = p.ShapeLength;
    s->TangentSpeed = 0;
    s->Acceleration = 0;
    // Kept at zero together with Acceleration, the same pair that the script's SetAcceleration
    // stores for a zero argument.
    s->AccelerationReciprocal = 0;
    s->Drift[0] = p.DriftX;
    s->Drift[1] = 0;
    s->Drift[2] = p.DriftZ;
    // Bits are added to those already in the record, and the circle bit is masked out last, so it
    // goes even if the record held it. Other bits stay: settings that held SLIP_STREAM before keep
    // PARTICLE_LINES here when SMOKE is applied.
    s->EmissionFlags =
        (s->EmissionFlags | PARTICLE_CONTINUOUS_SHOOT | PARTICLE_PLANE_DISC | p.EmissionFlags | extraFlags) &
        ~PARTICLE_PLANE_CIRCLE;
    // The old blend is cleared first, otherwise its bits would mix with the new one. Render flags
    // outside the mask survive.
    s->RenderFlags = (s->RenderFlags & ~PARTICLE_BLEND_MASK) | p.Blend | p.RenderFlags;
    s->Glow = p.Glow;
    s->PostDraw = p.PostDraw;
    s->LineWidth = p.LineWidth;

    SetEmitterRotationSpeed(s, p.RotationSpeed);
    SetEmitterStartAngle(s, 0, p.RandomStartAngle);
    SetEmitterColorTable(s, p.ColourCount, p.Colours, int32_t(p.ColourMode));
    // Follows the colour table call, so it overrides whatever fade bits that call leaves.
    if (p.Fade)
        s->EmissionFlags |= PARTICLE_COLOUR_FADE;
    else
        s->EmissionFlags &= ~(PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH);
    // A record with less room keeps its old sizes.
    if (p.SizeCount <= s->SizeCapacity)
    {
        // Count and values change together under the capacity test. Five sizes for a record with
        // room for four leave both as they were, so the count never runs past the table.
        s->SizeCount = uint8_t(p.SizeCount);
        for (uint32_t i = 0; i < p.SizeCount; ++i)
            s->SizeTable[i] = p.Sizes[i];
    }
    SetEmitterDepthWrite(s, false);
    SetEmitterTextureInfo(s, p.Rows, p.Columns, p.Frames, 0);
    SetEmitterTextureSwitchTime(s, 0, p.FrameMode);
    s->SizeScalerMin = p.SizeScalerMin;
    s->SizeScalerMax = p.SizeScalerMax;
    SetEmitterLife(s, p.Life);
}

} // namespace

void InitSparkEmitter(SParticleSettings* settings, uint32_t kind)
{
    // The mask lets just the line bit of kind through; other bits would otherwise end up in the
    // emission flags. It needs no translation because SPARK_KIND_LINES is PARTICLE_LINES itself.
    ApplyPreset(settings, SPARK, kind & SPARK_KIND_LINES);
}

void InitSlipStreamEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, SLIP_STREAM);
}

void InitPowerDriftEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, POWER_DRIFT);
}

void InitSmokeEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, SMOKE);
}

void InitWaterFoamEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, WATER_FOAM);
}

void InitSmokeDirtEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, SMOKE_DIRT);
}

void InitWaterVaporEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, WATER_VAPOR);
}

void InitWaterVaporOverEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, WATER_VAPOR_OVER);
}

void InitDebrisEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, DEBRIS);
}

void InitWaterSplashEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, WATER_SPLASH);
}

void InitRainDropEmitter(SParticleSettings* settings)
{
    ApplyPreset(settings, RAIN_DROP);
}

} // namespace VELMOR
