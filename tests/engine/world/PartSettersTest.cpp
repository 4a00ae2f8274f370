/*
 * Checks the functions that change a loaded model's parts and materials by node name, part index
 * or part list. SetterModel describes a small model, the fixture's Instance turns it into blocks
 * bound to library materials, and the tests call setters and read the packed part words back
 * through the bit helpers. The parts start out sharing one material, so reference counts tell a
 * change in place from a part moved to another material. Within a test, later calls start from the
 * state earlier ones left.
 */
#include "engine/world/PartSetters.h"

#include "WorldFixture.h"
#include "WrittenModel.h"
#include "engine/kernel/HashName.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/NodeTransforms.h"

#include <gtest/gtest.h>

using namespace VELMOR;
using zvtools::PartDrawPass;
using zvtools::PartShaderKind;

namespace
{
constexpr uint32_t KIND_SHIFT = 8, KIND_MASK = 0x3F;
constexpr uint32_t TAG = 0x40000000;

// Builds one triangle with the start values the tests look for later: draw pass 3, an 8 in the low
// byte of the third word, and slot 5 at bit 10 of the long word. Texture numbers index the file's
// list, so {0, 1} is paint.dds, then lights.dds.
zvtools::SModelPartDef PartDef(uint32_t kind, std::vector<uint16_t> textures = {}, uint16_t material = 0)
{
    zvtools::SModelPartDef p;
    p.SecondWord = PartDrawPass(3);
    p.ThirdWord = PartShaderKind(kind) | 8; // drawn depth first
    p.Textures = std::move(textures);
    p.Material = material;
    p.LongWord = 5u << 10; // a mesh-buffer slot
    zvtools::SModelVertex v;
    p.Vertices = {v, v, v};
    p.Indices = {0, 1, 2};
    return p;
}

// "Body": level 0 of long parts (kinds 4, 23 with two textures, 9), level 1
// of short ones (kind 23); "Glass": one long part of kind 9; "Ground": a
// grid-layer node. Every part uses material 0.
zvtools::SModelFileDef SetterModel()
{
    zvtools::SModelNodeDef root;
    root.Name = "Car";
    zvtools::SModelNodeDef body;
    body.Name = "Body";
    body.Parent = 0;
    body.Type = zvtools::NODE_MESH;
    zvtools::SModelLevelDef near, far;
    near.LongParts = true;
    near.Parts = {PartDef(4), PartDef(23, {0, 1}), PartDef(9, {0})};
    far.Parts = {PartDef(23)};
    body.Levels = {near, far};
    zvtools::SModelNodeDef glass = body;
    glass.Name = "Glass";
    glass.Levels = {near};
    glass.Levels[0].Parts = {PartDef(9)};
    zvtools::SModelNodeDef ground;
    ground.Name = "Ground";
    ground.Parent = 0;
    ground.Type = NODE_TYPE_GRID_LAYER;
    zvtools::SModelFileDef file;
    file.Models.push_back({});
    file.Models[0].Nodes = {root, body, glass, ground};
    file.Materials.resize(1);
    // Word index 12 times 4 bytes is offset 48. Both bits start set so that clearing bit 22 or
    // rewriting the field from bit 4 makes a visible difference.
    file.Materials[0].Words[12] = 0x400010; // word 48: field 4-9 = 1, bit 22
    file.Textures = {{"paint.dds"}, {"lights.dds"}};
    return file;
}

uint32_t Kind(const SMeshPart* p)
{
    return (p->Word2 >> KIND_SHIFT) & KIND_MASK;
}
uint32_t DrawPass(const SMeshPart* p)
{
    return (p->Word1 >> 7) & 0xFF;
}
// Short parts lack the long word, so Slot and LongWord may be used on Body's near level and on
// Glass, but not on Part(m, 1, 0).
uint32_t Slot(const SMeshPart* p)
{
    return (reinterpret_cast<const SLongMeshPart*>(p)->LongWord >> 10) & 0x3FF;
}
uint32_t& LongWord(SMeshPart* p)
{
    return reinterpret_cast<SLongMeshPart*>(p)->LongWord;
}

// Levels in node order: 0 Body near, 1 Body far, 2 Glass.
struct PartSetters : WorldFixture
{
    WrittenModel Written{SetterModel()};
    std::vector<uint16_t> Materials;
    std::vector<SModel*> Blocks;
    uint8_t GridLayer[32] = {};

    // Makes another block of the same model and keeps it for TearDown. The file's materials enter
    // the library on the first call and their numbers are reused afterwards, so two instances are
    // bound to the same materials. They also share the GridLayer bytes.
    SModel* Instance()
    {
        if (Materials.empty())
            Materials = AddFileMaterials(World, Written.File);
        SModel* m = Written.Block();
        BindFileMaterials(World, m, Materials);
        GetModelSide(m)->GridLayer = GridLayer;
        Blocks.push_back(m);
        return m;
    }
    SMeshPart* Part(SModel* m, size_t level, size_t p) { return Written.Part(m, level, p); }
    // Three near parts and one far part of Body, then the one of Glass. The expected reference
    // counts, 5 for one instance and 10 for two, come from these five.
    std::vector<SMeshPart*> AllParts(SModel* m)
    {
        return {Part(m, 0, 0), Part(m, 0, 1), Part(m, 0, 2), Part(m, 1, 0), Part(m, 2, 0)};
    }
    SMaterial* MaterialOf(const SMeshPart* p)
    {
        return World->Library->Materials.ItemAs<SMaterial>(p->Material);
    }

    void TearDown() override
    {
        for (SModel* m : Blocks)
            FreeModelBlock(m);
        WorldFixture::TearDown();
    }
};
} // namespace

TEST_F(PartSetters, PassAndVisibilityWithPassMinusOneOnlySetsThePassCode)
{
    SModel* m = Instance();
    SetNodePassAndVisibility(m, -1, false, NODE_ANY);
    for (SMeshPart* p : AllParts(m))
    {
        EXPECT_EQ(p->Word2 & 0xFF, 0u);
        EXPECT_EQ(DrawPass(p), 3u);
    }
    EXPECT_EQ(GridLayer[22], 0);

    SetNodePassAndVisibility(m, 9, true, HashName("Glass"));
    EXPECT_EQ(DrawPass(Part(m, 2, 0)), 9u);
    EXPECT_EQ(Part(m, 2, 0)->Word2 & 0xFF, 8u);
    EXPECT_EQ(DrawPass(Part(m, 0, 0)), 3u);
    EXPECT_EQ(GridLayer[22], 9); // a grid layer takes the pass whatever its name

    SMeshPart* listed[] = {Part(m, 1, 0)};
    SetPartsPassAndVisibility(m, 1, listed, 11, true);
    EXPECT_EQ(DrawPass(Part(m, 1, 0)), 11u);
    EXPECT_EQ(DrawPass(Part(m, 0, 1)), 3u);
    SetPartsPass6(m, 1, listed);
    EXPECT_EQ(DrawPass(Part(m, 1, 0)), 6u);
    // Pass 6 also leaves bit 21 of Word0 set and bit 2 clear; the mask covers both in one
    // comparison.
    EXPECT_EQ(Part(m, 1, 0)->Word0 & 0x200004, 0x200000u);
    EXPECT_EQ(GridLayer[22], 6);
    MarkNodeParts(m, 1, listed);
    EXPECT_TRUE(Part(m, 1, 0)->Word1 & 0x200000);
    EXPECT_FALSE(Part(m, 0, 0)->Word1 & 0x200000);
}

TEST_F(PartSetters, ShaderKindFourIsKeptUnlessThePartIsNamedByIndex)
{
    SModel* m = Instance();
    // Part index -1 means all parts, and then kind 4 is protected. The two values still reach that
    // part: 3 goes to bits 24 to 27 and 2 to bits 28 to 31, which with bit 23 gives 0x23800000.
    SetNodePartShader(m, -1, 7, 0, 3, 2);
    EXPECT_EQ(Kind(Part(m, 0, 0)), 4u);
    EXPECT_EQ(Kind(Part(m, 0, 1)), 7u);
    EXPECT_EQ(Kind(Part(m, 2, 0)), 7u);
    for (SMeshPart* p : AllParts(m))
        EXPECT_EQ(p->Word0 & 0xFF800000, 0x23800000u);

    SetNodePartShader(m, 0, 7, 5, 3, 2); // mode 5 clears the two values
    EXPECT_EQ(Kind(Part(m, 0, 0)), 7u);
    EXPECT_EQ(Part(m, 0, 0)->Word0 & 0xFF800000, 0x00800000u);
    EXPECT_EQ(Part(m, 0, 1)->Word0 & 0xFF000000, 0x23000000u);
}

TEST_F(PartSetters, PartFlagsSetEachFieldAndBit23GivesFourAndFive)
{
    SModel* m = Instance();
    // 0xAB lands in bits 12 to 19 of Word0, bits 20 to 23 and bit 2 are set, and the top two
    // digits become 5 and 4: 0x54FAB004.
    SetNodePartFlags(m, -1, 0xAB, 12, 1, 1, 11, 1, 1, 2, HashName("Body"));
    SMeshPart* lamp = Part(m, 0, 1);
    EXPECT_EQ(lamp->Word0 & 0xFFFFF004, 0x54FAB004u);
    EXPECT_EQ(DrawPass(lamp), 12u);
    EXPECT_EQ(Kind(lamp), 11u);
    EXPECT_EQ(Kind(Part(m, 0, 0)), 4u);
    EXPECT_EQ(Kind(Part(m, 2, 0)), 9u); // another node
    EXPECT_EQ(GridLayer[22], 12);

    // An argument of -1 leaves its field alone, so 0xAB and pass 12 come through.
    SetNodePartFlags(m, 1, -1, -1, 0, -1, -1, -1, 0, 1, NODE_ANY);
    EXPECT_EQ(lamp->Word0 & 0xFFFFF004, 0x542AB004u); // bits 20, 22, 23 cleared, the rest kept
    EXPECT_EQ(DrawPass(lamp), 12u);
}

TEST_F(PartSetters, LampsAreSwitchedOnTheFirstLevelOnly)
{
    SModel* m = Instance();
    SetLampPartsLit(m, true);
    EXPECT_TRUE(Part(m, 0, 1)->Word1 & PART_HIDDEN);
    EXPECT_FALSE(Part(m, 1, 0)->Word1 & PART_HIDDEN);
    EXPECT_FALSE(Part(m, 0, 2)->Word1 & PART_HIDDEN);
    // Set by hand, the far part's bit has to outlive ClearPartsLit, which shows that clearing
    // stops at the first level too.
    Part(m, 1, 0)->Word1 |= PART_HIDDEN;
    ClearPartsLit(m);
    EXPECT_FALSE(Part(m, 0, 1)->Word1 & PART_HIDDEN);
    EXPECT_TRUE(Part(m, 1, 0)->Word1 & PART_HIDDEN);
}

TEST_F(PartSetters, ShadowTextureAndTagBits)
{
    SModel* m = Instance();
    SetNodeShadowFlags(m, HashName("Body"), 1, -1);
    EXPECT_TRUE(Part(m, 1, 0)->Word2 & 0x4000);
    EXPECT_FALSE(Part(m, 2, 0)->Word2 & 0x4000);
    SMeshPart* listed[] = {Part(m, 0, 0), Part(m, 0, 1)};
    // The list goes in without a count. Its first part trades bit 14 for bit 15; the second, of
    // kind 23, keeps bit 14.
    ClearPartShadowCast(m, listed);
    EXPECT_EQ(Part(m, 0, 0)->Word2 & 0xC000, 0x8000u);
    EXPECT_EQ(Part(m, 0, 1)->Word2 & 0xC000, 0x4000u);

    SMeshPart* lamp = Part(m, 0, 1);
    const uint16_t paint = lamp->Textures[0];
    lamp->Textures[2] = paint; // past the texture count
    ReplacePartTexture(m, paint, 40);
    EXPECT_EQ(lamp->Textures[0], 40);
    EXPECT_EQ(Part(m, 0, 2)->Textures[0], 40);
    EXPECT_EQ(lamp->Textures[2], paint);

    ResetPartBufferSlots(m);
    EXPECT_EQ(lamp->Textures[1], 0x8000);
    EXPECT_TRUE(IsPartTextureNone(lamp->Textures[1]));
    EXPECT_EQ(Part(m, 0, 2)->Textures[0], 40); // one texture: untouched

    LongWord(Part(m, 0, 0)) |= TAG;
    LongWord(Part(m, 2, 0)) |= TAG;
    ClearPartTagBits(m);
    EXPECT_FALSE(LongWord(Part(m, 0, 0)) & TAG);
    EXPECT_FALSE(LongWord(Part(m, 2, 0)) & TAG);
}

TEST_F(PartSetters, MaterialParametersChangeTheSharedMaterialInPlace)
{
    SModel* a = Instance();
    SModel* b = Instance();
    SMeshPart* listed[] = {Part(a, 0, 2)};
    SetPartsMaterialParams(World, a, 1, listed, 1.0f, 2.0f, 3.0f);
    const SMaterial* shared = MaterialOf(Part(b, 1, 0));
    EXPECT_EQ(shared, MaterialOf(Part(a, 0, 2)));
    EXPECT_EQ(shared->Param4, 1.0f);
    EXPECT_EQ(shared->Param8, 2.0f);
    EXPECT_EQ(shared->Param28, 3.0f);
    EXPECT_TRUE(shared->Word48 & 0x2);
    SetNodeMaterialParams(World, b, 4.0f, 5.0f, 6.0f, HashName("Glass"));
    EXPECT_EQ(shared->Param4, 4.0f);
}

TEST_F(PartSetters, MaterialModeTwiceIsOnceAndReleasesWhatItReplaces)
{
    SModel* m = Instance();
    SMaterial* original = MaterialOf(Part(m, 0, 0));
    EXPECT_EQ(original->RefCount, 5);
    // Index 1 exists in Body's near level alone, so one part moves and the old material drops from
    // 5 references to 4.
    SetNodePartMaterialMode(World, m, 1, 9, NODE_ANY);
    SMeshPart* changed = Part(m, 0, 1);
    SMaterial* moded = MaterialOf(changed);
    ASSERT_NE(moded, original);
    EXPECT_EQ(moded->Word52, 20u << 20 | 9u << 8);
    EXPECT_EQ(moded->RefCount, 1);
    EXPECT_EQ(original->RefCount, 4);
    EXPECT_EQ(Slot(changed), 0u);                   // the slot went with the old material
    EXPECT_EQ(MaterialOf(Part(m, 2, 0)), original); // Glass has no part 1
    const uint32_t materials = World->Library->Materials.GetCount();

    SetNodePartMaterialMode(World, m, 1, 9, NODE_ANY);
    EXPECT_EQ(MaterialOf(changed), moded);
    EXPECT_EQ(moded->RefCount, 1);
    EXPECT_EQ(World->Library->Materials.GetCount(), materials);
    // Unlike in SetNodePartShader, -1 is no wildcard here.
    SetNodePartMaterialMode(World, m, -1, 10, NODE_ANY); // selects no part
    EXPECT_EQ(moded->Word52, 20u << 20 | 9u << 8);
}

TEST_F(PartSetters, ChangedMaterialsOfTwoInstancesShareOneLibraryMaterial)
{
    SModel* a = Instance();
    SModel* b = Instance();
    SMaterial* original = MaterialOf(Part(a, 0, 0));
    const uint16_t originalSlot = original->Slot;
    // The table stores a material's slot plus one, which leaves 0 to mean no material. This entry
    // is made by hand so that the test can see it cleared once the material's last part has left.
    const int32_t entry = AllocMeshBufferSlot(World, uint32_t(originalSlot) + 1);
    ASSERT_GE(entry, 0);
    // Here -1 picks all parts and false lets equal materials be shared. Word48 starts at 0x400010
    // and ends as 0x70000 + 0x2000 + 0x90 = 0x72090, so the old field value 1 and bit 22 are gone.
    ChangeNodeMaterials(World, a, 5, 6, 7, 8, 9, -1, false);
    ChangeNodeMaterials(World, b, 5, 6, 7, 8, 9, -1, false);
    const SMaterial* shared = MaterialOf(Part(a, 0, 0));
    for (SModel* m : {a, b})
        for (SMeshPart* p : AllParts(m))
            EXPECT_EQ(MaterialOf(p), shared);
    EXPECT_EQ(shared->RefCount, 10);
    EXPECT_EQ(shared->Word52 & 0xFFFFF, 5u | 6u << 10);
    EXPECT_EQ(shared->Word48, 7u << 16 | 8u << 10 | 9u << 4); // bits 22-27 cleared
    // The old material went with its last part, and its slot-table entry.
    EXPECT_EQ(World->Library->Materials.At(originalSlot), nullptr);
    EXPECT_EQ(World->MeshBufferSlots[entry].Material, 0u);
    // Values already held: nothing moves.
    ChangeNodeMaterials(World, a, 5, 6, 7, 8, 9, -1, false);
    EXPECT_EQ(shared->RefCount, 10);
    EXPECT_EQ(World->Library->Materials.GetCount(), 1u);
}

TEST_F(PartSetters, APrivateMaterialTagsItsPartWhichThenKeepsIt)
{
    SModel* a = Instance();
    SModel* b = Instance();
    // With true, each instance gets its own material although the values are equal.
    ChangeNodeMaterials(World, a, 5, -1, -1, -1, -1, 2, true);
    ChangeNodeMaterials(World, b, 5, -1, -1, -1, -1, 2, true);
    SMeshPart* pa = Part(a, 0, 2);
    SMeshPart* pb = Part(b, 0, 2);
    EXPECT_NE(MaterialOf(pa), MaterialOf(pb));
    EXPECT_EQ(MaterialOf(pa)->RefCount, 1);
    EXPECT_TRUE(LongWord(pa) & TAG);
    EXPECT_FALSE(LongWord(Part(a, 0, 0)) & TAG);
    const SMaterial* kept = MaterialOf(pa);
    // The tag set by the first change makes this one pass the part by, so 5 stays where 6 was
    // asked for.
    ChangeNodeMaterials(World, a, 6, -1, -1, -1, -1, 2, true);
    EXPECT_EQ(MaterialOf(pa), kept);
    EXPECT_EQ(kept->Word52 & 0x3FF, 5u);
}

TEST_F(PartSetters, MaterialSlotsTakeTableEntriesAndAFullTableChangesNoSlot)
{
    SModel* m = Instance();
    // Three long parts in Body and one in Glass take an entry each, which makes 4. In Word48 the
    // field from bit 4 goes from 1 to 3, that is 0x30, and bit 2 brings it to 0x34.
    SetNodeMaterialSlot(World, m, 77, false, 1, 3);
    SMaterial* material = MaterialOf(Part(m, 0, 0));
    EXPECT_EQ(material->Word48 & 0xFFC003F4, 0x34u); // bit 2, field 3, bits 22-27 cleared
    const uint32_t entry = Slot(Part(m, 2, 0));
    EXPECT_EQ(World->MeshBufferSlots[entry].Material, uint32_t(material->Slot) + 1);
    EXPECT_EQ(World->MeshBufferSlots[entry].FrameOffset, 77u);
    EXPECT_EQ(World->MeshBufferSlotCount, 4u); // one entry a long part

    // A full table: the parts keep their slots and no entry is written.
    for (uint32_t i = World->MeshBufferSlotCount; i < MESH_BUFFER_SLOT_COUNT; ++i)
        ASSERT_GE(AllocMeshBufferSlot(World, 1000 + i), 0);
    // A copy, not a reference, so the later comparison is with the entry's content before the
    // call.
    const SMeshBufferSlot last = World->MeshBufferSlots[MESH_BUFFER_SLOT_COUNT - 1];
    SetNodeMaterialSlot(World, m, 12, false, 1, -1);
    EXPECT_EQ(Slot(Part(m, 2, 0)), entry);
    EXPECT_EQ(World->MeshBufferSlots[MESH_BUFFER_SLOT_COUNT - 1].FrameOffset, last.FrameOffset);
    EXPECT_EQ(World->MeshBufferSlots[entry].FrameOffset, 77u);

    // Without dynamic slots the value is the part's slot; tagged-only skips
    // materials below 1024.
    SetNodeMaterialSlot(World, m, 12, false, -1, -1);
    EXPECT_EQ(Slot(Part(m, 2, 0)), 12u);
    SetNodeMaterialSlot(World, m, 13, true, -1, -1);
    EXPECT_EQ(Slot(Part(m, 2, 0)), 12u);
    // The same call left the slot at 12 just before. With these bits added to the material it
    // writes 13, so the skip depends on the material, not on the part.
    material->Word48 |= 0x1 << 16 | 0x400;
    SetNodeMaterialSlot(World, m, 13, true, -1, -1);
    EXPECT_EQ(Slot(Part(m, 2, 0)), 13u);
}
