/*
 * Builds the grid of statistic tiles on the end-of-race page. AddStatTiles picks a set of tiles
 * from the bits of the session's race type. Each helper then appends the icon, divider and label
 * through AddStatTile, and a value item through AddTileValue. AddTileValue returns the slot's text
 * buffer inside the page, and the helper prints the number into it. Items are appended on each
 * call, so a second call on the same page would add a second set.
 */
#include "game/pages/StatTiles.h"

#include <cstdio>

#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"
#include "game/race/RaceTime.h"

namespace
{

constexpr uint32_t OPTION_MILES = 1u << 30;
constexpr float KM_TO_MILES = 0.62137f;

// The value item of a tile, over the page's record of that slot.
char* AddTileValue(SEndRaceMenu& page, int32_t slot, float shift)
{
    // The slot indexes both tileValues and tileText, so anything outside 0 to 5 stops here;
    // callers take the null as "nothing to print".
    if (slot < 0 || slot >= STAT_TILE_SLOTS)
        return nullptr;
    SMenuItem* item = page.AppendItem();
    if (!item)
        return nullptr;
    // Slots run down the first column, then the second: slot 4 is column 1, row 1, so its value
    // stands at x 434 plus the shift and y 439 + 72 = 511.
    const int32_t column = slot / 3, row = slot % 3;
    SStringEntry& record = page.tileValues[slot];
    // The caller prints after the item is built, so the record has to point at storage held by the
    // page and not at a local buffer.
    record.Text = page.tileText[slot];
    record.Text[0] = '\0';
    record.Font = g_InterfaceFonts[FONT_PROXIMATHIN];
    record.Alignment = 1;
    record.Scale = 0.5f;
    record.Factor = 1.0f;
    // 434 - 190 is the 244 column pitch of AddStatTile and 72 is its row pitch; change them
    // together or values drift off their labels.
    MakePageText(*item, shift + (column ? 434.0f : 190.0f), 439.0f + 72.0f * float(row), 110.0f, 26.0f,
                 &record);
    item->wrapText = true;
    return record.Text;
}

void AddCountTile(SEndRaceMenu& page, int32_t slot, int32_t icon, const char* label, float shift,
                  int32_t value)
{
    // The tile's frame comes first and stays even when no value item can be had; then only the
    // number is left out.
    AddStatTile(page, slot, icon, label, shift);
    if (char* text = AddTileValue(page, slot, shift))
        std::snprintf(text, ENDRACE_CELL_SIZE, "%i", value);
}

void AddTimeTile(SEndRaceMenu& page, int32_t slot, int32_t icon, const char* label, float seconds)
{
    AddStatTile(page, slot, icon, label, 0.0f);
    if (char* text = AddTileValue(page, slot, 0.0f))
        FormatTileTime(text, ENDRACE_CELL_SIZE, seconds);
}

void AddAwardTile(SEndRaceMenu& page, const CGameData& data, float shift)
{
    const SRaceSession& session = data.Session;
    // Only an online event pays in experience; an offline event or an online race outside an event
    // shows money. Both use slot 0 and the same icon frame.
    const bool xp = session.Online && session.Event;
    AddStatTile(page, 0, 19, xp ? "XPAWARDED" : "CASHAWARDED", shift);
    char* text = AddTileValue(page, 0, shift);
    if (!text)
        return;
    // A negative experience total is shown as 0, while money is printed with its sign.
    if (xp)
        std::snprintf(text, ENDRACE_CELL_SIZE, "%i XP", session.Experience > 0 ? session.Experience : 0);
    else
        FormatTileMoney(text, ENDRACE_CELL_SIZE, session.MoneyWon);
}

void AddPerfectDistanceTile(SEndRaceMenu& page, const CGameData& data, int32_t slot, float shift)
{
    AddStatTile(page, slot, 24, "PERFECTDISTANCE", shift);
    char* text = AddTileValue(page, slot, shift);
    if (!text)
        return;
    // The statistic is kept in kilometres and converted only for display: 10 km prints as "6.2 mi"
    // with the miles bit set.
    const float km = data.Session.Statistics.BestPerfectDistance;
    if (data.Profile.block.optionWord & OPTION_MILES)
        std::snprintf(text, ENDRACE_CELL_SIZE, "%.1f mi", double(km * KM_TO_MILES));
    else
        std::snprintf(text, ENDRACE_CELL_SIZE, "%.1f km", double(km));
}

} // namespace

void FormatTileMoney(char* out, size_t size, int32_t amount)
{
    std::snprintf(out, size, "\x80 %i", amount);
}

void FormatTileTime(char* out, size_t size, float seconds)
{
    int32_t minutes = 0, whole = 0;
    float hundredths = 0.0f;
    // The split leaves the hundredths as a float and the cast below cuts them, so 83.456 seconds
    // reads 01:23.45 and is not rounded up.
    SplitRaceTime(seconds, &minutes, &whole, &hundredths);
    std::snprintf(out, size, "%.2d:%.2d.%.2d", minutes, whole, int32_t(hundredths));
}

void AddStatTile(SEndRaceMenu& page, int32_t slot, int32_t iconFrame, const char* labelId, float shift)
{
    // The divider sprite comes from the page's owner, so a page without one gets no tile frame.
    if (slot < 0 || slot >= STAT_TILE_SLOTS || !page.owner)
        return;
    const float x = shift + 244.0f * float(slot / 3);
    const float y = 72.0f * float(slot % 3);
    const SMenuSprites& sprites = page.owner->sprites;
    SMenuItem* icon = page.AppendItem();
    SMenuItem* divider = page.AppendItem();
    SMenuItem* label = page.AppendItem();
    if (!icon || !divider || !label)
        return;
    // The stat icons are not in the in-race sprite set yet: the icon item
    // keeps its place and frame and draws once a sprite is there.
    MakePagePicture(*icon, x + 104.0f, 428.0f + y, 0.0f, 0.0f, nullptr);
    icon->normalFrame = iconFrame;
    MakePagePicture(*divider, x + 104.0f, 464.0f + y, 0.0f, 0.0f, sprites.statDividerSprite);
    MakePageText(*label, x + 142.0f, 439.0f + y, 32.0f, 12.0f, FindPageText(labelId));
}

void AddStatTiles(SEndRaceMenu& page, const CGameData& data)
{
    const SRaceSession& session = data.Session;
    const SRaceStatistics& stats = session.Statistics;
    const int32_t type = session.RaceType;
    // The race type is a bit mask and the first group that matches wins. Types in none of the
    // three groups get no tiles.
    if (type & (RACE_STANDARD | RACE_STREAK | RACE_ONEONONE))
    {
        AddAwardTile(page, data, 0.0f);
        AddTimeTile(page, 1, 20, "LEADINGTIME", stats.LeadingTime);
        AddCountTile(page, 2, 21, "PERFECTDRIFT", 0.0f, stats.PerfectDrifts);
        AddCountTile(page, 3, 22, "SLIPSTREAMOVERTAKE", 0.0f, stats.SlipstreamOvertakes);
        AddPerfectDistanceTile(page, data, 4, 0.0f);
        // A one-on-one race leaves slot 5 empty, so its second column has two tiles.
        if (!(type & RACE_ONEONONE))
            AddCountTile(page, 5, 23, "DOUBLEOVERTAKES", 0.0f, stats.DoubleOvertakes);
    }
    else if (type & (RACE_TIMETRIAL | RACE_CHECKPOINT | RACE_SLALOM))
    {
        // Time trials share this layout but stay unshifted; checkpoint and slalom races move right
        // by 318, which puts the slot 0 value at 190 + 318 = 508.
        const float shift = (type & (RACE_CHECKPOINT | RACE_SLALOM)) ? STAT_TILE_SHIFT : 0.0f;
        AddAwardTile(page, data, shift);
        AddCountTile(page, 1, 21, "PERFECTDRIFT", shift, stats.PerfectDrifts);
        AddPerfectDistanceTile(page, data, 2, shift);
        if (type & RACE_SLALOM)
        {
            // Slots 3 and 4 open the second column. The constant equals the local shift here,
            // because the slalom bit has already selected it.
            AddCountTile(page, 3, 28, "MAXSLALOMSTREAK", STAT_TILE_SHIFT, stats.BestSlalomStreak);
            AddCountTile(page, 4, 3, "SLALOMFAILEDOBS", STAT_TILE_SHIFT, stats.FailedSlalomObstacles);
        }
    }
    else if (type & RACE_HELICOPTER)
    {
        AddAwardTile(page, data, 0.0f);
        AddTimeTile(page, 1, 3, "GREENTIME", stats.GreenTime);
    }
}
