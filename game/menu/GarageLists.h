#pragma once
#include <cstdint>

class CGameData;
struct SCarInfo;
struct SGarageEntry;

// The garage's two lists of one class: the owned cars (garage entries) and
// the cars on sale (catalogue records). A class with more cars lists its
// first GARAGE_LIST_MAX.
constexpr int32_t GARAGE_LIST_MAX = 256;
extern SGarageEntry* g_GarageOwnedList[GARAGE_LIST_MAX];
extern int32_t g_GarageOwnedCount;
extern SCarInfo* g_GarageShopList[GARAGE_LIST_MAX];
extern int32_t g_GarageShopCount;

// Sort keys: 0 name, 1 acquisition kind (owned) or price (shop), 2 to 6
// performance 1 to 5; all but the name descending.
constexpr int32_t GARAGE_SORT_KEYS = 7;
constexpr int32_t GARAGE_SORT_SAVED = -1; // the profile's saved key

// A class word from a file into 0 to 4: out of range it becomes the class of
// the record's car when the catalogue has it, else 0.
int32_t GarageClassOf(const CGameData& data, int32_t carClass, int32_t carIndex);

// The owned cars of a class, sorted by name and then by the saved key (key
// 1 only in garage mode). The shop list: the class's cars on sale in
// ascending Index, sorted the same way.
void BuildOwnedCarList(CGameData& data, int32_t carClass, bool garageMode);
void BuildShopCarList(CGameData& data, int32_t carClass);
void SortOwnedCarList(const CGameData& data, int32_t key, bool garageMode);
void SortShopCarList(const CGameData& data, int32_t key);
