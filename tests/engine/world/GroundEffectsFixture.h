#pragma once
// A grey ground of grid-layer cells seen from above through the world's
// frame on the GL device, with an empty marks layer over it (so the pass
// that draws the marks over the bridge layer runs), for the effects laid on
// the ground: skid marks and strip effects. Works in content/sample.
#include "WorldPictureFixture.h"

#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "tools/GridLayerWriter.h"

#include <string>

struct GroundEffectsFixture : WorldPictureFixture
{
    static constexpr uint32_t WIDTH = 320, HEIGHT = 240;
    static constexpr uint32_t CLEAR = 0x203040;
    static constexpr uint32_t GROUND = 0xA0A0A0;
    static constexpr uint16_t COLUMNS = 3, ROWS = 2, TILE = 16;
    static constexpr float UNITS = 4.0f;
    static constexpr float SIDE = TILE * UNITS; // 64 units a cell
    zvtest::TempDir Dir;

    void OpenGround(const char* title)
    {
        using namespace VELMOR;
        Open(zvtest::SourceDir() / "content" / "sample", title, WIDTH, HEIGHT);
        SSceneLight& light = Render->SceneLight;
        for (int i = 0; i < 3; ++i)
        {
            light.Ambient[i] = 1.0f;
            light.Color[i] = 0.0f;
        }
        View->Camera.FogAtStart = View->Camera.FogAtEnd = 0.0f;
        zvtools::SGridLayerDef ground = Layer(0), marks = Layer(1);
        const zvtools::SPixel grey{uint8_t(GROUND >> 16), uint8_t(GROUND >> 8), uint8_t(GROUND), 255};
        for (uint32_t c = 0; c < uint32_t(COLUMNS) * ROWS; ++c)
        {
            ground.Cells[c].Drawn = 1;
            ground.Cells[c].Streams =
                zvtools::EncodeGridCellStreams(zvtools::SImage(TILE, TILE, grey), 0, 1, 95);
        }
        marks.Cells[0].Drawn = 1;
        marks.Cells[0].Streams = zvtools::EncodeGridCellStreams(
            zvtools::SImage(TILE, TILE, zvtools::SPixel{0, 0, 0, 0}), 1, 1, 95);
        ASSERT_TRUE(Load("Ground", ground));
        ASSERT_TRUE(Load("Marks", marks));
    }
    static zvtools::SGridLayerDef Layer(uint8_t kind)
    {
        zvtools::SGridLayerDef def;
        def.TileSize = TILE;
        def.Width = COLUMNS;
        def.Height = ROWS;
        def.Kind = kind;
        def.TexelUnits = UNITS;
        def.LevelCount = 1;
        def.Cells.resize(size_t(COLUMNS) * ROWS);
        return def;
    }
    bool Load(const std::string& name, const zvtools::SGridLayerDef& def)
    {
        const zvtools::SGridLayerFiles files = zvtools::WriteGridLayer(def);
        Dir.Write(name + ".index", files.Index);
        Dir.Write(name + ".layer", files.Layer);
        return VELMOR::LoadGridLayer((Dir.Path() / name).string().c_str(), World) != nullptr;
    }
    // One frame looking straight down on the ground's middle.
    std::vector<uint32_t> Frame(const char* picture = nullptr)
    {
        const float eye[3] = {COLUMNS * SIDE / 2, 170.0f, -ROWS * SIDE / 2};
        const float down[3] = {1.5707963f, 0.0f, 0.0f};
        PlaceCamera(eye, down);
        return WorldPictureFixture::Frame(CLEAR, picture);
    }
    // Frames until the cells are decoded.
    bool Settle()
    {
        for (int i = 0; i < 20; ++i)
        {
            Frame();
            if (World->GridCellCache->JobCount == 0)
                return true;
        }
        return false;
    }
};
