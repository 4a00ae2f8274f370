#pragma once
#include "WorldFixture.h"
#include "engine/world/GridLayer.h"
#include "support/TestSupport.h"
#include "tools/GridLayerWriter.h"

#include <string>

// A world on the null device and a folder for hand-made layer files.
struct GridLayerFixture : WorldFixture
{
    zvtest::TempDir Dir;

    // A device, so that the mesh buffers hold what is written to them.
    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_TRUE(Root->Renderer->CreateDisplay(640, 480, 32, 32, false, false));
    }

    // Writes <name>.index and <name>.layer below the folder; returns the path without extension.
    std::string WriteLayer(const std::string& name, const zvtools::SGridLayerFiles& files) const
    {
        Dir.Write(name + ".index", files.Index);
        Dir.Write(name + ".layer", files.Layer);
        return (Dir.Path() / name).string();
    }
    std::string WriteLayer(const std::string& name, const zvtools::SGridLayerDef& def) const
    {
        return WriteLayer(name, zvtools::WriteGridLayer(def));
    }

    // W x H cells of tile size T and N levels, each cell with `entries`
    // short fake streams (the loader does not decode them) and drawn.
    static zvtools::SGridLayerDef MakeDef(uint8_t kind, uint16_t width, uint16_t height, uint16_t tile = 16,
                                          uint32_t levels = 3, float units = 0.5f)
    {
        zvtools::SGridLayerDef def;
        def.TileSize = tile;
        def.Width = width;
        def.Height = height;
        def.Kind = kind;
        def.TexelUnits = units;
        def.LevelCount = levels;
        def.Cells.resize(size_t(width) * height);
        const uint32_t entries = kind == 2 ? 0 : levels * (kind == 1 ? 2 : 1);
        for (size_t i = 0; i < def.Cells.size(); ++i)
        {
            def.Cells[i].Drawn = uint32_t(i % 3 != 1);
            for (uint32_t e = 0; e < entries; ++e)
                def.Cells[i].Streams.push_back(std::vector<uint8_t>(5 + e + i % 4, uint8_t(0xA0 + e)));
        }
        return def;
    }
};
