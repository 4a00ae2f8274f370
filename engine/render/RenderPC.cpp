/*
 * Takes the graphics device through its whole life: creation, display changes, loss and reset, and
 * each frame from clear to present. CreateDisplay either creates the device or resets the one it
 * has, and both ways end in FinishDisplay, which rebuilds the depth surface and starts a frame.
 * ClearBackBuffer opens the frame; SwapBuffer closes and presents it, and calls CreateDisplay with
 * zero sizes when the device is lost. Videos, targets, queries, shaders and debug shapes are
 * reached through Hooks, where an empty hook gives nothing or a default. Init has to come before
 * the first CreateDisplay, because it supplies the window.
 */
#include "engine/render/RenderPC.h"

#include "engine/kernel/FatalError.h"
#include "engine/render/RenderView.h"
#include "engine/render/Shadow.h"
#include "engine/render/TextureRecord.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace VELMOR
{

// Both flags belong to the process and not to one renderer, so constructing a renderer clears the
// lost flag for every other one too. They are atomic, so another thread can read them without a
// lock.
std::atomic<bool> RenderDeviceLostFlag{false};
std::atomic<bool> WindowedFallbackFlag{false};

namespace
{
using plat::gfx::Result;

constexpr uint32_t BEHAVIOUR_FLAGS = plat::gfx::BEHAVIOUR_HARDWARE_VERTEX_PROCESSING |
                                     plat::gfx::BEHAVIOUR_MULTITHREADED | plat::gfx::BEHAVIOUR_FPU_PRESERVE;

// Counts nanoseconds, which is why the default counter frequency is 1000000000 ticks per second;
// the two must change together. A steady clock does not run backwards, so an interval taken from
// it cannot be negative.
int64_t SteadyCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stored display keeps its two switches as 0 or 1, so the bools are converted before they are
// compared. A single difference is enough to send CreateDisplay on to the device.
bool SameDisplay(const SDisplayParams& d, uint32_t w, uint32_t h, uint32_t bits, uint32_t depthBits,
                 bool fullScreen, bool flag6)
{
    return d.Width == w && d.Height == h && d.ColorBits == bits && d.DepthBits == depthBits &&
           d.FullScreen == (fullScreen ? 1 : 0) && d.Flag6 == (flag6 ? 1 : 0);
}
} // namespace

CRenderPC::CRenderPC(plat::gfx::Backend backend)
    : GfxBackend(backend), ReadCounter(&SteadyCounter), CounterFrequency(1000000000)
{
    RenderDeviceLostFlag = false;
    // There is no device yet, so only the cache can take the starting set here. FinishDisplay
    // calls it again once a device exists.
    ResetStates();
    BuildDebugShapeTables(DebugShapes);
}

CRenderPC::~CRenderPC()
{
    // The order matters: what the device made is let go before the device is deleted, and the
    // device goes before the system that created it. The depth surface is unbound first, while the
    // device can still take the call.
    ReleaseRenderTargets();
    if (Hooks.Videos)
        Hooks.Videos->ReleaseDeviceObjects();
    if (plat::gfx::Device* d = Cache.Device)
    {
        d->SetRenderState(plat::gfx::RenderState::FillMode, plat::gfx::Value(plat::gfx::FillMode::Solid));
        ResetStates();
        ReleaseShaders();
    }
    if (Hooks.Targets)
        Hooks.Targets->ReleaseAuxTarget();
    if (Hooks.Queries)
    {
        Hooks.Queries->ReleaseReflectionTargets();
        Hooks.Queries->ReleaseVisibilityQuery();
        Hooks.Queries->ReleaseOcclusionQueries();
    }
    if (Hooks.Buffers)
        Hooks.Buffers->RecreateDynamicBuffers(false);
    FreeStrip(RacingLine);
    FreeStrip(SlipStream);
    // The shadow maps let go of this renderer with their surfaces.
    if (CShadow* shadow = FindShadow(); shadow && shadow->GetRenderer() == this)
        shadow->Attach(nullptr);
    // The stages' own queries, maps and targets, even while other hooks stand in for them.
    QueryStage.ReleaseReflectionTargets();
    // When the stages are plugged in as the hooks, these calls repeat releases already made above,
    // so the release methods must bear being called twice.
    QueryStage.ReleaseVisibilityQuery();
    QueryStage.ReleaseOcclusionQueries();
    Post.ReleaseRenderTargets();
    Post.ReleaseAuxTarget();
    // Textures, buffer managers and the screen quad go before their device.
    Resources.ReleaseAll();
    // The stage members are destroyed only after this body ends, when the device is already gone.
    // Whatever they hold from the device has to be released above and not in their own
    // destructors.
    delete Cache.Device;
    Cache.Device = nullptr;
    delete GfxSystem;
    GfxSystem = nullptr;
}

bool CRenderPC::Init(const char* shaderFolder, SDL_Window* window)
{
    // A null folder leaves the stored path as it is. A second call keeps the existing system and
    // replaces only the folder and the window.
    if (shaderFolder)
    {
        const size_t length = std::strlen(shaderFolder);
        // The copy below takes the terminating zero with it, so 511 characters is the longest path
        // that fits the 512-byte array.
        if (length >= sizeof ShaderFolder)
            FatalError("ERROR", "ShaderPath Too long");
        std::memcpy(ShaderFolder, shaderFolder, length + 1);
    }
    if (!GfxSystem)
    {
        GfxSystem = plat::gfx::CreateSystem(GfxBackend);
        if (!GfxSystem)
            FatalError("ERROR", "Cannot create d3d render");
    }
    Window = window;
    return true;
}

bool CRenderPC::IsDeviceLost()
{
    // A device running in its fallback window can still be drawn to, so it does not count as lost
    // although the lost flag is still set. SwapBuffer reads the raw flag instead, and so keeps
    // trying to get back to full screen.
    return WindowedFallbackFlag ? false : RenderDeviceLostFlag.load();
}

bool CRenderPC::IsPostProcessEnabled()
{
    return Hooks.Targets && Hooks.Targets->IsPostProcessEnabled();
}

void CRenderPC::UpdateVideos()
{
    if (Hooks.Videos)
        Hooks.Videos->UpdateVideos();
}

SVideo* CRenderPC::OpenVideo(const char* path, int32_t key, float volume)
{
    return Hooks.Videos ? Hooks.Videos->OpenVideo(path, key, volume) : nullptr;
}

void CRenderPC::CloseVideo(SVideo* video)
{
    if (Hooks.Videos)
        Hooks.Videos->CloseVideo(video);
}

void CRenderPC::DrawVideos(uint32_t key, bool doubleStep)
{
    if (Hooks.Videos)
        Hooks.Videos->DrawVideos(key, doubleStep);
}

// The post-processing stage's slots: without it nothing is drawn and every
// texture is null.
void CRenderPC::SetAuxFloat(float value)
{
    if (Hooks.Passes)
        Hooks.Passes->SetAuxFloat(value);
}

bool CRenderPC::GetHighQualityEffects()
{
    return Hooks.Passes && Hooks.Passes->GetHighQualityEffects();
}

// Each use defines one getter that forwards to the hook's method of the same name, or gives null
// without a hook.
#define ZV_PASS_TEXTURE(Name)                                                                                \
    plat::gfx::Texture* CRenderPC::Name()                                                                    \
    {                                                                                                        \
        return Hooks.Passes ? Hooks.Passes->Name() : nullptr;                                                \
    }
ZV_PASS_TEXTURE(GetSceneTexture)
ZV_PASS_TEXTURE(GetBackBufferCopyTexture)
ZV_PASS_TEXTURE(GetGlowTexture)
ZV_PASS_TEXTURE(GetGlowBlurTexture)
ZV_PASS_TEXTURE(GetShadowBufferTexture)
ZV_PASS_TEXTURE(GetBlurredShadowTexture)
#undef ZV_PASS_TEXTURE

void CRenderPC::BlurTexture(plat::gfx::Texture* source, plat::gfx::Texture* target, uint32_t passes)
{
    if (Hooks.Passes)
        Hooks.Passes->BlurTexture(source, target, passes);
}

void CRenderPC::DrawTextureToTarget(plat::gfx::Texture* target, plat::gfx::Texture* source, const float* uv,
                                    float alpha)
{
    if (Hooks.Passes)
        Hooks.Passes->DrawTextureToTarget(target, source, uv, alpha);
}

void CRenderPC::SetSceneTarget(uint32_t a, uint32_t b)
{
    if (Hooks.Passes)
        Hooks.Passes->SetSceneTarget(a, b);
}

void CRenderPC::SetGlowTarget(bool under)
{
    if (Hooks.Passes)
        Hooks.Passes->SetGlowTarget(under);
}

void CRenderPC::SetShadowBufferTarget(bool bind)
{
    if (Hooks.Passes)
        Hooks.Passes->SetShadowBufferTarget(bind);
}

plat::gfx::Texture* CRenderPC::GetSlotTexture(uint32_t slot)
{
    // The count is taken from the array itself, so a slot past its end gives null just as an empty
    // slot does.
    constexpr uint32_t count = sizeof Resources.TextureSlots / sizeof Resources.TextureSlots[0];
    const STextureRecord* record = slot < count ? Resources.TextureSlots[slot] : nullptr;
    return record ? record->Texture : nullptr;
}

// The post-processing parameters: the stage's, else its starting values.
void CRenderPC::GetEnvironmentParams(float* vector, float* floats)
{
    if (Hooks.Params)
        return Hooks.Params->GetEnvironmentParams(vector, floats);
    // The five defaults lie in one array: the first three fill the vector and the last two the
    // floats. The caller must give room for three and two values.
    for (int i = 0; i < 3; ++i)
        vector[i] = POST_ENVIRONMENT_DEFAULTS[i];
    floats[0] = POST_ENVIRONMENT_DEFAULTS[3];
    floats[1] = POST_ENVIRONMENT_DEFAULTS[4];
}

void CRenderPC::GetTintParams(float& t0, float& t1, float& m1, float& m2)
{
    if (Hooks.Params)
        return Hooks.Params->GetTintParams(t0, t1, m1, m2);
    t0 = POST_TINT_DEFAULTS[0];
    t1 = POST_TINT_DEFAULTS[1];
    // Index 2 is passed over: this getter hands out four values, and m1 starts at index 3.
    m1 = POST_TINT_DEFAULTS[3];
    m2 = POST_TINT_DEFAULTS[4];
}

void CRenderPC::GetShadowQuadParams(float& q1, float& q2, float* opacity)
{
    if (Hooks.Params)
        return Hooks.Params->GetShadowQuadParams(q1, q2, opacity);
    q1 = POST_SHADOW_QUAD_DEFAULTS[0];
    q2 = POST_SHADOW_QUAD_DEFAULTS[1];
    if (opacity)
        *opacity = POST_SHADOW_QUAD_DEFAULTS[2];
}

// Queries and reflection maps, through the hooks (tests stand in for the stage).
void CRenderPC::BeginOcclusionQuery(SModel* key, SMeshPart* value)
{
    if (Hooks.Queries)
        Hooks.Queries->BeginOcclusionQuery(key, value);
}

void CRenderPC::EndOcclusionQuery(bool end, bool collect, bool wait)
{
    if (Hooks.Queries)
        Hooks.Queries->EndOcclusionQuery(end, collect, wait);
}

void CRenderPC::BindReflectionTextures(uint32_t samplerA, uint32_t samplerB)
{
    if (Hooks.Queries)
        Hooks.Queries->BindReflectionTextures(samplerA, samplerB);
}

void CRenderPC::BindShadowMaps(const SMatrix44& world, int32_t mapIndex)
{
    if (Hooks.Shadow)
        Hooks.Shadow->BindShadowMaps(world, mapIndex);
}

const SMatrix44* CRenderPC::GetShadowMapMatrix()
{
    return Hooks.Shadow ? Hooks.Shadow->GetCurrentMapMatrix() : nullptr;
}

void CRenderPC::AllowDeviceReset(bool allow)
{
    // This gates only the windowed fallback in ResetDevice; a normal reset goes ahead without it.
    Cache.AllowReset = allow ? 1 : 0;
}

void CRenderPC::SetCounterSource(CounterSource read, int64_t frequency)
{
    ReadCounter = read ? read : &SteadyCounter;
    // A frequency of zero or less becomes 1, which keeps the division in GetElapsedTime defined.
    CounterFrequency = read ? (frequency > 0 ? frequency : 1) : 1000000000;
    // The old mark was counted by another clock, so the interval starts afresh here. Otherwise the
    // next measurement would subtract two unrelated numbers.
    TimerMark = ReadCounter();
}

// The switches combine. Without measure, the mark moves to now and the interval is 0. With measure
// alone, the interval is read but the mark stays, so repeated calls keep growing from the same
// start. With accumulate, the mark moves as well and the interval is added to the total, which
// becomes the result.
float CRenderPC::GetElapsedTime(bool measure, bool accumulate, bool reset)
{
    if (reset)
        TotalTime = 0.0f;
    const int64_t now = ReadCounter();
    float result = 0.0f;
    // With the steady clock, a mark of 5000000000 and a reading of 5016000000 give 16000000 /
    // 1000000000 = 0.016 seconds. The subtraction is done in integers first, because a large clock
    // reading turned into a float would lose its small digits.
    if (measure)
        result = float(double(now - TimerMark) / double(CounterFrequency));
    else
        TimerMark = now;
    if (accumulate)
    {
        TimerMark = now;
        TotalTime += result;
        result = TotalTime;
    }
    if (result > PeakTime)
        PeakTime = result;
    return result;
}

float CRenderPC::GetPeakFrameTime()
{
    return PeakTime;
}

bool CRenderPC::CreateDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                              bool fullScreen, bool flag6)
{
    // Equal parameters return at once, so a repeated call costs no reset. A call with a zero size
    // does not take this way out, and so the restoring call from SwapBuffer reaches the device.
    if (width != 0 && height != 0 &&
        SameDisplay(Display, width, height, colorBits, depthBits, fullScreen, flag6))
        return true;
    if (!Cache.Device)
        return CreateDevice(width, height, colorBits, depthBits, fullScreen, flag6);
    // A display change takes its new size as a first creation does; the
    // all-zero call that restores a lost device keeps the display it had.
    const bool change = width != 0 || height != 0;
    if (change)
        FitDisplay(width, height, colorBits, depthBits, fullScreen, flag6);
    if (!ResetDevice())
    {
        // Forgetting the parameters lets the same change try again.
        if (change)
            Display = SDisplayParams{};
        return false;
    }
    // A restoring call passes 0 depth bits, which leaves the automatic depth format as it was.
    return FinishDisplay(depthBits, false);
}

bool CRenderPC::CreateDevice(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                             bool fullScreen, bool flag6)
{
    using namespace plat::gfx;
    if (!GfxSystem)
    {
        GfxSystem = CreateSystem(GfxBackend);
        if (!GfxSystem)
            FatalError("ERROR", "Cannot create d3d render");
    }
    // FitDisplay sets only some of the fields, so the rest are put to their defaults first.
    PresentParameters = plat::gfx::PresentParameters{};
    FitDisplay(width, height, colorBits, depthBits, fullScreen, flag6);

    DeviceCaps caps;
    // Only the low word is kept as the version, so 0xFFFE0300 becomes 0x0300. If the query fails,
    // both members keep the values they had.
    if (GfxSystem->GetDeviceCaps(0, DeviceType::Hardware, caps))
    {
        VertexShaderVersion = caps.VertexShaderVersion & 0xFFFF;
        PixelShaderVersion = caps.PixelShaderVersion & 0xFFFF;
    }
    if (!Window)
        FatalError("ERROR", "Cannot create display without hwnd initialization");

    // Adapter 0 as a hardware device is the default. The first adapter whose description contains
    // PerfHUD wins over it and is opened as a reference device.
    uint32_t adapter = 0;
    DeviceType type = DeviceType::Hardware;
    for (uint32_t i = 0; i < GfxSystem->GetAdapterCount(); ++i)
    {
        if (std::strstr(GfxSystem->GetAdapterDescription(i), "PerfHUD"))
        {
            adapter = i;
            type = DeviceType::Reference;
            break;
        }
    }
    const uint32_t modes = GfxSystem->GetAdapterModeCount(adapter, Format::X8R8G8B8);
    for (uint32_t i = 0; i < modes; ++i)
    {
        DisplayMode mode;
        GfxSystem->EnumAdapterMode(adapter, Format::X8R8G8B8, i, mode);
    }

    Device* device = nullptr;
    const Result r =
        GfxSystem->CreateDevice(adapter, type, Window, BEHAVIOUR_FLAGS, PresentParameters, &device);
    // An Ok result without a device counts as a failure too. Deleting a null pointer does nothing,
    // so one path serves both cases.
    if (r != Result::Ok || !device)
    {
        delete device;
        // No device is a failure; forgetting the parameters lets the same call try again.
        Display = SDisplayParams{};
        return false;
    }
    Cache.Device = device;
    return FinishDisplay(depthBits, true);
}

// Two sizes come out of this: the back buffer, which covers the window or the screen, and the
// display, which is the picture asked for. Asking for 1280x720 in full screen on a 1920x1080
// screen gives a 1920x1080 back buffer, a 1280x720 display and offsets of (1920 - 1280) / 2 = 320
// and (1080 - 720) / 2 = 180.
void CRenderPC::FitDisplay(uint32_t width, uint32_t height, uint32_t colorBits, uint32_t depthBits,
                           bool fullScreen, bool flag6)
{
    using namespace plat::gfx;
    PresentParameters.Windowed = !fullScreen;
    if (fullScreen)
        PresentParameters.DeviceWindow = Window;
    // Cleared first, because only a full-screen display with a given size computes them below.
    OffsetX = OffsetY = 0;

    uint32_t backWidth = width;
    uint32_t backHeight = height;
    // Both sizes must be zero to mean the window's size; a single zero is taken as given.
    if (width == 0 && height == 0)
    {
        if (!Window)
            FatalError("ERROR", "Cannot create display without hwnd initialization");
        GfxSystem->GetWindowClientSize(Window, backWidth, backHeight);
    }
    else if (fullScreen)
    {
        GfxSystem->GetScreenSize(Window, backWidth, backHeight);
        // Signed, so a screen smaller than the display gives negative offsets rather than huge ones.
        OffsetX = (int32_t(backWidth) - int32_t(width)) / 2;
        OffsetY = (int32_t(backHeight) - int32_t(height)) / 2;
    }
    // A display asked for as "the window's size" takes the back buffer's.
    DisplayWidth = width != 0 || height != 0 ? width : backWidth;
    DisplayHeight = width != 0 || height != 0 ? height : backHeight;
    // The base class is given the back buffer's size, while this class keeps the display's size in
    // its own members.
    CRender::CreateDisplay(backWidth, backHeight, colorBits, depthBits, fullScreen, flag6);

    PresentParameters.BackBufferWidth = backWidth;
    PresentParameters.BackBufferHeight = backHeight;
    PresentParameters.BackBufferFormat = Format::A8R8G8B8;
    PresentParameters.Interval = PresentInterval::One;
    // No automatic depth surface is asked for, because FinishDisplay creates one itself at the
    // display's size.
    PresentParameters.EnableAutoDepthStencil = false;
    PresentParameters.BackBufferCount = 1;
    if (fullScreen)
    {
        // A window keeps the 32-bit format whatever colour depth was asked for; only a full-screen
        // display of 16 bits changes it.
        if (colorBits == 16)
            PresentParameters.BackBufferFormat = Format::R5G6B5;
        PresentParameters.Swap = SwapEffect::Discard;
    }
    else
    {
        PresentParameters.Swap = SwapEffect::Flip;
    }
}

bool CRenderPC::ResetDevice()
{
    plat::gfx::Device* d = Cache.Device;
    // The fallback below needs four things: a device that does not answer Ok, full-screen
    // parameters, permission through AllowReset, and no fallback already in force. In other cases
    // the normal reset further down decides the result.
    const Result level = d->TestCooperativeLevel();
    if (level != Result::Ok && !WindowedFallbackFlag && Cache.AllowReset && !PresentParameters.Windowed)
    {
        ReleaseDeviceTargets();
        PresentParameters.Windowed = true;
        bool reset = d->Reset(PresentParameters) == Result::Ok;
        // The pause follows the first attempt whether or not it worked, and gives a device that
        // was not ready some time before the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!reset)
            reset = d->Reset(PresentParameters) == Result::Ok;
        // Put back on success too. The parameters go on describing the full-screen display, and
        // the next normal reset uses them to return to it.
        PresentParameters.Windowed = false;
        if (reset)
        {
            // The lost flag is left set on this path. SwapBuffer sees it and asks for a normal
            // reset once the window has the keyboard focus.
            WindowedFallbackFlag = true;
            RestoreAfterReset();
            return true;
        }
        // Keeps the fallback from being tried again at each swap, until AllowDeviceReset permits
        // it.
        Cache.AllowReset = 0;
    }
    if (level != Result::Ok && level != Result::DeviceNotReset)
        return false; // lost and not resettable yet, or an answer we cannot act on
    // After a failed fallback this runs for the second time, so the releases must cope with having
    // nothing left to release.
    ReleaseDeviceTargets();
    // The windowed flag stays as the display was created, so a window keeps its window.
    if (d->Reset(PresentParameters) != Result::Ok)
        return false;
    RenderDeviceLostFlag = false;
    WindowedFallbackFlag = false;
    RestoreAfterReset();
    return true;
}

void CRenderPC::RestoreAfterReset()
{
    // BeginScene refuses while this is set, so a stale value would block the next scene.
    Cache.SceneOpen = 0; // a reset ends any scene
    if (Hooks.Buffers)
        Hooks.Buffers->RecreateDynamicBuffers(true);
    // No slot or format has the number -1, so the next selection cannot be taken for one the
    // device already holds.
    Cache.VertexShaderSlot = -1;
    Cache.DeclarationFormat = -1;
    Cache.DepthBias = 0; // a reset puts the device's bias back to 0
    ResetStates();
    // ReleaseDeviceTargets dropped the queries before the reset. They are made again here because
    // FinishDisplay does so only for a new device.
    if (Hooks.Queries)
        Hooks.Queries->CreateOcclusionQueries();
    if (Hooks.Videos)
        Hooks.Videos->RestoreAfterReset();
    // The shadow maps may be attached to another renderer, so they are touched only while this one
    // holds them.
    if (CShadow* shadow = FindShadow(); shadow && shadow->GetRenderer() == this)
        shadow->RestoreSurfaces();
    GfxSystem->ConfineCursor(Window);
}

bool CRenderPC::FinishDisplay(uint32_t depthBits, bool firstCreation)
{
    using namespace plat::gfx;
    Device* d = Cache.Device;
    ResetStates();
    if (depthBits == 16)
        PresentParameters.AutoDepthStencilFormat = Format::D16;
    SafeRelease(MainDepthSurface);
    // The surface takes the display's size, not the back buffer's, and has 24 depth bits and 8
    // stencil bits whatever depthBits says. A failure leaves the pointer null, and the display
    // still counts as finished.
    if (d->CreateDepthStencilSurface(DisplayWidth, DisplayHeight, Format::D24S8, false, &MainDepthSurface) !=
        Result::Ok)
        MainDepthSurface = nullptr;
    // Forgetting the bound surface makes the clear below bind the new one, even if it was given
    // the old one's address.
    CurrentDepthSurface = nullptr;
    if (Hooks.Targets && !Hooks.Targets->HasSceneTarget())
    {
        Format format = PresentParameters.BackBufferFormat;
        Surface* back = nullptr;
        if (d->GetBackBuffer(&back) == Result::Ok && back)
        {
            // The real buffer's format is preferred to the one asked for. The reference from
            // GetBackBuffer is given back as soon as the format is read.
            format = back->GetDesc().PixelFormat;
            back->Release();
        }
        Hooks.Targets->CreateRenderTargets(format, DisplayWidth, DisplayHeight);
    }
    // Comes after the depth surface and the scene target, because it binds the one or begins
    // drawing into the other.
    ClearBackBuffer(0, true, true);
    if (firstCreation)
    {
        // A reset skips this block: the shaders stay loaded through it, and RestoreAfterReset has
        // already made the queries again.
        ReleaseShaders();
        if (Hooks.Shaders)
            Hooks.Shaders->LoadShaders(ShaderFolder);
        if (Hooks.Queries)
            Hooks.Queries->CreateOcclusionQueries();
    }
    if (Hooks.Queries)
        Hooks.Queries->CreatePendingReflectionTargets();
    return true;
}

void CRenderPC::ReleaseDeviceTargets()
{
    if (Hooks.Targets)
        Hooks.Targets->ReleaseAuxTarget();
    if (Hooks.Queries)
    {
        Hooks.Queries->ReleaseReflectionTargets();
        Hooks.Queries->ReleaseVisibilityQuery();
    }
    if (CShadow* shadow = FindShadow(); shadow && shadow->GetRenderer() == this)
        shadow->ReleaseSurfaces();
    ReleaseRenderTargets();
    if (Hooks.Buffers)
        Hooks.Buffers->RecreateDynamicBuffers(false);
    if (Hooks.Queries)
    {
        // With end false, collect true and wait true, the outstanding results are fetched before
        // the queries are released, since they would be lost with them.
        Hooks.Queries->EndOcclusionQuery(false, true, true);
        Hooks.Queries->ReleaseOcclusionQueries();
    }
}

void CRenderPC::ReleaseRenderTargets()
{
    if (Hooks.Videos)
    {
        // The videos pause before their textures go, and the depth surface is unbound below before
        // it is released, so that nothing goes on using a freed object.
        Hooks.Videos->PauseForDevice();
        Hooks.Videos->ReleaseTextures();
    }
    if (Cache.Device)
        Cache.Device->SetDepthStencilSurface(nullptr);
    CurrentDepthSurface = nullptr;
    if (Hooks.Targets)
        Hooks.Targets->ReleaseRenderTargets();
    plat::gfx::SafeRelease(MainDepthSurface);
}

void CRenderPC::ReleaseShaders()
{
    if (Hooks.Shaders)
        Hooks.Shaders->ReleaseShaders();
}

bool CRenderPC::BeginScene()
{
    plat::gfx::Device* d = Cache.Device;
    // A scene that is already open also gives false, so a false result is not in itself an error.
    if (Cache.SceneOpen || !d)
        return false;
    if (d->BeginScene() != Result::Ok)
        return false;
    // Each array fills one register of four floats: vertex registers 0, 16 and 37 and pixel
    // register 23. They are sent with each scene that opens, so values written over them in
    // between do not carry on.
    static const float VS0[4] = {0.0f, 0.5f, 2.0f, 1.0f};
    static const float VS16[4] = {3.0f, 0.5f, 2.0f, 1.0f};
    static const float VS37[4] = {8.0f, 0.15f, 0.0f, 0.0f};
    static const float PS23[4] = {3.0f, 0.5f, 2.0f, 1.0f};
    d->SetVertexShaderConstantF(0, VS0, 1);
    d->SetVertexShaderConstantF(16, VS16, 1);
    d->SetVertexShaderConstantF(37, VS37, 1);
    d->SetPixelShaderConstantF(23, PS23, 1);
    Cache.SceneOpen = 1;
    return true;
}

void CRenderPC::EndScene()
{
    if (Cache.SceneOpen && Cache.Device)
        Cache.Device->EndScene();
    // Cleared even without a device, so that a later BeginScene is not refused.
    Cache.SceneOpen = 0;
}

void CRenderPC::ClearBackBuffer(uint32_t argb, bool clearTarget, bool clearDepth)
{
    plat::gfx::Device* d = Cache.Device;
    if (!d || IsDeviceLost())
        return;
    d->BeginEvent(0, "ClearBackBuffer");
    // The peak is held over 61 clears: the counter goes back to 0 on the clear that takes it past
    // 60.
    if (++FramesSincePeak > 60)
    {
        FramesSincePeak = 0;
        PeakTime = 0.0f;
    }
    // A render target saved by earlier drawing is put back first; otherwise the clear would go to
    // whatever stands in its place.
    if (Hooks.Targets && Hooks.Targets->HasSavedRenderTarget())
        Hooks.Targets->RestoreRenderTarget();
    // Recorded before the branch, because the scene target's hook is given only part of the clear
    // and finds the rest through the pending getters.
    PendingClearFlags = 0;
    PendingClearColor = argb;
    if (clearTarget)
        PendingClearFlags |= plat::gfx::CLEAR_TARGET;
    if (clearDepth)
        PendingClearFlags |= plat::gfx::CLEAR_ZBUFFER | plat::gfx::CLEAR_STENCIL;
    if (Hooks.Targets && Hooks.Targets->IsPostProcessEnabled())
    {
        Hooks.Targets->BeginSceneTarget(MainDepthSurface, clearTarget);
    }
    else
    {
        // Drawing straight into the back buffer tests against the main depth
        // surface; the scene target binds it itself.
        if (CurrentDepthSurface != MainDepthSurface)
        {
            d->SetDepthStencilSurface(MainDepthSurface);
            CurrentDepthSurface = MainDepthSurface;
        }
        BeginScene();
        // With neither part asked for, the scene is opened but nothing is cleared. Depth is
        // cleared to 1.0 and stencil to 0.
        if (PendingClearFlags)
            d->Clear(PendingClearFlags, argb, 1.0f, 0);
    }
    d->EndEvent();
}

bool CRenderPC::SwapBuffer()
{
    plat::gfx::Device* d = Cache.Device;
    if (!d)
        return false;
    // This reads the raw flag, so the fallback window comes through here too. With the keyboard
    // focus a reset is tried. Without it, a fallback window goes on presenting, while any other
    // lost display stops here.
    if (RenderDeviceLostFlag)
    {
        if (GfxSystem->HasKeyboardFocus(Window))
            CreateDisplay(0, 0, 0, 0, false, false);
        else if (!WindowedFallbackFlag)
            return false;
    }

    const float w = float(DisplayWidth);
    const float h = float(DisplayHeight);
    float wideW = w, wideH = h, marginX = 0.0f, marginY = 0.0f;
    ComputeLetterbox(wideW, wideH, marginX, marginY);
    // The bands lie outside the picture, so the viewport has to cover the whole back buffer.
    d->SetViewport(plat::gfx::Viewport{0, 0, PresentParameters.BackBufferWidth,
                                       PresentParameters.BackBufferHeight, 0.0f, 1.0f});
    // The bands are drawn through the post-processing's target copy.
    if (Hooks.Targets && wideW > 0.0f && wideH > 0.0f)
    {
        // For a 1280x720 display in a 1920x1200 back buffer, wideH is 800, so by is (800 - 720) *
        // 0.5 / 800 = 0.05 and sx is 1. The two bands are then drawn at 0.95 and -0.95. A display
        // with the buffer's own proportions gives 0 for both bx and by, and no band is drawn.
        const float sx = w / wideW;
        const float sy = h / wideH;
        const float bx = (wideW - w) * 0.5f / wideW;
        const float by = (wideH - h) * 0.5f / wideH;
        if (by > 0.0f)
        {
            SetBlendMode(0x2008, 0);
            Hooks.Targets->DrawLetterboxBand(0.0f, 1.0f - by, sx, by);
            Hooks.Targets->DrawLetterboxBand(0.0f, by - 1.0f, sx, by);
        }
        else if (bx > 0.0f)
        {
            SetBlendMode(0x2008, 0);
            Hooks.Targets->DrawLetterboxBand(1.0f - bx, 0.0f, bx, sy);
            Hooks.Targets->DrawLetterboxBand(bx - 1.0f, 0.0f, bx, sy);
        }
    }

    d->BeginEvent(0, "SwapBuffer");
    // The bands above need the scene open, and Present needs it closed, so it ends between them.
    EndScene();
    // Picks up results that are ready without waiting for the others, so the swap is not held up.
    if (Hooks.Queries)
        Hooks.Queries->EndOcclusionQuery(false, true, false);
    const Result presented = d->Present();
    if (presented == Result::DeviceLost || presented == Result::DriverInternalError)
        RenderDeviceLostFlag = true;
    // This frame was not shown. A reset is tried at once instead of at the next swap, but the
    // answer is false even if it works.
    if (IsDeviceLost())
    {
        if (Hooks.Videos)
            Hooks.Videos->PauseForDevice();
        // Closes the SwapBuffer event before the failure marker opens, so that each event begun is
        // also ended.
        d->EndEvent();
        d->BeginEvent(0, "FailedPresent");
        d->EndEvent();
        CreateDisplay(0, 0, 0, 0, false, false);
        return false;
    }
    // Only a frame that gets this far is counted and switches the query set; a lost one leaves
    // both as they were.
    ++PresentedFrames;
    if (Hooks.Queries)
        Hooks.Queries->SwitchQuerySet();
    d->EndEvent();
    return true;
}

void CRenderPC::GetBackBufferSize(float& width, float& height, float& aspect)
{
    width = float(PresentParameters.BackBufferWidth);
    height = float(PresentParameters.BackBufferHeight);
    // The aspect is fixed at 16:9 and not computed from the buffer, so 1920x1200 also reports
    // about 1.78.
    aspect = 16.0f / 9.0f;
}

void CRenderPC::ComputeLetterbox(float& width, float& height, float& marginX, float& marginY)
{
    marginX = 0.0f;
    marginY = 0.0f;
    const float backW = float(PresentParameters.BackBufferWidth);
    const float backH = float(PresentParameters.BackBufferHeight);
    // No back buffer (or no picture) to fit: nothing changes.
    if (backW <= 0.0f || backH <= 0.0f || width <= 0.0f || height <= 0.0f)
        return;
    // These are the scales at which each side would fill the back buffer. The smaller one limits
    // the picture, and the other side is the one that gets extended.
    const float ey = backH / height;
    const float ex = backW / width;
    if (ey < ex)
    {
        // Taking off a half before rounding up gives the nearest whole number. For 1280x720 in
        // 2560x1080, ey is 1.5 and ex is 2, so 1280 / 0.75 = 1706.67 becomes 1707 and marginX is
        // 213.5.
        const float wide = std::ceil(width / (ey / ex) - 0.5f);
        marginX = std::fabs(width - wide) * 0.5f;
        width = wide;
    }
    else
    {
        // For 1280x720 in 1920x1200, ex is 1.5 and ey about 1.667, so 720 / 0.9 gives 800 and
        // marginY is (720 - 800) / 2 = -40. This margin keeps its sign, while marginX is made
        // positive.
        const float tall = std::ceil(height / (ex / ey) - 0.5f);
        marginY = (height - tall) * 0.5f;
        height = tall;
    }
}

uint32_t CRenderPC::GetDisplayWidth(float* offsetX)
{
    if (offsetX)
        *offsetX = float(OffsetX);
    return DisplayWidth;
}

uint32_t CRenderPC::GetDisplayHeight(float* offsetY)
{
    if (offsetY)
        *offsetY = float(OffsetY);
    return DisplayHeight;
}

void CRenderPC::ApplyAmbientColor()
{
    if (!Cache.Device)
        return;
    // The intensity is multiplied in before the upload and the fourth component is always 1, so
    // the shader does not receive the intensity itself. A colour of 0.5 at intensity 0.4 arrives
    // as 0.2.
    const float k = AmbientIntensity;
    const float c[4] = {AmbientColor[0] * k, AmbientColor[1] * k, AmbientColor[2] * k, 1.0f};
    Cache.Device->SetPixelShaderConstantF(27, c, 1);
}

} // namespace VELMOR

namespace VELMOR
{

CRenderView* CRenderPC::CreateView(const SViewCamera* camera, uint8_t clamp)
{
    CRenderView* view = CRender::CreateView(camera, clamp);
    // The display's size stands in until there is a window whose client area can be asked for.
    uint32_t clientWidth = DisplayWidth, clientHeight = DisplayHeight;
    if (Window && GfxSystem)
        GfxSystem->GetWindowClientSize(Window, clientWidth, clientHeight);
    SViewCamera& c = view->Camera;
    if (!camera)
    {
        c.FarPlane = 1000.0f;
        c.NearPlane = 0.1f;
        c.Value0 = 1000000.0f;
        c.Value1 = 1000.0f;
        // Only the low byte of the flags is cleared: 0x1234 becomes 0x1200.
        c.Flags &= ~0xFFu;
        c.ViewportX = c.ViewportY = 0.0f;
        c.ViewportWidth = float(clientWidth);
        c.ViewportHeight = float(clientHeight);
    }
    // Only the width and height are limited; the position stays as it was given.
    if (clamp)
    {
        if (c.ViewportWidth > float(clientWidth))
            c.ViewportWidth = float(clientWidth);
        if (c.ViewportHeight > float(clientHeight))
            c.ViewportHeight = float(clientHeight);
    }
    return view;
}

void CRenderPC::DrawLine(CRenderView* view, const SDebugVertex* vertices, uint32_t lineCount)
{
    if (Hooks.Debug)
        Hooks.Debug->DrawLine(view, vertices, lineCount);
}

void CRenderPC::DrawGraphs()
{
    if (Hooks.Debug)
        Hooks.Debug->DrawGraphs();
}

void CRenderPC::DrawSphere(CRenderView* view, const float* centre, const float* radii, uint32_t colour,
                           bool wireframe, const SMatrix44* matrix, const float* offset)
{
    if (Hooks.Debug)
        Hooks.Debug->DrawSphere(view, centre, radii, colour, wireframe, matrix, offset);
}

} // namespace VELMOR
