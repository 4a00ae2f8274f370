/*
 * Fills the end-of-race page: banner, header, standings, time trial, streak and photo tables, and
 * the career objectives. The Build and Add functions append items in a fixed order and tie them to
 * text records and buffers that outlive the call. The Update functions then rewrite those buffers,
 * colours and flags in place, finding table items by arithmetic from page.firstResult and header
 * items by stored index. The number and order of items in a row is thus an agreement between a
 * Build function and its Update, and both have to change together.
 */
#include "game/pages/ResultTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/render/HgeAnimation.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/level/TrackRecords.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"
#include "game/pages/StatTiles.h"
#include "game/race/GameControl.h"
#include "game/race/RaceTime.h"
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
// These number the cells of a standings row and index page.cells and page.cellText. CELL_TIME has
// to stay last, since loops running below it colour the other three.
enum : int32_t
{
    CELL_PLACE,
    CELL_DRIVER,
    CELL_CAR,
    CELL_TIME,
};

// Unpacks alpha, red, green, blue into an array of red, green, blue, alpha from 0 to 1:
// CELL_FAILED, 0xFFFF1111, gives 1, then 17 / 255 = 0.067 twice, and alpha 1.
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

// Gives how many leading rows pass; callers compare a row index from zero with it. A result of 3
// passes rows 0 to 2, -1 passes none and 100 passes rows 0 to 99. RaceType may carry several bits,
// so the first test that matches decides, and a failure overrides them all.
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
        // A streak takes its limit from the event's first condition and falls back to the usual 3
        // without an event.
        return event ? event->ObjectiveConditions[0] : 3;
    }
    if (session.RaceType & RACE_SURVIVAL)
        return session.Online ? 1 : 100;
    return 3;
}

// Appends each row as a plate followed by its four cells, the stride UpdateStandingsTable steps
// by. That function also expects page.firstResult to be the index of the first plate. Cells start
// empty and hidden, and standingRows counts only rows that got all their items.
void BuildStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race)
{
    const bool survival = (data.Session.RaceType & (RACE_SURVIVAL | RACE_LICENSE)) != 0;
    HGE_Animation* plate = page.owner ? page.owner->sprites.listRowStripSprite : nullptr;
    page.standingRows = 0;
    for (int32_t i = 0; i < RowsOf(data); ++i)
    {
        const float y = ROW_Y + ROW_STEP * float(i);
        SMenuItem* row = page.AppendItem();
        // A braced list is evaluated from left to right, so the cells land in the array right
        // after the plate and in column order.
        SMenuItem* cellItems[ENDRACE_CELLS] = {page.AppendItem(), page.AppendItem(), page.AppendItem(),
                                               page.AppendItem()};
        // When the page fills up, the last cell is the first to be missing, so testing it covers
        // the ones before it. The incomplete row is not counted.
        if (!row || !cellItems[3])
            break;
        PlacePageItem(*row, ROW_X, y, 528.0f, 20.0f);
        row->kind = MENU_ITEM_BUTTON;
        row->sprite = plate;
        row->selectable = false;
        row->visible = true;
        // Odd rows are marked as down and show frame 1, which stripes the table; the row takes no
        // focus, so the state serves its look.
        row->down = (i & 1) != 0;
        row->downFrame = 1;
        // Lower rows start further out and arrive later: row 5 starts at 50 and needs 50 / 500 =
        // 0.1 s to slide in.
        row->offsetX = ROW_SLIDE * float(i);
        static const float CELL_X[ENDRACE_CELLS] = {644.0f, 674.0f, 844.0f, 644.0f};
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
        {
            SStringEntry& record = page.cells[i][c];
            page.cellText[i][c][0] = '\0';
            // The record keeps pointing at this buffer, so later updates need only rewrite the
            // characters.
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
    // Counted once at build time and kept, so rows of cars that finish later do not fill in while
    // the page is up, except in survival. The count taken above is clamped to the grid, and
    // std::clamp needs GridSlotCount not to be negative.
    page.finishedCount = 0;
    for (int32_t i = 0; race.Level.ResultsOrder && i < count; ++i)
    {
        const SGridSlot* slot = race.Level.ResultsOrder[i];
        if (slot && slot->Car && slot->Car->Finished)
            ++page.finishedCount;
    }
    // UpdateStandingsTable does nothing until this is set.
    page.standingsBuilt = true;
}

// Refreshes the rows from the race's current results order: slides them in, decides which are
// filled, then rewrites text, font and colour. It appends nothing, so it can be called step after
// step.
void UpdateStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt)
{
    if (!page.standingsBuilt)
        return;
    const int32_t type = data.Session.RaceType;
    const bool survival = (type & RACE_SURVIVAL) != 0;
    const int32_t q = StandingsQualifyingCount(data, page.situation.Failed);
    const int32_t cars = std::max(race.CarCount, 0);
    // Without an order array the count is zero, so the rows below get a null slot and are hidden
    // instead of reading through a null pointer.
    const int32_t orderCount =
        race.Level.ResultsOrder ? std::clamp(race.Level.ResultsOrderCount, 0, race.Level.GridSlotCount) : 0;
    for (int32_t i = 0; i < page.standingRows && i < cars; ++i)
    {
        // With four cells a row takes five items, so row 2 starts 10 items after firstResult. The
        // cells follow the plate directly, which is why they can be reached as an array from the
        // next item.
        SMenuItem& row = page.items[page.firstResult + i * (ENDRACE_CELLS + 1)];
        SMenuItem* cellItems = &row + 1;
        row.offsetX = std::max(row.offsetX - SLIDE_SPEED * dt, 0.0f);
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
            cellItems[c].offsetX = row.offsetX;
        const SGridSlot* slot = i < orderCount ? race.Level.ResultsOrder[i] : nullptr;
        const CVehicle* car = slot ? slot->Car : nullptr;
        // Rows beyond the frozen count stay blank, while survival fills a row for each car in the
        // order. A row without a car is hidden in either case.
        const bool filled = (i < page.finishedCount || survival) && car;
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
            cellItems[c].visible = filled;
        if (!filled)
            continue;
        // From here on slot and car are both known to be set, as an unfilled row has been skipped.
        char(&text)[ENDRACE_CELLS][ENDRACE_CELL_SIZE] = page.cellText[i];
        const int32_t place = survival ? i + cars - page.finishedCount + 1 : i + 1;
        std::snprintf(text[CELL_PLACE], ENDRACE_CELL_SIZE, "%i", place);
        std::snprintf(text[CELL_DRIVER], ENDRACE_CELL_SIZE, "%s", slot->DriverName);
        std::snprintf(text[CELL_CAR], ENDRACE_CELL_SIZE, "%s", slot->CarInfo ? slot->CarInfo->CarName : "");
        uint32_t colour = CELL_WHITE;
        // Only a slot whose DriverKind is 0 is coloured by its result; the others stay white. With
        // q = 3, row index 2 turns green and row index 3 red.
        if (slot->DriverKind == 0)
            colour = i < q ? ROW_GREEN : ROW_RED;
        for (int32_t c = 0; c < CELL_TIME; ++c)
            SetColour(cellItems[c].textColour, colour);
        SStringEntry& timeRecord = page.cells[i][CELL_TIME];
        uint32_t timeColour = colour;
        // Chosen afresh on each call, because the failed branch below may have put the small text
        // font here the last time.
        timeRecord.Font =
            g_InterfaceFonts[(type & (RACE_SURVIVAL | RACE_LICENSE)) ? FONT_PROXIMATHINSMALL : FONT_DIGITS];
        // Retired is tested before unfinished; the other way round, a retired survival car that
        // never finished would read as in progress.
        if (survival && car->Retired)
        {
            std::snprintf(text[CELL_TIME], ENDRACE_CELL_SIZE, "%s", PageTextOf("FAILED"));
            timeColour = CELL_FAILED;
        }
        else if (survival && !car->Finished)
            std::snprintf(text[CELL_TIME], ENDRACE_CELL_SIZE, "%s", PageTextOf("INPROGRESS"));
        else if ((type & (RACE_SURVIVAL | RACE_ONEONONE | RACE_LICENSE)) && i >= q)
        {
            // In a licence race q is -1 after a failure and 100 otherwise, so it is a failed test
            // that gets here. A car that did not retire still shows its time; a retired one, and
            // the other race types, read as failed in a text font.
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
        // The time cell is coloured apart from the other three, so a failed time stands out even
        // in a row that is otherwise white.
        SetColour(cellItems[CELL_TIME].textColour, timeColour);
    }
}

// Picks the text id for the race's kind, or null when no bit matches or the credits bit is set,
// which overrides all the others.
const char* RaceTypeBannerId(int32_t raceType)
{
    struct SBanner
    {
        int32_t Type;
        const char* Id;
    };
    static const SBanner BANNERS[] = {
        {RACE_STANDARD, "RACETYPE_STANDARD"}, {RACE_HELICOPTER, "RACETYPE_HELICOPTER"},
        {RACE_SLALOM, "RACETYPE_SLALOM"},     {RACE_TIMETRIAL, "RACETYPE_TIMETRIAL"},
        {RACE_STREAK, "RACETYPE_STREAK"},     {RACE_SURVIVAL, "RACETYPE_SURVIVAL"},
        {RACE_ONEONONE, "RACETYPE_ONEONONE"}, {RACE_CHECKPOINT, "RACETYPE_CHECKPOINT"},
        {RACE_LICENSE, "RACETYPE_LICENSE"},
    };
    if (raceType & RACE_CREDITS)
        return nullptr;
    // The table is searched in order and the first matching bit wins, so the order of its entries
    // decides for a race that carries several.
    for (const SBanner& b : BANNERS)
        if (raceType & b.Type)
            return b.Id;
    return nullptr;
}

// Appends the race type line and, under it, the race's name. The items keep pointers to the
// table's entry and to nameRecord, which in turn points at nameBuffer, so the caller must keep
// both alive as long as the page shows them.
void AddRaceBanner(SMenuPage& page, const SRaceSession& session, SStringEntry& nameRecord, char* nameBuffer,
                   size_t nameSize)
{
    const char* id = RaceTypeBannerId(session.RaceType);
    SStringEntry* banner = id ? FindPageText(id) : nullptr;
    if (banner)
    {
        // The shared entry itself takes the page's style.
        banner->Font = g_InterfaceFonts[FONT_PROXIMABOLD];
        banner->Alignment = 0;
        banner->Scale = 0.7f;
    }
    // Appended even when there is no banner text, so the number of items does not depend on the
    // race type.
    if (SMenuItem* item = page.AppendItem())
    {
        MakePageText(*item, 154.0f, 112.0f, 820.0f, 24.0f, banner);
        item->wrapText = true;
    }
    // With a size of zero nothing is written, so the buffer must then already hold a terminated
    // string.
    if (nameSize > 0)
        std::snprintf(nameBuffer, nameSize, "%s", session.CurrentRace ? session.CurrentRace->RaceName : "");
    nameRecord.Text = nameBuffer;
    nameRecord.Font = g_InterfaceFonts[FONT_PROXIMABOLD];
    nameRecord.Alignment = 0;
    nameRecord.Scale = 0.7f;
    nameRecord.Factor = 1.0f;
    if (SMenuItem* item = page.AppendItem())
    {
        MakePageText(*item, 154.0f, 130.0f, 820.0f, 24.0f, &nameRecord);
        item->wrapText = true;
    }
}

SObjectivesLayout EndRaceObjectivesLayout(float x)
{
    // x moves the icons and the title sideways together; the vertical places are fixed.
    return {x + 104.0f, 334.0f, true, x + 700.0f, 124.0f, 21.0f};
}

// Appends an optional title, two icons, two bars, and then for each objective its text and, if
// done, a completed mark. Without a career event or an owner nothing is appended and the texts are
// left untouched. The items point into texts, which therefore has to outlive them.
void AddObjectivesPanel(SMenuPage& page, const SRaceSession& session, SObjectiveTexts& texts,
                        const SObjectivesLayout& layout)
{
    const SEventProgress* progress = session.Event ? session.CurrentEvent : nullptr;
    const SEventInfo* event = progress ? progress->event : nullptr;
    if (!event || !page.owner)
        return;
    const SMenuSprites& sprites = page.owner->sprites;
    // The buffer is filled by the callers; this only points the record at it and sets the look,
    // with Factor fixed at 1.
    auto style = [](SStringEntry& record, char* text, int32_t font, int32_t alignment, float scale)
    {
        record.Text = text;
        record.Font = g_InterfaceFonts[font];
        record.Alignment = alignment;
        record.Scale = scale;
        record.Factor = 1.0f;
    };
    if (layout.Title)
    {
        std::snprintf(texts.TitleText, sizeof texts.TitleText, "%s", event->EventName);
        style(texts.Title, texts.TitleText, FONT_PROXIMABOLD, 1, 1.0f);
        if (SMenuItem* item = page.AppendItem())
        {
            MakePageText(*item, layout.TitleX, layout.TitleY, 468.0f, 32.0f, &texts.Title);
            item->wrapText = true;
        }
    }
    for (int32_t row = 0; row < 2; ++row)
        if (SMenuItem* icon = page.AppendItem())
        {
            MakePagePicture(*icon, layout.IconX, layout.IconY + 42.0f * float(row), 0.0f, 0.0f,
                            sprites.objectiveIconSprite);
            icon->normalFrame = row;
        }
    // The objective bar is not in the in-race sprite set yet: its items keep
    // their places.
    for (int32_t row = 0; row < 2; ++row)
        if (SMenuItem* bar = page.AppendItem())
            MakePagePicture(*bar, layout.IconX + 42.0f, layout.IconY + 42.0f * float(row), 0.0f, 0.0f,
                            nullptr);
    // The descriptions are copied into buffers of the panel, cut if too long, so the event's own
    // strings are not referred to by the items.
    std::snprintf(texts.PrimaryText, sizeof texts.PrimaryText, "%s", event->PrimaryObjDescription);
    std::snprintf(texts.SecondaryText, sizeof texts.SecondaryText, "%s", event->SecondaryObjDescription);
    SStringEntry* records[2] = {&texts.Primary, &texts.Secondary};
    char* buffers[2] = {texts.PrimaryText, texts.SecondaryText};
    const bool done[2] = {progress->primaryDone != 0, progress->secondaryDone != 0};
    for (int32_t row = 0; row < 2; ++row)
    {
        style(*records[row], buffers[row], FONT_PROXIMATHINSMALL, 0, 0.85f);
        // Texts sit 48 right of the icon and 1 below its top, with rows 42 apart: an IconY of 334
        // gives 335 and 377.
        const float x = layout.IconX + 48.0f, y = layout.IconY + 1.0f + 42.0f * float(row);
        if (SMenuItem* item = page.AppendItem())
        {
            MakePageText(*item, x, y, done[row] ? 320.0f : 400.0f, 28.0f, records[row]);
            item->wrapText = true;
            if (!done[row])
                SetColour(item->textColour, 0xFF666666u);
        }
        if (done[row])
            if (SMenuItem* item = page.AppendItem())
            {
                // The first mark has a fixed height of 21, while the second takes its height from
                // the layout, which lets each page set its own.
                MakePageText(*item, x, y, 390.0f, row ? layout.SecondDoneHeight : 21.0f,
                             FindPageText("EVENTCOMPLETED"));
                item->wrapText = true;
            }
    }
}

// Writes time minus reference as a signed mm:ss.hh text and returns the sign, positive for slower
// and negative for faster. A time of 61.5 against 60 gives "+ 00:01.50". TimeVerdictFrame turns
// the returned sign into a picture frame.
int32_t FormatTimeDifference(char* out, size_t size, float time, float reference)
{
    int32_t sign = CompareRaceTimes(time, reference);
    float d = time - reference;
    // A reference of zero stands for none, and the whole time then counts as a gain: 61.5 gives "-
    // 01:01.50" and the result -1.
    if (reference == 0.0f)
    {
        sign = -1;
        d = -d;
    }
    int32_t minutes = 0, whole = 0;
    float hundredths = 0.0f;
    // The magnitude is split and the sign is printed by the format string alone, so the parts come
    // out without a minus of their own.
    SplitRaceTime(std::fabs(d), &minutes, &whole, &hundredths);
    std::snprintf(out, size, sign < 0 ? "-  %.2d:%.2d.%.2d" : "+ %.2d:%.2d.%.2d", minutes, whole,
                  int32_t(hundredths));
    return sign;
}

// Slower gives frame 0, faster frame 1 and equal frame 2, for the sign that FormatTimeDifference
// returns.
int32_t TimeVerdictFrame(int32_t sign)
{
    return sign > 0 ? 0 : sign < 0 ? 1 : 2;
}

int32_t TimeTrialRows(int32_t sectors, bool closedCircuit)
{
    // An open track has one row fewer than its sections: 5 sections give 4 rows, or 5 on a closed
    // circuit. An open track with none would give -1, which is clamped to 0.
    return std::clamp(closedCircuit ? sectors : sectors - 1, 0, RACE_SECTOR_MAX);
}

// Appends four headings and then six items a row: plate, four cells and verdict. The texts are
// written here in the same pass, straight from the race's sector times.
void BuildTimeTrialTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race)
{
    const SMenuSprites* sprites = page.owner ? &page.owner->sprites : nullptr;
    struct SHeading
    {
        const char* Id;
        float X;
    };
    for (const SHeading& h : {SHeading{"TT_SECTOR", 648.0f}, SHeading{"TT_TIME", 700.0f},
                              SHeading{"TT_TARGETTIME", 830.0f}, SHeading{"TT_DIFFERENCE", 965.0f}})
        if (SMenuItem* item = page.AppendItem())
            MakePageText(*item, h.X, 191.0f, 0.0f, 0.0f, FindPageText(h.Id));
    // Taken after the headings, so it is the index of the first row's plate and not of the table's
    // first item.
    page.firstResult = page.itemCount;
    const SRaceInfo* info = data.Session.CurrentRace;
    const int32_t rows = TimeTrialRows(info ? info->Sections : 0, race.Level.ClosedLoop != 0);
    page.standingRows = 0;
    // Limited twice: by the track's rows and by ENDRACE_ROWS, the number of rows the page's text
    // arrays are used for.
    for (int32_t k = 0; k < rows && k < ENDRACE_ROWS; ++k)
    {
        const float y = 218.0f + 24.0f * float(k);
        SMenuItem* plate = page.AppendItem();
        SMenuItem* cellItems[ENDRACE_CELLS] = {page.AppendItem(), page.AppendItem(), page.AppendItem(),
                                               page.AppendItem()};
        SMenuItem* verdict = page.AppendItem();
        // The verdict is appended last, so when it exists the plate and the cells do too.
        if (!verdict)
            break;
        MakePagePicture(*plate, 648.0f, y - 4.0f, 0.0f, 0.0f, sprites ? sprites->sectorRowSprite : nullptr);
        // The last row takes frame 0 and the rows above it frame 1.
        plate->normalFrame = k == rows - 1 ? 0 : 1;
        char(&text)[ENDRACE_CELLS][ENDRACE_CELL_SIZE] = page.cellText[k];
        std::snprintf(text[0], ENDRACE_CELL_SIZE, "%i", k + 1);
        const float time = race.ResultSectorTimes[k], reference = race.TargetSectorTimes[k];
        // A sector time of exactly zero means there is none and is shown as dashes.
        auto timeCell = [&](char* out, float t)
        {
            if (t == 0.0f)
                std::snprintf(out, ENDRACE_CELL_SIZE, "--:--.--");
            else
                FormatTileTime(out, ENDRACE_CELL_SIZE, t);
        };
        timeCell(text[1], time);
        timeCell(text[2], reference);
        // One call both fills the difference cell and yields the sign that picks the verdict's
        // frame below.
        const int32_t sign = FormatTimeDifference(text[3], ENDRACE_CELL_SIZE, time, reference);
        static const float CELL_X[ENDRACE_CELLS] = {664.0f, 700.0f, 830.0f, 965.0f};
        for (int32_t c = 0; c < ENDRACE_CELLS; ++c)
        {
            SStringEntry& record = page.cells[k][c];
            record.Text = text[c];
            record.Font = g_InterfaceFonts[FONT_PROXIMATHINSMALL];
            record.Alignment = 0;
            record.Scale = 1.0f;
            record.Factor = 1.0f;
            MakePageText(*cellItems[c], CELL_X[c], y, 0.0f, 0.0f, &record);
        }
        MakePagePicture(*verdict, 1060.0f, y, 0.0f, 0.0f, sprites ? sprites->sectorVerdictSprite : nullptr);
        verdict->normalFrame = TimeVerdictFrame(sign);
        ++page.standingRows;
    }
}

// In a career event the result is measured against the event's target, otherwise against the saved
// best of the class. FormatTimeDifference takes a saved best of zero as no reference.
float ResultReferenceTime(const CGameData& data, const CGameControl& race)
{
    const SRaceSession& session = data.Session;
    const SEventInfo* event = session.Event && session.CurrentEvent ? session.CurrentEvent->event : nullptr;
    return event ? event->TargetTime : race.SavedClassBestTime;
}

namespace
{

float PlayerFinishTime(const CGameControl& race)
{
    // CarCount bounds the index and Vehicles may be null; in either case the time falls back to
    // zero.
    const bool valid = race.Vehicles && race.PlayerIndex >= 0 && race.PlayerIndex < race.CarCount;
    return valid ? race.Vehicles[race.PlayerIndex].FinishTime : 0.0f;
}

// Empties the buffer and gives the record the look passed in, then lets the text table's entry for
// styleId override font, alignment and scale. A null or unknown id keeps the passed look. The
// buffer must not be null, since it is written to at once.
void StyleFrom(SStringEntry& record, char* text, const char* styleId, int32_t font, int32_t alignment,
               float scale)
{
    record.Text = text;
    record.Text[0] = '\0';
    record.Font = g_InterfaceFonts[font];
    record.Alignment = alignment;
    record.Scale = scale;
    record.Factor = 1.0f;
    if (const SStringEntry* style = styleId ? FindPageText(styleId) : nullptr)
    {
        record.Font = style->Font;
        record.Alignment = style->Alignment;
        record.Scale = style->Scale;
    }
}

} // namespace

// Appends the header that suits the race type and stores the indices of the items
// UpdateResultHeader rewrites. The two functions test the types in the same order and have to
// agree on it, since a record filled for one kind of header means something else in another.
void BuildResultHeader(SEndRaceMenu& page, const CGameData& data)
{
    // All indices are reset first, so an item that a branch does not append stays at -1 and the
    // update skips it.
    page.headerPlate = page.headerDigit = page.headerSuffix = -1;
    page.headerA = page.headerB = page.headerVerdict = -1;
    if (!page.owner)
        return;
    const SMenuSprites& sprites = page.owner->sprites;
    const int32_t type = data.Session.RaceType;
    const SEndRaceSituation& s = page.situation;
    auto picture = [&](float x, float y, HGE_Animation* sprite)
    {
        SMenuItem* item = page.AppendItem();
        if (!item)
            return -1;
        MakePagePicture(*item, x, y, 0.0f, 0.0f, sprite);
        return int32_t(item - page.items);
    };
    // Ties the item to one of the two header records; a width of zero means a free line without
    // wrapping.
    auto text = [&](int32_t which, float x, float y, float w, float h)
    {
        SMenuItem* item = page.AppendItem();
        if (!item)
            return -1;
        MakePageText(*item, x, y, w, h, &page.headerRecords[which]);
        item->wrapText = w > 0.0f;
        return int32_t(item - page.items);
    };
    // The header plate, big digits and place suffix are not in the in-race
    // sprite set yet: their items keep place and frame.
    if (type & RACE_TIMETRIAL)
    {
        page.headerPlate = picture(104.0f, 210.0f, nullptr);
        StyleFrom(page.headerRecords[0], page.headerText[0], nullptr, FONT_PROXIMATHIN, 0, 1.0f);
        StyleFrom(page.headerRecords[1], page.headerText[1], nullptr, FONT_PROXIMATHIN, 0, 0.8f);
        page.headerA = text(0, 142.0f, 240.0f, 246.0f, 24.0f);
        page.headerB = text(1, 352.0f, 244.0f, 246.0f, 24.0f);
        page.headerVerdict = picture(486.0f, 240.0f, sprites.headerVerdictSprite);
    }
    else if (type & (RACE_SLALOM | RACE_CHECKPOINT))
    {
        StyleFrom(page.headerRecords[0], page.headerText[0], nullptr, FONT_PROXIMATHIN, 0, 1.0f);
        StyleFrom(page.headerRecords[1], page.headerText[1], nullptr, FONT_PROXIMATHIN, 0, 0.8f);
        page.headerPlate = picture(420.0f, 218.0f, nullptr);
        page.headerA = text(0, 460.0f, 245.0f, 246.0f, 24.0f);
        page.headerB = text(1, 670.0f, 250.0f, 246.0f, 24.0f);
        if (s.Replaying) // appended, never filled
        {
            // Items that did not fit have index -1 and are passed over.
            for (int32_t index : {page.headerPlate, page.headerA, page.headerB})
                if (index >= 0)
                    page.items[index].visible = false;
        }
        else if (page.headerPlate >= 0)
            SetColour(page.items[page.headerPlate].normalColour, s.Failed ? ROW_RED : ROW_GREEN);
        page.headerVerdict = picture(804.0f, 246.0f, sprites.headerVerdictSprite);
    }
    else if (s.LastRace || (type & (RACE_HELICOPTER | RACE_LICENSE)))
    {
        page.headerPlate = picture(104.0f, 210.0f, nullptr);
        // The failed state counts here only for helicopter and licence races; a last race of
        // another type is headed as cleared.
        const bool failed = s.Failed && (type & (RACE_HELICOPTER | RACE_LICENSE));
        if (page.headerPlate >= 0)
            SetColour(page.items[page.headerPlate].normalColour, failed ? ROW_RED : ROW_GREEN);
        if (SMenuItem* item = page.AppendItem())
        {
            MakePageText(*item, 104.0f, 236.0f, 444.0f, 24.0f, FindPageText(failed ? "FAILED" : "CLEARED"));
            item->wrapText = true;
        }
    }
    else
    {
        const bool survival = (type & RACE_SURVIVAL) != 0;
        page.headerPlate = picture(104.0f, 190.0f, sprites.panelSprite);
        if (s.Streak && page.headerPlate >= 0)
            SetColour(page.items[page.headerPlate].normalColour, s.Failed ? ROW_RED : ROW_GREEN);
        page.headerDigit = picture(146.0f, 206.0f, nullptr);
        page.headerSuffix = picture(212.0f, 254.0f, nullptr);
        // The table entries lend only their look here; the words and times are put together in
        // UpdateResultHeader.
        StyleFrom(page.headerRecords[0], page.headerText[0], "RACETIME", FONT_PROXIMATHIN, 0, 1.0f);
        // Has to come after StyleFrom, which would overwrite the scale with the table entry's own.
        if (survival)
            page.headerRecords[0].Scale = 1.2f;
        StyleFrom(page.headerRecords[1], page.headerText[1], "FASTLAP", FONT_PROXIMATHIN, 0, 1.0f);
        page.headerA = text(0, survival ? 280.0f : 264.0f, survival ? 254.0f : 220.0f, 0.0f, 0.0f);
        // Survival has a fixed caption in place of the second value, so headerB stays -1.
        if (survival)
        {
            if (SMenuItem* item = page.AppendItem())
                MakePageText(*item, 310.0f, 256.0f, 0.0f, 0.0f, FindPageText("LAPSCLEARED"));
        }
        else
            page.headerB = text(1, 264.0f, 262.0f, 0.0f, 0.0f);
    }
}

// Rewrites the two header texts and the frames of the digit, suffix and verdict items. An early
// return in each special case keeps the ordinary place and time lines from being written over that
// race type's texts.
void UpdateResultHeader(SEndRaceMenu& page, const CGameData& data, const CGameControl& race)
{
    const int32_t type = data.Session.RaceType;
    const SEndRaceSituation& s = page.situation;
    char* a = page.headerText[0];
    char* b = page.headerText[1];
    const float finish = PlayerFinishTime(race);
    // Both helpers ignore index -1, so the code below need not know which items this header has.
    auto frame = [&](int32_t index, int32_t value)
    {
        if (index >= 0)
            page.items[index].normalFrame = value;
    };
    auto show = [&](int32_t index, bool shown)
    {
        if (index >= 0)
            page.items[index].visible = shown;
    };
    if (type & RACE_TIMETRIAL)
    {
        FormatTileTime(a, ENDRACE_CELL_SIZE, finish);
        // The inner call writes the second header text and returns the sign, which becomes the
        // verdict's frame.
        frame(page.headerVerdict, TimeVerdictFrame(FormatTimeDifference(b, ENDRACE_CELL_SIZE, finish,
                                                                        ResultReferenceTime(data, race))));
        return;
    }
    if (type & (RACE_SLALOM | RACE_CHECKPOINT))
    {
        if (type & RACE_SLALOM)
            show(page.headerVerdict, false);
        // A replayed race has its header hidden by BuildResultHeader, so its texts are left empty.
        if (s.Replaying)
            return;
        SMenuItem* itemA = page.headerA >= 0 ? &page.items[page.headerA] : nullptr;
        if (s.Failed)
        {
            std::snprintf(a, ENDRACE_CELL_SIZE, "%s", PageTextOf("FAILED"));
            if (itemA)
                SetColour(itemA->textColour, ROW_RED);
            // A failed race shows just the word, without a second value or a verdict picture.
            show(page.headerB, false);
            show(page.headerVerdict, false);
            return;
        }
        std::snprintf(a, ENDRACE_CELL_SIZE, "%s", PageTextOf("CLEARED"));
        if (itemA)
            SetColour(itemA->textColour, ROW_GREEN);
        if (type & RACE_SLALOM)
        {
            FormatTileTime(b, ENDRACE_CELL_SIZE, finish - ResultReferenceTime(data, race));
            return;
        }
        // Against the previous best: none counts as a gain of the whole time.
        const float best = race.SavedClassBestTime;
        // Starts as a gain and changes only when the finish is slower than the best. A time equal
        // to the best therefore takes the last branch and shows a minus sign with frame 1, not the
        // frame for equal times.
        int32_t sign = -1;
        if (best == 0.0f)
            FormatTimeDifference(b, ENDRACE_CELL_SIZE, finish, 0.0f);
        else if (CompareRaceTimes(finish, best) > 0)
            sign = FormatTimeDifference(b, ENDRACE_CELL_SIZE, finish, best);
        else
        {
            int32_t minutes = 0, whole = 0;
            float hundredths = 0.0f;
            SplitRaceTime(best - finish, &minutes, &whole, &hundredths);
            std::snprintf(b, ENDRACE_CELL_SIZE, "-  %.2d:%.2d.%.2d", minutes, whole, int32_t(hundredths));
        }
        frame(page.headerVerdict, TimeVerdictFrame(sign));
        return;
    }
    // This header's text was fixed when it was built, so there is nothing to rewrite.
    if (s.LastRace || (type & (RACE_HELICOPTER | RACE_LICENSE)))
        return;
    const int32_t place = race.FinalPosition;
    // The digit frames count from zero: place 4 shows frame 3, and the clamp keeps the frame from
    // 0 to 15.
    frame(page.headerDigit, std::clamp(place - 1, 0, 15));
    // PlayerPosition decides whether a suffix of its own is used, and FinalPosition which one,
    // from 1 to 3; all other places share frame 0.
    frame(page.headerSuffix, race.PlayerPosition <= 3 ? std::clamp(place, 0, 3) : 0);
    if (type & RACE_SURVIVAL)
    {
        const bool valid = race.Vehicles && race.PlayerIndex >= 0 && race.PlayerIndex < race.CarCount;
        const SRaceInfo* info = data.Session.CurrentRace;
        // Laps done over laps set, such as "3/5"; a missing vehicle or race record counts as zero.
        std::snprintf(a, ENDRACE_CELL_SIZE, "%i/%i", valid ? race.Vehicles[race.PlayerIndex].LapsDone : 0,
                      info ? info->Laps : 0);
        return;
    }
    auto timeLine = [](char* out, const char* id, float seconds)
    {
        int32_t minutes = 0, whole = 0;
        float hundredths = 0.0f;
        SplitRaceTime(seconds, &minutes, &whole, &hundredths);
        std::snprintf(out, ENDRACE_CELL_SIZE, "%s: %.2d:%.2d.%.2d", PageTextOf(id), minutes, whole,
                      int32_t(hundredths));
    };
    timeLine(a, "RACETIME", finish);
    // A one-on-one race leaves the second line empty instead of showing the best lap.
    if (type & RACE_ONEONONE)
        b[0] = '\0';
    else
        timeLine(b, "FASTLAP", race.LapTimeBest);
}

// place counts from zero: 0 gives "1st" and 3 gives "4th".
void FormatPlace(char* out, size_t size, int32_t place)
{
    static const char* const FIRST[3] = {"1st", "2nd", "3rd"};
    if (place >= 0 && place < 3)
        std::snprintf(out, size, "%s", FIRST[place]);
    else
        std::snprintf(out, size, "%ith", place + 1);
}

namespace
{

// Null outside a career event even if CurrentEvent is set, so the streak table then has no race
// rows.
const SEventInfo* StreakEvent(const CGameData& data)
{
    const SRaceSession& session = data.Session;
    return session.Event && session.CurrentEvent ? session.CurrentEvent->event : nullptr;
}

void MakeRowPlate(SMenuItem& row, float y, HGE_Animation* sprite)
{
    PlacePageItem(row, ROW_X, y, 528.0f, 20.0f);
    row.kind = MENU_ITEM_BUTTON;
    row.sprite = sprite;
    row.selectable = false;
    row.visible = true;
}

// Leaves visible alone: BuildStreakTable hides the cells and the total itself until
// UpdateStreakTable has filled them.
void MakeRowText(SMenuItem& item, float x, float y, float w, SStringEntry* record, uint32_t colour)
{
    PlacePageItem(item, x, y, w, 20.0f);
    item.kind = MENU_ITEM_TEXT;
    item.wrapText = true;
    item.text = record;
    item.selectable = false;
    item.textOffsetX = 10.0f;
    item.textOffsetY = 2.0f;
    SetColour(item.textColour, colour);
}

// Empties the buffer, so a text has to be written after this call and not before, as
// BuildHelicopterPanel does.
void StyleCell(SStringEntry& record, char* text, int32_t font, int32_t alignment, float scale)
{
    text[0] = '\0';
    record.Text = text;
    record.Font = g_InterfaceFonts[font];
    record.Alignment = alignment;
    record.Scale = scale;
    record.Factor = 1.0f;
}

} // namespace

void BuildStreakTable(SEndRaceMenu& page, const CGameData& data)
{
    const SEventInfo* event = StreakEvent(data);
    HGE_Animation* sprite = page.owner ? page.owner->sprites.listRowStripSprite : nullptr;
    const int32_t n = std::clamp(event ? event->RaceCount : 0, 0, ENDRACE_ROWS);
    page.streakRows = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        const float y = ROW_Y + ROW_STEP * float(i);
        SMenuItem* row = page.AppendItem();
        SMenuItem* texts[3] = {page.AppendItem(), page.AppendItem(), page.AppendItem()};
        // Returning here skips the line that sets streakBuilt, so the update is not let loose on a
        // table without its total.
        if (!texts[2])
            return;
        MakeRowPlate(*row, y, sprite);
        row->down = (i & 1) != 0;
        row->downFrame = 1;
        row->offsetX = ROW_SLIDE * float(i);
        // Columns for the race's name, the place and the time; the first and last share a left
        // edge and differ in alignment.
        static const float X[3] = {644.0f, 940.0f, 644.0f};
        for (int32_t c = 0; c < 3; ++c)
        {
            StyleCell(page.cells[i][c], page.cellText[i][c], c == 2 ? FONT_DIGITS : FONT_PROXIMATHIN,
                      c == 2 ? 1 : 0, c == 2 ? 1.0f : 0.5f);
            MakeRowText(*texts[c], X[c], y, c == 2 ? 500.0f : 528.0f, &page.cells[i][c], CELL_WHITE);
            texts[c]->visible = false;
            texts[c]->offsetX = row->offsetX;
        }
        ++page.streakRows;
    }
    // Leaves one row's gap under the table: with 4 races the last row is at 216 + 72 = 288 and the
    // total at 240 + 96 = 336.
    const float y = 240.0f + ROW_STEP * float(n);
    SMenuItem* plate = page.AppendItem();
    SMenuItem* label = page.AppendItem();
    SMenuItem* total = page.AppendItem();
    if (!total)
        return;
    MakeRowPlate(*plate, y, sprite);
    plate->down = true;
    plate->downFrame = 2;
    MakeRowText(*label, ROW_X, y, 528.0f, FindPageText("STREAK_TOTAL"), 0xFF444444u);
    StyleCell(page.streakTotal, page.streakTotalText, FONT_PROXIMATHIN, 1, 0.5f);
    MakeRowText(*total, ROW_X, y, 500.0f, &page.streakTotal, 0xFF444444u);
    total->visible = false;
    // Set last, once the total's item is known to exist, because the update writes to it without a
    // test.
    page.streakBuilt = true;
}

// Slides the rows in, writes the name, place and time of each race and adds up the times. The sum
// starts from zero on each call, so repeated calls do not pile it up.
void UpdateStreakTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt)
{
    if (!page.streakBuilt)
        return;
    const SEventInfo* event = StreakEvent(data);
    float sum = 0.0f;
    // Bounded by the rows that were built and by the size of the results array, whichever is
    // smaller.
    for (int32_t i = 0; i < page.streakRows && i < RACE_STREAK_RESULTS; ++i)
    {
        // Each race takes four items, so the plate of row 2 is 8 after firstResult and its three
        // texts follow it.
        SMenuItem& row = page.items[page.firstResult + 4 * i];
        row.offsetX = std::max(row.offsetX - SLIDE_SPEED * dt, 0.0f);
        for (int32_t c = 1; c <= 3; ++c)
        {
            (&row)[c].offsetX = row.offsetX;
            (&row)[c].visible = true;
        }
        // A race beyond the event's array, or a missing event, gives an empty name while place and
        // time are still shown.
        const SRaceInfo* info = event && i < EVENT_RACE_MAX ? event->Races[i] : nullptr;
        std::snprintf(page.cellText[i][0], ENDRACE_CELL_SIZE, "%s", info ? info->RaceName : "");
        FormatPlace(page.cellText[i][1], ENDRACE_CELL_SIZE, race.StreakResults[i].FinishIndex);
        FormatTileTime(page.cellText[i][2], ENDRACE_CELL_SIZE, race.StreakResults[i].Time);
        sum += race.StreakResults[i].Time;
    }
    // The total follows the rows as plate, label and value, so it is 2 past them: with 3 rows, 14
    // after firstResult.
    page.items[page.firstResult + 4 * page.streakRows + 2].visible = true;
    FormatTileTime(page.streakTotalText, sizeof page.streakTotalText, sum);
}

// Adds up the bonus of each set bit from 0 to 9: 100 points apiece, 50 for bit 9, times the
// multiplier. Bits 0 and 9 at 1.5 give 150 + 75 = 225. Each share is cut to a whole number before
// it is added, so a photo's total equals the sum of its lines.
int32_t PhotoBonusPoints(uint32_t styleBits, float multiplier)
{
    int32_t points = 0;
    for (int32_t b = 0; b < 10; ++b)
        if (styleBits & (1u << b))
            points += int32_t(multiplier * (b == 9 ? 50.0f : 100.0f));
    return points;
}

// Shows the photos with their bonus lines and also credits the points to the session at the end.
// It is therefore to be run once per race: a second call would add the same points again.
void BuildHelicopterPanel(SEndRaceMenu& page, CGameData& data, const CGameControl& race)
{
    const SMenuSprites* sprites = page.owner ? &page.owner->sprites : nullptr;
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    // Without an engine root or renderer no pictures are appended, but the bonus texts and the
    // points are still worked out.
    VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr;
    static const float PHOTO_Y[RACE_PHOTOS] = {182.0f, 336.0f, 490.0f};
    for (int32_t i = 0; i < RACE_PHOTOS; ++i)
    {
        plat::gfx::Texture* shot =
            render && race.PhotoIndex >= i ? render->GetScreenShotTexture(uint32_t(i)) : nullptr;
        // A slot that already has its sprite is skipped, so the sprite is neither replaced nor
        // given a second item.
        if (!shot || page.photoSprites[i])
            continue;
        // On the GL backend a 2D-layer texture handle is the device texture.
        page.photoSprites[i] =
            new HGE_Animation(reinterpret_cast<HTEXTURE>(shot), 1, 0.0f, 0.0f, 0.0f, 256.0f, 144.0f);
        if (SMenuItem* item = page.AppendItem())
            MakePagePicture(*item, 640.0f, PHOTO_Y[i], 0.0f, 0.0f, page.photoSprites[i]);
    }
    const float multiplier = race.GetXpMultiplier();
    int32_t sum = 0;
    // Counts from 1 because PhotoFlags is indexed that way, while styles, records and texts use s
    // - 1.
    for (int32_t s = 1; s <= RACE_PHOTOS; ++s)
    {
        if (!race.PhotoFlags[s])
            continue;
        // Gives 188, 342 and 496, the same spacing of 154 as the pictures beside them.
        const float base = 188.0f + 154.0f * float(s - 1);
        // Slot 0 is the photo's title, slots 1 to 10 belong to bits 0 to 9, and slot 11 is the
        // total.
        SStringEntry* records = page.photoRecords[s - 1];
        char(*texts)[32] = page.photoText[s - 1];
        if (SMenuItem* divider = page.AppendItem())
            MakePagePicture(*divider, 912.0f, base + 132.0f, 0.0f, 0.0f,
                            sprites ? sprites->statDividerSprite : nullptr);
        StyleCell(records[0], texts[0], FONT_PROXIMABOLD, 0, 0.7f);
        std::snprintf(texts[0], sizeof texts[0], "%s #%i", PageTextOf("PICTURESHOT"), s);
        if (SMenuItem* title = page.AppendItem())
            MakePageText(*title, 912.0f, base, 0.0f, 0.0f, &records[0]);
        const uint32_t bits = race.PhotoStyles[s - 1];
        int32_t line = 0;
        for (int32_t b = 0; b < 10; ++b)
        {
            if (!(bits & (1u << b)))
                continue;
            // Lines are 22 apart and a photo's block is 7 lines, or 154, high: the first line is
            // at 220 for photo 1 and at 374 for photo 2.
            const float y = float(line + 7 * (s - 1) + 10) * 22.0f;
            char id[32];
            std::snprintf(id, sizeof id, "HELICOPTERBONUS%i", b);
            if (SMenuItem* label = page.AppendItem())
                MakePageText(*label, 912.0f, y, 0.0f, 0.0f, FindPageText(id));
            StyleCell(records[1 + b], texts[1 + b], FONT_PROXIMATHINSMALL, 1, 1.0f);
            // Passing a single bit gives the worth of this one line.
            FormatTileMoney(texts[1 + b], sizeof texts[1 + b], PhotoBonusPoints(1u << b, multiplier));
            if (SMenuItem* value = page.AppendItem())
                MakePageText(*value, 1100.0f, y, 0.0f, 0.0f, &records[1 + b]);
            // Advances only for bonuses that were earned, so the lines close up without gaps.
            ++line;
        }
        const int32_t points = PhotoBonusPoints(bits, multiplier);
        StyleCell(records[11], texts[11], FONT_PROXIMABOLD, 1, 0.9f);
        FormatTileMoney(texts[11], sizeof texts[11], points);
        if (SMenuItem* total = page.AppendItem())
            MakePageText(*total, 1100.0f, base + 97.0f, 0.0f, 0.0f, &records[11]);
        sum += points;
    }
    SRaceSession& session = data.Session;
    // An online event pays in experience, everything else in money. A negative experience is
    // treated as zero before adding, so -1 and a sum of 200 give 200.
    if (session.Online && session.Event)
        session.Experience = std::max(session.Experience, 0) + sum;
    else
        session.MoneyWon += sum;
}
