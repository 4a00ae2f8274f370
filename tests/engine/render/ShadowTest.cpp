/*
 * Tests the shadow map object on the null device: reading its settings, computing the light
 * matrices, binding a map for a part, rendering, blurring, and surviving failed creations and a
 * device reset. Settings arrive as a file-read message built by Deliver; that creates the textures
 * which RenderShadowMaps draws into and Bind offers to the pixel shader. CasterWorld stands in for
 * the world and logs what it is asked to list and draw, while the null device logs its own calls
 * as text lines. Take returns the lines logged so far and empties the log, so a Take just before
 * an action limits the next one to that action.
 */
#include "engine/render/Shadow.h"
#include "NullRenderFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

using namespace VELMOR;
using Lines = std::vector<std::string>;
using plat::gfx::Result;

namespace
{
// A Lua script that asks for five maps and fills four, though only three are used. Map i gets
// ModelFlag 4, 8 or 12, a size of 64, 128 or 192 and an interest point at x = i, so a mixed-up
// index shows in every field.
const char TWO_MAPS[] = R"(ShadowMapCount = 5
ShadowMap = {}
for i = 0, 3 do
  ShadowMap[i] = { Blur = 2, ModelFlag = 4 * (i + 1), TextureSize = 64 * (i + 1), Epsilon = 0.5,
                   Bias = 0.25, Exponent = 8, MatrixSize = 10, LightDistance = 11, Ambient = 0.3,
                   MinDistance = 1, MaxDistance = 400,
                   LightDirection = {0, -1, 0}, InterestPosition = {i, 0, 0} }
end
)";

// The world's side of the light view: what it is asked to list and draw.
struct CasterWorld final : IRenderViewSeams
{
    Lines Calls;
    // The pointer seen in the latest caster call, kept so that a test can tell which map was
    // current at that moment.
    const SMatrix44* MatrixWhileDrawing = nullptr;
    CRender* Render = nullptr;
    void BuildViewDrawLists(CRenderView& v, uint32_t mask) override
    {
        // Logs the mask and whether the camera is marked as a shadow caster; the tests compare
        // these strings literally.
        Calls.push_back("lists " + std::to_string(mask) + " caster " + std::to_string(v.Camera.ShadowCaster));
    }
    void RenderView(CRenderView&) override {}
    void DrawViewPostList(CRenderView&) override {}
    void TrimGridCellCache(uint32_t) override {}
    void DrawShadowCasters(CRenderView&, uint32_t flags) override
    {
        MatrixWhileDrawing = Render->GetShadowMapMatrix();
        Calls.push_back("casters " + std::to_string(flags));
    }
};

// Attaches the object from GetShadow to a new renderer for each test and destroys it afterwards,
// so no maps or settings carry over.
struct Shadow : NullRenderFixture
{
    CShadow* S = nullptr;
    CasterWorld World;

    void SetUp() override
    {
        NullRenderFixture::SetUp();
        // The display is 64 x 64, which is the size the target has when the tests expect the back
        // buffer to be set again.
        ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
        S = GetShadow();
        S->Attach(Render.get());
        World.Render = Render.get();
        SetRenderViewSeams(&World);
        // Drops what the set-up logged, so that a test starts with an empty log.
        Take();
    }
    void TearDown() override
    {
        // The seams go first, since World belongs to the fixture, and the shadow object is
        // destroyed while its renderer still exists.
        SetRenderViewSeams(nullptr);
        DestroyShadow();
        NullRenderFixture::TearDown();
    }
    // The settings as a finished file read: new[] data and the open file's count.
    bool Deliver(const std::string& text, uint32_t kind = 4)
    {
        VMRFILESYSTEM::SOpenFile file;
        // The byte count of the finished read; the text is handed over without a closing zero.
        file.Position = uint32_t(text.size());
        VMRKERNEL::SEntityMessage message;
        message.Kind = kind;
        message.OpenFile = &file;
        message.Data = new uint8_t[text.size()];
        std::memcpy(message.Data, text.data(), text.size());
        const bool handled = S->OnMessage(&message);
        // Ownership follows the result: a handled message has had its data freed and its pointer
        // cleared, while a refused one leaves the data with the sender.
        if (!handled)
            delete[] static_cast<uint8_t*>(message.Data);
        else
            EXPECT_EQ(message.Data, nullptr);
        // Settings is in use only during the delivery, so it is null again whether or not the
        // message was handled.
        EXPECT_EQ(S->Settings, nullptr);
        return handled;
    }
    // Binds for a part that stands at (x, 0, 0): element 12 is the x translation of the matrix.
    void Bind(float x, int32_t index)
    {
        SMatrix44 m = MatrixIdentity();
        m.m[12] = x;
        S->BindShadowMaps(m, index);
    }
};
} // namespace

TEST_F(Shadow, DefaultRecordsAndNoMapsUntilSettingsArrive)
{
    EXPECT_EQ(std::string(S->GetClassName()), "CShadow");
    EXPECT_EQ(S->Maps[2].TextureSize, 512u);
    EXPECT_FLOAT_EQ(S->Maps[0].MaxDistance, 400.0f);
    EXPECT_EQ(S->Maps[1].Blur, 1);
    // There is nothing to draw until settings have created the maps, and the result says so.
    EXPECT_FALSE(S->RenderShadowMaps());
    // The default records have no texture: a part near them gets no shadow.
    Bind(0.0f, 0);
    EXPECT_EQ(Dev().GetTexture(8), nullptr);
    // Component 2 of constant 5 is the exponent when a map is bound; 0 goes with having no shadow.
    EXPECT_EQ(Dev().GetPixelConstant(5)[2], 0.0f);
    EXPECT_FALSE(S->OnMessage(nullptr));
}

TEST_F(Shadow, TheSettingsConfigureAtMostThreeMaps)
{
    ASSERT_TRUE(Deliver(TWO_MAPS));
    for (uint32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const SShadowMap& m = S->Maps[i];
        // The script says 2 and the record holds 1: Blur is kept as a switch, not as an amount.
        EXPECT_EQ(m.Blur, 1);
        EXPECT_EQ(m.ModelFlag, 4 * (i + 1));
        EXPECT_EQ(m.TextureSize, 64 * (i + 1));
        EXPECT_FLOAT_EQ(m.Epsilon, 0.5f);
        EXPECT_FLOAT_EQ(m.Ambient, 0.3f);
        EXPECT_FLOAT_EQ(m.MinDistance, 1.0f);
        // The light shines straight down, so it stands above the interest point and shares its x.
        EXPECT_FLOAT_EQ(m.LightPosition[0], float(i));
        ASSERT_NE(m.ShadowTexture, nullptr);
        EXPECT_EQ(m.ShadowTexture->GetFormat(), plat::gfx::Format::G16R16F);
        EXPECT_NE(m.BlurTexture, nullptr);
    }
    EXPECT_TRUE(S->Created);
    ASSERT_NE(S->DepthSurface, nullptr);
    // One depth surface serves all the maps and so has to be as large as the largest, 64 * 3.
    EXPECT_EQ(S->DepthSurface->GetDesc().Width, 192u); // the largest map

    // Absent: no map, every record zero.
    ASSERT_TRUE(Deliver("x = 1"));
    // Settings without any shadow map values do not bring the defaults back: the records are
    // zeroed and the textures from the first delivery are released.
    for (const SShadowMap& m : S->Maps)
    {
        EXPECT_EQ(m.TextureSize, 0u);
        EXPECT_EQ(m.Blur, 0);
        EXPECT_EQ(m.MaxDistance, 0.0f);
        EXPECT_EQ(m.ShadowTexture, nullptr);
        EXPECT_EQ(m.LightViewProjection.m[15], 0.0f);
    }
    // A failed read frees the data and changes nothing; other kinds are not ours.
    EXPECT_TRUE(Deliver(TWO_MAPS, 5));
    // The previous delivery left the records at zero, and this text would have set 64, so a 0
    // shows that the settings were not read.
    EXPECT_EQ(S->Maps[0].TextureSize, 0u);
    EXPECT_FALSE(Deliver(TWO_MAPS, 3));
}

TEST_F(Shadow, LightMatricesLookFromTheDistanceAtTheLoweredInterest)
{
    const float down[4] = {0.0f, -1.0f, 0.0f, 0.0f}, origin[4] = {};
    S->Maps[0].LightDistance = 11.0f;
    S->Maps[0].MatrixSize = 18.0f;
    // The interest point is lowered by 2 to (0, -2, 0), and the light stands 11 back against its
    // direction, at (0, 9, 0).
    S->ComputeLightMatrices(0, down, origin);
    const SShadowMap& m = S->Maps[0];
    EXPECT_FLOAT_EQ(m.LightPosition[0], 0.0f);
    EXPECT_FLOAT_EQ(m.LightPosition[1], 9.0f);
    EXPECT_FLOAT_EQ(m.LightPosition[2], 0.0f);
    EXPECT_FLOAT_EQ(m.LightDirection[1], -1.0f);
    // The target (0, -2, 0) lands at the map's centre, 11 units deep: depth
    // (11 - 1) / (27 - 1) of the range from near 1 to far 1.5 x 18.
    SVec4 clip;
    // The target lies on the light's axis, so x and y are 0 and only the depth is left to check.
    TransformPointVec3(clip, m.LightViewProjection, SVec3{0.0f, -2.0f, 0.0f});
    EXPECT_NEAR(clip.x, 0.0f, 1e-4f);
    EXPECT_NEAR(clip.y, 0.0f, 1e-4f);
    EXPECT_NEAR(clip.z, 10.0f / 26.0f, 1e-4f);
    // Eighteen units across is the map's edge.
    TransformPointVec3(clip, m.LightViewProjection, SVec3{18.0f, -2.0f, 0.0f});
    // The absolute value, because which side is positive depends on how the light's view is
    // oriented.
    EXPECT_NEAR(std::fabs(clip.x), 1.0f, 1e-4f);
    // A light at its target looks from 10 units above.
    S->Maps[1].LightDistance = 0.0f;
    S->Maps[1].MatrixSize = 5.0f;
    S->ComputeLightMatrices(1, down, origin);
    TransformPointVec3(clip, S->Maps[1].LightViewProjection, SVec3{0.0f, -2.0f, 0.0f});
    // With distance 0 the eye and the target would coincide and leave no viewing direction; the
    // replacement distance keeps the result finite.
    EXPECT_TRUE(std::isfinite(clip.z));
    S->ComputeLightMatrices(3, down, origin); // past the maps: nothing
}

TEST_F(Shadow, BindingGivesTheMapNearItsLightAndNothingFarOrForNone)
{
    ASSERT_TRUE(Deliver(TWO_MAPS));
    // One binding: the part's x and the map index, then whether a map is bound and the last two
    // components of constant 5.
    struct Case
    {
        float X;
        int32_t Index;
        bool Bound;
        float Exponent, W;
    };
    // Map 0's light stands at (0, 9, 0): 9 units from the origin.
    const Case cases[] = {
        {0.0f, 0, true, 8.0f, 0.3f},   {398.8f, 0, true, 8.0f, 0.3f}, {400.0f, 0, false, 0.0f, 0.0f},
        {0.0f, -1, false, 0.0f, 1.0f}, {0.0f, -7, false, 0.0f, 1.0f}, // any negative index is none
        {2.0f, 9, true, 8.0f, 0.3f},                                  // past the maps: the last one
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.X << " " << c.Index);
        Bind(c.X, c.Index);
        EXPECT_EQ(Dev().GetTexture(8) != nullptr, c.Bound);
        EXPECT_EQ(Dev().GetVertexBool(0), c.Bound);
        EXPECT_FALSE(Dev().GetVertexBool(1));
        EXPECT_EQ(Dev().GetTexture(9), nullptr);
        const float* v = Dev().GetPixelConstant(5);
        EXPECT_FLOAT_EQ(v[2], c.Exponent);
        EXPECT_FLOAT_EQ(v[3], c.W);
        EXPECT_EQ(Dev().GetPixelConstant(6)[3], 1.0f);
    }
    // The switch reaches the device only when it changes; the matrix every time.
    Bind(400.0f, 0);
    Take();
    Bind(1.0f, 0);
    Bind(1.0f, 0);
    const Lines sent = Take({"SetVertexShaderConstantB", "SetVertexShaderConstantF 17"});
    // Matrix and switch for the first binding, the matrix alone for the second.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].rfind("SetVertexShaderConstantF 17 4", 0), 0u);
    EXPECT_EQ(sent[1], "SetVertexShaderConstantB 0 1 [1]");
    EXPECT_EQ(sent[2], sent[0]);
}

TEST_F(Shadow, RenderingDrawsEachMadeMapThroughTheLightViewAndPutsTheTargetBack)
{
    ASSERT_TRUE(Deliver(TWO_MAPS));
    Render->CreateView(nullptr, 0);
    Take();
    EXPECT_TRUE(S->RenderShadowMaps());
    // Bit 1 is added to each ModelFlag, so 4, 8 and 12 become 5, 9 and 13. The lists are built
    // once, before any map is drawn, with the mask 13 that covers all three.
    EXPECT_EQ(World.Calls, (Lines{"lists 13 caster 1", "casters 5", "casters 9", "casters 13"}));
    // The maps are drawn in index order, so the matrix seen last is that of map 2.
    EXPECT_EQ(World.MatrixWhileDrawing, &S->Maps[2].LightViewProjection);
    EXPECT_EQ(S->GetCurrentMapMatrix(), nullptr); // only while the maps draw
    const Lines targets = Take({"SetRenderTarget", "SetDepthStencilSurface", "Clear"});
    // The shared depth surface is set before any colour target, and the 64 x 64 back buffer comes
    // back as the last one.
    EXPECT_EQ(targets.front(), "SetDepthStencilSurface 192x192");
    EXPECT_NE(std::find(targets.begin(), targets.end(), "SetRenderTarget 0 128x128"), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), "Clear 3 0xFFFFFFFF 1 0"), targets.end());
    EXPECT_EQ(targets.back(), "SetRenderTarget 0 64x64");

    // A map with size 0 gets no textures and is skipped.
    std::string one = TWO_MAPS;
    // i % 2 gives the maps sizes 0, 64 and 0. The 26 is the length of the text being replaced.
    one.replace(one.find("TextureSize = 64 * (i + 1)"), 26, "TextureSize = 64 * (i % 2)");
    ASSERT_TRUE(Deliver(one));
    EXPECT_EQ(S->Maps[0].ShadowTexture, nullptr);
    EXPECT_NE(S->Maps[1].ShadowTexture, nullptr);
    World.Calls.clear();
    EXPECT_TRUE(S->RenderShadowMaps());
    // Only map 1 draws casters, while the lists are still built with the full mask.
    EXPECT_EQ(World.Calls, (Lines{"lists 13 caster 1", "casters 9"}));
}

TEST_F(Shadow, AFailedTextureIsFatalTheFirstTimeAndSkippedAfterwards)
{
    {
        // Turns a fatal error into an exception, so the test can read its caption and text and go
        // on.
        zvtest::FatalErrorsThrow fatal;
        Dev().CreateResult = Result::OutOfMemory;
        try
        {
            Deliver(TWO_MAPS);
            ADD_FAILURE() << "no fatal error";
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            EXPECT_EQ(e.Caption, "ERROR");
            EXPECT_EQ(e.Text, "\nCreateTexture() failed.");
        }
    }
    Dev().CreateResult = Result::Ok;
    // A delivery that succeeds; a failure from here on no longer counts as the first one.
    ASSERT_TRUE(Deliver(TWO_MAPS));
    // Later deliveries go on without the failed maps.
    Dev().CreateResult = Result::OutOfMemory;
    // The message is still handled although no texture could be made.
    ASSERT_TRUE(Deliver(TWO_MAPS));
    Dev().CreateResult = Result::Ok;
    for (const SShadowMap& m : S->Maps)
        EXPECT_EQ(m.ShadowTexture, nullptr);
    Bind(0.0f, 0);
    EXPECT_EQ(Dev().GetTexture(8), nullptr);
    World.Calls.clear();
    S->RenderShadowMaps();
    // Counts only the "casters" lines, since whether lists are built without any map is left open
    // here.
    EXPECT_EQ(std::count_if(World.Calls.begin(), World.Calls.end(),
                            [](const std::string& c) { return c.rfind("casters", 0) == 0; }),
              0);
    // Sizes past the largest map are failures too, not allocations.
    std::string huge = TWO_MAPS;
    // 2^30 texels a side, with 0*i to keep the loop variable in the expression. The device would
    // accept the creation at this point, so the null texture comes from the size alone.
    huge.replace(huge.find("TextureSize = 64 * (i + 1)"), 26, "TextureSize = 2^30 + 0*i  ");
    ASSERT_TRUE(Deliver(huge));
    EXPECT_EQ(S->Maps[0].ShadowTexture, nullptr);
}

TEST_F(Shadow, MapsGoBeforeAResetAndComeBackAfterIt)
{
    ASSERT_TRUE(Deliver(TWO_MAPS));
    // The present reports a lost device, and the next state query says that it can be reset.
    Dev().PresentResult.Queue = {Result::DeviceLost};
    Dev().CooperativeLevel.Queue = {Result::DeviceNotReset};
    Take();
    // The frame was not shown, so the result is false, yet the reset has already happened inside
    // the call.
    EXPECT_FALSE(Render->SwapBuffer());
    // The maps' own textures: G16R16F (the post-processing targets of this display are 64 x 64 too).
    const Lines lines = Filter(Take(), {"Reset", "CreateTexture 64x64 levels=1 usage=0x1 G16R16F"});
    // The reset and then two creations, the shadow and blur textures of map 0; the 128 and 192
    // maps do not match the filter.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("Reset", 0), 0u);
    EXPECT_NE(S->Maps[0].ShadowTexture, nullptr);
    EXPECT_TRUE(S->Created);
    // The maps move with their renderer: it going releases them.
    Render.reset();
    EXPECT_EQ(S->GetRenderer(), nullptr);
    EXPECT_EQ(S->Maps[0].ShadowTexture, nullptr);
    EXPECT_FALSE(S->RenderShadowMaps());
}

TEST_F(Shadow, ABlurredMapGoesAcrossIntoItsBlurTextureAndDownBack)
{
    std::string one = TWO_MAPS;
    // Leaves just map 0, of size 64, so that the log holds a single blur. The 18 is the length of
    // the text being replaced.
    one.replace(one.find("ShadowMapCount = 5"), 18, "ShadowMapCount = 1");
    ASSERT_TRUE(Deliver(one));
    // A reference to the slot itself, so creating the shader below puts it straight where the blur
    // looks for it.
    plat::gfx::PixelShader*& blur = Render->GetResources().PixelShaders[34];
    // Without the blur program the map is left as drawn.
    ASSERT_EQ(blur, nullptr);
    Take();
    EXPECT_TRUE(S->RenderShadowMaps());
    // Constant 7 carries the blur taps; if it is never sent, no blur pass ran.
    EXPECT_EQ(Take({"SetPixelShaderConstantF 7"}), Lines{});
    const char code[] = "blur";
    ASSERT_EQ(Dev().CreatePixelShader(code, sizeof code, &blur), Result::Ok);
    EXPECT_TRUE(S->RenderShadowMaps());
    // The space after DrawPrimitive keeps out calls whose names merely begin with it.
    const Lines lines = Take({"SetPixelShaderConstantF 7", "SetRenderTarget", "DrawPrimitive "});
    // Taps k / 64 for k = -4 .. 4 with weights 0.05 .. 0.2 .. 0.05, across then down.
    const Lines expected{"SetRenderTarget 0 64x64",
                         "SetPixelShaderConstantF 7 9 [-0.0625 0 0.05 0 -0.046875 0 0.1 0 -0.03125 0 0.1 0 "
                         "-0.015625 0 0.15 0 0 0 "
                         "0.2 0 0.015625 0 0.15 0 0.03125 0 0.1 0 0.046875 0 0.1 0 0.0625 0 0.05 0]",
                         "SetRenderTarget 0 64x64",
                         "DrawPrimitive TriangleList 0 2",
                         "SetPixelShaderConstantF 7 9 [0 -0.0625 0.05 0 0 -0.046875 0.1 0 0 -0.03125 0.1 0 0 "
                         "-0.015625 0.15 0 0 0 "
                         "0.2 0 0 0.015625 0.15 0 0 0.03125 0.1 0 0 0.046875 0.1 0 0 0.0625 0.05 0]",
                         "SetRenderTarget 0 64x64",
                         "DrawPrimitive TriangleList 0 2",
                         "SetRenderTarget 0 64x64"};
    // The weights add up to 1, so blurring keeps the overall level of the map. The four targets
    // are the map while casters draw, the blur texture, the map again and the back buffer.
    EXPECT_EQ(lines, expected);
    // The test made this shader, so it releases it and empties the slot; otherwise the renderer
    // would find a released pointer there.
    blur->Release();
    blur = nullptr;
}
