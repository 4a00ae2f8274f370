// The 2D layer's ".fnt" fonts: the text read from a file beside its glyph
// picture, then every byte code measured through the glyph table it left;
// once the font is gone, no texture of it is left on the device.
#include "engine/render/HgeFont.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/ValidFiles.h"
#include "tests/engine/render/HgeTestLayer.h"
#include "tools/DdsWriter.h"
#include "tools/FntWriter.h"

#include <string>

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    zvtools::SFntFile font = zvtest::SmallFnt();
    font.Glyphs.push_back({'"', 51, 0, 5, 20, 0, 0, zvtools::FntCodeForm::Quoted});
    seeds.Add("small.fnt", zvtools::WriteFnt(font));
    int n = 0;
    for (const auto& p : SampleFiles("", {".fnt"}))
    {
        // The sample's pictures are replaced by the one beside the fuzz input.
        std::string text;
        for (uint8_t c : ReadBytes(p))
            text.push_back(char(c));
        const size_t at = text.find("Bitmap=");
        if (at != std::string::npos)
            text.replace(at, text.find('\n', at) - at, "Bitmap=glyphs.dds");
        seeds.Add("sample-" + std::to_string(n++) + ".fnt", text);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zvfuzz::Run run;
    static zvtest::HgeTestLayer* layer = new zvtest::HgeTestLayer;
    static const std::string path = []
    {
        const std::vector<uint8_t> glyphs =
            zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(64, 32, {255, 255, 255, 255}));
        zvfuzz::WriteFile(zvfuzz::WorkFolder() / "Fonts" / "glyphs.dds", glyphs.data(), glyphs.size());
        return (zvfuzz::WorkFolder() / "Fonts" / "f.fnt").string();
    }();
    zvfuzz::WriteFile(path, data, size);
    {
        HGE_Font font(path.c_str());
        std::string all;
        for (int c = 1; c < 256; ++c)
            all.push_back(char(c));
        font.GetStringWidth(all.c_str());
        font.GetStringWidth("A\nB%\xE9");
    }
    // The device still holds a texture that the font lost: a leak that the
    // leak checker cannot see, as the device can still reach it.
    if (layer->Device.LiveTextures() != 0)
        __builtin_trap();
    layer->Device.Draws.clear();
    return 0;
}
