/*
 * Lets a test drive the garage page without a running menu. SetUp registers new game data with the
 * kernel and fills in the texts; the test then adds cars and records, calls Shop() if some are on
 * sale, and enters the page with Open(). Click() and Toggle() write an item's input flags and step
 * once, so the page has reacted when they return. Run() waits for the loader after each step,
 * which keeps results independent of thread timing.
 */
#pragma once
// The garage page over a hand-built catalogue and profile: cars made by the
// test, owned or on sale, and the page stepped as the menu entity does.
#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/menu/GarageLists.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace zvtest
{

constexpr float GARAGE_STEP = 1.0f / 120.0f;

class GarageFixture : public MenuFixture
{
protected:
    GarageFixture()
    {
        // Drops a kernel left by an earlier test, so that the path and step below go to a new one.
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = GARAGE_STEP;
    }
    ~GarageFixture() override
    {
        // This body runs before the members are destroyed, so Page and Layer outlive the string
        // table and the kernel.
        FreeStringTable();
        DeleteKernel();
    }
    void SetUp() override
    {
        MenuFixture::SetUp();
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        InitMenuTextEntries();
        for (const char* id :
             {"SORTING0", "SORTING1", "SORTING1bis", "SORTING2", "GARAGESTATUS1", "GARAGESTATUS2",
              "MSGBOX_BODY_PURCHASE1", "MSGBOX_BODY_PURCHASE2", "MSGBOX_TITLE_PURCHASE"})
            Text(id, id);
        for (int k = 1; k <= 7; ++k)
        {
            char id[16];
            std::snprintf(id, sizeof id, "GARAGESP%i", k);
            Text(id, id);
        }
        // -1 stands for no chosen car; a zeroed record would name car index 0.
        Data->Profile.block.selection[GARAGE_RECORD_SHOP].carIndex = -1;
    }

    void Text(const char* id, const char* text)
    {
        // The table gets a heap copy because SetUp passes ids from a local buffer.
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    // A car of a class, owned or (with a price) on sale once Shop() runs.
    SCarInfo* Car(const char* name, int32_t index, int32_t carClass, int32_t price, bool owned,
                  const char* brand = "Strato")
    {
        auto* car = new SCarInfo{};
        std::snprintf(car->FileName, sizeof car->FileName, "%s.def", name);
        std::snprintf(car->CarName, sizeof car->CarName, "%s", name);
        std::snprintf(car->BrandName, sizeof car->BrandName, "%s", brand);
        std::snprintf(car->MiniatureName, sizeof car->MiniatureName, "%s", name);
        car->Class = carClass;
        car->Index = index;
        car->Price = price;
        // Each car gets the same values 1 to 5, so cars tie on these sort keys unless a test
        // changes them.
        for (int k = 0; k < 5; ++k)
            car->Performance[k] = k + 1;
        car->TextureCount = 2;
        car->BaseLivery[0] = true;
        Data->Catalogue.Cars.Insert(CarKey(car->FileName), car);
        // carClass is used as an array index unchecked, so it must be a valid class.
        Data->Catalogue.CarsByClass[carClass].Insert(uint32_t(index), car);
        // Comes after both inserts, since it is given only the index and the catalogue has to know
        // the car by then.
        if (owned)
            Data->ProfileManager.AddCarToGarage(index, false, false);
        return car;
    }
    void Shop() { Data->ProfileManager.RebuildCarsForSale(); }
    SArcadeSelection& Record(int32_t n) { return Data->Profile.block.selection[n]; }
    SGarageEntry* Entry(int32_t index) { return Data->ProfileManager.FindGarageEntry(index); }

    void Open()
    {
        Page.Enter(1);
        ASSERT_TRUE(Page.loaded);
        // 32 steps of 1/120 s are about 0.27 s. A failed assertion here ends Open() but not the
        // calling test.
        Run(32); // the pop-in
        ASSERT_FALSE(Page.poppingIn);
    }
    void Run(int32_t steps, bool focused = true)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            Page.Update(GARAGE_STEP, focused);
            while (Page.carPreviewsLoading.load() || Layer.Hge->Busy.load())
                std::this_thread::yield();
        }
    }
    // A completed click of a button, then one step.
    void Click(int32_t item)
    {
        Page.items[item].clicked = true;
        Run(1);
    }
    // A toggle put down by the player, then one step.
    void Toggle(int32_t item)
    {
        Page.items[item].down = true;
        Page.items[item].pressed = true;
        Run(1);
    }
    SMenuItem& Item(int32_t index) { return Page.items[index]; }
    std::string TextOf(int32_t index)
    {
        const SMenuItem& item = Page.items[index];
        // A missing text also reads as empty, so tests that care compare the item's text pointer
        // with null.
        return item.text && item.text->Text ? item.text->Text : "";
    }
    std::string RowName(int32_t k) { return TextOf(GARAGE_ITEM_ROW0 + k); }

    // The order of these members matters: Chdir needs Folder's path, and destruction in reverse
    // leaves the folder before it is removed.
    TempDir Folder;
    ScopedChdir Chdir{Folder.Path()};
    HgeTestLayer Layer;
    CGameData* Data = nullptr;
    SGarageMenu Page;
};

} // namespace zvtest
