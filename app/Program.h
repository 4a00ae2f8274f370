#pragma once
#include <cstdint>

#include "app/HgeFontLoader.h"
#include "engine/render/Hge2DSeam.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/Videos.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/GfxTypes.h"

class CGameData;

// The program's start-up, frame loop and shutdown, in their fixed order.
// One instance lives in main for the process's lifetime.
class CProgram
{
public:
    // Tests run the whole program on the null device.
    explicit CProgram(plat::gfx::Backend backend = plat::gfx::Backend::OpenGL);
    ~CProgram();
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // Starts everything, runs the kernel's frame loop until it ends and
    // shuts down. The process's exit code: 0 after a normal end, 1 when the
    // store could not be started.
    int32_t Run(int argc, const char* const* argv);

    // A fatal error has been shown: undo what the system would not undo by
    // itself before the process ends. Once; main thread only.
    void ShutdownAfterFatalError();

private:
    bool StartStore();
    void ConfigureKernel();
    void LoadStartupFonts();
    void StartInput(CGameData& gameData);
    void Shutdown();
    void FreeInterfaceFonts();
    // The cursor is kept inside the window in full screen only.
    void ClipCursor(bool clip);

    // Plugged into the renderer, which lets go of it when it goes.
    VELMOR::CVideos Videos;
    // The renderer it makes belongs to the engine root.
    VELMOR::CKernelRenderSeam RenderSeam;
    VELMOR::CWorldKernelSeam WorldSeam;
    Hge2DSeam LayerSeam;
    CHgeFontLoader FontLoader;
    CGameData* GameData = nullptr; // until the kernel owns it
    bool Windowed = false;         // the profile's choice, read before the window exists
    bool StoreStarted = false;
    bool ShuttingDown = false;
};
