// A flat-coloured model drawn by the world's frame on the GL device: loaded
// from a model file the test writes (one quad, one one-colour texture), seen
// through the main view whose camera the camera manager sets, listed,
// passed and drawn by the part drawer, then read back. The frames go to the
// test's output folder.
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelInstances.h"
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
#include "tools/SampleModels.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <tuple>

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
// The pane's texel: half transparent.
constexpr uint8_t PANE_TEXEL[4] = {240, 40, 200, 128};
constexpr uint32_t PANE_KIND = 27;
// Depth test, blending from source alpha (code 4) to its inverse (code 5).
constexpr uint32_t PANE_FIRST_WORD = 0x00100000 | 1u << 23 | 4u << 24 | 5u << 28;

// Models "flat" and "dark", each a quad of half-size 1 in the plane z = 0,
// facing -z, drawn from both sides, with a one-colour texture each; "pane"
// the same in the blend pass, mixed by its alpha (source alpha, inverse
// source alpha), tested against depth but not writing it.
zvtools::SModelDef FlatModel(const char* name, uint16_t texture, uint32_t firstWord = 0x00300000,
                             uint32_t pass = 5, uint32_t kind = 27)
{
    zvtools::SModelPartDef part;
    part.FirstWord = firstWord;
    part.SecondWord = zvtools::PartDrawPass(pass);
    part.ThirdWord = zvtools::PartShaderKind(kind);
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
    file.Textures = {{"flat"}, {"dark"}, {"pane"}};
    file.Models = {FlatModel("flat", 0), FlatModel("dark", 1),
                   FlatModel("pane", 2, PANE_FIRST_WORD, 60, PANE_KIND)};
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

    void WriteContent()
    {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder / "pic");
        std::filesystem::copy(zvtest::SourceDir() / "content" / "sample" / "Shaders", Folder / "Shaders",
                              std::filesystem::copy_options::recursive);
        ASSERT_TRUE(zvtools::SaveBytes(
            (Folder / "Flat.mdl").string(),
            zvtools::WriteModelFile(FlatModelFile(), zvtools::ModelByteOrder::Little, {}, nullptr)));
        for (const auto& [name, c, a] :
             {std::tuple{"flat", TEXEL, uint8_t(255)}, std::tuple{"dark", DARK_TEXEL, uint8_t(255)},
              std::tuple{"pane", PANE_TEXEL, PANE_TEXEL[3]}})
        {
            const zvtools::SImage texel(8, 8, {c[0], c[1], c[2], a});
            ASSERT_TRUE(zvtools::SaveBytes((Folder / "pic" / (std::string(name) + ".dds")).string(),
                                           zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, texel)));
        }
    }

    // The sample content instead of the test's own folder.
    bool SampleContent = false;

    void SetUp() override
    {
        // The fixture's folder holds the model, its "pic" folder and the sample shaders.
        Folder = zvtest::OutputDir() / "model_picture_content";
        if (SampleContent)
            Folder = zvtest::SourceDir() / "content" / "sample";
        else
            WriteContent();
        if (HasFatalFailure())
            return;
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
    std::vector<uint32_t> Frame(const char* picture, uint32_t clear = CLEAR)
    {
        PlaceCamera();
        Render->ClearBackBuffer(0xFF000000u | clear, true, true);
        Seam.PrepareWorldFrame();
        Seam.RenderViews();
        EXPECT_TRUE(Root->IsFrameRendered());
        Render->PrepareForSwap();
        Render->EndScene();
        return ReadBack(picture);
    }

    // The back buffer, saved as a picture.
    std::vector<uint32_t> ReadBack(const char* picture)
    {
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

TEST_F(ModelPictureGl, ABlendedPartOverAnOpaqueOneMixesByItsAlpha)
{
    SModel* behind = LoadFlat(0, 0, 30);
    SModel* pane = LoadFlat(0.8f, 0, 15, "pane");
    ASSERT_NE(behind, nullptr);
    ASSERT_NE(pane, nullptr);
    const std::vector<uint32_t> pixels = Frame("model_picture_blend.png");
    EXPECT_EQ(View->BlendQueue.Count, 1u);
    EXPECT_EQ(View->OpaqueQueue.Count, 1u);
    const float a = float(PANE_TEXEL[3]) / 255.0f;
    const uint32_t litPane = LitTexel(PANE_TEXEL), litBehind = LitTexel();
    uint32_t mixed = 0;
    for (int shift : {16, 8, 0})
        mixed |= uint32_t(std::lround(float(litPane >> shift & 0xFF) * a +
                                      float(litBehind >> shift & 0xFF) * (1 - a)))
                 << shift;
    float sx = 0, sy = 0;
    // Where the pane covers the opaque model: the two mixed.
    Project(0.0f, 0, 15, sx, sy);
    EXPECT_TRUE(ColourWithin(At(pixels, sx, sy), mixed, 8));
    // Where the pane covers only the clear colour: the pane over it.
    Project(1.6f, 0, 15, sx, sy);
    uint32_t overClear = 0;
    for (int shift : {16, 8, 0})
        overClear |=
            uint32_t(std::lround(float(litPane >> shift & 0xFF) * a + float(CLEAR >> shift & 0xFF) * (1 - a)))
            << shift;
    EXPECT_TRUE(ColourWithin(At(pixels, sx, sy), overClear, 8));
    // Where only the opaque model shows: its own colour.
    Project(-0.9f, 0, 30, sx, sy);
    EXPECT_TRUE(ColourWithin(At(pixels, sx, sy), litBehind, 8));
}

TEST_F(ModelPictureGl, RenderViewNowDrawsTheFramesPicture)
{
    ASSERT_NE(LoadFlat(0, 0, 30), nullptr);
    ASSERT_NE(LoadFlat(-1.5f, 0.5f, 20, "dark"), nullptr);
    ASSERT_NE(LoadFlat(0.8f, 0, 15, "pane"), nullptr);
    // RenderViewNow clears to black: so does the frame here.
    const std::vector<uint32_t> frame = Frame("model_picture_frame.png", 0);
    PlaceCamera();
    RenderViewNow(*View);
    const std::vector<uint32_t> now = ReadBack("model_picture_now.png");
    ASSERT_EQ(now.size(), frame.size());
    size_t differing = 0, drawn = 0;
    for (size_t i = 0; i < now.size(); ++i)
    {
        differing += (now[i] & 0xFFFFFF) != (frame[i] & 0xFFFFFF);
        drawn += (frame[i] & 0xFFFFFF) != 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(drawn, size_t(WIDTH * HEIGHT / 50)) << "the models are in the picture";
}

namespace
{
// The same frames over the sample content.
struct SampleModelPictureGl : ModelPictureGl
{
    SampleModelPictureGl() { SampleContent = true; }

    SModel* LoadSample(const std::string& name, const char* set, std::string path)
    {
        std::replace(path.begin(), path.end(), '/', '\\');
        SModelLoadRequest request{};
        request.Share = request.Hold = request.Mark = 1;
        SModel* model = LoadModel(name.c_str(), set, World, path.c_str(), &request);
        EXPECT_NE(model, nullptr) << name;
        return model;
    }
    bool ProjectWorld(const float* p, float& sx, float& sy)
    {
        return ProjectToScreen(*View, p[0], p[1], p[2], sx, sy) && sx >= 0 && sy >= 0 && sx < float(WIDTH) &&
               sy < float(HEIGHT);
    }
};
} // namespace

// Each sample car side on, its wheels placed as a car places them (world
// positions in their nodes), its front wheels steered (the steering wheel
// follows them through the bound drive): at the projection of each wheel
// node on the near side its rim shows, which skipping the wheel's own
// content takes away.
TEST_F(SampleModelPictureGl, TheSampleCarsShowTheirWheelsAtTheWheelNodes)
{
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
    {
        SCOPED_TRACE(car.File);
        SModel* model = LoadSample(car.Body, (car.Body + " " + car.Body).c_str(), car.Path);
        ASSERT_NE(model, nullptr);
        // Forward along +x, its right side (-z) towards the camera.
        const SMatrix44 at = MatrixTranslation(EYE[0], EYE[1] - 0.8f, EYE[2] + 7.0f);
        SetModelMatrix(model, &at);
        SModelNode* wheels[2] = {FindNodeByHash(model, HashName("RWheel")),
                                 FindNodeByHash(model, HashName("RRearWheel"))};
        SModelNode* front[2] = {FindNodeByHash(model, HashName("LWheel")), wheels[0]};
        SModelNode* steering = FindNodeByHash(model, HashName("SteeringWheel"));
        ASSERT_TRUE(wheels[0] && wheels[1] && front[0] && steering);
        // As a car places its wheels (and the steering wheel): their nodes hold world positions.
        for (const char* name : {"LWheel", "RWheel", "LRearWheel", "RRearWheel", "SteeringWheel"})
        {
            SModelNode* n = FindNodeByHash(model, HashName(name));
            ASSERT_NE(n, nullptr) << name;
            for (int i = 0; i < 3; ++i)
                n->Transform[NODE_TRANSLATION + i] += at.m[12 + i];
        }
        for (SModelNode* n : front)
            n->Transform[NODE_ANGLES + 1] = 0.3f;
        SetModelMatrix(model, &at);
        EXPECT_FLOAT_EQ(steering->Transform[NODE_ANGLES + 1], 0.3f);

        const std::vector<uint32_t> shown = Frame(("model_picture_" + car.File + ".png").c_str());
        for (SModelNode* n : wheels)
            n->Flags |= NODE_SKIP_CONTENT;
        const std::vector<uint32_t> without = Frame(("model_picture_" + car.File + "_nowheels.png").c_str());
        for (SModelNode* n : wheels)
            n->Flags &= ~NODE_SKIP_CONTENT;
        for (SModelNode* n : wheels)
        {
            float sx = 0, sy = 0;
            ASSERT_TRUE(ProjectWorld(GetNodeWorldMatrix(model, n) + 12, sx, sy));
            EXPECT_NE(At(shown, sx, sy), CLEAR) << sx << ", " << sy;
            EXPECT_NE(At(shown, sx, sy), At(without, sx, sy)) << sx << ", " << sy;
        }
        EXPECT_TRUE(DestroyModelInstance(World, model));
    }
}
