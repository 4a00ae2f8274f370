/*
 * Drives the renderer on a null device that writes its calls into a text log, so behaviour is
 * checked as an exact list of lines. A test scripts the fake system and the device results, calls
 * the renderer, then empties the log with Take, often keeping only lines that start with given
 * words. The cases cover display creation and change, letterboxing, recovery of a lost device, the
 * order of the later stages' hooks, scene and timer bookkeeping, and the debug shape tables. Since
 * Take also discards what it returns, a bare Take marks the point from which the next expectation
 * counts.
 */
#include "NullRenderFixture.h"
#include "engine/render/RenderView.h"
#include "support/TestSupport.h"

#include <cmath>
#include <string>

using Lines = std::vector<std::string>;
using plat::gfx::Result;

namespace
{
struct RenderPC : NullRenderFixture
{
};

// Hooks of every later stage, recorded into the device log so their place among the device calls shows.
struct RecordingHooks : VELMOR::IShaderHooks,
                        VELMOR::ITargetHooks,
                        VELMOR::IQueryHooks,
                        VELMOR::IBufferHooks,
                        VELMOR::IVideoHooks
{
    // Not owned. It has to point at the current system's log before the renderer calls a recording
    // hook, so it is set again whenever SetUp has run anew.
    plat::gfx::NullCallLog* Log = nullptr;
    // This and Saved are the answers the renderer gets when it asks. A test sets them to steer a
    // frame down another path.
    bool PostProcess = false;
    bool Saved = false;
    // Follows the create and release hooks below, so HasSceneTarget agrees with what the renderer
    // has already asked for.
    bool SceneTarget = false;

    void LoadShaders(const char* folder) override { Log->Add("hook LoadShaders %s", folder); }
    void ReleaseShaders() override { Log->Add("hook ReleaseShaders"); }
    bool IsPostProcessEnabled() override { return PostProcess; }
    bool HasSavedRenderTarget() override { return Saved; }
    void RestoreRenderTarget() override { Log->Add("hook RestoreRenderTarget"); }
    void BeginSceneTarget(plat::gfx::Surface* depth, bool clear) override
    {
        Log->Add("hook BeginSceneTarget depth=%s clear=%d", depth ? "main" : "none", clear ? 1 : 0);
    }
    bool HasSceneTarget() override { return SceneTarget; }
    void CreateRenderTargets(plat::gfx::Format f, uint32_t w, uint32_t h) override
    {
        Log->Add("hook CreateRenderTargets %s %ux%u", plat::gfx::FormatName(f), w, h);
        SceneTarget = true;
    }
    void ReleaseRenderTargets() override
    {
        Log->Add("hook ReleaseRenderTargets");
        SceneTarget = false;
    }
    void ReleaseAuxTarget() override { Log->Add("hook ReleaseAuxTarget"); }
    void DrawLetterboxBand(float cx, float cy, float hw, float hh) override
    {
        // %.4g keeps four significant digits, so expected lines hold rounded values: 213.5 / 1707
        // = 0.12507 is logged as 0.1251.
        Log->Add("hook Band %.4g %.4g %.4g %.4g", double(cx), double(cy), double(hw), double(hh));
    }
    void CreateOcclusionQueries() override { Log->Add("hook CreateOcclusionQueries"); }
    void EndOcclusionQuery(bool end, bool collect, bool wait) override
    {
        Log->Add("hook EndOcclusionQuery %d %d %d", end, collect, wait);
    }
    void SwitchQuerySet() override { Log->Add("hook SwitchQuerySet"); }
    void ReleaseOcclusionQueries() override { Log->Add("hook ReleaseOcclusionQueries"); }
    void ReleaseVisibilityQuery() override { Log->Add("hook ReleaseVisibilityQuery"); }
    void ReleaseReflectionTargets() override { Log->Add("hook ReleaseReflectionTargets"); }
    void CreatePendingReflectionTargets() override { Log->Add("hook CreatePendingReflectionTargets"); }
    void BeginOcclusionQuery(VELMOR::SModel*, VELMOR::SMeshPart*) override
    {
        Log->Add("hook BeginOcclusionQuery");
    }
    void BindReflectionTextures(uint32_t a, uint32_t b) override
    {
        Log->Add("hook BindReflectionTextures %u %u", a, b);
    }
    void RecreateDynamicBuffers(bool create) override { Log->Add("hook RecreateDynamicBuffers %d", create); }
    void PauseForDevice() override { Log->Add("hook PauseVideos"); }
    void ReleaseTextures() override { Log->Add("hook ReleaseVideoTextures"); }
    void RestoreAfterReset() override { Log->Add("hook RestoreVideos"); }
    void UpdateVideos() override { Log->Add("hook UpdateVideos"); }

    // One object fills all five slots, which puts the stages' lines into one log in call order.
    // The renderer calls hooks from its destructor too, so this object must outlive it.
    VELMOR::SRenderHooks All() { return VELMOR::SRenderHooks{this, this, this, this, this}; }
};

// The clock the timer test moves by hand. With a frequency of 1000, one step is a millisecond.
int64_t s_Now = 0;
int64_t FakeCounter()
{
    return s_Now;
}
} // namespace

TEST_F(RenderPC, LetterboxFitsTheVirtualScreenToTheBackBuffer)
{
    struct Case
    {
        uint32_t ScreenW, ScreenH;
        float W, H, MarginX, MarginY;
    };
    // The 1280x720 picture is kept whole and one side grows to the screen's shape. 1920x1200 gives
    // 1280 * 1200 / 1920 = 800 high and a margin of (720 - 800) / 2 = -40. 2560x1080 gives 720 *
    // 2560 / 1080 = 1706.7, rounded to 1707 wide, and (1707 - 1280) / 2 = 213.5. The horizontal
    // margin is thus positive and the vertical one negative.
    const Case cases[] = {
        {1920, 1200, 1280, 800, 0, -40}, {2560, 1080, 1707, 720, 213.5f, 0}, {1680, 1050, 1280, 800, 0, -40},
        {1920, 1080, 1280, 720, 0, 0},   {1280, 720, 1280, 720, 0, 0},       {1024, 768, 1280, 960, 0, -120},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ScreenW << "x" << c.ScreenH);
        SetUp();
        // The screen size must be in place before CreateDisplay, because a full-screen back buffer
        // takes its size from the screen and not from the arguments.
        Sys->ScreenWidth = c.ScreenW;
        Sys->ScreenHeight = c.ScreenH;
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
        // The margins start at -1, so an expected 0 proves that the call wrote them.
        float w = 1280, h = 720, mx = -1, my = -1;
        Render->ComputeLetterbox(w, h, mx, my);
        EXPECT_FLOAT_EQ(w, c.W);
        EXPECT_FLOAT_EQ(h, c.H);
        EXPECT_FLOAT_EQ(mx, c.MarginX);
        EXPECT_FLOAT_EQ(my, c.MarginY);
    }
}

TEST_F(RenderPC, LetterboxWithoutABackBufferChangesNothing)
{
    // Only the size is left alone: without a back buffer the margins still go from -1 to 0, so a
    // caller can use them at once.
    float w = 1280, h = 720, mx = -1, my = -1;
    Render->ComputeLetterbox(w, h, mx, my);
    EXPECT_EQ(w, 1280.0f);
    EXPECT_EQ(h, 720.0f);
    EXPECT_EQ(mx, 0.0f);
    EXPECT_EQ(my, 0.0f);
}

TEST_F(RenderPC, FullScreenTakesTheScreenAndCentresTheDisplay)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    float w = 0, h = 0, aspect = 0, ox = -1, oy = -1;
    Render->GetBackBufferSize(w, h, aspect);
    EXPECT_EQ(w, 1920.0f);
    EXPECT_EQ(h, 1080.0f);
    EXPECT_FLOAT_EQ(aspect, 16.0f / 9.0f);
    // The display keeps the requested size while the back buffer has the screen's. The offsets
    // centre one in the other: (1920 - 1280) / 2 = 320 and (1080 - 720) / 2 = 180.
    EXPECT_EQ(Render->GetDisplayWidth(&ox), 1280u);
    EXPECT_EQ(Render->GetDisplayHeight(&oy), 720u);
    EXPECT_EQ(ox, 320.0f);
    EXPECT_EQ(oy, 180.0f);
    EXPECT_FALSE(Render->GetPresentParameters().Windowed);
    EXPECT_EQ(Render->GetPresentParameters().Swap, plat::gfx::SwapEffect::Discard);
    EXPECT_EQ(Render->Display.Width, 1920u); // the base keeps the back-buffer size
    // The kernel's same call again resets, since the stored size is the screen's.
    Take();
    EXPECT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    EXPECT_EQ(Take({"Reset"}), (Lines{"Reset 1920x1080 A8R8G8B8 windowed=0 -> Ok"}));
}

TEST_F(RenderPC, CentringOffsetsOnASmallerScreenAreNegative)
{
    Sys->ScreenWidth = 1024;
    Sys->ScreenHeight = 600;
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    float ox = 0, oy = 0;
    Render->GetDisplayWidth(&ox);
    Render->GetDisplayHeight(&oy);
    // (1024 - 1280) / 2 = -128 and (600 - 720) / 2 = -60. The sizes are unsigned, so a subtraction
    // done before the change to a signed or floating type would wrap to a huge number.
    EXPECT_EQ(ox, -128.0f);
    EXPECT_EQ(oy, -60.0f);
}

TEST_F(RenderPC, WindowedDisplayAndSixteenBitFullScreen)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    // A windowed back buffer has the requested size, and its depth surface is made by a separate
    // call right after the device.
    EXPECT_EQ(Take({"CreateDevice", "CreateDepthStencilSurface", "Clear"}),
              (Lines{"CreateDevice 0 Hardware 0x46 1280x720 A8R8G8B8 windowed=1 -> Ok",
                     "CreateDepthStencilSurface 1280x720 D24S8 discard=0", "Clear 7 0x00000000 1 0"}));
    // A window flips where full screen discards.
    EXPECT_EQ(Render->GetPresentParameters().Swap, plat::gfx::SwapEffect::Flip);
    // The same six arguments do nothing.
    EXPECT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    EXPECT_TRUE(Take().empty());

    SetUp();
    // The second name selects adapter 1 and the reference device type, where the run above used
    // adapter 0 and hardware. The third name shares a word with it but is not taken.
    Sys->Adapters = {"Primary", "NVIDIA PerfHUD", "Other PerfHUD"};
    ASSERT_TRUE(Render->CreateDisplay(800, 600, 16, 16, true, false));
    // 16 bits choose R5G6B5 for colour and D16 for depth. The 800x600 request gives way to the
    // 1920x1080 screen.
    EXPECT_EQ(Take({"CreateDevice"}),
              (Lines{"CreateDevice 1 Reference 0x46 1920x1080 R5G6B5 windowed=0 -> Ok"}));
    EXPECT_EQ(Render->GetPresentParameters().AutoDepthStencilFormat, plat::gfx::Format::D16);
}

TEST_F(RenderPC, ADisplayChangeOnTheDeviceStoresItAndFitsTheViews)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    VELMOR::CRenderView* view = Render->CreateView(nullptr, 0);
    ASSERT_NE(view, nullptr);
    view->Camera.Aspect = 0.0f; // asks for the display's aspect
    Take();
    ASSERT_TRUE(Render->CreateDisplay(800, 600, 32, 32, false, false));
    // CreateDevice is among the watched words so that its absence proves the existing device was
    // reset and not replaced. The depth surface has to be made again at the new size.
    EXPECT_EQ(Take({"CreateDevice", "Reset", "CreateDepthStencilSurface"}),
              (Lines{"Reset 800x600 A8R8G8B8 windowed=1 -> Ok",
                     "CreateDepthStencilSurface 800x600 D24S8 discard=0"}));
    EXPECT_EQ(Render->GetDisplayWidth(), 800u);
    EXPECT_EQ(Render->GetDisplayHeight(), 600u);
    // The view was created before the change, so the renderer must go back over its views after
    // the reset.
    EXPECT_FLOAT_EQ(view->Camera.Aspect, 800.0f / 600.0f);
    EXPECT_EQ(view->Camera.ViewportWidth, 800.0f);
    EXPECT_EQ(view->Camera.ViewportHeight, 600.0f);
    // Stored: the same change again does nothing.
    ASSERT_TRUE(Render->CreateDisplay(800, 600, 32, 32, false, false));
    EXPECT_TRUE(Take({"Reset"}).empty());

    // The all-zero restore of a lost device keeps the display it had.
    ASSERT_TRUE(Render->CreateDisplay(0, 0, 0, 0, false, false));
    EXPECT_EQ(Take({"Reset"}), (Lines{"Reset 800x600 A8R8G8B8 windowed=1 -> Ok"}));
    EXPECT_EQ(Render->GetDisplayWidth(), 800u);

    // A change whose reset fails is tried again by the same call.
    Dev().ResetResult.Queue = {Result::InvalidCall};
    EXPECT_FALSE(Render->CreateDisplay(1024, 768, 32, 32, false, false));
    // A failed change must not be stored as the current display. Otherwise this identical request
    // would count as unchanged and send no Reset.
    EXPECT_TRUE(Render->CreateDisplay(1024, 768, 32, 32, false, false));
    EXPECT_EQ(Take({"Reset"}), (Lines{"Reset 1024x768 A8R8G8B8 windowed=1 -> InvalidCall",
                                      "Reset 1024x768 A8R8G8B8 windowed=1 -> Ok"}));
}

TEST_F(RenderPC, ADeviceThatCannotBeCreatedIsAFailureAndCanBeTriedAgain)
{
    Sys->CreateDeviceResult = Result::NotAvailable;
    EXPECT_FALSE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    EXPECT_EQ(Render->GetDevice(), nullptr);
    // With no device the swap reports failure instead of reaching for one.
    EXPECT_FALSE(Render->SwapBuffer());
    Render->ClearBackBuffer(0, true, true); // harmless without a device
    Sys->CreateDeviceResult = Result::Ok;
    EXPECT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    EXPECT_NE(Render->GetDevice(), nullptr);
}

TEST_F(RenderPC, DisplayNeedsAWindow)
{
    // Turns a fatal error into an exception for the life of this object, so the test can look at
    // its caption and text.
    zvtest::FatalErrorsThrow fatal;
    // Initialising again with a null window takes away the one the fixture supplied.
    Render->Init(nullptr, nullptr);
    try
    {
        Render->CreateDisplay(1280, 720, 32, 32, false, false);
        // Reached only if CreateDisplay returns instead of raising the fatal error.
        FAIL() << "no fatal error";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        EXPECT_EQ(e.Text, "Cannot create display without hwnd initialization");
    }
}

TEST_F(RenderPC, ShaderFolderOf511IsKeptAnd512Stops)
{
    zvtest::FatalErrorsThrow fatal;
    // 511 characters and the terminator make 512, the longest path accepted.
    const std::string longest(511, 'a');
    EXPECT_TRUE(Render->Init(longest.c_str(), FakeWindow()));
    EXPECT_EQ(std::string(Render->GetShaderPath()), longest);
    const std::string tooLong(512, 'b');
    try
    {
        Render->Init(tooLong.c_str(), FakeWindow());
        FAIL() << "no fatal error";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Text, "ShaderPath Too long");
    }
    // The length is checked before anything is stored, so the refused path leaves the earlier one
    // whole.
    EXPECT_EQ(std::string(Render->GetShaderPath()), longest);
}

TEST_F(RenderPC, LostThenNotResetThenReset)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    Render->ClearBackBuffer(0xFF202020, true, true);
    Dev().PresentResult.Queue = {Result::DeviceLost};
    // One answer for each swap: the first finds the device still lost, the second finds it ready
    // for a reset.
    Dev().CooperativeLevel.Queue = {Result::DeviceLost, Result::DeviceNotReset};
    Take();
    const Lines watched{"TestCooperativeLevel", "Reset", "Present", "BeginEvent FailedPresent", "Clear"};

    // The present finds the device lost; it cannot be reset yet.
    EXPECT_FALSE(Render->SwapBuffer());
    EXPECT_TRUE(Render->IsDeviceLost());
    // The cooperative level is asked only after the failed Present, and the answer DeviceLost
    // means that no Reset may be tried yet.
    EXPECT_EQ(Take(watched), (Lines{"Present -> DeviceLost", "BeginEvent FailedPresent",
                                    "TestCooperativeLevel -> DeviceLost"}));
    EXPECT_EQ(Render->PresentedFrames, 0u);

    // Frames are skipped while lost.
    Render->ClearBackBuffer(0, true, true);
    EXPECT_TRUE(Take().empty());

    // The next swap (the window has the focus) resets it, keeping the window, and presents.
    EXPECT_TRUE(Render->SwapBuffer());
    EXPECT_FALSE(Render->IsDeviceLost());
    EXPECT_EQ(Take(watched),
              (Lines{"TestCooperativeLevel -> DeviceNotReset", "Reset 1280x720 A8R8G8B8 windowed=1 -> Ok",
                     "Clear 7 0x00000000 1 0", "Present -> Ok"}));
    EXPECT_EQ(Render->PresentedFrames, 1u);
    // The main depth surface does not survive a reset, so a non-null pointer here shows that the
    // restore ran.
    EXPECT_NE(Render->GetMainDepthSurface(), nullptr);
}

TEST_F(RenderPC, LostWithoutFocusWaits)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    // A driver error from Present is handled as a lost device, just as DeviceLost is.
    Dev().PresentResult.Queue = {Result::DriverInternalError};
    Dev().CooperativeLevel.Default = Result::DeviceLost;
    EXPECT_FALSE(Render->SwapBuffer());
    EXPECT_TRUE(VELMOR::RenderDeviceLostFlag);
    Sys->Focus = false;
    Take();
    EXPECT_FALSE(Render->SwapBuffer());
    // The log is taken without a filter: a lost device without the focus is not even asked for its
    // cooperative level.
    EXPECT_TRUE(Take().empty());
}

TEST_F(RenderPC, FailedResetIsTriedAgainByTheNextSwap)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    Dev().PresentResult.Queue = {Result::DeviceLost};
    // Each of the two swaps asks once and hears that a reset is possible. Only the first Reset is
    // scripted to fail, so the device stays lost until the second swap.
    Dev().CooperativeLevel.Queue = {Result::DeviceNotReset, Result::DeviceNotReset};
    Dev().ResetResult.Queue = {Result::InvalidCall};
    EXPECT_FALSE(Render->SwapBuffer());
    EXPECT_TRUE(Render->IsDeviceLost());
    Take();
    EXPECT_TRUE(Render->SwapBuffer());
    EXPECT_EQ(Take({"Reset"}), (Lines{"Reset 1280x720 A8R8G8B8 windowed=1 -> Ok"}));
}

TEST_F(RenderPC, LostFullScreenFallsBackToAWindowUntilTheFocusReturns)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    // Permits the reset into a window. The next test shows the permission being withdrawn after
    // two failures.
    Render->AllowDeviceReset(true);
    Dev().PresentResult.Queue = {Result::DeviceLost};
    Dev().CooperativeLevel.Queue = {Result::DeviceLost};
    Sys->Focus = false;
    Take();
    const Lines watched{"TestCooperativeLevel", "Reset", "Present", "ConfineCursor"};

    EXPECT_FALSE(Render->SwapBuffer());
    // The full-screen size is kept and only the windowed flag changes. The swap still returns
    // false because its own Present failed, although the device is usable again.
    EXPECT_EQ(Take(watched), (Lines{"Present -> DeviceLost", "TestCooperativeLevel -> DeviceLost",
                                    "Reset 1920x1080 A8R8G8B8 windowed=1 -> Ok", "ConfineCursor"}));
    EXPECT_TRUE(VELMOR::WindowedFallbackFlag);
    EXPECT_FALSE(Render->IsDeviceLost());
    // The stored parameters go on asking for full screen, so the return needs no separate copy of
    // the old mode.
    EXPECT_FALSE(Render->GetPresentParameters().Windowed);

    // Frames go on in the window while it has no focus.
    EXPECT_TRUE(Render->SwapBuffer());
    EXPECT_EQ(Take(watched), (Lines{"Present -> Ok"}));

    // With the focus back, the next swap resets to full screen.
    Sys->Focus = true;
    EXPECT_TRUE(Render->SwapBuffer());
    // The device is healthy here, and the Reset is sent only to leave the fallback. It comes
    // before Present, so this frame is already shown full screen.
    EXPECT_EQ(Take(watched), (Lines{"TestCooperativeLevel -> Ok", "Reset 1920x1080 A8R8G8B8 windowed=0 -> Ok",
                                    "ConfineCursor", "Present -> Ok"}));
    EXPECT_FALSE(VELMOR::WindowedFallbackFlag);
    EXPECT_FALSE(VELMOR::RenderDeviceLostFlag);
}

TEST_F(RenderPC, FallbackThatFailsTwiceIsNotTriedAgain)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
    Render->AllowDeviceReset(true);
    Dev().PresentResult.Queue = {Result::DeviceLost};
    Dev().CooperativeLevel.Default = Result::DeviceLost;
    // Both failures are used up by one swap, which tries the fallback a second time at once.
    Dev().ResetResult.Queue = {Result::InvalidCall, Result::InvalidCall};
    Take();
    EXPECT_FALSE(Render->SwapBuffer());
    EXPECT_EQ(Take({"Reset"}), (Lines{"Reset 1920x1080 A8R8G8B8 windowed=1 -> InvalidCall",
                                      "Reset 1920x1080 A8R8G8B8 windowed=1 -> InvalidCall"}));
    EXPECT_FALSE(VELMOR::WindowedFallbackFlag);
    EXPECT_FALSE(Render->GetPresentParameters().Windowed);
    // With the permission gone, the swap below sends no Reset, which keeps a device that refuses
    // the window from being reset on every frame.
    EXPECT_EQ(Render->GetStateCache().AllowReset, 0);
    EXPECT_FALSE(Render->SwapBuffer());
    EXPECT_TRUE(Take({"Reset"}).empty());
}

TEST_F(RenderPC, LaterStagesAreCalledAtTheirPlaces)
{
    RecordingHooks hooks;
    hooks.Log = Sys->Log.get();
    // The hooks go in before the display exists, so the calls made during creation are recorded
    // too.
    Render->SetHooks(hooks.All());
    const Lines watched{"hook", "CreateDevice", "Reset", "Present", "Clear", "BeginScene", "EndScene"};

    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    // The render targets exist before the scene opens and the first clear runs. Shaders are
    // released before they are loaded, even on this first creation.
    EXPECT_EQ(Take(watched),
              (Lines{"CreateDevice 0 Hardware 0x46 1280x720 A8R8G8B8 windowed=1 -> Ok",
                     "hook CreateRenderTargets A8R8G8B8 1280x720", "BeginScene", "Clear 7 0x00000000 1 0",
                     "hook ReleaseShaders", "hook LoadShaders Shaders", "hook CreateOcclusionQueries",
                     "hook CreatePendingReflectionTargets"}));

    // A frame with post-processing on and a target left saved.
    hooks.PostProcess = true;
    hooks.Saved = true;
    // CreateDisplay leaves a scene open. Closing it before the bare Take keeps its EndScene line
    // out of the frame checked below.
    Render->EndScene();
    Take();
    Render->ClearBackBuffer(0xFF000000, true, false);
    // With post-processing on, the clear is held back as flags. The third argument was false, so
    // only the colour target's flag is set.
    EXPECT_EQ(Render->GetPendingClearFlags(), plat::gfx::CLEAR_TARGET);
    EXPECT_TRUE(Render->SwapBuffer());
    // No Clear line appears, as the scene target is asked to clear instead. Queries are ended
    // before Present, and the query set is switched only after Present has succeeded.
    EXPECT_EQ(Take(watched), (Lines{"hook RestoreRenderTarget", "hook BeginSceneTarget depth=main clear=1",
                                    "hook EndOcclusionQuery 0 1 0", "Present -> Ok", "hook SwitchQuerySet"}));

    // A lost device and its reset.
    hooks.PostProcess = false;
    hooks.Saved = false;
    Dev().PresentResult.Queue = {Result::DeviceLost};
    Dev().CooperativeLevel.Queue = {Result::DeviceNotReset};
    EXPECT_FALSE(Render->SwapBuffer());
    // Videos are paused twice: once when the loss is noticed and again in the release. The release
    // has to finish before Reset, since a Direct3D 9 style device refuses a reset while such
    // resources are still held. The restore then builds buffers and queries before the render
    // targets and opens the scene last but for the pending reflection targets.
    EXPECT_EQ(Take(watched),
              (Lines{"hook EndOcclusionQuery 0 1 0", "Present -> DeviceLost", "hook PauseVideos",
                     // the release before the reset
                     "hook ReleaseAuxTarget", "hook ReleaseReflectionTargets", "hook ReleaseVisibilityQuery",
                     "hook PauseVideos", "hook ReleaseVideoTextures", "hook ReleaseRenderTargets",
                     "hook RecreateDynamicBuffers 0", "hook EndOcclusionQuery 0 1 1",
                     "hook ReleaseOcclusionQueries", "Reset 1280x720 A8R8G8B8 windowed=1 -> Ok",
                     // the restore
                     "hook RecreateDynamicBuffers 1", "hook CreateOcclusionQueries", "hook RestoreVideos",
                     "hook CreateRenderTargets A8R8G8B8 1280x720", "BeginScene", "Clear 7 0x00000000 1 0",
                     "hook CreatePendingReflectionTargets"}));
    // Holds its own share of the log, so the lines written by the destructor can still be read
    // once the renderer is gone.
    const std::shared_ptr<plat::gfx::NullCallLog> log = Sys->Log;
    // The renderer is destroyed here and not by the fixture, because its destructor calls the
    // local hooks, which end with this test body.
    Render.reset();
    EXPECT_EQ(Filter(log->Take(), {"hook"}),
              (Lines{"hook PauseVideos", "hook ReleaseVideoTextures", "hook ReleaseRenderTargets",
                     "hook ReleaseShaders", "hook ReleaseAuxTarget", "hook ReleaseReflectionTargets",
                     "hook ReleaseVisibilityQuery", "hook ReleaseOcclusionQueries",
                     "hook RecreateDynamicBuffers 0"}));
}

TEST_F(RenderPC, LetterboxBandsAndViewportAtTheSwap)
{
    RecordingHooks hooks;
    hooks.Log = Sys->Log.get();
    Render->SetHooks(hooks.All());
    struct Case
    {
        uint32_t ScreenW, ScreenH;
        Lines Expected;
    };
    // A band is a centre and half extents in clip space. For 1920x1200 the margin 40 of 800 gives
    // a half height of 0.05 and a centre of 1 - 0.05 = 0.95, so the band covers 0.9 to 1. For
    // 2560x1080, 213.5 / 1707 = 0.1251 in width. A 16:9 screen has no margin and gets no band.
    const Case cases[] = {
        {1920,
         1200,
         {"SetViewport 0 0 1920 1200 0 1", "hook Band 0 0.95 1 0.05", "hook Band 0 -0.95 1 0.05"}},
        {2560,
         1080,
         {"SetViewport 0 0 2560 1080 0 1", "hook Band 0.8749 0 0.1251 1", "hook Band -0.8749 0 0.1251 1"}},
        {1920, 1080, {"SetViewport 0 0 1920 1080 0 1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.ScreenW);
        // Closes the scene of the fixture's first renderer, or of the previous case, before that
        // renderer is destroyed.
        Render->EndScene();
        Render.reset();
        SetUp();
        Render->SetHooks(hooks.All());
        // SetUp has brought a new log, and the hook calls made by CreateDisplay must land in that
        // one.
        hooks.Log = Sys->Log.get();
        Sys->ScreenWidth = c.ScreenW;
        Sys->ScreenHeight = c.ScreenH;
        ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, true, false));
        Take();
        EXPECT_TRUE(Render->SwapBuffer());
        EXPECT_EQ(Take({"SetViewport", "hook Band"}), c.Expected);
    }
    Render.reset(); // before the hooks go
}

TEST_F(RenderPC, ScenesOpenOnceWithTheirDefaultConstants)
{
    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false));
    // Creation leaves a scene open, so without this the first BeginScene below would be refused.
    Render->EndScene();
    Take();
    EXPECT_TRUE(Render->BeginScene());
    EXPECT_FALSE(Render->BeginScene());
    // One BeginScene and one set of constants for two calls: the refused call sends nothing to the
    // device.
    EXPECT_EQ(Take(), (Lines{"BeginScene", "SetVertexShaderConstantF 0 1 [0 0.5 2 1]",
                             "SetVertexShaderConstantF 16 1 [3 0.5 2 1]",
                             "SetVertexShaderConstantF 37 1 [8 0.15 0 0]",
                             "SetPixelShaderConstantF 23 1 [3 0.5 2 1]"}));
    Render->EndScene();
    Render->EndScene();
    // The second EndScene finds no open scene and sends nothing.
    EXPECT_EQ(Take(), (Lines{"EndScene"}));
}

TEST_F(RenderPC, FrameTimerAndItsPeak)
{
    Render->SetCounterSource(&FakeCounter, 1000);
    s_Now = 5000;
    EXPECT_EQ(Render->GetElapsedTime(false, false, false), 0.0f); // sets the mark
    s_Now = 5250;
    // (5250 - 5000) / 1000 = 0.25. This call only looks: the mark stays at 5000, so the next one
    // measures the same 0.25 again and then moves it.
    EXPECT_FLOAT_EQ(Render->GetElapsedTime(true, false, false), 0.25f);
    EXPECT_FLOAT_EQ(Render->GetElapsedTime(true, true, false), 0.25f); // accumulates and moves the mark
    s_Now = 5350;
    // The total of 0.25 gains (5350 - 5250) / 1000 = 0.1.
    EXPECT_FLOAT_EQ(Render->GetElapsedTime(true, true, false), 0.35f);
    s_Now = 5360;
    // Only the 10 ticks since 5350 are left in the total, while the peak keeps the 0.35 reached
    // before.
    EXPECT_FLOAT_EQ(Render->GetElapsedTime(true, true, true), 0.01f); // reset starts the total again
    EXPECT_FLOAT_EQ(Render->GetPeakFrameTime(), 0.35f);

    ASSERT_TRUE(Render->CreateDisplay(1280, 720, 32, 32, false, false)); // clears once: frame 1
    // 59 clears bring the count from 1 to 60, the last frame on which the old peak is still
    // reported.
    for (int frame = 2; frame <= 60; ++frame)
        Render->ClearBackBuffer(0, true, true);
    EXPECT_FLOAT_EQ(Render->GetPeakFrameTime(), 0.35f);
    Render->ClearBackBuffer(0, true, true); // the 61st
    EXPECT_EQ(Render->GetPeakFrameTime(), 0.0f);
}

TEST_F(RenderPC, ConstructionDefaults)
{
    EXPECT_TRUE(Render->IsRacingLineShown());
    EXPECT_TRUE(Render->IsSlipStreamShown());
    Render->ShowRacingLine(false);
    EXPECT_FALSE(Render->IsRacingLineShown());
    const VELMOR::SSceneLight& light = Render->SceneLight;
    // The three parts form a vector of about unit length: 0.349 + 0.539 + 0.112 = 1.0 when squared
    // and added.
    EXPECT_NEAR(light.Direction[0], -0.591f, 0.001f);
    EXPECT_NEAR(light.Direction[1], -0.734f, 0.001f);
    EXPECT_NEAR(light.Direction[2], 0.334f, 0.001f);
    // The fourth component repeats the second.
    EXPECT_EQ(light.Direction[3], light.Direction[1]);
    EXPECT_FLOAT_EQ(light.Ambient[1], 0.18f);
    EXPECT_FLOAT_EQ(light.Color[2], 0.47f);
    EXPECT_FALSE(Render->PrepareForSwap()); // no view
}

TEST_F(RenderPC, DebugShapes)
{
    const VELMOR::SDebugShapeTables& t = Render->GetDebugShapes();
    EXPECT_EQ(t.CubeVertices[0].Color, 0xFFFFFFFFu);
    EXPECT_EQ(t.CubeVertices[8].Color, 0xFF878787u); // group 5 (9, 12, 9, 8) comes last
    EXPECT_EQ(t.CubeVertices[12].Color, 0xFF878787u);
    EXPECT_EQ(t.CubeVertices[4].Color, 0xFFCFCFCFu);  // group 2 after group 1
    EXPECT_EQ(t.CubeVertices[15].Color, 0xFFFFFFFFu); // named by no group
    // Compares X alone: vertex 17 stands at the same X as vertex 1.
    EXPECT_EQ(t.CubeVertices[17].X, t.CubeVertices[1].X);
    EXPECT_NEAR(t.SphereVertices[0].Y, -1.0f, 1e-6f);
    // The sphere is stored in rows of 17 vertices, from y = -1 in row 0 to y = 1 in row 16.
    EXPECT_NEAR(t.SphereVertices[16 * 17].Y, 1.0f, 1e-6f);
    // The last vertex of a row lies on its first, which closes the seam.
    EXPECT_EQ(t.SphereVertices[8 * 17 + 16].X, t.SphereVertices[8 * 17].X);
    EXPECT_EQ(t.SphereVertices[8 * 17].Color, 0xFFE6E6E6u); // z = 1 on the equator: grey 230
    // A row has 16 quads of six indices, so quad (1, 1) is number 17 and starts at index 6 * 17 =
    // 102.
    EXPECT_EQ(t.SphereIndices[6 * 17 + 4], 36);             // quad (i 1, j 1): v + 18 with v = 18
    EXPECT_NEAR(t.CircleVertices[32].X, t.CircleVertices[1].X, 1e-5f);
    EXPECT_EQ(t.CircleIndices[185], 64);
    EXPECT_EQ(t.CylinderVertices[19].Y, 0.5f);
    EXPECT_EQ(t.CylinderIndices[96 + 3], 1);
    EXPECT_EQ(t.CylinderIndices[191], 35);
    // Quad 255 owns vertices 1020 to 1023, and its sixth index names the last of them.
    EXPECT_EQ(t.QuadIndices[6 * 255 + 5], 1023);
    EXPECT_EQ(Render->GetDebugDataA(), t.Scratch);
    EXPECT_EQ(Render->GetDebugDataA() - t.CircleVertices, 34); // the second ring lands in the scratch area
    EXPECT_EQ(Render->GetDebugDataB()[4], 2);
}

TEST(TextureSize, PowersOfTwoFromTwoTo8192)
{
    for (uint32_t size : {2u, 4u, 1024u, 8192u})
        EXPECT_TRUE(VELMOR::IsTextureSizeValid(size)) << size;
    // 1, 16384 and 0x80000000 are powers of two but lie outside the range. 0 matters because the
    // usual bit test, size & (size - 1), would let it through.
    for (uint32_t size : {0u, 1u, 3u, 6u, 1000u, 16384u, 0x80000000u})
        EXPECT_FALSE(VELMOR::IsTextureSizeValid(size)) << size;
}
