// The race milestone's track as the game shows it: Canyon01's grid layers
// (ground, marks, shadow companion) with sample models placed on the road
// as the level places track objects, the main view placed by the camera
// manager, drawn by the kernel's real frame loop and by RenderViewNow on the
// GL device, then read back; then the camera over one of the baked shadows
// beside the road. The frames go to the test's output folder.
#include "WorldPictureFixture.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelSeams.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/Render.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GridCellCache.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/Device.h"
#include "support/FakeOs.h"
#include "support/GlRender.h"
#include "support/TestSupport.h"
#include "tools/SampleGridLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{
constexpr uint32_t WIDTH = 320;
constexpr uint32_t HEIGHT = 240;
constexpr float EYE_HEIGHT = 12.0f;
// The sample asphalt's texel (its grain is 10 either way) and the JPEG's share.
constexpr uint32_t ASPHALT = 0x58585C;
constexpr int ROAD_TOLERANCE = 20;

struct SPlaced
{
    const char* Name;
    const char* File;
    float Along; // metres along the road from the camera's point
    float Across;
    float Top; // the model's height
};
// Across the centre line from each model lies bare road.
const SPlaced MODELS[] = {
    {"barrier", "Graphics\\Objects\\Common.mdl", 2.5f, -1.5f, 0.95f},
    {"crate", "Graphics\\Objects\\Common.mdl", -2.5f, 1.5f, 1.0f},
};

using zvtest::ColourWithin;

// What the frames saw: the kernel's frame as its entities draw, and
// RenderViewNow's after it; then the kernel's frame over a baked shadow.
struct SPictures
{
    std::vector<uint32_t> Loop, Now, Shadow;
    uint32_t Frames = 0;
    uint32_t SettledFrames = 0;
    std::function<void()> MoveToShadow;
    bool Moved = false;
    bool Done() const { return !Shadow.empty() || Frames > 120; }
};

// Reads the back buffer once the streaming has settled for two frames, then
// draws the view again at once and reads that too; then moves the camera
// and reads the frame there once it has settled again.
class Camera final : public VMRKERNEL::CEntity
{
public:
    Camera(SPictures& pictures, CWorld* world, CRenderView* view)
        : CEntity("TrackCamera"), Pictures(pictures), World(world), View(view)
    {
    }
    bool OnMessage(VMRKERNEL::SEntityMessage*) override { return false; }
    const char* GetClassName() override { return "TrackCamera"; }
    bool Update() override { return false; }
    bool Draw() override
    {
        ++Pictures.Frames;
        if (Pictures.Done())
            return true;
        if (World->GridCellCache->JobCount)
            Pictures.SettledFrames = 0;
        else if (++Pictures.SettledFrames >= 2)
        {
            if (Pictures.Loop.empty())
            {
                Read(Pictures.Loop);
                RenderViewNow(*View);
                Read(Pictures.Now);
                Pictures.MoveToShadow();
                Pictures.SettledFrames = 0;
            }
            else
                Read(Pictures.Shadow);
        }
        return true;
    }

private:
    void Read(std::vector<uint32_t>& pixels)
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(World->Renderer->GetDevice()->ReadBackBuffer(pixels, w, h));
        EXPECT_EQ(w, WIDTH);
        EXPECT_EQ(h, HEIGHT);
    }
    SPictures& Pictures;
    CWorld* World;
    CRenderView* View;
};

} // namespace

TEST(SampleTrackGl, CanyonRoadWithModelsByTheFrameLoopAndRenderViewNow)
{
    SCanyonRoad road;
    ASSERT_NO_FATAL_FAILURE(ReadCanyonRoad(road));
    const std::vector<std::array<float, 2>>& line = road.Line;
    const float px = road.X, pz = road.Z, tx = road.Tx, tz = road.Tz, nx = road.Nx, nz = road.Nz;

    zvtest::ScopedChdir chdir(zvtest::SourceDir() / "content" / "sample");
    zvtest::FakeOs os;
    SEngineRoot* root = GetEngineRoot();
    CKernelRenderSeam renderSeam(root);
    CWorldKernelSeam worldSeam;
    VMRKERNEL::SetKernelRender(&renderSeam);
    SetRenderWorldSeams(root);
    SetRenderViewSeams(root);
    SetQueuedPartDrawer(GetMeshPartDrawer());
    VMRKERNEL::SetKernelWorld(&worldSeam);
    VMRKERNEL::SetKernelCamera(GetCameraManager());
    SPictures pictures;
    CRenderView* view = nullptr;
    {
        VMRKERNEL::CKernelPC kernel;
        kernel.EntityMode = true;
        kernel.SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, int32_t(WIDTH));
        kernel.SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, int32_t(HEIGHT));
        ASSERT_TRUE(kernel.Init()) << kernel.LastError;
        CWorld* world = root->World;
        ASSERT_NE(world, nullptr);
        view = GetCameraManager()->View;
        ASSERT_NE(view, nullptr);
        // Exact colours: straight into the back buffer, without the frame's composite.
        world->Renderer->SetPostProcessEnabled(false);
        LightAsTexels(world->Renderer->SceneLight);
        ASSERT_NO_FATAL_FAILURE(LoadCanyonLayers(world));
        // The sample models' roots have no matrix buffer: they are placed by
        // matrices of the caller's, which stay alive with them.
        SMatrix44 placements[std::size(MODELS)];
        for (size_t i = 0; i < std::size(MODELS); ++i)
        {
            const SPlaced& m = MODELS[i];
            SModelLoadRequest request{};
            SModel* model = LoadModel(m.Name, nullptr, world, m.File, &request);
            ASSERT_NE(model, nullptr) << m.Name;
            UpdateNodeTransforms(model, GetModelRoot(model), nullptr, nullptr, 0, nullptr);
            placements[i] =
                MatrixTranslation(px + tx * m.Along + nx * m.Across, 0.0f, pz + tz * m.Along + nz * m.Across);
            SetModelMatrix(model, &placements[i]);
            ASSERT_TRUE(GetModelRoot(model)->Flags & NODE_CALLER_MATRIX) << m.Name;
        }

        // Straight down from above the road, already where the manager is heading.
        CCameraManager* camera = GetCameraManager();
        const auto placeCamera = [camera](float x, float height, float z)
        {
            const float eye[3] = {x, height, z};
            for (int i = 0; i < 3; ++i)
                camera->TargetPosition[i] = camera->Position[i] = camera->PreviousPosition[i] = eye[i];
            camera->TargetAngles[0] = camera->Angles[0] = 1.5707963f;
        };
        placeCamera(px, EYE_HEIGHT, pz);
        // A baked shadow lies every 25 m of road, 4 m beyond the kerb, at
        // 12.5 m and more along; 7 m along either way its ground is lit.
        const auto roadPoint = [&](float arc, float across, float& x, float& z)
        {
            size_t i = 0;
            float ax = line[0][0], az = line[0][1], dx = 0, dz = 0;
            for (;; ++i)
            {
                const auto& b = line[(i + 1) % line.size()];
                dx = b[0] - ax, dz = b[1] - az;
                const float l = std::hypot(dx, dz);
                dx /= l, dz /= l;
                if (arc <= l || i + 1 >= line.size())
                    break;
                arc -= l, ax = b[0], az = b[1];
            }
            x = ax + dx * arc - dz * across;
            z = az + dz * arc + dx * across;
        };
        const float shadowAcross = zvtools::SAMPLE_ROAD_HALF_WIDTH + zvtools::SAMPLE_KERB_WIDTH + 4.0f;
        float sx = 0, sz = 0;
        roadPoint(12.5f, shadowAcross, sx, sz);
        // The road and the models, read while the view still looks down on them.
        const auto checkRoad = [&]
        {
            for (const auto* picture : {&pictures.Loop, &pictures.Now})
            {
                const bool now = picture == &pictures.Now;
                zvtest::GlRender::SavePng(now ? "canyon_render_now.png" : "canyon_frame_loop.png", *picture,
                                          WIDTH, HEIGHT);
                auto at = [&](float x, float y, float z)
                {
                    float sx = 0, sy = 0;
                    EXPECT_TRUE(ProjectToScreen(*view, x, y, z, sx, sy));
                    EXPECT_TRUE(sx >= 0 && sy >= 0 && sx < WIDTH && sy < HEIGHT) << sx << ", " << sy;
                    return (*picture)[size_t(sy) * WIDTH + size_t(sx)] & 0xFFFFFF;
                };
                // The asphalt beside the centre line and away from the models.
                for (const float across : {-3.0f, 3.0f})
                    EXPECT_TRUE(
                        ColourWithin(at(px + nx * across, 0, pz + nz * across), ASPHALT, ROAD_TOLERANCE))
                        << (now ? "now" : "loop") << " across " << across;
                // Each model covers the road where it stands, and only there.
                for (const SPlaced& m : MODELS)
                {
                    const float x = px + tx * m.Along + nx * m.Across, z = pz + tz * m.Along + nz * m.Across;
                    EXPECT_FALSE(ColourWithin(at(x, m.Top, z), ASPHALT, ROAD_TOLERANCE))
                        << m.Name << (now ? " now" : " loop");
                    const float across = -2.0f * m.Across;
                    EXPECT_TRUE(
                        ColourWithin(at(x + nx * across, 0, z + nz * across), ASPHALT, ROAD_TOLERANCE))
                        << m.Name << (now ? " now" : " loop") << ": across the road from it";
                }
            }
        };
        pictures.MoveToShadow = [&]
        {
            checkRoad();
            placeCamera(sx, 2 * EYE_HEIGHT, sz);
        };

        ASSERT_TRUE(kernel.RegisterEntity(ENTITY_KEY_GAMEDATA, new Camera(pictures, world, view)));
        const uint64_t frame = os.Clock.Frequency / 60;
        os.Messages.OnPass = [&](uint32_t, plat::os::SMessage& out)
        {
            if (pictures.Done())
            {
                out = zvtest::MakeMessage(plat::os::MSG_SYSCOMMAND, plat::os::SYSCMD_CLOSE);
                out.Window = kernel.GetWindowHandle();
                return true;
            }
            os.Clock.Advance(frame);
            return false;
        };
        EXPECT_FALSE(kernel.Run());
        ASSERT_FALSE(pictures.Loop.empty()) << "the cells never settled in " << pictures.Frames << " frames";
        ASSERT_FALSE(pictures.Shadow.empty()) << "the cells by the shadow never settled";

        // The baked shadow darkens the ground under it to well below the lit
        // ground of its kind either side of it.
        zvtest::GlRender::SavePng("canyon_shadow.png", pictures.Shadow, WIDTH, HEIGHT);
        // The darkest pixel near a point of the ground beside the road.
        const auto shadowAt = [&](float arc)
        {
            float x = 0, z = 0, cx = 0, cy = 0;
            roadPoint(arc, shadowAcross, x, z);
            EXPECT_TRUE(ProjectToScreen(*view, x, 0, z, cx, cy));
            uint32_t darkest = 3 * 255;
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -8; dx <= 8; ++dx)
                {
                    const int px = int(cx) + dx, py = int(cy) + dy;
                    EXPECT_TRUE(px >= 0 && py >= 0 && px < int(WIDTH) && py < int(HEIGHT))
                        << px << ", " << py;
                    if (px < 0 || py < 0 || px >= int(WIDTH) || py >= int(HEIGHT))
                        return darkest;
                    const uint32_t c = pictures.Shadow[size_t(py) * WIDTH + size_t(px)];
                    darkest = std::min(darkest, (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF));
                }
            return darkest;
        };
        const uint32_t dark = shadowAt(12.5f), before = shadowAt(5.5f), after = shadowAt(19.5f);
        EXPECT_LT(dark * 10, before * 7) << dark << " " << before;
        EXPECT_LT(dark * 10, after * 7) << dark << " " << after;
        // The world and the renderer go as the program's shutdown lets them go.
        VMRKERNEL::SetKernelCamera(nullptr);
        GetCameraManager()->Attach(nullptr);
        SetQueuedPartDrawer(nullptr);
        SetRenderViewSeams(nullptr);
        SetRenderWorldSeams(nullptr);
        DestroyEngineRoot();
        renderSeam.SetRoot(nullptr);
    }
    VMRKERNEL::SetKernelWorld(nullptr);
    VMRKERNEL::SetKernelRender(nullptr);
    DeleteFileSystem();
}
