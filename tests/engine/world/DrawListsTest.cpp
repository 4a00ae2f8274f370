/*
 * Exercises how a view's draw queues are filled, sorted and walked. BuildModel lays out a small
 * model in one memory block; the fixture either submits it straight to the view or places it in
 * the world, where BuildViewDrawLists has to find it. The tests then read the queue counts and
 * items, or the log of a fake drawer or effects object. Submitted items pile up in the queues
 * until a test zeroes a count or runs a build, so most tests reset between rounds.
 */
#include "engine/world/DrawLists.h"
#include "StageFakes.h"
#include "WorldFixture.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ModelLibrary.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace VELMOR;
using zvtest::FatalErrorsThrow;
using zvtest::FatalErrorThrown;

namespace
{

// A node of a hand-built model: its parent (-1 for the root), flags, level
// count and parts per level, and extra bits of every level's word 0.
struct NodeSpec
{
    // With these defaults {} is one root mesh node with one level of one part, so Make({{}}) gives
    // the smallest model that files an item.
    int Parent = -1;
    uint32_t Flags = NODE_TYPE_MESH;
    uint32_t Levels = 1;
    uint32_t Parts = 1;
    uint32_t LevelBits = 0;
    float Z = 0.0f; // world translation along z
};

// The node and part pointers lead into the block Model points to, so they are valid until that
// block is freed, by the fixture or by the world that owns it.
struct BuiltModel
{
    SModel* Model = nullptr;
    std::vector<SModelNode*> Nodes;
    // Part p of level l of node n.
    std::vector<std::vector<std::vector<SMeshPart*>>> Parts;
};

// Nodes carry their world matrices (identity moved along z), already evaluated.
BuiltModel BuildModel(const std::vector<NodeSpec>& specs, uint32_t header = MODEL_HEADER_BYTES)
{
    // The block is sized in full before anything is placed, because everything in it is addressed
    // by offset from its start. A default node needs NODE_BYTES plus its links, 20 bytes for the
    // level and PART_BYTES for the part. The cursor below must use up exactly this amount.
    uint32_t bytes = header + uint32_t(specs.size()) * (NODE_BYTES + sizeof(SNodeLinks));
    for (const NodeSpec& s : specs)
        bytes += s.Levels * (20 + s.Parts * PART_BYTES);
    BuiltModel b;
    b.Model = AllocModelBlock(bytes);
    SModel* m = b.Model;
    m->Root = header;
    m->Next = m->Prev = m->Skin = NO_OFFSET;
    m->Radius = 1.0f;
    // The cursor runs through the block once: first all nodes, then one links record per node,
    // then for each node its levels followed by the parts of those levels.
    uint32_t at = header;
    for (size_t i = 0; i < specs.size(); ++i, at += NODE_BYTES)
        b.Nodes.push_back(BlockAt<SModelNode>(m, at));
    b.Parts.resize(specs.size());
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const NodeSpec& s = specs[i];
        SModelNode* n = b.Nodes[i];
        // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix; index 14 then takes the z
        // translation.
        for (int k = 0; k < 16; ++k)
            n->Transform[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        n->Transform[14] = s.Z;
        n->Flags = s.Flags | NODE_WORLD_MATRIX | NODE_EVALUATED;
        n->Name = n->Matrix = n->Data = NO_OFFSET;
        n->Links = at;
        SNodeLinks* links = BlockAt<SNodeLinks>(m, at);
        // All nodes already have their place, so a parent's offset can be taken here whatever its
        // index.
        links->Parent = s.Parent < 0 ? NO_OFFSET : BlockOffset(m, b.Nodes[size_t(s.Parent)]);
        links->FirstChild = links->NextSibling = NO_OFFSET;
        at += sizeof(SNodeLinks);
    }
    // Children in order: the first becomes the parent's first child, later ones its siblings.
    for (size_t i = 1; i < specs.size(); ++i)
    {
        // Node 0 is the root and is left out of this loop. Each later spec must name a parent,
        // since -1 would turn into a huge index here.
        SNodeLinks* parent = GetNodeLinks(m, b.Nodes[size_t(specs[i].Parent)]);
        // The slot is the link still to be filled. For nodes 1, 3 and 5 under the root it is the
        // root's FirstChild, then the NextSibling of 1, then that of 3, so spec order becomes
        // sibling order.
        uint32_t* slot = &parent->FirstChild;
        while (*slot != NO_OFFSET)
            slot = &GetNodeLinks(m, BlockAt<SModelNode>(m, *slot))->NextSibling;
        *slot = BlockOffset(m, b.Nodes[i]);
    }
    for (size_t i = 0; i < specs.size(); ++i)
    {
        const NodeSpec& s = specs[i];
        // A node without levels keeps NO_OFFSET as its data and an empty parts list. The grid
        // layer test builds its nodes this way.
        if (s.Levels == 0)
            continue;
        b.Nodes[i]->Data = at;
        // The levels of a node lie side by side, 20 bytes apart, and the cursor moves on to the
        // parts, so the start of the levels has to be kept.
        const uint32_t levels = at;
        at += 20 * s.Levels;
        b.Parts[i].resize(s.Levels);
        for (uint32_t l = 0; l < s.Levels; ++l)
        {
            SMeshLod* level = BlockAt<SMeshLod>(m, levels + 20 * l);
            // The level count goes into the word of level 0 alone; the part count is in each
            // level's word. A node with two levels of one part gets 1 | 2 << LEVEL_COUNT_SHIFT,
            // then 1.
            level->Word0 = s.Parts | s.LevelBits | (l == 0 ? s.Levels << LEVEL_COUNT_SHIFT : 0);
            level->Parts = at;
            level->Holder = NO_OFFSET;
            for (uint32_t p = 0; p < s.Parts; ++p, at += PART_BYTES)
            {
                SMeshPart* part = BlockAt<SMeshPart>(m, at);
                // The texture number identifies the part in later checks: part 6 of level 0 gets
                // 6, part 0 of level 1 gets 100.
                part->Textures[0] = uint16_t(100 * l + p);
                b.Parts[i][l].push_back(part);
            }
        }
    }
    return b;
}

// Clears the old pass first, so a part can be given a new pass at any time. The new value is not
// masked and must fit PART_PASS_MASK, or it would spill into the neighbouring bits of Word1.
void SetPass(SMeshPart* p, uint32_t pass)
{
    p->Word1 = (p->Word1 & ~(PART_PASS_MASK << PART_PASS_SHIFT)) | pass << PART_PASS_SHIFT;
}

struct DrawLists : WorldFixture
{
    CRenderView* View = nullptr;
    // Models from Make, freed in TearDown. Those from Place are not listed, as the world frees
    // them and they would be freed twice.
    std::vector<SModel*> Owned;

    void SetUp() override
    {
        WorldFixture::SetUp();
        View = Root->Renderer->CreateView(nullptr, 0);
        // Many tests submit without ever running a build, so the camera is brought up to date here
        // for them.
        UpdateViewCamera(*View);
    }
    void TearDown() override
    {
        for (SModel* m : Owned)
            FreeModelBlock(m);
        WorldFixture::TearDown();
    }
    // The model stays outside the world, so a build does not find it and it reaches the queues
    // through Submit alone. That lets tests use BuildViewDrawLists as a plain reset.
    BuiltModel Make(const std::vector<NodeSpec>& specs)
    {
        BuiltModel b = BuildModel(specs);
        Owned.push_back(b.Model);
        return b;
    }
    // Into a library of the world, which then owns it.
    BuiltModel Place(const std::vector<NodeSpec>& specs, uint32_t header = MODEL_HEADER_BYTES)
    {
        BuiltModel b = BuildModel(specs, header);
        // Each call opens a new library that holds just this model.
        const int32_t slot = AllocModelLibrary(World);
        World->Libraries[slot]->Pool.Add(b.Model);
        return b;
    }
    // The depth is passed through the view and must be set before the call. The 7 is an arbitrary
    // context that tests look for in the filed items. The queues are not emptied first.
    void Submit(SModel* m, uint32_t depth = 0)
    {
        View->CurrentDepth = depth;
        SubmitModel(*View, m, 7);
    }
};

TEST_F(DrawLists, AFarLevelStartsPastTheLodDistanceAndAOneLevelNodeServesBoth)
{
    BuiltModel b = Make({{-1, NODE_TYPE_MESH, 2, 1}, {0, NODE_TYPE_MESH, 1, 1}});
    b.Model->Word0 |= MODEL_WORD0_FAR_LOD;
    const uint32_t lod = uint32_t(View->Camera.LodDistance);
    struct Case
    {
        uint32_t Depth;
        uint32_t Level;
    };
    // The switch is strict: a depth equal to the LOD distance still takes level 0, and one more
    // takes level 1.
    for (const Case c : {Case{lod, 0}, Case{lod + 1, 1}})
    {
        View->OpaqueQueue.Count = 0;
        Submit(b.Model, c.Depth);
        ASSERT_EQ(View->OpaqueQueue.Count, 2u) << c.Depth;
        // The walk files a parent before its child, so item 0 belongs to the root and item 1 to
        // the child.
        const SDrawItem& root = View->OpaqueQueue.Items[0];
        EXPECT_EQ(root.Part, b.Parts[0][c.Level][0]) << c.Depth;
        EXPECT_EQ(root.Key & DRAW_KEY_FAR_LOD, c.Level ? DRAW_KEY_FAR_LOD : 0u);
        EXPECT_EQ(root.Context, 7u);
        EXPECT_EQ(root.Model, b.Model);
        EXPECT_EQ(root.Node, b.Nodes[0]);
        // The child's only level serves the far level too.
        EXPECT_EQ(View->OpaqueQueue.Items[1].Part, b.Parts[1][0][0]);
        EXPECT_EQ(View->OpaqueQueue.Items[1].Key & DRAW_KEY_FAR_LOD, c.Level ? DRAW_KEY_FAR_LOD : 0u);
    }
    // Without the model's far-level flag the depth does not matter.
    b.Model->Word0 &= ~MODEL_WORD0_FAR_LOD;
    View->OpaqueQueue.Count = 0;
    Submit(b.Model, lod + 100);
    EXPECT_EQ(View->OpaqueQueue.Items[0].Part, b.Parts[0][0][0]);
}

TEST_F(DrawLists, TheOpaqueQueueDropsItsOverflowSilentlyOnEveryPath)
{
    // Plain parts and blended parts under pass 50 both go to the opaque queue.
    BuiltModel plain = Make({{}});
    BuiltModel blended = Make({{}});
    blended.Parts[0][0][0]->Word0 |= PART_BLENDING;
    for (SModel* m : {plain.Model, blended.Model})
    {
        View->OpaqueQueue.Count = 0;
        // One submit more than the queue holds. The count must stop at the capacity without an
        // error, unlike the queues of the next test.
        for (uint32_t i = 0; i < DRAW_OPAQUE_CAPACITY + 1; ++i)
            Submit(m);
        EXPECT_EQ(View->OpaqueQueue.Count, DRAW_OPAQUE_CAPACITY);
    }
}

TEST_F(DrawLists, TheFatalQueuesStopWithTheirMessagesWhenFull)
{
    // While this object lives a fatal error arrives as a FatalErrorThrown exception, which lets
    // the test read its caption and text.
    FatalErrorsThrow throwing;
    struct Case
    {
        uint32_t Word1;
        uint32_t Pass;
        uint32_t Capacity;
        const char* Message;
    };
    // Flag and pass pick the queue of a blended part. The two sort flags decide even at pass 0;
    // without them the part needs pass 50, the lowest that leaves the opaque queue.
    const Case cases[] = {
        {PART_ALPHA_SORTED, 0, DRAW_ALPHA_SORT_CAPACITY, "\nOut of draw alphasort cache memory!\n"},
        {PART_PLANE_SORTED, 0, DRAW_PLANE_SORT_CAPACITY, "\nOut of draw planesort cache memory!\n"},
        {0, 50, DRAW_BLEND_CAPACITY, "\nOut of draw blend cache memory!\n"},
    };
    for (const Case& c : cases)
    {
        BuiltModel b = Make({{}});
        SMeshPart* part = b.Parts[0][0][0];
        part->Word0 |= PART_BLENDING;
        part->Word1 |= c.Word1;
        SetPass(part, c.Pass);
        BuildViewDrawLists(*Root, *View, 0); // empties the queues
        // These submits stand outside the try block, so an error before the queue is full fails
        // the test. Together with the next submit this pins the capacity exactly.
        for (uint32_t i = 0; i < c.Capacity; ++i)
            Submit(b.Model);
        try
        {
            Submit(b.Model);
            // Reached when the submit one past the capacity returned instead of raising the error.
            ADD_FAILURE() << c.Message;
        }
        catch (const FatalErrorThrown& e)
        {
            EXPECT_EQ(e.Caption, "ERROR");
            EXPECT_EQ(e.Text, c.Message);
        }
    }
}

TEST_F(DrawLists, EveryRuleFilesItsQueueAndDepthKey)
{
    // Node-flagged, screen effect (post-processing off: opaque), alpha-sorted,
    // plane-sorted, blended at pass 60, blended under 50, plain, disabled.
    Root->Renderer->SetPostProcessEnabled(false);
    // One level of eight parts at z 200. Each part breaks or meets one rule, so the index of a
    // part tells where it must end up: 0, 1, 5 and 6 opaque, 2 alpha-sorted, 3 plane-sorted, 4
    // blended, 7 nowhere.
    BuiltModel b = Make({{-1, NODE_TYPE_MESH, 1, 8, 0, 200.0f}});
    auto& p = b.Parts[0][0];
    p[1]->Word2 |= SCREEN_EFFECT_KIND << PART_SCREEN_EFFECT_SHIFT;
    for (int i = 2; i <= 5; ++i)
        p[size_t(i)]->Word0 |= PART_BLENDING;
    p[2]->Word1 |= PART_ALPHA_SORTED;
    p[3]->Word1 |= PART_PLANE_SORTED;
    SetPass(p[4], 60);
    SetPass(p[5], 20);
    SetPass(p[6], 3);
    p[7]->Word1 |= PART_HIDDEN;
    // The plane of the level: bytes 127 + 127 x (0, 0, 1) give the normal +z.
    BlockAt<SMeshLod>(b.Model, b.Nodes[0]->Data)->Word8 = 127 | 127u << 8 | 254u << 16;
    // A node-flagged copy of the model's node: only parts without depth write go there.
    Submit(b.Model, 1234);
    EXPECT_EQ(View->AlphaSortQueue.Count, 1u);
    // The key holds the pass in its low byte and the depth above it. This part has pass 0, so the
    // submitted depth 1234 shifted by 8 is the whole key.
    EXPECT_EQ(View->AlphaSortQueue.Items[0].Key, 1234u << 8);
    ASSERT_EQ(View->PlaneSortQueue.Count, 1u);
    // The camera sits at the origin: 200 along the normal.
    EXPECT_EQ(View->PlaneSortQueue.Items[0].Key >> 8, 200000u);
    ASSERT_EQ(View->BlendQueue.Count, 1u);
    // A blended item takes its depth from the clip-space z of the node's position, in thousandths,
    // not from the submitted depth. The test repeats that calculation for the point (0, 0, 200).
    const SDrawItem& blend = View->BlendQueue.Items[0];
    EXPECT_EQ(blend.Key & 0xFF, 60u);
    float clip[4];
    const float point[4] = {0, 0, 200.0f, 1.0f};
    TransformVec4(clip, View->ViewProjection.m, point);
    EXPECT_EQ(blend.Key >> 8, uint32_t(1000.0f * clip[2]) & DRAW_KEY_DEPTH_MASK);
    ASSERT_EQ(View->OpaqueQueue.Count, 4u); // screen effect, blended under 50, plain, node part 0
    EXPECT_EQ(View->OpaqueQueue.Items[0].Part, p[0]);
    EXPECT_EQ(View->OpaqueQueue.Items[1].Part, p[1]);
    // Opaque items carry no depth: the blended part under 50 has just its pass 20 as key, and the
    // plain part its pass 3.
    EXPECT_EQ(View->OpaqueQueue.Items[2].Key, 20u);
    EXPECT_EQ(View->OpaqueQueue.Items[3].Key, 3u);
    EXPECT_EQ(View->OpaqueQueue.Items[3].Texture, 6u);
    EXPECT_EQ(View->NodeFlaggedQueue.Count + View->ScreenEffectQueue.Count, 0u);

    // Node-flagged: parts without depth write leave every other rule.
    BuildViewDrawLists(*Root, *View, 0);
    // Of the seven visible parts, part 6 now writes depth and keeps to the ordinary rules. The
    // other six go to the node-flagged queue, whatever their blending or sort flags say.
    b.Nodes[0]->Flags |= NODE_FLAGGED;
    p[6]->Word0 |= PART_DEPTH_WRITE;
    Submit(b.Model, 1234);
    EXPECT_EQ(View->NodeFlaggedQueue.Count, 6u);
    EXPECT_EQ(View->OpaqueQueue.Count, 1u);
    EXPECT_EQ(View->OpaqueQueue.Items[0].Part, p[6]);
    for (uint32_t i = 0; i < View->NodeFlaggedQueue.Count; ++i)
        EXPECT_EQ(View->NodeFlaggedQueue.Items[i].Key >> 8, 0u);

    // The reflection maps' mode 512 queues no alpha-sorted part.
    b.Nodes[0]->Flags &= ~NODE_FLAGGED;
    BuildViewDrawLists(*Root, *View, 0);
    // The mode is switched after the build and put back after the submit, so it acts on the filing
    // alone. The plane-sorted part is still queued.
    Root->Mode = ROOT_MODE_REFLECTION;
    Submit(b.Model, 1234);
    Root->Mode = ROOT_MODE_NORMAL;
    EXPECT_EQ(View->AlphaSortQueue.Count, 0u);
    EXPECT_EQ(View->PlaneSortQueue.Count, 1u);
}

// A count of the video updates.
struct VideoCount final : IVideoHooks
{
    uint32_t VideoUpdates = 0;
    void PauseForDevice() override {}
    void ReleaseTextures() override {}
    void RestoreAfterReset() override {}
    void UpdateVideos() override { ++VideoUpdates; }
};

TEST_F(DrawLists, WithPostProcessingScreenEffectPartsGoToTheirQueueAndEveryBuildAdvancesTheVideos)
{
    FakeStages stages(Root->Renderer); // post-processing on
    VideoCount hooks;
    auto* render = static_cast<CRenderPC*>(Root->Renderer);
    // The hooks are copied and just the video entry is replaced. They are put back at the end
    // because the counter is a local object and the renderer would otherwise keep a pointer to it.
    const SRenderHooks original = render->GetHooks();
    SRenderHooks plugged = original;
    plugged.Videos = &hooks;
    render->SetHooks(plugged);
    // Plain, blended, and a blended alpha-sorted part, which the screen effect also wins.
    BuiltModel b = Place({{-1, NODE_TYPE_MESH, 1, 4, 0, 100.0f}});
    auto& p = b.Parts[0][0];
    for (SMeshPart* part : {p[0], p[1], p[2]})
        part->Word2 |= SCREEN_EFFECT_KIND << PART_SCREEN_EFFECT_SHIFT;
    p[1]->Word0 |= PART_BLENDING;
    p[2]->Word0 |= PART_BLENDING;
    p[2]->Word1 |= PART_ALPHA_SORTED;
    // Two builds in a row show both effects: the video count adds up to 2, while the queue still
    // holds 3 items, not 6, because each build starts with empty queues.
    BuildViewDrawLists(*Root, *View, 0);
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(hooks.VideoUpdates, 2u);
    EXPECT_EQ(View->ScreenEffectQueue.Count, 3u);
    EXPECT_EQ(View->AlphaSortQueue.Count, 0u);
    ASSERT_EQ(View->OpaqueQueue.Count, 1u);
    EXPECT_EQ(View->OpaqueQueue.Items[0].Part, p[3]);
    render->SetHooks(original);
}

TEST_F(DrawLists, AShadowCastingSpecialShaderPartYieldsThreeItems)
{
    BuiltModel b = Make({{-1, NODE_TYPE_MESH, 2, 1}});
    b.Model->Word0 |= MODEL_WORD0_FAR_LOD;
    // Both shader kinds must behave alike.
    for (uint32_t kind : {4u, 23u})
    {
        SMeshPart* part = b.Parts[0][1][0];
        // The words are assigned rather than combined, so nothing of the first round is left in
        // the second. The pass is part of Word1 and therefore has to be set after it.
        part->Word2 = kind << PART_SHADER_KIND_SHIFT | PART_CASTS_SHADOW;
        part->Word1 = PART_SHADOW_COPY_FLAG;
        SetPass(part, 9);
        BuildViewDrawLists(*Root, *View, 0);
        // The depth lies past the LOD distance, so the walk takes level 1, where the prepared part
        // is. All three items must then carry the far-level bit.
        Submit(b.Model, 100000);
        ASSERT_EQ(View->SpecialShaderList.Count, 1u);
        ASSERT_EQ(View->OpaqueQueue.Count, 1u);
        ASSERT_EQ(View->ShadowCasterList.Count, 1u);
        const SDrawItem& special = View->SpecialShaderList.Items[0];
        const SDrawItem& queued = View->OpaqueQueue.Items[0];
        const SDrawItem& shadow = View->ShadowCasterList.Items[0];
        EXPECT_EQ(special.Key, DRAW_KEY_FAR_LOD); // no pass, no depth
        EXPECT_EQ(special.Part, part);
        EXPECT_EQ(queued.Key, DRAW_KEY_FAR_LOD | 9u);
        EXPECT_EQ(queued.Flags, 0u);
        EXPECT_EQ(shadow.Key, queued.Key);
        EXPECT_EQ(shadow.Part, part);
        // The shadow item has the same key and part as the queued one and differs in its flags,
        // which stay 0 on the opaque item.
        EXPECT_EQ(shadow.Flags, DRAW_ITEM_SHADOW_COPY | DRAW_ITEM_SHADOW_FLAG);
    }
}

TEST_F(DrawLists, TheWalkHonoursSkipBitsAndALevelThatEndsItsChain)
{
    // root -> a (skip content) -> a1 ; root -> b (skip children) -> b1 ; root -> c (ends chain) ; root -> d
    BuiltModel b = Make({{},
                         {0, NODE_TYPE_MESH | NODE_SKIP_CONTENT},
                         {1},
                         {0, NODE_TYPE_MESH | NODE_SKIP_CHILDREN},
                         {3},
                         {0, NODE_TYPE_MESH, 1, 1, LEVEL_END_WALK},
                         {0}});
    Submit(b.Model);
    std::vector<SModelNode*> filed;
    for (uint32_t i = 0; i < View->OpaqueQueue.Count; ++i)
        filed.push_back(View->OpaqueQueue.Items[i].Node);
    // d follows c as its sibling and is cut with it; the root's own chain goes on.
    EXPECT_EQ(filed, (std::vector<SModelNode*>{b.Nodes[0], b.Nodes[2], b.Nodes[3], b.Nodes[5]}));
}

TEST_F(DrawLists, AVeryDeepTreeIsWalkedWithoutRecursion)
{
    // Each node is the only child of the one before it, giving a tree 5000 levels deep. The opaque
    // queue must hold at least that many items, since it drops the rest without a word and the
    // count below would fall short.
    std::vector<NodeSpec> chain(5000);
    for (size_t i = 1; i < chain.size(); ++i)
        chain[i].Parent = int(i) - 1;
    BuiltModel b = Make(chain);
    Submit(b.Model);
    EXPECT_EQ(View->OpaqueQueue.Count, 5000u);
}

TEST_F(DrawLists, TheDrawMaskSelectsModels)
{
    BuiltModel b = Make({{}});
    SModel* m = b.Model;
    struct Case
    {
        uint32_t Flags;
        uint32_t Mask;
        bool Passes;
    };
    // Mask 0 admits every model not marked as never masked. In the masks with bit 0 set another
    // bit says what may pass: 0x02 goes with flag 0x8000, 0x04 with 0x20000, 0x08 with 0x40000 and
    // 0x10 with 0x10000, while 0x80 goes by model kind. Flag 0x40000 therefore passes 0x09 and
    // fails 0x05.
    const Case cases[] = {
        {0, 0, true},
        {MODEL_NEVER_MASKED, 0, false},
        {0, 0x11, false},
        {0x10000, 0x11, true},
        {0x8000, 0x03, true},
        {0x20000, 0x05, true},
        {0x40000, 0x09, true},
        {0x40000, 0x05, false},
        {5u << MODEL_KIND_SHIFT, 0x81, true},
        {18u << MODEL_KIND_SHIFT, 0x81, true},
        {17u << MODEL_KIND_SHIFT, 0x81, false},
        {0x10000 | MODEL_NEVER_MASKED, 0x11, false},
        {0, 0x400, true}, // no skin record: nothing linked
    };
    for (const Case& c : cases)
    {
        m->Flags = c.Flags;
        EXPECT_EQ(PassesDrawMask(c.Mask, m), c.Passes) << std::hex << c.Flags << " " << c.Mask;
    }
}

TEST(DrawMaskSkins, SkinnedModelsPassMask0x20AndLinkedOnesFailMask0x400)
{
    // The block has a header and no nodes, as the mask check looks at the flags and the skin
    // record. That record sits directly behind the ordinary header, which is why the larger size
    // is needed.
    SModel* m = AllocModelBlock(SKINNED_MODEL_HEADER_BYTES);
    m->Flags = MODEL_SKINNED;
    m->Skin = MODEL_HEADER_BYTES;
    EXPECT_TRUE(PassesDrawMask(0x21, m));
    EXPECT_TRUE(PassesDrawMask(0x400, m));
    GetModelSkin(m)->Flags = 1;
    EXPECT_FALSE(PassesDrawMask(0x400, m));
    m->Flags = 0;
    // The model's own flag decides here: the skin offset is still set, yet the model no longer
    // passes as skinned.
    EXPECT_FALSE(PassesDrawMask(0x21, m));
    FreeModelBlock(m);
}

TEST_F(DrawLists, TheBuildCullsBySphereAndFilesWhatTheCameraSees)
{
    // The default camera looks along +z from the origin.
    BuiltModel ahead = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, 100.0f}});
    BuiltModel behind = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, -100.0f}});
    BuiltModel beyond = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, 6000.0f}});
    BuiltModel hidden = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, 100.0f}});
    BuiltModel masked = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, 100.0f}});
    hidden.Model->Word0 |= MODEL_WORD0_HIDDEN;
    masked.Model->Flags |= MODEL_NEVER_MASKED;
    // Just behind the near plane, but its sphere reaches past it.
    BuiltModel near = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, 1.0f}});
    // The sphere now spans z from -4 to 6, so part of it is in view though the centre is not.
    near.Model->Radius = 5.0f;
    BuildViewDrawLists(*Root, *View, 0);
    std::vector<SModel*> filed;
    for (uint32_t i = 0; i < View->OpaqueQueue.Count; ++i)
        filed.push_back(View->OpaqueQueue.Items[i].Model);
    // The visible models come out in the order they were placed.
    EXPECT_EQ(filed, (std::vector<SModel*>{ahead.Model, near.Model}));
    EXPECT_EQ(View->OpaqueQueue.Items[0].Context, reinterpret_cast<uintptr_t>(World->Library));
    (void)behind;
    (void)beyond;

    // The build empties what the last one filed; a fully faded view files nothing.
    View->PostListA.Count = 3;
    View->Camera.FadeActive = 1;
    View->Camera.FadeAmount = 1.0f;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(View->OpaqueQueue.Count, 0u);
    EXPECT_EQ(View->PostListA.Count, 0u);
    // This switch overrides the full fade, and the same two models are filed again.
    View->Camera.DrawWhenFaded = 1;
    BuildViewDrawLists(*Root, *View, 0);
    EXPECT_EQ(View->OpaqueQueue.Count, 2u);
    // Render mode bit 6: no world models.
    Root->Mode = ROOT_MODE_NO_WORLD_MODELS;
    BuildViewDrawLists(*Root, *View, 0);
    Root->Mode = ROOT_MODE_NORMAL;
    EXPECT_EQ(View->OpaqueQueue.Count, 0u);
}

TEST_F(DrawLists, TheWorldsFrameBuildsTheListsThroughTheRoot)
{
    Place({{-1, NODE_TYPE_MESH, 1, 3, 0, 100.0f}});
    // The view is not passed in. The frame has to reach it through the root, and the three parts
    // show that it did.
    PrepareWorldFrame(Root);
    EXPECT_EQ(View->OpaqueQueue.Count, 3u);
}

TEST(DrawItems, SortingOrdersByPassThenTextureAndKeepsEqualItemsInQueuedOrder)
{
    // Key, texture and flags share the first 8 bytes, followed by three pointers and a context of
    // pointer size: 40 bytes on a 64-bit target, 24 on a 32-bit one.
    EXPECT_EQ(sizeof(SDrawItem), 8 + 4 * sizeof(void*));
    std::vector<SDrawItem> items;
    // Pairs of pass and texture. The index of each pair goes into the item's context, so the
    // sorted result can be read as a list of original positions.
    const uint32_t keys[][2] = {{5, 2}, {1, 9}, {5, 1}, {1, 9}, {0, 3}, {5, 2}, {1, 1}};
    for (uint32_t i = 0; i < 7; ++i)
    {
        // Depth bits and the far-level flag do not take part in the order.
        const uint32_t key = keys[i][0] | (7 - i) << 8 | (i % 2 ? DRAW_KEY_FAR_LOD : 0);
        items.push_back(SDrawItem{key, uint16_t(keys[i][1]), 0, nullptr, nullptr, nullptr, i});
    }
    // The sort needs working space for as many items as it is given.
    std::vector<SDrawItem> scratch(items.size());
    SortDrawItems(items.data(), uint32_t(items.size()), scratch.data());
    std::vector<uintptr_t> order;
    for (const SDrawItem& item : items)
        order.push_back(item.Context);
    // Pass 0 gives item 4. Pass 1 gives item 6 with texture 1, then 1 and 3, which tie on texture
    // 9. Pass 5 gives item 2 with texture 1, then 0 and 5, which tie on texture 2. Ties keep their
    // queued order.
    EXPECT_EQ(order, (std::vector<uintptr_t>{4, 6, 1, 3, 2, 0, 5}));
    EXPECT_EQ(CompareDrawItems(items[0], items[1]), -1);
    EXPECT_EQ(CompareDrawItems(items[1], items[0]), 1);
    // Items 1 and 3 have the same pass and texture but depths 6 and 4, so the comparison must
    // ignore the depth to call them equal.
    EXPECT_EQ(CompareDrawItems(items[2], items[3]), 0);
}

TEST(DrawItems, SortingAQueueOfThousandsGivesTheStableOrder)
{
    // Textures past one byte and passes up to 255, with many equal keys; and
    // a queue whose items all share a key, which keeps its order.
    for (const uint32_t spread : {0x3FFu, 0u})
    {
        std::vector<SDrawItem> items;
        // A fixed seed and unsigned arithmetic that wraps give the same sequence on every run, so
        // a failure can be repeated.
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < 5000; ++i)
        {
            seed = seed * 1103515245u + 12345u;
            const uint32_t pass = spread ? (seed >> 8) % 256 : 7;
            const uint16_t texture = uint16_t(spread ? (seed >> 16) & spread : 0x1234);
            // The index also fills the depth bits, so even in the queue with one pass and texture
            // the whole keys differ. A sort that looked at the depth would be caught in the first
            // queue.
            items.push_back(SDrawItem{pass | i << 8, texture, 0, nullptr, nullptr, nullptr, i});
        }
        // The copy is taken before sorting and ordered by the standard stable sort with the same
        // comparison, which serves as the reference.
        std::vector<SDrawItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SDrawItem& a, const SDrawItem& b) { return CompareDrawItems(a, b) < 0; });
        std::vector<SDrawItem> scratch(items.size());
        SortDrawItems(items.data(), uint32_t(items.size()), scratch.data());
        for (size_t i = 0; i < items.size(); ++i)
            ASSERT_EQ(items[i].Context, expected[i].Context) << "at " << i << " of spread " << spread;
    }
}

// Grid layers answering from their header (a pass byte and a blended flag), and a log of the effects' calls.
struct LayerEffects final : IViewListEffects
{
    struct Layer
    {
        uint8_t Pass;
        bool Blended;
    };
    std::vector<std::string> Calls;
    // The pass comes back through the reference and the result tells whether the layer is blended.
    // The pointer is cast unchecked, so a model's GridLayer must point to a Layer while this
    // object is connected.
    bool GetGridLayerFiling(const void* layer, uint8_t& pass) override
    {
        pass = static_cast<const Layer*>(layer)->Pass;
        return static_cast<const Layer*>(layer)->Blended;
    }
    void DrawGridCells(CWorld&, CRenderView&) override { Calls.push_back("cells"); }
    void DrawLayerCell(CRenderView&, const SDrawItem& item) override
    {
        Calls.push_back("layer cell " + std::to_string(item.Key));
    }
    void BuildCrowdQuads(CWorld&, CRenderView&) override { Calls.push_back("crowd"); }
    void EnsureStripEffects(CWorld&) override { Calls.push_back("strips"); }
};

TEST_F(DrawLists, GridLayerNodesAndTheWorldsEffectsGoThroughTheInterfaceTheWorldHolds)
{
    LayerEffects::Layer blended{70, true}, plain{12, false};
    // No levels and no parts, so whatever gets filed for these models comes from their grid layer.
    BuiltModel a = Make({{-1, NODE_TYPE_GRID_LAYER, 0, 0}});
    BuiltModel b = Make({{-1, NODE_TYPE_GRID_LAYER, 0, 0}});
    GetModelSide(a.Model)->GridLayer = &blended;
    GetModelSide(b.Model)->GridLayer = &plain;
    // Unconnected (the world's own answers disconnected): nothing filed, nothing called.
    World->ViewEffects = nullptr;
    BuildViewDrawLists(*Root, *View, 0);
    Submit(a.Model);
    EXPECT_EQ(View->BlendQueue.Count + View->OpaqueQueue.Count, 0u);

    LayerEffects effects;
    World->ViewEffects = &effects;
    BuildViewDrawLists(*Root, *View, 0);
    // The build makes these calls in this order, though neither model is in the world: they belong
    // to the build itself, not to a filed layer.
    EXPECT_EQ(effects.Calls, (std::vector<std::string>{"cells", "crowd", "strips"}));
    // Pass 70 is blended and goes to the blend queue, pass 12 is not and goes to the opaque one.
    // The depth 500 must not show up in either key.
    Submit(a.Model, 500);
    Submit(b.Model, 500);
    ASSERT_EQ(View->BlendQueue.Count, 1u);
    ASSERT_EQ(View->OpaqueQueue.Count, 1u);
    const SDrawItem& layer = View->BlendQueue.Items[0];
    EXPECT_EQ(layer.Key, 70u); // the pass byte only
    EXPECT_EQ(layer.Part, nullptr);
    EXPECT_EQ(layer.Node, a.Nodes[0]);
    EXPECT_EQ(View->OpaqueQueue.Items[0].Key, 12u);
    // The post list hands layer items to the grid layers.
    effects.Calls.clear();
    // The post list holds pointers into the queue, so the queue must not be emptied or refilled
    // before the list is drawn.
    View->PostListA.Items[0] = &View->OpaqueQueue.Items[0];
    View->PostListA.Count = 1;
    DrawViewPostList(*View);
    EXPECT_EQ(effects.Calls, (std::vector<std::string>{"layer cell 12"}));
    EXPECT_EQ(View->CurrentModel, b.Model);
    // The effects object is local, so the world must let go of it before the test returns.
    World->ViewEffects = nullptr;
}

TEST_F(DrawLists, AVisibleSkinBringsItsLinkedModelsUpToDate)
{
    // The linked model is hidden, so only the skin's rule updates it.
    for (const float z : {100.0f, -100.0f})
    {
        // A new pair is placed in each round. The world keeps the earlier ones, which is why the
        // skinned model is hidden at the end of its round.
        BuiltModel linked = Place({{}});
        linked.Model->Word0 |= MODEL_WORD0_HIDDEN;
        // Clearing the flag that BuildModel set makes the update visible: it must be back after
        // the build when the skin is at z 100, and still missing when it is at -100.
        GetModelRoot(linked.Model)->Flags &= ~NODE_EVALUATED;
        // The larger header leaves room for the skin record at MODEL_HEADER_BYTES; with the
        // ordinary header that offset would be the first node.
        BuiltModel skinned = Place({{-1, NODE_TYPE_MESH, 1, 1, 0, z}}, SKINNED_MODEL_HEADER_BYTES);
        skinned.Model->Flags |= MODEL_SKINNED;
        skinned.Model->Skin = MODEL_HEADER_BYTES;
        GetModelSkin(skinned.Model)->Flags = SKIN_LINKED | 1;
        GetModelSide(skinned.Model)->LinkedModels[0] = linked.Model;
        BuildViewDrawLists(*Root, *View, 0);
        EXPECT_EQ((GetModelRoot(linked.Model)->Flags & NODE_EVALUATED) != 0, z > 0) << z;
        skinned.Model->Word0 |= MODEL_WORD0_HIDDEN; // out of the next round
    }
}

// Records what the queue walkers hand to the part drawer.
struct DrawLog final : IQueuedPartDrawer
{
    std::vector<std::string> Calls;
    void DrawModelPart(CRenderView&, const SDrawItem& item) override
    {
        // Word0 is written down at the time of the call, so a part drawn several times with
        // changed words leaves a different entry each time. An item without a part logs 0.
        Calls.push_back("part " + std::to_string(item.Texture) + " " +
                        std::to_string(item.Part ? item.Part->Word0 : 0));
    }
    void DrawModelNow(CRenderView&, SModel* model, bool farLod) override
    {
        Calls.push_back("model " + std::to_string(GetModelKind(model)) + (farLod ? " far" : ""));
    }
};

// Adds a recording part drawer to the fixture. The drawer is registered outside the fixture, so
// TearDown takes it out again before Log is destroyed.
struct DrawListWalks : DrawLists
{
    DrawLog Log;
    void SetUp() override
    {
        DrawLists::SetUp();
        SetQueuedPartDrawer(&Log);
    }
    void TearDown() override
    {
        SetQueuedPartDrawer(nullptr);
        DrawLists::TearDown();
    }
};

TEST_F(DrawListWalks, ThePostListDrawsItsItemsInOrderWithTheirModels)
{
    BuiltModel b = Make({{-1, NODE_TYPE_MESH, 1, 3}});
    Submit(b.Model);
    // The items are listed in reverse to show that the list's own order counts, not that of the
    // queue.
    View->PostListA.Items[0] = &View->OpaqueQueue.Items[2];
    View->PostListA.Items[1] = &View->OpaqueQueue.Items[0];
    View->PostListA.Count = 2;
    // Cleared so that the check below proves the walk sets it.
    View->CurrentModel = nullptr;
    DrawViewPostList(*View);
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"part 2 0", "part 0 0"}));
    EXPECT_EQ(View->CurrentModel, b.Model);
}

TEST_F(DrawListWalks, TheReflectionWalksDrawTheirKindsAndTheAlphaPassFourTimes)
{
    // Makes a model of the given kind by adding the kind bits to its flags. The kind decides which
    // of the two walks draws it.
    auto model = [&](uint32_t kind, std::vector<NodeSpec> specs)
    {
        BuiltModel b = Make(specs);
        b.Model->Flags |= kind << MODEL_KIND_SHIFT;
        return b;
    };
    BuiltModel ground = model(9, {{}});
    BuiltModel object = model(12, {{-1, NODE_TYPE_MESH, 2, 1}});
    object.Model->Word0 |= MODEL_WORD0_FAR_LOD;
    BuiltModel flagged5 = model(5, {{-1, NODE_TYPE_MESH | NODE_FLAGGED, 1, 2}});
    BuiltModel flagged7 = model(7, {{-1, NODE_TYPE_MESH | NODE_FLAGGED, 1, 1}});
    BuiltModel blended = model(3, {{-1, NODE_TYPE_MESH, 1, 4}});
    auto& bp = blended.Parts[0][0];
    for (SMeshPart* p : bp)
    {
        p->Word0 |= PART_BLENDING;
        SetPass(p, 60);
    }
    bp[2]->Word1 |= PART_ALPHA_SORTED;
    bp[3]->Word1 |= PART_PLANE_SORTED;
    BuiltModel skipped = model(18, {{}});
    SetPass(skipped.Parts[0][0][0], 60);
    skipped.Parts[0][0][0]->Word0 |= PART_BLENDING;
    // The node-flagged parts in reverse texture order: sorting puts 0 first.
    flagged5.Parts[0][0][0]->Textures[0] = 8;
    for (BuiltModel* b : {&ground, &object, &flagged7, &flagged5, &blended, &skipped})
        Submit(b->Model, 1000);

    DrawSortedQueue(*View, false);
    // Within kind 5 the parts come out by texture, 1 before 8. Both precede the part of kind 7,
    // although that was submitted first and has texture 0. Kinds 12 and 3 are absent from this
    // walk.
    EXPECT_EQ(Log.Calls, (std::vector<std::string>{"model 9", "part 1 0", "part 8 0", "part 0 0"}));
    Log.Calls.clear();
    DrawSortedQueue(*View, true);
    const uint32_t last = 0x100 * 0 | 4u << 9 | 0xFAu << 12 | PART_DEPTH_WRITE | PART_BLENDING;
    // The far model comes first, then the blended parts 0 and 1, the alpha-sorted part 2 and the
    // plane-sorted part 3. Part 2 is drawn four times with its Word0 rewritten: the first and last
    // draws have depth write, the two between do not and are alike, and the last also lacks bit
    // 0x100. The blended part of kind 18 is never drawn.
    const std::vector<std::string> expected = {
        "model 12 far",
        "part 0 " + std::to_string(PART_BLENDING),
        "part 1 " + std::to_string(PART_BLENDING),
        "part 2 " + std::to_string(0x100 | 1u << 9 | 0xFAu << 12 | PART_DEPTH_WRITE | PART_BLENDING),
        "part 2 " + std::to_string(0x100 | 4u << 9 | 0xFAu << 12 | PART_BLENDING),
        "part 2 " + std::to_string(0x100 | 4u << 9 | 0xFAu << 12 | PART_BLENDING),
        "part 2 " + std::to_string(last),
        "part 3 " + std::to_string(PART_BLENDING)};
    EXPECT_EQ(Log.Calls, expected);
    // The rewritten word is not restored after the walk, so later code must not expect the value
    // the part had before.
    EXPECT_EQ(bp[2]->Word0, last); // the part keeps the last walk's words
}

} // namespace

TEST(ViewDepth, KeepsEveryDepthToThirtyTwoBits)
{
    // A sphere of a huge radius passes the test however far it is: its depth
    // must still convert.
    struct SCase
    {
        float Z;
        uint32_t Depth;
    };
    // The sign is dropped and the fraction cut off, so -3.7 gives 3. Values too large for 32 bits
    // stop at 4294967040, which is 2^32 - 256, the largest float below 2^32; the next float would
    // no longer fit. NaN gives 0.
    const SCase cases[] = {
        {0.0f, 0}, {-3.7f, 3}, {250.9f, 250}, {1e20f, 4294967040u}, {-INFINITY, 4294967040u}, {NAN, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(ViewDepth(c.Z), c.Depth) << c.Z;
}
