/*
 * Builds tiny models directly in memory blocks, draws them through the real renderer on a null
 * graphics system, and compares the device calls it logs as text. A test makes a model, adjusts
 * the raw words of its parts, nodes or material, draws, then takes the log lines it cares about.
 * Taking empties the log, so each check sees just the calls since the one before. The view and
 * renderer remember what they last sent, so the order of draws within a test matters and some
 * tests clear that memory first. Later tests plug in fake renderer stages that add their own lines
 * to the same log.
 */
#include "engine/world/MeshDrawing.h"
#include "StageFakes.h"
#include "WorldFixture.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ResourceLibrary.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/NullSystem.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace VELMOR;
using Lines = std::vector<std::string>;

namespace
{

// One mesh node (its world matrix in its own block) with a level of `parts`
// parts, long-form when asked, and room for a palette after them.
struct PartModel
{
    SModel* Model = nullptr;
    SModelNode* Node = nullptr;
    SMeshLod* Level = nullptr;
    // Holds the parts of every level, level after level. Like the other pointers here it points
    // into the model block, so it is valid until the fixture frees that block.
    std::vector<SMeshPart*> Parts;
};

// Offsets from the start of the block: header, root node, its links, then the levels. The parts
// follow the levels, so their offset depends on the number of levels and is worked out in Make.
constexpr uint32_t ROOT = MODEL_HEADER_BYTES;
constexpr uint32_t LINKS = ROOT + NODE_BYTES;
constexpr uint32_t LEVELS = LINKS + sizeof(SNodeLinks);

// Gives each test a display, the model buffers and a view, and frees the model blocks afterwards.
// Tests set words in the blocks by hand, so the values they leave out are the defaults chosen by
// Make.
struct MeshDrawing : WorldFixture
{
    CRenderView* View = nullptr;
    std::vector<SModel*> Owned;

    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
        EnsureModelBuffers(World);
        View = Root->Renderer->CreateView(nullptr, 0);
        UpdateViewCamera(*View);
        // Drops what the setup itself logged, so that a test's first Take starts with its own
        // draws.
        Take();
    }
    void TearDown() override
    {
        // Make registers its blocks here by itself; a block from MakeTree has to be added by the
        // test.
        for (SModel* m : Owned)
            FreeModelBlock(m);
        WorldFixture::TearDown();
    }
    plat::gfx::NullSystem* Sys()
    {
        // Both casts are unchecked: the fixture has to run on a CRenderPC over a NullSystem.
        return static_cast<plat::gfx::NullSystem*>(static_cast<CRenderPC*>(Root->Renderer)->GetGfxSystem());
    }
    // Empties the whole log and returns, in logged order, the lines that begin with one of the
    // prefixes. The others are lost, so everything one check needs must be asked for in one call;
    // without prefixes it only clears the log. A prefix ending in a space matches a whole number:
    // "SetVertexShaderConstantF 1 " leaves out register 10.
    Lines Take(const Lines& prefixes = {})
    {
        Lines out;
        for (const std::string& line : Sys()->Log->Take())
            for (const std::string& p : prefixes)
                if (line.compare(0, p.size(), p) == 0)
                {
                    out.push_back(line);
                    // Stops after the first match, so that a line fitting two prefixes is returned
                    // once.
                    break;
                }
        return out;
    }

    PartModel Make(uint32_t parts, bool longForm, uint32_t levels = 1, uint32_t extraBytes = 0)
    {
        const uint32_t stride = longForm ? LONG_PART_BYTES : PART_BYTES;
        // A level takes 20 bytes. With two levels of one short part, the parts start at LEVELS +
        // 40 and the second level's part lies PART_BYTES further on. Any extraBytes come after the
        // last part.
        const uint32_t partsAt = LEVELS + 20 * levels;
        PartModel b;
        b.Model = AllocModelBlock(partsAt + levels * parts * stride + extraBytes);
        Owned.push_back(b.Model);
        SModel* m = b.Model;
        m->Root = ROOT;
        m->Next = m->Prev = m->Skin = NO_OFFSET;
        b.Node = GetModelRoot(m);
        // Indices 0, 5, 10 and 15 are the diagonal, so this writes an identity matrix.
        for (int k = 0; k < 16; ++k)
            b.Node->Transform[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        b.Node->Flags = NODE_TYPE_MESH | NODE_WORLD_MATRIX | NODE_EVALUATED;
        b.Node->Name = b.Node->Matrix = NO_OFFSET;
        b.Node->Data = LEVELS;
        b.Node->Links = LINKS;
        SNodeLinks* links = BlockAt<SNodeLinks>(m, LINKS);
        links->Parent = links->FirstChild = links->NextSibling = NO_OFFSET;
        b.Level = BlockAt<SMeshLod>(m, LEVELS);
        for (uint32_t l = 0; l < levels; ++l)
        {
            SMeshLod* level = b.Level + l;
            // The low bits hold the number of parts in this level. The number of levels is stored
            // in the first level alone.
            level->Word0 =
                parts | (longForm ? LEVEL_LONG_PARTS : 0) | (l == 0 ? levels << LEVEL_COUNT_SHIFT : 0);
            SetLevelBufferSlot(level, World->ModelVertexBuffer->Slot);
            level->Parts = partsAt + l * parts * stride;
            level->Holder = NO_OFFSET;
            for (uint32_t p = 0; p < parts; ++p)
            {
                SMeshPart* part = GetLevelPart(m, level, p);
                part->Word0 = longForm ? PART_LONG_FORM : 0;
                for (uint16_t& t : part->Textures)
                    t = PART_NO_TEXTURE;
                // These two counts are what the draw line shows: 4 vertices and 2 triangles give
                // "DrawIndexedPrimitive TriangleList 0 0 4 0 2".
                part->TriangleCount = 2;
                part->VertexCount = 4;
                b.Parts.push_back(part);
            }
        }
        return b;
    }
    void Draw(const PartModel& b, size_t part, uint16_t flags = 0)
    {
        View->CurrentModel = b.Model;
        // The first field is the pass, left at 0 here; tests that need another pass build their
        // own item. The part, node and model are passed both in the item and directly, and have to
        // agree.
        const SDrawItem item{0, 0, flags, b.Parts[part], b.Node, b.Model, uintptr_t(World->Library)};
        DrawModelPart(*View, b.Parts[part], b.Node, item);
    }
    // A material in the world's library, returned with its slot.
    SMaterial* AddMaterial(uint16_t& slot)
    {
        auto* material = new SMaterial{};
        const int32_t s = World->Library->Materials.Add(material);
        EXPECT_GE(s, 0);
        // A refused entry is negative and is reported above, because the cast would turn -1 into
        // the plausible slot 65535.
        slot = uint16_t(s);
        material->Slot = slot;
        return material;
    }
    // The part's material becomes a one-shot flip-book: frames 0-7 of a
    // 4 x 2 sheet at 10 a second.
    SLongMeshPart* OneShot(PartModel& b, SMaterial*& material, uint16_t& slot)
    {
        material = AddMaterial(slot);
        // Bit 2 makes the animation one-shot, the rate of 10 starts at bit 4, the 4 columns at bit
        // 10 and the 2 rows at bit 16, which gives 0x210A4. Word52 holds the last frame from bit
        // 10 up, with the first frame, 0, below it.
        material->Word48 = 0x4 | (10u << 4) | (4u << 10) | (2u << 16);
        material->Word52 = 7u << 10;
        b.Parts[0]->Material = slot;
        // Valid only when the model was made with longForm set; a short part has no room for the
        // long word that callers write through this pointer.
        return reinterpret_cast<SLongMeshPart*>(b.Parts[0]);
    }
};

TEST_F(MeshDrawing, ASecondPartWithTheSameWordsSendsNoStatesAgain)
{
    PartModel b = Make(2, false);
    for (SMeshPart* p : b.Parts)
    {
        p->Word0 |= 0x300000 | 0x100 | (0x80u << 12); // depth test and write, alpha test at 0x80
        p->Word2 = 1;
    }
    Draw(b, 0);
    // The first draw has to log more than the draw call itself, or the silence of the second draw
    // would prove nothing.
    const Lines first = Take({"SetRenderState", "SetPixelShader ", "DrawIndexedPrimitive"});
    EXPECT_GT(first.size(), 1u);
    Draw(b, 1);
    EXPECT_EQ(Take({"SetRenderState", "SetPixelShader ", "DrawIndexedPrimitive"}),
              (Lines{"DrawIndexedPrimitive TriangleList 0 0 4 0 2"}));
    // A changed word applies the states again.
    b.Parts[0]->Word0 ^= 0x400000;
    // The XOR changes one bit of a part that was drawn before, so the words now differ from those
    // of the part drawn last, and the cull mode is among the states sent.
    Draw(b, 0);
    EXPECT_FALSE(Take({"SetRenderState CullMode"}).empty());
}

TEST_F(MeshDrawing, ABillboardPartSendsItsMatricesEveryTime)
{
    for (const bool billboard : {false, true})
    {
        PartModel b = Make(1, true);
        reinterpret_cast<SLongMeshPart*>(b.Parts[0])->LongWord = billboard ? 1u << 21 : 0;
        b.Node->Transform[0] = 2.0f; // scaled and turned: the billboard keeps only the scale
        // Forgets the matrix sent last, so the first draw of each turn has to send one. The second
        // draw uses the same node: an ordinary part skips the matrix and logs one line in total, a
        // billboard logs two.
        View->LastWorldMatrix = nullptr;
        Draw(b, 0);
        Draw(b, 0);
        EXPECT_EQ(Take({"SetVertexShaderConstantF 1 "}).size(), billboard ? 2u : 1u) << billboard;
    }
}

TEST_F(MeshDrawing, TheModelColourGoesToTheColourConstantAndALowAlphaStopsDepthWrites)
{
    struct Case
    {
        uint32_t Colour;
        uint32_t Word0;
        const char* Depth; // the z-write line expected, or none
    };
    // The top byte of the colour is its alpha. 0x80 keeps depth writes on and 0x20 turns them off,
    // so the limit lies between the two; the third case shows that the extra bit 0x100000 does not
    // change that.
    for (const Case c : {Case{0x80FF0000, 0, nullptr}, Case{0x20FF0000, 0, "SetRenderState ZWriteEnable 0"},
                         Case{0x20FF0000, 0x100000, "SetRenderState ZWriteEnable 0"}})
    {
        PartModel b = Make(1, false);
        b.Parts[0]->Word0 |= 0x200000 | c.Word0; // writes depth
        b.Model->Flags |= MODEL_COLOUR_SET;
        b.Model->Colour = c.Colour;
        Root->Renderer->UpdateDrawKey(0, 0, 0, 0);
        Draw(b, 0);
        const Lines lines = Take({"SetPixelShaderConstantF 23", "SetRenderState ZWriteEnable",
                                  "SetRenderState AlphaBlendEnable", "SetRenderState ZFunc"});
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        EXPECT_NE(all.find("SetRenderState AlphaBlendEnable 1"), std::string::npos) << all;
        const float alpha = float(c.Colour >> 24) / 255.0f;
        char expected[96];
        // The number format has to match the log's six significant digits: 0x80 gives 128 / 255,
        // written 0.501961, and 0x20 gives 32 / 255, written 0.12549.
        std::snprintf(expected, sizeof expected, "SetPixelShaderConstantF 23 1 [1 0 0 %g]", double(alpha));
        EXPECT_NE(all.find(expected), std::string::npos) << all;
        if (c.Depth)
            EXPECT_NE(all.rfind(c.Depth), std::string::npos) << all;
        else
            EXPECT_EQ(all.find("SetRenderState ZWriteEnable 0"), std::string::npos) << all;
    }
}

TEST_F(MeshDrawing, TextureCoordinatesFollowTheFlipBookAndTheScroll)
{
    struct Case
    {
        const char* Name;
        uint32_t Anim, FrameWord, Time;
        const char* Uv; // vc[38]; each case moves away from the one before
    };
    const uint32_t sheet = (10u << 4) | (4u << 10) | (2u << 16);
    // The two speeds are signed 6-bit fields, so -5 is masked to 59 before it is shifted into the
    // top bits; without the mask its sign bits would not be confined to the field.
    const uint32_t scroll = (16u << 8) | (uint32_t(5) << 20) | (uint32_t(-5 & 0x3F) << 26);
    for (const Case c : {
             // 1250 ms at 10 frames a second is frame 12, which wraps over the 8 frames to 4. In 4
             // columns that is column 0 of row 1, and with 2 rows v is 0.5. Without columns, or
             // with the last frame below the first, the coordinates stay at the origin.
             Case{"flip-book frame 4", sheet, 7u << 10, 1250, "[0 0.5 1 1]"},
             Case{"no columns", (10u << 4) | (2u << 16), 7u << 10, 1250, "[0 0 1 1]"},
             Case{"scroll", 0, scroll, 3000, "[0.75 -0.5 1 1]"},
             Case{"last before first", sheet, 3 | (1u << 10), 1250, "[0 0 1 1]"},
         })
    {
        PartModel b = Make(1, false);
        uint16_t slot;
        SMaterial* m = AddMaterial(slot);
        m->Word48 = c.Anim;
        m->Word52 = c.FrameWord;
        b.Parts[0]->Material = slot;
        Root->EngineTime = c.Time;
        Draw(b, 0);
        const Lines uv = Take({"SetVertexShaderConstantF 38"});
        // The constant is logged only when its value changes. That is why the order of the cases
        // matters: two neighbours with equal offsets would leave this list empty.
        ASSERT_FALSE(uv.empty()) << c.Name;
        EXPECT_NE(uv.back().find(c.Uv), std::string::npos) << c.Name << ": " << uv.back();
    }
}

TEST_F(MeshDrawing, AOneShotSlotPastTheTableDoesNotAnimate)
{
    PartModel b = Make(1, true);
    uint16_t slot;
    SMaterial* m = nullptr;
    // The table has 512 entries, so 600 names none and there is no timer to run on. Falling back
    // to the engine time would show frame 4, with v at 0.5, instead of the origin expected below.
    OneShot(b, m, slot)->LongWord = 600u << PART_SLOT_SHIFT;
    Root->EngineTime = 1250;
    Draw(b, 0);
    const Lines uv = Take({"SetVertexShaderConstantF 38"});
    ASSERT_FALSE(uv.empty());
    EXPECT_NE(uv.back().find("[0 0 1 1]"), std::string::npos) << uv.back();
}

TEST_F(MeshDrawing, WithTheLevelSwitchAnEndingLevelStopsTheImmediateWalk)
{
    for (const bool levelSwitch : {false, true})
    {
        PartModel b = Make(1, false, 2);
        b.Level[1].Word0 |= LEVEL_END_WALK;
        View->Camera.LevelSwitch = levelSwitch;
        View->CurrentModel = b.Model;
        DrawModelTree(b.Node, *View, uintptr_t(World->Library), 1);
        // The model has two levels of one part each, so a walk that went on over both would log
        // two draws.
        EXPECT_EQ(Take({"DrawIndexedPrimitive"}).size(), 1u);
    }
}

TEST_F(MeshDrawing, SelectiveCasterFlagsDrawOnlyTheMatchingParts)
{
    PartModel b = Make(3, false);
    b.Parts[0]->Word2 = 0x4000;
    b.Parts[1]->Word2 = 0x8000;
    b.Parts[2]->Word2 = 0x4000;
    // A different triangle count tells the third part from the first in the log, which shows that
    // the walk skipped just the middle one.
    b.Parts[2]->TriangleCount = 5;
    View->CurrentModel = b.Model;
    DrawShadowCasterNode(b.Node, *View, 0x03);
    EXPECT_EQ(Take({"DrawIndexedPrimitive"}), (Lines{"DrawIndexedPrimitive TriangleList 0 0 4 0 2",
                                                     "DrawIndexedPrimitive TriangleList 0 0 4 0 5"}));
    // With no selection flags the caster walk draws the parts regardless of these bits.
    DrawShadowCasterNode(b.Node, *View, 0);
    EXPECT_EQ(Take({"DrawIndexedPrimitive"}).size(), 3u);
}

// A palette with one group of `bones` bones, each bone the node itself.
struct SkinCase
{
    uint32_t Bones;
    // The index of the group the part asks for. The palette holds one group, so 1 lies past its
    // end.
    uint32_t Group;
    bool Skinned;
};

TEST_F(MeshDrawing, SkinRegistersHoldTheBoneColumnsAndOversizedGroupsDrawUnskinned)
{
    // SKIN_MAX_BONES itself still skins and one more does not. A missing group is treated like an
    // oversized one: no skin registers are written.
    for (const SkinCase c : {SkinCase{2, 0, true}, SkinCase{SKIN_MAX_BONES, 0, true},
                             SkinCase{SKIN_MAX_BONES + 1, 0, false}, SkinCase{2, 1, false}})
    {
        const uint32_t extra = HOLDER_BYTES + PALETTE_BYTES + PALETTE_GROUP_BYTES + 4 * c.Bones;
        PartModel b = Make(1, true, 1, extra);
        SModel* m = b.Model;
        // Holder, palette, group and bone list follow the single long part in this order. Their
        // sizes have to add up to `extra`, or the writes below would run past the block.
        const uint32_t holder = LEVELS + 20 + LONG_PART_BYTES;
        const uint32_t palette = holder + HOLDER_BYTES;
        const uint32_t group = palette + PALETTE_BYTES;
        const uint32_t bones = group + PALETTE_GROUP_BYTES;
        b.Level->Word0 |= LEVEL_SKIN_PALETTE;
        b.Level->Holder = holder;
        // HOLDER_PALETTE is a byte offset, hence the division by 4 to index 32-bit words.
        BlockAt<uint32_t>(m, holder)[HOLDER_PALETTE / 4] = palette;
        uint8_t* p = BlockAt<uint8_t>(m, palette);
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        identity[12] = 5.0f; // palette A moves by 5 along x
        std::memcpy(p, identity, 64);
        identity[12] = 0.0f;
        identity[13] = 2.0f; // palette B by 2 along y
        std::memcpy(p + 64, identity, 64);
        const uint16_t groups = 1, flags = PALETTE_BOUND;
        std::memcpy(p + PALETTE_GROUP_COUNT, &groups, 2);
        std::memcpy(p + PALETTE_FLAGS, &flags, 2);
        std::memcpy(p + PALETTE_GROUPS, &group, 4);
        const uint16_t count = uint16_t(c.Bones);
        std::memcpy(BlockAt<uint8_t>(m, group), &count, 2);
        std::memcpy(BlockAt<uint8_t>(m, group + 4), &bones, 4);
        // A bone entry is the offset of a node in the block. Each one names the root, so the bones
        // share one matrix and the expected registers simply repeat.
        for (uint32_t i = 0; i < c.Bones; ++i)
            std::memcpy(BlockAt<uint8_t>(m, bones + 4 * i), &m->Root, 4);
        b.Node->Transform[14] = 3.0f; // the bone and root stand 3 along z
        reinterpret_cast<SLongMeshPart*>(b.Parts[0])->LongWord = c.Group << 25;
        Draw(b, 0);
        const Lines skin = Take({"SetVertexShaderConstantF 40", "SetVertexShaderConstantF 51"});
        if (!c.Skinned)
        {
            EXPECT_TRUE(skin.empty()) << c.Bones;
            continue;
        }
        ASSERT_EQ(skin.size(), 2u) << c.Bones;
        // Columns of B x root: x column ends in 0, y column in 2, z column in 3.
        EXPECT_EQ(skin[0], "SetVertexShaderConstantF 40 3 [1 0 0 0 0 1 0 2 0 0 1 3]");
        // Three registers hold one bone, because the constant fourth column is left out. Palette A
        // moves by 5 along x and the node by 3 along z, so the rows end in 5, 0 and 3. Two bones
        // fill 6 registers; the text stops inside the second bone, and the check compares the
        // beginning only.
        const std::string bone = "SetVertexShaderConstantF 51 " + std::to_string(3 * c.Bones) +
                                 " [1 0 0 5 0 1 0 0 0 0 1 3 1 0 0 5";
        EXPECT_EQ(skin[1].rfind(bone, 0), 0u) << skin[1].substr(0, 80);
    }
}

} // namespace

namespace
{

// Nodes of one part each, linked as given: parent index per node (-1 root).
SModel* MakeTree(const std::vector<int>& parents, uint32_t slot, std::vector<SModelNode*>& nodes)
{
    // A node's record is the node, its links, one 20-byte level and one short part, laid end to
    // end. Node i therefore starts at ROOT + i * per.
    const uint32_t per = NODE_BYTES + sizeof(SNodeLinks) + 20 + PART_BYTES;
    SModel* m = AllocModelBlock(ROOT + uint32_t(parents.size()) * per);
    m->Root = ROOT;
    m->Next = m->Prev = m->Skin = NO_OFFSET;
    nodes.clear();
    for (size_t i = 0; i < parents.size(); ++i)
    {
        const uint32_t at = ROOT + uint32_t(i) * per;
        SModelNode* n = BlockAt<SModelNode>(m, at);
        nodes.push_back(n);
        for (int k = 0; k < 16; ++k)
            n->Transform[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        n->Flags = NODE_TYPE_MESH | NODE_WORLD_MATRIX | NODE_EVALUATED;
        n->Name = n->Matrix = NO_OFFSET;
        n->Links = at + NODE_BYTES;
        n->Data = n->Links + sizeof(SNodeLinks);
        SNodeLinks* links = GetNodeLinks(m, n);
        // The parent is looked up among the nodes already made, so a parent has to come before its
        // children in the list.
        links->Parent = parents[i] < 0 ? NO_OFFSET : BlockOffset(m, nodes[size_t(parents[i])]);
        links->FirstChild = links->NextSibling = NO_OFFSET;
        SMeshLod* level = BlockAt<SMeshLod>(m, n->Data);
        level->Word0 = 1 | (1u << LEVEL_COUNT_SHIFT);
        SetLevelBufferSlot(level, slot);
        level->Parts = n->Data + 20;
        level->Holder = NO_OFFSET;
        SMeshPart* part = GetLevelPart(m, level, 0);
        for (uint16_t& t : part->Textures)
            t = PART_NO_TEXTURE;
        part->TriangleCount = uint16_t(i + 1); // the draw tells which node it was
        part->VertexCount = 3;
        if (parents[i] >= 0)
        {
            // Follows the sibling chain to its empty end and hangs the node there, so children
            // keep the order of the list. In {-1, 0, 1, 0, 3} node 3 becomes the sibling of node
            // 1, not the first child.
            uint32_t* link = &GetNodeLinks(m, nodes[size_t(parents[i])])->FirstChild;
            while (*link != NO_OFFSET)
                link = &GetNodeLinks(m, BlockAt<SModelNode>(m, *link))->NextSibling;
            *link = BlockOffset(m, n);
        }
    }
    return m;
}

TEST_F(MeshDrawing, TheWalksVisitChildrenBeforeSiblingsAndHonourTheSkipFlags)
{
    // 0 has children 1 and 3; 1 has child 2; 3 has child 4.
    std::vector<SModelNode*> nodes;
    SModel* m = MakeTree({-1, 0, 1, 0, 3}, World->ModelVertexBuffer->Slot, nodes);
    Owned.push_back(m);
    auto triangles = [&]
    {
        std::string order;
        // Keeps the last number of each draw line, the triangle count, which is the node's index
        // plus one. The digits are joined without a gap, so this stays readable for up to nine
        // nodes.
        for (const std::string& l : Take({"DrawIndexedPrimitive"}))
            order += l.substr(l.rfind(' ') + 1);
        return order;
    };
    View->CurrentModel = m;
    DrawModelTree(nodes[0], *View, uintptr_t(World->Library), 0);
    // Depth first gives 12345; a walk by levels would give 12435.
    EXPECT_EQ(triangles(), "12345");
    DrawShadowCasterNode(nodes[0], *View, 0);
    EXPECT_EQ(triangles(), "12345");
    // The immediate walk skips a node's content (bit 27) and its children
    // (bit 28); the caster walk draws them all.
    nodes[1]->Flags |= NODE_SKIP_CHILDREN;
    nodes[3]->Flags |= NODE_SKIP_CONTENT;
    DrawModelNow(m, *View, uintptr_t(World->Library), 0);
    // Node 1 is drawn but its child, digit 3, is not. Node 3 loses its own draw, digit 4, while
    // its child is still reached as digit 5.
    EXPECT_EQ(triangles(), "125");
    DrawShadowCasterNode(nodes[0], *View, 0);
    EXPECT_EQ(triangles(), "12345");
    // Hidden models and rigs are not drawn at once.
    for (const bool rig : {false, true})
    {
        // Each turn sets one reason and clears the other, so both are shown to be enough by
        // themselves.
        m->Word0 = rig ? 0 : MODEL_WORD0_HIDDEN;
        m->Flags = rig ? MODEL_RIG : 0;
        DrawModelNow(m, *View, uintptr_t(World->Library), 0);
        EXPECT_EQ(triangles(), "") << rig;
    }
}

TEST_F(MeshDrawing, TexturesPastTheTableAndSlotsWithoutAManagerAreSkipped)
{
    PartModel b = Make(1, false);
    auto* texture = new SLibraryTexture{};
    const int32_t slot = World->Library->Names.Add(texture);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(Root->Renderer->GetDevice()->CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8,
                                                         plat::gfx::Pool::Managed, &texture->Record.Texture),
              plat::gfx::Result::Ok);
    b.Parts[0]->Word1 |= 3;
    b.Parts[0]->Textures[0] = 0x7000; // past the table
    b.Parts[0]->Textures[1] = uint16_t(slot);
    b.Parts[0]->Textures[2] = 0x8001; // a special slot, not bound here
    b.Parts[0]->Material = 0x7000;    // past the material table: no constants
    Draw(b, 0);
    EXPECT_EQ(Take({"SetTexture"}), (Lines{"SetTexture 1 set"}));
    // The texture is unbound and taken out of the library before it is released, so neither keeps
    // a pointer to it.
    Root->Renderer->SetTexture(nullptr, 1, 0, 0);
    World->Library->Names.Remove(texture);
    texture->Record.Texture->Release();
    delete texture;
    // A level whose buffer slot has no manager draws nothing.
    SetLevelBufferSlot(b.Level, 200);
    Draw(b, 0);
    EXPECT_TRUE(Take({"DrawIndexedPrimitive"}).empty());
}

} // namespace

namespace
{

TEST_F(MeshDrawing, AOneShotAnimationEndsOnItsLastFrameAndFreesItsSlot)
{
    PartModel b = Make(1, true);
    uint16_t materialSlot;
    SMaterial* m = nullptr;
    SLongMeshPart* part = OneShot(b, m, materialSlot);
    // The entry stores the material slot plus one, because 0 in that field marks a free entry, as
    // the check after the animation's end shows.
    const int32_t slot = AllocMeshBufferSlot(World, materialSlot + 1u);
    ASSERT_GE(slot, 0);
    part->LongWord = uint32_t(slot) << PART_SLOT_SHIFT;
    // 500 ms at 10 frames a second: frame 5 of the 4 x 2 sheet.
    Root->LastFrameTime = 500;
    Draw(b, 0);
    // Frame 5 is column 1 of row 1 in the 4 x 2 sheet, so u is 1 / 4 and v is 1 / 2. The time
    // comes from the slot's own timer, which each draw advances by the last frame time.
    EXPECT_EQ(Take({"SetVertexShaderConstantF 38"}), (Lines{"SetVertexShaderConstantF 38 1 [0.25 0.5 1 1]"}));
    EXPECT_EQ(World->MeshBufferSlots[slot].TimerMs, 500u);
    // 200 ms on: frame 7, the last; the animation ends there.
    Root->LastFrameTime = 200;
    Draw(b, 0);
    EXPECT_EQ(Take({"SetVertexShaderConstantF 38"}), (Lines{"SetVertexShaderConstantF 38 1 [0.75 0.5 1 1]"}));
    // The mask covers the one-shot bit 2 and the rate in bits 4 to 9; both are cleared in the
    // material when the animation ends. The timer had reached 700 ms, which is frame 7.
    EXPECT_EQ(m->Word48 & 0x3F4, 0u);
    EXPECT_EQ(World->MeshBufferSlots[slot].Material, 0u);
    // After the end this field holds the frame to keep showing, 7, and no longer a slot number.
    // Its table entry has been freed by then.
    EXPECT_EQ((part->LongWord >> PART_SLOT_SHIFT) & PART_SLOT_MASK, 7u);
    // Later frames keep showing the end frame.
    Root->EngineTime = 4321;
    Draw(b, 0);
    // The constant is not sent again because its value is unchanged. An animation still running on
    // the engine time would be at frame 43, which wraps to 3 and would give a v of 0.
    EXPECT_TRUE(Take({"SetVertexShaderConstantF 38"}).empty());
}

TEST_F(MeshDrawing, TheQueuesDrawThroughTheConnectedDrawer)
{
    PartModel b = Make(1, false);
    SDrawItem& item = View->OpaqueQueue.Items[0];
    item = SDrawItem{0, 0, 0, b.Parts[0], b.Node, b.Model, uintptr_t(World->Library)};
    View->OpaqueQueue.Count = 1;
    // The post list points at an item stored in the opaque queue, so that entry has to stay in
    // place while the list is drawn.
    View->PostListA.Items[0] = &item;
    View->PostListA.Count = 1;
    View->CurrentModel = nullptr;
    DrawViewPostList(*View);
    EXPECT_TRUE(Take({"DrawIndexedPrimitive"}).empty());
    SetQueuedPartDrawer(GetMeshPartDrawer());
    DrawViewPostList(*View);
    // The drawer is set without naming a view, so it would stay connected for later tests if it
    // were not taken out here.
    SetQueuedPartDrawer(nullptr);
    EXPECT_EQ(Take({"DrawIndexedPrimitive"}), (Lines{"DrawIndexedPrimitive TriangleList 0 0 4 0 2"}));
}

} // namespace

namespace
{

// The part drawer's steps that reach the later renderer stages, recorded by a fake of them.
struct MeshDrawingStages : MeshDrawing
{
    plat::gfx::Texture* Made[5] = {};
    // The renderer's slot table keeps a pointer to this record, which is why the teardown clears
    // that table entry.
    STextureRecord SlotRecord{};

    // Use each index, 0 to 4, once per test: a second texture at the same index would overwrite
    // the pointer that the teardown needs to release the first.
    plat::gfx::Texture* MakeTexture(size_t i)
    {
        EXPECT_EQ(Root->Renderer->GetDevice()->CreateTexture(4, 4, 1, 0, plat::gfx::Format::A8R8G8B8,
                                                             plat::gfx::Pool::Managed, &Made[i]),
                  plat::gfx::Result::Ok);
        return Made[i];
    }
    void TearDown() override
    {
        // The samplers and slot 3 are cleared before the textures are released, so the renderer
        // holds no pointer to a texture that is gone.
        for (uint32_t s = 0; s < 16; ++s)
            Root->Renderer->SetTexture(nullptr, s, 0, 0);
        static_cast<CRenderPC*>(Root->Renderer)->GetResources().TextureSlots[3] = nullptr;
        for (plat::gfx::Texture* t : Made)
            if (t)
                t->Release();
        MeshDrawing::TearDown();
    }
    const plat::gfx::Texture* Bound(uint32_t sampler)
    {
        // Reads the renderer's cache of bindings instead of the log, because the log line says
        // only that a texture was set, not which one.
        return static_cast<CRenderPC*>(Root->Renderer)->GetStateCache().Textures[sampler];
    }
};

TEST_F(MeshDrawingStages, ShaderKindsBindTheTargetsAndTheSpecialSlotTheySample)
{
    FakeStages stages(Root->Renderer);
    stages.ShadowBuffer = MakeTexture(0);
    stages.BackBufferCopy = MakeTexture(1);
    stages.GlowBlur = MakeTexture(2);
    SlotRecord.Texture = MakeTexture(3);
    static_cast<CRenderPC*>(Root->Renderer)->GetResources().TextureSlots[3] = &SlotRecord;
    const plat::gfx::Texture* shadow = stages.ShadowBuffer;
    const plat::gfx::Texture* copy = stages.BackBufferCopy;
    const plat::gfx::Texture* blur = stages.GlowBlur;
    const plat::gfx::Texture* slot = SlotRecord.Texture;
    struct Case
    {
        uint32_t Kind;
        uint16_t Special; // the part's second texture entry
        uint16_t Flags;
        const plat::gfx::Texture* Samplers[4]; // 1-4
    };
    // Samplers 1 to 4 stand for the shadow buffer, the special slot, the back-buffer copy and the
    // glow blur. Kind 27 takes all four, 18 the first and third, 29 the second and third, and 12
    // none. In the special entry 0x8003 the top bit marks a slot and the rest is its number, 3.
    for (const Case& c : {
             Case{27, 0x8003, 0, {shadow, slot, copy, blur}},
             Case{27, 0x8004, 0, {shadow, nullptr, copy, blur}}, // an empty slot
             Case{18, 0x8003, 0, {shadow, nullptr, copy, nullptr}},
             Case{29, 0x8003, 0, {nullptr, slot, copy, nullptr}},
             Case{29, PART_NO_TEXTURE, 0, {nullptr, nullptr, copy, nullptr}}, // slot 0 is empty
             Case{27, 0x8003, DRAW_ITEM_SHADOW_COPY, {}},                     // a shadow copy samples none
             Case{12, 0x8003, 0, {}},
         })
    {
        PartModel b = Make(1, false);
        b.Parts[0]->Word1 |= 2;
        b.Parts[0]->Word2 = c.Kind << 8;
        b.Parts[0]->Textures[1] = c.Special;
        // Clears what the previous case bound; otherwise a sampler that this kind leaves alone
        // would still show the older texture.
        for (uint32_t s = 0; s < 16; ++s)
            Root->Renderer->SetTexture(nullptr, s, 0, 0);
        Draw(b, 0, c.Flags);
        for (uint32_t s = 1; s <= 4; ++s)
            EXPECT_EQ(Bound(s), c.Samplers[s - 1]) << "kind " << c.Kind << " sampler " << s;
    }
    // A part whose own texture names a slot draws with the slot's texture
    // (an empty slot binds none), whatever its kind.
    for (const auto& [kind, entry, bound] : {std::tuple{10u, uint16_t(0x8003), slot},
                                             {10u, uint16_t(0x8004), nullptr},
                                             {27u, uint16_t(0x8003), slot}})
    {
        PartModel b = Make(1, false);
        b.Parts[0]->Word1 |= 1;
        b.Parts[0]->Word2 = kind << 8;
        b.Parts[0]->Textures[0] = entry;
        // Sampler 0 starts with another texture, so finding none there for the empty slot proves
        // that the draw unbound it.
        for (uint32_t s = 0; s < 16; ++s)
            Root->Renderer->SetTexture(s == 0 ? stages.BackBufferCopy : nullptr, s, 0, 0);
        Draw(b, 0, 0);
        EXPECT_EQ(Bound(0), bound) << "kind " << kind << " entry " << std::hex << entry;
    }
    EXPECT_EQ(Root->Renderer->GetSlotTexture(3), slot);
    // An empty slot and a number far outside the table both give null.
    EXPECT_EQ(Root->Renderer->GetSlotTexture(9), nullptr);
    EXPECT_EQ(Root->Renderer->GetSlotTexture(0xFFFFFFFF), nullptr);
}

TEST_F(MeshDrawingStages, KindTwentyNineTakesTheEnvironmentAndItsPassFourTheStencil)
{
    for (const bool plugged : {false, true})
        for (const uint32_t pass : {3u, 4u})
        {
            // The fake lives for one turn of the loop, so the unplugged turns run on the
            // renderer's own stage and its fallback constants.
            std::unique_ptr<FakeStages> stages;
            if (plugged)
                stages = std::make_unique<FakeStages>(Root->Renderer);
            PartModel b = Make(1, false);
            b.Parts[0]->Word2 = 29u << 8;
            View->CurrentModel = b.Model;
            const SDrawItem item{pass, 0, 0, b.Parts[0], b.Node, b.Model, uintptr_t(World->Library)};
            DrawModelPart(*View, b.Parts[0], b.Node, item);
            const Lines lines = Take({"SetPixelShaderConstantF 10", "SetPixelShaderConstantF 11",
                                      "SetRenderState StencilEnable", "DrawIndexedPrimitive"});
            Lines expected = plugged ? Lines{"SetPixelShaderConstantF 10 1 [1 2 3 0]",
                                             "SetPixelShaderConstantF 11 1 [4 5 0 0]"}
                                     : Lines{"SetPixelShaderConstantF 10 1 [0.6 0.2 0.5 0]",
                                             "SetPixelShaderConstantF 11 1 [0 0 0 0]"};
            // The lists are compared in order: the stencil has to come on after the constants and
            // before the draw, and go off again right after it, so that pass 4 leaves no stencil
            // state behind.
            if (pass == 4)
                expected.push_back("SetRenderState StencilEnable 1");
            expected.push_back("DrawIndexedPrimitive TriangleList 0 0 4 0 2");
            if (pass == 4)
                expected.push_back("SetRenderState StencilEnable 0");
            EXPECT_EQ(lines, expected) << plugged << " pass " << pass;
        }
}

// Kinds 27, 18 and 29 show the back-buffer copy only while there is one
// (the copy exists and post-processing makes it); else pc[12].x tells their
// programs to leave the picture to the blend state.
TEST_F(MeshDrawingStages, KindsShowingTheCopySayWhetherThereIsOne)
{
    struct Case
    {
        bool Plugged, Copy, PostProcess;
        const char* Constant;
    };
    plat::gfx::Texture* copy = MakeTexture(1);
    // The constant is 0 only when the copy exists and post-processing is on. The last two cases
    // each take away one of these conditions, and the first has neither.
    for (const Case& c : {Case{false, false, false, "[1 0 0 0]"}, Case{true, true, true, "[0 0 0 0]"},
                          Case{true, true, false, "[1 0 0 0]"}, Case{true, false, true, "[1 0 0 0]"}})
    {
        std::unique_ptr<FakeStages> stages;
        // Unplugged: the renderer's own stage with post-processing off.
        Root->Renderer->SetPostProcessEnabled(c.Plugged);
        if (c.Plugged)
        {
            stages = std::make_unique<FakeStages>(Root->Renderer);
            stages->PostProcess = c.PostProcess;
            if (c.Copy)
                stages->BackBufferCopy = copy;
        }
        // Kind 12 is the counter-example and sends no such constant. The other three are expected
        // to send theirs on every draw, although the value is the same from one kind to the next.
        for (const uint32_t kind : {27u, 18u, 29u, 12u})
        {
            PartModel b = Make(1, false);
            b.Parts[0]->Word2 = kind << 8;
            View->CurrentModel = b.Model;
            const SDrawItem item{5, 0, 0, b.Parts[0], b.Node, b.Model, uintptr_t(World->Library)};
            DrawModelPart(*View, b.Parts[0], b.Node, item);
            const Lines expected =
                kind == 12 ? Lines{} : Lines{std::string("SetPixelShaderConstantF 12 1 ") + c.Constant};
            EXPECT_EQ(Take({"SetPixelShaderConstantF 12 "}), expected)
                << "kind " << kind << " " << c.Plugged << c.Copy << c.PostProcess;
        }
    }
}

TEST_F(MeshDrawingStages, KindTwentySevenTintsItsMaterialConstant)
{
    struct Case
    {
        bool Plugged;
        float Tint[4];
        uint32_t Word2; // bit 15 keeps the shadow-quad value
        const char* Constant;
    };
    plat::gfx::Texture* copy = MakeTexture(1);
    // With f7 at 0.5, x is the first tint value times f7 and y is 1 - f7 + f7 / s: for s = 0.75
    // that is 0.5 + 0.666667. When s is 0 the division is left out and y stays at 0.5. z is the
    // first shadow-quad value, or 0 without bit 15, and w is 1 plus the second, here 1 - 2 = -1,
    // whatever the bit says.
    for (const Case& c : {
             Case{false, {}, 0, "[0.25 0.833333 0 1]"},                  // 0.5 x f7, 1 - f7 + f7 / 1.5
             Case{false, {}, 0x8000, "[0.25 0.833333 1 1]"},             // q1 1, q2 0
             Case{true, {2, 0.5f, 0.5f, 0}, 0x8000, "[1 1.16667 3 -1]"}, // s = 0.75
             Case{true, {2, 0, 0, 0}, 0, "[1 0.5 0 -1]"},                // s = 0: that share dropped
         })
    {
        std::unique_ptr<FakeStages> stages;
        if (c.Plugged)
        {
            stages = std::make_unique<FakeStages>(Root->Renderer);
            std::copy(c.Tint, c.Tint + 4, stages->Tint);
            stages->ShadowQuad[0] = 3.0f;
            stages->ShadowQuad[1] = -2.0f;
        }
        PartModel b = Make(1, false);
        uint16_t slot;
        SMaterial* m = AddMaterial(slot);
        m->Word48 = 0x2;
        // Writes the material's eighth float, at byte 28, which is the f7 of the formulas above.
        reinterpret_cast<float*>(m)[7] = 0.5f;
        b.Parts[0]->Material = slot;
        b.Parts[0]->Word2 = 27u << 8 | c.Word2;
        View->LastMaterial = -1;
        Draw(b, 0);
        EXPECT_EQ(Take({"SetPixelShaderConstantF 1 "}),
                  Lines{std::string("SetPixelShaderConstantF 1 1 ") + c.Constant})
            << c.Constant;
    }
}

TEST_F(MeshDrawingStages, ReflectionsAndShadowMapsAreBoundThroughTheirStages)
{
    FakeStages stages(Root->Renderer);
    struct Case
    {
        uint32_t Word2;
        Lines Expected;
    };
    // Bit 15 asks for shadow map 1 and wins over 0x20000 when both are set. 0x10000 or 0x20000
    // alone asks for map 0, and the remaining words pass -1. The three numbers after "at" are the
    // node's translation, and kind 5 binds its reflection textures before the shadow maps.
    for (const Case& c : {
             Case{5u << 8, {"hook BindReflectionTextures 10 11", "hook BindShadowMaps -1 at 7 8 9"}},
             Case{0x8000, {"hook BindShadowMaps 1 at 7 8 9"}},
             Case{0x28000, {"hook BindShadowMaps 1 at 7 8 9"}},
             Case{0x20000, {"hook BindShadowMaps 0 at 7 8 9"}},
             Case{0x10000, {"hook BindShadowMaps 0 at 7 8 9"}},
             Case{0x4000, {"hook BindShadowMaps -1 at 7 8 9"}},
         })
    {
        PartModel b = Make(1, false);
        b.Node->Transform[12] = 7.0f;
        b.Node->Transform[13] = 8.0f;
        b.Node->Transform[14] = 9.0f;
        b.Parts[0]->Word2 = c.Word2;
        Draw(b, 0);
        EXPECT_EQ(Take({"hook Bind"}), c.Expected) << c.Word2;
    }
    // The caster walk projects with the map being rendered, else with the view.
    PartModel b = Make(1, false);
    View->CurrentModel = b.Model;
    // The node's own matrix is the identity, so the product sent to the shader is this matrix
    // unchanged. The stages keep just its address, so it has to outlive the draw.
    const SMatrix44 map{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
    stages.MapMatrix = &map;
    View->LastWorldMatrix = nullptr;
    DrawShadowCasterNode(b.Node, *View, 0);
    EXPECT_EQ(Take({"SetVertexShaderConstantF 1 "}),
              Lines{"SetVertexShaderConstantF 1 4 [2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1]"});
    stages.MapMatrix = nullptr;
    // Without this the second walk would find the same node's matrix already sent and log nothing,
    // though the projection has changed.
    View->LastWorldMatrix = nullptr;
    DrawShadowCasterNode(b.Node, *View, 0);
    const Lines own = Take({"SetVertexShaderConstantF 1 "});
    ASSERT_EQ(own.size(), 1u);
    EXPECT_NE(own[0], "SetVertexShaderConstantF 1 4 [2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1]");
}

TEST_F(MeshDrawingStages, SpecialPartsAndTestPixelsAreMeasuredAroundTheirDraw)
{
    FakeStages stages(Root->Renderer);
    struct Case
    {
        const char* Name;
        uint32_t Mode;
        uint8_t SpecialDraw;
        uint16_t Flags;
        bool Measured;
    };
    for (const Case& c : {
             Case{"plain", 0, 0, 0, false},
             Case{"render mode 0x44", 0x44, 0, 0, true},
             Case{"another mode", 0x45, 0, 0, false},
             Case{"camera special-draw", 0, 1, 0, true},
             Case{"test pixels", 0, 0, DRAW_ITEM_DEPTH_TEST, true},
         })
    {
        PartModel b = Make(1, false);
        Root->Mode = c.Mode;
        View->Camera.SpecialDraw = c.SpecialDraw;
        // Cleared so that a key left by the previous case cannot satisfy the check below.
        stages.LastKey = nullptr;
        Draw(b, 0, c.Flags);
        const Lines lines =
            Take({"hook BeginOcclusionQuery", "hook EndOcclusionQuery", "DrawIndexedPrimitive"});
        const std::string draw = "DrawIndexedPrimitive TriangleList 0 0 4 0 2";
        // The begin and end of the query have to enclose the draw directly, since the lists are
        // compared in order. The query is filed under the model and the part, which are the key
        // and value checked below.
        const Lines expected = c.Measured
                                   ? Lines{"hook BeginOcclusionQuery", draw, "hook EndOcclusionQuery 1 0 0"}
                                   : Lines{draw};
        EXPECT_EQ(lines, expected) << c.Name;
        if (c.Measured)
        {
            EXPECT_EQ(stages.LastKey, b.Model) << c.Name;
            EXPECT_EQ(stages.LastValue, b.Parts[0]) << c.Name;
        }
    }
    Root->Mode = 0;
    View->Camera.SpecialDraw = 0;
}

} // namespace
