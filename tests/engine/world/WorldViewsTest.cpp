#include "WorldFixture.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/WorldKernelSeam.h"

#include <gtest/gtest.h>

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
    second->Camera.DrawWhenFaded = 1;
    first->Position[0] = 4.0f;
    Root->RenderStage = RENDER_STAGE_LOADING;
    seam.PrepareWorldFrame();
    EXPECT_EQ(first->Camera.Aspect, 0.0f); // a loading frame lists nothing
    Root->RenderStage = RENDER_STAGE_NORMAL;
    seam.PrepareWorldFrame();
    EXPECT_NEAR(first->Camera.Aspect, 1.7778f, 1e-4f);
    EXPECT_NEAR(second->Camera.Aspect, 1.7778f, 1e-4f);
    EXPECT_EQ(first->PositionChange[0], -4.0f);
    EXPECT_FALSE(Root->IsFrameRendered());
    seam.RenderViews();
    EXPECT_TRUE(Root->IsFrameRendered());
    EXPECT_EQ(Root->FrameCounter, 1u);
    EXPECT_EQ(second->Camera.DrawWhenFaded, 0); // it lasts one render
}

TEST_F(WorldViews, TheInterfaceTakesTheFirstViewsSizeOnEachCameraUpdate)
{
    SetRenderWorldSeams(Root);
    CRenderView* view = Root->Renderer->CreateView(nullptr, 0);
    view->Camera.ViewportWidth = 800.0f;
    view->Camera.ViewportHeight = 400.0f;
    CInterfaceManager* manager = GetInterfaceManager(Root);
    ASSERT_NE(manager, nullptr);
    EXPECT_FLOAT_EQ(manager->GetScreenWidth(), 800.0f); // made after the view: its size
    view->Camera.ViewportWidth = 1000.0f;
    UpdateViewCamera(*view);
    EXPECT_FLOAT_EQ(manager->GetScreenWidth(), 1000.0f);
    EXPECT_FLOAT_EQ(manager->GetScreenHeight(), 400.0f);
    EXPECT_FLOAT_EQ(manager->GetAspect(), 2.5f);
    EXPECT_EQ(GetRootInterfaceManager(), manager);
    SetRenderWorldSeams(nullptr);
    EXPECT_EQ(GetRootInterfaceManager(), nullptr);
}
