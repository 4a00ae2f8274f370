// The garage's two lists over a hand-built catalogue: the exchange sort by
// name and then by the saved key, names as unsigned bytes, key 1 on the
// owned list only in garage mode, class words from a file, and a class
// larger than the lists.
#include "game/menu/GarageLists.h"

#include "GarageFixture.h"

#include <string>
#include <vector>

namespace
{

class GarageListsTest : public zvtest::GarageFixture
{
protected:
    std::vector<std::string> ShopNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < g_GarageShopCount; ++i)
            names.emplace_back(g_GarageShopList[i]->CarName);
        return names;
    }
    std::vector<std::string> OwnedNames()
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < g_GarageOwnedCount; ++i)
            names.emplace_back(g_GarageOwnedList[i]->car->CarName);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(GarageListsTest, ShopListByEveryKeyKeepsTheExchangeSortsOrderOfTies)
{
    SCarInfo* c = Car("C", 3, 1, 20, false);
    SCarInfo* a = Car("A", 1, 1, 10, false);
    SCarInfo* b = Car("B", 2, 1, 10, false);
    a->Performance[0] = 5;
    b->Performance[0] = 7;
    c->Performance[0] = 5;
    c->Performance[4] = 9;
    Car("OTHER CLASS", 4, 2, 5, false);
    Shop();
    struct SCase
    {
        int32_t Key;
        Names Order;
    };
    // Key 1 on A, B, C priced 10, 10, 20: C comes first by swapping with A,
    // which leaves B before A although they tie.
    const SCase cases[] = {{0, {"A", "B", "C"}},
                           {1, {"C", "B", "A"}},
                           {2, {"B", "A", "C"}},
                           {6, {"C", "B", "A"}},
                           {9, {"A", "B", "C"}} /* a bad saved key: names */};
    for (const SCase& k : cases)
    {
        Data->Profile.block.garageSortKey = k.Key;
        BuildShopCarList(*Data, 1);
        EXPECT_EQ(ShopNames(), k.Order) << "key " << k.Key;
    }
}

TEST_F(GarageListsTest, NamesCompareAsUnsignedBytes)
{
    Car("\xC9TOILE", 1, 0, 10, false);
    Car("ZED", 2, 0, 10, false);
    Car("ZE", 3, 0, 10, false);
    Shop();
    Data->Profile.block.garageSortKey = 0;
    BuildShopCarList(*Data, 0);
    EXPECT_EQ(ShopNames(), (Names{"ZE", "ZED", "\xC9TOILE"}));
}

TEST_F(GarageListsTest, KeyOneSortsTheOwnedListOnlyInGarageMode)
{
    Car("ALPHA", 1, 3, 10, true);
    Car("BRAVO", 2, 3, 10, true);
    Car("CHARLIE", 3, 3, 10, true);
    Entry(1)->acquisition = 0;
    Entry(2)->acquisition = 1;
    Entry(3)->acquisition = 3;
    Data->Profile.block.garageSortKey = 1;
    BuildOwnedCarList(*Data, 3, true);
    EXPECT_EQ(OwnedNames(), (Names{"CHARLIE", "BRAVO", "ALPHA"}));
    BuildOwnedCarList(*Data, 3, false);
    EXPECT_EQ(OwnedNames(), (Names{"ALPHA", "BRAVO", "CHARLIE"}));
}

TEST_F(GarageListsTest, ClassWordsFromAFileAndAClassLargerThanTheLists)
{
    Car("KESTREL", 50101, 2, 10, true);
    struct SCase
    {
        int32_t Class, Car, Expected;
    };
    const SCase cases[] = {{3, 50101, 3}, {9, 50101, 2}, {-1, 50101, 2}, {9, 777, 0}, {INT32_MIN, -1, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(GarageClassOf(*Data, c.Class, c.Car), c.Expected) << c.Class << " " << c.Car;

    // 300 cars of one class, owned and on sale: both lists take the first 256.
    for (int32_t i = 0; i < 300; ++i)
    {
        const std::string name = "CAR" + std::to_string(1000 + i);
        Car(name.c_str(), 60000 + i, 4, 10, i % 2 == 0);
    }
    Shop();
    BuildOwnedCarList(*Data, 4, true);
    BuildShopCarList(*Data, 4);
    EXPECT_EQ(g_GarageOwnedCount, 150);
    EXPECT_EQ(g_GarageShopCount, 150);
    for (int32_t i = 0; i < 150; ++i)
        Data->ProfileManager.AddCarToGarage(60000 + 2 * i + 1, false, false);
    BuildOwnedCarList(*Data, 4, true);
    EXPECT_EQ(g_GarageOwnedCount, GARAGE_LIST_MAX);
    BuildOwnedCarList(*Data, 9, true);
    BuildShopCarList(*Data, -3);
    EXPECT_EQ(g_GarageOwnedCount, 0);
    EXPECT_EQ(g_GarageShopCount, 0);
}

} // namespace
