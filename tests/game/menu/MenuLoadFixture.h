#pragma once
// A menu entity loaded for real: the kernel without a window over a folder
// holding the sample content's pictures and scripts and a menu sound bank
// of its own, the null device, the 2D layer on a recording device and the
// sound manager on the manual audio backend. Pages above the menus come
// from a stand-in factory; online play from a recording fake.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "engine/render/RenderPC.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPageFactory.h"
#include "platform/audio/System.h"
#include "support/KernelRace.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"
#include "tools/FsbWriter.h"

#include "MenuFixture.h"

namespace zvtest
{

constexpr size_t MENU_BANK_SOUNDS = 26;

// Makes a stand-in page for each page it is told to, null for the others;
// the menu entity owns (and deletes) what it gets.
class StandInPageFactory : public IMenuPageFactory
{
public:
    SMenuPage* CreatePage(EMenuPage page, CMenuControl*) override
    {
        Asked.push_back(page);
        for (EMenuPage made : Makes)
            if (made == page)
                return new SProbePage(&Journal, PageName(page));
        return nullptr;
    }
    MessageBoxCallback GetCancelOptionsCallback() override { return nullptr; }

    static const char* PageName(EMenuPage page)
    {
        static const char* const names[] = {"options",    "leaderboards", "achievements",   "arcadeOnline",
                                            "onlineMain", "cardList",     "challengeLobby", "challenges",
                                            "arcadeList", "endRace",      "pause",          "replay"};
        return names[int(page)];
    }

    std::vector<EMenuPage> Makes;
    std::vector<EMenuPage> Asked;
    std::vector<std::string> Journal;
};

// Online play as the menus see it, with its calls written down.
class FakeMenuNetwork : public IMenuNetwork
{
public:
    bool IsRunning() override { return Running; }
    void UpdateNetwork() override { ++Updates; }
    void ShutdownNetwork() override
    {
        Calls.push_back("shutdown");
        Running = InRoom = LocalUser = false;
    }
    bool IsInRoom() override { return InRoom; }
    bool IsJoining() override { return false; }
    int32_t GetRoomUserCount() override { return InRoom ? 2 : 0; }
    void SetGameLocked(bool) override {}
    const char* GetLobbyData(const char*) override { return nullptr; }
    bool HasLocalUser() override { return LocalUser; }
    uint32_t GetLocalUserWord(uint32_t index) override { return index < 9 ? Words[index] : 0; }
    void SetLocalUserWord(uint32_t index, uint32_t value) override
    {
        if (index < 9)
            Words[index] = value;
        Calls.push_back("word" + std::to_string(index));
    }
    bool IsMeshHost() override { return true; }
    void SetReadyEvent(uint32_t id, bool ready) override
    {
        Calls.push_back("ready" + std::to_string(id) + (ready ? "=1" : "=0"));
    }
    void ForceReadyEventComplete(uint32_t) override {}
    bool IsReadyEventComplete(uint32_t) override { return false; }
    void WaitForRemoteUsers(uint32_t id) override { Calls.push_back("wait" + std::to_string(id)); }

    bool Running = true, InRoom = true, LocalUser = true;
    int Updates = 0; // packet pumps
    uint32_t Words[9] = {};
    std::vector<std::string> Calls;
};

class MenuLoadFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sample's pictures and scripts, beside a sound folder of ours.
        const std::filesystem::path sample = SourceDir() / "content" / "sample";
        for (const char* folder : {"Graphics", "Scripts", "Cars", "Tracks", "Text", "Shaders"})
            std::filesystem::create_directory_symlink(sample / folder, Folder.Path() / folder);
        std::vector<zvtools::FsbSample> samples(MENU_BANK_SOUNDS);
        for (size_t i = 0; i < samples.size(); ++i)
        {
            samples[i].Name = "menu" + std::to_string(i);
            samples[i].Frequency = 22050;
            samples[i].Pcm = std::vector<int16_t>(2205, int16_t(1000 + 100 * i));
        }
        Folder.Write("Sound/Sfx/menusound.fsb", zvtools::WriteFsb4(samples));
        Chdir = std::make_unique<ScopedChdir>(Folder.Path());

        ASSERT_TRUE(StartRaceKernel("."));
        Engine = std::make_unique<NullDeviceEngine>();
        Videos.Plug(static_cast<VELMOR::CRenderPC*>(VELMOR::FindEngineRoot()->GetRootRenderer()));
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        Hge->System_Initiate(&Device);
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        ASSERT_TRUE(GetSoundManager()->Init());

        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        SetDefaultProfileBlock(Data->Profile.block, 0);
        SetMenuPageFactory(&Factory);
        SetMenuNetwork(nullptr);
    }
    void TearDown() override
    {
        GetKernel()->RemoveAllEntities();
        SetMenuPageFactory(nullptr);
        SetMenuNetwork(nullptr);
        Hge->System_Shutdown();
        Hge->Release();
        Engine.reset();
        DeleteKernel();
        GetSoundManager()->Release();
        Chdir.reset();
    }

    // A menu entity registered under its role's key, set up as its Init
    // leaves it for Start.
    CMenuControl* MakeMenu(bool inRace, bool returning = false, bool lost = false)
    {
        auto* menu = new CMenuControl(inRace, returning, lost);
        EXPECT_TRUE(GetKernel()->RegisterEntity(inRace ? ENTITY_KEY_RACEMENU : ENTITY_KEY_MENU, menu));
        menu->initialised = true;
        menu->loading = true;
        menu->activeSlot = 1;
        return menu;
    }

    // Serves other threads' registrations, as the frame loop does, until
    // the condition holds; false after ten seconds.
    template <class Condition> static bool ServeUntil(Condition done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            GetKernel()->ServiceEntityRegistrations();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static bool WaitLoaded(CMenuControl* menu)
    {
        return ServeUntil([menu] { return !menu->loading.load(std::memory_order_acquire); });
    }

    // The entity as the kernel ends it after a finished update: Exit, out
    // of the map, deleted.
    static void EndEntity(VMRKERNEL::CEntity* entity)
    {
        entity->Exit();
        GetKernel()->Entities.RemoveValue(entity);
        delete entity;
    }

    static std::string StackNames(const CMenuControl& menu)
    {
        std::string names;
        for (int32_t i = 0; i < menu.stackDepth; ++i)
        {
            const auto* probe = dynamic_cast<const SProbePage*>(menu.pageStack[i]);
            names += (i ? " " : "") + (probe ? probe->Name : std::string("?"));
        }
        return names;
    }

    TempDir Folder;
    std::unique_ptr<ScopedChdir> Chdir;
    VELMOR::CVideos Videos;
    std::unique_ptr<NullDeviceEngine> Engine;
    HgeRecordingDevice Device;
    HGE_Impl* Hge = nullptr;
    CGameData* Data = nullptr;
    StandInPageFactory Factory;
};

} // namespace zvtest
