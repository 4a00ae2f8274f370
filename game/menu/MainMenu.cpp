/*
 * Runs the front end's root page: Enter builds a fixed list of items, and Update animates the
 * logo, follows the cursor, places the highlight bar and acts on clicks. The methods share
 * pageState, which tells whether the column or a sub-list is open, and pageSelection, which is a
 * row counted within that list. Items are reached by fixed index, so the order in which Enter
 * appends them has to match the constants in MainMenu.h. A click opens a sub-list, pushes another
 * page through LeaveFor or asks whether to quit.
 */
#include "game/menu/MenuTexts.h"
#include "game/menu/MainMenu.h"

#include <algorithm>
#include <cstdio>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/ArcadeMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "game/menu/PageMovie.h"

namespace
{

constexpr int32_t ENTRY_SOUND = 0x12340007;
constexpr int32_t SELECTION_SOUND = 0x1234000d;
constexpr int32_t QUIT_BOX_SOUND = 0x1234000a;
constexpr float MOVIE_ALPHA = 0.5f;
constexpr float LOGO_TIME = 0.5f;

// Text greys: DARK for the selected entry, LIGHT for the other enabled ones, DIMMED for disabled
// ones.
constexpr float LIGHT = 0.8667f, DARK = 0.0667f, DIMMED = 0.4667f;
constexpr float ENTRY_X = 0.74f, ENTRY_Y = 0.55f, ENTRY_STEP = 0.05f;
constexpr float SUB_ENTRY_X = 0.54f;
// The second list starts level with the column entry that opens it: row 2 stands at 0.55 + 2 *
// 0.05 = 0.65.
constexpr float SUB_ENTRY_Y[MAIN_MENU_SUB_ENTRIES] = {0.55f, 0.6f, 0.65f, 0.65f, 0.7f};
constexpr float ENTRY_TEXT_OFFSET = 48.0f;

// Entries by their place in the column (0 to 6) and sub entries (0 to 4).
enum : int32_t
{
    ENTRY_ARCADE = 0,
    ENTRY_CAREER = 1,
    ENTRY_ONLINE = 2,
    ENTRY_GARAGE = 3,
    ENTRY_ACHIEVEMENTS = 4,
    ENTRY_OPTIONS = 5,
    ENTRY_QUIT = 6,
};
enum : int32_t
{
    SUB_ARCADE = 0,
    SUB_TIME_TRIAL = 1,
    SUB_LEADERBOARDS = 2,
    SUB_ONLINE_HUB = 3,
    SUB_QUICK_LOBBIES = 4,
};
constexpr int32_t FIRST_LIST_SIZE = 3; // sub entries 0 to 2; the second list is 3 and 4

const char* TextOf(const char* id)
{
    const SStringEntry* entry = FindMenuText(id);
    return entry && entry->Text ? entry->Text : "";
}

void SetColour(float* colour, float grey)
{
    colour[0] = colour[1] = colour[2] = grey;
    colour[3] = 1.0f;
}

// Does nothing when there is no engine root or it has no renderer yet.
void AllowDeviceReset()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    if (VELMOR::CRender* render = root ? root->GetRootRenderer() : nullptr)
        render->AllowDeviceReset(true);
}

SMenuItem* AddPicture(SMenuPage& page, HGE_Animation* sprite, float x, float y)
{
    SMenuItem* item = page.AppendItem();
    item->kind = MENU_ITEM_PICTURE;
    item->sprite = sprite;
    item->x = x;
    item->y = y;
    return item;
}

// Sizes are fractions of a 1280 by 720 screen. An entry made invisible is still enabled, so
// showing it later only takes the visible flag.
SMenuItem* AddEntry(SMenuPage& page, float x, float y, const char* textId, bool visible)
{
    SMenuItem* item = page.AppendItem();
    item->kind = MENU_ITEM_BUTTON;
    item->x = x;
    item->y = y;
    item->anchorX = item->anchorY = 0.0f;
    item->width = 300.0f / 1280.0f;
    item->height = 32.0f / 720.0f;
    item->visible = visible;
    item->enabled = true;
    item->text = FindMenuText(textId);
    item->textOffsetX = ENTRY_TEXT_OFFSET;
    SetColour(item->textColour, LIGHT);
    item->pressSound = ENTRY_SOUND;
    return item;
}

} // namespace

SMainMenu::SMainMenu()
{
    InitBase();
}

// With mode 0 or without an owner only the base state and the tab name are set, and no items are
// made.
void SMainMenu::Enter(int32_t mode)
{
    InitBase();
    tabName = FindMenuText("TAB_HOME");
    if (mode == 0 || !owner)
        return;
    const SMenuSprites& sprites = owner->sprites;

    OpenGraphicsMovie(owner, "ZVN_Main_menu.bik", MOVIE_ALPHA);

    // Bar and cap stand where the first update puts them.
    AddPicture(*this, sprites.highlightBarSprite, 0.5f, 0.5f);
    AddPicture(*this, sprites.highlightCapSprite, 0.5f, 0.5f);
    for (int32_t i = 0; i < 3; ++i)
    {
        SMenuItem* logo = AddPicture(*this, sprites.logoSprite, 150.0f / 1280.0f, 100.0f / 720.0f);
        logo->visible = true;
        logo->scaleX = logo->scaleY = float(i + 1);
    }

    // Emptied first, so the version line is blank when the game data entity is not found.
    versionBuffer[0] = 0;
    if (const CGameData* data = dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA)))
        std::snprintf(versionBuffer, sizeof versionBuffer, "Version %#.3f",
                      double(data->DefaultSettingsVersion));
    // The item keeps a pointer to versionText, which points to versionBuffer. Both are members so
    // that they outlive this call.
    versionText = {versionBuffer, g_InterfaceFonts[FONT_PROXIMATHINSMALL], 1, 1.0f, 1.0f};
    SMenuItem* version = AppendItem();
    version->kind = MENU_ITEM_TEXT;
    version->x = 1266.0f / 1280.0f;
    version->y = 700.0f / 720.0f;
    version->anchorX = version->anchorY = 0.0f;
    version->width = 180.0f / 1280.0f;
    version->height = 32.0f / 720.0f;
    version->visible = true;
    version->wrapText = false;
    version->text = &versionText;

    char id[16];
    // The text ids count from 1: place 0 takes MAINMENU1, and the last sub entry takes
    // MAINMENUSUB5, whose 12 characters fit the buffer with the terminating zero.
    for (int32_t i = 0; i < MAIN_MENU_ENTRIES; ++i)
    {
        std::snprintf(id, sizeof id, "MAINMENU%d", int(i + 1));
        AddEntry(*this, ENTRY_X, ENTRY_Y + ENTRY_STEP * float(i), id, true);
    }
    for (int32_t i = 0; i < MAIN_MENU_SUB_ENTRIES; ++i)
    {
        std::snprintf(id, sizeof id, "MAINMENUSUB%d", int(i + 1));
        SMenuItem* sub = AddEntry(*this, SUB_ENTRY_X, SUB_ENTRY_Y[i], id, false);
        // Right must not move the focus here, because Update takes that command as closing the
        // sub-list.
        sub->links[MENU_CMD_RIGHT] = MENU_LINK_BLOCKED;
    }
    // The focus stays inside the open sub-list.
    items[MAIN_MENU_FIRST_ENTRY + ENTRY_ARCADE].activateLink = MAIN_MENU_FIRST_SUB_ENTRY + SUB_ARCADE;
    items[MAIN_MENU_FIRST_ENTRY + ENTRY_ONLINE].activateLink = MAIN_MENU_FIRST_SUB_ENTRY + SUB_ONLINE_HUB;
    // Sub entries 2 and 3 are neighbours in the item order but belong to different lists, so the
    // step between them is blocked from both sides.
    items[MAIN_MENU_FIRST_SUB_ENTRY + SUB_LEADERBOARDS].links[MENU_CMD_DOWN] = MENU_LINK_BLOCKED;
    items[MAIN_MENU_FIRST_SUB_ENTRY + SUB_ONLINE_HUB].links[MENU_CMD_UP] = MENU_LINK_BLOCKED;

    focusedItem = MAIN_MENU_FIRST_ENTRY;
    loaded = true;
    poppingIn = true;
}

void SMainMenu::Unload()
{
    loaded = false;
    // Swaps display slots 0 and 1; the message box's slot 2 is not involved.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}

// The logo moves before TransitionStep, which can end the step early, so it keeps animating during
// a transition in. FollowCursor comes before PlaceBar so that the bar stands at the new selection
// in the same step. Clicks come last, so a list opened or closed by one gets its bar and colours
// in the next full step.
void SMainMenu::Update(float dt, bool focused)
{
    // Everything below indexes items by fixed position, so an incomplete list ends the step here.
    if (!owner || itemCount < MAIN_MENU_ITEMS)
        return;
    if (!leaving)
        UpdateLogo(dt);
    if (TransitionStep(dt))
        return;

    if (focused && owner->menuCommand != MENU_CMD_NONE)
    {
        const int32_t command = owner->menuCommand;
        if (pageState == MAIN_MENU_SUB_LIST && (command == MENU_CMD_BACK || command == MENU_CMD_RIGHT))
        {
            // The selection tells which list is open: with sub entry 4 selected the column returns
            // to row 2, the online entry, and the focus to item 6 + 2 = 8.
            const int32_t entry = pageSelection >= SUB_ONLINE_HUB ? ENTRY_ONLINE : ENTRY_ARCADE;
            CloseSubList(entry, MAIN_MENU_FIRST_ENTRY + entry);
            PlayMenuSound(items[MAIN_MENU_FIRST_ENTRY].pressSound);
        }
        // Cleared even when it closed nothing, so that the command is used up by this page.
        owner->menuCommand = MENU_CMD_NONE;
    }

    FollowCursor();
    PlaceBar();
    HandleClicks();
}

// The three copies shrink onto one another, finishing after 0.5, 0.4 and 0.3 seconds at scale 1
// and full alpha. At 0.3 seconds u is 0.6, v 0.75 and w 1, which gives scales 1.4, 1.75 and 1 and
// alphas 0.36, 0.5625 and 1.
void SMainMenu::UpdateLogo(float dt)
{
    animTime = std::min(animTime + dt, LOGO_TIME);
    const float u = std::min(animTime / 0.5f, 1.0f);
    const float v = std::min(animTime / 0.4f, 1.0f);
    const float w = std::min(animTime / 0.3f, 1.0f);
    const float scales[3] = {2.0f - u, 1.0f + 3.0f * (1.0f - v), 1.0f + 5.0f * (1.0f - w)};
    const float alphas[3] = {u * u, v * v, w * w};
    for (int32_t i = 0; i < 3; ++i)
    {
        SMenuItem& logo = items[MAIN_MENU_LOGO_ITEM + i];
        logo.scaleX = logo.scaleY = scales[i];
        logo.downColour[3] = alphas[i];
    }
}

// The selection is a row of the column, while the focus is an item index. All five sub entries are
// hidden, whichever list was open.
void SMainMenu::CloseSubList(int32_t selection, int32_t focus)
{
    pageState = MAIN_MENU_COLUMN;
    for (int32_t i = 0; i < MAIN_MENU_SUB_ENTRIES; ++i)
        items[MAIN_MENU_FIRST_SUB_ENTRY + i].visible = false;
    pageSelection = selection;
    focusedItem = focus;
}

// Takes first and selection as sub entry numbers: the online list passes 3 with a count of 2 and
// shows items 16 and 17. The focus is left alone, as the activateLink set in Enter names the entry
// it goes to.
void SMainMenu::OpenSubList(int32_t first, int32_t count, int32_t selection)
{
    pageState = MAIN_MENU_SUB_LIST;
    pageSelection = selection;
    for (int32_t i = 0; i < count; ++i)
        items[MAIN_MENU_FIRST_SUB_ENTRY + first + i].visible = true;
}

// Each hovered flag is used up once read, and if several are set the last one wins. The selection
// sound plays only when the row changes, so resting on an entry stays silent.
void SMainMenu::FollowCursor()
{
    const bool subList = pageState == MAIN_MENU_SUB_LIST;
    const int32_t first = subList ? MAIN_MENU_FIRST_SUB_ENTRY : MAIN_MENU_FIRST_ENTRY;
    const int32_t count = subList ? MAIN_MENU_SUB_ENTRIES : MAIN_MENU_ENTRIES;
    for (int32_t i = 0; i < count; ++i)
    {
        SMenuItem& entry = items[first + i];
        if (!entry.hovered)
            continue;
        entry.hovered = false;
        if (pageSelection != i)
            PlayMenuSound(SELECTION_SOUND);
        pageSelection = i;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        SMenuItem& entry = items[first + i];
        // Selection is tested before enabled, so a disabled entry under the bar is also dark.
        SetColour(entry.textColour, i == pageSelection ? DARK : entry.enabled ? LIGHT : DIMMED);
    }
}

void SMainMenu::PlaceBar()
{
    SMenuItem& bar = items[MAIN_MENU_BAR_ITEM];
    SMenuItem& cap = items[MAIN_MENU_CAP_ITEM];
    bar.scaleY = 1.0f;
    if (pageState == MAIN_MENU_SUB_LIST)
    {
        // The two lists share row 2: the second list's entries sit one row up.
        const int32_t row = pageSelection >= SUB_ONLINE_HUB ? pageSelection - 1 : pageSelection;
        bar.x = 0.55f;
        bar.scaleX = 0.85f;
        // Sub entry 3 becomes row 2, which puts the bar at 0.571 + 0.1 = 0.671.
        bar.y = 0.571f + 0.05f * float(row);
        cap.x = 0.57f;
        cap.y = 0.566f + 0.05f * float(row);
    }
    else
    {
        bar.x = 0.75f;
        bar.scaleX = 1.0f;
        bar.y = 0.571f + 0.05f * float(pageSelection);
        cap.x = 0.77f;
        cap.y = 0.566f + 0.05f * float(pageSelection);
    }
    bar.visible = cap.visible = true;
}

// The leaving flag also stops UpdateLogo. The result lets callers tie further steps to a page that
// was really pushed.
bool SMainMenu::LeaveFor(SMenuPage* page)
{
    if (!page)
        return false; // a page not built yet: the entry does nothing
    leaving = true;
    PushPage(owner, page, 1);
    return true;
}

// The first clicked entry of each group counts, but all flags are cleared, so no click is left
// over to act in a later step. A column entry is handled before a sub entry.
void SMainMenu::HandleClicks()
{
    int32_t entry = -1;
    for (int32_t i = 0; i < MAIN_MENU_ENTRIES; ++i)
    {
        SMenuItem& item = items[MAIN_MENU_FIRST_ENTRY + i];
        if (item.clicked && entry < 0)
            entry = i;
        item.clicked = false;
    }
    int32_t sub = -1;
    for (int32_t i = 0; i < MAIN_MENU_SUB_ENTRIES; ++i)
    {
        SMenuItem& item = items[MAIN_MENU_FIRST_SUB_ENTRY + i];
        if (item.clicked && sub < 0)
            sub = i;
        item.clicked = false;
    }

    // A click in the column while a sub-list is open only closes the list; the clicked entry needs
    // a second click to act.
    if (pageState == MAIN_MENU_SUB_LIST && entry >= 0)
    {
        CloseSubList(0, focusedItem);
        return;
    }
    CMenuControl* control = owner;
    switch (entry)
    {
    case ENTRY_ARCADE:
        OpenSubList(SUB_ARCADE, FIRST_LIST_SIZE, SUB_ARCADE);
        // From the next step FollowCursor colours only the sub-list, so without this the opened
        // entry would keep its dark selected colour.
        SetColour(items[MAIN_MENU_FIRST_ENTRY + entry].textColour, LIGHT);
        return;
    case ENTRY_ONLINE:
        OpenSubList(SUB_ONLINE_HUB, MAIN_MENU_SUB_ENTRIES - FIRST_LIST_SIZE, SUB_ONLINE_HUB);
        SetColour(items[MAIN_MENU_FIRST_ENTRY + entry].textColour, LIGHT);
        return;
    case ENTRY_CAREER:
        LeaveFor(control->careerGroupMenu);
        return;
    case ENTRY_GARAGE:
        // The flags tell the garage which online page pushed it, so values from an earlier visit
        // are cleared before it is entered from here.
        if (control->garageMenu)
            control->garageMenu->pageFlags = 0;
        LeaveFor(control->garageMenu);
        return;
    case ENTRY_ACHIEVEMENTS:
        LeaveFor(control->achievementsMenu);
        return;
    case ENTRY_OPTIONS:
        LeaveFor(control->optionsMenu);
        return;
    case ENTRY_QUIT:
        ShowMessageBox(control, TextOf("MSGBOX_TITLE_QUITWINDOWS"), TextOf("MSGBOX_BODY_QUITWINDOWSMP"),
                       BOX_OKCANCEL, nullptr, QuitGameCallback, this, false);
        PlayMenuSound(QUIT_BOX_SOUND);
        return;
    default:
        break;
    }

    switch (sub)
    {
    case SUB_ARCADE:
    case SUB_TIME_TRIAL:
        // One page serves both entries, so its mode is set before LeaveFor pushes it.
        if (control->arcadeMenu)
            control->arcadeMenu->pageMode = sub == SUB_ARCADE ? ARCADE_MODE_ARCADE : ARCADE_MODE_TIME_TRIAL;
        LeaveFor(control->arcadeMenu);
        return;
    case SUB_LEADERBOARDS:
        LeaveFor(control->leaderboardsMenu);
        return;
    case SUB_ONLINE_HUB:
        // Device resets are allowed only when the online page exists and is being entered.
        if (LeaveFor(control->onlineMainMenu))
            AllowDeviceReset();
        return;
    case SUB_QUICK_LOBBIES:
        if (LeaveFor(control->onlineArcadeList))
            AllowDeviceReset();
        return;
    default:
        return;
    }
}
