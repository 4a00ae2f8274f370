#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "platform/os/MessagePump.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace VMRKERNEL;
using plat::os::SMessage;
using zvtest::CallJournal;
using zvtest::MakeMessage;
using zvtest::ProbeEntity;

namespace
{

// 6000 ticks a second: one frame at 60 frames a second is 100 ticks.
constexpr uint64_t FRAME = 100;

class KernelLoop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Kernel = std::make_unique<CKernelPC>();
        Kernel->SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
        Kernel->EntityMode = true;
    }
    void TearDown() override
    {
        Kernel->RemoveAllEntities();
        // A frame run with no input connected made the real manager (which
        // a test's seams may since have disconnected): each test starts without.
        GetInputManager()->Shutdown(false);
    }

    ProbeEntity* Add(uint32_t key, uint32_t finishOnUpdate = 0)
    {
        auto* e = new ProbeEntity(Journal, key, finishOnUpdate);
        EXPECT_TRUE(Kernel->RegisterEntity(key, e));
        return e;
    }

    // Init, then Run with a script called on every pass that takes a
    // message from the source; the pass numbered `passes` ends the loop.
    bool RunPasses(uint32_t passes, std::function<void(uint32_t)> eachPass)
    {
        EXPECT_TRUE(Kernel->Init());
        Os.Messages.OnPass = [passes, eachPass](uint32_t pass, SMessage& out)
        {
            if (pass >= passes)
            {
                out = MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            eachPass(pass);
            return false;
        };
        return Kernel->Run();
    }

    zvtest::FakeOs Os;
    CallJournal Journal;
    std::unique_ptr<CKernelPC> Kernel;
};

std::vector<std::string> Lifecycle(const CallJournal& j)
{
    std::vector<std::string> out;
    for (const std::string& c : j.Calls)
    {
        if (c.rfind("update", 0) == 0 || c.rfind("exit", 0) == 0 || c.rfind("delete", 0) == 0)
            out.push_back(c);
    }
    return out;
}

TEST_F(KernelLoop, EntitiesAreInitialisedThenStartedInKeyOrder)
{
    Add(1024);
    Add(256);
    Add(512);
    EXPECT_FALSE(RunPasses(0, [](uint32_t) {}));
    const std::vector<std::string> expected = {"init 256",  "init 512",  "init 1024",
                                               "start 256", "start 512", "start 1024"};
    EXPECT_EQ(Journal.Calls, expected);
}

TEST_F(KernelLoop, FinishedEntityRestartsTheWalkFromTheLowestKey)
{
    Add(256);
    Add(512, 1);
    Add(1024);
    // No seam is connected: the loop still walks, and nothing is drawn for real.
    EXPECT_FALSE(RunPasses(1, [this](uint32_t) { Os.Clock.Advance(FRAME); }));
    const std::vector<std::string> expected = {"update 256", "update 512", "exit 512",
                                               "delete 512", "update 256", "update 1024"};
    EXPECT_EQ(Lifecycle(Journal), expected);
    EXPECT_EQ(Kernel->Entities.GetCount(), 2u);
    // The finished entity is gone before the frame's post-update and draw.
    EXPECT_EQ(Journal.Count("post 512"), 0u);
    EXPECT_EQ(Journal.Count("draw 512"), 0u);
    EXPECT_EQ(Journal.Count("draw 1024"), 1u);
}

TEST_F(KernelLoop, LatePassRunsTwoFramesAndOneDrawThenWaitsAFullPeriod)
{
    CallJournal seams;
    zvtest::FakeRender render(seams);
    zvtest::FakeWorld world(seams);
    zvtest::ScopedKernelSeams connect(nullptr, &render, &world, nullptr, nullptr);
    Kernel->SubSteps = 2;
    Add(256);
    std::vector<size_t> updatesAfterPass;
    RunPasses(4,
              [&](uint32_t pass)
              {
                  updatesAfterPass.push_back(Journal.Count("update 256"));
                  if (pass == 0)
                      Os.Clock.AdvanceMs(40); // 2.4 periods late
                  else if (pass == 1)
                      Os.Clock.Advance(FRAME - 1); // the period restarts at the late pass
                  else if (pass == 2)
                      Os.Clock.Advance(1);
              });
    updatesAfterPass.push_back(Journal.Count("update 256"));
    EXPECT_EQ(updatesAfterPass, (std::vector<size_t>{0, 4, 4, 6, 6}));
    EXPECT_EQ(Journal.Count("draw 256"), 2u);
    EXPECT_EQ(Journal.Count("post 256"), 2u);
    ASSERT_EQ(world.SkidSteps.size(), 2u);
    EXPECT_FLOAT_EQ(world.SkidSteps[0], 2.0f / 60.0f);
    EXPECT_FLOAT_EQ(world.SkidSteps[1], 1.0f / 60.0f);
    EXPECT_EQ(world.EngineTimeSteps, (std::vector<uint32_t>{33, 16}));
    EXPECT_EQ(seams.With("videos"), (std::vector<std::string>{"videos 0 double", "videos 1 double",
                                                              "videos 0 single", "videos 1 single"}));
}

TEST_F(KernelLoop, BacklogBeyondTwoFramesIsDropped)
{
    Add(256);
    std::vector<size_t> updatesAfterPass;
    RunPasses(3,
              [&](uint32_t pass)
              {
                  updatesAfterPass.push_back(Journal.Count("update 256"));
                  if (pass == 0)
                      Os.Clock.AdvanceMs(1000); // a one-second stall
              });
    updatesAfterPass.push_back(Journal.Count("update 256"));
    // Two frames for the stall, then nothing is owed.
    EXPECT_EQ(updatesAfterPass, (std::vector<size_t>{0, 2, 2, 2}));
    EXPECT_EQ(Journal.Count("draw 256"), 1u);
}

TEST_F(KernelLoop, LostDeviceStopsUpdatesAndDrawsAndSleeps)
{
    CallJournal seams;
    zvtest::FakeRender render(seams);
    zvtest::FakeWorld world(seams);
    zvtest::ScopedKernelSeams connect(nullptr, &render, &world, nullptr, nullptr);
    render.Lost = true;
    Add(256);
    RunPasses(6,
              [&](uint32_t pass)
              {
                  Os.Clock.Advance(FRAME);
                  if (pass == 3)
                      render.Lost = false;
              });
    // The first frame runs before the loss is known (the swap reports it):
    // its updates and post-update, but not its draw.
    EXPECT_EQ(Journal.Count("update 256"), 1u + 2u); // and again once the device is back
    EXPECT_EQ(Journal.Count("post 256"), 1u + 2u);
    // Back at pass 3: drawing resumes at once, updating from the next frame.
    EXPECT_EQ(Journal.Count("draw 256"), 3u);
    EXPECT_EQ(Os.Sleeper.Sleeps, (std::vector<uint32_t>{50, 50, 50}));
    EXPECT_FLOAT_EQ(world.SkidSteps[1], 0.0f);
    EXPECT_EQ(seams.Count("render swap"), 6u); // presenting goes on: it restores the device
}

int s_ExitCalls = 0;
bool CountExit()
{
    ++s_ExitCalls;
    return false;
}

TEST_F(KernelLoop, CloseEndsEntitiesHighestKeyFirstAndRunReturnsFalse)
{
    s_ExitCalls = 0;
    Kernel->SetStateFunc(KERNEL_FUNC_EXIT, &CountExit);
    Add(256);
    Add(512);
    Add(1024);
    EXPECT_TRUE(Kernel->Init());
    Os.Messages.OnPass = [this](uint32_t pass, SMessage& out)
    {
        if (pass == 0)
        {
            out = MakeMessage(plat::os::MSG_SYSCOMMAND, plat::os::SYSCMD_CLOSE);
            return true;
        }
        // Closing must end the loop by itself (destroy, then quit); it is
        // not left to the source.
        ADD_FAILURE() << "the loop went on after the close";
        out = MakeMessage(plat::os::MSG_QUIT);
        return true;
    };
    EXPECT_FALSE(Kernel->Run());
    const std::vector<std::string> expected = {"exit 1024",  "delete 1024", "exit 512",
                                               "delete 512", "exit 256",    "delete 256"};
    EXPECT_EQ(Lifecycle(Journal), expected);
    EXPECT_EQ(Kernel->Entities.GetCount(), 0u);
    EXPECT_EQ(s_ExitCalls, 2); // at the close and when Run ends
    EXPECT_EQ(Kernel->GetLastMessage()->Message, uint32_t(plat::os::MSG_QUIT));
}

// Records, for every update, the step index and whether the action was pressed.
class StepProbe : public ProbeEntity
{
public:
    StepProbe(CallJournal& j, uint32_t key, CKernel& kernel, zvtest::FakeInput& input)
        : ProbeEntity(j, key), Kernel(kernel), Input(input)
    {
    }
    bool Update() override
    {
        Seen.push_back(std::to_string(Kernel.StepIndex) + (Input.Pressed ? " pressed" : " -"));
        return ProbeEntity::Update();
    }
    CKernel& Kernel;
    zvtest::FakeInput& Input;
    std::vector<std::string> Seen;
};

TEST_F(KernelLoop, PressedFlagsAreSeenInTheFirstStepAndClearedBeforeTheSecond)
{
    zvtest::FakeInput input;
    zvtest::ScopedKernelSeams connect(&input, nullptr, nullptr, nullptr, nullptr);
    Kernel->SubSteps = 2;
    auto* probe = new StepProbe(Journal, 256, *Kernel, input);
    ASSERT_TRUE(Kernel->RegisterEntity(256, probe));
    Add(512, 1); // finishes in the first step: 256 is updated twice there
    RunPasses(1, [this](uint32_t) { Os.Clock.Advance(FRAME); });
    EXPECT_EQ(probe->Seen, (std::vector<std::string>{"0 pressed", "0 pressed", "1 -"}));
    EXPECT_EQ(input.Captures, 1u);
    EXPECT_EQ(Kernel->StepIndex, 2u);
}

TEST_F(KernelLoop, FrameWithNoInputManagerMakesOne)
{
    ASSERT_EQ(GetKernelInput(), nullptr);
    Add(256);
    RunPasses(1, [this](uint32_t) { Os.Clock.Advance(FRAME); });
    auto* made = dynamic_cast<CInputManager*>(GetKernelInput());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made, GetInputManager());
}

TEST_F(KernelLoop, DisplayedFrameCallsTheSubsystemsInOrder)
{
    zvtest::FakeInput input(&Journal);
    zvtest::FakeRender render(Journal);
    zvtest::FakeWorld world(Journal);
    zvtest::Fake2D layer(Journal);
    zvtest::FakeCamera camera(Journal);
    zvtest::ScopedKernelSeams connect(&input, &render, &world, &layer, &camera);
    Add(256);
    EXPECT_TRUE(Kernel->Init());
    Journal.Calls.clear();
    Os.Messages.OnPass = [this](uint32_t pass, SMessage& out)
    {
        if (pass == 0)
            Os.Clock.Advance(FRAME);
        if (pass == 1)
        {
            Kernel->GamePaused = true;
            Os.Clock.Advance(FRAME);
        }
        if (pass < 2)
            return false;
        out = MakeMessage(plat::os::MSG_QUIT);
        return true;
    };
    Kernel->Run();
    const std::vector<std::string> frame = {
        "input capture", "update 256",        "input clear",   "post 256",        "camera smooth",
        "camera apply",  "render clear 0 td", "world prepare", "world views",     "render prepare",
        "interfaces",    "videos 0 single",   "draw 256",      "videos 1 single", "world time",
        "world skids",   "world particles",   "render swap"};
    std::vector<std::string> expected = {"init 256", "start 256"};
    expected.insert(expected.end(), frame.begin(), frame.end());
    // Paused: the skid marks and particles stand still.
    for (const std::string& c : frame)
    {
        if (c != "world skids" && c != "world particles")
            expected.push_back(c);
    }
    EXPECT_EQ(Journal.Calls, expected);
    ASSERT_FALSE(camera.Steps.empty());
    EXPECT_FLOAT_EQ(camera.Steps[0], 1.0f / 60.0f); // positive before the first measurement
}

TEST_F(KernelLoop, CameraStepFollowsTheMeasuredRate)
{
    CallJournal seams;
    zvtest::FakeCamera camera(seams);
    zvtest::ScopedKernelSeams connect(nullptr, nullptr, nullptr, nullptr, &camera);
    Add(256);
    // One frame a pass; the measurement falls in pass 60, after 61 frames.
    RunPasses(62, [this](uint32_t) { Os.Clock.Advance(FRAME); });
    ASSERT_EQ(camera.Steps.size(), 62u);
    EXPECT_FLOAT_EQ(camera.Steps[60], 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(camera.Steps[61], 1.0f / 61.0f);
}

TEST_F(KernelLoop, InitStartsRendererViewCameraAnd2DLayer)
{
    zvtest::FakeRender render(Journal);
    zvtest::FakeWorld world(Journal);
    zvtest::Fake2D layer(Journal);
    zvtest::FakeCamera camera(Journal);
    zvtest::ScopedKernelSeams connect(nullptr, &render, &world, &layer, &camera);
    Kernel->SetStateInt(KERNEL_INT_WIDTH, 1280);
    Kernel->SetStateInt(KERNEL_INT_HEIGHT, 720);
    Kernel->SubSteps = 2;
    ASSERT_TRUE(Kernel->Init());
    const std::vector<std::string> expected = {"render create",   "render display 1280x720 32/32 window 0",
                                               "world ensure",    "world view",
                                               "render light",    "camera attach",
                                               "hge create 384",  "hge int 47=1920",
                                               "hge int 48=1200", "hge int 17=1280",
                                               "hge int 18=800",  "hge int 45=0",
                                               "hge int 46=-40",  "hge int 19=32",
                                               "hge initiate",    "hge bool 3=1"};
    EXPECT_EQ(Journal.Calls, expected);
    EXPECT_EQ(render.ShaderFolder, ".\\Shaders");
    EXPECT_EQ(layer.Device, render.Device);
    EXPECT_EQ(camera.Attached, Kernel->GetMainView());
    EXPECT_NE(Kernel->GetMainView(), nullptr);
    const float view[7] = {0.0f, 0.0f, 1280.0f, 720.0f, 1280.0f / 720.0f, 3.0f, 5000.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_FLOAT_EQ(world.View[i], view[i]) << i;
    // (-0.707, -0.907107, 0.4) normalised.
    EXPECT_NEAR(render.LightDirection[0], -0.5806f, 1e-4f);
    EXPECT_NEAR(render.LightDirection[1], -0.7450f, 1e-4f);
    EXPECT_NEAR(render.LightDirection[2], 0.3285f, 1e-4f);
    EXPECT_FLOAT_EQ(render.LightColour[1], 0.8f);
    EXPECT_FLOAT_EQ(render.LightAmbient[2], 0.5f);
    EXPECT_FLOAT_EQ(Kernel->FixedStep, 1.0f / 120.0f);
    EXPECT_EQ(Kernel->GetHge(), reinterpret_cast<HGE*>(&layer));
    Kernel.reset();
    EXPECT_EQ(layer.References, 0); // the kernel gives its reference back
    Kernel = std::make_unique<CKernelPC>();
}

TEST_F(KernelLoop, CallbackModeRunsFrameAndRenderCallbacks)
{
    static int starts, frames, renders, exits, idles;
    starts = frames = renders = exits = idles = 0;
    Kernel->EntityMode = false;
    Kernel->SubSteps = 2;
    Kernel->SetStateFunc(KERNEL_FUNC_START, [] { return ++starts, false; });
    Kernel->SetStateFunc(KERNEL_FUNC_FRAME, [] { return ++frames == 3; });
    Kernel->SetStateFunc(KERNEL_FUNC_RENDER, [] { return ++renders, false; });
    Kernel->SetStateFunc(KERNEL_FUNC_EXIT, [] { return ++exits, false; });
    Kernel->SetStateFunc(KERNEL_FUNC_IDLE, [] { return ++idles, false; });
    Add(256); // callback mode ends its loop when no entity is registered
    EXPECT_TRUE(RunPasses(100, [this](uint32_t) { Os.Clock.Advance(FRAME); }));
    // The third fixed step answers true: the loop ends after that frame.
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(idles, 2);
    EXPECT_EQ(Journal.Count("update 256"), 0u);
}

TEST_F(KernelLoop, FrameCallbackEndingTheLoopRunsNoCatchUpFrame)
{
    static int frames, renders;
    frames = renders = 0;
    Kernel->EntityMode = false;
    Kernel->SubSteps = 2;
    Kernel->SetStateFunc(KERNEL_FUNC_FRAME, [] { return ++frames == 1; });
    Kernel->SetStateFunc(KERNEL_FUNC_RENDER, [] { return ++renders, false; });
    Add(256);
    // Two frames are due in the first pass; the first step answers true.
    EXPECT_TRUE(RunPasses(100, [this](uint32_t pass) { Os.Clock.Advance(pass == 0 ? 2 * FRAME : FRAME); }));
    EXPECT_EQ(frames, 2); // both steps of that frame, none of a second
    EXPECT_EQ(renders, 1);
}

TEST_F(KernelLoop, RunRefusesWithoutInitOrFrameFunction)
{
    CKernelPC windowed; // wants a window, and Init made none
    EXPECT_FALSE(windowed.Run());
    EXPECT_STREQ(windowed.LastError, "Init wasn't called");

    CKernelPC callbacks;
    callbacks.SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
    EXPECT_FALSE(callbacks.Run());
    EXPECT_STREQ(callbacks.LastError, "No frame function defined");
}

} // namespace
