// The front end's frame on the arcade page, as the kernel runs it once the
// page is up with its pictures: two fixed steps of the menu entity (input,
// the page's update, the leave and reward rules), its movie manager and its
// draw into the recording device. The menu loads for real from the sample
// content (its start and worker, the sample profile's garage) on the null
// device. The goal is 0.5 ms a frame on one core (3% of a frame).
#include "app/HgeFontLoader.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/StringTable.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "platform/audio/System.h"
#include "tests/engine/render/HgeTestLayer.h"
#include "tests/support/NullDeviceEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;

// One frame of the entity as the kernel's loop calls it.
void FrontEndFrame(CMenuControl& menu, zvtest::HgeTestLayer& layer)
{
    VMRKERNEL::CKernel* kernel = GetKernel();
    for (uint32_t step = 0; step < 2; ++step)
    {
        kernel->StepIndex = step;
        menu.Update();
    }
    menu.PostUpdate();
    layer.Device.Draws.clear();
    menu.Draw();
}

bool ArcadePageUp(const CMenuControl& menu)
{
    const SMenuPage* page = menu.arcadeMenu;
    return page && page->loaded && !page->poppingIn && page->previewsLoaded && !page->previewsLoading &&
           !page->carPreviewsLoading;
}

void BM_FrontEndFrame(benchmark::State& state)
{
    // The profile the game data makes goes to a folder of the bench's own.
    const fs::path home = fs::temp_directory_path() / "zv_front_end_bench";
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    fs::current_path(fs::path(ZV_SOURCE_DIR) / "content" / "sample");

    DeleteKernel();
    VMRKERNEL::CKernel* kernel = GetKernel();
    for (const char* path : {"PATH_DATA=.", "PATH_SOUND=.\\Sound", "PATH_GRAPHICS=Graphics",
                             "PATH_SCRIPTS=Scripts", "PATH_TEXT=Text"})
    {
        const char* value = std::strchr(path, '=');
        kernel->SetPath(std::string(path, value).c_str(), value + 1);
    }
    kernel->SetStateBool(VMRKERNEL::KERNEL_BOOL_CREATE_WINDOW, false);
    kernel->SetStateInt(VMRKERNEL::KERNEL_INT_WIDTH, 1280);
    kernel->SetStateInt(VMRKERNEL::KERNEL_INT_HEIGHT, 720);
    kernel->EntityMode = true;
    kernel->Init();

    {
        zvtest::NullDeviceEngine engine({1280, 720, false});
        VELMOR::CVideos videos;
        videos.Plug(static_cast<VELMOR::CRenderPC*>(engine.Render));
        zvtest::HgeTestLayer layer;
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        GetSoundManager()->Init();

        // The fonts as the program makes them, so the page's texts draw their glyphs.
        CHgeFontLoader fonts;
        SetFontLoader(&fonts);
        g_InterfaceFonts[FONT_IONC] = fonts.LoadFont("Graphics\\Interface\\IONC.fnt");
        g_InterfaceFonts[FONT_DIGITS] =
            fonts.LoadFont("Graphics\\Interface\\ProximaNova_ThinCndSmallMonospDgt.fnt");
        auto* data = new CGameData; // the kernel owns both entities
        kernel->RegisterEntity(ENTITY_KEY_GAMEDATA, data);
        data->LoadGameData();
        data->LoadProfile();
        data->BindMenuActions();
        auto* menu = new CMenuControl(false, false, false);
        kernel->RegisterEntity(ENTITY_KEY_MENU, menu);
        menu->Init();
        menu->Start();

        // The worker loads, then the arcade page is pushed from the main
        // menu as its first sub-list does, and its pictures come in.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool pushed = false;
        while (std::chrono::steady_clock::now() < end && !(pushed && ArcadePageUp(*menu)))
        {
            kernel->ServiceEntityRegistrations();
            if (!pushed && !menu->loading.load(std::memory_order_acquire) && menu->arcadeMenu &&
                menu->mainMenu)
            {
                menu->arcadeMenu->pageMode = ARCADE_MODE_ARCADE;
                menu->mainMenu->leaving = true;
                pushed = PushPage(menu, menu->arcadeMenu, 1);
            }
            if (!menu->loading.load(std::memory_order_acquire))
                FrontEndFrame(*menu, layer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!pushed || !ArcadePageUp(*menu))
            state.SkipWithError("the front end did not reach the arcade page with its pictures");
        else
        {
            for (auto _ : state)
            {
                FrontEndFrame(*menu, layer);
                benchmark::DoNotOptimize(layer.Device.Draws.size());
            }
            // What one frame drew, and that the page is still the one on screen.
            state.counters["draws"] = double(layer.Device.Draws.size());
            state.counters["items"] = double(menu->arcadeMenu->itemCount);
            state.counters["arcade"] = menu->displaySlots[menu->activeSlot] == menu->arcadeMenu ? 1.0 : 0.0;
        }
        kernel->RemoveAllEntities();
        FreeStringTable();
        for (HGE_Font*& font : g_InterfaceFonts)
        {
            if (font)
                fonts.FreeFont(font);
            font = nullptr;
        }
        SetFontLoader(nullptr);
        GetSoundManager()->Release();
    }
    GetInputManager()->Shutdown(false);
    DeleteKernel();
    fs::remove_all(home);
}
BENCHMARK(BM_FrontEndFrame)->Unit(benchmark::kMicrosecond);

} // namespace
