// The sample cars' liveries on the GL device: the body texture a livery
// puts on a car holds, level by level as its lock reads it, the DDS file's
// bytes. The top level of each second livery goes to the test's output
// folder as a picture.
#include "WorldGlFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/render/RenderPC.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"
#include "support/TestSupport.h"
#include "tools/DxtDecoder.h"
#include "tools/PictureWriter.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace VELMOR;

namespace
{

// A DDS file's levels as it stores them (DXT1 or DXT5, no cube).
struct SDdsFile
{
    uint32_t Width = 0, Height = 0;
    zvtools::DxtFormat Format = zvtools::DxtFormat::Dxt1;
    // The largest level comes first, so an index here is the mip level; a truncated file leaves
    // fewer entries than its header announces.
    std::vector<std::vector<uint8_t>> Levels;
};

// A file too short for the 128 bytes of magic and header records a failure and returns no levels,
// which the caller's check for empty Levels turns into a stop.
SDdsFile ReadDds(const std::vector<uint8_t>& bytes)
{
    auto word = [&](size_t at) {
        // The top byte is widened before its shift because a value of 0x80 or more moved up by 24
        // would not fit a signed int. Bytes 00 01 00 00 give 256.
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24);
    };
    SDdsFile dds;
    EXPECT_GE(bytes.size(), 128u);
    if (bytes.size() < 128)
        return dds;
    dds.Height = word(12), dds.Width = word(16);
    // A header may leave the mip count at zero, which still means one level.
    const uint32_t count = std::max(word(28), 1u);
    dds.Format =
        std::memcmp(&bytes[84], "DXT5", 4) == 0 ? zvtools::DxtFormat::Dxt5 : zvtools::DxtFormat::Dxt1;
    size_t at = 128;
    uint32_t w = dds.Width, h = dds.Height;
    for (uint32_t l = 0; l < count; ++l)
    {
        // Sizes round up to whole 4x4 blocks, so a 2x2 level still takes one block: (2 + 3) / 4 =
        // 1 each way.
        const size_t size = size_t((w + 3) / 4) * ((h + 3) / 4) * zvtools::DxtBlockBytes(dds.Format);
        if (at + size > bytes.size())
            break;
        dds.Levels.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + size));
        at += size;
        // Each side stops at 1 on its own: 8x2 goes to 4x1, 2x1, then 1x1.
        w = std::max(w / 2, 1u), h = std::max(h / 2, 1u);
    }
    return dds;
}

struct SampleCarsGl : WorldGlFixture
{
    // The car as the car loader asks for it, with the livery's texture set.
    SModel* LoadCar(const zvtools::SSampleCar& car, int livery)
    {
        const std::string path = "Graphics\\Cars\\" + car.File + ".mdl";
        // Livery 0 repeats the body name: body "Car" with suffix "2" gives "Car Car" or "Car 2",
        // while the DDS file read below is named without the space.
        const std::string set = car.Body + " " + (livery ? car.LiverySuffix : car.Body);
        SModelLoadRequest request{};
        request.Share = request.Hold = request.Mark = 1;
        return LoadModel(car.Body.c_str(), set.c_str(), World.get(), path.c_str(), &request);
    }
    STextureRecord* BodyTexture(SModel* model)
    {
        SMeshPart* body[6] = {};
        // The mask spans bits 19 to 23 and the wanted value there is 5. Finding no part returns
        // early, before body[0] is read.
        if (!CollectMeshParts(model, body, 6, 0x1Fu << 19, 5u << 19))
            return nullptr;
        return World->Library->Names.ItemAs<STextureRecord>(body[0]->Textures[0]);
    }
};

TEST_F(SampleCarsGl, LiveryTexelsReadByTheLockAreTheFile)
{
    std::filesystem::create_directories(zvtest::OutputDir());
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
    {
        SCOPED_TRACE(car.File);
        SModel* model = LoadCar(car, 0);
        SModel* livery = LoadCar(car, 1);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(livery, nullptr);
        ASSERT_TRUE(livery->Flags & MODEL_INSTANCE);
        STextureRecord* texture = BodyTexture(livery);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->Texture, nullptr) << texture->Name;
        const std::string name = car.Body + car.LiverySuffix;
        const SDdsFile dds = ReadDds(zvtest::ReadFileBytes("Graphics/Cars/pic/" + name + ".dds"));
        ASSERT_FALSE(dds.Levels.empty());

        void* levels[16] = {};
        const uint32_t locked = Render->LockTextureLevels(texture, levels, 0);
        ASSERT_GT(locked, 1u) << "the lower levels are read too";
        // This bound keeps the loop below from indexing past the levels read from the file.
        ASSERT_LE(locked, dds.Levels.size());
        for (uint32_t l = 0; l < locked; ++l)
        {
            ASSERT_NE(levels[l], nullptr) << "level " << l;
            // The whole level is compared in one run, so it matches only if the locked rows of
            // blocks are packed without padding.
            EXPECT_EQ(std::memcmp(levels[l], dds.Levels[l].data(), dds.Levels[l].size()), 0) << "level " << l;
        }
        // Decoding comes before the unlock because levels[0] is only good while the texture is
        // locked.
        const zvtools::SImage top = zvtools::DecodeDxtImage(dds.Format, dds.Width, dds.Height,
                                                            static_cast<const uint8_t*>(levels[0]));
        Render->UnlockTextureLevels(texture);
        // A picture that cannot be saved fails the test without ending it, so both models are
        // still destroyed.
        EXPECT_TRUE(
            zvtools::SaveBytes((zvtest::OutputDir() / (name + ".png")).string(), zvtools::WritePng(top)));

        EXPECT_TRUE(DestroyModelInstance(World.get(), livery));
        EXPECT_TRUE(DestroyModelInstance(World.get(), model));
    }
}

} // namespace
