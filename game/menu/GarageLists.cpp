/*
 * Collects the cars of one class into two global lists, the owned entries and the cars on sale,
 * and orders them. Each build empties its list, fills it from the catalogue, sorts by name and
 * then by the saved key. The lists hold pointers to the catalogue's records, not copies, and only
 * the first count elements are current.
 */
#include "game/menu/GarageLists.h"

#include "game/data/GameData.h"

#include <utility>

SGarageEntry* g_GarageOwnedList[GARAGE_LIST_MAX];
int32_t g_GarageOwnedCount = 0;
SCarInfo* g_GarageShopList[GARAGE_LIST_MAX];
int32_t g_GarageShopCount = 0;

namespace
{

constexpr int32_t SORT_NAME = 0, SORT_SECOND = 1;

// Byte by byte as unsigned characters: names above 0x7F sort after ASCII.
int CompareNames(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y)
        ++x, ++y;
    // A name that is the start of another sorts first, as its terminator is 0: "GT" comes before
    // "GT3".
    return int(*x) - int(*y);
}

// Keys from 2 up select a performance value, so key 2 reads Performance[0]. Keys 0 and 1 must be
// handled before this.
int32_t Performance(const SCarInfo* car, int32_t key)
{
    return car->Performance[key - 2];
}

// True when b must come before a under the key.
bool Before(const SCarInfo* a, const SCarInfo* b, int32_t key, int32_t secondA, int32_t secondB)
{
    // Names run upwards; the other keys put the largest value first.
    if (key == SORT_NAME)
        return CompareNames(b->CarName, a->CarName) < 0;
    if (key == SORT_SECOND)
        return secondB > secondA;
    return Performance(b, key) > Performance(a, key);
}

// The exchange sort both lists use: equal entries are never swapped, so the
// order of ties is the one this walk gives on the name-sorted list.
template <class T, class Car, class Second>
void ExchangeSort(T** list, int32_t n, int32_t key, Car car, Second second)
{
    // Ties may change places: with values A5, B5, C9 the swap of A and C gives C9, B5, A5. A
    // stable sort would give another order.
    for (int32_t i = 0; i + 1 < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            if (Before(car(list[i]), car(list[j]), key, second(list[i]), second(list[j])))
                std::swap(list[i], list[j]);
}

int32_t SavedKey(const CGameData& data, int32_t key)
{
    if (key == GARAGE_SORT_SAVED)
        key = data.Profile.block.garageSortKey;
    // A key out of range falls back to the name, which also keeps Performance within its range.
    return key >= 0 && key < GARAGE_SORT_KEYS ? key : SORT_NAME;
}

bool ValidClass(int32_t carClass)
{
    return carClass >= 0 && carClass < CAR_CLASS_COUNT;
}

} // namespace

int32_t GarageClassOf(const CGameData& data, int32_t carClass, int32_t carIndex)
{
    if (ValidClass(carClass))
        return carClass;
    const SCarInfo* car = data.ProfileManager.FindCarByIndex(carIndex);
    return car && ValidClass(car->Class) ? car->Class : 0;
}

void SortOwnedCarList(const CGameData& data, int32_t key, bool garageMode)
{
    key = SavedKey(data, key);
    // Acquisition order applies in garage mode only; otherwise the list keeps the order it had.
    if (key == SORT_SECOND && !garageMode)
        return;
    ExchangeSort(
        g_GarageOwnedList, g_GarageOwnedCount, key, [](const SGarageEntry* e) { return e->car; },
        [](const SGarageEntry* e) { return e->acquisition; });
}

void SortShopCarList(const CGameData& data, int32_t key)
{
    ExchangeSort(
        g_GarageShopList, g_GarageShopCount, SavedKey(data, key), [](const SCarInfo* car) { return car; },
        [](const SCarInfo* car) { return car->Price; });
}

void BuildOwnedCarList(CGameData& data, int32_t carClass, bool garageMode)
{
    g_GarageOwnedCount = 0;
    if (!ValidClass(carClass))
        return;
    const int32_t count = data.Catalogue.CountAvailableCars(carClass);
    for (int32_t i = 0; i < count && g_GarageOwnedCount < GARAGE_LIST_MAX; ++i)
        if (SGarageEntry* entry = data.Catalogue.GetAvailableCar(carClass, i); entry && entry->car)
            g_GarageOwnedList[g_GarageOwnedCount++] = entry;
    // The name sort gives the second one a fixed starting order, so ties don't depend on the
    // catalogue's order.
    SortOwnedCarList(data, SORT_NAME, garageMode);
    SortOwnedCarList(data, GARAGE_SORT_SAVED, garageMode);
}

void BuildShopCarList(CGameData& data, int32_t carClass)
{
    g_GarageShopCount = 0;
    if (!ValidClass(carClass))
        return;
    const CSortedMap& onSale = data.Catalogue.CarsForSaleByClass[carClass];
    // Null records are skipped, and cars beyond GARAGE_LIST_MAX are left out.
    for (uint32_t i = 0; i < onSale.GetCount() && g_GarageShopCount < GARAGE_LIST_MAX; ++i)
        if (SCarInfo* car = onSale.ValueAtAs<SCarInfo>(i))
            g_GarageShopList[g_GarageShopCount++] = car;
    SortShopCarList(data, SORT_NAME);
    SortShopCarList(data, GARAGE_SORT_SAVED);
}
