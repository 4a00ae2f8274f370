/*
 * Stores an emitter's settings and recomputes the values derived from them, so that the simulation
 * can read rates and reciprocals instead of dividing for each particle. Every setter writes
 * straight into the given record and replaces only its own group of flag bits. Life, table count
 * and span feed one another: a new life also becomes the span of the size and colour tables, and a
 * new table count rebuilds the matching rate from the span already stored. A later fade-time call
 * therefore overrides the span that SetEmitterLife put in.
 */
#include "engine/world/ParticleSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{

constexpr uint32_t COLOUR_TABLE_MODES =
    PARTICLE_COLOUR_RANDOM | PARTICLE_COLOUR_SEQUENCE | PARTICLE_ALPHA_SEQUENCE;
constexpr uint32_t COLOUR_FADE_MODES = PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH;
constexpr uint32_t SHOOT_MODES = PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT;

// Bits outside the mask are dropped from the new value, so a caller cannot disturb other flags:
// flags 0x19 with mask 0x98 and bits 0x81 become 0x81, where the low 1 is the old one.
void ReplaceBits(uint32_t& flags, uint32_t mask, uint32_t bits)
{
    flags = (flags & ~mask) | (bits & mask);
}

// Steps per second through a table of steps + 1 entries over the span; the
// idle rate when the span is 0, or so short that the rate would not be finite.
float StepRate(float span, float steps)
{
    // The duration of one step: a span of 2 with 4 steps gives 0.5, hence a rate of 2 steps per
    // second.
    const float q = span / steps;
    const float rate = 1.0f / q;
    return q == 0.0f || !std::isfinite(rate) ? PARTICLE_IDLE_RATE : rate;
}

void UpdateColourRate(SParticleSettings* s)
{
    // An empty table counts as one entry, which keeps the step count from becoming -1.
    if (s->ColourCount == 0)
        s->ColourCount = 1;
    s->ColourSteps = float(s->ColourCount - 1);
    s->ColourRate = s->ColourCount >= 2 ? StepRate(s->ColourSpan, s->ColourSteps) : PARTICLE_IDLE_RATE;
}

} // namespace

void SetParticleSettingsLife(SParticleSettings* settings, float life)
{
    // Lives under 2^-16 would make the derived values overflow; they die in
    // the first frame like the shortest life does.
    if (life > 0.0f && life >= PARTICLE_SHORTEST_LIFE)
    {
        settings->Life = life;
        settings->LifeScaled = 65536.0f / life;
        settings->LifeReciprocal = 1.0f / life;
    }
    else
    {
        settings->Life = PARTICLE_SHORTEST_LIFE;
        settings->LifeScaled = PARTICLE_SHORTEST_LIFE_RATE;
        settings->LifeReciprocal = PARTICLE_SHORTEST_LIFE_RATE;
    }
}

void SetEmitterLife(SParticleSettings* settings, float life)
{
    SetParticleSettingsLife(settings, life);
    // Gets the life as passed in, not the clamped one, so a life of 0 leaves a span of 0 and
    // StepRate falls back to the idle rate.
    SetEmitterSizeFadeTime(settings, life);
    if (settings->ColourCount == 0)
        settings->ColourCount = 1;
    settings->ColourSpan = life;
    settings->ColourSteps = float(settings->ColourCount - 1);
    // Five colours over a life of 2 give 4 / 2 = 2 steps per second. A life of 0 makes this
    // infinite or NaN, which the test below turns into the idle rate.
    const float rate = settings->ColourSteps / life;
    settings->ColourRate =
        settings->ColourCount < 2 || rate == 0.0f || !std::isfinite(rate) ? PARTICLE_IDLE_RATE : rate;
}

void SetEmitterColorTable(SParticleSettings* settings, uint32_t count, const uint32_t* colours, int32_t mode)
{
    // Null colours keep the table and its count; the mode and the rate are still updated.
    if (colours)
    {
        // Leaves before the mode is touched, so a rejected table changes no flag either.
        if (count > settings->ColourCapacity)
            return;
        settings->ColourCount = uint8_t(count);
        if (count)
            std::memcpy(settings->ColourTable, colours, count * sizeof *colours);
    }
    if (mode != PARTICLE_KEEP_MODE)
        ReplaceBits(settings->EmissionFlags, COLOUR_TABLE_MODES, uint32_t(mode));
    UpdateColourRate(settings);
}

void SetEmitterColorFadeTime(SParticleSettings* settings, float span, int32_t mode)
{
    settings->ColourSpan = span;
    UpdateColourRate(settings);
    if (mode != PARTICLE_KEEP_MODE)
        ReplaceBits(settings->EmissionFlags, COLOUR_FADE_MODES, uint32_t(mode));
}

void SetEmitterSizeTable(SParticleSettings* settings, uint32_t count, const float* sizes)
{
    if (count > settings->SizeCapacity)
        return;
    settings->SizeCount = uint8_t(count);
    if (count)
        std::memcpy(settings->SizeTable, sizes, count * sizeof *sizes);
    // The count has changed, so the rate is derived again from the span already held.
    SetEmitterSizeFadeTime(settings, settings->SizeSpan);
}

void SetEmitterSizeFadeTime(SParticleSettings* settings, float span)
{
    if (settings->SizeCount == 0)
        settings->SizeCount = 1;
    settings->SizeSpan = span;
    settings->SizeSteps = float(settings->SizeCount - 1);
    // A single size has nothing to step through and gets a rate of 0, unlike a single colour,
    // which gets the idle rate.
    settings->SizeRate = settings->SizeCount >= 2 ? StepRate(span, settings->SizeSteps) : 0.0f;
}

void SetEmitterAcceleration(SParticleSettings* settings, float acceleration)
{
    settings->Acceleration = acceleration;
    // Accelerations within 0.001 of zero get a reciprocal of 0 rather than a huge or infinite one.
    settings->AccelerationReciprocal = std::fabs(acceleration) > 0.001f ? 1.0f / acceleration : 0.0f;
}

void SetEmitterTextureInfo(SParticleSettings* settings, uint16_t rows, uint16_t columns, uint16_t frames,
                           uint16_t firstFrame)
{
    settings->Rows = rows;
    settings->Columns = columns;
    settings->FrameCount = frames;
    settings->FirstFrame = firstFrame;
    // The simulation treats 0 cells as 1: so do the cell sizes, never infinite.
    settings->InvColumns = 1.0f / float(std::max<uint16_t>(columns, 1));
    settings->InvRows = 1.0f / float(std::max<uint16_t>(rows, 1));
    // A new frame count changes the frame rate; passing the current mode bits back in leaves them
    // as they are.
    SetEmitterTextureSwitchTime(settings, settings->SwitchTime,
                                settings->EmissionFlags & PARTICLE_FRAME_MODES);
}

void SetEmitterTextureSwitchTime(SParticleSettings* settings, float time, uint32_t mode)
{
    settings->SwitchTime = time;
    if (settings->FrameCount < 2)
        settings->FrameRate = PARTICLE_IDLE_RATE;
    else
    {
        // A time of 1.5 over 4 frames is 0.5 per frame change, so the rate is 2. Steps shorter
        // than 1e-7 give 0, which holds the first frame.
        const float q = time / float(settings->FrameCount - 1);
        settings->FrameRate = std::fabs(q) >= 1e-7f ? 1.0f / q : 0.0f;
    }
    ReplaceBits(settings->EmissionFlags, PARTICLE_FRAME_MODES, mode);
}

void SetEmitterStartAngle(SParticleSettings* settings, float angle, bool random)
{
    settings->StartAngle = angle;
    if (settings->RotationSpeed == 0.0f && angle != 0.0f)
        settings->EmissionFlags |= PARTICLE_ROTATE_PARTICLES;
    if (random)
        settings->EmissionFlags &= ~PARTICLE_FIXED_ANGLE;
    else
        settings->EmissionFlags |= PARTICLE_FIXED_ANGLE;
}

void SetEmitterRotationSpeed(SParticleSettings* settings, float speed)
{
    if (settings->RotationSpeed != 0.0f)
        settings->EmissionFlags |= PARTICLE_ROTATE_PARTICLES;
    settings->RotationSpeed = speed;
}

void SetEmitterEmissionLimit(SParticleSettings* settings, uint16_t emissionCap, uint16_t aliveLimit,
                             uint32_t mode)
{
    settings->EmissionCap = emissionCap;
    settings->AliveLimit = aliveLimit;
    ReplaceBits(settings->EmissionFlags, SHOOT_MODES, mode);
}

void SetEmitterDepthWrite(SParticleSettings* settings, bool on)
{
    if (on)
        settings->RenderFlags &= ~PARTICLE_RENDER_NO_DEPTH_WRITE;
    else
        settings->RenderFlags |= PARTICLE_RENDER_NO_DEPTH_WRITE;
}

} // namespace VELMOR
