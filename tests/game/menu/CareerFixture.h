#pragma once
// The career pages over a small hand-made career: groups with their
// progress records and events, in a game data registered beside the front
// end's menu entity (no sprites, no fonts: the pages' logic alone).
#include "MenuFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuTexts.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zvtest
{

constexpr float CAREER_STEP = 1.0f / 120.0f;

class CareerFixture : public MenuFixture
{
protected:
    CareerFixture()
    {
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        GetKernel()->FixedStep = CAREER_STEP;
    }
    ~CareerFixture() override
    {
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
             {"LOCKED", "EVENTS", "RACETYPE_STANDARD", "RACETYPE_SLALOM", "TAB_GROUPSELECTION"})
            Text(id, id);
    }

    void Text(const char* id, const char* text)
    {
        char* copy = new char[std::strlen(text) + 1];
        std::strcpy(copy, text);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    // A group at the next map position with its progress record; its
    // events come with Event.
    SGroupProgress* Group(const char* name, bool locked, int32_t colour = int32_t(0xFF3366CCu))
    {
        const int32_t index = int32_t(Data->Catalogue.Groups.GetCount());
        auto* group = new SGroupInfo{};
        std::snprintf(group->GroupName, sizeof group->GroupName, "%s", name);
        group->EventColor = colour;
        group->GroupIndex = index;
        Data->Catalogue.Groups.Insert(uint32_t(index), group);
        auto* record = new SGroupProgress{};
        record->group = group;
        record->groupIndex = index;
        record->locked = locked;
        Data->Profile.groupProgress.Insert(uint32_t(index), record);
        return record;
    }
    // An event appended to the group's list, with its progress record.
    SEventProgress* Event(SGroupProgress* record, const char* name, bool locked, int32_t type = 1)
    {
        auto* group = const_cast<SGroupInfo*>(record->group);
        auto* event = new SEventInfo{};
        std::snprintf(event->EventName, sizeof event->EventName, "%s", name);
        event->EventType = type;
        event->Id = HashName(name);
        Data->Catalogue.Events.Insert(event->Id, event);
        group->EventIds[group->EventCount++] = event->Id;
        auto* progress = new SEventProgress{};
        progress->event = event;
        progress->eventId = event->Id;
        progress->locked = locked;
        Data->Profile.eventProgress.Insert(event->Id, progress);
        if (!locked)
            ++record->unlockedEvents;
        return progress;
    }
    SEventInfo* Info(SEventProgress* progress) { return const_cast<SEventInfo*>(progress->event); }

    CGameData* Data = nullptr;
};

} // namespace zvtest
