// The arcade page over what comes from outside: the mode's selection record
// and the online class limit as a profile file holds them, the room's lobby
// value "EqualTo2" as a peer sets it, and presses of the page's items. The
// input: 24 bytes of the record, 4 of the class limit, a mode byte, a flags
// byte, a count of press bytes and the presses (item indices), then the
// lobby text. After the page is entered the record's fields are in range;
// no step reads outside a list or the car grid.
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/HgeRecordingDevice.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/data/GameData.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuTexts.h"
#include "support/ArcadeStandIns.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr size_t HEAD = sizeof(SArcadeSelection) + 4 + 3;

// Two cities of races (one locked, one online), a third without any, and
// five owned cars over three classes; the menu and the 2D layer they need.
struct SWorld
{
    SWorld() : Device(1280, 720)
    {
        Hge = static_cast<HGE_Impl*>(CreateHgeInterface(HGE_VERSION));
        Hge->System_Initiate(&Device);
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = 1.0f / 120.0f;
        Data = new CGameData;
        GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data);
        Control = new CMenuControl(false, false, false);
        GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control);
        InitMenuTextEntries();
        zvtest::AddArcadeCity(*Data, 0, "Harbour");
        zvtest::AddArcadeCity(*Data, 1, "Canyon");
        zvtest::AddArcadeCity(*Data, 4, "Empty");
        Race(0, 0, "H1", true, false, 3);
        Race(0, 1, "H2", false, false, 2);
        Race(0, 2, "H3", true, true, -1);
        Race(1, 0, "C1", true, true, 2);
        const int32_t classes[] = {0, 0, 2, 2, 4};
        for (int32_t i = 0; i < 5; ++i)
            zvtest::AddArcadeCar(*Data, ("CAR" + std::to_string(i)).c_str(), 50100 + i, classes[i])
                ->Performance[0] = -2147483647;
        Network.Users = 2;
        Network.Host = true;
        SetMenuNetwork(&Network);
    }
    void Race(int32_t cityIndex, int32_t position, const char* name, bool unlocked, bool online, int32_t laps)
    {
        SRaceInfo* race = zvtest::AddArcadeRace(*Data, cityIndex, position, name, unlocked, online);
        race->Laps = laps;
        race->DayTime = position * 7 - 3; // no such text: nothing shown
        race->Weather = 1 << 30;
        Data->Profile.raceProgress.FindAs<SRaceProgress>(race->Id)->bestTimes[0] = 1e30f;
    }

    HgeRecordingDevice Device;
    HGE_Impl* Hge = nullptr;
    CGameData* Data = nullptr;
    CMenuControl* Control = nullptr;
    zvtest::FakeMenuNetwork Network;
    std::string Lobby;
};

std::vector<uint8_t> Input(SArcadeSelection sel, int32_t limit, uint8_t mode, uint8_t flags,
                           std::vector<uint8_t> presses, const std::string& lobby)
{
    std::vector<uint8_t> bytes(HEAD);
    std::memcpy(bytes.data(), &sel, sizeof sel);
    std::memcpy(bytes.data() + sizeof sel, &limit, 4);
    bytes[sizeof sel + 4] = mode;
    bytes[sizeof sel + 5] = flags;
    bytes[sizeof sel + 6] = uint8_t(presses.size());
    bytes.insert(bytes.end(), presses.begin(), presses.end());
    bytes.insert(bytes.end(), lobby.begin(), lobby.end());
    return bytes;
}

} // namespace

void zvfuzz::WriteSeeds(SeedSink& seeds)
{
    seeds.Add("arcade.bin",
              Input({0, 1, 2, 1, 50100, 0}, 0, 0, 0,
                    {ARCADE_ITEM_CITY_RIGHT, ARCADE_ITEM_OPTION_A_FIRST, ARCADE_ITEM_TAB0 + 2}, ""));
    seeds.Add("fallback.bin", Input({9, 7, 9, -3, 1, 12}, 0, 0, 0, {ARCADE_ITEM_CITY_LEFT}, ""));
    seeds.Add("time-trial.bin", Input({1, 0, 0, 0, 50104, 4}, 0, 1, 0, {ARCADE_ITEM_SCROLL_DOWN}, ""));
    seeds.Add("online-room.bin", Input({0, 2, 0, 0, 50102, 2}, 3, 2, ARCADE_FLAG_ROOM,
                                       {ARCADE_ITEM_OPTION_A_FIRST, ARCADE_ITEM_CELL_BUTTON0 + 1}, "2"));
    seeds.Add("bad-lobby.bin", Input({0, 0, 0, 0, 50100, 0}, -5, 2, 0, {}, "4294967297"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < HEAD)
        return 0;
    zvfuzz::Run run;
    static SWorld* world = new SWorld;
    SArcadeSelection sel;
    std::memcpy(&sel, data, sizeof sel);
    int32_t limit = 0;
    std::memcpy(&limit, data + sizeof sel, 4);
    const uint8_t mode = data[sizeof sel + 4], flags = data[sizeof sel + 5];
    const size_t presses = std::min<size_t>(data[sizeof sel + 6], size - HEAD);
    const uint8_t* press = data + HEAD;
    world->Lobby.assign(reinterpret_cast<const char*>(press + presses), size - HEAD - presses);
    world->Network.Lobby = world->Lobby.c_str();

    CGameData& game = *world->Data;
    SProfileBlock& block = game.Profile.block;
    const int32_t modeIndex = mode % 4; // 3 is no mode: the page takes arcade
    block.selection[modeIndex < 3 ? modeIndex : 0] = sel;
    block.onlineCarClass = limit;
    SArcadeMenu page;
    page.pageMode = modeIndex;
    page.pageFlags = flags;
    page.Enter(1);
    const SArcadeSelection& got = block.selection[modeIndex < 3 ? modeIndex : 0];
    if (got.racers < 0 || got.racers > 4 || got.difficulty < 0 || got.difficulty > 2 || got.carClass < 0 ||
        got.carClass > 4 || got.race < 0)
        __builtin_trap();
    for (size_t i = 0; i <= presses; ++i)
    {
        if (i < presses && press[i] < page.itemCount)
        {
            page.items[press[i]].pressed = true;
            page.items[press[i]].down = !page.items[press[i]].down;
        }
        page.Update(1.0f / 120.0f, true);
        page.Update(1.0f / 120.0f, true);
        while (page.previewsLoading.load() || page.carPreviewsLoading.load() || world->Hge->Busy.load())
            std::this_thread::yield();
    }
    if (got.race < 0 || got.racers < 0 || got.racers > 4 || got.carClass < 0 || got.carClass > 4)
        __builtin_trap();
    page.Unload();
    CMenuControl& control = *world->Control;
    control.raceRequested = false;
    control.stackDepth = 0;
    for (SMenuPage*& slot : control.displaySlots)
        slot = nullptr;
    control.messageBoxOpen = false;
    return 0;
}
