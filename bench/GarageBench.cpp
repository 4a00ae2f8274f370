// The garage page's work: one update step of a page whose class holds 256
// owned cars (the 13 rows, their brand logos, the details), with every
// brand's logo cached and with one brand whose logo is missing and so is
// looked for again in each step; and a class-tab change, which rebuilds and
// sorts both lists of 256. The goals are 25 µs and 50 µs a step and 2 ms a
// change.
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/GarageLists.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuTexts.h"
#include "tests/engine/render/HgeTestLayer.h"
#include "tools/PictureWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

namespace
{

constexpr int32_t CARS = 256;
constexpr float STEP = 1.0f / 120.0f;

// A folder with the brand logos, the game data with 256 owned cars of
// class 1 and 256 on sale, and a front-end menu entity, all in the kernel.
class CGarageScene
{
public:
    explicit CGarageScene(bool missingLogo)
    {
        Folder = std::filesystem::temp_directory_path() / "zv_garage_bench";
        std::filesystem::create_directories(Folder / "Graphics" / "Interface" / "Garage" / "Logos");
        for (const char* brand : {"Aviona", "Strato", "Vireo"})
        {
            std::ofstream out(Folder / "Graphics" / "Interface" / "Garage" / "Logos" /
                                  (std::string(brand) + ".png"),
                              std::ios::binary);
            const auto png = zvtools::WritePng(zvtools::SImage(64, 32, {200, 30, 30, 255}));
            out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
        }
        std::filesystem::current_path(Folder);
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Control = new CMenuControl(false, false, false);
        GetKernel()->RegisterEntity(ENTITY_KEY_MENU, Control);
        Data = new CGameData;
        GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data);
        InitMenuTextEntries();
        static const char* const BRANDS[] = {"Aviona", "Strato", "Vireo", "Nobrand"};
        for (int32_t i = 0; i < 2 * CARS; ++i)
        {
            auto* car = new SCarInfo{};
            std::snprintf(car->FileName, sizeof car->FileName, "CAR%03i.def", (i * 37) % (2 * CARS));
            std::snprintf(car->CarName, sizeof car->CarName, "CAR%03i", (i * 37) % (2 * CARS));
            std::snprintf(car->BrandName, sizeof car->BrandName, "%s", BRANDS[i % (missingLogo ? 4 : 3)]);
            car->Class = 1;
            car->Index = 1000 + i;
            car->Price = 1000 * (i % 17);
            for (int k = 0; k < 5; ++k)
                car->Performance[k] = (i * (k + 3)) % 10;
            car->TextureCount = 1;
            car->BaseLivery[0] = true;
            Data->Catalogue.Cars.Insert(CarKey(car->FileName), car);
            Data->Catalogue.CarsByClass[1].Insert(uint32_t(car->Index), car);
            if (i < CARS)
                Data->ProfileManager.AddCarToGarage(car->Index, false, false);
        }
        Data->ProfileManager.RebuildCarsForSale();
        Data->Profile.block.garageSortKey = 2;
        Data->Profile.block.selection[4] = {0, 0, 0, 0, 1000, 1};
        Data->Profile.block.selection[5] = {0, 0, 0, 0, -1, 1};
    }
    ~CGarageScene()
    {
        GetKernel()->RemoveAllEntities();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(Folder);
    }
    void Run(SGarageMenu& page, int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
        {
            page.Update(STEP, true);
            while (page.carPreviewsLoading.load() || Layer.Hge->Busy.load())
                std::this_thread::yield();
        }
    }

    zvtest::HgeTestLayer Layer;
    std::filesystem::path Folder;
    CMenuControl* Control = nullptr;
    CGameData* Data = nullptr;
};

void GarageStep(benchmark::State& state, bool missingLogo)
{
    CGarageScene scene(missingLogo);
    {
        SGarageMenu page;
        page.Enter(1);
        scene.Run(page, 60); // the pop-in, the picture and the logos
        for (auto _ : state)
        {
            page.Update(STEP, true);
            benchmark::DoNotOptimize(page.items[GARAGE_ITEM_ROW0].text);
        }
        page.Unload();
    }
}

void BM_GarageStepLogosCached(benchmark::State& state)
{
    GarageStep(state, false);
}
BENCHMARK(BM_GarageStepLogosCached)->Unit(benchmark::kMicrosecond);

void BM_GarageStepOneLogoMissing(benchmark::State& state)
{
    GarageStep(state, true);
}
BENCHMARK(BM_GarageStepOneLogoMissing)->Unit(benchmark::kMicrosecond);

void BM_GarageClassTabChange(benchmark::State& state)
{
    CGarageScene scene(false);
    for (auto _ : state)
    {
        BuildOwnedCarList(*scene.Data, 1, true);
        BuildShopCarList(*scene.Data, 1);
        benchmark::DoNotOptimize(g_GarageOwnedList[0]);
        benchmark::DoNotOptimize(g_GarageShopList[0]);
    }
    state.counters["owned"] = double(g_GarageOwnedCount);
    state.counters["shop"] = double(g_GarageShopCount);
}
BENCHMARK(BM_GarageClassTabChange)->Unit(benchmark::kMillisecond);

} // namespace
