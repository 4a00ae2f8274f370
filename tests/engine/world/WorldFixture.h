/*
 * Gives a test an engine root, a null-device renderer and the world made from that root, and takes
 * them down again through DestroyEngineRoot. MakeMeshModel lays out a small model by hand in one
 * block, and AddModel puts such a model in the world. Derived fixtures that override SetUp or
 * TearDown must call these too, since Root and World are valid only in between.
 */
#pragma once
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// An engine root with a renderer on the null device and its world.
struct WorldFixture : ::testing::Test
{
    VELMOR::SEngineRoot* Root = nullptr;
    VELMOR::CWorld* World = nullptr;

    // Only an address to pass along, not a window that SDL could use; being static, it stays valid
    // for the whole run.
    static SDL_Window* FakeWindow()
    {
        static int dummy;
        return reinterpret_cast<SDL_Window*>(&dummy);
    }

    void SetUp() override
    {
        Root = VELMOR::GetEngineRoot();
        VELMOR::CRender* render = VELMOR::CreateRender(nullptr, FakeWindow(), plat::gfx::Backend::Null);
        render->Root = Root;
        Root->SetRootRenderer(render);
        // The world is fetched after the root has its renderer.
        World = VELMOR::GetWorld(Root);
    }
    void TearDown() override { VELMOR::DestroyEngineRoot(); }

    // A one-node mesh model whose single part names the given texture slots.
    static VELMOR::SModel* MakeMeshModel(const std::vector<uint16_t>& textures, uint32_t nameHash = 1)
    {
        using namespace VELMOR;
        // Byte offsets within the block, one piece after the other: header, node, level, part,
        // name. The two bytes added to NAME below are for the one-letter name and its end.
        constexpr uint32_t ROOT = MODEL_HEADER_BYTES, LEVEL = ROOT + NODE_BYTES, PART = LEVEL + 20,
                           NAME = PART + PART_BYTES;
        SModel* m = AllocModelBlock(NAME + 2);
        m->Root = ROOT;
        m->Next = m->Prev = m->Skin = NO_OFFSET;
        SModelNode* node = GetModelRoot(m);
        node->Flags = NODE_TYPE_MESH;
        node->NameHash = nameHash;
        node->Name = NAME;
        node->Data = LEVEL;
        node->Matrix = node->Links = NO_OFFSET;
        SMeshLod* level = BlockAt<SMeshLod>(m, LEVEL);
        level->Word0 = 1 | (1u << LEVEL_COUNT_SHIFT);
        level->Parts = PART;
        level->Holder = NO_OFFSET;
        SMeshPart* part = GetLevelPart(m, level, 0);
        part->Word1 = uint32_t(textures.size());
        // Unused entries must hold PART_NO_TEXTURE, since 0 could be a texture slot. The list must
        // not be longer than the part's Textures array.
        for (uint16_t& t : part->Textures)
            t = PART_NO_TEXTURE;
        for (size_t i = 0; i < textures.size(); ++i)
            part->Textures[i] = textures[i];
        BlockAt<char>(m, NAME)[0] = 'm';
        return m;
    }

    // The model in a new library of the world.
    VELMOR::SModel* AddModel(const std::vector<uint16_t>& textures)
    {
        const int32_t slot = VELMOR::AllocModelLibrary(World);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method has to
        // return one.
        EXPECT_GE(slot, 0);
        VELMOR::SModel* m = MakeMeshModel(textures);
        World->Libraries[slot]->Pool.Add(m);
        return m;
    }
};
