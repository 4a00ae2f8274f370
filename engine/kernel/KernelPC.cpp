/*
 * Runs the program on Linux: Init opens the window, starts the clock and brings up the renderer
 * and 2D layer, and Run then loops until a quit message or an end condition. Each pass takes at
 * most one message, serves entity registrations, runs the frames that are due and, if there were
 * any, draws once. RunFrames and MeasureFrameRate work from the single CurrentTime taken in that
 * pass, so they agree on the time. DeviceLost, refreshed after each swap, decides whether the next
 * pass updates entities and whether it sleeps. Init must come before Run, which relies on its
 * window and timing values.
 */
#include "engine/kernel/Entity.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelInput.h"
#include "engine/kernel/KernelSeams.h"
#include "platform/os/Clock.h"
#include "platform/os/Path.h"
#include "platform/os/Window.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

// Copy of the kernel's own DeviceLost for other threads; DisplayFrame stores it right after the
// swap.
std::atomic<bool> DeviceLostFlag{false};

namespace VMRKERNEL
{
namespace
{

using plat::os::SMessage;

constexpr uint32_t HGE_VERSION = 0x180;
constexpr int32_t HGE_STATE_BILINEAR = 3;
constexpr int32_t HGE_STATE_CANVAS_WIDTH = 17;
constexpr int32_t HGE_STATE_CANVAS_HEIGHT = 18;
constexpr int32_t HGE_STATE_COLOUR_DEPTH = 19;
constexpr int32_t HGE_STATE_MARGIN_X = 45;
constexpr int32_t HGE_STATE_MARGIN_Y = 46;
constexpr int32_t HGE_STATE_BACK_BUFFER_WIDTH = 47;
constexpr int32_t HGE_STATE_BACK_BUFFER_HEIGHT = 48;
// Limits catching up: after a stall of ten frame periods two frames run and the other eight are
// dropped.
constexpr uint32_t MAX_FRAMES_PER_PASS = 2;
constexpr uint32_t LOST_DEVICE_SLEEP_MS = 50;

// The title is kept as 16-bit text; the window and the log want UTF-8.
std::string ToUtf8(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
    {
        // Below 0x80 a unit is one byte, below 0x800 two, otherwise three; 0xE9, for example,
        // becomes C3 A9.
        const uint32_t c = *text;
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
        {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
        else
        {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Walks the entities in key order for a once-per-frame slot.
template <class Slot> void ForEachEntity(const CSortedMap& entities, Slot slot)
{
    // The count is read again at each position, so the walk stays within the map even if a slot
    // shrinks it.
    for (uint32_t pos = 0; pos < entities.GetCount(); ++pos)
    {
        if (CEntity* entity = entities.ValueAtAs<CEntity>(pos))
            slot(*entity);
    }
}

} // namespace

CKernelPC::CKernelPC() = default;

CKernelPC::~CKernelPC()
{
    // The interface goes back through the layer that created it, and before the window is deleted.
    if (Hge)
    {
        if (IKernel2D* layer = GetKernel2D())
            layer->ReleaseHge(Hge);
        Hge = nullptr;
    }
    delete MainWindow;
    MainWindow = nullptr;
}

void CKernelPC::Log(const char* format, ...)
{
    if (!LogFileName[0])
        return;
    // Longer text is cut to 255 characters by vsnprintf, which also terminates it.
    char line[LOG_LINE_LENGTH + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::string host;
    if (!plat::os::ResolvePath(LogFileName, plat::os::PathOrigin::Program, host))
        return;
    // Opening and closing the file for each line hands the text to the system at once, so earlier
    // lines survive if the process dies.
    FILE* f = std::fopen(host.c_str(), "a");
    if (!f)
        return;
    std::fputs(line, f);
    std::fputs("\n", f);
    std::fclose(f);
}

void CKernelPC::SetFps(uint32_t fps)
{
    // A rate of 0 would make every frame period and frame time divide by zero.
    if (fps)
        TargetFps = fps;
}

void* CKernelPC::GetWindowHandle()
{
    return MainWindow ? MainWindow->GetSdlWindow() : nullptr;
}

HGE* CKernelPC::GetHge()
{
    return Hge;
}

void CKernelPC::SetKeyCallback(KernelKeyCallback callback)
{
    KeyCallback = callback;
}

void CKernelPC::SetMessageHook(KernelMessageHook hook)
{
    MessageHook = hook;
}

bool CKernelPC::Init()
{
    SetFps(60);
    const std::string title = ToUtf8(Title);
    Log("vmrKernel Started..\n");
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    Log("Date: %02d.%02d.%d, %02d:%02d:%02d\n", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
        local.tm_hour, local.tm_min, local.tm_sec);
    Log("Application: %s", title.c_str());
    utsname os = {};
    if (uname(&os) == 0)
        Log("OS: %s %s", os.sysname, os.release);
    struct sysinfo memory = {};
    if (sysinfo(&memory) == 0)
        Log("Memory: %lluK total, %lluK free\n", (unsigned long long)memory.totalram * memory.mem_unit / 1024,
            (unsigned long long)memory.freeram * memory.mem_unit / 1024);

    if (CreateWindowFlag)
    {
        plat::os::SWindowDesc desc;
        desc.Title = title.c_str();
        desc.Width = Width;
        desc.Height = Height;
        desc.FullScreen = !Windowed;
        MainWindow = plat::os::Window::Create(desc);
        // ReportError returns false, so Init stops here, before any timing value or subsystem is
        // set up.
        if (!MainWindow)
            return ReportError("Can't create window");
        MainWindow->Show();
    }

    SetRandomSeed(plat::os::QueryMilliseconds());

    Frequency = plat::os::QueryFrequency();
    HasPerformanceCounter = true;
    // Whole ticks per frame: a counter of 1000000000 ticks per second at 60 frames gives 16666666.
    TicksPerFrame = Frequency / TargetFps;
    StartTime = plat::os::QueryCounter();
    LastFrameTime = StartTime;
    CurrentTime = StartTime;
    // The first measurement comes one second in; until then the target rate
    // stands for the measured one, so the camera step is sound from the start.
    NextMeasureTime = StartTime + Frequency;
    MeasuredFps = float(TargetFps);
    FramesDrawn = 0;
    // At 60 frames per second with two substeps a step lasts 1/120 second; a SubSteps of 0 counts
    // as 1 to keep the division valid.
    FixedStep = (1.0f / float(TargetFps)) / float(SubSteps ? SubSteps : 1);

    // The renderer comes first because Start2DLayer asks it for the back buffer size, the
    // letterbox and the device.
    if (EntityMode)
        StartRenderer();
    Start2DLayer();
    // An unset or empty variable leaves the test control closed. A FIFO that fails to open is only
    // reported on stderr, and Init still succeeds.
    if (const char* fifo = std::getenv(CTestControl::ENVIRONMENT_NAME); fifo && *fifo)
    {
        if (!TestControl.Open(fifo))
            std::fprintf(stderr, "ZV_TEST error: %s names no FIFO that can be read\n",
                         CTestControl::ENVIRONMENT_NAME);
    }
    return true;
}

void CKernelPC::StartRenderer()
{
    // Renderer, world and camera are each optional here: a null one skips its own part, and
    // without a renderer the configured Width and Height size the view.
    IKernelRender* render = GetKernelRender();
    if (render)
    {
        render->CreateRenderer(".\\Shaders", GetWindowHandle());
        render->CreateDisplay(uint32_t(Width), uint32_t(Height), 32, 32, !Windowed, false);
    }
    if (IKernelWorld* world = GetKernelWorld())
    {
        world->EnsureWorld();
        const float w = render ? float(render->GetDisplayWidth()) : float(Width);
        const float h = render ? float(render->GetDisplayHeight()) : float(Height);
        // The aspect ratio falls back to 1 when the height is 0; 1024 by 768 gives about 1.33.
        MainView = world->CreateMainView(0.0f, 0.0f, w, h, h > 0.0f ? w / h : 1.0f, 3.0f, 5000.0f);
    }
    if (render)
    {
        float direction[3] = {-0.707f, -0.907107f, 0.4f};
        // The raw direction is about 1.22 long, so it is divided by its length to hand over a unit
        // vector.
        const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                       direction[2] * direction[2]);
        for (float& d : direction)
            d /= length;
        const float colour[3] = {0.8f, 0.8f, 0.8f};
        const float ambient[3] = {0.5f, 0.5f, 0.5f};
        render->SetSceneLight(direction, colour, ambient);
    }
    // The camera is attached last because it needs the view made above.
    if (IKernelCamera* camera = GetKernelCamera(); camera && MainView)
        camera->Attach(MainView);
}

void CKernelPC::Start2DLayer()
{
    IKernel2D* layer = GetKernel2D();
    if (!layer)
        return;
    Hge = layer->CreateHgeInterface(HGE_VERSION);
    if (!Hge)
        return;
    IKernelRender* render = GetKernelRender();
    if (render)
    {
        float backWidth = 0.0f, backHeight = 0.0f, aspect = 0.0f;
        render->GetBackBufferSize(&backWidth, &backHeight, &aspect);
        layer->SetHgeStateInt(Hge, HGE_STATE_BACK_BUFFER_WIDTH, int32_t(backWidth));
        layer->SetHgeStateInt(Hge, HGE_STATE_BACK_BUFFER_HEIGHT, int32_t(backHeight));
        // The window size goes in as the starting canvas size; ComputeLetterbox receives pointers
        // and may change it along with the margins.
        float canvasWidth = float(Width), canvasHeight = float(Height), marginX = 0.0f, marginY = 0.0f;
        render->ComputeLetterbox(&canvasWidth, &canvasHeight, &marginX, &marginY);
        layer->SetHgeStateInt(Hge, HGE_STATE_CANVAS_WIDTH, int32_t(canvasWidth));
        layer->SetHgeStateInt(Hge, HGE_STATE_CANVAS_HEIGHT, int32_t(canvasHeight));
        layer->SetHgeStateInt(Hge, HGE_STATE_MARGIN_X, int32_t(marginX));
        layer->SetHgeStateInt(Hge, HGE_STATE_MARGIN_Y, int32_t(marginY));
    }
    layer->SetHgeStateInt(Hge, HGE_STATE_COLOUR_DEPTH, 32);
    // Depth is set by now, and with a renderer the sizes and margins too. Without a renderer those
    // four sizes and margins are left unset and the device passed is null.
    layer->InitiateHge(Hge, render ? render->GetDevice() : nullptr);
    layer->SetHgeStateBool(Hge, HGE_STATE_BILINEAR, true);
}

bool CKernelPC::Run()
{
    if (CreateWindowFlag && !MainWindow)
    {
        static const char NO_INIT[] = "Init wasn't called";
        Log("%s", NO_INIT);
        std::snprintf(LastError, sizeof(LastError), "%s", NO_INIT);
        return false;
    }
    if (!EntityMode && !FrameFunc)
        return ReportError("No frame function defined");

    Running = true;
    // Requests already waiting are served first, so those entities take part in the Init and Start
    // walks below.
    ServiceEntityRegistrations();
    if (EntityMode)
    {
        // Two separate walks let an entity's Start count on the Init calls of the first walk
        // having been made, whatever the key order.
        ForEachEntity(Entities, [](CEntity& e) { e.Init(); });
        ForEachEntity(Entities, [](CEntity& e) { e.Start(); });
    }
    else if (StartFunc)
        StartFunc();

    bool quit = false;
    for (;;)
    {
        if (PumpMessage())
        {
            quit = true;
            break;
        }
        // Between two passes no entity walk is under way: a safe point.
        ServiceEntityRegistrations();
        // While paused this way a pass still takes messages and serves registrations, but it runs
        // no frame and calls no callback.
        if (!Running && PauseWhenNotRunning)
            continue;
        CurrentTime = plat::os::QueryCounter();
        if (!EntityMode)
        {
            if (IdleFunc)
                IdleFunc();
            if (Entities.GetCount() == 0)
                break;
        }
        bool endLoop = false;
        const uint32_t frames = RunFrames(&endLoop);
        if (frames)
        {
            // Two frames in one pass are still drawn once; the flag lets DisplayFrame advance time
            // by both.
            if (EntityMode)
                DisplayFrame(frames == MAX_FRAMES_PER_PASS);
            else if (RenderFunc)
                RenderFunc();
        }
        MeasureFrameRate();
        if (endLoop)
            break;
        // Entity updates are skipped while the device is lost, so the pause keeps the loop from
        // spinning at full speed until it returns.
        if (DeviceLost)
            plat::os::SleepMilliseconds(LOST_DEVICE_SLEEP_MS);
    }
    Running = false;
    if (ExitFunc)
        ExitFunc();
    // After the loop only a quit message gives false; an end asked for by the frame callback gives
    // true.
    return !quit;
}

bool CKernelPC::PumpMessage()
{
    SMessage message;
    if (!plat::os::PeekMessage(message))
        return false;
    // Stored before the quit test, so GetLastMessage can also return the quit message.
    LastMessage = message;
    if (message.Message == plat::os::MSG_QUIT)
        return true;
    // No modeless dialogs exist here; the stored one consumes nothing.
    KernelWindowProc(message);
    return false;
}

uint32_t CKernelPC::RunFrames(bool* endLoop)
{
    IKernelInput* input = GetKernelInput();
    uint32_t frames = 0;
    // A frame callback's true ends the loop after its own frame: no catch-up frame follows.
    while (!*endLoop && frames < MAX_FRAMES_PER_PASS && CurrentTime >= LastFrameTime &&
           CurrentTime - LastFrameTime >= TicksPerFrame)
    {
        StepIndex = 0;
        // The input manager is made on the first frame that finds none.
        if (!input)
            input = GetInputManager();
        input->CaptureInput();
        for (uint32_t step = 0; step < SubSteps; ++step)
        {
            if (EntityMode)
            {
                // With the device lost the frame still counts and input is still captured; only
                // the entities stand still.
                if (!DeviceLost)
                    UpdateEntities();
            }
            else if (FrameFunc && FrameFunc())
                *endLoop = true;
            ++StepIndex;
            // Input is captured once per frame but the flags are cleared after each step, so with
            // two substeps a press is seen by the first and not handled again by the second.
            input->ClearStepFlags();
        }
        LastFrameTime += TicksPerFrame;
        ++frames;
    }
    // Whatever backlog is left is dropped, never caught up later.
    if (frames)
        LastFrameTime = CurrentTime;
    return frames;
}

void CKernelPC::DisplayFrame(bool twoFrames)
{
    IKernelRender* render = GetKernelRender();
    IKernelWorld* world = GetKernelWorld();
    IKernel2D* layer = GetKernel2D();
    IKernelCamera* camera = GetKernelCamera();

    TestControl.BeginFrame(GetWindowHandle());
    // DeviceLost still holds the answer from the previous swap, because it is refreshed only at
    // the end of this method.
    if (!DeviceLost)
        ForEachEntity(Entities, [](CEntity& e) { e.PostUpdate(); });
    if (camera)
    {
        // MeasuredFps is never set to 0, so the division holds even after a second in which
        // nothing was drawn.
        camera->Smooth(1.0f / MeasuredFps);
        camera->Apply();
    }
    if (render)
        render->ClearBackBuffer(0, true, true);
    if (world)
    {
        world->PrepareWorldFrame();
        if (!SkipViewDrawing())
            world->RenderViews();
    }
    if (render)
        render->PrepareForSwap();
    if (layer)
        layer->DrawInterfaces();
    if (render)
        render->DrawVideos(0, twoFrames);

    float dt = 0.0f;
    // The renderer is asked directly here, as the device may have been lost since the last swap.
    // If so, dt stays 0, and the skid marks and particles below do not advance.
    if (!render || !render->IsDeviceLost())
    {
        dt = (1.0f / float(TargetFps)) * (twoFrames ? 2.0f : 1.0f);
        ForEachEntity(Entities, [](CEntity& e) { e.Draw(); });
        if (render)
            render->DrawVideos(1, twoFrames);
        // The conversion drops the fraction: at 60 frames per second one frame advances 16
        // milliseconds and two advance 33.
        if (world)
            world->AdvanceEngineTime(uint32_t(dt * 1000.0f));
    }
    // A pause stops skid marks and particles, but not the entity drawing or the engine time above.
    if (!GamePaused && world)
    {
        world->UpdateSkidMarks(dt);
        world->AdvanceParticles(dt);
    }
    TestControl.BeforeSwap(layer, Hge);
    if (render)
    {
        render->SwapBuffer();
        // Loss is noted after the swap, and the next pass acts on it by skipping updates and
        // sleeping.
        DeviceLost = render->IsDeviceLost();
        DeviceLostFlag.store(DeviceLost);
    }
    ++FramesDrawn;
}

void CKernelPC::MeasureFrameRate()
{
    if (CurrentTime <= NextMeasureTime)
        return;
    // A second without a single frame (a long stall) keeps the last rate:
    // the camera step divides by it.
    if (FramesDrawn)
        MeasuredFps = float(FramesDrawn);
    FramesDrawn = 0;
    // Adding a whole second keeps measurements evenly spaced despite small delays; after a stall
    // the schedule restarts from now. With 1000 ticks per second and a mark at 5000, time 5010
    // gives 6000, while time 7500 gives 8500.
    NextMeasureTime += Frequency;
    if (NextMeasureTime < CurrentTime)
        NextMeasureTime = CurrentTime + Frequency;
}

int64_t CKernelPC::KernelWindowProc(const SMessage& message)
{
    using namespace plat::os;
    // The position is taken before the hook runs, so it stays current even when the hook keeps the
    // message. The words are signed because a point left of or above the client area is negative:
    // 0xFFFF means -1.
    if (message.Message == MSG_MOUSEMOVE)
    {
        MouseX = float(SignedLowWord(uint64_t(message.LParam)));
        MouseY = float(SignedHighWord(uint64_t(message.LParam)));
    }
    if (MessageHook && MessageHook(message.Window, message.Message, message.WParam, message.LParam) != 0)
        return 0;
    switch (message.Message)
    {
    case MSG_CREATE:
    case MSG_SYSKEYDOWN:
    case MSG_SYSKEYUP:
    case MSG_SYSCHAR:
        return 0; // no system menu by the Alt key, no Alt+F4
    // The posted quit is picked up by a later PumpMessage, which makes Run leave its loop and
    // return false.
    case MSG_DESTROY:
        PostQuitMessage(0);
        return 0;
    case MSG_SETCURSOR:
        // The cursor is hidden only when the kernel is running, the pointer is over the client
        // area and HideCursor is set; otherwise it is shown.
        SetCursorVisible(!(Running && LowWord(uint64_t(message.LParam)) == HIT_CLIENT && HideCursor));
        return 0;
    case MSG_KEYDOWN:
        // With neither a callback nor a hook the key press ends here and does not reach the
        // default procedure.
        if (!KeyCallback && !MessageHook)
            return 0;
        if (KeyCallback)
            KeyCallback(MSG_KEYDOWN, LowWord(message.WParam), LowWord(uint64_t(message.LParam)));
        return DefaultWindowProc(message);
    case MSG_COMMAND:
        if (KeyCallback)
            KeyCallback(MSG_COMMAND, LowWord(message.WParam), LowWord(uint64_t(message.LParam)));
        return DefaultWindowProc(message);
    case MSG_MOUSEWHEEL:
        WheelMoved = true;
        // Each wheel message replaces the previous delta rather than adding to it; the sign gives
        // the direction.
        LastWheelDelta = float(SignedHighWord(message.WParam));
        return DefaultWindowProc(message);
    case MSG_SYSCOMMAND:
        if ((message.WParam & SYSCMD_MASK) == SYSCMD_CLOSE)
        {
            // Messages are handled between entity walks, so deleting the entities here cannot
            // disturb one. They go before ExitFunc runs, which therefore finds none of them left.
            if (EntityMode)
                RemoveAllEntities();
            if (ExitFunc)
                ExitFunc();
            Running = false;
        }
        return DefaultWindowProc(message);
    default:
        return DefaultWindowProc(message);
    }
}

} // namespace VMRKERNEL
