/*
 * Drives the world's frame through the kernel seam and checks what it does to the views, the root
 * and the interface manager. A view made from the renderer gets its world, PrepareWorldFrame
 * updates its camera, and RenderViews then draws it and marks the frame as rendered. The last test
 * goes the whole way with the sample models on the null device and compares the logged calls of
 * two runs. The render seams, the part drawer and the camera manager are process-wide, so a test
 * that sets them has to clear them before the root goes.
 */
#include "WorldFixture.h"
#include "engine/kernel/CrtRand.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/DrawLists.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/NullSystem.h"
#include "support/TestSupport.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace VELMOR;

namespace
{
using WorldViews = WorldFixture;
}

TEST_F(WorldViews, TheMainViewTakesTheKernelsViewportAndClipPlanesAndShowsTheWorld)
{
    CWorldKernelSeam seam;
    CRenderView* view = seam.CreateMainView(0, 0, 1280, 720, 1280.0f / 720.0f, 3, 5000);
    ASSERT_NE(view, nullptr);
    // The renderer had no other view, so the main view is the head of its list.
    EXPECT_EQ(Root->Renderer->ViewList, view);
    EXPECT_EQ(view->World, World);
    EXPECT_EQ(view->Renderer, Root->Renderer);
    EXPECT_EQ(view->Root, Root);
    EXPECT_FLOAT_EQ(view->Camera.ViewportWidth, 1280.0f);
    EXPECT_FLOAT_EQ(view->Camera.ViewportHeight, 720.0f);
    EXPECT_FLOAT_EQ(view->Camera.NearPlane, 3.0f);
    EXPECT_FLOAT_EQ(view->Camera.FarPlane, 5000.0f);
    EXPECT_NEAR(view->Camera.Aspect, 1.7778f, 1e-4f);
    // The rest of the block is InitViewCamera's.
    EXPECT_FLOAT_EQ(view->Camera.LodDistance, 50.0f);
    EXPECT_EQ(view->Camera.Flags, 0x10000u);
}

TEST(WorldViewBinding, AWorldMadeLaterBindsTheViewsAndAClearedRootUnbindsThem)
{
    // A root of its own instead of the fixture's, because the views must exist before the world
    // does: GetWorld then has to go through the renderer's list and bind both.
    SEngineRoot* root = GetEngineRoot();
    CRender* render = CreateRender(nullptr, WorldFixture::FakeWindow(), plat::gfx::Backend::Null);
    render->Root = root;
    root->SetRootRenderer(render);
    CRenderView* a = render->CreateView(nullptr, 0);
    CRenderView* b = render->CreateView(nullptr, 0);
    EXPECT_EQ(a->World, nullptr);
    CWorld* world = GetWorld(root);
    EXPECT_EQ(a->World, world);
    EXPECT_EQ(b->World, world);
    DestroyEngineRoot(); // the views go with the renderer
}

TEST_F(WorldViews, TheWorldsFrameUpdatesEveryCameraAndRendersEveryView)
{
    CWorldKernelSeam seam;
    CRenderView* first = Root->Renderer->CreateView(nullptr, 0);
    CRenderView* second = Root->Renderer->CreateView(nullptr, 0);
    // Set to 1 so that the reset to 0 by the render can be seen at the end.
    second->Camera.DrawWhenFaded = 1;
    // The move is made before the loading frame on purpose. If that frame updated the camera it
    // would use up the move, and the change checked after the second call would be 0.
    first->Position[0] = 4.0f;
    Root->RenderStage = RENDER_STAGE_LOADING;
    seam.PrepareWorldFrame();
    EXPECT_EQ(first->Camera.Aspect, 0.0f); // a loading frame lists nothing
    Root->RenderStage = RENDER_STAGE_NORMAL;
    seam.PrepareWorldFrame();
    EXPECT_NEAR(first->Camera.Aspect, 1.7778f, 1e-4f);
    EXPECT_NEAR(second->Camera.Aspect, 1.7778f, 1e-4f);
    // The change is the old position minus the new one: 0 - 4 = -4.
    EXPECT_EQ(first->PositionChange[0], -4.0f);
    // Preparing a frame does not count as rendering it; the flag changes only with RenderViews
    // below.
    EXPECT_FALSE(Root->IsFrameRendered());
    seam.RenderViews();
    EXPECT_TRUE(Root->IsFrameRendered());
    // Two preparations and one render count as one frame.
    EXPECT_EQ(Root->FrameCounter, 1u);
    EXPECT_EQ(second->Camera.DrawWhenFaded, 0); // it lasts one render
}

TEST_F(WorldViews, TheInterfaceTakesTheFirstViewsSizeOnEachCameraUpdate)
{
    // The seams link the camera update to the interface manager, so they must be set before the
    // update below can reach it.
    SetRenderWorldSeams(Root);
    CRenderView* view = Root->Renderer->CreateView(nullptr, 0);
    view->Camera.ViewportWidth = 800.0f;
    view->Camera.ViewportHeight = 400.0f;
    CInterfaceManager* manager = GetInterfaceManager(Root);
    ASSERT_NE(manager, nullptr);
    EXPECT_FLOAT_EQ(manager->GetScreenWidth(), 800.0f); // made after the view: its size
    view->Camera.ViewportWidth = 1000.0f;
    // Only the width has changed since the manager was made, so the height stays 400 and the
    // aspect becomes 1000 / 400 = 2.5.
    UpdateViewCamera(*view);
    EXPECT_FLOAT_EQ(manager->GetScreenWidth(), 1000.0f);
    EXPECT_FLOAT_EQ(manager->GetScreenHeight(), 400.0f);
    EXPECT_FLOAT_EQ(manager->GetAspect(), 2.5f);
    EXPECT_EQ(GetRootInterfaceManager(), manager);
    // The root is still alive here, so the null result below comes from clearing the seams, not
    // from the root's end.
    SetRenderWorldSeams(nullptr);
    EXPECT_EQ(GetRootInterfaceManager(), nullptr);
}

namespace
{
// Two frames of the sample models (every car, every object of the common
// library) on a row in front of the main view, whose camera the camera
// manager sets: the null device's calls, in a world made for the run (the
// calls name no addresses, so a run elsewhere in memory gives the same).
std::vector<std::string> SampleFrameCalls()
{
    // The noise constants draw from the process's random numbers, which a
    // program starts from the same seed.
    CrtSrand(1);
    // Everything from the root down is built here and destroyed before returning, so the second
    // run starts from the same state as the first.
    SEngineRoot* root = GetEngineRoot();
    CRender* render = CreateRender(nullptr, WorldFixture::FakeWindow(), plat::gfx::Backend::Null);
    render->Root = root;
    root->SetRootRenderer(render);
    EXPECT_TRUE(render->CreateDisplay(640, 480, 32, 32, false, false));
    CWorld* world = GetWorld(root);
    SetRenderWorldSeams(root);
    SetRenderViewSeams(root);
    SetQueuedPartDrawer(GetMeshPartDrawer());
    CWorldKernelSeam seam;
    CRenderView* view = seam.CreateMainView(0, 0, 640, 480, 640.0f / 480.0f, 3, 5000);
    CCameraManager* camera = GetCameraManager();
    camera->Attach(view);
    for (int i = 0; i < 3; ++i)
        camera->TargetPosition[i] = camera->TargetAngles[i] = 0.0f;
    camera->TargetPosition[1] = 2.0f;
    // A long smoothing step, so that the camera has arrived at its target before the first frame
    // and both frames see the same view.
    camera->Smooth(50.0f);
    camera->Apply();

    // Name is the model to find in the file at Path. Set is the car's body and livery suffix
    // joined by a space, or empty for a library object, which is then loaded with a null set.
    struct SEntry
    {
        std::string Name, Set, Path;
    };
    std::vector<SEntry> entries;
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
        entries.push_back({car.Body, car.Body + " " + car.LiverySuffix, car.Path});
    for (const zvtools::SSampleModelLibrary& library : zvtools::SampleModelLibraries())
        if (library.Name == "Common")
            for (const zvtools::SModelDef& model : library.File.Models)
                entries.push_back({model.Nodes[0].Name, "", library.Path});
    // A model without a matrix buffer of its own keeps a pointer to its placement.
    static std::vector<SMatrix44> placements;
    // Sized once, before any model is given a pointer into it: growing it inside the loop could
    // move the matrices away from models already placed. It is static so that the matrices outlive
    // the models that point at them.
    placements.assign(entries.size(), SMatrix44{});
    size_t loaded = 0;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // The sample lists use forward slashes, while the loader is given backslashes.
        std::string path = entries[i].Path;
        std::replace(path.begin(), path.end(), '/', '\\');
        SModelLoadRequest request{};
        request.Share = request.Hold = request.Mark = 1;
        SModel* model =
            LoadModel(entries[i].Name.c_str(), entries[i].Set.empty() ? nullptr : entries[i].Set.c_str(),
                      world, path.c_str(), &request);
        // A failed load is passed over here and caught by the count after the loop, so one bad
        // model does not hide the others.
        if (!model)
            continue;
        ++loaded;
        SMatrix44& at = placements[i];
        // Each model is turned 0.7 radians further than the one before, so that they show
        // different sides to the camera.
        MakeMatrixFromEulerXYZ(at, 0.0f, 0.7f * float(i), 0.0f);
        // The row is centred on x = 0 with 4 units between models: of 10 entries, the first stands
        // at 4 * (0 - 5) = -20 and the last at 16. The depth cycles through 25, 28 and 31.
        at.m[12] = 4.0f * (float(i) - float(entries.size()) / 2), at.m[14] = 25.0f + 3.0f * float(i % 3);
        SetModelMatrix(model, &at);
    }
    EXPECT_EQ(loaded, entries.size());

    // Both casts rely on the Null backend chosen above; with another backend the system would not
    // be a NullSystem.
    auto* log =
        static_cast<plat::gfx::NullSystem*>(static_cast<CRenderPC*>(render)->GetGfxSystem())->Log.get();
    // Throws away the calls made by setting up and loading, so that the list starts with the first
    // frame.
    log->Take();
    std::vector<std::string> calls;
    for (int frame = 0; frame < 2; ++frame)
    {
        // The same order as a real frame: clear, prepare, render, get ready for the swap, end the
        // scene. The view's queue counts can still be read afterwards.
        render->ClearBackBuffer(0xFF000000u, true, true);
        seam.PrepareWorldFrame();
        seam.RenderViews();
        render->PrepareForSwap();
        render->EndScene();
        // The counts head each frame's calls, so a model filed in the other queue shows up at once
        // in the comparison.
        calls.push_back("frame: " + std::to_string(view->OpaqueQueue.Count) + " opaque, " +
                        std::to_string(view->BlendQueue.Count) + " blended");
        for (std::string& line : log->Take())
            calls.push_back(std::move(line));
    }
    // The camera manager lets go of the view, and the drawer and seams are cleared, while the root
    // still exists; DestroyEngineRoot takes the view and the world with it.
    camera->Attach(nullptr);
    SetQueuedPartDrawer(nullptr);
    SetRenderViewSeams(nullptr);
    SetRenderWorldSeams(nullptr);
    DestroyEngineRoot();
    DeleteFileSystem();
    return calls;
}
} // namespace

TEST(WorldViewCalls, TheSameModelsAndCameraGiveTheSameCallsEveryRun)
{
    // The sample paths are relative to this folder, so it has to be the working folder during both
    // runs.
    zvtest::ScopedChdir content(zvtest::SourceDir() / "content" / "sample");
    const std::vector<std::string> first = SampleFrameCalls();
    const std::vector<std::string> second = SampleFrameCalls();
    // Guards against two runs that agree because hardly anything was drawn.
    EXPECT_GT(std::count_if(first.begin(), first.end(),
                            [](const std::string& l) { return l.rfind("DrawIndexedPrimitive", 0) == 0; }),
              20);
    // The lengths must match before the loop, which indexes both lists by the first one's size.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(first[i], second[i]) << "call " << i;
}
