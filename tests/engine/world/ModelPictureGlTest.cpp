// A flat-coloured model drawn by the world's frame on the GL device: loaded
// from a model file the test writes (one quad, one one-colour texture), seen
// through the main view whose camera the camera manager sets, listed,
// passed and drawn by the part drawer, then read back. The frames go to the
// test's output folder.
#include "WorldPictureFixture.h"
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
#include "engine/world/ModelImage.h"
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
constexpr float NO_TURN[3] = {0.0f, 0.0f, 0.0f};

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

// A quad of half-size h centred on (x, y) in the plane z = 0, facing -z,
// wound both ways, every vertex on bone b alone.
void AddSkinQuad(zvtools::SModelPartDef& part, float x, float y, float h, uint8_t bone)
{
    const uint16_t base = uint16_t(part.Vertices.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners)
    {
        zvtools::SModelVertex v;
        v.Position = {x + h * c[0], y + h * c[1], 0.0f};
        v.Normal = {0.0f, 0.0f, -1.0f};
        v.Uv = {(c[0] + 1) / 2, (1 - c[1]) / 2};
        // Signed normalised weights, stored pairwise swapped: the loader
        // puts (w1, w0, w3, w2) into the drawn vertex, so slot 0's weight goes second.
        v.Weights = {0, 32767, 0, 0};
        v.Bones = {bone, 0, 0, 0};
        part.Vertices.push_back(v);
    }
    for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2})
        part.Indices.push_back(uint16_t(base + i));
}

// "skin": two bones at the origin, "bone_a" and "bone_b", with buffers of
// their own (so that their angles apply); the mesh node's part has one quad
// on each, at (-1, 0) and (1, 0), drawn skinned (pass code 2). "morph": a
// quad whose morph target "lift" moves it up by 1 (the model has a skin
// record: only skinned models are morphed). Both stay at the origin: their
// mesh nodes sit at their own places, not their roots'.
constexpr float LIFT = 1.0f;
zvtools::SModelDef SkinModel()
{
    zvtools::SModelPartDef part;
    part.FirstWord = 0x00300000;
    part.SecondWord = zvtools::PartDrawPass(5);
    part.ThirdWord = zvtools::PartShaderKind(0) | 2; // the blended-normal program of format 7
    part.Textures = {0};
    part.Format = 7;
    AddSkinQuad(part, -1.0f, 0.0f, 0.4f, 0);
    AddSkinQuad(part, 1.0f, 0.0f, 0.4f, 1);
    zvtools::SModelLevelDef level;
    level.Parts = {part};
    level.LongParts = true;
    level.Skin = zvtools::SSkinPaletteDef{};
    // Palette matrices A and B: identities (the bones' world matrices take
    // the vertices to the world, and the mesh node stays at the origin).
    for (size_t m = 0; m < 2; ++m)
        for (size_t i = 0; i < 4; ++i)
        {
            const float one = 1.0f;
            std::memcpy(&level.Skin->Head[m * 64 + i * 20], &one, 4);
        }
    level.Skin->Groups = {{{zvtools::ModelNameHash("bone_a"), zvtools::ModelNameHash("bone_b")}, {}}};
    zvtools::SModelNodeDef root;
    root.Name = "skin";
    root.Parent = -1;
    std::vector<zvtools::SModelNodeDef> nodes{root};
    for (const char* name : {"bone_a", "bone_b"})
    {
        zvtools::SModelNodeDef bone;
        bone.Name = name;
        bone.Parent = 0;
        bone.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        nodes.push_back(bone);
    }
    zvtools::SModelNodeDef mesh;
    mesh.Name = "skin_mesh";
    mesh.Parent = 0;
    mesh.Type = zvtools::NODE_MESH;
    mesh.Levels = {level};
    nodes.push_back(mesh);
    zvtools::SModelDef model;
    model.Nodes = nodes;
    model.Radius = 3.0f;
    model.Skin = std::array<uint32_t, 13>{};
    return model;
}

zvtools::SModelDef MorphModel()
{
    zvtools::SModelPartDef part;
    part.FirstWord = 0x00300000;
    part.SecondWord = zvtools::PartDrawPass(5);
    part.ThirdWord = zvtools::PartShaderKind(5); // the paint programs read morph streams
    part.Textures = {0};
    part.Format = 1;
    part.LongWord = VELMOR::PART_DYNAMIC_STREAMS;
    AddSkinQuad(part, 0.0f, 0.0f, 0.4f, 0);
    zvtools::SMorphChannelDef lift;
    for (uint16_t v = 0; v < 4; ++v)
    {
        lift.A.push_back(v);
        lift.B.push_back(uint32_t(std::lround(LIFT * 511.0f)) << 11); // y, / 511
    }
    zvtools::SModelLevelDef level;
    level.Parts = {part};
    level.LongParts = true;
    level.Morph = zvtools::SMorphSetDef{};
    zvtools::SMorphTargetDef target;
    target.Name = "lift";
    target.Channels = {lift};
    level.Morph->Targets = {target};
    zvtools::SModelNodeDef root;
    root.Name = "morph";
    root.Parent = -1;
    zvtools::SModelNodeDef mesh;
    mesh.Name = "morph_mesh";
    mesh.Parent = 0;
    mesh.Type = zvtools::NODE_MESH;
    mesh.Levels = {level};
    zvtools::SModelDef model;
    model.Nodes = {root, mesh};
    model.Radius = 3.0f;
    model.Skin = std::array<uint32_t, 13>{};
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
                   FlatModel("pane", 2, PANE_FIRST_WORD, 60, PANE_KIND), SkinModel(), MorphModel()};
    return file;
}

struct ModelPictureGl : WorldPictureFixture
{
    std::filesystem::path Folder;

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
        Open(Folder, "model picture", WIDTH, HEIGHT);
        if (HasFatalFailure())
            return;
        SSceneLight& light = Render->SceneLight;
        for (int i = 0; i < 3; ++i)
        {
            light.Direction[i] = LIGHT_DIRECTION[i];
            light.Ambient[i] = AMBIENT[i];
            light.Color[i] = LIGHT_COLOUR[i];
        }
        light.Direction[3] = LIGHT_DIRECTION[1];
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

    // One frame as the kernel runs it, the camera at EYE looking down +z
    // (the camera manager's); the read-back pixels.
    std::vector<uint32_t> Frame(const char* picture, uint32_t clear = CLEAR)
    {
        PlaceCamera(EYE, NO_TURN);
        return WorldPictureFixture::Frame(clear, picture);
    }

    // The back buffer, saved as a picture (after a draw outside the frame).
    std::vector<uint32_t> ReadBack(const char* picture)
    {
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        EXPECT_TRUE(Render->GetDevice()->ReadBackBuffer(pixels, w, h));
        zvtest::GlRender::SavePng(picture, pixels, w, h);
        return pixels;
    }

    // The fixture model of that name at the origin (its mesh nodes stay at
    // their own places: the skin and morph fixtures are built there), and the
    // record its mesh node's level holder points to at that offset.
    static inline const SMatrix44 ORIGIN = MatrixTranslation(0, 0, 0);
    uint8_t* LoadAtOrigin(const char* name, uint32_t holderOffset, SModel*& model)
    {
        SModelLoadRequest request{};
        model = LoadModel(name, nullptr, World, "Flat.mdl", &request);
        if (!model)
            return nullptr;
        SetModelMatrix(model, &ORIGIN);
        SModelNode* mesh = FindNodeByHash(model, HashName((std::string(name) + "_mesh").c_str()));
        const SMeshLod* level = mesh ? GetNodeMeshData(model, mesh) : nullptr;
        const uint32_t* holder = level ? BlockAt<uint32_t>(model, level->Holder) : nullptr;
        return holder ? BlockAt<uint8_t>(model, holder[holderOffset / 4]) : nullptr;
    }

    // A frame seen from 6 before the origin, looking down +z.
    std::vector<uint32_t> FrameFromFront(const char* picture)
    {
        const float front[3] = {0.0f, 0.0f, -6.0f};
        PlaceCamera(front, NO_TURN);
        return WorldPictureFixture::Frame(CLEAR, picture);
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

// The program's frame with its composite: the world's passes draw into the
// scene target, the main view's debug lines leave a depth bias behind them,
// and the composite still carries the model into the back buffer, under the
// default setting and under the identity. The passes' last shadow-buffer
// layer lays black over the scene where that buffer holds no light, so the
// identity frame keeps the model's colour in proportion, not exactly.
TEST_F(ModelPictureGl, AFlatModelShowsThroughTheFramesComposite)
{
    Render->SetPostProcessEnabled(true);
    SModel* model = LoadFlat(0, 0, 20);
    ASSERT_NE(model, nullptr);
    const std::vector<uint32_t> shaded = Frame("model_picture_composite_default.png");
    float cx = 0, cy = 0;
    Project(0, 0, 20, cx, cy);
    EXPECT_GT(At(shaded, cx, cy) >> 16 & 0xFF, 0x40u) << "the default composite is not black";
    zvtest::IdentityComposite(*Render);
    // No shadows: the cleared shadow buffer lays nothing over the frame, so the
    // identity composite gives the plain picture.
    for (const char* picture : {"model_picture_composite.png", "model_picture_composite_again.png"})
    {
        const std::vector<uint32_t> pixels = Frame(picture);
        EXPECT_TRUE(ColourWithin(At(pixels, cx, cy), LitTexel(), 2))
            << picture << std::hex << At(pixels, cx, cy);
        EXPECT_TRUE(ColourWithin(At(pixels, 5, 5), CLEAR, 2)) << picture << std::hex << At(pixels, 5, 5);
        EXPECT_TRUE(ColourWithin(At(pixels, WIDTH - 5, HEIGHT - 5), CLEAR, 2)) << picture;
    }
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
    PlaceCamera(EYE, NO_TURN);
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
        // The wheels' model-space places go with the model matrix; the
        // front ones steer.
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

namespace
{
// The pixels of three frames, channel by channel: c is a mixed over b as
// a over the clear colour, by the alpha a.
::testing::AssertionResult MixesOver(uint32_t c, uint32_t a, uint32_t b, float alpha, int tolerance)
{
    for (int shift : {16, 8, 0})
    {
        const float want = float(a >> shift & 0xFF) +
                           (float(b >> shift & 0xFF) - float(CLEAR >> shift & 0xFF)) * (1 - alpha);
        if (std::abs(float(c >> shift & 0xFF) - want) > float(tolerance))
        {
            char text[96];
            std::snprintf(text, sizeof text, "0x%06X is not 0x%06X over 0x%06X", c, a, b);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// The sample shelter, its open front towards the camera, a crate behind its
// glass back wall: the glass (blend pass 60) mixes over the crate by its
// alpha as over the clear colour; its side panes come through the
// alpha-sorted queue and show; its advert shows the flip-book's cell of the
// engine time.
TEST_F(SampleModelPictureGl, TheSheltersGlassMixesItsPanesSortAndItsAdvertFlips)
{
    std::string common;
    for (const zvtools::SSampleModelLibrary& l : zvtools::SampleModelLibraries())
        if (l.Name == "Common")
            common = l.Path;
    SModel* shelter = LoadSample("shelter", nullptr, common);
    SModel* crate = LoadSample("crate", nullptr, common);
    ASSERT_TRUE(shelter && crate);
    // Without matrix buffers of their own the models keep pointers to these.
    static SMatrix44 at[2];
    at[0] = MatrixTranslation(EYE[0], EYE[1] - 1.5f, EYE[2] + 7.0f);
    at[1] = MatrixTranslation(EYE[0] + 1.8f, EYE[1] - 1.5f, EYE[2] + 9.5f);
    SetModelMatrix(shelter, &at[0]);
    SetModelMatrix(crate, &at[1]);
    float sx = 0, sy = 0;
    auto project = [&](float x, float y, float z)
    { EXPECT_TRUE(ProjectToScreen(*View, at[0].m[12] + x, at[0].m[13] + y, at[0].m[14] + z, sx, sy)); };

    const zvtools::SFlipBook& flip = zvtools::ADVERT_FLIP;
    struct SCase
    {
        uint32_t Ms; // engine time
        uint32_t Frame;
    };
    for (const SCase& c : {SCase{2000, 4}, SCase{3500, 7}, SCase{4500, 1}})
    {
        Root->EngineTime = c.Ms;
        EXPECT_EQ(flip.First + c.Ms * flip.Fps / 1000 % (flip.Last - flip.First + 1), c.Frame);
        const std::vector<uint32_t> both =
            Frame(("model_picture_shelter_" + std::to_string(c.Frame) + ".png").c_str());
        EXPECT_EQ(View->BlendQueue.Count, 1u);
        EXPECT_EQ(View->AlphaSortQueue.Count, 1u);
        // The middle of the advert: the middle of the frame's cell.
        project(0, 1.5f, 0.58f);
        EXPECT_TRUE(
            ColourWithin(At(both, sx, sy),
                         LitTexel(std::array<uint8_t, 3>{uint8_t(zvtools::ADVERT_CELLS[c.Frame] >> 16),
                                                         uint8_t(zvtools::ADVERT_CELLS[c.Frame] >> 8),
                                                         uint8_t(zvtools::ADVERT_CELLS[c.Frame])}
                                      .data()),
                         12))
            << "frame " << c.Frame;
    }

    // The glass wall beside the advert, the crate seen through it.
    const std::vector<uint32_t> both = Frame("model_picture_shelter_crate.png");
    shelter->Word0 |= 1;
    const std::vector<uint32_t> crateOnly = Frame("model_picture_crate.png");
    shelter->Word0 &= ~1u;
    crate->Word0 |= 1;
    const std::vector<uint32_t> shelterOnly = Frame("model_picture_shelter.png");
    project(1.5f, 0.7f, 0.62f);
    ASSERT_NE(At(crateOnly, sx, sy), CLEAR) << "the crate is behind the glass";
    ASSERT_NE(At(shelterOnly, sx, sy), CLEAR);
    EXPECT_TRUE(
        MixesOver(At(both, sx, sy), At(shelterOnly, sx, sy), At(crateOnly, sx, sy), 110.0f / 255.0f, 6));

    // A side pane, from the alpha-sorted queue, where nothing else is.
    project(-1.92f, 1.5f, 0.0f);
    const uint32_t pane = At(shelterOnly, sx, sy);
    EXPECT_NE(pane, CLEAR);
    SMeshPart* parts[8] = {};
    ASSERT_EQ(CollectMeshParts(shelter, parts, 8, 0, 0), 4u);
    parts[2]->Word1 |= 0x10; // hidden
    const std::vector<uint32_t> without = Frame("model_picture_shelter_nosides.png");
    parts[2]->Word1 &= ~0x10u;
    EXPECT_EQ(View->AlphaSortQueue.Count, 0u);
    EXPECT_EQ(At(without, sx, sy), CLEAR);
    EXPECT_TRUE(DestroyModelInstance(World, crate));
    EXPECT_TRUE(DestroyModelInstance(World, shelter));
}

// The skin drawn by the frame with its palette bound to its bones (the test
// binds it: bone words become the nodes' places): turning "bone_b" by a
// quarter about z takes its quad to where its world matrix puts the quad's
// centre; "bone_a"'s stays.
TEST_F(ModelPictureGl, ATurnedBoneMovesItsSkinnedQuad)
{
    SModel* model = nullptr;
    uint8_t* palette = LoadAtOrigin("skin", HOLDER_PALETTE, model);
    ASSERT_NE(palette, nullptr);
    SModelNode* boneB = FindNodeByHash(model, HashName("bone_b"));
    ASSERT_NE(boneB, nullptr);
    uint32_t groups = 0;
    std::memcpy(&groups, palette + PALETTE_GROUPS, 4);
    uint32_t boneArray = 0;
    std::memcpy(&boneArray, BlockAt<uint8_t>(model, groups) + 4, 4);
    uint32_t* bones = BlockAt<uint32_t>(model, boneArray);
    for (uint32_t i = 0; i < 2; ++i)
    {
        SModelNode* bone = FindNodeByHash(model, bones[i]);
        ASSERT_NE(bone, nullptr);
        bones[i] = uint32_t(reinterpret_cast<uint8_t*>(bone) - reinterpret_cast<uint8_t*>(model));
    }
    const uint16_t bound = PALETTE_BOUND;
    std::memcpy(palette + PALETTE_FLAGS, &bound, 2);

    const std::vector<uint32_t> rest = FrameFromFront("model_picture_skin_rest.png");
    EXPECT_NE(AtPoint(rest, -1, 0, 0), CLEAR);
    EXPECT_NE(AtPoint(rest, 1, 0, 0), CLEAR);
    EXPECT_EQ(AtPoint(rest, 0, 1, 0), CLEAR);

    boneB->Transform[NODE_ANGLES + 2] = 1.5707963f;
    SetModelMatrix(model, &ORIGIN);
    const float* w = GetNodeWorldMatrix(model, boneB);
    ASSERT_NE(w, nullptr);
    // The quad's centre (1, 0, 0) through the bone's world matrix.
    const float cx = w[0] + w[12], cy = w[1] + w[13];
    ASSERT_GT(std::abs(cy), 0.9f) << "a quarter turn about z";
    const std::vector<uint32_t> turned = FrameFromFront("model_picture_skin_turned.png");
    EXPECT_EQ(AtPoint(turned, -1, 0, 0), AtPoint(rest, -1, 0, 0)) << "bone_a's quad stays";
    EXPECT_EQ(AtPoint(turned, 1, 0, 0), CLEAR) << "bone_b's quad left";
    EXPECT_NE(AtPoint(turned, cx, cy, 0), CLEAR) << cx << ", " << cy;
    EXPECT_EQ(AtPoint(turned, -cx, -cy, 0), CLEAR) << "not turned the other way";
}

// The morph fixture at weight 1: written while one frame is queued, drawn
// in the next, the quad stands LIFT higher.
TEST_F(ModelPictureGl, AMorphAtWeightOneMovesItsQuad)
{
    SModel* model = nullptr;
    uint8_t* set = LoadAtOrigin("morph", HOLDER_MORPH_SET, model);
    ASSERT_NE(set, nullptr);
    const std::vector<uint32_t> rest = FrameFromFront("model_picture_morph_rest.png");
    EXPECT_NE(AtPoint(rest, 0, -0.2f, 0), CLEAR);
    EXPECT_EQ(AtPoint(rest, 0, LIFT, 0), CLEAR);

    uint32_t targets = 0;
    std::memcpy(&targets, set + 4, 4);
    const float one = 1.0f;
    std::memcpy(BlockAt<uint8_t>(model, targets) + MORPH_TARGET_WEIGHT, &one, 4);
    // Refreshed in the next two frames: the first writes the stream the
    // second draws.
    model->Word0 |= 2u << MODEL_MORPH_COUNTDOWN_SHIFT;
    const std::vector<uint32_t> written = FrameFromFront("model_picture_morph_written.png");
    EXPECT_EQ(written, rest) << "drawn in the next frame";
    const std::vector<uint32_t> lifted = FrameFromFront("model_picture_morph_lifted.png");
    EXPECT_EQ(AtPoint(lifted, 0, -0.2f, 0), CLEAR);
    EXPECT_NE(AtPoint(lifted, 0, LIFT, 0), CLEAR);
}
