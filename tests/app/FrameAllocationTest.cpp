// The program's frame loop allocates nothing once it runs. The whole
// program runs here as its entry runs it (CProgram, app/Program.cpp), with
// the renderer on the null device and the kernel's loop on a fake clock and
// a scripted message source: one frame a pass, a warm-up, then the counted
// frames, then a quit and the program's own shutdown.
//
// Extending: whatever the program's start-up connects (its "Seam:" lines:
// the world, the camera, the menu entity, the network session) is in the
// frames counted here without a change to this test. A scene that needs
// more than the front end's idle frames (a race on the sample track) gets
// its own case in CASES below, whose Prepare step drives the program there
// during the warm-up (by posting the messages a player would make).
// Decoders of outside libraries stay idle here (AllocationCounter.h): no
// grid cell picture streams and no video plays in the counted frames.
#include "support/AllocationCounter.h"

#include "app/Program.h"
#include "engine/kernel/KernelSeams.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/RenderPC.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "platform/gfx/NullDevice.h"
#include "platform/gfx/NullSystem.h"
#include "platform/os/MessagePump.h"
#include "support/FakeOs.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{

// The fake clock runs at 6000 ticks a second: one frame at 60 is 100 ticks.
constexpr uint64_t FRAME_TICKS = 100;
// Long enough for every first-time cost (the store's first callbacks, the
// first draw of each kind, the first frame-rate measurement).
constexpr uint32_t WARM_UP_FRAMES = 120;
constexpr uint32_t COUNTED_FRAMES = 300;

// One scene: what the warm-up does on each of its passes to reach it
// (nothing for the front end's first page).
struct SScene
{
    const char* Name;
    std::function<void(uint32_t pass)> Prepare;
};

const SScene CASES[] = {
    {"FrontEnd", nullptr},
};

// What one run saw.
struct SRun
{
    zvtest::allocs::SCounted Counted;
    int32_t ExitCode = -1;
    bool NullDevice = false;
    size_t PresentsInWarmUp = 0;
    size_t PresentsCounted = 0;
    bool CameraOnMainView = false; // the camera manager drives the kernel's main view
    uint32_t FramesRendered = 0;   // the engine root's frame counter over the counted frames
};

class FrameAllocation : public ::testing::TestWithParam<SScene>
{
protected:
    void SetUp() override { setenv("XDG_DATA_HOME", Home.Str().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    // The null device records its calls as text: the test's instrument,
    // not the program's, so the record is off in the counted frames. The
    // frames presented are told by the device's queue of answers, which
    // loses one with every present.
    SRun RunProgram(const SScene& scene)
    {
        SRun run;
        plat::gfx::NullDevice* device = nullptr;
        plat::gfx::NullSystem* system = nullptr;
        // One spare, so that a present too many still shows in the count.
        const size_t answers = WARM_UP_FRAMES + COUNTED_FRAMES + 1;
        Os.Messages.OnPass = [&](uint32_t pass, plat::os::SMessage& out)
        {
            if (pass == 0)
            {
                auto* seam = static_cast<VELMOR::CKernelRenderSeam*>(VMRKERNEL::GetKernelRender());
                auto* render = seam ? static_cast<VELMOR::CRenderPC*>(seam->GetRenderer()) : nullptr;
                if (!render || render->GetGfxSystem()->GetBackend() != plat::gfx::Backend::Null)
                {
                    out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                    return true;
                }
                run.NullDevice = true;
                device = static_cast<plat::gfx::NullDevice*>(seam->GetDevice());
                system = static_cast<plat::gfx::NullSystem*>(render->GetGfxSystem());
                device->PresentResult.Queue.assign(answers, plat::gfx::Result::Ok);
            }
            if (pass < WARM_UP_FRAMES && scene.Prepare)
                scene.Prepare(pass);
            if (pass == WARM_UP_FRAMES)
            {
                system->Log->Enabled = false;
                run.PresentsInWarmUp = answers - device->PresentResult.Queue.size();
                // The main view is the renderer's only view.
                VELMOR::CRender* views = VELMOR::GetEngineRoot()->Renderer;
                run.CameraOnMainView = views && views->ViewList && !views->ViewList->NextView &&
                                       VELMOR::GetCameraManager()->View == views->ViewList;
                run.FramesRendered = VELMOR::GetEngineRoot()->FrameCounter;
                zvtest::allocs::Start();
            }
            if (pass == WARM_UP_FRAMES + COUNTED_FRAMES)
            {
                run.Counted = zvtest::allocs::Stop();
                run.FramesRendered = VELMOR::GetEngineRoot()->FrameCounter - run.FramesRendered;
                run.PresentsCounted = answers - device->PresentResult.Queue.size() - run.PresentsInWarmUp;
                system->Log->Enabled = true;
                out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            Os.Clock.Advance(FRAME_TICKS);
            return false;
        };
        CProgram program(plat::gfx::Backend::Null);
        const char* argv[] = {"zorvane"};
        run.ExitCode = program.Run(1, argv);
        zvtest::allocs::Stop();
        return run;
    }

    zvtest::TempDir Home;
    zvtest::ScopedChdir Data{zvtest::SourceDir() / "content" / "sample"};
    zvtest::FakeOs Os;
};

TEST_P(FrameAllocation, FramesAfterTheWarmUpAllocateNothing)
{
    const SRun run = RunProgram(GetParam());
    ASSERT_TRUE(run.NullDevice) << "the program did not reach its frame loop on the null device";
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.PresentsInWarmUp, WARM_UP_FRAMES);
    EXPECT_EQ(run.PresentsCounted, COUNTED_FRAMES);
    EXPECT_TRUE(run.CameraOnMainView);
    EXPECT_EQ(run.FramesRendered, COUNTED_FRAMES);
    EXPECT_EQ(run.Counted.Allocations, 0u)
        << run.Counted.Bytes << " bytes in " << COUNTED_FRAMES << " frames; the first stacks are on stderr";
}

INSTANTIATE_TEST_SUITE_P(Scenes, FrameAllocation, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SScene>& info)
                         { return std::string(info.param.Name); });

} // namespace
