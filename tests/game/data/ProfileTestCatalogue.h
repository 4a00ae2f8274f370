/*
 * Builds small catalogue records by hand, so that profile tests can run without script files. Each
 * helper makes one record, fills in a few fields, inserts it into the matching map of the
 * catalogue and returns it for further changes. Names are hashed to ids with FileId, and groups
 * refer to their events by those ids. FillCatalogue calls the helpers to make one fixed set of
 * records.
 */
#pragma once
// A small hand-built catalogue for the profile tests.
#include "engine/kernel/HashName.h"
#include "game/data/Catalogue.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace profiletest
{

inline uint32_t FileId(const char* upperName)
{
    // The name is hashed as given, with no change of case here, so callers pass it in upper case
    // and without an extension to get the id that the lookups use.
    return HashName(upperName);
}

inline SCarInfo* AddCar(CCatalogue& c, const char* upperName, int32_t index, int32_t carClass, bool base,
                        int32_t price, std::initializer_list<int> baseLiveries, int32_t dlc = 0)
{
    auto* car = new SCarInfo{};
    // The extension goes into FileName only: "CAR_A" is stored as "CAR_A.def", but its key in Cars
    // is the hash of "CAR_A".
    std::snprintf(car->FileName, sizeof car->FileName, "%s.def", upperName);
    car->Index = index;
    car->Class = carClass;
    car->BaseCar = base;
    car->Price = price;
    car->TextureCount = 8;
    for (int l : baseLiveries)
        car->BaseLivery[l] = true;
    car->Dlc = dlc;
    c.Cars.Insert(FileId(upperName), car);
    // The same record sits in two maps under different keys, the file id in Cars and the Index
    // here. A change through the returned pointer therefore shows in both.
    c.CarsByClass[carClass].Insert(uint32_t(index), car);
    return car;
}

inline SCardInfo* AddCard(CCatalogue& c, const char* upperName, int32_t level, int32_t dlc = 0)
{
    auto* card = new SCardInfo{};
    card->Id = FileId(upperName);
    card->Level = level;
    card->Dlc = dlc;
    c.Cards.Insert(card->Id, card);
    return card;
}

inline SRaceInfo* AddRace(CCatalogue& c, const char* upperName, bool baseTrack)
{
    auto* race = new SRaceInfo{};
    race->Id = FileId(upperName);
    race->BaseTrack = baseTrack;
    c.Races.Insert(race->Id, race);
    return race;
}

inline SEventInfo* AddEvent(CCatalogue& c, const char* upperName, bool baseEvent)
{
    auto* event = new SEventInfo{};
    event->Id = FileId(upperName);
    event->BaseEvent = baseEvent;
    c.Events.Insert(event->Id, event);
    return event;
}

inline SGroupInfo* AddGroup(CCatalogue& c, int32_t index, bool baseGroup,
                            std::initializer_list<const char*> events)
{
    auto* group = new SGroupInfo{};
    group->GroupIndex = index;
    group->BaseGroup = baseGroup;
    // Ids are stored in list order and EventCount ends as their number. Only the hash is needed,
    // so an event may be added before or after its group.
    for (const char* e : events)
        group->EventIds[group->EventCount++] = FileId(e);
    c.Groups.Insert(uint32_t(index), group);
    return group;
}

inline SAchievementInfo* AddAchievement(CCatalogue& c, int32_t id)
{
    auto* a = new SAchievementInfo{};
    a->ID = id;
    c.Achievements.Insert(uint32_t(id), a);
    return a;
}

// Three cars (the default base car, one on sale, one never for sale), six
// starter cards, a level-2 card and a card of extra content, two races,
// three events in two groups and two achievements.
inline void FillCatalogue(CCatalogue& c)
{
    AddCar(c, "CAR_A", 50100, 0, true, 0, {0});
    AddCar(c, "CAR_B", 50200, 2, false, 1000, {0, 2});
    AddCar(c, "CAR_C", 50300, 4, false, -1, {1});
    for (const char* name : {"CARD_1", "CARD_2", "CARD_3", "CARD_4", "CARD_5", "CARD_6"})
        AddCard(c, name, 1);
    AddCard(c, "CARD_L2", 2);
    AddCard(c, "CARD_DLC", 1, 4);
    AddRace(c, "RACE_BASE", true);
    AddRace(c, "RACE_LOCKED", false);
    AddEvent(c, "EVENT_1", true);
    AddEvent(c, "EVENT_2", true);
    AddEvent(c, "EVENT_3", false);
    AddGroup(c, 0, true, {"EVENT_1", "EVENT_2"});
    AddGroup(c, 1, false, {"EVENT_3"});
    AddAchievement(c, 3);
    AddAchievement(c, 11);
}

} // namespace profiletest
