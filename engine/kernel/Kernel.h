#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/kernel/SortedMap.h"
#include "engine/kernel/TestControl.h"
#include "platform/os/MessagePump.h"

class HGE;

// Set by the kernel's frame loop while the device is lost; loader threads
// that create textures wait on it.
extern std::atomic<bool> DeviceLostFlag;

namespace VELMOR
{
class CRenderView;
}

namespace plat::os
{
class Window;
}

namespace VMRKERNEL
{

class CEntity;

// The state callbacks of callback mode; the frame callback's true ends the loop.
using KernelFunc = bool (*)();
// Called with (message, low word of wParam, low word of lParam).
using KernelKeyCallback = void (*)(uint32_t message, uint16_t wParamLow, uint16_t lParamLow);
// Sees every message first; a nonzero answer keeps it from the kernel.
using KernelMessageHook = int64_t (*)(void* window, uint32_t message, uint64_t wParam, int64_t lParam);

// State ids of the Set/GetState calls. Id 7 is the start callback as a
// function and the window title as a text.
constexpr int32_t KERNEL_FUNC_FRAME = 1;
constexpr int32_t KERNEL_FUNC_RENDER = 2;
constexpr int32_t KERNEL_FUNC_SPARE3 = 3;
constexpr int32_t KERNEL_FUNC_SPARE4 = 4;
constexpr int32_t KERNEL_FUNC_EXIT = 5;
constexpr int32_t KERNEL_FUNC_IDLE = 6;
constexpr int32_t KERNEL_FUNC_START = 7;
constexpr int32_t KERNEL_STRING_TITLE = 7;
constexpr int32_t KERNEL_INT_WIDTH = 8;
constexpr int32_t KERNEL_INT_HEIGHT = 9;
constexpr int32_t KERNEL_BOOL_WINDOWED = 11;
constexpr int32_t KERNEL_STRING_LOG_FILE = 16;
constexpr int32_t KERNEL_BOOL_PAUSE_WHEN_NOT_RUNNING = 24;
constexpr int32_t KERNEL_BOOL_HIDE_CURSOR = 25;
constexpr int32_t KERNEL_BOOL_CREATE_WINDOW = 26;

// The platform-neutral kernel: settings, entity map, named paths, random
// numbers, log. One kernel per process, reached through GetKernel(). The
// virtual operations keep a fixed order; reserved ones hold their places.
class CKernel
{
public:
    CKernel();
    virtual ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    virtual bool Init() = 0;
    // False when the program is to end.
    virtual bool Run() = 0;
    virtual void SetStateString(int32_t id, const char* text);
    virtual void SetStateInt(int32_t id, int32_t value);
    virtual void SetStateFunc(int32_t id, KernelFunc func);
    virtual void SetStateBool(int32_t id, bool value);
    virtual const char* GetStateString(int32_t id);
    virtual int32_t GetStateInt(int32_t id);
    virtual KernelFunc GetStateFunc(int32_t id);
    virtual bool GetStateBool(int32_t id);
    virtual void* GetWindowHandle();
    virtual void* GetInstanceHandle();
    virtual void SetWindowMenu(void* menu);
    virtual void* GetWindowMenu();
    virtual void SetDialogWindow(void* dialog);
    virtual const plat::os::SMessage* GetLastMessage();
    // Whole-file loading; the base kernel cannot open files.
    virtual bool LoadFile(const char* path, void** outBuffer, uint32_t* outLength);
    virtual uint32_t GetRandomSeed();
    virtual void SetRandomSeed(uint32_t seed);
    // From a to b inclusive (either order); one generator step per call.
    virtual int32_t RandomInt(int32_t a, int32_t b);
    // From a to just short of b; one generator step per call.
    virtual float RandomFloat(float a, float b);
    // Named paths: the first value of a name stays; false when the pool is full.
    virtual bool SetPath(const char* name, const char* value);
    virtual const char* GetPath(const char* name) const;
    // A plat::os thread id; -1 names the calling thread.
    virtual void SetThreadName(uint64_t threadId, const char* name);
    virtual void SetFps(uint32_t fps) = 0;
    virtual uint32_t GetSeconds();
    virtual HGE* GetHge();
    virtual float GetMouseX();
    virtual float GetMouseY();
    // The last wheel delta; clears the wheel-moved flag.
    virtual float GetMouseWheel();
    virtual bool IsMouseWheelMoved();
    virtual void ClearMouseWheel();
    virtual void Reserved33() = 0;
    virtual void Reserved34() = 0;
    virtual bool Reserved35() = 0;
    virtual bool Reserved36() = 0;
    virtual bool Reserved37() = 0;
    virtual bool SkipViewDrawing() = 0;
    virtual void Reserved39() = 0;
    virtual uint32_t GetLanguage();
    // 0 when the code was known and set; nonzero leaves the language as it was.
    virtual int32_t SetLanguage(const char* code);
    virtual void SetKeyCallback(KernelKeyCallback callback);
    virtual void SetMessageHook(KernelMessageHook hook);
    __attribute__((format(printf, 2, 3))) virtual void Log(const char* format, ...) = 0;

    // Frees a buffer obtained from LoadFile.
    void ReleaseBuffer(void* buffer);
    // Logs the text, keeps it in LastError, returns false.
    bool ReportError(const char* text);
    // Ends every entity, highest key first: Exit, removal, deletion.
    void RemoveAllEntities();

    // Registers an entity under a key; false when the key is taken (the
    // caller keeps the entity then). From the main thread the entity is
    // inserted at once. From another thread the call waits until the main
    // thread has inserted it between two entity walks, so it is in the map
    // when the call returns; the main thread must then be running the frame
    // loop (or RemoveAllEntities), which serves such requests every pass.
    bool RegisterEntity(uint32_t key, CEntity* entity);
    // Looks an entity up; safe from any thread against the main thread's
    // insertions and removals.
    CEntity* FindEntity(uint32_t key) const;
    // Inserts what other threads asked to register. Main thread only.
    void ServiceEntityRegistrations();
    bool HasPendingRegistrations() const { return RegistrationsPending.load(); }

    static constexpr uint32_t PATH_POOL_SIZE = 2048;
    static constexpr uint32_t TITLE_LENGTH = 255;
    static constexpr uint32_t LOG_NAME_LENGTH = 256;
    static constexpr uint32_t LOG_LINE_LENGTH = 255;

    // Fields other subsystems read and write directly. Entities is changed
    // only by the main thread (through RegisterEntity from elsewhere).
    CSortedMap Entities; // entity key -> CEntity*, owned by the kernel
    bool EntityMode = false;
    std::atomic<bool> GamePaused{false};
    char LastError[256] = {};
    float FixedStep = 1.0f / 60.0f;     // seconds per update step
    std::atomic<uint32_t> StepIndex{0}; // 0 in a frame's first fixed step, 1 in the second
    uint32_t SubSteps = 1;

protected:
    // One fixed step over the entities: a finished entity is exited, removed
    // and deleted, and the walk starts again from the lowest key.
    void UpdateEntities();
    void RemoveEntityFromMap(CEntity* entity);

    // Settings.
    bool Windowed = true;
    bool HideCursor = false; // over the client area, while running
    bool PauseWhenNotRunning = true;
    bool CreateWindowFlag = true;
    std::atomic<bool> Running{false};
    char LogFileName[LOG_NAME_LENGTH + 1] = {}; // no log while empty
    char16_t Title[TITLE_LENGTH + 1] = {};
    int32_t Width = 1024;
    int32_t Height = 768;
    int32_t ColourBits = 32;
    KernelFunc StartFunc = nullptr;
    KernelFunc FrameFunc = nullptr;
    KernelFunc RenderFunc = nullptr;
    KernelFunc SpareFunc3 = nullptr;
    KernelFunc SpareFunc4 = nullptr;
    KernelFunc ExitFunc = nullptr;
    KernelFunc IdleFunc = nullptr;
    CSortedMap PathMap; // HashName(name) -> pointer into PathPool
    char PathPool[PATH_POOL_SIZE] = {};
    uint32_t PathPoolUsed = 0;
    float MouseX = 0.0f; // client coordinates
    float MouseY = 0.0f;
    float LastWheelDelta = 0.0f;
    bool WheelMoved = false;

    KernelKeyCallback KeyCallback = nullptr;
    KernelMessageHook MessageHook = nullptr;
    uint32_t RandomSeed = 0;

    // Timing, in counter ticks unless named otherwise.
    uint64_t CurrentTime = 0;
    uint64_t TicksPerFrame = 0;
    uint64_t Frequency = 0; // ticks per second
    bool HasPerformanceCounter = false;
    uint64_t StartTime = 0;
    uint64_t LastFrameTime = 0;
    uint32_t FramesDrawn = 0; // since the last measurement
    uint64_t NextMeasureTime = 0;
    float MeasuredFps = 60.0f; // what the camera step divides by: never 0
    uint32_t TargetFps = 60;

    uint32_t LanguageIndex = 0; // 0 to 5
    plat::os::SMessage LastMessage;
    void* WindowMenu = nullptr;
    void* DialogWindow = nullptr;

private:
    // A registration from another thread, on that thread's stack until served.
    struct SRegistration
    {
        uint32_t Key;
        CEntity* Entity;
        SRegistration* Next;
        bool Done;
        bool Result;
    };

    mutable std::mutex EntityLock; // map changes and other threads' look-ups
    std::condition_variable RegistrationServed;
    SRegistration* PendingRegistrations = nullptr;
    std::atomic<bool> RegistrationsPending{false};
    uint32_t RegistrationWaiters = 0;
    bool Closing = false;
    std::thread::id MainThread;
};

// The Linux kernel: window, message pump, timing, the start-up of the
// renderer and the 2D layer, and the frame loop.
class CKernelPC : public CKernel
{
public:
    CKernelPC();
    ~CKernelPC() override;

    bool Init() override;
    bool Run() override;
    void* GetWindowHandle() override; // the SDL_Window*, null without a window
    bool LoadFile(const char* path, void** outBuffer, uint32_t* outLength) override;
    void SetFps(uint32_t fps) override;
    HGE* GetHge() override;
    void Reserved33() override {}
    void Reserved34() override {}
    bool Reserved35() override { return false; }
    bool Reserved36() override { return false; }
    bool Reserved37() override { return false; }
    bool SkipViewDrawing() override { return false; }
    void Reserved39() override {}
    void SetKeyCallback(KernelKeyCallback callback) override;
    void SetMessageHook(KernelMessageHook hook) override;
    __attribute__((format(printf, 2, 3))) void Log(const char* format, ...) override;
    virtual void Reserved45() {}
    virtual void Reserved46() {}

    // The window procedure: every message the pump takes, except the quit, comes here.
    int64_t KernelWindowProc(const plat::os::SMessage& message);

    plat::os::Window* GetWindow() const { return MainWindow; }
    VELMOR::CRenderView* GetMainView() const { return MainView; }

private:
    // Takes at most one message and dispatches it; true on the quit message.
    bool PumpMessage();
    // The due frames of one pass (at most 2); returns how many ran.
    uint32_t RunFrames(bool* endLoop);
    // Entity mode's once-per-displayed-frame part.
    void DisplayFrame(bool twoFrames);
    void MeasureFrameRate();
    void StartRenderer();
    void Start2DLayer();

    plat::os::Window* MainWindow = nullptr;
    VELMOR::CRenderView* MainView = nullptr;
    HGE* Hge = nullptr;
    bool DeviceLost = false;
    CTestControl TestControl; // open only when the environment names its FIFO
};

// XOR of a trailer's check word and four key words that marks an enciphered
// data file. Whatever writes data files uses the same value.
constexpr uint32_t DATA_TRAILER_CHECK = 0x5A4F5256u;
constexpr uint32_t DATA_TRAILER_SIZE = 24;

// Deciphers one 8-byte TEA block in place (two little-endian words).
void TeaDecipherBlock(uint8_t* block, const uint32_t key[4]);

// The stream read under CKernelPC::LoadFile: std::fread unless replaced.
// Tests put a short read here to stand for a file that shrinks while it is
// read; null puts std::fread back.
using LoadFileReadFunction = size_t (*)(void* destination, size_t length, std::FILE* file);
void SetLoadFileRead(LoadFileReadFunction read);

} // namespace VMRKERNEL

VMRKERNEL::CKernel* GetKernel();
// Deletes the kernel made by GetKernel; the next GetKernel makes a new one.
void DeleteKernel();
