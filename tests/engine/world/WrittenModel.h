#pragma once
// Models written by tools/ModelWriter and placed in blocks as the file
// stores their images: the image's offsets are already block offsets. Parts
// name the file's materials by index; AddFileMaterials puts them in the
// world's library and points the parts at their slots, one reference a use.
#include "engine/world/ModelRecords.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "tools/ModelWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

struct WrittenModel
{
    zvtools::SModelFileDef File;
    std::vector<uint8_t> Bytes;
    zvtools::SModelFileLayout Layout;

    explicit WrittenModel(zvtools::SModelFileDef file) : File(std::move(file))
    {
        Bytes = zvtools::WriteModelFile(File, zvtools::ModelByteOrder::Little, {}, &Layout);
        EXPECT_FALSE(Bytes.empty());
    }

    // A new block holding model m's image; the caller frees it.
    VELMOR::SModel* Block(size_t m = 0) const
    {
        const zvtools::SModelImageLayout& image = Layout.Images.at(m);
        const uint32_t bytes = image.A + image.B;
        VELMOR::SModel* model = VELMOR::AllocModelBlock(bytes);
        std::memcpy(model, Bytes.data() + image.Image, bytes);
        return model;
    }

    template <class T> T* At(VELMOR::SModel* model, uint32_t offset) const
    {
        return VELMOR::BlockAt<T>(model, offset);
    }
    VELMOR::SModelNode* Node(VELMOR::SModel* model, size_t node, size_t m = 0) const
    {
        return At<VELMOR::SModelNode>(model, Layout.Images.at(m).Nodes.at(node));
    }
    // Part p of the l-th level (in node order) of model m.
    VELMOR::SMeshPart* Part(VELMOR::SModel* model, size_t level, size_t p, size_t m = 0) const
    {
        return At<VELMOR::SMeshPart>(model, Layout.Images.at(m).Parts.at(level).at(p));
    }
};

constexpr std::array<float, 16> IDENTITY_ROWS{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr float HALF_PI = 1.5707963f;

// A node of the given parent (-1 for the root), with an identity matrix buffer when buffered.
inline zvtools::SModelNodeDef NodeDef(const char* name, int parent, bool buffered = false)
{
    zvtools::SModelNodeDef n;
    n.Name = name;
    n.Parent = parent;
    if (buffered)
        n.MatrixBuffer = IDENTITY_ROWS;
    return n;
}

inline zvtools::SModelFileDef OneModel(std::vector<zvtools::SModelNodeDef> nodes)
{
    zvtools::SModelFileDef file;
    file.Models.push_back({});
    file.Models[0].Nodes = std::move(nodes);
    return file;
}

// Frees a block at the end of the scope.
struct BlockGuard
{
    VELMOR::SModel* Model;
    ~BlockGuard() { VELMOR::FreeModelBlock(Model); }
};

// The file's materials as library materials (slots returned in file order).
inline std::vector<uint16_t> AddFileMaterials(VELMOR::CWorld* world, const zvtools::SModelFileDef& file)
{
    std::vector<uint16_t> slots;
    for (const zvtools::SModelMaterialDef& def : file.Materials)
    {
        auto* m = new VELMOR::SMaterial{};
        std::memcpy(m, def.Words.data(), VELMOR::MATERIAL_COMPARED_BYTES);
        m->Slot = uint16_t(world->Library->Materials.Add(m));
        slots.push_back(m->Slot);
    }
    return slots;
}

// Points the block's parts at the library slots, one reference each.
inline void BindFileMaterials(VELMOR::CWorld* world, VELMOR::SModel* model,
                              const std::vector<uint16_t>& slots)
{
    using namespace VELMOR;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SMeshLod* first = GetNodeMeshData(model, node);
        for (uint32_t l = 0; first && l < GetLevelCount(first); ++l)
            for (uint32_t p = 0; p < GetLevelPartCount(first + l); ++p)
            {
                SMeshPart* part = GetLevelPart(model, first + l, p);
                part->Material = slots.at(part->Material);
                ++world->Library->Materials.ItemAs<SMaterial>(part->Material)->RefCount;
            }
    }
}
