// The picture decoder of the 2D layer and the interface: PNG, JPEG and DDS
// from memory, told apart by their first bytes.
#include "engine/render/PictureDecoder.h"
#include "fuzz/support/FuzzSupport.h"
#include "support/ValidFiles.h"
#include "tools/DdsWriter.h"
#include "tools/PictureWriter.h"

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("rgba.png", zvtools::WritePng(zvtest::NoisePicture(12, 9, 1), true));
    seeds.Add("rgb.png", zvtools::WritePng(zvtest::NoisePicture(7, 5, 2), false));
    seeds.Add("colour.jpg", zvtools::WriteJpeg(zvtest::NoisePicture(16, 16, 3), 80, false));
    seeds.Add("grey.jpg", zvtools::WriteJpeg(zvtest::NoisePicture(9, 8, 4), 60, true));
    seeds.Add("odd.jpg", zvtools::WriteJpeg(zvtest::NoisePicture(33, 17, 5), 95, false));
    seeds.Add("dds-small", zvtools::WriteDds(zvtools::DdsFormat::Dxt5, zvtest::NoisePicture(8, 8, 6), 0));
    int n = 0;
    for (const auto& p : SampleFiles("", {".png", ".jpg", ".jpeg"}))
        seeds.Add("sample-" + std::to_string(n++), ReadBytes(p));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SPicture picture;
    if (DecodePicture(data, size, picture))
    {
        if (picture.Levels.empty() || picture.Levels[0].size() != size_t(picture.Width) * picture.Height)
            __builtin_trap(); // a success that hands on less than it says
    }
    return 0;
}
