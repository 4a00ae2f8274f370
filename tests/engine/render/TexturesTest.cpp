#include "ResourceFixture.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/TextureRecord.h"
#include "platform/gfx/MemoryResources.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/DxtDecoder.h"
#include "tools/DxtEncoder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace VELMOR;
using zvtools::DdsFormat;
using zvtools::SImage;
using zvtools::SPixel;

namespace
{
// Stands in for the world renderer. BindLibraryTexture is the one call with an effect here: it
// notes the colour and the record, so a test can tell "bound with colour 0" from "not bound".
struct RecordingSeams : IRenderWorldSeams
{
    struct Bind
    {
        uint32_t Colour;
        STextureRecord* Record;
    };
    std::vector<Bind> Binds;
    uint32_t GetPlatformIndex() override { return 0; }
    void SetInterfaceShaderPath(const char*) override {}
    void LoadDebugFont() override {}
    void LoadPendingTextures() override {}
    void BindLibraryTexture(uint32_t colour, STextureRecord* record) override
    {
        Binds.push_back({colour, record});
    }
    void DrawInterfaces() override {}
};

// The channels are cut to a byte, so red repeats after 16 columns and green after 16 rows: x = 17
// gives 272, stored as 16. Larger images therefore show a repeating pattern, which still differs
// from texel to texel.
SImage Gradient(uint32_t w, uint32_t h, uint8_t alpha = 255)
{
    SImage img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img.At(x, y) = SPixel{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x + y), alpha};
    return img;
}

struct Textures : ResourceFixture
{
    RecordingSeams Seams;
    zvtest::TempDir Dir;
    // Declared after Dir, so it is also destroyed before it; the directory change must end while
    // the directory still exists.
    std::unique_ptr<zvtest::ScopedChdir> Chdir;

    void SetUp() override
    {
        // The base fixture comes first, and TearDown undoes the steps with the base last, so the
        // seams pointer is cleared while Seams is still alive.
        ResourceFixture::SetUp();
        SetRenderWorldSeams(&Seams);
        // Makes relative paths such as "Maps/sky.dds" resolve inside the temporary directory.
        Chdir = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
    }
    void TearDown() override
    {
        SetRenderWorldSeams(nullptr);
        Chdir.reset();
        ResourceFixture::TearDown();
    }
    // Loads an image from memory into a fresh record.
    bool Load(std::vector<uint8_t> file, STextureRecord& r, int level = -1)
    {
        // The bytes move into a member so that they outlive the call; the loader is handed a bare
        // pointer to them.
        Image = std::move(file);
        // Wipes the record, including any texture pointer still in it, so a record in use must be
        // released before it comes here. A test that needs a preset SizeWord has to call
        // LoadTexture itself.
        r = STextureRecord{};
        return Render->LoadTexture("mem", &r, Image.data(), uint32_t(Image.size()), nullptr, false, level);
    }
    // Returns the loader's fatal message without its path, or an empty string when the load ends
    // without a fatal error. "Invalid DDs file format mem\n" becomes "Invalid DDs file format"; a
    // message with another ending comes back marked "unexpected: ", so it cannot match an expected
    // text by chance.
    std::string Refusal(std::vector<uint8_t> file)
    {
        // Turns fatal errors into exceptions for the length of this scope; the catch below relies
        // on it.
        zvtest::FatalErrorsThrow fatal;
        STextureRecord r;
        try
        {
            Load(std::move(file), r);
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            // The message with the path the loader built.
            const std::string tail = " mem\n";
            // The strict comparison demands some text before the tail and keeps the subtraction
            // below from wrapping around on a short message.
            if (e.Text.size() > tail.size() &&
                e.Text.compare(e.Text.size() - tail.size(), tail.size(), tail) == 0)
                return e.Text.substr(0, e.Text.size() - tail.size());
            return "unexpected: " + e.Text;
        }
        Render->ReleaseTexture(&r);
        return "";
    }
    // The cast is unchecked and the pointer is dereferenced at once, so call it after a successful
    // load with the in-memory device.
    static const plat::gfx::MemoryTexture& Memory(const STextureRecord& r)
    {
        return *static_cast<const plat::gfx::MemoryTexture*>(r.Texture);
    }
    std::vector<uint8_t> Image;
};
} // namespace

TEST_F(Textures, EveryFormatLoadsWithItsCodeAndBytes)
{
    const struct
    {
        DdsFormat Format;
        uint8_t Code;
        plat::gfx::Format Device;
    } cases[] = {
        {DdsFormat::Dxt1, TEXTURE_CODE_DXT1, plat::gfx::Format::DXT1},
        {DdsFormat::Dxt3, TEXTURE_CODE_DXT3, plat::gfx::Format::DXT3},
        {DdsFormat::Dxt5, TEXTURE_CODE_DXT5, plat::gfx::Format::DXT5},
        {DdsFormat::R5G6B5, TEXTURE_CODE_R5G6B5, plat::gfx::Format::R5G6B5},
        {DdsFormat::A4R4G4B4, TEXTURE_CODE_A4R4G4B4, plat::gfx::Format::A4R4G4B4},
        {DdsFormat::A8R8G8B8, TEXTURE_CODE_A8R8G8B8, plat::gfx::Format::A8R8G8B8},
        {DdsFormat::P8, TEXTURE_CODE_P8, plat::gfx::Format::P8},
        {DdsFormat::A1R5G5B5, TEXTURE_CODE_A1R5G5B5, plat::gfx::Format::A1R5G5B5},
    };
    for (const auto& c : cases)
    {
        const SImage img = Gradient(8, 4);
        const std::vector<uint8_t> file = zvtools::WriteDds(c.Format, img);
        STextureRecord r;
        ASSERT_TRUE(Load(file, r)) << int(c.Format);
        ASSERT_NE(r.Texture, nullptr);
        EXPECT_EQ(r.Texture->GetFormat(), c.Device) << int(c.Format);
        EXPECT_EQ(TextureFormatByte(r.SizeWord), c.Code);
        EXPECT_EQ(TextureWidth(r.SizeWord), 8u);
        EXPECT_EQ(TextureHeight(r.SizeWord), 4u);
        // The expected bytes come from encoding the image directly, without the file header. Equal
        // sizes are asserted first, because memcmp would otherwise read past the shorter buffer.
        const std::vector<uint8_t> level = zvtools::EncodeDdsLevel(c.Format, img);
        ASSERT_EQ(Memory(r).LevelBytes(0), level.size());
        EXPECT_EQ(std::memcmp(Memory(r).LevelData(0, 0), level.data(), level.size()), 0) << int(c.Format);
        Render->ReleaseTexture(&r);
        // Release must also clear the pointer, which is what lets tests release a record and then
        // reuse it.
        EXPECT_EQ(r.Texture, nullptr);
    }
}

TEST_F(Textures, TwentyFourBitPixelsWidenToFourBytes)
{
    SImage img(4, 2, SPixel{30, 20, 10, 255}); // stored as bytes 10, 20, 30
    STextureRecord r;
    ASSERT_TRUE(Load(zvtools::WriteDds(DdsFormat::R8G8B8, img), r));
    EXPECT_EQ(r.Texture->GetFormat(), plat::gfx::Format::X8R8G8B8);
    EXPECT_EQ(TextureFormatByte(r.SizeWord), TEXTURE_CODE_X8R8G8B8);
    const uint8_t* t = Memory(r).LevelData(0, 0);
    // Eight texels of a 4 x 2 image. The three file bytes 10, 20, 30 are expected in reverse
    // order, with 0 in the unused fourth byte rather than the image's 255.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(t[4 * i + 0], 30);
        EXPECT_EQ(t[4 * i + 1], 20);
        EXPECT_EQ(t[4 * i + 2], 10);
        EXPECT_EQ(t[4 * i + 3], 0);
    }
    EXPECT_TRUE(Seams.Binds.empty()); // no average colour for the widened row
    Render->ReleaseTexture(&r);
}

// Levels are kept down to the one whose smaller side is 16, or fewer if the file has fewer. 256 x
// 128 keeps 256 x 128, 128 x 64, 64 x 32 and 32 x 16, so 4 of 9; 64 x 64 with two levels in the
// file keeps both. An image already at or below 16 keeps its top level.
TEST_F(Textures, MipChainsStopAtASmallerSideOfSixteen)
{
    const struct
    {
        uint32_t W, H;
        int FileLevels;
        uint32_t Want;
    } cases[] = {{256, 128, 9, 4}, {16, 16, 0, 1}, {8, 8, 0, 1}, {64, 64, 2, 2}, {32, 64, 3, 2}};
    for (const auto& c : cases)
    {
        const SImage top = Gradient(c.W, c.H);
        const std::vector<uint8_t> file = zvtools::WriteDds(DdsFormat::Dxt5, top, c.FileLevels);
        STextureRecord r;
        ASSERT_TRUE(Load(file, r)) << c.W << "x" << c.H;
        EXPECT_EQ(r.Texture->GetLevelCount(), c.Want) << c.W << "x" << c.H;
        // The last kept level holds its own bytes from the file.
        const auto chain = zvtools::BuildMipChain(top, c.FileLevels);
        // Comparing the last level catches a wrong offset into the file, since an error in the
        // size of an earlier level would shift it. For 256 x 128 this is chain[3], 32 x 16.
        const uint32_t last = c.Want - 1;
        const std::vector<uint8_t> bytes = zvtools::EncodeDdsLevel(DdsFormat::Dxt5, chain[last]);
        EXPECT_EQ(std::memcmp(Memory(r).LevelData(0, last), bytes.data(), bytes.size()), 0);
        Render->ReleaseTexture(&r);
    }
}

TEST_F(Textures, CubeFacesLoadInTheirOrder)
{
    std::vector<SImage> faces;
    for (uint8_t f = 0; f < 6; ++f)
        faces.push_back(SImage(32, 32, SPixel{uint8_t(40 * f), 0, 0, 255}));
    STextureRecord r;
    ASSERT_TRUE(Load(zvtools::WriteDdsCube(DdsFormat::A8R8G8B8, faces, 2), r));
    ASSERT_TRUE(r.Texture->IsCube());
    EXPECT_EQ(TextureFormatByte(r.SizeWord), TEXTURE_CODE_A8R8G8B8 | TEXTURE_CUBE_BIT);
    EXPECT_EQ(r.Texture->GetLevelCount(), 2u);
    for (uint32_t f = 0; f < 6; ++f)
    {
        EXPECT_EQ(Memory(r).LevelData(f, 0)[2], 40 * f) << f; // red byte of the first texel
        EXPECT_EQ(Memory(r).LevelData(f, 1)[2], 40 * f) << f;
    }
    Render->ReleaseTexture(&r);

    // Only +X and -X present: two faces, the rest stay empty.
    const std::vector<SImage> two = {faces[4], faces[5]};
    ASSERT_TRUE(Load(zvtools::WriteDdsCube(DdsFormat::A8R8G8B8, two, 1,
                                           zvtools::DDS_CUBE_POSITIVE_X | zvtools::DDS_CUBE_NEGATIVE_X),
                     r));
    EXPECT_EQ(Memory(r).LevelData(0, 0)[2], 160);
    EXPECT_EQ(Memory(r).LevelData(1, 0)[2], 200);
    EXPECT_EQ(Memory(r).LevelData(2, 0)[2], 0);
    Render->ReleaseTexture(&r);
}

// In Caps2, 0x200 marks a cube map and the bits from 0x400 to 0x8000 name faces 0 to 5. Data is
// packed in the order of the bits that are set: with 0x1000 and 0x8000 the first 1024 bytes belong
// to face 2 and the next 1024 to face 5, and the other faces stay zero.
TEST_F(Textures, CubeFacesNeedTheCubeMapBitAndTheData)
{
    // Faces of A8R8G8B8, edge 16, one level: 1024 bytes each, face k filled
    // with 10 (k + 1) in the order the file holds them.
    constexpr uint32_t FACE = 16 * 16 * 4;
    const struct
    {
        uint32_t caps2, width, height, payloadFaces;
        std::vector<uint32_t> loaded; // face numbers read, in file order
        const char* refusal;
    } cases[] = {
        {0x200 | 0xFC00, 16, 16, 6, {0, 1, 2, 3, 4, 5}, ""},
        {0x200 | 0x400 | 0x800, 16, 16, 2, {0, 1}, ""},
        {0x200 | 0x1000 | 0x8000, 16, 16, 2, {2, 5}, ""},
        // A face bit without the cube-map bit names no face of the file.
        {0x400 | 0x800, 16, 16, 2, {}, ""},
        {0x200 | 0x400 | 0x1000, 16, 16, 2, {0, 2}, ""},
        {0x200, 16, 16, 0, {}, ""},
        // A cube is made edge by edge from the width; its faces are read so.
        {0x200 | 0x400, 16, 8, 1, {0}, ""},
        {0x200 | 0xFC00, 16, 16, 5, {}, "Invalid DDs file format"},
        {0x200 | 0x400, 16, 8, 0, {}, "Invalid DDs file format"},
    };
    for (const auto& c : cases)
    {
        zvtools::SDdsHeader h = zvtools::MakeDdsHeader(DdsFormat::A8R8G8B8, c.width, c.height, 1);
        h.Caps2 = c.caps2;
        std::vector<uint8_t> payload;
        for (uint32_t k = 0; k < c.payloadFaces; ++k)
            payload.insert(payload.end(), FACE, uint8_t(10 * (k + 1)));
        // Matches the last case alone. It supplies 16 * 8 * 4 = 512 bytes, enough for the stated
        // height but half of the 1024 a square face needs, so the file must be refused.
        if (c.caps2 == (0x200 | 0x400) && c.payloadFaces == 0)
            payload.assign(16 * 8 * 4, 1); // what the height would hold, short of a face
        const std::vector<uint8_t> file = zvtools::SerializeDds(h, payload);
        if (*c.refusal)
        {
            EXPECT_EQ(Refusal(file), c.refusal) << std::hex << c.caps2;
            continue;
        }
        STextureRecord r;
        ASSERT_TRUE(Load(file, r)) << std::hex << c.caps2;
        // Holds even for the case without the cube-map bit: the face bits still lead to a cube
        // texture, but its six faces stay zero.
        ASSERT_TRUE(r.Texture->IsCube());
        EXPECT_EQ(Memory(r).LevelBytes(0), FACE);
        for (uint32_t f = 0; f < 6; ++f)
        {
            const auto at = std::find(c.loaded.begin(), c.loaded.end(), f);
            // The fill value follows from the place in the file, not from the face number. For
            // loaded {2, 5}, face 5 is found at position 1 and expects 10 * 2 = 20; a face not in
            // the list expects 0.
            const uint8_t expected = at == c.loaded.end() ? 0 : uint8_t(10 * (at - c.loaded.begin() + 1));
            EXPECT_EQ(Memory(r).LevelData(f, 0)[0], expected) << std::hex << c.caps2 << " face " << f;
            // The last byte shows that the face was read in full. With height 8, reading by height
            // would fill 512 bytes and leave this one zero.
            EXPECT_EQ(Memory(r).LevelData(f, 0)[FACE - 1], expected) << std::hex << c.caps2 << " face " << f;
        }
        Render->ReleaseTexture(&r);
    }
}

TEST_F(Textures, SidesThatAreNotPowersOfTwo)
{
    EXPECT_EQ(Refusal(zvtools::WriteDds(DdsFormat::A8R8G8B8, Gradient(300, 300))),
              "Unsupported texture format file format");
    // One side is enough for a refusal: 8 is a power of two, 12 is not.
    EXPECT_EQ(Refusal(zvtools::WriteDds(DdsFormat::R5G6B5, Gradient(12, 8))),
              "Unsupported texture format file format");
    // DXT needs no power of two; its levels are counted in whole blocks.
    const SImage top = Gradient(300, 300);
    STextureRecord r;
    ASSERT_TRUE(Load(zvtools::WriteDds(DdsFormat::Dxt1, top, 3), r));
    EXPECT_EQ(r.Texture->GetLevelCount(), 3u);
    EXPECT_TRUE(Seams.Binds.empty()); // no average colour without a power of two
    const auto chain = zvtools::BuildMipChain(top, 3);
    // 75 texels round up to 19 blocks a side, so at 8 bytes a block the level takes 19 * 19 * 8 =
    // 2888 bytes. Rounding down to 18 would give the wrong size.
    const std::vector<uint8_t> level2 = zvtools::EncodeDdsLevel(DdsFormat::Dxt1, chain[2]); // 75 x 75
    ASSERT_EQ(Memory(r).LevelBytes(2), level2.size());
    EXPECT_EQ(std::memcmp(Memory(r).LevelData(0, 2), level2.data(), level2.size()), 0);
    Render->ReleaseTexture(&r);
}

TEST_F(Textures, SizeWordHoldsUpTo4096)
{
    STextureRecord r;
    ASSERT_TRUE(Load(zvtools::WriteDds(DdsFormat::Dxt1, SImage(4096, 4)), r));
    // The width sits in 12 bits starting at bit 12, and 4096 does not fit: it is stored as 0,
    // which TextureWidth reads back as 4096.
    EXPECT_EQ((r.SizeWord >> 12) & 0xFFF, 0u);
    EXPECT_EQ(TextureWidth(r.SizeWord), 4096u);
    EXPECT_EQ(TextureHeight(r.SizeWord), 4u);
    Render->ReleaseTexture(&r);
    // 8192 would also leave 0 in the 12 bits and be taken for 4096, so it is refused. The payload
    // is short as well (2048 blocks need 16384 bytes), so the message expected here also fixes the
    // order: the side limit is tested before the data length.
    const zvtools::SDdsHeader big = zvtools::MakeDdsHeader(DdsFormat::Dxt1, 8192, 4, 1);
    EXPECT_EQ(Refusal(zvtools::SerializeDds(big, std::vector<uint8_t>(8192, 0))),
              "Unsupported texture format file format");
}

TEST_F(Textures, MalformedFilesAreRefused)
{
    const std::vector<uint8_t> good = zvtools::WriteDds(DdsFormat::Dxt1, Gradient(16, 16), 2);
    std::vector<uint8_t> noMagic = good;
    noMagic[0] = 'X';
    EXPECT_EQ(Refusal(noMagic), "Invalid DDs file format");
    // 60 bytes end inside the 128 bytes that the magic and the header take up.
    EXPECT_EQ(Refusal(std::vector<uint8_t>(good.begin(), good.begin() + 60)), "Invalid DDs file format");
    // The missing byte belongs to the 8 x 8 level, which a 16 x 16 texture would not keep. The
    // data must cover the levels the header claims, not just those that are used.
    EXPECT_EQ(Refusal(std::vector<uint8_t>(good.begin(), good.end() - 1)), "Invalid DDs file format");
    // A level count the data does not hold.
    zvtools::SDdsHeader h = zvtools::MakeDdsHeader(DdsFormat::Dxt1, 16, 16, 5);
    // Five levels need 128 + 32 + 8 + 8 + 8 = 184 bytes; this payload has 168 and ends after the
    // third.
    EXPECT_EQ(Refusal(zvtools::SerializeDds(h, std::vector<uint8_t>(128 + 32 + 8, 0))),
              "Invalid DDs file format");
    // A count this large must be refused without the size sum wrapping round to something that
    // fits in 4096 bytes.
    h.MipMapCount = 0xFFFFFFFF;
    EXPECT_EQ(Refusal(zvtools::SerializeDds(h, std::vector<uint8_t>(4096, 0))), "Invalid DDs file format");
    // Builds a new header, which also drops the huge level count set above. A zero side counts as
    // an invalid file, not as an unsupported format.
    h = zvtools::MakeDdsHeader(DdsFormat::Dxt1, 0, 16, 1);
    EXPECT_EQ(Refusal(zvtools::SerializeDds(h, std::vector<uint8_t>(64, 0))), "Invalid DDs file format");
    // Here the 128 bytes are exactly what one 16 x 16 DXT1 level needs, so the format code is the
    // reason left for the refusal, and the message differs accordingly.
    h = zvtools::MakeDdsHeader(DdsFormat::Dxt1, 16, 16, 1);
    h.PixelFormat.FourCC = zvtools::MakeFourCC('D', 'X', 'T', '2');
    EXPECT_EQ(Refusal(zvtools::SerializeDds(h, std::vector<uint8_t>(128, 0))),
              "Unsupported texture format file format");
    h.PixelFormat.FourCC = 12;
    EXPECT_EQ(Refusal(zvtools::SerializeDds(h, std::vector<uint8_t>(128, 0))),
              "Unsupported texture format file format");
}

TEST_F(Textures, FilesByNameAndByPathAndMissingOnes)
{
    Dir.Write("Maps/sky.dds", zvtools::WriteDds(DdsFormat::A8R8G8B8, Gradient(4, 4)));
    STextureRecord named;
    named.Name = "sky";
    // With a name in the record, the first argument is the directory, and the loader adds the name
    // and the extension.
    EXPECT_TRUE(Render->LoadTexture("Maps", &named, nullptr, 0, nullptr, false, -1));
    EXPECT_NE(named.Texture, nullptr);
    Render->ReleaseTexture(&named);

    STextureRecord whole;
    // Without a name the first argument is the whole path. The backslash has to reach the file
    // that was written with a forward slash.
    EXPECT_TRUE(Render->LoadTexture("Maps\\sky.dds", &whole, nullptr, 0, nullptr, false, -1));
    Render->ReleaseTexture(&whole);

    STextureRecord missing;
    missing.Name = "nothing";
    // A file that is not there is no fatal error, unlike a malformed one: the call returns false
    // and marks the record.
    EXPECT_FALSE(Render->LoadTexture("Maps", &missing, nullptr, 0, nullptr, false, -1));
    EXPECT_EQ(missing.StateFlags & TEXTURE_STATE_UNREADABLE, TEXTURE_STATE_UNREADABLE);
    EXPECT_EQ(missing.Texture, nullptr);
    EXPECT_FALSE(Render->LoadTexture("Maps", nullptr, nullptr, 0, nullptr, false, -1));
    Render->ReleaseTexture(&missing); // nothing to release
    Render->ReleaseTexture(nullptr);

    EXPECT_TRUE(Render->LoadTextureSlot("Maps\\sky.dds", 0));
    EXPECT_TRUE(Render->LoadTextureSlot("Maps\\sky.dds", 0)); // reloads into the same record
    EXPECT_TRUE(Render->LoadSpecialTexture("Maps\\sky.dds"));
    // The special texture is found in slot 8 of the shared resources.
    EXPECT_NE(Render->GetResources().TextureSlots[8]->Texture, nullptr);
}

// The format byte is the top byte of SizeWord. DXT5 is ORed into what was there, so 0x30 becomes
// 0x34, while A8R8G8B8 overwrites it. LoadTexture is called directly because Load would reset the
// preset word.
TEST_F(Textures, FormatByteKeepsWhatTheRecordHad)
{
    STextureRecord r;
    Image = zvtools::WriteDds(DdsFormat::Dxt5, Gradient(16, 16));
    r.SizeWord = 0x30000000;
    ASSERT_TRUE(Render->LoadTexture("mem", &r, Image.data(), uint32_t(Image.size()), nullptr, false, -1));
    EXPECT_EQ(TextureFormatByte(r.SizeWord), 0x34); // DXT5 is ORed in
    Render->ReleaseTexture(&r);
    Image = zvtools::WriteDds(DdsFormat::A8R8G8B8, Gradient(16, 16));
    r.SizeWord = 0x30000000;
    ASSERT_TRUE(Render->LoadTexture("mem", &r, Image.data(), uint32_t(Image.size()), nullptr, false, -1));
    EXPECT_EQ(TextureFormatByte(r.SizeWord), TEXTURE_CODE_A8R8G8B8); // replaces the byte
    Render->ReleaseTexture(&r);
}

namespace
{
// Lays out one DXT1 block: two 5-6-5 colours, then 32 bits of indices, both with the low byte
// first. Each texel takes two index bits, starting from the lowest, so 0xAAAAAAAA means index 2
// for all 16 texels.
std::vector<uint8_t> Dxt1Block(uint16_t c0, uint16_t c1, uint32_t indices)
{
    std::vector<uint8_t> b(8);
    b[0] = uint8_t(c0), b[1] = uint8_t(c0 >> 8), b[2] = uint8_t(c1), b[3] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        b[4 + i] = uint8_t(indices >> (8 * i));
    return b;
}
} // namespace

// The order of the two colours picks the mode: C0 greater than C1 gives four colours, otherwise
// three with index 3 black. Two thirds of 255 is 0xAA and one third is 0x55; the midpoint 127.5 is
// cut to 0x7F. In the last case the low 16 bits put index 3 in eight texels and the rest are blue,
// so 8 * 255 / 16 again gives 0x7F.
TEST_F(Textures, Dxt1AverageColoursOfFourAndThreeColourBlocks)
{
    const struct
    {
        uint16_t C0, C1;
        uint32_t Indices;
        uint32_t Want;
    } cases[] = {
        {0xF800, 0x001F, 0x00000000, 0xFF0000}, // four colours, all colour 0
        {0xF800, 0x001F, 0xAAAAAAAA, 0xAA0055}, // four colours, all (2 c0 + c1) / 3
        {0xF800, 0x001F, 0x55555555, 0x0000FF}, // all colour 1
        {0x001F, 0xF800, 0xAAAAAAAA, 0x7F007F}, // three colours: the midpoint
        {0x001F, 0xF800, 0xFFFFFFFF, 0x000000}, // three colours: index 3 is black
        {0x001F, 0xF800, 0x0000FFFF, 0x00007F}, // half black, half blue
    };
    for (const auto& c : cases)
    {
        const zvtools::SDdsHeader h = zvtools::MakeDdsHeader(DdsFormat::Dxt1, 4, 4, 1);
        STextureRecord r;
        ASSERT_TRUE(Load(zvtools::SerializeDds(h, Dxt1Block(c.C0, c.C1, c.Indices)), r));
        // A 4 x 4 file is a single block and must lead to exactly one bind.
        ASSERT_EQ(Seams.Binds.size(), 1u);
        EXPECT_EQ(Seams.Binds[0].Colour, c.Want) << std::hex << c.C0 << " " << c.Indices;
        EXPECT_EQ(Seams.Binds[0].Record, &r);
        Seams.Binds.clear();
        Render->ReleaseTexture(&r);
    }
}

TEST_F(Textures, Dxt5AlphaModesAndTheAverageIgnoringAlpha)
{
    SImage img(4, 4);
    // Mixes the extremes 0 and 255 with a narrow middle range of 100 to 120, so the two alpha
    // modes have something different to preserve.
    const uint8_t alphas[16] = {0, 255, 100, 120, 0, 255, 110, 100, 0, 255, 105, 115, 0, 255, 100, 120};
    for (int i = 0; i < 16; ++i)
        img.Pixels[i] = SPixel{200, 100, 50, alphas[i]};
    for (auto mode : {zvtools::Dxt5AlphaMode::EightValues, zvtools::Dxt5AlphaMode::SixValues})
    {
        uint8_t block[16];
        zvtools::EncodeDxt5Block(img.Pixels.data(), mode, block);
        // The order of the two alpha end points tells a decoder which mode applies: first greater
        // than second means eight values, otherwise six plus fixed 0 and 255.
        EXPECT_EQ(block[0] > block[1], mode == zvtools::Dxt5AlphaMode::EightValues);
        uint32_t ours[16];
        DecodeDXT5Block(block, ours);
        SPixel ref[16];
        zvtools::DecodeDxt5Block(block, ref);
        for (int i = 0; i < 16; ++i)
        {
            // The loader's texels hold red in the top byte and alpha in the lowest, so they are
            // compared with the reference decoder channel by channel.
            EXPECT_EQ(ours[i] & 0xFF, ref[i].A) << i;
            EXPECT_EQ(ours[i] >> 24, ref[i].R) << i;
        }
        if (mode == zvtools::Dxt5AlphaMode::SixValues)
        {
            EXPECT_EQ(ours[0] & 0xFF, 0u); // the six-value block keeps 0 and 255 exactly
            EXPECT_EQ(ours[1] & 0xFF, 255u);
        }
        const zvtools::SDdsHeader h = zvtools::MakeDdsHeader(DdsFormat::Dxt5, 4, 4, 1);
        STextureRecord r;
        ASSERT_TRUE(Load(zvtools::SerializeDds(h, std::vector<uint8_t>(block, block + 16)), r));
        ASSERT_EQ(Seams.Binds.size(), 1u);
        EXPECT_EQ(Seams.Binds[0].Colour, AverageBlock4x4(ours));
        // The bound colour is 0x00RRGGBB; the average moves the channels down a byte and drops
        // alpha.
        EXPECT_EQ(Seams.Binds[0].Colour >> 24, 0u);
        Seams.Binds.clear();
        Render->ReleaseTexture(&r);
    }
}

// Red runs over 0, 16, ... 240 and averages 120; green and blue are constant. Alpha runs from 0 to
// 15 and must leave no trace in the result. No device is needed, hence no fixture.
TEST(DdsLoader, AverageIgnoresAlpha)
{
    uint32_t px[16];
    for (uint32_t i = 0; i < 16; ++i)
        px[i] = (i * 16) << 24 | 0x10 << 16 | 0x20 << 8 | i;
    EXPECT_EQ(AverageBlock4x4(px), uint32_t(120 << 16 | 0x10 << 8 | 0x20));
}

// DXT3 still binds its record, with colour 0. This differs from widened 24-bit rows and from sides
// that are not powers of two, where no bind takes place.
TEST_F(Textures, FormatsWithoutADecoderBindColourZero)
{
    STextureRecord r;
    ASSERT_TRUE(Load(zvtools::WriteDds(DdsFormat::Dxt3, Gradient(8, 8)), r));
    ASSERT_EQ(Seams.Binds.size(), 1u);
    EXPECT_EQ(Seams.Binds[0].Colour, 0u);
    Render->ReleaseTexture(&r);
}

// With a descriptor instead of file bytes, the edge is read as 16 bits at offset 0 and the level
// count as 32 bits at offset 32. The buffer is zeroed first, so the remaining bytes have known
// values.
TEST_F(Textures, DescriptorMakesAnEmptySquareTextureAndLevelsLock)
{
    uint8_t header[40] = {};
    const uint16_t edge = 64;
    const uint32_t levels = 3;
    std::memcpy(header, &edge, 2);
    std::memcpy(header + 32, &levels, 4);
    STextureRecord r;
    ASSERT_TRUE(Render->LoadTexture("grid", &r, nullptr, 0, header, true, -1));
    EXPECT_EQ(r.Texture->GetFormat(), plat::gfx::Format::A8R8G8B8);
    EXPECT_EQ(r.Texture->GetLevelCount(), 3u);
    void* bits[8] = {};
    // The last argument is the first index to fill: level i goes to bits[2 + i], so three levels
    // use entries 2 to 4 and the array must reach that far.
    EXPECT_EQ(Render->LockTextureLevels(&r, bits, 2), 3u);
    ASSERT_NE(bits[2], nullptr);
    ASSERT_NE(bits[4], nullptr);
    // One pitch is kept for the whole call, that of the last level locked: 64 >> 2 = 16 texels of
    // 4 bytes.
    EXPECT_EQ(Render->GetResources().LockedPitch, 16u * 4);
    static_cast<uint8_t*>(bits[2])[0] = 9;
    Render->UnlockTextureLevels(&r);
    // Level 0 was reached through bits[2], so the value written there must now be in the texture's
    // own memory.
    EXPECT_EQ(Memory(r).LevelData(0, 0)[0], 9);
    EXPECT_FALSE(Memory(r).IsLocked(0, 0));
    Render->ReleaseTexture(&r);
}

TEST_F(Textures, ALevelThatCannotBeLockedGetsNoPointer)
{
    uint8_t header[40] = {};
    const uint16_t edge = 64;
    const uint32_t levels = 3;
    std::memcpy(header, &edge, 2);
    std::memcpy(header + 32, &levels, 4);
    STextureRecord r;
    ASSERT_TRUE(Render->LoadTexture("grid", &r, nullptr, 0, header, false, -1));
    // Level 1 is held locked elsewhere, so its lock fails.
    auto& texture = const_cast<plat::gfx::MemoryTexture&>(Memory(r));
    plat::gfx::LockedRect held;
    ASSERT_EQ(texture.LockRect(0, 1, held, 0), plat::gfx::Result::Ok);
    uint8_t stale = 0;
    // Filled with a valid but wrong address, so an entry the call leaves untouched can be told
    // from one it sets, including the one it must set to null.
    void* bits[3] = {&stale, &stale, &stale};
    // The count is that of the texture's levels, not of the successful locks, so a caller has to
    // test each pointer before using it.
    EXPECT_EQ(Render->LockTextureLevels(&r, bits, 0), 3u);
    EXPECT_NE(bits[0], nullptr);
    EXPECT_NE(bits[0], &stale);
    EXPECT_EQ(bits[1], nullptr);
    EXPECT_NE(bits[2], nullptr);
    EXPECT_NE(bits[2], &stale);
    Render->UnlockTextureLevels(&r);
    // Gives back the lock the test itself took on level 1.
    texture.UnlockRect(0, 1);
    Render->ReleaseTexture(&r);
}

TEST_F(Textures, RenderTextureTakesTheRecordsSize)
{
    STextureRecord r;
    // Width goes in from bit 12 and height in the low 12 bits, the same layout the loader writes.
    r.SizeWord = 128u << 12 | 64u;
    ASSERT_TRUE(Render->CreateRenderTexture(&r));
    plat::gfx::SurfaceDesc d;
    r.Texture->GetLevelDesc(0, d);
    EXPECT_EQ(d.Width, 128u);
    EXPECT_EQ(d.Height, 64u);
    EXPECT_TRUE(r.Texture->GetUsage() & plat::gfx::USAGE_RENDER_TARGET);
    Render->ReleaseTexture(&r);
    STextureRecord none;
    // A fresh record brings no size, so creation is refused by returning false rather than by a
    // fatal error.
    EXPECT_FALSE(Render->CreateRenderTexture(&none));
    EXPECT_EQ(none.Texture, nullptr);
}

TEST_F(Textures, DeviceRefusingTheTextureStops)
{
    Dev().CreateResult = plat::gfx::Result::OutOfMemory;
    EXPECT_EQ(Refusal(zvtools::WriteDds(DdsFormat::Dxt1, Gradient(8, 8))), "Cannot create texture");
    // Restored so that later creations on this device succeed again.
    Dev().CreateResult = plat::gfx::Result::Ok;
}
