// Reading model files written by the model writer: both byte orders, the
// texture and material merging, wanted names, formats, shape blocks, the
// buffer ranges and the library's release.
#include "ModelFileFixture.h"

#include "engine/render/VertexFormats.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/MorphData.h"
#include "engine/world/ResourceLibrary.h"
#include "tools/SampleModels.h"

#include <map>

using namespace VELMOR;
using namespace modeltest;

namespace
{

// Most tests here write a file from a definition, load it through the fixture and compare the
// library, the world's texture and material pools and the two model buffers with that definition.
// Whole worlds are compared through snapshots, which copy their bytes and so outlive the world
// they came from. Others call the relocation, rebasing, stream and release functions directly on
// loaded or hand-made records. The buffers and pools belong to the world and gather up over loads,
// so a test that needs exact offsets or counts starts from a new world.
struct ModelFile : WorldFixture
{
    // Everything a load leaves in a world, in a comparable form.
    struct SSnapshot
    {
        std::vector<std::vector<uint8_t>> Blocks; // per pool slot
        std::vector<std::vector<uint8_t>> Shapes; // per pool slot
        std::vector<std::string> Textures;        // per name-pool slot: name, id, count, format, flags
        std::vector<std::vector<uint8_t>> Materials;
        // Copied up to the manager's Size, not its Used count, so the bytes no model has taken are
        // compared too.
        std::vector<uint8_t> Vertices, Indices;
        bool operator==(const SSnapshot&) const = default;
    };

    // Blocks can be compared as raw bytes across worlds because they refer to their parts by
    // offsets. LibraryFor makes an empty library for a path it does not know, so a mistyped file
    // name gives empty Blocks instead of a failure.
    SSnapshot Snapshot(const std::string& file = "Test.mdl")
    {
        SSnapshot s;
        SModelLibrary* l = LibraryFor(Folder + file);
        for (uint32_t i = 0; i < l->Pool.GetCapacity(); ++i)
        {
            const auto* m = l->Pool.ItemAs<uint8_t>(i);
            // Free slots leave no entry, so an index into Blocks is the rank among the occupied
            // slots.
            if (!m)
                continue;
            const SModelSide* side = GetModelSide(reinterpret_cast<const SModel*>(m));
            s.Blocks.emplace_back(m, m + side->BlockBytes);
            s.Shapes.emplace_back(side->ShapeBlock, side->ShapeBlock + side->ShapeBytes);
        }
        CResourceLibrary* r = World->Library;
        // The Texture pointer is left out, since it could differ between two worlds that are
        // otherwise equal. The slot stands last in the string, so records that merely changed
        // places make the snapshots differ.
        for (uint32_t i = 0; i < r->Names.GetCapacity(); ++i)
            if (STextureRecord* t = r->Names.ItemAs<STextureRecord>(i))
                s.Textures.push_back(std::string(t->Name) + " " + std::to_string(t->Id) + " " +
                                     std::to_string(GetLibraryNameCount(t)) + " " +
                                     std::to_string(t->SizeWord) + " " + std::to_string(t->StateFlags) + " " +
                                     std::to_string(GetLibraryNameSlot(t)));
        // The whole record is taken, with its slot and reference count.
        for (uint32_t i = 0; i < r->Materials.GetCapacity(); ++i)
            if (auto* m = r->Materials.ItemAs<uint8_t>(i))
                s.Materials.emplace_back(m, m + sizeof(SMaterial));
        // A manager that is missing or has no storage yet gives an empty vector, so a snapshot can
        // be taken before anything was put in the buffers.
        auto bytes = [](CBufferManager* b)
        {
            std::vector<uint8_t> out;
            if (b && b->Size)
            {
                const uint8_t* d = b->Lock();
                out.assign(d, d + b->Size);
                b->Unlock();
            }
            return out;
        };
        s.Vertices = bytes(World->ModelVertexBuffer);
        s.Indices = bytes(World->ModelIndexBuffer);
        return s;
    }

    const uint8_t* VertexData(const SMeshPart* part)
    {
        return World->ModelVertexBuffer->Lock() + part->VertexOffset;
    }
    // Indices are 16 bits wide and the part's offset is in bytes, hence 2 * i. The value is copied
    // out before the lock ends.
    uint16_t Index(const SMeshPart* part, uint32_t i)
    {
        const uint8_t* d = World->ModelIndexBuffer->Lock();
        const uint16_t v = LoadHalf16(d + part->IndexOffset + 2 * i);
        World->ModelIndexBuffer->Unlock();
        return v;
    }
    // Looks at the root's mesh alone. For a model such as crane, whose mesh hangs on a child node,
    // the tests go through GetFirstChildNode instead.
    SMeshPart* Part(SModel* m, uint32_t level, uint32_t index)
    {
        return GetLevelPart(m, GetNodeMeshData(m, GetModelRoot(m)) + level, index);
    }
};

// Reads by copy, so the offset into the vertex needs no alignment; S does the same for signed
// 16-bit components.
float F(const uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
int16_t S(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

TEST_F(ModelFile, LendAndBendLoadIdenticalLibraries)
{
    const SModelFileDef def = SampleFile();
    Load(WriteModelFile(def, ModelByteOrder::Little));
    // Must be taken before NewWorld, which destroys the library and buffers it reads.
    const SSnapshot little = Snapshot();
    // Without these three checks, two loads that both left nothing behind would compare as equal.
    ASSERT_EQ(little.Blocks.size(), 3u);
    ASSERT_FALSE(little.Vertices.empty());
    ASSERT_FALSE(little.Indices.empty());
    NewWorld();
    Load(WriteModelFile(def, ModelByteOrder::Big));
    EXPECT_TRUE(Snapshot() == little);
    // A second fresh world agrees on slots, offsets and order.
    NewWorld();
    Load(WriteModelFile(def, ModelByteOrder::Little));
    EXPECT_TRUE(Snapshot() == little);
}

TEST_F(ModelFile, ModelsKeepTheirFieldsAndLevelsTheBufferSlot)
{
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Big));
    SModel* cone = Model("cone");
    ASSERT_NE(cone, nullptr);
    const SModelNode* root = GetModelRoot(cone);
    EXPECT_STREQ(GetNodeName(cone, root), "cone");
    // MeshModel places the root at (1, 2, 3), so the second component is 2.
    EXPECT_EQ(root->Transform[NODE_TRANSLATION + 1], 2.0f);
    EXPECT_EQ(cone->Colour, 0xFF404040u);
    EXPECT_EQ(GetModelLibrarySlot(cone), LibraryFor(Folder + "Test.mdl")->Slot);
    // The model's two slot numbers lead back to it: one names the library, the other its place in
    // that library's pool.
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.At(GetModelPoolSlot(cone)), cone);
    const SMeshLod* first = GetNodeMeshData(cone, root);
    // SampleFile adds a second level to cone, which shows that the buffer slot is written to more
    // than the first.
    ASSERT_EQ(GetLevelCount(first), 2u);
    for (uint32_t l = 0; l < 2; ++l)
        EXPECT_EQ(GetLevelBufferSlot(first + l), World->ModelVertexBuffer->Slot);
    const SModelNode* child = GetFirstChildNode(cone, root);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(GetNodeName(cone, child), "cone_top");
    EXPECT_EQ(GetNodeParent(cone, child), root);
    // The special model went into the world's slots.
    EXPECT_EQ(World->SpecialModels[0], Model("crate"));
    // Crate is the one sample model flagged as special, so the next slot stays empty.
    EXPECT_EQ(World->SpecialModels[1], nullptr);
}

TEST_F(ModelFile, TexturesAreOneRecordPerLookupNameCountedPerModel)
{
    std::vector<uint16_t> list;
    // Asking for the list makes the fixture run ReadSceneBody alone and cut the list to the number
    // of textures the load counted.
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little), {}, "Test.mdl", 3, &list);
    CResourceLibrary* r = World->Library;
    // The lookup name is folder + name, upper-cased, its first "&" made "_".
    STextureRecord* roof = FindLibraryName(r, "GRAPHICS\\OBJECTS\\ROOF_TILE&X");
    ASSERT_NE(roof, nullptr);
    // The record keeps its own name with the "&" in place; folder and "_" belong to the lookup
    // name alone. The id is likewise hashed from the stored name.
    EXPECT_STREQ(roof->Name, "ROOF&TILE&X");
    EXPECT_EQ(roof->Id, HashName("ROOF&TILE&X"));
    EXPECT_EQ(FindLibraryName(r, "ROOF&TILE&X"), nullptr);
    EXPECT_EQ(GetLibraryNameCount(roof), 2u); // crate and crane
    // "shared" is used by crate and cone: one record, counted twice.
    STextureRecord* shared = FindLibraryName(r, "Graphics\\Objects\\shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GetLibraryNameCount(shared), 2u);
    // The header gives the attribute byte and the flags, never a texture.
    STextureRecord* wall = FindLibraryName(r, "graphics\\objects\\WALL");
    ASSERT_NE(wall, nullptr);
    // The entry's 0x21 ends up in the top byte of the size word.
    EXPECT_EQ(wall->SizeWord >> 24, 0x21u);
    EXPECT_EQ(wall->StateFlags, 3u);
    EXPECT_EQ(wall->Texture, nullptr);
    EXPECT_EQ(GetLibraryNameCount(wall), 2u); // crate and cone, each once
    // File texture 2 is named by no part, and an entry without a user gets no record.
    EXPECT_EQ(FindLibraryName(r, "Graphics\\Objects\\unused"), nullptr);
    // The texture list names the used records in the order of first use.
    ASSERT_EQ(list.size(), 3u);
    // Crate's first part names file textures 0 and 3 and its second names 1, which gives wall,
    // shared, roof. The later models bring nothing new.
    EXPECT_EQ(list,
              (std::vector<uint16_t>{uint16_t(GetLibraryNameSlot(wall)), uint16_t(GetLibraryNameSlot(shared)),
                                     uint16_t(GetLibraryNameSlot(roof))}));
    // Parts now hold the records' slots.
    EXPECT_EQ(Part(Model("crate"), 0, 0)->Textures[1], GetLibraryNameSlot(shared));
    // A second file with the same names adds its uses to the same records.
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little), {}, "Other.mdl");
    // Two uses from each file make 4, while the pool still holds three records. The second load
    // goes to another library because models already in a library are not added again.
    EXPECT_EQ(GetLibraryNameCount(shared), 4u);
    EXPECT_EQ(r->Names.GetCount(), 3u);
}

TEST_F(ModelFile, TexturesWithoutTheFolderFlagAreKeyedByTheirName)
{
    // Flags 2 lacks bit 0, which the default 3 has; without it the folder is not put before the
    // name.
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little), {}, "Test.mdl", 2);
    EXPECT_NE(FindLibraryName(World->Library, "roof_tile&x"), nullptr);
    EXPECT_EQ(FindLibraryName(World->Library, "GRAPHICS\\OBJECTS\\WALL"), nullptr);
}

TEST_F(ModelFile, MaterialsAreSharedAndCountedPerUse)
{
    SModelFileDef def = SampleFile();
    // Material 2 equals material 0 but for its slot and count bytes.
    def.Materials[2] = def.Materials[0];
    // Different slot and count bytes show that these two fields take no part in the comparison of
    // materials.
    def.Materials[2].Slot = 5;
    def.Materials[2].References = 6;
    def.Models[0].Nodes[0].Levels[0].Parts[1].Material = 2;
    Load(WriteModelFile(def, ModelByteOrder::Big));
    CResourceLibrary* r = World->Library;
    // Three file entries leave two records, as entry 2 falls together with entry 0.
    ASSERT_EQ(r->Materials.GetCount(), 2u);
    const SMaterial* m0 = r->Materials.ItemAs<SMaterial>(0);
    const SMaterial* m1 = r->Materials.ItemAs<SMaterial>(1);
    EXPECT_EQ(m0->Word0, 0x01010101u);
    // The file said slot 77 for this material; the load writes the pool slot over it.
    EXPECT_EQ(m0->Slot, 0u);
    EXPECT_EQ(m1->Slot, 1u);
    // Material 0 (and its equal 2): crate, cone, crane; material 1: cone, crane.
    EXPECT_EQ(m0->RefCount, 4u);
    EXPECT_EQ(m1->RefCount, 2u);
    // The part named file entry 2 and now holds the slot of the record it was merged into.
    EXPECT_EQ(Part(Model("crate"), 0, 1)->Material, 0u);
    // The folder flag does not change the counting: each use counts.
    Load(WriteModelFile(def, ModelByteOrder::Little), {}, "Other.mdl", 2);
    EXPECT_EQ(r->Materials.GetCount(), 2u);
    // The second file brings the same four uses again, 4 + 4.
    EXPECT_EQ(m0->RefCount, 8u);
}

TEST_F(ModelFile, WantedNamesChooseModels)
{
    const auto file = WriteModelFile(SampleFile(), ModelByteOrder::Little);
    // Absent: nothing added, no vertices read.
    EXPECT_EQ(Load(file, {"nothing"}), nullptr);
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.GetCount(), 0u);
    // The two managers exist even after a load that matched nothing, but no range was taken from
    // them.
    EXPECT_EQ(World->ModelVertexBuffer->Used, 0u);
    EXPECT_EQ(World->ModelIndexBuffer->Used, 0u);
    EXPECT_EQ(World->Library->Names.GetCount(), 0u);
    // The wanted model after an unwanted morph model (whose 'SHAP' block is passed over).
    SModelFileDef def = SampleFile();
    // The order becomes crate, crane, cone, so the reader has to get past crane's shape block
    // before it reaches the wanted model.
    std::swap(def.Models[1], def.Models[2]);
    def.Models[0].Flags = 0;
    void* cone = Load(WriteModelFile(def, ModelByteOrder::Big), {"cone"});
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone, Model("cone"));
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.GetCount(), 1u);
    // Equal to cone's own range, so the two unwanted models took no vertex space.
    EXPECT_EQ(World->ModelVertexBuffer->Used, GetModelSide(Model("cone"))->Ranges.VertexBytes);
    // With no name the result is the library, and a model already there is not added again.
    EXPECT_EQ(Load(file), LibraryFor(Folder + "Test.mdl"));
    // Cone was there already, so the full load adds the two others: 1 + 2 = 3.
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.GetCount(), 3u);
}

TEST_F(ModelFile, EmptyIndexBlockEndsTheRead)
{
    SModelFileDef def = SampleFile();
    def.DataOrder = {0, 1, 2};
    SModelFileFaults faults;
    faults.IndexSize = 0;
    Load(WriteModelFile(def, ModelByteOrder::Little, faults));
    // The vertices that came before the empty block stay in place. The index manager exists but
    // was never given storage, so its Size is still 0.
    EXPECT_GT(World->ModelVertexBuffer->Used, 0u);
    EXPECT_EQ(World->ModelIndexBuffer->Size, 0u);
}

TEST_F(ModelFile, VerticesAreConvertedAndPartsRebased)
{
    // Formats 0 (converted), 1 and 4 (kept) mixed in one model, stored out of part order.
    SModelFileDef def;
    def.Materials = {Material(1)};
    // The fourth argument of Fan shifts x, so the parts hold x values from 0, 10, 20 and 30. A
    // part read at another part's offset fails on its first position.
    SModelDef m = MeshModel(
        "mix", {Fan(0, 0, {}, 2), Fan(1, 0, {}, 1, 10), Fan(4, 0, {}, 1, 20), Fan(0, 0, {}, 1, 30)});
    // A model ahead of mix, file data in the reverse order and a gap of 12 bytes keep file offsets
    // and buffer offsets apart, so an offset left as it was in the file would show.
    def.Models = {MeshModel("first", {Fan(0, 0, {}, 1, 40)}), m};
    def.DataOrder = {1, 0};
    def.DataGap = 12;
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        NewWorld();
        Load(WriteModelFile(def, order));
        SModel* mix = Model("mix");
        ASSERT_NE(mix, nullptr);
        const uint32_t formats[4] = {0, 1, 4, 0};
        for (uint32_t p = 0; p < 4; ++p)
        {
            const SMeshPart* part = Part(mix, 0, p);
            const SModelPartDef& d = m.Nodes[0].Levels[0].Parts[p];
            const uint8_t* v = VertexData(part);
            for (uint32_t i = 0; i < d.Vertices.size(); ++i)
            {
                // Format 0 arrives as format 1 and takes its 28 bytes; format 1 also has 28 and
                // format 4 has 24.
                const uint32_t stride = VERTEX_FORMAT_SIZE[formats[p] == 0 ? 1 : formats[p]];
                const uint8_t* at = v + i * stride;
                EXPECT_EQ(F(at), d.Vertices[i].Position[0]) << p << " " << i;
                EXPECT_EQ(F(at + 8), d.Vertices[i].Position[2]);
                if (formats[p] == 4)
                {
                    // Format 4 has no normal: the coordinate follows the position at 12 and the
                    // colour comes at 20, which ends the 24 bytes. The checks below do not apply
                    // to it.
                    EXPECT_EQ(F(at + 12), d.Vertices[i].Uv[0]);
                    EXPECT_EQ(LoadWord32(at + 20), d.Vertices[i].Colour);
                    continue;
                }
                // Packed 511 becomes 32767; the uv moves to 20.
                EXPECT_EQ(S(at + 12), 32767);
                EXPECT_EQ(S(at + 14), 0);
                // Both start from -0.5. In ten bits it is stored as -256, and -256 * 32767 / 511
                // is about -16415.6, cut to -16415. Format 1 stores 16 bits from the start, -0.5 *
                // 32767 cut to -16383.
                EXPECT_EQ(S(at + 16), formats[p] == 0 ? -16415 : -16383);
                EXPECT_EQ(F(at + 20), d.Vertices[i].Uv[0]);
                EXPECT_EQ(F(at + 24), d.Vertices[i].Uv[1]);
            }
            // Indices rebased with the part, and small ones marked.
            for (uint32_t i = 0; i < d.Indices.size(); ++i)
                EXPECT_EQ(Index(part, i), d.Indices[i]);
            EXPECT_TRUE(part->Word0 & PART_SMALL_INDICES);
        }
        const SModelRanges& r = GetModelSide(mix)->Ranges;
        // Counted in converted strides: 4 * 28 + 3 * 28 + 3 * 24 + 3 * 28 = 352 bytes for the
        // vertices of mix alone, without the model ahead of it.
        EXPECT_EQ(r.VertexBytes, 4u * 28 + 3 * 28 + 3 * 24 + 3 * 28);
        // The parts have 2 + 1 + 1 + 1 = 5 triangles, each three indices of two bytes.
        EXPECT_EQ(r.IndexBytes, 5u * 6);
    }
}

TEST_F(ModelFile, ShapeBlocksAreAttachedAndSkinnedModelsKeepTheirRecords)
{
    SModelFileLayout layout;
    const SModelFileDef def = SampleFile();
    Load(WriteModelFile(def, ModelByteOrder::Big, {}, &layout));
    SModel* crane = Model("crane");
    ASSERT_NE(crane, nullptr);
    EXPECT_TRUE(crane->Flags & VELMOR::MODEL_SKINNED);
    const SSkinRecord* skin = GetModelSkin(crane);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->LinkedModels[0], ModelNameHash("block"));
    // A skinned model has a longer header in front of its nodes, so its root starts later in the
    // block.
    EXPECT_EQ(crane->Root, SKINNED_MODEL_HEADER_BYTES);
    ASSERT_TRUE(HasMorphData(crane));
    uint32_t elements = 0;
    EXPECT_EQ(GetMorphDataBlock(crane, &elements), 0u);
    // Smile has channels of 3 and 1 elements and frown one of 2, together 6.
    EXPECT_EQ(elements, 6u);
    const SModelSide* side = GetModelSide(crane);
    // Each of the 6 elements takes a 32-bit offset and a 16-bit vertex index: 6 * 4 + 6 * 2 = 36.
    ASSERT_EQ(side->ShapeBytes, 36u);
    // 32-bit offsets first, then the 16-bit vertex indices, in host order.
    EXPECT_EQ(LoadWord32(side->ShapeBlock), 10u);
    // Element 5 is the last of frown, at byte 5 * 4 = 20 with the offset 21. Its vertex index 1 is
    // found in the second table, which starts at byte 24.
    EXPECT_EQ(LoadWord32(side->ShapeBlock + 20), 21u);
    EXPECT_EQ(LoadHalf16(side->ShapeBlock + 24), 0u);
    EXPECT_EQ(LoadHalf16(side->ShapeBlock + 24 + 2 * 5), 1u);
    const SModelNode* mesh = GetFirstChildNode(crane, GetModelRoot(crane));
    ASSERT_NE(mesh, nullptr);
    const SMeshLod* level = GetNodeMeshData(crane, mesh);
    EXPECT_TRUE(level->Word0 & LEVEL_MORPH_COPIED);
    // The level leads to its holder and the holder to the morph set, each step being an offset
    // from the start of the model's block.
    const uint32_t set = LoadWord32(BlockAt<uint8_t>(crane, level->Holder) + HOLDER_MORPH_SET);
    // Row 1 is frown, which follows smile's 4 elements. Its offsets begin at 4 * 4 = 16 and its
    // vertex indices at 24 + 4 * 2 = 32.
    EXPECT_EQ(FindRowBlockB(1, crane, set), 16u);
    EXPECT_EQ(FindRowBlockA(1, crane, set), 24u + 2 * 4);
    // Shape sizes and targets count.
    const STreeSize size = GetNodeTreeSize(crane);
    EXPECT_EQ(size.ShapeElements, 6u);
    EXPECT_EQ(size.ShapeTargets, 2u);
    // Two triangles in a fan need 4 vertices and one needs 3.
    EXPECT_EQ(size.Vertices, 4u + 3);
    // The palette's bones stay name hashes.
    const uint8_t* palette =
        BlockAt<uint8_t>(crane, LoadWord32(BlockAt<uint8_t>(crane, level->Holder) + HOLDER_PALETTE));
    EXPECT_EQ(LoadHalf16(palette + PALETTE_GROUP_COUNT), 2u);
    const uint8_t* group = BlockAt<uint8_t>(crane, LoadWord32(palette + PALETTE_GROUPS));
    EXPECT_EQ(LoadHalf16(group), 2u);
    // The group holds an offset to its list of hashes at byte 4. The list's second hash, again 4
    // bytes in, belongs to the bone node.
    EXPECT_EQ(LoadWord32(BlockAt<uint8_t>(crane, LoadWord32(group + 4)) + 4), ModelNameHash("crane_bone"));
    // Formats 7 and 13 become 8 and 14.
    const SMeshPart* p0 = GetLevelPart(crane, level, 0);
    const uint8_t* v = VertexData(p0);
    EXPECT_EQ(S(v + 28), 2); // weights (1, 2, 3, 4) stored as (2, 1, 4, 3)
    // Four 16-bit weights fill bytes 28 to 35, so the bone indices start at 36.
    EXPECT_EQ(v[36], 5);
}

TEST_F(ModelFile, ChainLinksBecomePoolSlots)
{
    SModelFileDef def = SampleFile();
    // Links in the file are model numbers. Crate points to model 2 and crane back to model 0, and
    // cone between them is not asked for.
    def.Models[0].Next = 2;
    def.Models[2].Prev = 0;
    def.Models[1].Next = 0;
    Load(WriteModelFile(def, ModelByteOrder::Big), {"crate", "crane"});
    SModel* crate = Model("crate");
    SModel* crane = Model("crane");
    ASSERT_TRUE(crate && crane);
    // Crane is third in the file but the second model loaded, so the link has to be translated
    // through the pool.
    EXPECT_EQ(crate->Next, GetModelPoolSlot(crane));
    EXPECT_EQ(crane->Prev, GetModelPoolSlot(crate));
    // Cone's link to crate does not count, because cone was not loaded.
    EXPECT_EQ(crate->Prev, NO_OFFSET);
}

TEST_F(ModelFile, CollectModelTexturesCountsEachModelOnce)
{
    SModelFileDef def;
    def.Materials = {Material(1)};
    // Eight textures of which two are used, so the slots of t3 and t7 differ from their numbers in
    // the file.
    for (int i = 0; i < 8; ++i)
        def.Textures.push_back({"t" + std::to_string(i)});
    def.Models = {MeshModel("a", {Fan(0, 0, {3}), Fan(0, 0, {3, 7})}), MeshModel("b", {Fan(0, 0, {3})})};
    Load(WriteModelFile(def, ModelByteOrder::Little));
    const uint16_t s3 =
        uint16_t(GetLibraryNameSlot(FindLibraryName(World->Library, (Folder + "T3").c_str())));
    const uint16_t s7 =
        uint16_t(GetLibraryNameSlot(FindLibraryName(World->Library, (Folder + "T7").c_str())));
    uint16_t list[8], counts[8];
    // The second argument says how many list entries are filled already; 0 starts a new list. The
    // result is the new number of entries.
    uint32_t n = CollectModelTextures(Model("a"), 0, list, counts, 8);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(list[0], s3);
    EXPECT_EQ(list[1], s7);
    // Both parts of model a use t3, yet a model adds just one to the count.
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);
    // Goes on with the list from model a. t3 is in it already, so its count rises to 2 and the
    // length stays 2.
    n = CollectModelTextures(Model("b"), n, list, counts, 8);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(counts[0], 2u);
    // The arrays are used again from the start, so the texture entries are overwritten. Two parts
    // with one material again count once.
    n = CollectModelMaterials(Model("a"), 0, list, counts, 8);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(counts[0], 1u);
}

TEST_F(ModelFile, SmallIndexMarkingFollowsTheLargestIndex)
{
    SModelFileDef def;
    def.Materials = {Material(1)};
    // 300 triangles have 302 vertices and a largest index of 301, too large for the mark.
    SModelPartDef big = Fan(1, 0, {}, 300);
    SModelPartDef hidden = Fan(1, 0, {}, 300);
    hidden.SecondWord = VELMOR::PART_HIDDEN;
    // The mark is set in the file although the indices are as large as those of the part before,
    // so seeing it afterwards shows that a hidden part was not looked at.
    hidden.FirstWord = PART_SMALL_INDICES;
    def.Models = {MeshModel("m", {Fan(1, 0, {}, 2), big, hidden})};
    Load(WriteModelFile(def, ModelByteOrder::Big));
    SModel* m = Model("m");
    EXPECT_TRUE(Part(m, 0, 0)->Word0 & PART_SMALL_INDICES);
    EXPECT_FALSE(Part(m, 0, 1)->Word0 & PART_SMALL_INDICES);
    EXPECT_TRUE(Part(m, 0, 2)->Word0 & PART_SMALL_INDICES); // hidden: left as it was
    // The last of 900 indices belongs to triangle 299, which ends at vertex 299 + 2 = 301.
    EXPECT_EQ(Index(Part(m, 0, 1), 899), 301u);
}

TEST_F(ModelFile, RelocationIsItsOwnInverseAndUnrelocationKeepsTheBlock)
{
    SModelFileLayout layout;
    const auto big = WriteModelFile(SampleFile(), ModelByteOrder::Big, {}, &layout);
    const auto little = WriteModelFile(SampleFile(), ModelByteOrder::Little);
    for (size_t i = 0; i < layout.Images.size(); ++i)
    {
        // The layout comes from the big-endian file but serves both, as byte order changes no
        // position.
        const SModelImageLayout& im = layout.Images[i];
        const uint32_t bytes = im.A + im.B;
        SModel* b = AllocModelBlock(bytes);
        SModel* l = AllocModelBlock(bytes);
        std::memcpy(b, big.data() + im.Image, bytes);
        std::memcpy(l, little.data() + im.Image, bytes);
        // The last two arguments tell whether the bytes are in host order before the call and
        // after it. The big-endian block starts as 0 and the little-endian one as 1, and both end
        // as 1.
        ASSERT_TRUE(RelocateModelRecord(b, bytes, 9, 0, 1)) << i;
        ASSERT_TRUE(RelocateModelRecord(l, bytes, 9, 1, 1));
        EXPECT_EQ(std::memcmp(b, l, bytes), 0) << i;
        // Unrelocated and relocated again in host order: the same bytes.
        std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(l), reinterpret_cast<uint8_t*>(l) + bytes);
        // Takes back what relocation did, so that the second relocation starts from the file's
        // form again and must not add anything twice.
        UnrelocateModelRecord(l);
        ASSERT_TRUE(RelocateModelRecord(l, bytes, 9, 1, 1));
        EXPECT_EQ(std::memcmp(before.data(), l, bytes), 0);
        // Swapped back into file order and relocated from there: the same again.
        ASSERT_TRUE(RelocateModelRecord(l, bytes, -1, 1, 0));
        ASSERT_TRUE(RelocateModelRecord(l, bytes, -1, 0, 1));
        EXPECT_EQ(std::memcmp(before.data(), l, bytes), 0);
        FreeModelBlock(b);
        FreeModelBlock(l);
    }
}

TEST_F(ModelFile, RebasingThroughRangeTables)
{
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little));
    SModel* crate = Model("crate"); // parts of formats 0 (4 vertices) then 1 (3 vertices)
    SMeshPart* p0 = Part(crate, 0, 0);
    SMeshPart* p1 = Part(crate, 0, 1);
    // Puts the parts where a file read to address 1000 would have them: format 0 has 24 bytes per
    // vertex there, so part 1 begins 96 bytes on.
    p0->VertexOffset = 1000;
    p1->VertexOffset = 1000 + 4 * 24;
    // A range gives its format, its start and size before conversion, and then its new start and
    // size. The old starts count from the base of 1000, the new ones are final: 1000 + 96 falls in
    // the second range and becomes 500 + 112 = 612.
    SVertexStreamRange ranges[2] = {{0, 0, 4 * 24, 1, 500, 4 * 28},
                                    {1, 4 * 24, 3 * 28, 1, 500 + 4 * 28, 3 * 28}};
    RebaseVertexOffsets(crate, 1000, 500, ranges, 2);
    EXPECT_EQ(p0->VertexOffset, 500u);
    EXPECT_EQ(p1->VertexOffset, 500u + 4 * 28);
    // Without a table: the new base plus the offset scaled to device strides.
    p0->VertexOffset = 48;
    p1->VertexOffset = 56;
    RebaseVertexOffsets(crate, 0, 100, nullptr, 0);
    EXPECT_EQ(p0->VertexOffset, 100u + 2 * 28);
    EXPECT_EQ(p1->VertexOffset, 156u);
    const uint32_t io = p0->IndexOffset;
    // Index data have no conversion, so the offset just moves by the difference of the bases, 40 -
    // 100 = -60.
    RebaseIndexOffsets(crate, 100, 40);
    EXPECT_EQ(p0->IndexOffset, io - 60);
}

TEST_F(ModelFile, VertexStreamsMergeRunsOfOneFormat)
{
    std::vector<SVertexStreamRange> s;
    AddVertexStream(s, 0, 100, 50);
    AddVertexStream(s, 0, 200, 50);
    AddVertexStream(s, 1, 0, 100);
    // Fills the gap from 150 to 200, so the runs at 100 and 200 become one run of 150 bytes. The
    // run of format 1 ends exactly at 100 but stays separate, since its format differs.
    AddVertexStream(s, 0, 150, 50); // joins both runs of format 0
    ASSERT_EQ(s.size(), 2u);
    // The list is ordered by start, although the run at 0 was added third.
    EXPECT_EQ(s[0].Start, 0u);
    EXPECT_EQ(s[1].Start, 100u);
    EXPECT_EQ(s[1].Size, 150u);
    AddVertexStream(s, 4, 300, 10);
    AddVertexStream(s, 4, 290, 10); // ends where a run begins
    ASSERT_EQ(s.size(), 3u);
    // 290 + 10 meets the run at 300, which is extended downwards to 290 with a size of 20.
    EXPECT_EQ(s[2].Start, 290u);
    EXPECT_EQ(s[2].Size, 20u);
}

TEST_F(ModelFile, FreedBuffersAndReleasedLibrariesLeaveFreeListsWhole)
{
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little));
    CBufferManager* vb = World->ModelVertexBuffer;
    CBufferManager* ib = World->ModelIndexBuffer;
    SModel* cone = Model("cone");
    // A copy, because freeing the buffers resets the ranges kept in the model.
    const SModelRanges taken = GetModelSide(cone)->Ranges;
    const uint32_t used = vb->Used;
    FreeModelBuffers(cone, vb, ib);
    // The bytes taken at load come back, converted size and all levels.
    EXPECT_EQ(vb->Used, used - taken.VertexBytes);
    // The offset -1 marks the range as given back. The library's release below meets this model
    // again and must not return its bytes a second time.
    EXPECT_EQ(GetModelSide(cone)->Ranges.VertexOffset, -1);
    SModelLibrary* library = LibraryFor(Folder + "Test.mdl");
    ReleaseModelLibrary(library, World.get());
    EXPECT_EQ(library->Pool.GetCount(), 0u);
    EXPECT_EQ(library->Pool.GetCapacity(), 0u);
    EXPECT_EQ(World->SpecialModels[0], nullptr);
    EXPECT_EQ(vb->Used, 0u);
    EXPECT_EQ(ib->Used, 0u);
    // One free range as large as the buffer means that the returned pieces were joined with their
    // neighbours rather than left as a row of fragments.
    ASSERT_EQ(vb->FreeRangeCount, 1u);
    EXPECT_EQ(vb->FreeRanges[0].Size, vb->Size);
    ASSERT_EQ(ib->FreeRangeCount, 1u);
    EXPECT_EQ(FindModelInLibrary(library, HashName("cone")), nullptr);
}

TEST_F(ModelFile, FindModelInLibraryWithAndWithoutKeyMap)
{
    Load(WriteModelFile(SampleFile(), ModelByteOrder::Little));
    SModelLibrary* library = LibraryFor(Folder + "Test.mdl");
    SModel* cone = Model("cone");
    EXPECT_EQ(FindModelInLibrary(library, HashName("cone")), cone);
    CSortedMap* map = library->Pool.KeyMap;
    // With the map taken away the lookup has to search the pool itself. The pointer is kept and
    // put back at the end, so that the pool has its map again when the world is torn down.
    library->Pool.KeyMap = nullptr;
    EXPECT_EQ(FindModelInLibrary(library, HashName("cone")), cone);
    EXPECT_EQ(FindModelInLibrary(library, HashName("none")), nullptr);
    library->Pool.KeyMap = map;
}

TEST_F(ModelFile, NamesOnlyListsTheModelsAndLoadsNothing)
{
    const auto file = WriteModelFile(SampleFile(), ModelByteOrder::Big);
    SPendingLoad* p =
        StartModelLoad(World.get(), LibraryFor(Folder + "Test.mdl"), Folder + "Test.mdl", Folder, file, {});
    // Set between making the load and running it, which the fixture's Load offers no way to do;
    // this test therefore drives the pending load itself and frees it.
    p->NamesOnly = 1;
    char names[3][PENDING_TEXT_BYTES] = {};
    // The load writes through this array of pointers, so each must have room for
    // PENDING_TEXT_BYTES characters. The capacity of 3 is just enough for the sample file.
    char* list[3] = {names[0], names[1], names[2]};
    p->Names = list;
    p->NameCapacity = 3;
    ProcessModelFile(p, World.get(), nullptr, 0);
    // StartModelLoad points NameCount at this field, so the number of names found comes back here.
    EXPECT_EQ(p->InlineNameCount, 3u);
    EXPECT_STREQ(names[0], "crate");
    EXPECT_STREQ(names[1], "cone");
    EXPECT_STREQ(names[2], "crane");
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.GetCount(), 0u);
    // The managers are not even created when just names are asked for.
    EXPECT_EQ(World->ModelVertexBuffer, nullptr);
    EXPECT_EQ(World->Library->Names.GetCount(), 0u);
    FreePendingLoad(p, World.get());
}

TEST_F(ModelFile, AFullVertexBufferIsABoxNamingTheFile)
{
    // A buffer made just big enough for the first model's vertices.
    World->ModelVertexBuffer = CreateBufferManager(World->Renderer, 16);
    World->ModelIndexBuffer = CreateBufferManager(World->Renderer, MODEL_INDEX_BUFFER_BYTES);
    EXPECT_EQ(LoadBox(WriteModelFile(SampleFile(), ModelByteOrder::Little)),
              "Model vertex buffer full " + Folder + "Test.mdl\n");
    // A request that does not fit must leave the used count within the buffer.
    EXPECT_LE(World->ModelVertexBuffer->Used, World->ModelVertexBuffer->Size);
}

TEST_F(ModelFile, TheTextureWordOfAnEntryIsNeverATexture)
{
    SModelFileDef def = SampleFile();
    // Arbitrary non-zero words, so that copying either of them into the record's pointer would be
    // seen.
    def.Textures[0].Word8 = 0x12345678;
    def.Textures[0].Word20 = 0xFFFFFFFF;
    Load(WriteModelFile(def, ModelByteOrder::Big));
    STextureRecord* wall = FindLibraryName(World->Library, (Folder + "wall").c_str());
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->Texture, nullptr);
    EXPECT_EQ(GetLibraryNameCount(wall), 2u);
}

TEST_F(ModelFile, AnUnwantedImageBeyondTheReadScratchIsPassedOver)
{
    SModelFileDef def = SampleFile();
    SModelDef big = MeshModel("big", {Fan(0, 0, {}, 1)});
    for (int i = 0; i < 800; ++i)
    {
        SModelNodeDef n;
        n.Name = "node_with_a_long_name_" + std::to_string(i);
        // Each node hangs below the one added before it, which makes a single chain 800 deep. The
        // long names help to push the image past the scratch size.
        n.Parent = int(big.Nodes.size() - 1);
        big.Nodes.push_back(n);
    }
    def.Models.insert(def.Models.begin(), big);
    SModelFileLayout layout;
    const auto file = WriteModelFile(def, ModelByteOrder::Little, {}, &layout);
    // Checks the premise: if the scratch buffer were enlarged beyond this image, the test would no
    // longer reach the case it is for.
    ASSERT_GT(layout.Images[0].A + layout.Images[0].B, READ_SCRATCH_BYTES);
    void* cone = Load(file, {"cone"});
    EXPECT_EQ(cone, Model("cone"));
    EXPECT_EQ(Model("big"), nullptr);
    // Wanted, it loads all the same.
    EXPECT_NE(Load(file, {"big"}), nullptr);
    // The chained nodes carry no mesh, so the three vertices are those of the root's single
    // triangle.
    EXPECT_EQ(GetNodeTreeSize(Model("big")).Vertices, 3u);
}

TEST_F(ModelFile, FreshWorldsAgreeOnTheSampleModelFiles)
{
    const std::vector<SSampleModelFile> samples = SampleModelFiles();
    auto loadAll = [&]
    {
        // The snapshots wait until the last file is loaded, because each one also takes in the
        // buffers and pools the libraries share.
        for (const SSampleModelFile& f : samples)
            Load(zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample" / f.Path), {}, f.Name + ".mdl");
        std::vector<SSnapshot> s;
        for (const SSampleModelFile& f : samples)
            s.push_back(Snapshot(f.Name + ".mdl"));
        return s;
    };
    const std::vector<SSnapshot> first = loadAll();
    ASSERT_EQ(first.size(), 8u);
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(first[i].Blocks.size(), samples[i].File.Models.size()) << samples[i].Name;
    NewWorld();
    EXPECT_TRUE(loadAll() == first);
    // The library-wide marking gives what the load gave.
    MarkLibrarySmallIndexParts(LibraryFor(Folder + "Common.mdl"), World->ModelIndexBuffer);
    // The load has marked these parts already, so marking the library once more must change no
    // byte.
    EXPECT_TRUE(Snapshot("Common.mdl") == first[0]);
}

TEST_F(ModelFile, TextureSetsRenameTheirFirstWordAndMarkedRequestsMarkTheirModels)
{
    const auto file = WriteModelFile(SampleFile(), ModelByteOrder::Little);
    struct SCase
    {
        const char* Set;
        const char* Found;   // the lookup name of file texture 0 ("wall")
        const char* Missing; // what is then not there
    };
    const SCase cases[] = {
        {"wall brick", "WALLBRICK", "WALL"},
        {"Wall wall", "WALL", "WALLWALL"}, // A equals B: no replacement
        {"", "WALL", "WALLBRICK"},
    };
    for (const SCase& c : cases)
    {
        // Texture records belong to the world, so those of the case before would otherwise be
        // found here and spoil the check for the missing name.
        NewWorld();
        SModelLoadRequest request;
        request.Mark = 1;
        SPendingLoad* p = StartModelLoad(World.get(), LibraryFor(Folder + "Test.mdl"), Folder + "Test.mdl",
                                         Folder, file, {"crate"});
        // Written after StartModelLoad, which does not set it, and before the load is processed.
        // For "wall brick" the file's "wall" is looked up as WALLBRICK.
        std::snprintf(p->TextureSet, sizeof p->TextureSet, "%s", c.Set);
        p->Request = &request;
        ProcessModelFile(p, World.get(), nullptr, 0);
        // Taken from the pending load before that is freed; the model itself belongs to the
        // library and stays.
        SModel* crate = static_cast<SModel*>(p->Result);
        FreePendingLoad(p, World.get());
        ASSERT_NE(crate, nullptr);
        // The request's Mark shows up as bit 0 of the model's first word.
        EXPECT_EQ(crate->Word0 & 1, 1u);
        STextureRecord* found = FindLibraryName(World->Library, (Folder + c.Found).c_str());
        ASSERT_NE(found, nullptr) << c.Set;
        EXPECT_STREQ(found->Name, c.Found);
        EXPECT_EQ(FindLibraryName(World->Library, (Folder + c.Missing).c_str()), nullptr) << c.Set;
    }
}
