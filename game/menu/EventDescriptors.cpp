/*
 * Fills the small grid of facts under an event's banner by appending menu items to a page.
 * AddEventDescriptors picks facts and slots from the event type; the function for each fact goes
 * through AddSlotAndValue, which appends icon, underline and label, then the value item, and
 * returns the slot's text entry for the caller to print into. Those entries and their line buffers
 * are global and indexed by slot alone, so a slot filled twice, even from two pages, shows the
 * last text in both places.
 */
#include "game/menu/EventDescriptors.h"

#include "engine/kernel/HashName.h"
#include "engine/render/HgeFont.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/RaceType.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuPage.h"
#include "game/menu/SharedTexts.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t OPTION_MILES = 0x40000000u;
constexpr float MILES_PER_KM = 0.62137f;
constexpr int32_t VALUE_RECORD_BASE = 2; // the shared records before these are others'
// The longest time FormatDescriptorTime splits into digits; anything above it keeps the preset
// 59:59.99.
constexpr float LAST_TIME = 3599.99f;

// Slots 0 and 1 share the left column, 2 and 3 the right one. With Row, slot 3 gives offsets 148
// and 54, so its icon lands at 68 + 148 = 216 and 288 + 54 = 342.
float Column(int32_t slot)
{
    return slot >= 2 ? 148.0f : 0.0f;
}

float Row(int32_t slot)
{
    return float(slot % 2) * 54.0f;
}

void PlaceAt(SMenuItem& item, float px, float py, float w, float h)
{
    PlaceItem(item, px, py, w, h);
    item.visible = true;
    item.selectable = false;
}

// A page without an owner has no sprites to give. The picture items are still appended then, with
// a null sprite, so the number of items per slot stays the same.
const SMenuSprites* SpritesOf(const SMenuPage& page)
{
    return page.owner ? &page.owner->sprites : nullptr;
}

// Null both for an event without races and for one whose first entry is missing, so callers test a
// single pointer.
const SRaceInfo* FirstRace(const SEventInfo& event)
{
    return event.RaceCount > 0 ? event.Races[0] : nullptr;
}

// The slot's value record, styled and emptied, and its item.
SStringEntry* AddValue(SMenuPage& page, int32_t slot)
{
    // Checked before anything is appended, with the same bounds as AddDescriptorSlot, so a bad
    // slot leaves the page untouched by both halves.
    if (slot < 0 || slot >= DESCRIPTOR_SLOTS)
        return nullptr;
    SMenuItem* item = page.AppendItem();
    if (!item)
        return nullptr;
    // One index picks both the text entry and its line buffer: slot 3 uses record 5 of each.
    const int32_t record = VALUE_RECORD_BASE + slot;
    SStringEntry& entry = g_RoomMemberTexts[record];
    entry.Text = g_TextLineBuffers[record];
    // The buffer outlives the page and still holds the last text. Emptying it here is what leaves
    // a value blank when its caller finds no race, driver or car.
    entry.Text[0] = 0;
    // The whole style is set again on each use because AddOpponentDescriptor changes the alignment
    // and factor of this shared record; without the reset, the next fact in slot 0 would keep
    // them.
    entry.Font = g_InterfaceFonts[FONT_PROXIMATHINSMALL];
    entry.Alignment = HGE_TEXT_RIGHT;
    entry.Scale = 1.0f;
    entry.Factor = 1.0f;
    item->kind = MENU_ITEM_TEXT;
    PlaceAt(*item, 110.0f + Column(slot), 302.0f + Row(slot), 80.0f, 20.0f);
    item->wrapText = true;
    item->text = &entry;
    return &entry;
}

// Does nothing for a null entry, so callers can pass on what AddValue returned without a test.
// Longer text is cut to the buffer.
template <class... Args> void Write(SStringEntry* entry, const char* format, Args... args)
{
    if (entry)
        std::snprintf(entry->Text, SHARED_TEXT_SIZE, format, args...);
}

// The value item must stay the last one appended: AddOpponentDescriptor finds it as the page's
// last item.
SStringEntry* AddSlotAndValue(SMenuPage& page, int32_t slot, int32_t iconFrame, const char* labelId)
{
    AddDescriptorSlot(page, slot, iconFrame, labelId);
    return AddValue(page, slot);
}

} // namespace

void AddDescriptorSlot(SMenuPage& page, int32_t slot, int32_t iconFrame, const char* labelId)
{
    if (slot < 0 || slot >= DESCRIPTOR_SLOTS)
        return;
    const SMenuSprites* sprites = SpritesOf(page);
    const float c = Column(slot), r = Row(slot);
    // Each append is tested by itself, so one that fails skips only its own item.
    if (SMenuItem* icon = page.AppendItem())
    {
        icon->kind = MENU_ITEM_PICTURE;
        PlaceAt(*icon, 68.0f + c, 288.0f + r, 0.0f, 0.0f);
        icon->sprite = sprites ? sprites->descriptorIconSprite : nullptr;
        icon->normalFrame = iconFrame;
    }
    if (SMenuItem* underline = page.AppendItem())
    {
        underline->kind = MENU_ITEM_PICTURE;
        PlaceAt(*underline, 110.0f + c, 324.0f + r, 0.0f, 0.0f);
        underline->sprite = sprites ? sprites->descriptorUnderlineSprite : nullptr;
    }
    if (SMenuItem* label = page.AppendItem())
    {
        label->kind = MENU_ITEM_TEXT;
        PlaceAt(*label, 68.0f + c, 322.0f + r, 32.0f, 12.0f);
        label->wrapText = true;
        label->text = labelId ? g_StringTable.FindAs<SStringEntry>(HashName(labelId)) : nullptr;
    }
}

float EventDistanceKm(const SEventInfo& event)
{
    float km = 0.0f;
    // Bounded by the array size as well as by RaceCount, so a count larger than the array can't
    // read past it.
    for (int32_t i = 0; i < event.RaceCount && i < EVENT_RACE_MAX; ++i)
        if (const SRaceInfo* race = event.Races[i])
            km += race->Laps < 1 ? race->LapLengthKm : float(race->Laps) * race->LapLengthKm;
    return km;
}

int FormatDescriptorTime(char* out, size_t size, float seconds)
{
    // NaN is caught here because it would fail the comparison below and show as 59:59.99 instead
    // of zero.
    double t = std::isnan(seconds) || seconds < 0.0f ? 0.0 : double(seconds);
    int32_t minutes = 59, rest = 59, hundredths = 99;
    // 83.5 s gives whole = 83, minutes = 1, rest = 23 and hundredths = 50, printed as 01:23.50.
    // Hundredths are cut, not rounded, so they can't reach 100 and need no carry into the seconds.
    if (t <= double(LAST_TIME))
    {
        const int32_t whole = int32_t(t);
        minutes = whole / 60;
        rest = whole - 60 * minutes;
        hundredths = int32_t((t - whole) * 100.0);
    }
    return std::snprintf(out, size, "%.2d:%.2d.%.2d", minutes, rest, hundredths);
}

void AddLapsDescriptor(SMenuPage& page, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 0, 12, "DESCRIPTORLAPS");
    if (const SRaceInfo* race = FirstRace(event))
    {
        // A race of fewer than one lap has no lap count to show, though EventDistanceKm still
        // counts its length once.
        if (race->Laps < 1)
            Write(value, "%s", "NA");
        else
            Write(value, "%i", race->Laps);
    }
}

void AddDistanceDescriptor(SMenuPage& page, int32_t slot, const CGameData& data, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, slot, 14, "DESCRIPTORDISTANCE");
    // Looks for a race separately because a sum of 0 can't tell missing races from races of no
    // length; with none present the value stays blank instead of reading 0.0.
    bool anyRace = false;
    for (int32_t i = 0; i < event.RaceCount && i < EVENT_RACE_MAX; ++i)
        anyRace |= event.Races[i] != nullptr;
    if (!anyRace)
        return;
    const float km = EventDistanceKm(event);
    // The sum is always in km and converted only for display: 10 km prints as 6.2 mi.
    if (data.Profile.block.optionWord & OPTION_MILES)
        Write(value, "%.1f mi", double(km * MILES_PER_KM));
    else
        Write(value, "%.1f km", double(km));
}

void AddRacersDescriptor(SMenuPage& page, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 2, 26, "DESCRIPTORRACERS");
    if (const SRaceInfo* race = FirstRace(event))
        Write(value, "%i", race->Drivers);
}

// Prints RaceCount as it stands, so missing entries in Races are counted too, unlike in the
// distance.
void AddTracksDescriptor(SMenuPage& page, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 0, 12, "DESCRIPTORTRACKS");
    Write(value, "%i", event.RaceCount);
}

// TargetTime serves both labels: a goal in a time trial, a starting time for the other types.
void AddTimeDescriptor(SMenuPage& page, int32_t slot, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, slot, 18,
                                          event.EventType == RACE_TIMETRIAL ? "DESCRIPTORTARGETTIME"
                                                                            : "DESCRIPTORSTARTINGTIME");
    if (value)
        FormatDescriptorTime(value->Text, SHARED_TEXT_SIZE, event.TargetTime);
}

void AddSectionsDescriptor(SMenuPage& page, int32_t slot, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, slot, 17, "DESCRIPTORSECTIONS");
    if (const SRaceInfo* race = FirstRace(event))
        Write(value, "%i", race->Sections);
}

void AddObstaclesDescriptor(SMenuPage& page, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 2, 28, "DESCRIPTOROBSTACLES");
    if (const SRaceInfo* race = FirstRace(event))
        Write(value, "%i", race->Obstacles);
}

void AddOpponentDescriptor(SMenuPage& page, const CGameData& data, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 0, 27, "DESCRIPTOROPPONENT");
    // Also guards the next step: a non-null entry means AddValue did append its item, so itemCount
    // - 1 is that item and not the label or something older.
    if (!value)
        return;
    // Bottom-aligned: the box's zero-width clip clips nothing.
    SMenuItem& item = page.items[page.itemCount - 1];
    // The field holds a fraction of the 720-unit height, about 0.415 here. It replaces the 302
    // units AddValue used for slot 0, lifting the box by 3.
    item.y = 299.0f / 720.0f;
    item.clip = true;
    const float clip[4] = {0.0f, 1280.0f, 0.0f, 720.0f};
    std::memcpy(item.clipRect, clip, sizeof clip);
    value->Alignment = HGE_TEXT_RIGHT | HGE_TEXT_BOTTOM;
    value->Factor = 0.8f;
    // The name is text, never a format.
    if (const auto* driver = data.Catalogue.Drivers.FindAs<SDriverInfo>(uint32_t(event.OpponentIndex)))
        Write(value, "%.127s", driver->Name);
}

void AddCarDescriptor(SMenuPage& page, const CGameData& data, const SEventInfo& event)
{
    SStringEntry* value = AddSlotAndValue(page, 1, 29, "DESCRIPTORCAR");
    // An unknown car index leaves the value blank. The precision caps the name at 127 characters.
    if (const SCarInfo* car = data.ProfileManager.FindCarByIndex(event.OpponentCarIndex))
        Write(value, "%.127s", car->CarName);
}

void AddEventDescriptors(SMenuPage& page, const CGameData& data, const SEventInfo& event)
{
    // Within a case each slot is used once, because a second use would overwrite the first value's
    // shared record. No case uses slot 3.
    switch (event.EventType)
    {
    case RACE_STANDARD:
    case RACE_SURVIVAL:
        AddLapsDescriptor(page, event);
        AddDistanceDescriptor(page, 1, data, event);
        AddRacersDescriptor(page, event);
        break;
    case RACE_STREAK:
        AddTracksDescriptor(page, event);
        AddDistanceDescriptor(page, 1, data, event);
        AddRacersDescriptor(page, event);
        break;
    case RACE_TIMETRIAL:
        AddTimeDescriptor(page, 0, event);
        AddDistanceDescriptor(page, 1, data, event);
        AddSectionsDescriptor(page, 2, event);
        break;
    case RACE_CHECKPOINT:
        AddSectionsDescriptor(page, 0, event);
        AddDistanceDescriptor(page, 1, data, event);
        AddTimeDescriptor(page, 2, event);
        break;
    case RACE_SLALOM:
        AddTimeDescriptor(page, 0, event);
        AddDistanceDescriptor(page, 1, data, event);
        AddObstaclesDescriptor(page, event);
        break;
    case RACE_ONEONONE:
        AddOpponentDescriptor(page, data, event);
        AddCarDescriptor(page, data, event);
        AddDistanceDescriptor(page, 2, data, event);
        break;
    case RACE_HELICOPTER:
        AddDistanceDescriptor(page, 0, data, event);
        break;
    default: // licence, credits, anything else
        break;
    }
}
