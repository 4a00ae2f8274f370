#pragma once
#include "GridLayerFixture.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/ModelInstances.h"
#include "platform/gfx/MemoryResources.h"
#include "tools/PictureWriter.h"

#include <functional>

// Layers whose cells are flat pictures, one per level, seen by a view
// looking straight down; the decoded texels read back from the null
// device's memory textures.
struct GridCellFixture : GridLayerFixture
{
    VELMOR::CRenderView* View = nullptr;

    void SetUp() override
    {
        GridLayerFixture::SetUp();
        View = Root->Renderer->CreateView(nullptr, 0);
        View->Camera.FarPlane = 100000.0f;
        // The sizes on screen below are those of a 640 x 480 viewport.
        View->Camera.ViewportWidth = 640.0f;
        View->Camera.ViewportHeight = 480.0f;
        View->Camera.Aspect = 640.0f / 480.0f;
    }

    // The picture of a cell at a level: colour in R, G, B, alpha in A.
    using Paint = std::function<zvtools::SPixel(uint32_t cell, uint32_t level)>;

    // Each level a flat picture of its own side (T / 2^L): kind 0 a colour
    // stream, kind 1 colour and a greyscale alpha stream, kind 3 the
    // greyscale alpha alone; kind 2 none. Every cell drawn.
    static zvtools::SGridLayerDef FlatDef(uint8_t kind, uint16_t width, uint16_t height, uint16_t tile,
                                          uint32_t levels, const Paint& paint, float units = 0.5f)
    {
        zvtools::SGridLayerDef def = MakeDef(kind, width, height, tile, levels, units);
        for (uint32_t i = 0; i < def.Cells.size(); ++i)
        {
            def.Cells[i].Drawn = 1;
            def.Cells[i].Streams.clear();
            if (kind == VELMOR::GRID_KIND_GEOMETRY)
                continue;
            for (uint32_t l = 0; l < levels; ++l)
            {
                const uint32_t side = tile >> l;
                const zvtools::SPixel p = paint(i, l);
                if (kind != VELMOR::GRID_KIND_SHADOW)
                    def.Cells[i].Streams.push_back(zvtools::WriteJpeg(zvtools::SImage(side, side, p), 95));
                if (kind != VELMOR::GRID_KIND_COLOUR)
                {
                    const zvtools::SPixel grey{p.A, p.A, p.A, 255};
                    def.Cells[i].Streams.push_back(
                        zvtools::WriteJpeg(zvtools::SImage(side, side, grey), 95, true));
                }
            }
        }
        return def;
    }

    VELMOR::SModel* LastModel = nullptr; // of the last Load

    VELMOR::SGridLayer* Load(const std::string& name, const zvtools::SGridLayerDef& def)
    {
        LastModel = VELMOR::LoadGridLayer(WriteLayer(name, def).c_str(), World);
        EXPECT_NE(LastModel, nullptr) << name;
        return LastModel ? VELMOR::GetModelGridLayer(LastModel) : nullptr;
    }
    // The last layer loaded goes, as the level releases it.
    void Unload()
    {
        ASSERT_TRUE(VELMOR::DestroyModelInstance(World, LastModel));
        LastModel = nullptr;
    }

    // Straight down from height h over (x, z).
    void LookDown(float x, float z, float h)
    {
        View->CameraMode = VELMOR::CAMERA_MODE_LOOK_AT;
        View->Position[0] = x, View->Position[1] = h, View->Position[2] = z;
        View->Target[0] = x, View->Target[1] = 0.0f, View->Target[2] = z;
        VELMOR::UpdateViewCamera(*View);
    }

    // Over the centre of a cell of side s.
    void LookDownAt(uint32_t column, uint32_t row, float s, float h)
    {
        LookDown((float(column) + 0.5f) * s, -(float(row) + 0.5f) * s, h);
    }

    VELMOR::CGridCellCache* Cache() const { return World->GridCellCache; }

    // Decodes every queued job with fresh one-off budgets.
    void RunJobs(uint32_t limit = 10000)
    {
        for (uint32_t i = 0; i < limit && Cache()->JobCount; ++i)
            VELMOR::UpdateGridCellCache(Cache(), true);
        EXPECT_EQ(Cache()->JobCount, 0u);
    }

    // The level entry the visible list holds for a cell; -1 when absent.
    int32_t VisibleLevel(uint32_t cell) const
    {
        const uint32_t n = World->GridVisibleCount + World->GridLookAheadCount;
        for (uint32_t e = 0; e < n; ++e)
            if (VELMOR::GridVisibleCell(World->GridVisibleCells[e]) == cell)
                return int32_t(VELMOR::GridVisibleLevel(World->GridVisibleCells[e]));
        return -1;
    }

    static const uint8_t* Texels(const VELMOR::STextureRecord* record)
    {
        if (!record || !record->Texture)
            return nullptr;
        return static_cast<const plat::gfx::MemoryTexture*>(record->Texture)->LevelData(0, 0);
    }

    // The texel (b, g, r, a) at (x, y) of a texture of the given side.
    static std::array<int, 4> Texel(const VELMOR::STextureRecord* record, uint32_t side, uint32_t x,
                                    uint32_t y)
    {
        const uint8_t* t = Texels(record);
        if (!t)
            return {-1, -1, -1, -1};
        const uint8_t* p = t + (size_t(y) * side + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

// Within the tolerance a JPEG round trip of a flat picture keeps.
inline bool Near(int a, int b, int tolerance = 4)
{
    return a >= b - tolerance && a <= b + tolerance;
}
