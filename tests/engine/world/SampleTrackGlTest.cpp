// The race milestone's track as the game shows it: Canyon01's grid layers
// (ground, marks, shadow companion) with sample models standing on the road,
// the main view placed by the camera manager, drawn by the kernel's real
// frame loop and by RenderViewNow on the GL device, then read back. Both
// frames go to the test's output folder.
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
// RenderViewNow's after it.
struct SPictures
{
    std::vector<uint32_t> Loop, Now;
    uint32_t Frames = 0;
    uint32_t SettledFrames = 0;
};

// Reads the back buffer once the streaming has settled for two frames, then
// draws the view again at once and reads that too.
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
        if (!Pictures.Loop.empty() || Pictures.Frames > 60)
            return true;
        if (World->GridCellCache->JobCount)
            Pictures.SettledFrames = 0;
        else if (++Pictures.SettledFrames >= 2)
        {
            Read(Pictures.Loop);
            RenderViewNow(*View);
            Read(Pictures.Now);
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
        LightAsTexels(world->Renderer->SceneLight);
        ASSERT_NO_FATAL_FAILURE(LoadCanyonLayers(world));
        // The sample models' roots have no matrix buffer: once evaluated their
        // own blocks are their world matrices (flag 0x10), placed here.
        for (const SPlaced& m : MODELS)
        {
            SModelLoadRequest request{};
            SModel* model = LoadModel(m.Name, nullptr, world, m.File, &request);
            ASSERT_NE(model, nullptr) << m.Name;
            SModelNode* rootNode = GetModelRoot(model);
            UpdateNodeTransforms(model, rootNode, nullptr, nullptr, 0, nullptr);
            ASSERT_TRUE(rootNode->Flags & NODE_WORLD_MATRIX) << m.Name;
            const SMatrix44 at =
                MatrixTranslation(px + tx * m.Along + nx * m.Across, 0.0f, pz + tz * m.Along + nz * m.Across);
            std::copy(std::begin(at.m), std::end(at.m), rootNode->Transform);
            UpdateNodeTransforms(model, rootNode, nullptr, nullptr, 0, nullptr);
        }

        // Straight down from above the road, already where the manager is heading.
        CCameraManager* camera = GetCameraManager();
        const float eye[3] = {px, EYE_HEIGHT, pz};
        for (int i = 0; i < 3; ++i)
            camera->TargetPosition[i] = camera->Position[i] = camera->PreviousPosition[i] = eye[i];
        camera->TargetAngles[0] = camera->Angles[0] = 1.5707963f;

        ASSERT_TRUE(kernel.RegisterEntity(ENTITY_KEY_GAMEDATA, new Camera(pictures, world, view)));
        const uint64_t frame = os.Clock.Frequency / 60;
        os.Messages.OnPass = [&](uint32_t, plat::os::SMessage& out)
        {
            if (!pictures.Now.empty() || pictures.Frames > 60)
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
                EXPECT_TRUE(ColourWithin(at(px + nx * across, 0, pz + nz * across), ASPHALT, ROAD_TOLERANCE))
                    << (now ? "now" : "loop") << " across " << across;
            // Each model covers the road where it stands, and only there.
            for (const SPlaced& m : MODELS)
            {
                const float x = px + tx * m.Along + nx * m.Across, z = pz + tz * m.Along + nz * m.Across;
                EXPECT_FALSE(ColourWithin(at(x, m.Top, z), ASPHALT, ROAD_TOLERANCE))
                    << m.Name << (now ? " now" : " loop");
                const float across = -2.0f * m.Across;
                EXPECT_TRUE(ColourWithin(at(x + nx * across, 0, z + nz * across), ASPHALT, ROAD_TOLERANCE))
                    << m.Name << (now ? " now" : " loop") << ": across the road from it";
            }
        }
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
