// A flat-coloured model drawn by the world's frame on the GL device: loaded
// from a model file the test writes (one quad, one one-colour texture), seen
// through the main view whose camera the camera manager sets, listed,
// passed and drawn by the part drawer, then read back. The frames go to the
// test's output folder.
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/ModelWriter.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 240;
constexpr uint32_t CLEAR = 0x203040;
// Where the camera manager takes the camera; the tests place models relative to it.
constexpr float EYE[3] = {2.0f, 1.0f, -5.0f};

// The texture's one colour and the scene light.
constexpr uint8_t TEXEL[3] = {200, 120, 60};
constexpr float AMBIENT[3] = {0.2f, 0.25f, 0.3f};
constexpr float LIGHT_COLOUR[3] = {0.5f, 0.5f, 0.5f};
constexpr float LIGHT_DIRECTION[3] = {0.0f, -0.6f, 0.8f}; // N . -L = 0.8 for the quad's normal (0, 0, -1)

constexpr uint8_t DARK_TEXEL[3] = {40, 160, 220};

// Two models "flat" and "dark", each a quad of half-size 1 in the plane
// z = 0, facing -z, drawn from both sides, with a one-colour texture each.
zvtools::SModelDef FlatModel(const char* name, uint16_t texture)
{
    zvtools::SModelPartDef part;
    part.FirstWord = 0x00300000; // depth test and write
    part.SecondWord = zvtools::PartDrawPass(5);
    part.ThirdWord = zvtools::PartShaderKind(27);
    part.Material = 0;
    part.Textures = {texture};
    part.Format = 0;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
    {
        zvtools::SModelVertex v;
        v.Position = {c[0], c[1], 0.0f};
        v.Normal = {0.0f, 0.0f, -1.0f};
        v.Uv = {(c[0] + 1) / 2, (1 - c[1]) / 2};
        part.Vertices.push_back(v);
    }
    part.Indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    zvtools::SModelNodeDef node;
    node.Name = name;
    node.Parent = -1;
    node.Type = zvtools::NODE_MESH;
    // A matrix buffer of its own, so that the placement is copied, not pointed to.
    node.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    zvtools::SModelLevelDef level;
    level.Parts = {part};
    node.Levels = {level};
    zvtools::SModelDef model;
    model.Nodes = {node};
    model.Radius = 1.5f;
    return model;
}

zvtools::SModelFileDef FlatModelFile()
{
    zvtools::SModelFileDef file;
    zvtools::SModelMaterialDef material;
    const float words[12] = {1, 1, 1, 1, 0.1f, 0.1f, 0.1f, 4, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        std::memcpy(&material.Words[size_t(i)], &words[i], 4);
    file.Materials = {material};
    file.Textures = {{"flat"}, {"dark"}};
    file.Models = {FlatModel("flat", 0), FlatModel("dark", 1)};
    return file;
}

struct ModelPictureGl : ::testing::Test
{
    SDL_Window* Window = nullptr;
    std::filesystem::path Folder;
    std::unique_ptr<zvtest::ScopedChdir> Chdir;
    SEngineRoot* Root = nullptr;
    CRenderPC* Render = nullptr;
    CWorld* World = nullptr;
    CWorldKernelSeam Seam;
    CRenderView* View = nullptr;

    void SetUp() override
    {
        // The fixture's folder holds the model, its "pic" folder and the sample shaders.
        Folder = zvtest::OutputDir() / "model_picture_content";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder / "pic");
        std::filesystem::copy(zvtest::SourceDir() / "content" / "sample" / "Shaders", Folder / "Shaders",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(zvtools::SaveBytes(
            (Folder / "Flat.mdl").string(),
            zvtools::WriteModelFile(FlatModelFile(), zvtools::ModelByteOrder::Little, {}, nullptr)));
        for (const auto& [name, c] : {std::pair{"flat", TEXEL}, std::pair{"dark", DARK_TEXEL}})
        {
            const zvtools::SImage texel(8, 8, {c[0], c[1], c[2], 255});
            ASSERT_TRUE(zvtools::SaveBytes((Folder / "pic" / (std::string(name) + ".dds")).string(),
                                           zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, texel)));
        }

        RenderDeviceLostFlag = false;
        WindowedFallbackFlag = false;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("model picture", 0, 0, int(WIDTH), int(HEIGHT),
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Chdir = std::make_unique<zvtest::ScopedChdir>(Folder);
        Root = GetEngineRoot();
        Render = static_cast<CRenderPC*>(CreateRender(".\\Shaders", Window));
        Render->Root = Root;
        Root->SetRootRenderer(Render);
        ASSERT_TRUE(Render->CreateDisplay(WIDTH, HEIGHT, 32, 32, false, false));
        // Exact colours: straight into the back buffer, without the frame's composite.
        Render->SetPostProcessEnabled(false);
        World = GetWorld(Root);
        SetRenderWorldSeams(Root);
        SetRenderViewSeams(Root);
        SetQueuedPartDrawer(GetMeshPartDrawer());
        View = Seam.CreateMainView(0, 0, float(WIDTH), float(HEIGHT), float(WIDTH) / float(HEIGHT), 3, 5000);
        ASSERT_NE(View, nullptr);
        GetCameraManager()->Attach(View);

        SSceneLight& light = Render->SceneLight;
        for (int i = 0; i < 3; ++i)
        {
            light.Direction[i] = LIGHT_DIRECTION[i];
            light.Ambient[i] = AMBIENT[i];
            light.Color[i] = LIGHT_COLOUR[i];
        }
        light.Direction[3] = LIGHT_DIRECTION[1];
    }
    void TearDown() override
    {
        GetCameraManager()->Attach(nullptr);
        SetQueuedPartDrawer(nullptr);
        SetRenderViewSeams(nullptr);
        SetRenderWorldSeams(nullptr);
        DestroyEngineRoot();
        Chdir.reset();
        DeleteFileSystem();
        if (Window)
            SDL_DestroyWindow(Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The model at (x, y, z) from the camera.
    SModel* LoadFlat(float x, float y, float z, const char* name = "flat")
    {
        SModelLoadRequest request{};
        SModel* model = LoadModel(name, nullptr, World, "Flat.mdl", &request);
        EXPECT_NE(model, nullptr);
        if (model)
        {
            const SMatrix44 at = MatrixTranslation(EYE[0] + x, EYE[1] + y, EYE[2] + z);
            SetModelMatrix(model, &at);
        }
        return model;
    }

    // The camera at EYE looking down +z, through the camera manager: smoothed
    // long enough to arrive (within 1e-6 of the way).
    void PlaceCamera()
    {
        CCameraManager* camera = GetCameraManager();
        for (int i = 0; i < 3; ++i)
        {
            camera->TargetPosition[i] = EYE[i];
            camera->TargetAngles[i] = 0.0f;
        }
        camera->Smooth(50.0f);
        camera->Apply();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(View->Position[i], EYE[i], 1e-4f);
    }

    // One frame as the kernel runs it; the read-back pixels.
    std::vector<uint32_t> Frame(const char* picture)
    {
        PlaceCamera();
        Render->ClearBackBuffer(0xFF000000u | CLEAR, true, true);
        Seam.PrepareWorldFrame();
        Seam.RenderViews();
        EXPECT_TRUE(Root->IsFrameRendered());
        Render->PrepareForSwap();
        Render->EndScene();
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
        zvtest::GlRender::SavePng(picture, pixels, w, h);
        return pixels;
    }

    // The projection of the point (x, y, z) from the camera, in pixels.
    void Project(float x, float y, float z, float& sx, float& sy)
    {
        EXPECT_TRUE(ProjectToScreen(*View, EYE[0] + x, EYE[1] + y, EYE[2] + z, sx, sy));
    }

    static uint32_t At(const std::vector<uint32_t>& pixels, float x, float y)
    {
        return pixels[size_t(y) * WIDTH + size_t(x)] & 0xFFFFFF;
    }
};

// The texel times the documented light, per channel.
uint32_t LitTexel(const uint8_t* texel = TEXEL)
{
    const float nDotL = 0.8f;
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i)
    {
        const float light = std::clamp(AMBIENT[i] + LIGHT_COLOUR[i] * nDotL, 0.0f, 1.0f);
        out = out << 8 | uint32_t(std::lround(float(texel[i]) * light));
    }
    return out;
}

::testing::AssertionResult ColourWithin(uint32_t got, uint32_t want, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > tolerance)
        {
            char text[48];
            std::snprintf(text, sizeof text, "0x%06X is not 0x%06X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ModelPictureGl, AFlatModelReadsBackItsLitColourInsideAndTheClearColourOutside)
{
    SModel* model = LoadFlat(0, 0, 20);
    ASSERT_NE(model, nullptr);
    const std::vector<uint32_t> pixels = Frame("model_picture_flat.png");
    float cx = 0, cy = 0, left = 0, top = 0, right = 0, bottom = 0;
    Project(0, 0, 20, cx, cy);
    Project(-1, 1, 20, left, top);
    Project(1, -1, 20, right, bottom);
    ASSERT_LT(std::min(left, right), cx);
    ASSERT_GT(std::max(left, right), cx);
    EXPECT_TRUE(ColourWithin(At(pixels, cx, cy), LitTexel(), 8));
    // Beyond the projected bounds, on every side, the clear colour.
    const float x0 = std::min(left, right), x1 = std::max(left, right);
    const float y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    for (const auto& p :
         {std::pair{x0 - 4, cy}, std::pair{x1 + 4, cy}, std::pair{cx, y0 - 4}, std::pair{cx, y1 + 4},
          std::pair{5.0f, 5.0f}, std::pair{float(WIDTH - 5), float(HEIGHT - 5)}})
        EXPECT_EQ(At(pixels, p.first, p.second), CLEAR) << p.first << ", " << p.second;
}

TEST_F(ModelPictureGl, AModelBehindTheCameraIsCulled)
{
    SModel* model = LoadFlat(0, 0, -20);
    ASSERT_NE(model, nullptr);
    const std::vector<uint32_t> pixels = Frame("model_picture_behind.png");
    EXPECT_EQ(View->OpaqueQueue.Count, 0u);
    for (uint32_t p : pixels)
        ASSERT_EQ(p & 0xFFFFFF, CLEAR);
}

TEST_F(ModelPictureGl, TheNearerOfTwoOverlappingModelsWins)
{
    // Listed nearer first, so that the depth test, not the order, decides.
    SModel* nearer = LoadFlat(-0.5f, 0, 15, "dark");
    SModel* far = LoadFlat(0.5f, 0, 30);
    ASSERT_NE(far, nullptr);
    ASSERT_NE(nearer, nullptr);
    const std::vector<uint32_t> pixels = Frame("model_picture_overlap.png");
    float sx = 0, sy = 0;
    // Where both cover: the nearer one's colour.
    Project(0.0f, 0, 15, sx, sy);
    EXPECT_TRUE(ColourWithin(At(pixels, sx, sy), LitTexel(DARK_TEXEL), 8));
    // Where only the far one shows: its own.
    Project(1.3f, 0, 30, sx, sy);
    EXPECT_TRUE(ColourWithin(At(pixels, sx, sy), LitTexel(), 8));
}
