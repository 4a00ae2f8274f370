/*
 * Pins down the plain data behind particle emitters: the values of a fresh settings record, what a
 * copy of it owns, and the keyword tables that name its flag bits. No manager or device is needed.
 */
#include "engine/world/ParticleTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace VELMOR;

TEST(ParticleTypesTest, DefaultSettingsHoldTheDocumentedRecord)
{
    const SParticleSettings s;
    EXPECT_STREQ(s.Name, "Default");
    // Written as numbers and not as flag names, so that a change to a flag's value is noticed here
    // too.
    EXPECT_EQ(s.EmissionFlags, 0x10u | 0x20u | 0x1000u | 0x2000u);
    EXPECT_EQ(s.RenderFlags, 8u);
    EXPECT_EQ(s.ConeAngle, 10.0f);
    EXPECT_EQ(s.RateMin, 10.0f);
    EXPECT_EQ(s.RateMax, 10.0f);
    EXPECT_EQ(s.SpeedMin, 1.0f);
    EXPECT_EQ(s.SpeedMax, 1.0f);
    EXPECT_EQ(s.ShapeSize, 1.0f);
    EXPECT_EQ(s.ShapeLength, 0.0f);
    EXPECT_EQ(s.AliveLimit, 128);
    EXPECT_EQ(s.EmissionCap, 128);
    EXPECT_EQ(s.TimeScale, 1.0f);
    EXPECT_EQ(s.ShaderKind, 5);
    EXPECT_EQ(s.Rows, 1);
    EXPECT_EQ(s.Columns, 1);
    EXPECT_EQ(s.FrameCount, 1);
    EXPECT_EQ(s.FirstFrame, 0);
    EXPECT_EQ(s.InvColumns, 1.0f);
    EXPECT_EQ(s.InvRows, 1.0f);
    EXPECT_EQ(s.Texture, nullptr);
    EXPECT_EQ(s.SizeCount, 2);
    EXPECT_EQ(s.ColourCount, 2);
    EXPECT_EQ(s.SizeCapacity, 16);
    EXPECT_EQ(s.ColourCapacity, 16);
    EXPECT_EQ(s.Life, 4.0f);
    // The derived fields must match Life and SizeSpan, both 4: 65536 / 4 = 16384 units a second,
    // and 1 / 4 = 0.25 for the reciprocal and the size rate.
    EXPECT_EQ(s.LifeScaled, 65536.0f / 4.0f);
    EXPECT_EQ(s.LifeReciprocal, 0.25f);
    EXPECT_EQ(s.RotationSpeed, 10.0f);
    EXPECT_EQ(s.SizeSpan, 4.0f);
    EXPECT_EQ(s.SizeRate, 0.25f);
    EXPECT_EQ(s.FrameRate, 0.0001f);
    EXPECT_EQ(s.SwitchTime, 0.5f);
    // The table pointers aim at arrays inside the same record, so moving its bytes elsewhere would
    // leave them aimed at the old one.
    EXPECT_EQ(s.SizeTable, s.SizeStorage);
    EXPECT_EQ(s.ColourTable, s.ColourStorage);
    EXPECT_EQ(s.SizeTable[0], 1.0f);
    EXPECT_EQ(s.SizeTable[1], 1.0f);
    EXPECT_EQ(s.ColourTable[0], 0xFFFFFFFFu);
    EXPECT_EQ(s.ColourTable[1], 0x00FFFFFFu);
}

// A plain memberwise copy would keep pointers into the source's arrays; the copy has to aim them
// at its own storage and still carry the values over.
TEST(ParticleTypesTest, CopiedSettingsOwnTheirTables)
{
    SParticleSettings s;
    s.SizeTable[0] = 3.0f;
    s.ColourTable[1] = 0x12345678u;
    s.ColourCount = 3;
    std::unique_ptr<SParticleSettings> copy(CopyParticleSettings(s));
    EXPECT_EQ(copy->SizeTable, copy->SizeStorage);
    EXPECT_EQ(copy->ColourTable, copy->ColourStorage);
    EXPECT_EQ(copy->SizeTable[0], 3.0f);
    EXPECT_EQ(copy->ColourTable[1], 0x12345678u);
    EXPECT_EQ(copy->ColourCount, 3);
    // Writing to the source after the copy shows any sharing that equal values alone would hide.
    s.SizeTable[0] = 5.0f;
    EXPECT_EQ(copy->SizeTable[0], 3.0f);
}

// Entries are compared by address, so each is skipped only against itself and a repeated keyword
// or bit still fails.
TEST(ParticleTypesTest, KeywordTablesNameDistinctBits)
{
    for (const SParticleFlagName& a : PARTICLE_EMISSION_FLAG_NAMES)
        for (const SParticleFlagName& b : PARTICLE_EMISSION_FLAG_NAMES)
            if (&a != &b)
            {
                EXPECT_STRNE(a.Keyword, b.Keyword);
                EXPECT_NE(a.Bit, b.Bit);
            }
    uint32_t blend = 0;
    for (const SParticleFlagName& f : PARTICLE_RENDER_FLAG_NAMES)
        blend |= f.Bit;
    // Equality catches both a blend bit without a keyword and a keyword whose bit lies outside the
    // mask.
    EXPECT_EQ(blend, PARTICLE_BLEND_MASK);
}
