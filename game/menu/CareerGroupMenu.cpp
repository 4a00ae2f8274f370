/*
 * Builds and runs a career page that shows event groups as a row of sliding columns, and supplies
 * the career_page helpers for layout, header, transitions and access to the selected group. Enter
 * with a nonzero mode appends the items in a fixed order and remembers where the columns and the
 * pulse overlays start; later code finds items by index arithmetic from there. Update then steps
 * the transition, reads input, animates a newly unlocked group and refreshes the columns from the
 * profile. The chosen group travels to the event page through the profile's currentGroup. Leaving
 * is a timed fade that ends in Unload.
 */
#include "game/menu/CareerGroupMenu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/kernel/Color.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeFont.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageMovie.h"
#include "game/menu/SharedTexts.h"

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_TILE_HOVER = 0x12340004;
constexpr int32_t SOUND_TILE_PRESS = 0x12340010;
constexpr int32_t SOUND_UNLOCK = 0x12340017;
constexpr int32_t SOUND_UNLOCK2 = 0x12340011;
constexpr float PI = 3.14159265f;
// TransitionStep fades with 1 - 2 * time, which reaches 0 at exactly 0.5 seconds. Change both
// together, or the page unloads while still visible or lingers after it has faded.
constexpr float LEAVE_TIME = 0.5f;
constexpr float SLIDE = 2.0f; // screen widths the columns slide
// Share of the remaining distance kept at each update while sliding in: 2.0 becomes 1.7, then
// 1.445, and so on.
constexpr float COLUMN_EASE = 0.85f;
constexpr float PULSE_TIME = 1.0f;
constexpr float ICON_HALF_W = 72.0f, ICON_HALF_H = 88.0f; // half the 144 by 176 tile picture
// Start scale of each overlay. Less its PULSE_FALLS entry each gives 1.0 (2.5 - 1.5, for example),
// so the three shrink onto the tile's own size together.
constexpr float PULSE_SCALES[CAREER_GROUP_PULSE_OVERLAYS] = {1.5f, 2.0f, 2.5f};
constexpr float PULSE_FALLS[CAREER_GROUP_PULSE_OVERLAYS] = {0.5f, 1.0f, 1.5f};

// Left edge in pixels of the 1280 wide layout: column 0 at 164, column 2 at 496.
float ColumnX(int32_t column)
{
    return 164.0f + 166.0f * float(column);
}

// The profile may hold fewer or more groups than the page has columns; bounding by both keeps the
// loops within the profile records and the items.
int32_t GroupsShown(const CGameData& data)
{
    return int32_t(std::min<uint32_t>(data.Profile.groupProgress.GetCount(), CAREER_GROUP_COLUMNS));
}

// A column's text record n (0 to 5) with its line buffer.
SStringEntry* ColumnText(int32_t column, int32_t n, bool number)
{
    // Six records per column, so column 2's record 3 is entry 15. Record and line buffer share the
    // index, which keeps columns from overwriting each other's numbers.
    const int32_t index = 6 * column + n;
    SStringEntry& entry = g_RoomMemberTexts[index];
    entry.Text = g_TextLineBuffers[index];
    entry.Text[0] = 0;
    entry.Font = g_InterfaceFonts[number ? FONT_PROXIMABOLD : FONT_PROXIMATHINSMALL];
    entry.Alignment = number ? HGE_TEXT_RIGHT : HGE_TEXT_LEFT;
    entry.Scale = number ? 0.65f : 1.0f;
    entry.Factor = 1.0f;
    return &entry;
}

void SetPlainColour(float* rgba, float grey, float alpha)
{
    rgba[0] = rgba[1] = rgba[2] = grey;
    rgba[3] = alpha;
}

} // namespace

namespace career_page
{

// Takes pixels of a 1280 by 720 layout and stores screen fractions, so 640 becomes 0.5. It also
// clears the anchors, so a caller wanting an anchor must set it afterwards, as Build does for the
// tiles.
void Place(SMenuItem& item, float px, float py, float w, float h)
{
    item.x = px / 1280.0f;
    item.y = py / 720.0f;
    item.width = w / 1280.0f;
    item.height = h / 720.0f;
    item.anchorX = item.anchorY = 0.0f;
}

// Takes the colour channels from a packed ARGB value but forces full opacity, whatever alpha the
// value carries.
void SetEventColour(float* rgba, int32_t eventColour)
{
    SColorF c{};
    UnpackColorARGB(uint32_t(eventColour), c);
    rgba[0] = c.r;
    rgba[1] = c.g;
    rgba[2] = c.b;
    rgba[3] = 1.0f;
}

// Advances the fade in or the fade out, never both; a fade in is finished first. Returns true only
// in the step that unloaded the page, and the caller must then stop working on it.
bool TransitionStep(SMenuPage& page, float dt)
{
    if (page.poppingIn)
    {
        page.transitionTime += dt;
        if (page.transitionTime >= MENU_TRANSITION_TIME)
        {
            page.transitionTime = MENU_TRANSITION_TIME;
            page.poppingIn = false;
        }
        // Opacity follows the elapsed entry time: 0.125 seconds gives 0.5.
        page.alpha = 4.0f * page.transitionTime;
    }
    else if (page.leaving)
    {
        page.animTime += dt;
        page.alpha = std::max(0.0f, 1.0f - 2.0f * page.animTime);
        if (page.animTime >= LEAVE_TIME)
        {
            page.animTime = 0.0f;
            page.leaving = false;
            page.Unload();
            return true;
        }
    }
    return false;
}

// Restarts the clock that TransitionStep counts, so the fade out runs its full length from here.
void StartLeaving(SMenuPage& page)
{
    page.leaving = true;
    page.animTime = 0.0f;
}

SMenuItem& AddText(SMenuPage& page, float px, float py, float w, float h, SStringEntry* text)
{
    SMenuItem& item = *page.AppendItem();
    item.kind = MENU_ITEM_TEXT;
    Place(item, px, py, w, h);
    item.text = text;
    item.visible = true;
    return item;
}

// Leaves width and height at 0, unlike Place; callers that need a definite size, such as the title
// bar, set it on the returned item.
SMenuItem& AddPicture(SMenuPage& page, HGE_Animation* sprite, float px, float py)
{
    SMenuItem& item = *page.AppendItem();
    item.kind = MENU_ITEM_PICTURE;
    item.sprite = sprite;
    item.x = px / 1280.0f;
    item.y = py / 720.0f;
    item.width = item.height = 0.0f;
    item.visible = true;
    return item;
}

// Appends the back button, the money text and the four corner ornaments. Pass null for
// previousMoney to leave out the second money line.
void AddHeader(SMenuPage& page, int64_t money, SStringEntry* previousMoney)
{
    const SMenuSprites& sprites = page.owner->sprites;
    // Taken before the append, so it is the index of the button about to be added. Tile links and
    // HandleInput rely on it.
    page.backItem = page.itemCount;
    SMenuItem& back = *page.AppendItem();
    back.kind = MENU_ITEM_BUTTON;
    Place(back, 0.0f, 13.0f, 140.0f, 36.0f);
    back.sprite = sprites.backButtonSprite;
    back.text = FindMenuText("BACKBUTTON");
    back.textOffsetX = 56.0f;
    back.textOffsetY = 2.0f;
    back.hoverFrame = 1;
    back.downFrame = 2;
    back.pressSound = SOUND_BACK;
    back.visible = back.enabled = true;

    SetMoneyText(money);
    AddText(page, 1094.0f, 22.0f, 180.0f, 32.0f, &g_MoneyText);
    if (previousMoney)
        AddText(page, 1094.0f, 20.0f, 180.0f, 32.0f, previousMoney);
    static const float ORNAMENTS[4][2] = {{43, 60}, {1228, 60}, {43, 652}, {1228, 652}};
    for (const auto& at : ORNAMENTS)
        AddPicture(page, sprites.cornerOrnamentSprite, at[0], at[1]);
}

// Null for a position outside the profile's list. The negative test comes first because the cast
// would turn -1 into a huge unsigned number.
SGroupProgress* GroupAt(const CGameData& data, int32_t position)
{
    if (position < 0 || uint32_t(position) >= data.Profile.groupProgress.GetCount())
        return nullptr;
    return data.Profile.groupProgress.ValueAtAs<SGroupProgress>(uint32_t(position));
}

SGroupProgress* SelectedGroup(const CGameData& data)
{
    return GroupAt(data, data.Profile.block.currentGroup);
}

// Points into the profile, so writes through it change the stored scroll. Null when the selected
// group has no scroll slot.
int32_t* EventListScroll(CGameData& data)
{
    const int32_t group = data.Profile.block.currentGroup;
    if (group < 0 || group >= PROFILE_GROUP_SCROLLS)
        return nullptr;
    return &data.Profile.block.eventListScroll[group];
}

} // namespace career_page

SCareerGroupMenu::SCareerGroupMenu()
{
    InitBase();
}

// Mode 0 only resets the page and its tab name; any other mode also builds the items, provided the
// owner and the game data exist.
void SCareerGroupMenu::Enter(int32_t mode)
{
    pageMode = 3;
    InitBase();
    tabName = FindMenuText("TAB_GROUPSELECTION");
    firstOverlayItem = 0;
    pulseGroup = -1;
    CGameData* data = FindMenuGameData();
    if (mode == 0 || !owner || !data)
        return;
    Build(*data);
}

void SCareerGroupMenu::Build(CGameData& data)
{
    using namespace career_page;
    const SMenuSprites& sprites = owner->sprites;
    OpenGraphicsMovie(owner, "movie_04.bik", 0.25f);

    AddHeader(*this, data.Profile.block.money);
    SMenuItem& title = AddPicture(*this, sprites.titleBarSprite, 162.0f, 118.0f);
    title.width = 960.0f / 1280.0f;
    title.height = 34.0f / 720.0f;
    title.text = FindMenuText("GROUPSELECTION");
    title.textOffsetX = 32.0f;
    AddPicture(*this, sprites.lowerPanelSprite, 162.0f, 548.0f);

    // Each column appends its items in the same order, and UpdateColumns addresses them by COLUMN_
    // index from the tile. Adding, removing or reordering an item here means changing those
    // indices and CAREER_GROUP_COLUMN_ITEMS too.
    firstRowItem = itemCount; // the first tile
    for (int32_t i = 0; i < CAREER_GROUP_COLUMNS; ++i)
    {
        const float x = ColumnX(i);
        SMenuItem& tile = *AppendItem();
        tile.kind = MENU_ITEM_PICTURE;
        tile.sprite = sprites.groupIconSprites[i];
        Place(tile, x, 202.0f, 130.0f, 296.0f);
        tile.anchorX = -0.05f;
        tile.hoverFrame = tile.downFrame = 2;
        tile.hoverSound = SOUND_TILE_HOVER;
        tile.pressSound = SOUND_TILE_PRESS;
        // Needs the header to be built already, since that is what sets backItem.
        tile.links[MENU_CMD_UP] = backItem;
        tile.visible = tile.enabled = true;
        AddPicture(*this, sprites.columnProgressSprite, x + 4.0f, 378.0f);
        AddPicture(*this, sprites.columnHighlightSprite, x + 4.0f, 378.0f).visible = false;
        AddPicture(*this, sprites.columnLockSprite, x + 4.0f, 378.0f);
        AddPicture(*this, sprites.objectiveBadgeSprite, x + 4.0f, 208.0f);
        career_page::AddText(*this, x + 14.0f, 380.0f, 200.0f, 24.0f, FindMenuText("PROGRESS"));
        career_page::AddText(*this, x + 40.0f, 404.0f, 200.0f, 24.0f, FindMenuText("EVENTS"));
        for (int32_t pair = 0; pair < 3; ++pair)
        {
            static const float NUMBER_Y[3] = {401.0f, 434.0f, 466.0f};
            const float y = NUMBER_Y[pair];
            // The count is right aligned in a field ending at x + 70 + 36 = x + 106, where the
            // left aligned total begins, so the pair reads as one text such as "3/8".
            career_page::AddText(*this, x + 70.0f, y, 36.0f, 32.0f, ColumnText(i, 2 * pair, true));
            career_page::AddText(*this, x + 106.0f, y + 1.0f, 32.0f, 32.0f,
                                 ColumnText(i, 2 * pair + 1, false));
        }
        // The columns slide in from both sides.
        const float start = i < 3 ? -SLIDE : SLIDE;
        // The whole column gets the same start offset, so its parts move as one; UpdateColumns
        // later copies the tile's offset to the rest.
        for (int32_t k = 0; k < CAREER_GROUP_COLUMN_ITEMS; ++k)
            items[firstRowItem + CAREER_GROUP_COLUMN_ITEMS * i + k].offsetX = start;
    }

    firstOverlayItem = itemCount;
    const int32_t pending = data.Session.GroupUnlocked;
    // The session value carries the group index raised by GROUP_UNLOCK_SHOWN; a smaller value
    // gives a negative index and no pulse.
    const int32_t g = pending - GROUP_UNLOCK_SHOWN;
    // A pulse only for a column that is there.
    if (pending >= 0 && g >= 0 && g < GroupsShown(data))
    {
        pulseGroup = g;
        PlayMenuSound(SOUND_UNLOCK);
        PlayMenuSound(SOUND_UNLOCK2);
        for (int32_t n = 0; n < CAREER_GROUP_PULSE_OVERLAYS; ++n)
        {
            SMenuItem& overlay = AddPicture(*this, sprites.groupIconSprites[g], ColumnX(g), 202.0f);
            Place(overlay, ColumnX(g), 202.0f, 130.0f, 296.0f);
            overlay.normalFrame = overlay.hoverFrame = overlay.downFrame = 2;
            overlay.textBlend = 0;
            // Starts fully transparent; UpdatePulse raises the alpha.
            SetPlainColour(overlay.downColour, 1.0f, 0.0f);
            overlay.scaleX = overlay.scaleY = PULSE_SCALES[n];
        }
    }

    const int32_t selected = data.Profile.block.currentGroup;
    // Focus returns to the group chosen last, or to the first tile when that index has no column.
    focusedItem = firstRowItem +
                  CAREER_GROUP_COLUMN_ITEMS * (selected >= 0 && selected < GroupsShown(data) ? selected : 0);
    BuildTabBar();
    pendingAction = 0;
    loaded = true;
    poppingIn = true;
    // Fills in the numbers, locks and visibility at once, so the columns don't wait for the first
    // Update to show their state.
    UpdateColumns(data);
}

void SCareerGroupMenu::Unload()
{
    loaded = false;
    // Switches between slots 0 and 1.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
    // The pulse shows once.
    if (CGameData* data = FindMenuGameData())
        data->Session.GroupUnlocked = -1;
    pulseGroup = -1;
}

void SCareerGroupMenu::Update(float dt, bool focused)
{
    CGameData* data = FindMenuGameData();
    if (!owner || !data || itemCount < firstOverlayItem)
        return;
    // The page has just been unloaded, so neither input nor columns may be touched in this step.
    if (career_page::TransitionStep(*this, dt))
        return;
    // Input is ignored during transitions, so a second press while fading out can't push or pop
    // another page.
    if (!poppingIn && !leaving)
        HandleInput(*data, focused);
    if (data->Session.GroupUnlocked >= 0)
        UpdatePulse(dt);
    UpdateColumns(*data);
}

void SCareerGroupMenu::HandleInput(CGameData& data, bool focused)
{
    SMenuItem& back = items[backItem];
    if (focused && owner->menuCommand != MENU_CMD_NONE)
    {
        // A back command is turned into a press of the back button, so both ways of leaving run
        // through the same code below.
        if (owner->menuCommand == MENU_CMD_BACK)
            back.pressed = true;
        // Other commands are consumed here as well, though they have no effect on this page.
        owner->menuCommand = MENU_CMD_NONE;
    }
    if (back.pressed)
    {
        back.pressed = false;
        PopPage(owner);
        career_page::StartLeaving(*this);
    }
    else
    {
        for (int32_t i = 0; i < GroupsShown(data); ++i)
        {
            SMenuItem& tile = items[firstRowItem + CAREER_GROUP_COLUMN_ITEMS * i];
            if (!tile.down || !tile.enabled)
                continue;
            career_page::StartLeaving(*this);
            // A different group starts its event list at the top, while choosing the same group
            // again keeps its scroll. The comparison needs the old currentGroup, so it must come
            // before the assignment below.
            if (i != data.Profile.block.currentGroup && i < PROFILE_GROUP_SCROLLS)
                data.Profile.block.eventListScroll[i] = 0;
            // Set before the push, because SelectedGroup and EventListScroll look the group up
            // through this index.
            data.Profile.block.currentGroup = i;
            PushPage(owner, owner->careerEventMenu, 1);
            break;
        }
    }
    HandleTabBar();
}

void SCareerGroupMenu::UpdatePulse(float dt)
{
    animTime2 = std::min(animTime2 + dt, PULSE_TIME);
    if (pulseGroup < 0)
        return;
    const float u = animTime2;
    // Shrinking takes the first half second; the remaining half only fades.
    const float s = std::min(2.0f * u, 1.0f);
    for (int32_t n = 0; n < CAREER_GROUP_PULSE_OVERLAYS; ++n)
    {
        SMenuItem& overlay = items[firstOverlayItem + n];
        const float scale = PULSE_SCALES[n] - PULSE_FALLS[n] * s;
        overlay.scaleX = overlay.scaleY = scale;
        // Rises from 0 to full at half a second and is back to about 0 at one second, so the
        // finished overlays stay in place unseen.
        overlay.downColour[3] = std::sin(PI * u);
        // Shifts the overlay by the growth of its half size to keep its centre still: at scale 1.5
        // that is 72 - 108 = -36 pixels across and 88 - 132 = -44 down.
        overlay.offsetX = (ICON_HALF_W - scale * ICON_HALF_W) / 1280.0f;
        overlay.offsetY = (ICON_HALF_H - scale * ICON_HALF_H) / 720.0f;
    }
}

void SCareerGroupMenu::UpdateColumns(const CGameData& data)
{
    const int32_t shown = GroupsShown(data);
    int32_t chosen = -1;
    for (int32_t i = 0; i < shown && chosen < 0; ++i)
        if (items[firstRowItem + CAREER_GROUP_COLUMN_ITEMS * i].down)
            chosen = i;
    // When leaving, columns left of the split go left and the others right. Without a chosen tile,
    // as after the back button, columns 0 and 1 go left.
    const int32_t split = chosen >= 0 ? chosen : 2;
    for (int32_t i = 0; i < CAREER_GROUP_COLUMNS; ++i)
    {
        SMenuItem* column = &items[firstRowItem + CAREER_GROUP_COLUMN_ITEMS * i];
        const float target = leaving ? (i < split ? -SLIDE : SLIDE) : 0.0f;
        float offset = column[COLUMN_TILE].offsetX;
        if (!leaving)
            offset = (offset - target) * COLUMN_EASE + target;
        else if (i != chosen)
            offset = std::sin(PI / 2.0f * (1.0f - alpha)) * target;
        for (int32_t k = 0; k < CAREER_GROUP_COLUMN_ITEMS; ++k)
            column[k].offsetX = offset;

        const SGroupProgress* record = i < shown ? career_page::GroupAt(data, i) : nullptr;
        const SGroupInfo* group = record ? record->group : nullptr;
        if (!record)
        {
            // No group for this column: nothing of it is shown.
            for (int32_t k = 0; k < CAREER_GROUP_COLUMN_ITEMS; ++k)
                column[k].visible = column[k].enabled = false;
            continue;
        }
        SMenuItem& tile = column[COLUMN_TILE];
        tile.visible = true;
        // A record without its group data is treated as locked, which also protects the reads of
        // group further down.
        if (record->locked || !group)
        {
            tile.normalFrame = 0;
            tile.enabled = false;
            // Clears leftover input state, so a locked tile can't count as the chosen one in the
            // search above.
            tile.hovered = tile.down = tile.pressed = false;
            column[COLUMN_LOCK].visible = true;
            for (int32_t k = COLUMN_PROGRESS_PANEL; k < CAREER_GROUP_COLUMN_ITEMS; ++k)
                if (k != COLUMN_LOCK)
                    column[k].visible = false;
            continue;
        }
        tile.normalFrame = 1;
        tile.enabled = true;
        column[COLUMN_PROGRESS_PANEL].visible = true;
        column[COLUMN_LOCK].visible = false;
        column[COLUMN_HIGHLIGHT].visible = tile.hovered;
        if (tile.hovered)
            career_page::SetEventColour(column[COLUMN_HIGHLIGHT].downColour, group->EventColor);
        // The badge needs both objectives of each event: with 8 events, 8 primary and 8 secondary
        // make the required 16.
        column[COLUMN_BADGE].visible = record->primaryDone + record->secondaryDone == 2 * group->EventCount;
        column[COLUMN_HEADING].visible = column[COLUMN_LABEL].visible = true;
        // Same order as the three text rows from Build: unlocked events, primary, secondary, each
        // shown against the group's event count.
        const int32_t done[3] = {record->unlockedEvents, record->primaryDone, record->secondaryDone};
        for (int32_t pair = 0; pair < 3; ++pair)
        {
            SMenuItem& number = column[COLUMN_NUMBER1 + 2 * pair];
            SMenuItem& total = column[COLUMN_TOTAL1 + 2 * pair];
            // Writes into the shared line buffer that ColumnText attached, so the displayed number
            // follows the profile without rebuilding the page.
            std::snprintf(number.text->Text, SHARED_TEXT_SIZE, "%i", int(done[pair]));
            std::snprintf(total.text->Text, SHARED_TEXT_SIZE, "/%i", int(group->EventCount));
            number.visible = total.visible = true;
        }
    }
}
