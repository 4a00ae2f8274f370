/*
 * Checks how shader files in a folder end up in the renderer's numbered slots, when a built-in
 * program replaces a file's byte code, and how the vertex declarations and the screen quad are
 * made and released. The Shaders fixture puts a renderer on the null device and makes a temporary
 * folder the working directory, so relative names such as "Sh" resolve there. A test writes its
 * files with Dir, calls Reload and then inspects the slots. The null device keeps the code it is
 * given, which lets a test see which program was used.
 */
#include "ResourceFixture.h"
#include "engine/render/BuiltinShaders.h"
#include "engine/render/RenderSeams.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace VELMOR;
using plat::gfx::NullDevice;

namespace
{
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Makes a file that holds no program text: 32 bytes, zero except for the token in the first four.
std::vector<uint8_t> ByteCode(uint32_t token)
{
    std::vector<uint8_t> b(32, 0);
    std::memcpy(b.data(), &token, 4);
    return b;
}

// Records, in order, the calls that loading the shaders makes to the world's side; the order is
// part of what is tested. The remaining overrides only satisfy the interface.
struct CountingSeams : IRenderWorldSeams
{
    std::vector<std::string> Calls;
    uint32_t GetPlatformIndex() override { return 0; }
    void SetInterfaceShaderPath(const char* f) override { Calls.push_back(std::string("path ") + f); }
    void LoadDebugFont() override { Calls.push_back("font"); }
    void LoadPendingTextures() override { Calls.push_back("textures"); }
    void BindLibraryTexture(uint32_t, STextureRecord*) override {}
    void DrawInterfaces() override {}
};

struct Shaders : ResourceFixture
{
    zvtest::TempDir Dir;
    // A pointer, because the change of folder may start only in SetUp, once the base fixture is
    // ready.
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    void SetUp() override
    {
        ResourceFixture::SetUp();
        Chdir = std::make_unique<zvtest::ScopedChdir>(Dir.Path());
    }
    void TearDown() override
    {
        // Undone in reverse order: the working directory first, then the renderer and the file
        // system.
        Chdir.reset();
        ResourceFixture::TearDown();
    }
    SRenderResources& Res() { return Render->GetResources(); }
    // Releasing first empties the slots, so whatever is set afterwards came from this folder and
    // version and not from an earlier load.
    void Reload(const char* folder)
    {
        Res().ReleaseShaders();
        Res().LoadShaders(folder);
    }
};
} // namespace

TEST(BuiltinShaders, SampleContentCarriesTheSamePrograms)
{
    // ZV_UPDATE_SHADERS=1 writes the sample files from the built-in programs.
    const bool update = std::getenv("ZV_UPDATE_SHADERS") != nullptr;
    size_t count = 0;
    const SBuiltinShader* shaders = GetBuiltinShaders(count);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i)
    {
        const auto path = zvtest::SourceDir() / "content" / "sample" / "Shaders" /
                          (std::string(shaders[i].Name) + (shaders[i].Pixel ? ".pso" : ".vso"));
        // The stream is a temporary, closed at the end of the statement, so the read below sees
        // the whole file. Binary mode keeps the line ends as they are in the source.
        if (update)
            std::ofstream(path, std::ios::binary) << shaders[i].Source;
        const std::vector<uint8_t> file = zvtest::ReadFileBytes(path);
        EXPECT_EQ(std::string(file.begin(), file.end()), shaders[i].Source) << path;
    }
    // Every built-in program answers to a table name of its stage.
    for (size_t i = 0; i < count; ++i)
    {
        bool named = false;
        // The stage picks the table, so a pixel program that matches only a vertex shader's name
        // does not pass.
        const SShaderTableRow* table = shaders[i].Pixel ? SHADER_TABLE_PS : SHADER_TABLE_VS;
        for (uint32_t r = 0; table[r].Name[0]; ++r)
            named = named || std::strcmp(table[r].Name, shaders[i].Name) == 0;
        EXPECT_TRUE(named) << shaders[i].Name;
    }
}

TEST_F(Shaders, FilesLoadIntoTheirSlotsAndForeignByteCodeGetsOurProgram)
{
    // Five files cover the outcomes: source text, byte code with a built-in program of the same
    // name (one for each stage), byte code without one, and text the device refuses.
    CountingSeams seams;
    SetRenderWorldSeams(&seams);
    Dir.Write("Sh/PassThrough_P_t1.vso", Bytes(FindBuiltinShader("PassThrough_P_t1", false)->Source));
    Dir.Write("Sh/CopyTexture.vso", ByteCode(0xFFFE0300));
    Dir.Write("Sh/SimpleTex_s1.pso", ByteCode(0xFFFF0300));
    Dir.Write("Sh/Bloom.pso", ByteCode(0xFFFF0200));       // no program of ours
    Dir.Write("Sh/BasicARGBColor.pso", Bytes("#error x")); // does not compile
    // Makes the null device refuse source that contains this text, in place of a real compile
    // error.
    Dev().RejectShaderText = "#error";
    testing::internal::CaptureStderr();
    Reload("Sh");
    const std::string err = testing::internal::GetCapturedStderr();
    // Taken out before the checks, since a failing ASSERT returns early and the pointer to the
    // local object would outlive it.
    SetRenderWorldSeams(nullptr);

    EXPECT_NE(Res().VertexShaders[5], nullptr);
    ASSERT_NE(Res().VertexShaders[64], nullptr);
    // The slot holds the built-in program's text and not the bytes of the file.
    EXPECT_EQ(std::string(NullDevice::ShaderCode(Res().VertexShaders[64]).begin(),
                          NullDevice::ShaderCode(Res().VertexShaders[64]).end()),
              FindBuiltinShader("CopyTexture", false)->Source);
    EXPECT_NE(Res().PixelShaders[39], nullptr);
    EXPECT_EQ(Res().PixelShaders[43], nullptr);
    EXPECT_EQ(Res().PixelShaders[16], nullptr);
    // PassThrough_P_t1, CopyTexture and SimpleTex_s1; the refused file and the one without a
    // program are not counted.
    EXPECT_EQ(Res().ShadersLoaded, 3u);
    EXPECT_NE(err.find("Bloom"), std::string::npos) << err;
    EXPECT_NE(err.find("BasicARGBColor"), std::string::npos) << err;
    EXPECT_EQ(err.find("PassThrough_P_t1"), std::string::npos) << err; // loaded
    EXPECT_EQ(err.find("Water"), std::string::npos) << err;            // missing files are silent
    EXPECT_EQ(seams.Calls, (std::vector<std::string>{"path Sh", "font", "textures"}));
    Dev().RejectShaderText.clear();
}

TEST_F(Shaders, VersionTwoReadsTheFolderWithTwenty)
{
    Dir.Write("Sh20/PassThrough_P_t1.vso", Bytes("a"));
    Dir.Write("Sh20/SimpleTex_s1.pso", Bytes("b"));
    Dir.Write("Sh/BasicColor_P.vso", Bytes("c"));
    // Version 0x200 turns "Sh" into "Sh20", while 0x300 reads "Sh" itself. The one-letter files
    // will do because the null device does not compile them.
    Render->SetVertexShaderVersion(0x200);
    Reload("Sh");
    EXPECT_NE(Res().VertexShaders[5], nullptr);
    EXPECT_NE(Res().PixelShaders[39], nullptr);
    EXPECT_EQ(Res().VertexShaders[8], nullptr);
    Render->SetVertexShaderVersion(0x300);
    Reload("Sh");
    // Slot 5 was filled from Sh20 and is empty again, because Reload releases before it loads and
    // Sh has no such file.
    EXPECT_EQ(Res().VertexShaders[5], nullptr);
    EXPECT_NE(Res().VertexShaders[8], nullptr);
}

TEST_F(Shaders, DeclarationsAreSharedByEquivalentFormatsWithTheirStrides)
{
    const SFormatDeclarations* f = Res().Formats;
    ASSERT_NE(f[1].OneStream, nullptr);
    // Equal pointers, not just equal contents: equivalent formats hold the very same declaration.
    EXPECT_EQ(f[0].OneStream, f[1].OneStream);
    EXPECT_EQ(f[0].TwoStreams, f[1].TwoStreams);
    EXPECT_EQ(f[13].OneStream, f[14].OneStream);
    EXPECT_EQ(f[1].OneStreamStride0, 28);
    // With a single stream the second stride is 0; the two-stream form of format 1 adds a second
    // stream of 8 bytes a vertex.
    EXPECT_EQ(f[1].OneStreamStride1, 0);
    EXPECT_EQ(f[1].TwoStreamStride0, 28);
    EXPECT_EQ(f[1].TwoStreamStride1, 8);
    EXPECT_EQ(f[14].OneStreamStride0, 48);
    EXPECT_EQ(f[6].OneStreamStride0, 16);
    // Not every format has a two-stream form, so users of the table have to expect null here.
    EXPECT_EQ(f[6].TwoStreams, nullptr);
    EXPECT_EQ(f[4].OneStream->GetElementCount(), 3u);
    // The screen quad: six {x, y, z, u, v} over the unit square.
    ASSERT_NE(Res().ScreenQuadBuffer, nullptr);
    const auto* q = reinterpret_cast<const float*>(NullDevice::BufferData(Res().ScreenQuadBuffer));
    // In each vertex z is 1, u equals x and v equals y. The two triangles share the diagonal from
    // (0, 0) to (1, 1).
    const float want[30] = {0, 1, 1, 0, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(q[i], want[i]) << i;
    // Releasing frees each shared declaration once (the leak check sees the rest).
    Res().ReleaseShaders();
    // A shared declaration hangs on several formats, so the release has to clear each of those
    // pointers as well as free the object.
    EXPECT_EQ(Res().Formats[0].OneStream, nullptr);
    EXPECT_EQ(Res().ScreenQuadBuffer, nullptr);
}
