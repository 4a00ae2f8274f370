// The settings setters and the values they derive: life rates, colour and
// size steps, the frame rate, cell sizes and the mode bits they replace.
#include "engine/world/ParticleSettings.h"

#include <gtest/gtest.h>

using namespace VELMOR;

TEST(ParticleSettings, LifeGivesItsRatesAndNoLifeDiesInTheFirstFrame)
{
    struct SCase
    {
        float Given, Life, Scaled, Reciprocal;
    };
    // Scaled is 65536 / Life: 65536 / 2 = 32768 and 65536 / 0.25 = 262144. The results are powers
    // of two, which a float holds exactly, so they can be compared without a tolerance. NaN must
    // end up at the shortest life as well, although each ordered comparison with it is false.
    const SCase cases[] = {
        {2, 2, 32768, 0.5f},
        {0.25f, 0.25f, 262144, 4},
        {0, 1.52587890625e-05f, 4294967296.0f, 4294967296.0f},
        {-3, 1.52587890625e-05f, 4294967296.0f, 4294967296.0f},
        // Shorter than 2^-16: the rates would overflow, so it is the shortest life.
        {1e-30f, 1.52587890625e-05f, 4294967296.0f, 4294967296.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.52587890625e-05f, 4294967296.0f, 4294967296.0f},
    };
    for (const SCase& c : cases)
    {
        SParticleSettings s;
        SetParticleSettingsLife(&s, c.Given);
        EXPECT_EQ(s.Life, c.Life) << c.Given;
        EXPECT_EQ(s.LifeScaled, c.Scaled) << c.Given;
        EXPECT_EQ(s.LifeReciprocal, c.Reciprocal) << c.Given;
        EXPECT_EQ(s.SizeSpan, 4); // spans untouched
        EXPECT_EQ(s.ColourSpan, 4);
    }

    // SetEmitterLife: the spans follow, and the rates step through the tables.
    SParticleSettings s;
    const uint32_t colours[] = {1, 2, 3};
    SetEmitterColorTable(&s, 3, colours, PARTICLE_KEEP_MODE);
    const float sizes[] = {1, 2, 3, 4, 5};
    SetEmitterSizeTable(&s, 5, sizes);
    // Unlike SetParticleSettingsLife above, this setter also moves the spans and works out the
    // rates from the tables already set: three colours have 2 steps, and 2 / 2 s = 1.
    SetEmitterLife(&s, 2);
    EXPECT_EQ(s.Life, 2);
    EXPECT_EQ(s.SizeSpan, 2);
    EXPECT_EQ(s.SizeRate, 2); // 4 steps in 2 s
    EXPECT_EQ(s.ColourSpan, 2);
    EXPECT_EQ(s.ColourSteps, 2);
    EXPECT_EQ(s.ColourRate, 1);
    EXPECT_EQ(s.EmissionFlags, SParticleSettings().EmissionFlags); // modes kept
    SetEmitterLife(&s, 0);
    EXPECT_EQ(s.ColourRate, PARTICLE_IDLE_RATE); // never infinite
    EXPECT_EQ(s.SizeRate, PARTICLE_IDLE_RATE);
    // A single colour leaves no step to take, so the rate is idle even with a proper life.
    SetEmitterColorTable(&s, 1, colours, PARTICLE_KEEP_MODE);
    SetEmitterLife(&s, 2);
    EXPECT_EQ(s.ColourRate, PARTICLE_IDLE_RATE);
}

TEST(ParticleSettings, ColourTableAndFadeTime)
{
    SParticleSettings s;
    const uint32_t grey[] = {0xFF808080, 0x00808080};
    SetEmitterColorTable(&s, 2, grey, int32_t(PARTICLE_COLOUR_SEQUENCE | PARTICLE_ALPHA_SEQUENCE));
    EXPECT_EQ(s.ColourCount, 2);
    EXPECT_EQ(s.ColourTable[0], 0xFF808080u);
    EXPECT_EQ(s.ColourTable[1], 0x00808080u);
    // The mode passed in does not contain PARTICLE_COLOUR_FADE; it is the default and survives,
    // because this setter replaces only the sequence, random and alpha bits.
    EXPECT_EQ(s.EmissionFlags & (PARTICLE_COLOUR_MODES | PARTICLE_ALPHA_SEQUENCE),
              PARTICLE_COLOUR_SEQUENCE | PARTICLE_COLOUR_FADE | PARTICLE_ALPHA_SEQUENCE);
    EXPECT_EQ(s.ColourRate, 0.25f); // one step over the default span of 4 s

    // More than the capacity: nothing changes, the mode bits neither.
    const SParticleSettings before = s;
    // The zeros differ from the greys held, so a partial copy before the count is rejected would
    // show in the first entry.
    uint32_t many[17] = {};
    SetEmitterColorTable(&s, 17, many, int32_t(PARTICLE_COLOUR_RANDOM));
    EXPECT_EQ(s.ColourCount, 2);
    EXPECT_EQ(s.ColourTable[0], 0xFF808080u);
    EXPECT_EQ(s.EmissionFlags, before.EmissionFlags);

    // Without colours only the mode and the rate change; a count of 0 is 1.
    SetEmitterColorTable(&s, 9, nullptr, int32_t(PARTICLE_COLOUR_RANDOM));
    // The 9 is ignored because there is no array to read from, while the new mode still replaces
    // the sequence and alpha bits.
    EXPECT_EQ(s.ColourCount, 2);
    EXPECT_EQ(s.EmissionFlags & (PARTICLE_COLOUR_MODES | PARTICLE_ALPHA_SEQUENCE),
              PARTICLE_COLOUR_RANDOM | PARTICLE_COLOUR_FADE);
    SetEmitterColorTable(&s, 0, grey, PARTICLE_KEEP_MODE);
    EXPECT_EQ(s.ColourCount, 1);
    // There is one step fewer than there are colours; raising the count from 0 to 1 first keeps
    // this from going below zero.
    EXPECT_EQ(s.ColourSteps, 0);
    EXPECT_EQ(s.ColourRate, PARTICLE_IDLE_RATE);

    struct SFade
    {
        uint32_t Count;
        float Span;
        int32_t Mode;
        float Rate;
        uint32_t Bits; // "FADE" and "SWITCH" afterwards
    };
    // The rate is (Count - 1) / Span: 2 / 2 = 1 for three colours, 4 / 2 = 2 for five. A mode of 0
    // clears both bits, whereas PARTICLE_KEEP_MODE leaves the default fade. With no span or no
    // step the rate is idle.
    const SFade fades[] = {
        {3, 2, int32_t(PARTICLE_COLOUR_SWITCH), 1, PARTICLE_COLOUR_SWITCH},
        {5, 2, 0, 2, 0},
        {5, 2, PARTICLE_KEEP_MODE, 2, PARTICLE_COLOUR_FADE},
        {5, 0, PARTICLE_KEEP_MODE, PARTICLE_IDLE_RATE, PARTICLE_COLOUR_FADE},
        {1, 2, PARTICLE_KEEP_MODE, PARTICLE_IDLE_RATE, PARTICLE_COLOUR_FADE},
    };
    for (const SFade& f : fades)
    {
        SParticleSettings t;
        // The table goes first, since the fade time takes its number of steps from it.
        SetEmitterColorTable(&t, f.Count, many, PARTICLE_KEEP_MODE);
        SetEmitterColorFadeTime(&t, f.Span, f.Mode);
        EXPECT_EQ(t.ColourSpan, f.Span);
        EXPECT_EQ(t.ColourRate, f.Rate) << f.Count << " " << f.Span;
        EXPECT_EQ(t.EmissionFlags & (PARTICLE_COLOUR_FADE | PARTICLE_COLOUR_SWITCH), f.Bits);
    }
}

TEST(ParticleSettings, SizeTableAndFadeTime)
{
    SParticleSettings s;
    SetEmitterSizeFadeTime(&s, 2);
    const float sizes[] = {1, 3, 5};
    SetEmitterSizeTable(&s, 3, sizes);
    EXPECT_EQ(s.SizeCount, 3);
    EXPECT_EQ(s.SizeTable[2], 5);
    EXPECT_EQ(s.SizeSteps, 2);
    // Two steps in 2 s. The default span of 4 s would have given 0.5, so the order of the two
    // setters does not matter here.
    EXPECT_EQ(s.SizeRate, 1); // the span set before is kept

    float many[17] = {};
    SetEmitterSizeTable(&s, 17, many);
    EXPECT_EQ(s.SizeCount, 3);
    EXPECT_EQ(s.SizeTable[2], 5);

    SetEmitterSizeTable(&s, 1, sizes);
    // This differs from the colour table, where a single entry gives PARTICLE_IDLE_RATE and not 0.
    EXPECT_EQ(s.SizeRate, 0); // one size: nothing to step through
    SetEmitterSizeTable(&s, 0, sizes);
    EXPECT_EQ(s.SizeCount, 1);
    SetEmitterSizeTable(&s, 2, sizes);
    SetEmitterSizeFadeTime(&s, 0);
    EXPECT_EQ(s.SizeRate, PARTICLE_IDLE_RATE);
    // A check for a span of 0 is not enough: 1 / 1e-44 is beyond the largest float, about 3.4e38.
    SetEmitterSizeFadeTime(&s, 1e-44f); // a rate that would be infinite
    EXPECT_EQ(s.SizeRate, PARTICLE_IDLE_RATE);
}

TEST(ParticleSettings, AtlasFramesAndSwitchTime)
{
    SParticleSettings s;
    SetEmitterTextureInfo(&s, 2, 4, 4, 1);
    EXPECT_EQ(s.Rows, 2);
    EXPECT_EQ(s.Columns, 4);
    EXPECT_EQ(s.FrameCount, 4);
    EXPECT_EQ(s.FirstFrame, 1);
    // The width of a cell comes from the columns, 1 / 4, and its height from the rows, 1 / 2.
    EXPECT_EQ(s.InvColumns, 0.25f);
    EXPECT_EQ(s.InvRows, 0.5f);
    EXPECT_FLOAT_EQ(s.FrameRate, 6); // three steps in the default 0.5 s

    // No rows or columns: cells of the whole texture, never infinite.
    SetEmitterTextureInfo(&s, 0, 0, 0, 0);
    EXPECT_EQ(s.InvColumns, 1);
    EXPECT_EQ(s.InvRows, 1);
    // No frames count like a single one. Taking 0 - 1 steps unchecked would give a negative or a
    // huge rate.
    EXPECT_EQ(s.FrameRate, PARTICLE_IDLE_RATE);

    struct SCase
    {
        uint16_t Frames;
        float Time;
        uint32_t Mode;
        float Rate;
    };
    // The rate is (Frames - 1) / Time, so 4 / 2 = 2. A time of 0 or close to it gives 0 here, not
    // the idle rate used for colours and sizes, while a negative time is divided as it is: 2 / -1
    // = -2.
    const SCase cases[] = {
        {1, 2, PARTICLE_FRAME_RANDOM, PARTICLE_IDLE_RATE},
        {5, 2, PARTICLE_FRAME_SEQUENCE, 2},
        {5, 0, PARTICLE_FRAME_RANDOM, 0}, // one frame for the whole life
        {3, 1e-8f, 0, 0},
        {3, -1, PARTICLE_FRAME_SEQUENCE, -2},
    };
    for (const SCase& c : cases)
    {
        SParticleSettings t;
        // Both mode bits are set beforehand, so the comparison below also proves that the old ones
        // are cleared.
        t.EmissionFlags |= PARTICLE_FRAME_MODES;
        SetEmitterTextureInfo(&t, 1, 1, c.Frames, 0);
        SetEmitterTextureSwitchTime(&t, c.Time, c.Mode);
        EXPECT_EQ(t.SwitchTime, c.Time);
        EXPECT_FLOAT_EQ(t.FrameRate, c.Rate) << c.Frames << " " << c.Time;
        EXPECT_EQ(t.EmissionFlags & PARTICLE_FRAME_MODES, c.Mode);
        // TextureInfo keeps the mode and the switch time.
        SetEmitterTextureInfo(&t, 1, 1, c.Frames, 0);
        EXPECT_EQ(t.EmissionFlags & PARTICLE_FRAME_MODES, c.Mode);
        // The same rate must come out whichever of the two setters runs last.
        EXPECT_FLOAT_EQ(t.FrameRate, c.Rate);
    }
}

TEST(ParticleSettings, RotationStartAngleLimitsAccelerationAndDepthWrite)
{
    // These settings pass through the whole test, so later checks build on earlier calls; t and u
    // start afresh.
    SParticleSettings s;
    EXPECT_EQ(s.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u);
    SetEmitterRotationSpeed(&s, 0); // the 10 held before turns rotation on
    EXPECT_NE(s.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u);
    // Cleared by hand so that the next call alone decides the flag; the speed it finds is the 0
    // just set.
    s.EmissionFlags &= ~PARTICLE_ROTATE_PARTICLES;
    SetEmitterRotationSpeed(&s, 40); // 0 before: stays off
    EXPECT_EQ(s.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u);
    EXPECT_EQ(s.RotationSpeed, 40);

    SParticleSettings t;
    // With no speed, the angle alone decides about rotation: 0 leaves it off, 30 turns it on. The
    // last argument asks for a random angle, and false sets PARTICLE_FIXED_ANGLE.
    t.RotationSpeed = 0;
    SetEmitterStartAngle(&t, 0, false);
    EXPECT_EQ(t.EmissionFlags & (PARTICLE_ROTATE_PARTICLES | PARTICLE_FIXED_ANGLE), PARTICLE_FIXED_ANGLE);
    SetEmitterStartAngle(&t, 30, true);
    EXPECT_EQ(t.StartAngle, 30);
    EXPECT_EQ(t.EmissionFlags & (PARTICLE_ROTATE_PARTICLES | PARTICLE_FIXED_ANGLE),
              PARTICLE_ROTATE_PARTICLES);
    SParticleSettings u; // rotating already: a start angle adds nothing
    SetEmitterStartAngle(&u, 30, true);
    EXPECT_EQ(u.EmissionFlags & PARTICLE_ROTATE_PARTICLES, 0u);

    SetEmitterEmissionLimit(&s, 600, 300, PARTICLE_ONE_SINGLE_SHOOT);
    EXPECT_EQ(s.EmissionCap, 600);
    EXPECT_EQ(s.AliveLimit, 300);
    EXPECT_EQ(s.EmissionFlags & (PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT),
              PARTICLE_ONE_SINGLE_SHOOT);
    SetEmitterEmissionLimit(&s, 1, 2, PARTICLE_CONTINUOUS_SHOOT);
    EXPECT_EQ(s.EmissionFlags & (PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT),
              PARTICLE_CONTINUOUS_SHOOT);
    // A mode of 0 clears both bits; it does not keep the previous choice.
    SetEmitterEmissionLimit(&s, 1, 2, 0);
    EXPECT_EQ(s.EmissionFlags & (PARTICLE_ONE_SINGLE_SHOOT | PARTICLE_CONTINUOUS_SHOOT), 0u);

    // An acceleration of 0.0005 counts as none: its reciprocal is 0, not 2000, while Acceleration
    // keeps the value given.
    for (auto [a, reciprocal] : {std::pair{-2.0f, -0.5f}, {4.0f, 0.25f}, {0.0005f, 0.0f}, {0.0f, 0.0f}})
    {
        SetEmitterAcceleration(&s, a);
        EXPECT_EQ(s.Acceleration, a);
        EXPECT_EQ(s.AccelerationReciprocal, reciprocal) << a;
    }

    SetEmitterDepthWrite(&s, false);
    // The whole word is compared, so none of the setters called before may have touched
    // RenderFlags.
    EXPECT_EQ(s.RenderFlags, PARTICLE_BLEND_BLEND | PARTICLE_RENDER_NO_DEPTH_WRITE);
    SetEmitterDepthWrite(&s, true);
    EXPECT_EQ(s.RenderFlags, PARTICLE_BLEND_BLEND);
}
