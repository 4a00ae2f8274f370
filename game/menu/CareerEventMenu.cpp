/*
 * Draws one career group's events as a scrolling list and opens the overview page for the event
 * picked. Enter finds the selected group and has Build append the header, the event rows, the
 * overlay rows used for unlock effects and the tab bar, in an order the item indices depend on.
 * From then on Update runs the transition step, fades the money texts, sets the arrows, lets
 * HandleInput act on presses and has ShowRows refill the rows from the profile. The event in row k
 * is the group's event pageState + k, and pageState is mirrored in the profile's scroll offset so
 * that the list reopens at the same place.
 */
#include "game/menu/CareerEventMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeFont.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/RaceType.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageMovie.h"
#include "game/menu/SharedTexts.h"

namespace
{

constexpr int32_t SOUND_ROW_HOVER = 0x1234000F;
constexpr int32_t SOUND_ROW_PRESS = 0x12340011;
constexpr int32_t SOUND_REVEAL = 0x12340019;
constexpr float REVEAL_FREQUENCY = 22050.0f;
constexpr float PI = 3.14159265f;
constexpr float ROW_Y = 234.0f, ROW_STEP = 42.0f;
constexpr float GREY = 0.4f, REQUIREMENT_GREY = 0.667f;
constexpr float LOCKED_MASTER_ALPHA = 0.502f, LOCKED_STAR_ALPHA = 0.627f;
// Factor applied once per ShowRows call, not per second: an offset of -1 is about -0.35 after ten
// calls.
constexpr float ROW_EASE = 0.9f;
// Flash units per second, so a moneyFlash of 1 takes two thirds of a second to reach 0.
constexpr float FLASH_FALL = 1.5f;
constexpr int32_t OVERVIEW_FROM_EVENT_LIST = 8;
constexpr int32_t LOCKED_FRAME = 3;
// Scales for SetTabName: a name of 20 characters gets 0.65 - 0.022 * 10 = 0.43, and from 31
// characters on the minimum of 0.2 applies.
constexpr float TAB_SCALE = 0.65f, TAB_SCALE_STEP = 0.022f, TAB_SCALE_MIN = 0.2f;
constexpr size_t TAB_SHRINK_FROM = 10;

// Shared text records: row k uses k, 10 + k, 20 + k and 30 + k; reveal row
// j its own name 50 + j; the header 62 and 63.
constexpr int32_t TEXT_NUMBER = 0, TEXT_NAME = 10, TEXT_REQUIREMENT = 20, TEXT_RACE_TYPE = 30,
                  TEXT_REVEAL_NAME = 50, TEXT_STAR_COUNT = 62, TEXT_EVENT_COUNT = 63;

// Ties a race type to the id of its label and to its frame in the row's race icon. A new race type
// needs an entry here, because ShowRows sets the icon frame and the label only on a match.
struct SRaceTypeRow
{
    int32_t Type;
    const char* Text;
    int32_t Frame;
};
constexpr SRaceTypeRow RACE_TYPES[] = {
    {RACE_STANDARD, "RACETYPE_STANDARD", 5},  {RACE_HELICOPTER, "RACETYPE_HELICOPTER", 36},
    {RACE_SLALOM, "RACETYPE_SLALOM", 32},     {RACE_TIMETRIAL, "RACETYPE_TIMETRIAL", 11},
    {RACE_STREAK, "RACETYPE_STREAK", 7},      {RACE_SURVIVAL, "RACETYPE_SURVIVAL", 63},
    {RACE_ONEONONE, "RACETYPE_ONEONONE", 34}, {RACE_CHECKPOINT, "RACETYPE_CHECKPOINT", 9},
    {RACE_LICENSE, "RACETYPE_LICENSE", 30},
};

// Gives an empty string for an unknown id or an entry without text, so callers can hand the result
// straight to a %s format. The characters still belong to the text entry and are not a copy.
const char* TextOf(const char* id)
{
    const SStringEntry* entry = FindMenuText(id);
    return entry && entry->Text ? entry->Text : "";
}

// Empties a shared record and sets its style while the page is being built. ShowRows and Reveal
// later change only the words.
SStringEntry* RecordText(int32_t index, int32_t font, int32_t alignment, float scale)
{
    SStringEntry* entry = SetRoomInfoText(index, "");
    entry->Font = g_InterfaceFonts[font];
    entry->Alignment = alignment;
    entry->Scale = scale;
    entry->Factor = 1.0f;
    return entry;
}

// Overwrites alpha too, with 1 unless the caller passes another value. A fade set on a colour is
// therefore lost at the next SetGrey, which is how a row's name returns to full strength after its
// reveal.
void SetGrey(float* rgba, float grey, float alpha = 1.0f)
{
    rgba[0] = rgba[1] = rgba[2] = grey;
    rgba[3] = alpha;
}

// Starts hidden, since ShowRows decides on each call which of a row's pictures the current event
// needs.
SMenuItem& AddRowPicture(SMenuPage& page, HGE_Animation* sprite, float px, float py)
{
    SMenuItem& item = career_page::AddPicture(page, sprite, px, py);
    item.anchorX = item.anchorY = 0.0f;
    item.visible = false;
    return item;
}

// Turns a list index into the profile's record, or null when the index is outside the list or the
// profile has no such record. Callers can thus pass pageState + k for every row and skip the null
// ones, as happens when a group has fewer events than the page has rows.
SEventProgress* EventAt(const CGameData& data, const SGroupInfo& group, int32_t index)
{
    if (index < 0 || index >= CareerGroupEventCount(group))
        return nullptr;
    SEventProgress* progress = data.Profile.eventProgress.FindAs<SEventProgress>(group.EventIds[index]);
    // A record without its catalogue event is not listed.
    return progress && progress->event ? progress : nullptr;
}

// Compares pointers, not ids, so the session's list has to point at the same profile records that
// EventAt returns. The count is clamped to the array's size before the loop.
bool UnlockedByLastRace(const CGameData& data, const SEventProgress* progress)
{
    const SRaceSession& s = data.Session;
    const int32_t count = std::clamp(s.UnlockedEventCount, 0, SESSION_UNLOCKED_EVENTS_MAX);
    for (int32_t i = 0; i < count; ++i)
        if (s.UnlockedEvents[i] == progress)
            return true;
    return false;
}

} // namespace

// The clamped count is the one bound for EventAt, the arrows and the scroll range. Use it instead
// of EventCount, so that a negative or oversized count cannot lead to an index outside the list.
int32_t CareerGroupEventCount(const SGroupInfo& group)
{
    return std::clamp(group.EventCount, 0, GROUP_EVENT_MAX);
}

SCareerEventMenu::SCareerEventMenu()
{
    InitBase();
}

// Copies the name into the page's own buffer, cutting it if it is too long, and measures the cut
// copy. tabNameText points at that buffer and tabName at tabNameText, so both pointers are tied to
// this object's address.
void SCareerEventMenu::SetTabName(const SGroupInfo* group)
{
    const char* name = group ? group->GroupName : "";
    std::snprintf(tabNameBuffer, sizeof tabNameBuffer, "%s", name);
    const size_t length = std::strlen(tabNameBuffer);
    float scale = TAB_SCALE;
    // Long names shrink, but stay readable.
    if (length >= TAB_SHRINK_FROM)
        scale = std::max(TAB_SCALE_MIN, TAB_SCALE - TAB_SCALE_STEP * float(length - TAB_SHRINK_FROM));
    tabNameText = {tabNameBuffer, g_InterfaceFonts[FONT_PROXIMABOLD], HGE_TEXT_CENTER, scale, 1.0f};
    tabName = &tabNameText;
}

// The tab name is set before the early return, so mode 0 names the tab without building any items.
// Update's item count check covers a page left in that state.
void SCareerEventMenu::Enter(int32_t mode)
{
    pageMode = 3;
    InitBase();
    // Hands out the address of moneyFlash, so a value written through the owner's timer pointer
    // starts this page's money fade.
    if (owner)
        owner->moneyCountUpTimer = &moneyFlash;
    CGameData* data = FindMenuGameData();
    const SGroupProgress* record = data ? career_page::SelectedGroup(*data) : nullptr;
    SetTabName(record ? record->group : nullptr);
    if (mode == 0 || !owner || !record || !record->group)
        return;
    Build(*data, *record);
}

// Appends every item in a fixed order. Other methods find items by constant index, so an item that
// is not needed is hidden, never left out, and a new one must be matched in the item enumeration.
void SCareerEventMenu::Build(CGameData& data, const SGroupProgress& record)
{
    using namespace career_page;
    const SGroupInfo& group = *record.group;
    const SMenuSprites& sprites = owner->sprites;
    const int32_t events = CareerGroupEventCount(group);
    OpenGraphicsMovie(
        owner, data.Profile.block.currentGroup == 0 ? "ZVN_Driving_License.bik" : "movie_04.bik", 0.25f);

    AddHeader(*this, data.Profile.block.money, &g_PreviousMoneyText);
    // The header's items stand where the item enumeration has them.
    SMenuItem& side = AddPicture(*this, sprites.eventSidePanelSprite, 140.0f, 212.0f);
    SetEventColour(side.downColour, group.EventColor);
    // A group index without an icon gives a null sprite and a hidden badge. The badge is still
    // appended, which keeps the indices of all later items.
    const bool emblem = group.GroupIndex >= 0 && group.GroupIndex < MENU_GROUP_ICONS;
    SMenuItem& badge =
        AddPicture(*this, emblem ? sprites.groupIconSmallSprites[group.GroupIndex] : nullptr, 150.0f, 86.0f);
    badge.visible = emblem && badge.sprite;
    AddPicture(*this, sprites.eventInnerPanelSprite, 148.0f, 218.0f);
    SMenuItem& plate = AddPicture(*this, sprites.headingPlateSprite, 1009.0f, 160.0f);
    SetEventColour(plate.downColour, group.EventColor);
    AddPicture(*this, sprites.objectiveBadgeSprite, 1032.0f, 158.0f).normalFrame = 1;
    SStringEntry* stars = RecordText(TEXT_STAR_COUNT, FONT_PROXIMABOLD, HGE_TEXT_LEFT, 0.6f);
    std::snprintf(stars->Text, SHARED_TEXT_SIZE, "x %i", int(record.secondaryDone));
    AddText(*this, 1058.0f, 156.0f, 36.0f, 32.0f, stars);
    SStringEntry* count = RecordText(TEXT_EVENT_COUNT, FONT_PROXIMABOLD, HGE_TEXT_CENTER, 0.5f);
    std::snprintf(count->Text, SHARED_TEXT_SIZE, "%s %i/%i", TextOf("EVENTS"), int(record.unlockedEvents),
                  int(events));
    AddText(*this, 1008.0f, 179.0f, 96.0f, 32.0f, count);
    // The arrow at y 252 takes the first sprite and the one at 640 the second. Both start hidden
    // when all events fit on the page; Update then sets them from the scroll position.
    for (float y : {252.0f, 640.0f})
    {
        SMenuItem& arrow = *AppendItem();
        arrow.kind = MENU_ITEM_BUTTON;
        Place(arrow, 1158.0f, y, 16.0f, 16.0f);
        arrow.sprite = y < 300.0f ? sprites.leftArrowSprite : sprites.rightArrowSprite;
        arrow.hoverFrame = arrow.downFrame = 1;
        arrow.repeat = true;
        arrow.visible = arrow.enabled = events > CAREER_EVENT_ROWS;
    }

    // Each pass must append exactly CAREER_EVENT_ROW_ITEMS items in the order of the EVENT_ROW_
    // constants, because item n of row k is looked up at firstRowItem + CAREER_EVENT_ROW_ITEMS * k
    // + n. The overlay rows follow the normal ones and have to begin at
    // CAREER_EVENT_FIRST_REVEAL_ITEM.
    firstRowItem = itemCount;
    for (int32_t row = 0; row < CAREER_EVENT_ROWS + CAREER_EVENT_REVEAL_ROWS; ++row)
    {
        const bool reveal = row >= CAREER_EVENT_ROWS;
        // Overlay rows count from 0 again, so they start at the same heights as the first normal
        // rows: k = 2 gives 234 + 42 * 2 = 318.
        const int32_t k = reveal ? row - CAREER_EVENT_ROWS : row;
        const float y = ROW_Y + ROW_STEP * float(k);
        SMenuItem& strip = *AppendItem();
        strip.kind = MENU_ITEM_BUTTON;
        Place(strip, 236.0f, y, 880.0f, 36.0f);
        strip.sprite = sprites.listRowSprites[0][k];
        strip.hoverFrame = 1;
        strip.downFrame = 2;
        strip.markedFrame = LOCKED_FRAME;
        strip.hoverSound = SOUND_ROW_HOVER;
        strip.pressSound = SOUND_ROW_PRESS;
        // An overlay lies over a normal row and must not take its presses.
        strip.enabled = !reveal;
        SMenuItem& highlight = AddRowPicture(*this, sprites.listRowSprites[reveal ? 0 : 1][k], 236.0f, y);
        highlight.normalFrame = reveal ? 0 : 4;
        // Overlay row k uses the same number, requirement and race type records as normal row k.
        // That causes no clash, as those overlay items stay hidden; only the name needs a record
        // of its own, for the moving title.
        AddText(*this, 230.0f, y + 18.0f, 16.0f, 16.0f,
                RecordText(TEXT_NUMBER + k, FONT_PROXIMATHINSMALL, HGE_TEXT_RIGHT, 0.75f));
        SMenuItem& name = AddText(
            *this, 414.0f, y + 3.0f, 428.0f, 32.0f,
            RecordText((reveal ? TEXT_REVEAL_NAME : TEXT_NAME) + k, FONT_PROXIMATHIN, HGE_TEXT_LEFT, 0.6f));
        name.typewriter = reveal;
        AddText(*this, 896.0f, y + 13.0f, 58.0f, 16.0f,
                RecordText(TEXT_REQUIREMENT + k, FONT_PROXIMATHINSMALL, HGE_TEXT_LEFT, 1.0f));
        AddText(*this, 1014.0f, y + 16.0f, 100.0f, 16.0f,
                RecordText(TEXT_RACE_TYPE + k, FONT_PROXIMABOLD, HGE_TEXT_RIGHT, 0.4f));
        AddRowPicture(*this, sprites.listRowSprites[2][k], 971.0f, y + 2.0f);
        AddRowPicture(*this, sprites.listRowSprites[3][k], 874.0f, y + 8.0f).normalFrame = 1;
        AddRowPicture(*this, sprites.listRowSprites[4][k], 1118.0f, y + 8.0f);
        AddRowPicture(*this, sprites.iconSheetSprite, 932.0f, y + 1.0f);
        for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
            items[itemCount - CAREER_EVENT_ROW_ITEMS + n].visible = false;
    }

    // Comes after the rows, so the tab items do not shift the row indices.
    BuildTabBar();
    pendingAction = 0;
    moneyFlash = 0.0f;
    // One flag per overlay row, telling Reveal that the row's sound has been played since the page
    // was built.
    for (int32_t& played : pageValues)
        played = 0;
    // The list's offset from the profile, inside the list.
    int32_t* scroll = EventListScroll(data);
    const int32_t last = std::max(0, events - CAREER_EVENT_ROWS);
    // The clamped offset is written back, which corrects a stored value that lies past the end of
    // this group's list. When all events fit, last is 0 and the list starts at the top.
    pageState = scroll ? std::clamp(*scroll, 0, last) : 0;
    if (scroll)
        *scroll = pageState;
    // Needs the finished rows and the final pageState, as it links strip items and looks only at
    // the events in view.
    Focus(data, group);
    loaded = true;
    poppingIn = true;
    // Filled now: the page may be drawn before its first step.
    ShowRows(data, group);
}

// Prefers the session's current event if it is in view, otherwise the first unlocked row. The
// search goes on after that first unlocked row because the current event may stand further down.
// With neither in view, focusedItem stays as it was.
void SCareerEventMenu::Focus(const CGameData& data, const SGroupInfo& group)
{
    bool linked = false;
    for (int32_t k = 0; k < CAREER_EVENT_ROWS; ++k)
    {
        const SEventProgress* progress = EventAt(data, group, pageState + k);
        if (!progress)
            continue;
        const int32_t strip = firstRowItem + CAREER_EVENT_ROW_ITEMS * k;
        if (progress == data.Session.CurrentEvent)
        {
            focusedItem = strip;
            return;
        }
        if (!progress->locked && !linked)
        {
            items[backItem].links[MENU_CMD_DOWN] = strip;
            items[strip].links[MENU_CMD_UP] = backItem;
            focusedItem = strip;
            linked = true;
        }
    }
}

void SCareerEventMenu::Unload()
{
    loaded = false;
    // Switches the owner's slot between 0 and 1.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}

void SCareerEventMenu::Update(float dt, bool focused)
{
    CGameData* data = FindMenuGameData();
    const SGroupProgress* record = data ? career_page::SelectedGroup(*data) : nullptr;
    // The item count check stops the fixed indices below from reaching items that were never
    // built.
    if (!owner || !record || !record->group || itemCount < CAREER_EVENT_FIRST_REVEAL_ITEM)
        return;
    const SGroupInfo& group = *record->group;
    if (career_page::TransitionStep(*this, dt))
        return;

    // Crossfades the old amount into the new one as f falls from 1 to 0. At f = 0.5 the new amount
    // has alpha 0.75 and the old one 0.25, shifted sideways by 0.05.
    const float f = moneyFlash;
    SMenuItem& money = items[CAREER_EVENT_MONEY_ITEM];
    SMenuItem& previous = items[CAREER_EVENT_PREVIOUS_MONEY_ITEM];
    money.textColour[3] = 1.0f - f * f;
    money.offsetY = 0.0f;
    previous.textColour[3] = f * f;
    previous.offsetX = (1.0f - f) * 0.1f;

    const int32_t events = CareerGroupEventCount(group);
    SMenuItem& up = items[CAREER_EVENT_SCROLL_UP_ITEM];
    SMenuItem& down = items[CAREER_EVENT_SCROLL_DOWN_ITEM];
    // Set before HandleInput, so a scroll made in this step shows on the arrows in the next one.
    up.visible = up.enabled = pageState != 0;
    down.visible = down.enabled = pageState + CAREER_EVENT_ROWS < events;

    if (!poppingIn && !leaving)
        HandleInput(*data, group, dt, focused);
    ShowRows(*data, group);
    // Stands still while the page pops in, which holds the reveals back until the list is in
    // place. It gains 2 per second, so one unit lasts half a second.
    if (!poppingIn)
        animTime2 += 2.0f * dt;
}

// Carries out one action per call: back comes before scrolling, and scrolling before opening an
// event. The tab bar is handled in each case.
void SCareerEventMenu::HandleInput(CGameData& data, const SGroupInfo& group, float dt, bool focused)
{
    SMenuItem& back = items[backItem];
    // A back command is turned into a press of the back button, so both take the same path below.
    // Any other pending command is discarded here.
    if (focused && owner->menuCommand != MENU_CMD_NONE)
    {
        if (owner->menuCommand == MENU_CMD_BACK)
            back.pressed = true;
        owner->menuCommand = MENU_CMD_NONE;
    }
    moneyFlash = std::max(0.0f, moneyFlash - FLASH_FALL * dt);
    const int32_t events = CareerGroupEventCount(group);
    SMenuItem& up = items[CAREER_EVENT_SCROLL_UP_ITEM];
    SMenuItem& down = items[CAREER_EVENT_SCROLL_DOWN_ITEM];
    auto rowItem = [&](int32_t k, int32_t n) -> SMenuItem&
    { return items[firstRowItem + CAREER_EVENT_ROW_ITEMS * k + n]; };
    if (back.pressed)
    {
        back.pressed = false;
        PopPage(owner);
        career_page::StartLeaving(*this);
    }
    else if (up.pressed || down.pressed)
    {
        // If both arrows are pressed, up wins and both presses are used up. A press at the end of
        // the list changes nothing.
        const bool scrollUp = up.pressed;
        up.pressed = down.pressed = false;
        int32_t* stored = career_page::EventListScroll(data);
        if (scrollUp && pageState > 0)
        {
            // The rows keep their places and their contents move on by one, so offsets hide the
            // jump. Rows from 1 on start one step higher, at -42 / 720, where their event stood
            // before, and the new top row comes in from the side. ShowRows eases all of them back
            // to 0.
            --pageState;
            for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
            {
                rowItem(0, n).offsetX = -1.0f;
                for (int32_t k = 1; k < CAREER_EVENT_ROWS; ++k)
                    rowItem(k, n).offsetY = -ROW_STEP / 720.0f;
            }
        }
        else if (!scrollUp && pageState + CAREER_EVENT_ROWS < events)
        {
            // The mirror case: the upper rows start one step lower and the new last row comes in
            // from the side.
            ++pageState;
            for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
            {
                for (int32_t k = 0; k + 1 < CAREER_EVENT_ROWS; ++k)
                    rowItem(k, n).offsetY = ROW_STEP / 720.0f;
                rowItem(CAREER_EVENT_ROWS - 1, n).offsetX = -1.0f;
            }
        }
        if (stored)
            *stored = pageState;
    }
    else
    {
        for (int32_t k = 0; k < CAREER_EVENT_ROWS; ++k)
        {
            SMenuItem& strip = rowItem(k, EVENT_ROW_STRIP);
            if (!strip.pressed)
                continue;
            strip.pressed = false;
            SEventProgress* progress = EventAt(data, group, pageState + k);
            // A press on an empty or locked row is cleared without effect.
            if (!progress || progress->locked)
                continue;
            career_page::StartLeaving(*this);
            data.Session.CurrentEvent = progress;
            // The title is the number as shown, such as "3" or "M". The text comes from the last
            // ShowRows and still fits pageState, because a scroll and an opening cannot happen in
            // the same call.
            const SStringEntry* number = rowItem(k, EVENT_ROW_NUMBER).text;
            data.Session.SetEventTitle(number ? number->Text : "");
            if (owner->careerEventOverviewMenu)
                owner->careerEventOverviewMenu->pageFlags = OVERVIEW_FROM_EVENT_LIST;
            PushPage(owner, owner->careerEventOverviewMenu, 1);
            break;
        }
    }
    HandleTabBar();
}

// Rebuilds each row from nothing: everything is hidden first, then switched on as the event needs,
// so no part of the event shown there before a scroll remains. Reveal runs from inside the loop
// and relies on the row's offsets and colours being set by then.
void SCareerEventMenu::ShowRows(const CGameData& data, const SGroupInfo& group)
{
    for (int32_t n = CAREER_EVENT_FIRST_REVEAL_ITEM;
         n < CAREER_EVENT_FIRST_REVEAL_ITEM + CAREER_EVENT_REVEAL_ROWS * CAREER_EVENT_ROW_ITEMS; ++n)
        items[n].visible = items[n].enabled = false;
    int32_t reveals = 0;
    int32_t lastNormal = 0;
    for (int32_t k = 0; k < CAREER_EVENT_ROWS; ++k)
    {
        SMenuItem* row = &items[firstRowItem + CAREER_EVENT_ROW_ITEMS * k];
        for (int32_t n = 0; n < CAREER_EVENT_ROW_ITEMS; ++n)
        {
            row[n].visible = false;
            row[n].offsetX *= ROW_EASE;
            row[n].offsetY *= ROW_EASE;
        }
        // Rows past the end of the list leave the loop just below and so cannot be pressed.
        row[EVENT_ROW_STRIP].enabled = false;
        const SEventProgress* progress = EventAt(data, group, pageState + k);
        if (!progress)
            continue;
        const SEventInfo& event = *progress->event;
        SMenuItem& strip = row[EVENT_ROW_STRIP];
        SMenuItem& name = row[EVENT_ROW_NAME];
        SMenuItem& type = row[EVENT_ROW_RACE_TYPE];
        strip.visible = true;
        if (event.SpecialEvent)
            career_page::SetEventColour(strip.downColour, group.EventColor);
        else
            SetGrey(strip.downColour, 1.0f);
        SetRoomInfoText(TEXT_NAME + k, event.EventName);
        name.visible = true;
        type.visible = true;
        if (!progress->locked)
        {
            strip.enabled = true;
            strip.marked = false;
            SetGrey(type.textColour, 1.0f);
            SetGrey(name.textColour, strip.down ? GREY : 1.0f);
            row[EVENT_ROW_RACE_ICON].visible = true;
            for (const SRaceTypeRow& t : RACE_TYPES)
                if (t.Type == event.EventType)
                {
                    row[EVENT_ROW_RACE_ICON].normalFrame = t.Frame;
                    SetRoomInfoText(TEXT_RACE_TYPE + k, TextOf(t.Text));
                }
            SMenuItem& medal = row[EVENT_ROW_MEDAL];
            // The medal appears once either goal is done, and the secondary goal decides the
            // frame: 1 with it, 2 with the primary goal alone.
            medal.visible = progress->secondaryDone || progress->primaryDone;
            medal.normalFrame = progress->secondaryDone ? 1 : 2;
            row[EVENT_ROW_MASTER].visible = event.MasterEvent;
            // Restores full alpha, since this row may have shown a locked master event before a
            // scroll.
            row[EVENT_ROW_MASTER].downColour[3] = 1.0f;
            // Unlocked events beyond the number of overlay rows simply appear without the effect.
            // The reveals counter hands out overlay rows from the top of the view down.
            if (UnlockedByLastRace(data, progress) && reveals < CAREER_EVENT_REVEAL_ROWS)
                Reveal(k, reveals++, group, event.EventName);
        }
        else
        {
            // Clears any hover or press state the strip still has from an unlocked event that
            // stood in this row.
            strip.hovered = strip.down = false;
            strip.marked = true;
            SetGrey(name.textColour, GREY);
            SetRoomInfoText(TEXT_RACE_TYPE + k, TextOf("LOCKED"));
            SetGrey(type.textColour, GREY);
            row[EVENT_ROW_MASTER].visible = event.MasterEvent;
            row[EVENT_ROW_MASTER].downColour[3] = LOCKED_MASTER_ALPHA;
            if (event.SecondaryRequiredToUnlock > 0)
            {
                SMenuItem& requirement = row[EVENT_ROW_REQUIREMENT];
                std::snprintf(requirement.text->Text, SHARED_TEXT_SIZE, "  x %i",
                              int(event.SecondaryRequiredToUnlock));
                SetGrey(requirement.textColour, REQUIREMENT_GREY);
                requirement.visible = true;
                row[EVENT_ROW_STAR].visible = true;
                row[EVENT_ROW_STAR].downColour[3] = LOCKED_STAR_ALPHA;
            }
        }
        SMenuItem& number = row[EVENT_ROW_NUMBER];
        number.visible = true;
        if (event.SpecialEvent)
        {
            // Counts from the last non-special row in view: with that row at k = 3, special events
            // at k = 4 and 5 read S1 and S2.
            std::snprintf(number.text->Text, SHARED_TEXT_SIZE, "S%i", int(k - lastNormal));
            career_page::SetEventColour(number.textColour, group.EventColor);
        }
        else
        {
            // Numbers start at 1 and follow the scroll: pageState 2 and k = 3 give 6. A master
            // event still counts as a place, so the events after it keep their position in the
            // group.
            if (event.MasterEvent)
                std::snprintf(number.text->Text, SHARED_TEXT_SIZE, "M");
            else
                std::snprintf(number.text->Text, SHARED_TEXT_SIZE, "%i", int(pageState + k + 1));
            SetGrey(number.textColour, 1.0f);
            lastNormal = k;
        }
    }
}

// Plays the unlock effect of row k with overlay row j, as a pure function of animTime2 apart from
// the sound flag. All three overlay parts have faded out at p = 1, leaving the normal row.
void SCareerEventMenu::Reveal(int32_t k, int32_t j, const SGroupInfo& group, const char* name)
{
    // Each row starts 0.5 units, a quarter of a second, after the one above it and runs for one
    // unit: row 2 goes from animTime2 1 to 2.
    const float p = std::clamp(animTime2 - 0.5f * float(k), 0.0f, 1.0f);
    // The sound comes slightly after the start and only once per overlay row. The flag is set even
    // without a sound bank, so nothing is tried again on later steps.
    if (p > 0.2f && !pageValues[j])
    {
        pageValues[j] = 1;
        if (g_MenuSoundBank >= 0)
            if (SSoundRecord* sound = GetSoundManager()->PlaySound(uint32_t(SOUND_REVEAL) & 0xFFFFu, false,
                                                                   true, g_MenuSoundBank))
                sound->Channel.SetFrequency(REVEAL_FREQUENCY);
    }
    SMenuItem* row = &items[firstRowItem + CAREER_EVENT_ROW_ITEMS * k];
    SMenuItem* reveal = &items[CAREER_EVENT_FIRST_REVEAL_ITEM + CAREER_EVENT_ROW_ITEMS * j];

    SMenuItem& strip = reveal[EVENT_ROW_STRIP];
    // Takes in the row's offset, so the overlay stays on the row while a scroll is still easing
    // out.
    strip.x = row[EVENT_ROW_STRIP].x + row[EVENT_ROW_STRIP].offsetX;
    strip.y = row[EVENT_ROW_STRIP].y + row[EVENT_ROW_STRIP].offsetY;
    strip.visible = true;
    strip.enabled = false;
    strip.textBlend = 0;
    career_page::SetEventColour(strip.downColour, group.EventColor);
    // Fades quickly at first: alpha is 1 at p = 0, about 0.29 at 0.5 and 0 at 1.
    strip.downColour[3] = 1.0f - std::sin(p * PI / 2.0f);

    SMenuItem& copy = reveal[EVENT_ROW_HIGHLIGHT];
    copy.x = row[EVENT_ROW_HIGHLIGHT].x;
    copy.y = row[EVENT_ROW_HIGHLIGHT].y + row[EVENT_ROW_HIGHLIGHT].offsetY;
    // Even overlay rows drift one way and odd ones the other, by up to 0.8, while the alpha falls
    // from 0.5 to 0.
    copy.offsetX = (j % 2 == 0 ? 0.8f : -0.8f) * p;
    copy.scaleX = copy.scaleY = 1.0f;
    copy.visible = true;
    copy.textBlend = 0;
    career_page::SetEventColour(copy.downColour, group.EventColor);
    copy.downColour[3] = 0.5f * std::cos(p * PI / 2.0f);

    SMenuItem& title = reveal[EVENT_ROW_NAME];
    title.x = row[EVENT_ROW_NAME].x + row[EVENT_ROW_NAME].offsetX;
    title.y = row[EVENT_ROW_NAME].y + row[EVENT_ROW_NAME].offsetY;
    // The title rises, stretches to 2.5 times its width and fades out, while the row's own name
    // fades in under it.
    title.offsetY = -0.1f * p;
    title.scaleX = 1.0f + 1.5f * p;
    title.scaleY = 1.0f;
    title.textBlend = 2;
    SetGrey(title.textColour, GREY, 1.0f - p);
    SetRoomInfoText(TEXT_REVEAL_NAME + j, name);
    title.visible = true;
    // Has to follow the SetGrey in ShowRows, which has just set this alpha to 1.
    row[EVENT_ROW_NAME].textColour[3] = p;
}
