#include "app/Program.h"

#include "engine/kernel/CommandLine.h"
#include "engine/kernel/Entity.h"
#include "engine/kernel/FatalError.h"
#include "engine/kernel/FileSystem.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/KernelSeams.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Hge.h"
#include "engine/render/Render.h"
#include "engine/render/RenderPC.h"
#include "engine/render/RenderSeams.h"
#include "engine/render/RenderView.h"
#include "engine/world/CameraManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/MeshDrawing.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/level/TrackScripts.h"
#include "game/menu/MenuControl.h"
#include "game/pages/PageFactory.h"
#include "platform/os/DebugOutput.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Window.h"
#include "platform/store/Store.h"

#include <cstdio>
#include <thread>

namespace
{

using namespace VMRKERNEL;

constexpr const char* STORE_FAILED_TRACE = "SteamAPI_Init() failed\n";
constexpr const char* STORE_FAILED_TEXT =
    "Steam must be running to play this game (SteamAPI_Init() failed).\n";
constexpr const char* STORE_FAILED_CAPTION = "Fatal Error";
constexpr const char* RESET_PROFILE_OPTION = "-resetprofile";

constexpr int32_t SCREEN_WIDTH = 1280;
constexpr int32_t SCREEN_HEIGHT = 720;
constexpr uint32_t FRAMES_PER_SECOND = 60;
constexpr uint32_t STEPS_PER_FRAME = 2;

// The named paths, in the order the kernel is given them.
struct SNamedPath
{
    const char* Name;
    const char* Value;
};
constexpr SNamedPath NAMED_PATHS[] = {
    {"PATH_VOLUME", ""},
    {"PATH_ROOT", ""},
    {"PATH_DATA", "."},
    {"PATH_SOUND", ".\\Sound"},
    {"PATH_GRAPHICS", "Graphics"},
    {"PATH_SCRIPTS", "Scripts"},
    {"PATH_TEXT", "Text"},
};

// The two fonts the entry loads itself; the language fonts come with the texts.
struct SStartupFont
{
    EInterfaceFont Slot;
    const char* Format; // with PATH_GRAPHICS
};
constexpr SStartupFont STARTUP_FONTS[] = {
    {FONT_IONC, "%s\\Interface\\IONC.fnt"},
    {FONT_DIGITS, "%s\\Interface\\ProximaNova_ThinCndSmallMonospDgt.fnt"},
};

CProgram* s_Program = nullptr;
std::thread::id s_MainThread;

// The movies' sound tracks play where the sound manager plays, once it is up.
plat::audio::System* MovieSoundSystem()
{
    CSoundManagerPC* sound = GetSoundManager();
    return sound->Ready ? sound->AudioSystem : nullptr;
}

CKernelPC* GetKernelPC()
{
    return static_cast<CKernelPC*>(GetKernel());
}

// Shows the box, then lets the program undo what it can; FatalError ends
// the process with exit code 1 when this returns.
void OnFatalError(const char* caption, const char* text)
{
    plat::os::ShowMessageBox(caption, text, plat::os::MB_ICON_ERROR);
    if (s_Program && std::this_thread::get_id() == s_MainThread)
        s_Program->ShutdownAfterFatalError();
}

} // namespace

CProgram::CProgram(plat::gfx::Backend backend) : RenderSeam(nullptr, backend)
{
    s_Program = this;
    s_MainThread = std::this_thread::get_id();
}

CProgram::~CProgram()
{
    delete GameData; // only when the start-up ended before the kernel took it
    SetFatalErrorHandler(nullptr);
    if (s_Program == this)
        s_Program = nullptr;
}

int32_t CProgram::Run(int argc, const char* const* argv)
{
    SetFatalErrorHandler(&OnFatalError);
    if (!StartStore())
        return 1;
    plat::store::SetOverlayNotificationPosition(plat::store::NotificationPosition::BottomLeft);

    CCommandLine commandLine;
    commandLine.Parse(argc, argv);
    ConfigureKernel();

    // The profile's main block chooses the window mode before the window exists.
    GameData = new CGameData();
    GameData->ReadProfileHeader();
    Windowed = GameData->Profile.block.windowed != 0;
    GetKernel()->SetStateBool(KERNEL_BOOL_WINDOWED, Windowed);

    VELMOR::SEngineRoot* root = VELMOR::GetEngineRoot();
    RenderSeam.SetRoot(root);
    SetKernelRender(&RenderSeam);
    VELMOR::SetRenderWorldSeams(root);
    VELMOR::SetRenderViewSeams(root);
    VELMOR::SetQueuedPartDrawer(VELMOR::GetMeshPartDrawer());
    SetKernel2D(&LayerSeam);
    SetFontLoader(&FontLoader);
    SetKernelWorld(&WorldSeam);
    SetKernelCamera(VELMOR::GetCameraManager());
    // A kernel without a window ends Run at once, which leads to the normal shutdown.
    GetKernel()->Init();
    // The kernel's start-up made the renderer: its video slots plug in.
    Videos.SetSoundSource(&MovieSoundSystem);
    Videos.Plug(static_cast<VELMOR::CRenderPC*>(RenderSeam.GetRenderer()));

    VMRFILESYSTEM::CFileSystem* files = GetFileSystem();
    files->SetVolume(GetKernel()->GetPath("PATH_VOLUME"));
    files->SetRoot(GetKernel()->GetPath("PATH_ROOT"));

    GetKernel()->SetFps(FRAMES_PER_SECOND);
    GetKernel()->SubSteps = STEPS_PER_FRAME;
    GetKernel()->FixedStep = (1.0f / float(FRAMES_PER_SECOND)) * 0.5f;

    LoadStartupFonts();
    GetInputManager();

    // From here on the kernel owns the game data.
    CGameData* gameData = GameData;
    GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, gameData);
    GameData = nullptr;
    if (commandLine.HasOption(RESET_PROFILE_OPTION))
        gameData->ResetProfile = true;
    // No store callback runs while the data loads; they resume when the entity starts.
    gameData->HoldCallbacks = true;
    RegisterLevelFunctions();
    gameData->Session.SingleRace = false;
    gameData->Session.Online = false;
    gameData->LoadGameData();
    gameData->LoadProfile();
    gameData->ReadOnlineData();

    // The front end. The pages above the menu framework (settings, records)
    // reach it through the page factory, connected before its pages load.
    static CPageFactory pageFactory;
    SetMenuPageFactory(&pageFactory);
    GetKernel()->RegisterEntity(ENTITY_KEY_MENU, new CMenuControl(false, false, false));

    GetKernel()->SetStateBool(KERNEL_BOOL_HIDE_CURSOR, true);
    ClipCursor(true);
    StartInput(*gameData);

    while (GetKernel()->Run())
    {
    }
    Shutdown();
    return 0;
}

bool CProgram::StartStore()
{
    if (plat::store::Init())
    {
        StoreStarted = true;
        return true;
    }
    plat::os::DebugOutput(STORE_FAILED_TRACE);
    plat::os::ShowMessageBox(STORE_FAILED_CAPTION, STORE_FAILED_TEXT, plat::os::MB_ICON_NONE);
    return false;
}

void CProgram::ConfigureKernel()
{
    CKernel* kernel = GetKernel();
    kernel->EntityMode = true;
    kernel->SetThreadName(uint64_t(-1), "Zorvane");
    kernel->SetStateInt(KERNEL_INT_WIDTH, SCREEN_WIDTH);
    kernel->SetStateInt(KERNEL_INT_HEIGHT, SCREEN_HEIGHT);
    kernel->SetStateBool(KERNEL_BOOL_WINDOWED, false);
    kernel->SetStateString(KERNEL_STRING_TITLE, "Zorvane");
    for (const SNamedPath& path : NAMED_PATHS)
        kernel->SetPath(path.Name, path.Value);
}

void CProgram::LoadStartupFonts()
{
    IFontLoader* loader = GetFontLoader();
    if (!loader)
        return; // no 2D layer yet: the texts go without fonts
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    for (const SStartupFont& font : STARTUP_FONTS)
    {
        char path[512];
        std::snprintf(path, sizeof path, font.Format, graphics ? graphics : "");
        g_InterfaceFonts[font.Slot] = loader->LoadFont(path);
    }
}

void CProgram::StartInput(CGameData& gameData)
{
    CInputManager* input = GetInputManager();
    input->Shutdown(true);
    // Read to choose the joystick, filled with the opened one's name when empty.
    input->SetPreferredJoystickName(gameData.Profile.block.preferredJoystick);
    float width = 0.0f, height = 0.0f, aspect = 0.0f;
    RenderSeam.GetBackBufferSize(&width, &height, &aspect);
    if (width > 0.0f && height > 0.0f)
        input->SetMouseArea(int(width), int(height));
    input->Init(reinterpret_cast<size_t>(GetKernel()->GetWindowHandle()));
    gameData.BindMenuActions();
}

void CProgram::ClipCursor(bool clip)
{
    if (Windowed)
        return;
    if (plat::os::Window* window = GetKernelPC()->GetWindow())
        window->ClipCursor(clip);
}

void CProgram::FreeInterfaceFonts()
{
    IFontLoader* loader = GetFontLoader();
    for (HGE_Font*& font : g_InterfaceFonts)
    {
        if (font && loader)
            loader->FreeFont(font);
        font = nullptr;
    }
}

void CProgram::Shutdown()
{
    ShuttingDown = true;
    ClipCursor(false);
    // Seam: the network session is stopped here (ShutdownNetwork), before
    // the entities go.
    FreeInterfaceFonts();
    GetKernel()->RemoveAllEntities();
    FreeStringTable();
    GetSoundManager()->Release();
    GetInputManager()->Shutdown(false);
    // The interface manager gives back its textures while the renderer is
    // there, and any read of its own before the file system goes.
    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
        VELMOR::FreeInterfaceManager(root->World);
    VELMOR::SetRenderWorldSeams(nullptr);
    VELMOR::SetRenderViewSeams(nullptr);
    VELMOR::SetQueuedPartDrawer(nullptr);
    DeleteFileSystem();
    // The 2D layer gives back its textures and programs while the device is there.
    if (HGE* hge = GetKernel()->GetHge())
        hge->System_Shutdown();
    SetFontLoader(nullptr);
    // The world, the renderer and the shadow maps; the views go with the renderer.
    SetKernelCamera(nullptr);
    VELMOR::GetCameraManager()->Attach(nullptr);
    VELMOR::DestroyEngineRoot();
    RenderSeam.SetRoot(nullptr);
    SetKernelRender(nullptr);
    SetKernelWorld(nullptr);
    DeleteKernel();
    SetKernel2D(nullptr);
    plat::store::Shutdown();
    StoreStarted = false;
}

void CProgram::ShutdownAfterFatalError()
{
    // A fatal error may come from inside an entity or a loader, so nothing
    // that might be on the stack is deleted: the cursor is let go and the
    // store stopped; the system takes back the rest when the process ends.
    if (ShuttingDown)
        return;
    ShuttingDown = true;
    ClipCursor(false);
    plat::os::SetCursorVisible(true);
    if (StoreStarted)
        plat::store::Shutdown();
    StoreStarted = false;
}
