/*
 * Pins down the vertex and pixel shader name tables and the selection table that turns a kind, a
 * pass and a vertex format into the format, vertex shader and pixel shader to use.
 * BuildShaderSelectionTable expands the compact list from GetShaderSelectionList into a flat
 * table, and ReadShaderSelection looks answers up in it. The value 255 ends a level in the list
 * and means "no entry" in an answer. The Selection fixture builds a new table for each test, and
 * the last test asks a renderer on the null backend the same questions.
 */
#include "engine/render/ShaderTables.h"
#include "engine/render/Render.h"
#include "engine/render/Shaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace VELMOR;

namespace
{
struct Selection : ::testing::Test
{
    // Sized in full before SetUp, because the builder writes through a bare pointer.
    std::vector<uint8_t> Table = std::vector<uint8_t>(SELECTION_TABLE_BYTES);
    void SetUp() override { BuildShaderSelectionTable(GetShaderSelectionList(), Table.data()); }
    SShaderSelection At(uint32_t k, uint32_t p, uint32_t f)
    {
        return ReadShaderSelection(Table.data(), k, p, f);
    }
};

// One query with its expected answer. WantFormat is the format of the entry that answered, which
// may differ from the one asked for; Why is printed when a check fails.
struct Case
{
    uint32_t Kind, Pass, Format;
    uint8_t WantFormat, WantVs, WantPs;
    const char* Why;
};
} // namespace

TEST(ShaderTables, TablesHoldEveryRowAndEndWithAnEmptyName)
{
    uint32_t vs = 0, ps = 0;
    // The empty name is the only end mark, so a table without it would send this loop past its
    // last row.
    while (SHADER_TABLE_VS[vs].Name[0])
        ++vs;
    while (SHADER_TABLE_PS[ps].Name[0])
        ++ps;
    EXPECT_EQ(vs, 74u);
    EXPECT_EQ(ps, 114u);
    // The cast turns a negative slot into a huge number, so one comparison checks both ends of the
    // range.
    for (uint32_t i = 0; i < vs; ++i)
        EXPECT_LT(uint32_t(SHADER_TABLE_VS[i].Slot), VERTEX_SHADER_SLOTS) << SHADER_TABLE_VS[i].Name;
    for (uint32_t i = 0; i < ps; ++i)
        EXPECT_LT(uint32_t(SHADER_TABLE_PS[i].Slot), PIXEL_SHADER_SLOTS) << SHADER_TABLE_PS[i].Name;
    EXPECT_STREQ(SHADER_TABLE_VS[1].Name, "PassThroughPassPos_P_t1");
    EXPECT_EQ(SHADER_TABLE_VS[1].Slot, 80);
    EXPECT_EQ(SHADER_TABLE_VS[1].Format, 4);
}

TEST(ShaderTables, PixelShaderEntryBySlot)
{
    ASSERT_NE(FindPixelShaderRow(121), nullptr);
    EXPECT_STREQ(FindPixelShaderRow(121)->Name, "PostColorCombine");
    EXPECT_STREQ(FindPixelShaderRow(140)->Name, "BackgroundDeformer");
    // A slot that no row names gives null, and so does slot 0.
    EXPECT_EQ(FindPixelShaderRow(200), nullptr);
    EXPECT_EQ(FindPixelShaderRow(0), nullptr);
}

TEST(ShaderTables, ListLayoutEndsEachLevelWith255)
{
    const uint8_t* list = GetShaderSelectionList();
    EXPECT_EQ(list[0], 0);                                     // kind 0 first
    EXPECT_EQ(list[1], 0);                                     // its pass 0
    // The kind byte, the pass byte and five entries of three bytes fill 0 to 16, so the end mark
    // is at 17.
    EXPECT_EQ(list[1 + 1 + 5 * 3], SELECTION_END);             // after its five entries
    // Kind blocks have a fixed size, so block n starts at n * SELECTION_KIND_BYTES and the final
    // mark follows block 27.
    EXPECT_EQ(list[28 * SELECTION_KIND_BYTES], SELECTION_END); // after the 28 kinds
    EXPECT_EQ(list[SELECTION_KIND_BYTES], 25);                 // the second block is kind 25
}

TEST_F(Selection, QueriesFollowTheListAndItsEquivalences)
{
    // Entries are stored in list order, both at their own format and at the formats in their
    // equivalence columns, and the last store wins. For kind 4, pass 4, the entry 3:13/35 is lost
    // at format 3 to the later 10:14/36 but survives at format 2.
    const Case cases[] = {
        {0, 4, 0, 1, 14, 36, "format 0 is equivalent to format 1"},
        {0, 4, 1, 1, 14, 36, "explicit"},
        {12, 0, 1, 255, 255, 255, "kind 12 is not in the list"},
        {0, 3, 1, 255, 255, 255, "kind 0 has no pass 3"},
        {24, 0, 1, 1, 5, 16, "the second kind-24 block wins"},
        {24, 0, 3, 3, 5, 16, "only the second kind-24 block has format 3"},
        {24, 2, 1, 1, 67, 116, "pass 2 comes from the first kind-24 block only"},
        // Later entries overwrite explicit ones through their equivalence columns:
        {0, 1, 3, 12, 2, 6, "12's columns hold 3, after the explicit 3:4/7"},
        {0, 1, 2, 3, 4, 7, "3's column 1 holds 2"},
        {0, 0, 3, 10, 0, 5, "8, 3, 14 and 10 all store at 3; 10 is last"},
        {4, 4, 3, 10, 14, 36, "the explicit 3:13/35 is overwritten"},
        {4, 4, 2, 3, 13, 35, "but its column-1 twin 2 keeps it"},
        {11, 1, 11, 12, 59, 80, "12's column 1"},
        {19, 0, 7, 8, 0, 1, "8's column 1"},
    };
    for (const Case& c : cases)
    {
        const SShaderSelection s = At(c.Kind, c.Pass, c.Format);
        EXPECT_EQ(s.Format, c.WantFormat) << c.Why;
        EXPECT_EQ(s.VertexShader, c.WantVs) << c.Why;
        EXPECT_EQ(s.PixelShader, c.WantPs) << c.Why;
    }
    // A kind past the table must answer "no entry" and not read beyond the buffer.
    EXPECT_EQ(At(31, 0, 0).Format, 255); // beyond the table
}

TEST_F(Selection, RebuildingGivesTheSameTable)
{
    std::vector<uint8_t> again(SELECTION_TABLE_BYTES);
    // The result depends on the list alone, so a second build matches byte for byte.
    BuildShaderSelectionTable(GetShaderSelectionList(), again.data());
    EXPECT_EQ(again, Table);
    // The list itself stays as written.
    EXPECT_EQ(GetShaderSelectionList()[SELECTION_KIND_BYTES], 25);
}

TEST(ShaderTables, RendererAnswersFromItsBuiltTable)
{
    std::unique_ptr<CRender> render(CreateRender(nullptr, nullptr, plat::gfx::Backend::Null));
    // The same query as the first case above, 0/4/0, now through the table the renderer built for
    // itself.
    const SShaderSelectionEntry e = render->GetShaderSelection(0, 4, 0);
    EXPECT_EQ(e.VertexShader, 14);
    EXPECT_EQ(e.PixelShader, 36);
    EXPECT_EQ(render->GetShaderSelection(12, 0, 1).VertexShader, 255);
    EXPECT_STREQ(render->FindPixelShaderEntry(121), "PostColorCombine");
    EXPECT_EQ(render->FindPixelShaderEntry(200), nullptr);
    // A second renderer builds from the untouched list.
    std::unique_ptr<CRender> second(CreateRender(nullptr, nullptr, plat::gfx::Backend::Null));
    EXPECT_EQ(second->GetShaderSelection(22, 8, 12).PixelShader, 57);
}
