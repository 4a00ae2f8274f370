#include "game/pages/ResultTables.h"

#include <algorithm>
#include <cstdio>

#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/level/TrackRecords.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/PageFrame.h"
#include "game/pages/StatTiles.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float ROW_X = 644.0f, ROW_Y = 216.0f, ROW_STEP = 24.0f;
constexpr float ROW_SLIDE = 10.0f;    // screen widths of offset per row
constexpr float SLIDE_SPEED = 500.0f; // offset units a second
constexpr uint32_t CELL_WHITE = 0xFFEEEEEEu;
constexpr uint32_t ROW_GREEN = 0xFF00FF00u;
constexpr uint32_t ROW_RED = 0xFFFF0000u;
constexpr uint32_t CELL_FAILED = 0xFFFF1111u;
enum : int32_t
{
    CELL_PLACE,
    CELL_DRIVER,
    CELL_CAR,
    CELL_TIME,
};

void SetColour(float colour[4], uint32_t argb)
{
    colour[0] = float((argb >> 16) & 0xFF) / 255.0f;
    colour[1] = float((argb >> 8) & 0xFF) / 255.0f;
    colour[2] = float(argb & 0xFF) / 255.0f;
    colour[3] = float(argb >> 24) / 255.0f;
}

int32_t RowsOf(const CGameData& data)
{
    return (data.Session.RaceType & RACE_ONEONONE) ? 2 : ENDRACE_ROWS;
}

} // namespace

int32_t StandingsQualifyingCount(const CGameData& data, bool failed)
{
    const SRaceSession& session = data.Session;
    if (failed)
        return -1;
    if (session.RaceType & RACE_LICENSE)
        return 100;
    if (session.RaceType & RACE_ONEONONE)
        return 1;
    if (session.RaceType & RACE_STREAK)
    {
        const SEventInfo* event = session.CurrentEvent ? session.CurrentEvent->event : nullptr;
        return event ? event->ObjectiveConditions[0] : 3;
    }
    if (session.RaceType & RACE_SURVIVAL)
        return session.Online ? 1 : 100;
    return 3;
}

void BuildStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race)
{
    const bool survival = (data.Session.RaceType & (RACE_SURVIVAL | RACE_LICENSE)) != 0;
    HGE_Animation* plate = page.owner ? page.owner->sprites.listRowStripSprite : nullptr;
    page.standingRows = 0;
    for (int32_t i = 0; i < RowsOf(data); ++i)
    {
        const float y = ROW_Y + ROW_STEP * float(i);
        SMenuItem* row = page.AppendItem();
        SMenuItem* cellItems[ENDRACE_CELLS] = {page.AppendItem(), page.AppendItem(), page.AppendItem(),
                                               page.AppendItem()};
        if (!row || !cellItems[3])
            break;
        PlacePageItem(*row, ROW_X, y, 528.0f, 20.0f);
        row->kind = MENU_ITEM_BUTTON;
        row->sprite = plate;
        row->selectable = false;
        row->down = (i & 1) != 0;
        row->downFrame = 1;
        row->offsetX = ROW_SLIDE * float(i);
        static const float CELL_X[ENDRACE_CELLS] = {644.0f, 674.0f, 844.0f, 644.0f};
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
        {
            SStringEntry& record = page.cells[i][c];
            page.cellText[i][c][0] = '\0';
            record.Text = page.cellText[i][c];
            record.Alignment = c == CELL_TIME ? 1 : 0;
            record.Scale = c == CELL_TIME ? 1.0f : 0.5f;
            record.Factor = 1.0f;
            record.Font = g_InterfaceFonts[c != CELL_TIME ? FONT_PROXIMATHIN
                                           : survival     ? FONT_PROXIMATHINSMALL
                                                          : FONT_DIGITS];
            SMenuItem& item = *cellItems[c];
            PlacePageItem(item, CELL_X[c], y, c == CELL_TIME ? 500.0f : 528.0f, 20.0f);
            item.kind = MENU_ITEM_TEXT;
            item.wrapText = true;
            item.text = &record;
            item.visible = false;
            item.selectable = false;
            item.offsetX = row->offsetX;
            item.textOffsetX = 10.0f;
            item.textOffsetY = 2.0f;
            SetColour(item.textColour, CELL_WHITE);
        }
        ++page.standingRows;
    }
    // Cars finished when the page came up: the order the race froze then.
    const int32_t count = std::clamp(race.Level.ResultsOrderCount, 0, race.Level.GridSlotCount);
    page.finishedCount = 0;
    for (int32_t i = 0; race.Level.ResultsOrder && i < count; ++i)
    {
        const SGridSlot* slot = race.Level.ResultsOrder[i];
        if (slot && slot->Car && slot->Car->Finished)
            ++page.finishedCount;
    }
    page.standingsBuilt = true;
}

void UpdateStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt)
{
    if (!page.standingsBuilt)
        return;
    const int32_t type = data.Session.RaceType;
    const bool survival = (type & RACE_SURVIVAL) != 0;
    const int32_t q = StandingsQualifyingCount(data, page.situation.Failed);
    const int32_t cars = std::max(race.CarCount, 0);
    const int32_t orderCount =
        race.Level.ResultsOrder ? std::clamp(race.Level.ResultsOrderCount, 0, race.Level.GridSlotCount) : 0;
    for (int32_t i = 0; i < page.standingRows && i < cars; ++i)
    {
        SMenuItem& row = page.items[page.firstResult + i * (ENDRACE_CELLS + 1)];
        SMenuItem* cellItems = &row + 1;
        row.offsetX = std::max(row.offsetX - SLIDE_SPEED * dt, 0.0f);
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
            cellItems[c].offsetX = row.offsetX;
        const SGridSlot* slot = i < orderCount ? race.Level.ResultsOrder[i] : nullptr;
        const CVehicle* car = slot ? slot->Car : nullptr;
        const bool filled = (i < page.finishedCount || survival) && car;
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
            cellItems[c].visible = filled;
        if (!filled)
            continue;
        char(&text)[ENDRACE_CELLS][ENDRACE_CELL_SIZE] = page.cellText[i];
        const int32_t place = survival ? i + cars - page.finishedCount + 1 : i + 1;
        std::snprintf(text[CELL_PLACE], ENDRACE_CELL_SIZE, "%i", place);
        std::snprintf(text[CELL_DRIVER], ENDRACE_CELL_SIZE, "%s", slot->DriverName);
        std::snprintf(text[CELL_CAR], ENDRACE_CELL_SIZE, "%s", slot->CarInfo ? slot->CarInfo->CarName : "");
        uint32_t colour = CELL_WHITE;
        if (slot->DriverKind == 0)
            colour = i < q ? ROW_GREEN : ROW_RED;
        for (int32_t c = 0; c < CELL_TIME; ++c)
            SetColour(cellItems[c].textColour, colour);
        SStringEntry& timeRecord = page.cells[i][CELL_TIME];
        uint32_t timeColour = colour;
        timeRecord.Font =
            g_InterfaceFonts[(type & (RACE_SURVIVAL | RACE_LICENSE)) ? FONT_PROXIMATHINSMALL : FONT_DIGITS];
        if (survival && car->Retired)
        {
            std::snprintf(text[CELL_TIME], ENDRACE_CELL_SIZE, "%s", PageTextOf("FAILED"));
            timeColour = CELL_FAILED;
        }
        else if (survival && !car->Finished)
            std::snprintf(text[CELL_TIME], ENDRACE_CELL_SIZE, "%s", PageTextOf("INPROGRESS"));
        else if ((type & (RACE_SURVIVAL | RACE_ONEONONE | RACE_LICENSE)) && i >= q)
        {
            if ((type & RACE_LICENSE) && !car->Retired)
                FormatTileTime(text[CELL_TIME], ENDRACE_CELL_SIZE, car->FinishTime);
            else
            {
                std::snprintf(text[CELL_TIME], ENDRACE_CELL_SIZE, "%s", PageTextOf("FAILED"));
                timeRecord.Font = g_InterfaceFonts[FONT_PROXIMATHINSMALL];
            }
            timeColour = CELL_FAILED;
        }
        else
            FormatTileTime(text[CELL_TIME], ENDRACE_CELL_SIZE, car->FinishTime);
        SetColour(cellItems[CELL_TIME].textColour, timeColour);
    }
}
