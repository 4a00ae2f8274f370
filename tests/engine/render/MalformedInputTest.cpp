// Every reader of outside data in the renderer is fed seeded mutants of a
// valid file: DDS headers and levels, PNG and JPEG pictures, .fnt fonts,
// glyph tables and shader files. Each call must return, with data or a clean
// failure; the sanitizers catch reads and writes out of bounds.
#include "HgeTestLayer.h"
#include "engine/render/DdsImage.h"
#include "engine/render/DdsLoader.h"
#include "engine/render/HgeFont.h"
#include "engine/render/InterfaceFont.h"
#include "engine/render/PictureDecoder.h"
#include "engine/render/Shaders.h"
#include "platform/gfx/NullDevice.h"
#include "support/Mutations.h"
#include "support/TestSupport.h"
#include "support/ValidFiles.h"
#include "tools/AbcWriter.h"
#include "tools/DdsWriter.h"
#include "tools/FntWriter.h"
#include "tools/PictureWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{

// Touches every byte of every level the header promises, as the texture
// loader copies them.
void CopyLevels(const std::vector<uint8_t>& file, const SDdsInfo& info, const std::string& label)
{
    std::vector<uint8_t> sink;
    size_t at = DDS_DATA_OFFSET;
    // A face stores its full chain of levels before the next face begins, so the sizes start again
    // per face while the offset runs on.
    for (uint32_t face = 0; face < info.Faces; ++face)
    {
        uint32_t w = info.Width, h = DdsFaceHeight(info);
        for (uint32_t l = 0; l < info.FileLevels; ++l)
        {
            const size_t bytes = DdsLevelSize(info, w, h);
            // An accepted header must mean that its levels lie inside the file. The assertion
            // returns from this helper before the copy below could form an iterator past the end.
            ASSERT_LE(at + bytes, file.size()) << label;
            sink.assign(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + bytes));
            at += bytes;
            // A side halves with rounding down but stays at 1 or more: 16 by 8 goes to 8 by 4, 4
            // by 2, 2 by 1 and 1 by 1.
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
}

std::vector<std::vector<uint8_t>> DdsFixtures()
{
    std::vector<std::vector<uint8_t>> files;
    // One small picture per listed format, block-compressed, direct and palettized, with a noise
    // seed of its own.
    for (zvtools::DdsFormat f : {zvtools::DdsFormat::Dxt1, zvtools::DdsFormat::Dxt3, zvtools::DdsFormat::Dxt5,
                                 zvtools::DdsFormat::A8R8G8B8, zvtools::DdsFormat::R8G8B8,
                                 zvtools::DdsFormat::R5G6B5, zvtools::DdsFormat::P8})
        files.push_back(zvtools::WriteDds(f, zvtest::NoisePicture(16, 8, uint32_t(f) + 1), 0));
    zvtools::SDdsTexture cube;
    cube.Format = zvtools::DdsFormat::A8R8G8B8;
    cube.CubeFaces = zvtools::DDS_CUBE_ALL_FACES;
    for (int face = 0; face < 6; ++face)
        cube.Faces.push_back({zvtest::NoisePicture(4, 4, uint32_t(face)), zvtest::NoisePicture(2, 2, 9),
                              zvtest::NoisePicture(1, 1, 7)});
    files.push_back(zvtools::WriteDds(cube));
    return files;
}

} // namespace

TEST(MalformedInput, DdsHeadersAndLevelsReturnForEveryMutant)
{
    // Fixed seeds make the mutants repeatable, so a failing label can be looked into again; the
    // fixtures get 101 and upward.
    uint32_t seed = 100;
    for (const std::vector<uint8_t>& file : DdsFixtures())
    {
        ASSERT_FALSE(file.empty());
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = DDS_DATA_OFFSET;
        plan.AllTruncationsUpTo = 256;
        zvtest::ForEachMutant(
            file, plan,
            [&](const zvtest::SMutant& m)
            {
                // Three readers take the same bytes independently, so a mutant refused by one is
                // still tried on the others.
                SDdsInfo info;
                if (ReadDdsHeader(m.Bytes.data(), uint32_t(m.Bytes.size()), info) == EDdsError::None)
                    CopyLevels(m.Bytes, info, m.Label);

                SDdsImageInfo image;
                if (ReadDdsImageInfo(m.Bytes.data(), m.Bytes.size(), image))
                {
                    uint32_t w = image.Width, h = image.Height;
                    for (uint32_t l = 0; l < image.Levels && l < 4; ++l)
                    {
                        // The buffer holds exactly w * h pixels, so a level decoded with larger
                        // dimensions writes outside it and the sanitizer reports it. The result of
                        // the decode is ignored, since a refusal is as good as data.
                        std::vector<uint32_t> out(size_t(w) * h);
                        DecodeDdsLevel(m.Bytes.data(), m.Bytes.size(), image, l, out.data());
                        w = std::max(w / 2, 1u);
                        h = std::max(h / 2, 1u);
                    }
                }
                SPicture picture;
                DecodePicture(m.Bytes.data(), m.Bytes.size(), picture);
            });
    }
}

TEST(MalformedInput, PngAndJpegPicturesReturnForEveryMutant)
{
    // PNG with and without alpha, JPEG in colour and grey, so that the decoder meets different
    // channel counts. A width of 9 does not fill whole 8 by 8 JPEG blocks.
    const struct
    {
        const char* Name;
        std::vector<uint8_t> File;
    } cases[] = {
        {"png-rgba", zvtools::WritePng(zvtest::NoisePicture(12, 9, 1), true)},
        {"png-rgb", zvtools::WritePng(zvtest::NoisePicture(7, 5, 2), false)},
        {"jpeg", zvtools::WriteJpeg(zvtest::NoisePicture(16, 16, 3), 80, false)},
        {"jpeg-grey", zvtools::WriteJpeg(zvtest::NoisePicture(9, 8, 4), 60, true)},
    };
    uint32_t seed = 200;
    for (const auto& c : cases)
    {
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = 64;
        plan.RandomCount = 400;
        zvtest::ForEachMutant(
            c.File, plan,
            [&](const zvtest::SMutant& m)
            {
                SPicture picture;
                // A refusal is accepted. A success must deliver level 0 with one entry per pixel,
                // 12 * 9 = 108 for the first picture's own size.
                if (DecodePicture(m.Bytes.data(), m.Bytes.size(), picture))
                {
                    ASSERT_FALSE(picture.Levels.empty()) << c.Name << " " << m.Label;
                    EXPECT_EQ(picture.Levels[0].size(), size_t(picture.Width) * picture.Height)
                        << c.Name << " " << m.Label;
                }
            });
    }
}

TEST(MalformedInput, FntFontsReturnForEveryMutant)
{
    zvtest::TempDir dir;
    dir.Write("Fonts/glyphs.dds",
              zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(64, 32, {255, 255, 255, 255})));
    const std::string text = zvtools::WriteFnt(zvtest::SmallFnt());
    zvtest::HgeTestLayer layer;
    zvtest::SMutationPlan plan;
    plan.Seed = 301;
    plan.HeaderBytes = 0;
    plan.RandomCount = 400;
    const std::string path = (dir.Path() / "Fonts" / "m.fnt").string();
    zvtest::ForEachTextMutant(text, plan,
                              [&](const std::string& label, const std::string& mutated)
                              {
                                  dir.Write("Fonts/m.fnt", mutated);
                                  HGE_Font f(path.c_str());
                                  // Every byte code, through the glyph table the parse left.
                                  std::string all;
                                  // Code 0 would end the string, so the codes start at 1. Where
                                  // char is signed, those from 128 up become negative, and the
                                  // lookup must still index its table by the unsigned byte.
                                  for (int c = 1; c < 256; ++c)
                                      all.push_back(char(c));
                                  const float width = f.GetStringWidth(all.c_str());
                                  // A NaN is the one value that differs from itself. One parsed
                                  // from a mutated number would carry through the sum of the
                                  // widths.
                                  EXPECT_FALSE(width != width) << label; // not a NaN
                              });
}

TEST(MalformedInput, GlyphTablesReturnForEveryMutant)
{
    const std::vector<uint8_t> file = zvtools::WriteAbc(zvtest::SmallGlyphTable());
    zvtest::SMutationPlan plan;
    plan.Seed = 401;
    plan.HeaderBytes = 32;
    zvtest::ForEachMutant(file, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              SInterfaceFont font;
                              // The parser works on a heap copy with one spare byte, so even an
                              // empty mutant has a buffer; FileSize carries the true length that
                              // must bound the reads.
                              font.FileBuffer = new uint8_t[m.Bytes.size() + 1];
                              if (!m.Bytes.empty())
                                  std::memcpy(font.FileBuffer, m.Bytes.data(), m.Bytes.size());
                              font.FileSize = uint32_t(m.Bytes.size());
                              ParseGlyphTable(font, 720.0f);
                              // The codes can run past what the map covers after a mutation, so
                              // both the map length and the glyph number behind an entry are
                              // tried. Null is a valid answer for a refused table.
                              for (int c = 0; c < 256; ++c)
                                  if (const SInterfaceGlyph* g = font.FindGlyph(uint8_t(c)))
                                      (void)g->Advance;
                              delete[] font.Glyphs;
                              delete[] font.FileBuffer;
                          });
}

TEST(MalformedInput, ShaderFilesReturnForEveryMutant)
{
    zvtest::TempDir dir;
    // The null device lets the reader create shaders without a driver. It is declared outside the
    // loop so that it outlives the shaders made from it.
    plat::gfx::NullDevice device(std::make_shared<plat::gfx::NullCallLog>(), plat::gfx::PresentParameters{},
                                 64, 64);
    const std::string source = "#version 330 core\nlayout(location = 0) in vec3 p;\n"
                               "void main() { gl_Position = vec4(p, 1.0); }\n";
    // Binary content rather than shader text, so that mutants start from both kinds of file.
    std::vector<uint8_t> foreign = {0x00, 0x02, 0xFE, 0xFF, 0x1F, 0x00, 0x00, 0x02};
    const struct
    {
        const char* File;
        std::vector<uint8_t> Bytes;
    } cases[] = {
        {"mesh.vso", std::vector<uint8_t>(source.begin(), source.end())},
        {"mesh.pso", foreign},
    };
    uint32_t seed = 500;
    for (const auto& c : cases)
    {
        zvtest::SMutationPlan plan;
        plan.Seed = ++seed;
        plan.HeaderBytes = 16;
        plan.RandomCount = 100;
        const std::string path = (dir.Path() / c.File).string();
        zvtest::ForEachMutant(c.Bytes, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  dir.Write(c.File, m.Bytes);
                                  plat::gfx::VertexShader* vs = nullptr;
                                  plat::gfx::PixelShader* ps = nullptr;
                                  // Damaged content is no reason to fail here: the call must
                                  // return true for each mutant, whatever it leaves in vs and ps.
                                  EXPECT_TRUE(ReadShaderFile(&device, path.c_str(), "mesh", &vs, &ps))
                                      << m.Label;
                                  // Either pointer may stay null. What was created is released per
                                  // mutant, so shaders do not pile up on the device.
                                  if (vs)
                                      vs->Release();
                                  if (ps)
                                      ps->Release();
                              });
    }
}

// Mutants that once tripped a reader, kept by name.
TEST(MalformedInput, DdsRegressionCases)
{
    const std::vector<uint8_t> rgba =
        zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtest::NoisePicture(4, 4, 5));
    const struct
    {
        const char* Name;
        // Offsets count from the start of the file, where a DDS header has its red mask at byte 92
        // and its alpha mask at byte 104.
        size_t Offset;
        uint32_t Value;
    } cases[] = {
        // A channel mask of all 32 bits shifted 1 by 32 when widened.
        {"red-mask-all-bits", 92, 0xFFFFFFFFu},
        {"alpha-mask-all-bits", 104, 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
    {
        std::vector<uint8_t> file = rgba;
        zvtest::PutLE32(file, c.Offset, c.Value);
        SDdsImageInfo info;
        // The altered header must still be accepted: a full mask is unusual but has to be decoded,
        // not refused.
        ASSERT_TRUE(ReadDdsImageInfo(file.data(), file.size(), info)) << c.Name;
        std::vector<uint32_t> out(16);
        EXPECT_TRUE(DecodeDdsLevel(file.data(), file.size(), info, 0, out.data())) << c.Name;
    }
}
