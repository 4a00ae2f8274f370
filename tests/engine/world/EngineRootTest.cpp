/*
 * These tests drive the engine root, the shared record that GetEngineRoot makes on demand and that
 * leads to the renderer, the world and the frame flags. They go from creating and clearing the
 * record, through the seams by which renderer and kernel reach the world, to whole frames run on a
 * fake clock and a null graphics device. The root outlives the calls that use it, so a test or its
 * fixture ends by destroying it, and otherwise the next test would start from old values. Seams
 * set from a root are unset before that root is destroyed.
 */
#include "engine/world/EngineRoot.h"

#include "WorldFixture.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Shadow.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/NullDevice.h"
#include "platform/os/MessagePump.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

using namespace VELMOR;

// A loader thread and the main thread share these.
static_assert(std::is_same_v<decltype(SEngineRoot::RenderStage), std::atomic<uint32_t>>);
static_assert(std::is_same_v<decltype(SEngineRoot::Pause), std::atomic<uint8_t>>);
static_assert(std::is_same_v<decltype(SEngineRoot::FramePrepared), std::atomic<uint8_t>>);
static_assert(std::is_same_v<decltype(SEngineRoot::FrameRendered), std::atomic<uint8_t>>);

// GetEngineRoot creates the record when there is none, while FindEngineRoot only looks. That is
// why the checks for an absent root use FindEngineRoot: asking with GetEngineRoot would make a new
// one.
TEST(EngineRoot, StartsWithItsCreationValuesAndAClearedRootStartsAfresh)
{
    SEngineRoot* root = GetEngineRoot();
    EXPECT_EQ(GetEngineRoot(), root);
    EXPECT_EQ(root->Renderer, nullptr);
    EXPECT_EQ(root->World, nullptr);
    EXPECT_EQ(root->Mode, 5u);
    EXPECT_EQ(root->RenderStage, 15u);
    // The fields are joined with OR, so the result is zero only if each of them is zero. A failure
    // here does not tell which field was set.
    EXPECT_EQ(root->PlatformIndex | root->SecondPlatformWord | root->EngineTime | root->LastFrameTime |
                  root->FrameCounter,
              0u);
    EXPECT_EQ(root->FramePrepared | root->FrameRendered | root->ReflectionFlag | root->Pause |
                  root->GridBudgetA | root->GridBudgetB,
              0);
    // Both values are moved away from their defaults so that reading 5 and 15 later proves a new
    // record rather than the old one found again.
    root->Mode = 512;
    root->RenderStage = 1;
    // The scratch buffer has to exist first, or the null check after the clear would pass without
    // showing anything.
    EnsureFatalScratch();
    ClearEngineRoot(root);
    EXPECT_EQ(FindEngineRoot(), nullptr);
    EXPECT_EQ(g_FatalScratch, nullptr);
    SEngineRoot* fresh = GetEngineRoot();
    EXPECT_EQ(fresh->Mode, 5u);
    EXPECT_EQ(fresh->RenderStage, 15u);
    // ClearEngineRoot detaches the record without freeing it, so the test still owns the old one
    // here. It was still allocated when the new one was made, so the two cannot share an address.
    // DestroyEngineRoot then frees only the new one.
    delete root; // the record is DestroyEngineRoot's to delete
    DestroyEngineRoot();
    EXPECT_EQ(FindEngineRoot(), nullptr);
}

// GetWorld is called on a root that has neither world nor renderer, so one call has to make both
// and set the pointers in each direction. A second call returns the same world.
TEST(EngineRoot, GetWorldMakesTheRendererWhenThereIsNoneAndBindsBothWays)
{
    SEngineRoot* root = GetEngineRoot();
    CWorld* world = GetWorld(root);
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(GetWorld(root), world);
    EXPECT_EQ(root->World, world);
    EXPECT_EQ(world->Root, root);
    ASSERT_NE(root->Renderer, nullptr);
    EXPECT_EQ(world->Renderer, root->Renderer);
    EXPECT_EQ(root->Renderer->Root, root);
    EXPECT_EQ(world->GetTypeId(), HashName("CWorld"));
    EXPECT_NE(world->Library, nullptr);
    EXPECT_EQ(world->GridLayerInstances.GetCapacity(), 16u);
    // A renderer that goes leaves no pointer to it in the world.
    delete root->Renderer;
    EXPECT_EQ(root->Renderer, nullptr);
    EXPECT_EQ(world->Renderer, nullptr);
    DestroyEngineRoot();
}

TEST(EngineRoot, DisplayCreationMakesTheWorldAndGivesItsInterfaceTheShaderFolder)
{
    SEngineRoot* root = GetEngineRoot();
    // The root itself serves as the renderer's way to the world. It must be set before the display
    // is created, because that step reaches through it to make the world.
    SetRenderWorldSeams(root);
    {
        // The inner scope ends the seam while the root is still alive, so the check after it can
        // show that the renderer survives the seam.
        CKernelRenderSeam seam(root, plat::gfx::Backend::Null);
        ASSERT_TRUE(seam.CreateRenderer("Shaders", WorldFixture::FakeWindow()));
        EXPECT_EQ(seam.GetRenderer(), root->Renderer);
        // The shader folder was handed over while no world existed, so it has to be kept until
        // display creation makes the world and its interface manager.
        EXPECT_EQ(root->World, nullptr);
        ASSERT_TRUE(seam.CreateDisplay(640, 360, 32, 32, false, false));
        ASSERT_NE(root->World, nullptr);
        EXPECT_EQ(root->World->Renderer, root->Renderer);
        ASSERT_NE(root->World->InterfaceManager, nullptr);
        EXPECT_STREQ(root->World->InterfaceManager->GetInterfaceFolder(), "Shaders");
        EXPECT_FLOAT_EQ(root->World->InterfaceManager->GetScreenWidth(), 640.0f);
    }
    // The seam leaves the root's renderer to the root.
    EXPECT_NE(root->Renderer, nullptr);
    // The seam pointer is cleared before the root goes, since it would otherwise point at a
    // deleted record.
    SetRenderWorldSeams(nullptr);
    DestroyEngineRoot();
    DeleteFileSystem();
}

namespace
{
using RootSeams = WorldFixture;
}

TEST_F(RootSeams, ALoadingFrameNeitherPreparesNorCountsAndANormalOneDoes)
{
    CWorldKernelSeam seam;
    // Starting from 1 shows that a loading frame actively resets this flag rather than leaving it
    // alone.
    Root->FrameRendered = 1;
    Root->RenderStage = RENDER_STAGE_LOADING;
    seam.PrepareWorldFrame();
    seam.RenderViews();
    EXPECT_EQ(Root->FrameRendered, 0);
    EXPECT_EQ(Root->FramePrepared, 0);
    EXPECT_EQ(Root->FrameCounter, 0u);

    Root->RenderStage = RENDER_STAGE_NORMAL;
    // A normal frame is a handshake: preparing sets FramePrepared, and rendering uses it up, sets
    // FrameRendered and adds one to the counter. A second render without a new prepare therefore
    // finds nothing to count.
    seam.PrepareWorldFrame();
    EXPECT_EQ(Root->FramePrepared, 1);
    seam.RenderViews();
    EXPECT_EQ(Root->FrameCounter, 1u);
    EXPECT_EQ(Root->FramePrepared, 0);
    EXPECT_EQ(Root->FrameRendered, 1);
    seam.RenderViews(); // nothing prepared: nothing counted
    EXPECT_EQ(Root->FrameCounter, 1u);
}

TEST_F(RootSeams, RendererCallsReachTheWorldsInterfaceManagerAndLibrary)
{
    IRenderWorldSeams& seams = *Root;
    EXPECT_EQ(World->InterfaceManager, nullptr);
    seams.DrawInterfaces(); // no manager yet: nothing happens, nothing is made
    EXPECT_EQ(World->InterfaceManager, nullptr);
    // Setting the path creates the manager when the world has none, unlike drawing, which leaves
    // it absent.
    seams.SetInterfaceShaderPath(".\\Shaders");
    ASSERT_NE(World->InterfaceManager, nullptr);
    EXPECT_STREQ(World->InterfaceManager->GetInterfaceFolder(), ".\\Shaders");
    EXPECT_EQ(GetInterfaceManager(Root), World->InterfaceManager);
    seams.DrawInterfaces();

    STextureRecord* record = FindOrAddLibraryName(World->Library, "sky.dds", nullptr, false);
    seams.BindLibraryTexture(0x123456, record);
    // This is the first binding made in the library, so it lands in entry 0, which keeps the
    // colour next to the record.
    EXPECT_EQ(World->Library->Colours[0].Record, record);
    EXPECT_EQ(World->Library->Colours[0].Colour, 0x123456u);
    Root->PlatformIndex = 1;
    EXPECT_EQ(seams.GetPlatformIndex(), 1u);

    FreeInterfaceManager(World);
    EXPECT_EQ(World->InterfaceManager, nullptr);
}

TEST(EngineRoot, FatalFileErrorShowsMessageThenNameCutTo255)
{
    // While this object lives, a fatal error arrives as an exception carrying its caption and
    // text, so the test can read them and go on.
    zvtest::FatalErrorsThrow throwing;
    try
    {
        FatalFileError("Cannot open model File", "Graphics\\Objects\\Cone.mdl");
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        EXPECT_EQ(e.Text, "Cannot open model File Graphics\\Objects\\Cone.mdl\n");
    }
    const std::string longName(400, 'x');
    try
    {
        FatalFileError("m", longName.c_str());
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        // "m", a space, 400 letters and the line end would make 403 characters. The cut to 255
        // keeps the start and loses the line end too.
        EXPECT_EQ(e.Text.size(), 255u);
        EXPECT_EQ(e.Text.substr(0, 3), "m x");
    }
}

namespace
{
// 6000 ticks a second: one frame at 60 frames a second is 100 ticks.
constexpr uint64_t FRAME = 100;

// Runs the real kernel loop against a fake clock, with Seam as the only seam connected, so that
// the root's time and frame counter come from actual passes.
struct EngineTime : ::testing::Test
{
    CWorldKernelSeam Seam;

    void TearDown() override { DestroyEngineRoot(); }

    // Passes of the frame loop, each advancing the clock by ticks.
    void Run(uint32_t passes, uint64_t ticks)
    {
        // Declaration order matters: locals go in reverse, so the kernel is destroyed first, then
        // the seams are disconnected, and the fake system it runs on goes last.
        zvtest::FakeOs os;
        zvtest::ScopedKernelSeams connect(nullptr, nullptr, &Seam, nullptr, nullptr);
        auto kernel = std::make_unique<VMRKERNEL::CKernelPC>();
        kernel->SetStateBool(VMRKERNEL::KERNEL_BOOL_CREATE_WINDOW, false);
        kernel->EntityMode = true;
        ASSERT_TRUE(kernel->Init());
        // Passes count from 0, so a limit of 60 gives frames for passes 0 to 59 and the quit
        // message on pass 60. Returning false means no message, which lets the pass run a frame,
        // and the clock has moved by then so that the first frame also has time to add.
        os.Messages.OnPass = [&os, passes, ticks](uint32_t pass, plat::os::SMessage& out)
        {
            if (pass >= passes)
            {
                out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            os.Clock.Advance(ticks);
            return false;
        };
        kernel->Run();
    }
};
} // namespace

TEST_F(EngineTime, SixtyFramesAdd960MsAndThirtyDoubledOnes990)
{
    Run(60, FRAME);
    SEngineRoot* root = GetEngineRoot();
    // 100 ticks are 16.67 ms, cut to 16, and 60 x 16 = 960. The lost fraction is not carried over,
    // or the sum would come near 1000. Likewise 200 ticks give 33, and 30 x 33 = 990.
    EXPECT_EQ(root->EngineTime, 960u);
    EXPECT_EQ(root->LastFrameTime, 16u);
    EXPECT_EQ(root->FrameCounter, 60u);
    // The root persists between the two runs, so the time is set back to zero to measure the
    // second run alone.
    root->EngineTime = 0;
    Run(30, 2 * FRAME);
    EXPECT_EQ(root->EngineTime, 990u);
    EXPECT_EQ(root->LastFrameTime, 33u);
}

namespace
{
// Adds a small display and one view bound to the world, for tests that need the renderer's own
// stages. The base set-up must come first because it supplies Root and World.
struct RootStages : WorldFixture
{
    CRenderPC* Render = nullptr;
    void SetUp() override
    {
        WorldFixture::SetUp();
        Render = static_cast<CRenderPC*>(Root->Renderer);
        ASSERT_TRUE(Render->CreateDisplay(64, 64, 32, 32, false, false));
        Render->CreateView(nullptr, 0);
        BindViewsToWorld(Render, World);
        SetRenderViewSeams(Root);
    }
    void TearDown() override
    {
        // Unset before the base tear-down, while the root it was given still exists.
        SetRenderViewSeams(nullptr);
        WorldFixture::TearDown();
    }
    // The cast is valid only as long as the fixture's renderer runs on the null device.
    plat::gfx::NullDevice& Dev() { return *static_cast<plat::gfx::NullDevice*>(Render->GetDevice()); }
};

// Record takes no context argument, so its results go to a global, which a test must empty before
// use.
std::vector<std::tuple<uint8_t, uint16_t, uint32_t>> g_Results;
void Record(uint8_t library, uint16_t slot, uint32_t pixels)
{
    g_Results.emplace_back(library, slot, pixels);
}
} // namespace

TEST_F(RootStages, TheWorldFrameAttachesTheShadowMapsAndDrawsReflectionsWhenAsked)
{
    PrepareWorldFrame(Root);
    ASSERT_NE(FindShadow(), nullptr);
    EXPECT_EQ(FindShadow()->GetRenderer(), Render);
    EXPECT_EQ(Render->GetReflectionTargetSize(), 0u); // not asked for
    Root->ReflectionFlag = 1;
    Root->Mode = ROOT_MODE_REFLECTION; // under 512 they are not drawn either
    PrepareWorldFrame(Root);
    EXPECT_EQ(Render->GetReflectionTargetSize(), 0u);
    Root->Mode = ROOT_MODE_NORMAL;
    PrepareWorldFrame(Root);
    EXPECT_EQ(Render->GetReflectionTargetSize(), 256u);
    // Drawing the reflections must leave the mode as it was found.
    EXPECT_EQ(Root->Mode, ROOT_MODE_NORMAL);
    DestroyEngineRoot(); // the shadow maps go with the root
    EXPECT_EQ(FindShadow(), nullptr);
    // The old pointer is dead after the destroy, so the fixture gets a new root for its tear-down.
    Root = GetEngineRoot();
}

TEST_F(RootStages, OcclusionResultsReachTheRootNodeOrTheCallBackAndAGoneModelIsForgotten)
{
    SModel* model = AddModel({});
    model->SlotWord = (3u << 16) | 0x8005; // library 3, slot 5 (bit 15 is not the slot's)
    SModelNode* root = GetModelRoot(model);
    // All bits are set except 8 to 14, so a write that strays outside that field, or fails to keep
    // its neighbours, changes the comparison.
    root->Occlusion = 0xFFFF80FF;
    Dev().QuerySamples = 200;
    Render->BeginOcclusionQuery(model, nullptr);
    Render->EndOcclusionQuery(true, false, false);
    Render->EndOcclusionQuery(false, true, false);
    EXPECT_EQ(root->Occlusion, 0xFFFF80FF | (90u << 8)); // bits 8-14 only

    g_Results.clear();
    Render->SetOcclusionCallback(&Record);
    Render->BeginOcclusionQuery(model, nullptr);
    Render->EndOcclusionQuery(true, false, false);
    Render->EndOcclusionQuery(false, true, false);
    ASSERT_EQ(g_Results.size(), 1u);
    // With a callback set, the raw count of 200 is passed on, along with the library and slot
    // taken from SlotWord: 0x38005 gives 3 from the upper half and 5 from the low 15 bits.
    EXPECT_EQ(g_Results[0], std::make_tuple(uint8_t(3), uint16_t(5), 200u));
    Render->SetOcclusionCallback(nullptr);

    // An instance measured and then destroyed leaves no key behind.
    const int32_t slot = AllocModelLibrary(World);
    SModel* instance = CreateModelInstance(World, model, World->Libraries[slot], nullptr);
    ASSERT_NE(instance, nullptr);
    // The instance is destroyed while its query is still open. Its key must be cleared at once,
    // and the two end calls below then have to cope with a query that has no model.
    Render->BeginOcclusionQuery(instance, nullptr);
    EXPECT_TRUE(DestroyModelInstance(World, instance));
    const SOcclusionQuerySet& set = Render->GetQueryStage().GetSet(Render->GetQueryStage().GetCurrentSet());
    EXPECT_EQ(set.Keys[0], nullptr);
    Render->EndOcclusionQuery(true, false, false);
    Render->EndOcclusionQuery(false, true, false);
}
