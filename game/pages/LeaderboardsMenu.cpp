/*
 * Shows online leaderboards: one global score table and per-class race times for a chosen city and
 * race. Enter loads the sprites, builds a fixed list of items addressed by enum index, and asks
 * for the first board. Changes of tab, city, race or view lead to RequestBoard, some after a short
 * delay, and the answer is read from the shared g_LeaderboardEntries. Update counts that delay and
 * the download time, keeps a loading box up until the table is ready, then lets HandleInput take
 * the clicks and copy the selection and rows into text buffers the items already point to.
 */
#include "game/pages/LeaderboardsMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/Leaderboards.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/PageMovie.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"
#include "platform/os/CodePage.h"
#include "platform/store/Store.h"

#include <cstdio>

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_ROW = 0x12340011;
constexpr int32_t SOUND_ROW_HOVER = 0x1234000F;
constexpr int32_t SOUND_ARROW = 0x12340000;
constexpr int32_t SOUND_ARROW_HOVER = 0x12340004;
constexpr int32_t SOUND_CHOICE = 0x12340009;
constexpr int32_t SOUND_TAB = 0x12340007;
constexpr int32_t SOUND_TAB_CHANGE = 0x1234000D;
constexpr float ROW_STYLE_SCALE = 0.65f;

// The options texture's sprites, then the score icon.
enum : int32_t
{
    SPRITE_TAB_PANEL = 0,
    SPRITE_TAB_HIGHLIGHT = 1,
    SPRITE_LABEL_PLATE = 4,
    SPRITE_CHOICE = 5,
    SPRITE_SCORE_ICON = 12,
};
// A rectangle of the options texture with its frame count. Trim marks the sprites whose Trim flag
// LoadSprites turns on.
struct SSpriteCut
{
    float X, Y, W, H;
    int32_t Frames;
    bool Trim;
};
// Indexed by the sprite numbers above, so an entry put in the middle shifts the later ones; the
// score icon is the last, at 12.
constexpr SSpriteCut SPRITE_CUTS[LEADERBOARD_SPRITES] = {
    {0, 354, 189, 451, 2, true},  {618, 62, 170, 26, 2, false}, {254, 194, 508, 32, 1, false},
    {0, 0, 762, 30, 2, true},     {0, 92, 254, 26, 1, false},   {0, 127, 264, 27, 3, true},
    {0, 230, 264, 52, 2, false},  {0, 292, 264, 52, 3, false},  {634, 230, 24, 18, 3, false},
    {540, 62, 26, 18, 2, true},   {2, 62, 168, 12, 1, false},   {178, 62, 168, 12, 1, false},
    {378, 352, 28, 24, 1, false},
};

// Items in the order Enter makes them, the shared frame's first.
enum : int32_t
{
    // These are real positions in items. Build fills items by number, so the order here must match
    // what BuildPageFrame appends: seven items, which puts the first row at 7.
    ITEM_BACK,
    ITEM_TITLE,
    ITEM_MONEY,
    ITEM_ORNAMENT0, // four corners
    ITEM_ROW0 = ITEM_ORNAMENT0 + 4,
    // A stride and not an item. The value after it is computed explicitly, so it does not disturb
    // the numbering.
    ROW_ITEMS = 6, // bar, rank, name, car, icon, score
    ITEM_HEADER0 = ITEM_ROW0 + ROW_ITEMS * LEADERBOARD_ROWS,
    ITEM_TABLE_HEADING = ITEM_HEADER0 + 4,
    ITEM_SELECTOR0,
    ITEM_TOP = ITEM_SELECTOR0 + LEADERBOARD_SELECTORS,
    // Has to follow ITEM_TOP directly, as Build makes the two choices as ITEM_TOP + 0 and ITEM_TOP
    // + 1.
    ITEM_AROUND,
    ITEM_TAB_PANEL,
    ITEM_TAB_HIGHLIGHT,
    ITEM_TAB0,
    LEADERBOARD_ITEMS = ITEM_TAB0 + LEADERBOARD_TABS,
};
enum : int32_t
{
    ROW_BAR,
    ROW_RANK,
    ROW_NAME,
    ROW_CAR,
    ROW_ICON,
    ROW_SCORE,
};
enum : int32_t
{
    SEL_CITY_LABEL,
    // Box, name, left and right come in the same order for city and race, because Build reaches
    // them as first + 1 and first + 2 + side.
    SEL_CITY_BOX,
    SEL_CITY_NAME,
    SEL_CITY_LEFT,
    SEL_CITY_RIGHT,
    SEL_RACE_BOX,
    SEL_RACE_NAME,
    SEL_RACE_LEFT,
    SEL_RACE_RIGHT,
};

// Row 2's score is item 7 + 6 * 2 + 5 = 24.
constexpr int32_t Row(int32_t k, int32_t part)
{
    return ITEM_ROW0 + ROW_ITEMS * k + part;
}
constexpr int32_t Selector(int32_t s)
{
    return ITEM_SELECTOR0 + s;
}

void SetGrey(float* colour, float grey)
{
    colour[0] = colour[1] = colour[2] = grey;
    colour[3] = 1.0f;
}

// Reads a click and clears it in one step, so it acts once. Where a call is short-circuited the
// flag stays set for a later frame.
bool Take(bool& flag)
{
    const bool was = flag;
    flag = false;
    return was;
}

// Searches the values one by one, since the index is compared with a field of the car and not with
// the map's key. Null when no car has it.
const SCarInfo* FindCarByIndex(const CGameData& data, int32_t index)
{
    const CSortedMap& cars = data.Catalogue.Cars;
    for (uint32_t i = 0; i < cars.GetCount(); ++i)
    {
        const SCarInfo* car = cars.ValueAtAs<SCarInfo>(i);
        if (car && car->Index == index)
            return car;
    }
    return nullptr;
}

// Cities are keyed one above their number: city 0 is found under key 1. StepCity undoes the same
// offset.
const SCityInfo* FindCity(const CGameData& data, int32_t city)
{
    return data.Catalogue.Cities.FindAs<SCityInfo>(uint32_t(city) + 1u);
}

} // namespace

// One selection for the whole run, made at the first call. City, race and class therefore survive
// leaving the page and entering it again.
SLeaderboardSelection& LeaderboardSelection()
{
    static SLeaderboardSelection selection;
    return selection;
}

// Works in whole milliseconds and cuts hundredths instead of rounding. 90780 gives 1 minute, 90 %
// 60 = 30 seconds and 780 / 10 = 78, shown as 01:30.78. Negative input shows as zero.
void FormatLeaderboardTime(char* out, size_t size, int32_t milliseconds)
{
    const int32_t ms = milliseconds < 0 ? 0 : milliseconds;
    int32_t minutes = ms / 60000, seconds = ms / 1000 % 60, hundredths = ms % 1000 / 10;
    // An hour or more does not fit two digits of minutes below 60, so it is shown as 59:59.99.
    if (minutes > 59)
        minutes = 59, seconds = 59, hundredths = 99;
    std::snprintf(out, size, "%.2d:%.2d.%.2d", int(minutes), int(seconds), int(hundredths));
}

// May be null when the city has no race at the remembered position; RequestBoard and ShowSelectors
// both handle that.
const SRaceInfo* SLeaderboardsMenu::SelectedRace(const CGameData& data)
{
    const SLeaderboardSelection& sel = LeaderboardSelection();
    return data.Catalogue.GetCityRace(sel.City, sel.RacePosition, true, false, false);
}

SLeaderboardsMenu::SLeaderboardsMenu()
{
    InitBase();
}

SLeaderboardsMenu::~SLeaderboardsMenu()
{
    FreeSprites();
}

// Drops earlier sprites first, so entering twice does not leak them. Without a usable path the
// texture handle stays 0, yet every sprite object is still created and Build can hand them out.
void SLeaderboardsMenu::LoadSprites()
{
    FreeSprites();
    HGE_Impl* hge = HGE_Impl::GetInstance();
    char path[512];
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    if (graphics &&
        std::snprintf(path, sizeof path, "%s\\Interface\\Menu_03.dds", graphics) < int(sizeof path))
        optionsTexture = hge->Texture_Load(path);
    // Gives back the reference taken by GetInstance; the texture stays loaded until FreeSprites.
    hge->Release();
    for (int32_t i = 0; i < LEADERBOARD_SPRITES; ++i)
    {
        const SSpriteCut& cut = SPRITE_CUTS[i];
        sprites[i] = new HGE_Animation(optionsTexture, cut.Frames, 0.0f, cut.X, cut.Y, cut.W, cut.H);
        if (cut.Trim)
        {
            sprites[i]->Trim = true;
            // The first frame is set again so that it is chosen with Trim already on.
            sprites[i]->SetFrame(0);
        }
    }
}

// The sprites go before the texture they are cut from. Pointers and handle are zeroed, so
// LoadSprites, Unload and the destructor may each call this in any order.
void SLeaderboardsMenu::FreeSprites()
{
    for (HGE_Animation*& sprite : sprites)
    {
        if (sprite)
            sprite->Delete();
        sprite = nullptr;
    }
    if (optionsTexture)
    {
        HGE_Impl* hge = HGE_Impl::GetInstance();
        hge->Texture_Free(optionsTexture);
        hge->Release();
    }
    optionsTexture = 0;
}

void SLeaderboardsMenu::Unload()
{
    FreeSprites();
    loaded = false;
    // Swaps the slot between 0 and 1, so Unload should run once for each time the page is left.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}

void SLeaderboardsMenu::Enter(int32_t mode)
{
    InitBase();
    tabName = FindPageText("TAB_LEADERBOARDS");
    if (mode == 0)
        return;
    CGameData* data = FindPageGameData();
    if (!owner || !data)
        return;
    // Must come before Build, which copies the sprite pointers into the items.
    LoadSprites();
    OpenGraphicsMovie(owner, "movie_01.bik", 0.15f);
    // Also needed before Build, which presses one of the two view choices according to it.
    topPlayers = true;
    Build();
    BuildTabBar();
    pageSelection = 0;
    pendingAction = 0;
    animTime2 = 0.0f;
    leaveTime = 0.0f;
    loaded = true;
    poppingIn = true;
    // Comes after pageSelection is reset to 0, because that value makes it ask for the global
    // board.
    RequestBoard(*data);
}

// Lays out every item once; later frames only change texts, colours, visibility and positions. All
// selectors and row cells start hidden, which suits the global tab and a table still to be
// downloaded.
void SLeaderboardsMenu::Build()
{
    const SMenuSprites& menu = owner->sprites;
    HGE_Font* bold = g_InterfaceFonts[FONT_PROXIMABOLD];
    // The frame's seven items come first, then the page's own in their order.
    const CGameData* data = FindPageGameData();
    BuildPageFrame(*this, "LEADERBOARDBAR", false, data ? data->Profile.block.money : 0);
    // Reserves all the page's items at once, so the code below can fill them by number in any
    // order.
    while (itemCount < LEADERBOARD_ITEMS && AppendItem())
    {
    }
    auto text = [&](int32_t index, float x, float y, float w, float h, SStringEntry* entry) -> SMenuItem&
    { return MakePageText(items[index], x, y, w, h, entry); };
    auto picture = [&](int32_t index, float x, float y, float w, float h, HGE_Animation* sprite) -> SMenuItem&
    { return MakePagePicture(items[index], x, y, w, h, sprite); };
    auto button = [&](int32_t index, float x, float y, float w, float h, HGE_Animation* sprite,
                      int32_t sound) -> SMenuItem&
    { return MakePageButton(items[index], x, y, w, h, sprite, sound); };

    static const char* const PLACEHOLDERS[LEADERBOARD_BANKS] = {"1", "Player", "Car", "01'30.78"};
    for (int32_t bank = 0; bank < LEADERBOARD_BANKS; ++bank)
        for (int32_t k = 0; k < LEADERBOARD_TEXT_ROWS; ++k)
        {
            std::snprintf(rowTexts[bank][k], LEADERBOARD_TEXT_SIZE, "%s", PLACEHOLDERS[bank]);
            // Each record is tied to its own buffer, so ShowRows only has to rewrite the
            // characters.
            rowRecords[bank][k] = {rowTexts[bank][k], bold, HGE_TEXT_LEFT, ROW_STYLE_SCALE, 1.0f};
        }
    firstRowItem = ITEM_ROW0;
    for (int32_t k = 0; k < LEADERBOARD_ROWS; ++k)
    {
        // Rows are 32 apart: the bar of row 3 lies at 266 + 96 = 362.
        const float y = 32.0f * float(k);
        SMenuItem& bar =
            button(Row(k, ROW_BAR), 350.0f, 266.0f + y, 862.0f, 24.0f, menu.listRowStripSprite, SOUND_ROW);
        bar.scaleX = 0.91f;
        bar.scaleY = 1.0f;
        // Even and odd rows take different frames, which stripes the table.
        bar.normalFrame = k % 2;
        bar.hoverSound = SOUND_ROW_HOVER;
        static const float COLUMNS[LEADERBOARD_BANKS] = {384.0f, 460.0f, 758.0f, 1016.0f};
        // Maps a text bank to its place in the row. The icon sits between car and score and has no
        // text, so the two numberings differ.
        static const int32_t PARTS[LEADERBOARD_BANKS] = {ROW_RANK, ROW_NAME, ROW_CAR, ROW_SCORE};
        for (int32_t bank = 0; bank < LEADERBOARD_BANKS; ++bank)
        {
            SMenuItem& cell =
                text(Row(k, PARTS[bank]), COLUMNS[bank], 273.0f + y, 400.0f, 16.0f, &rowRecords[bank][k]);
            cell.wrapText = bank == BANK_RANK;
            cell.visible = false;
        }
        picture(Row(k, ROW_ICON), 984.0f, 268.0f + y, 0.0f, 0.0f, sprites[SPRITE_SCORE_ICON]).visible = false;
    }

    headerItem = ITEM_HEADER0;
    static const char* const HEADERS[4] = {"LDB_TAB1", "LDB_TAB2", "LDB_TAB5", "LDB_TAB6"};
    static const float HEADER_X[4] = {380.0f, 458.0f, 756.0f, 1014.0f};
    for (int32_t i = 0; i < 4; ++i)
        text(ITEM_HEADER0 + i, HEADER_X[i], 230.0f, 400.0f, 24.0f, FindPageText(HEADERS[i]));
    SMenuItem& heading = picture(ITEM_TABLE_HEADING, 352.0f, 256.0f, 0.0f, 0.0f, menu.tableHeadingSprite);
    heading.scaleX = 0.8f;
    heading.scaleY = 1.0f;

    selectorItem = ITEM_SELECTOR0;
    cityText[0] = raceText[0] = 0;
    cityRecord = {cityText, bold, HGE_TEXT_CENTER, ROW_STYLE_SCALE, 1.0f};
    raceRecord = {raceText, bold, HGE_TEXT_CENTER, ROW_STYLE_SCALE, 1.0f};
    SMenuItem& label =
        picture(Selector(SEL_CITY_LABEL), 348.0f, 190.0f, 762.0f, 28.0f, sprites[SPRITE_LABEL_PLATE]);
    label.text = FindPageText("LDB_CITY");
    label.textOffsetX = -530.0f;
    // First pass city, second pass race, the same group of four moved right by 260: the boxes
    // stand at 602 and 862.
    for (int32_t r = 0; r < 2; ++r)
    {
        const float x = 260.0f * float(r);
        const int32_t first = r == 0 ? SEL_CITY_BOX : SEL_RACE_BOX;
        picture(Selector(first), 602.0f + x, 190.0f, 254.0f, 26.0f, sprites[SPRITE_CHOICE]);
        text(Selector(first + 1), 578.0f + x, 190.0f, 300.0f, 28.0f, r == 0 ? &cityRecord : &raceRecord);
        for (int32_t side = 0; side < 2; ++side)
        {
            SMenuItem& arrow =
                button(Selector(first + 2 + side), (side == 0 ? 606.0f : 814.0f) + x, 184.0f, 26.0f, 26.0f,
                       side == 0 ? menu.leftArrowSprite : menu.rightArrowSprite, SOUND_ARROW);
            arrow.downFrame = 1;
            arrow.hoverSound = SOUND_ARROW_HOVER;
        }
    }
    // The page opens on the global tab, which has no city or race to choose; HandleTabs shows
    // these for the class tabs.
    for (int32_t s = 0; s < LEADERBOARD_SELECTORS; ++s)
        items[Selector(s)].visible = false;

    topItem = ITEM_TOP;
    for (int32_t c = 0; c < 2; ++c)
    {
        SMenuItem& choice = button(ITEM_TOP + c, 606.0f + 256.0f * float(c), 121.0f, 254.0f, 26.0f,
                                   sprites[SPRITE_CHOICE], SOUND_CHOICE);
        choice.toggle = true;
        choice.stateColours = true;
        choice.autoTextColour = true;
        choice.textOffsetY = 2.0f;
        choice.text = FindPageText(c == 0 ? "LDB_TOP_PLAYERS" : "LDB_MY_POSITION");
        // Exactly one of the two is pressed. With topPlayers true the first compares true with
        // true and is down, the second compares false with true and is up.
        choice.down = (c == 0) == topPlayers;
    }

    tabPanelItem = ITEM_TAB_PANEL;
    picture(ITEM_TAB_PANEL, 162.0f, 172.0f, 0.0f, 0.0f, sprites[SPRITE_TAB_PANEL]);
    picture(ITEM_TAB_HIGHLIGHT, 168.0f, 208.0f, 0.0f, 0.0f, sprites[SPRITE_TAB_HIGHLIGHT]);
    static const char* const TABS[LEADERBOARD_TABS] = {"LDB_GLOBAL", "LDB_CLASS1", "LDB_CLASS2",
                                                       "LDB_CLASS3", "LDB_CLASS4", "LDB_CLASS5"};
    for (int32_t i = 0; i < LEADERBOARD_TABS; ++i)
    {
        SMenuItem& tab =
            button(ITEM_TAB0 + i, 168.0f, 190.0f + 40.0f * float(i), 170.0f, 26.0f, nullptr, SOUND_TAB);
        tab.text = FindPageText(TABS[i]);
        tab.textOffsetX = 8.0f;
    }
    focusedItem = ITEM_TAB0;

    // Focus links.
    auto link = [&](int32_t from, int32_t command, int32_t to) { items[from].links[command] = to; };
    link(ITEM_BACK, MENU_CMD_DOWN, ITEM_TAB0);
    // Starts at 1 because the global tab hides the selectors, so it gets no link to them.
    for (int32_t i = 1; i < LEADERBOARD_TABS; ++i)
        link(ITEM_TAB0 + i, MENU_CMD_RIGHT, Selector(SEL_CITY_LEFT));
    link(ITEM_TAB0 + LEADERBOARD_TABS - 1, MENU_CMD_DOWN, MENU_LINK_BLOCKED);
    const int32_t arrows[4] = {Selector(SEL_CITY_LEFT), Selector(SEL_CITY_RIGHT), Selector(SEL_RACE_LEFT),
                               Selector(SEL_RACE_RIGHT)};
    // Chains the four arrows from left to right: the tabs lie before the first, and the last is
    // blocked. The race's left arrow, for instance, leads back to the city's right one.
    for (int32_t a = 0; a < 4; ++a)
    {
        link(arrows[a], MENU_CMD_UP, ITEM_TOP);
        link(arrows[a], MENU_CMD_LEFT, a == 0 ? ITEM_TAB0 : arrows[a - 1]);
        link(arrows[a], MENU_CMD_RIGHT, a == 3 ? MENU_LINK_BLOCKED : arrows[a + 1]);
    }
    link(ITEM_TOP, MENU_CMD_LEFT, ITEM_TAB0);
    link(ITEM_TOP, MENU_CMD_RIGHT, ITEM_AROUND);
    link(ITEM_TOP, MENU_CMD_DOWN, Selector(SEL_CITY_LEFT));
    link(ITEM_AROUND, MENU_CMD_LEFT, ITEM_TOP);
    link(ITEM_AROUND, MENU_CMD_RIGHT, MENU_LINK_BLOCKED);
    link(ITEM_AROUND, MENU_CMD_DOWN, Selector(SEL_CITY_LEFT));
}

// Asks for the board that matches the current tab, view and selection, so callers must update
// those first. The global board goes by id 0 and class 0, the others by the selected race's id and
// class.
void SLeaderboardsMenu::RequestBoard(CGameData& data)
{
    // Cancels a delayed request still counting down, as this one already uses the latest
    // selection, and restarts the download clock.
    animTime2 = 0.0f;
    downloadAge = 0.0f;
    if (pageSelection == 0)
    {
        data.DownloadLeaderboard(0, 0, topPlayers);
        return;
    }
    const SRaceInfo* race = SelectedRace(data);
    if (!race)
    {
        // No race at the selection: nothing to ask for, the table is empty.
        g_LeaderboardEntries.Count = 0;
        // Ready with no rows lets ShowLoadingBox close its box instead of waiting for an answer
        // that was never asked for.
        g_LeaderboardEntries.Ready = true;
        return;
    }
    data.DownloadLeaderboard(race->Id, LeaderboardSelection().CarClass, topPlayers);
}

// Moves to the next city in the given direction that has races, going round at the ends. A full
// round with no other candidate leaves the selection as it is and requests nothing.
void SLeaderboardsMenu::StepCity(const CGameData& data, int32_t direction)
{
    SLeaderboardSelection& sel = LeaderboardSelection();
    const CSortedMap& cities = data.Catalogue.Cities;
    const int32_t count = int32_t(cities.GetCount());
    if (count == 0)
        return;
    uint32_t found = 0;
    // A city that is not there starts the search from the first.
    const bool present = cities.Find(uint32_t(sel.City) + 1u, &found) != nullptr;
    // Chosen so that the first step lands on index 0 either way: -1 + 1 going right, 1 - 1 going
    // left.
    const int32_t position = present ? int32_t(found) : (direction > 0 ? -1 : 1);
    // One round at most: with no city of races the search ends.
    for (int32_t step = 1; step <= count; ++step)
    {
        // C++ keeps the sign in %, so count is added before the second %. Going left from 0 among
        // 5 cities: -1 % 5 + 5 = 4.
        const int32_t at = ((position + direction * step) % count + count) % count;
        const int32_t city = int32_t(cities.KeyAt(uint32_t(at))) - 1;
        if (data.Catalogue.CountCityRaces(city, true, false) == 0)
            continue;
        if (city != sel.City)
        {
            sel.City = city;
            // The position belongs to the old city's races, so it starts over.
            sel.RacePosition = 0;
            // Every step sets the delay anew, so paging quickly through cities ends in one request
            // for the last.
            animTime2 = LEADERBOARD_REQUEST_DELAY;
        }
        return;
    }
}

// Called every frame, and opens the box only while none is open. If another page's box is up, this
// one waits for it to close.
void SLeaderboardsMenu::ShowLoadingBox()
{
    const bool ready = g_LeaderboardEntries.Ready;
    if (!ready && !owner->messageBoxOpen)
    {
        // There is no callback, but this is still passed as its argument: the branch below
        // recognises the page's own box by it.
        ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_LEADERBOARD"), PageTextOf("MSGBOX_BODY_LEADERBOARD"),
                       BOX_NOBUTTONS, nullptr, nullptr, this, true);
        // Drawn without the darkening: the table stays in view behind it.
        if (owner->messageBox)
            owner->messageBox->pendingTab = 1;
    }
    else if (ready && owner->messageBoxOpen && owner->messageBox && owner->messageBoxCallbackArg == this)
        owner->messageBox->Unload(); // only the loading box: another page's box stays
}

void SLeaderboardsMenu::Update(float dt, bool focused)
{
    CGameData* data = FindPageGameData();
    if (!owner || !data || itemCount < LEADERBOARD_ITEMS)
    {
        // An incomplete page still has to fade in and out, so only the transition is stepped.
        PageTransitionStep(*this, leaveTime, dt);
        return;
    }
    // The request delay and the loading box run through the transitions too.
    PageTransitionStep(*this, leaveTime, dt);
    if (!loaded)
        return;

    // Zero means that no request is waiting. RequestBoard sets it back to zero, so a delay fires
    // once.
    if (animTime2 != 0.0f)
    {
        animTime2 -= dt;
        if (animTime2 <= 0.0f)
            RequestBoard(*data);
    }
    if (!g_LeaderboardEntries.Ready)
    {
        downloadAge += dt;
        // An answer that takes too long is treated as an empty table. That closes the loading box
        // and gives the page back to the player.
        if (downloadAge >= LEADERBOARD_DOWNLOAD_LIMIT)
        {
            g_LeaderboardEntries.Count = 0;
            g_LeaderboardEntries.Ready = true;
        }
    }
    ShowLoadingBox();
    // Rows, names and tab colours are refreshed in there too, so they stand still during a
    // transition.
    if (!poppingIn && !leaving)
        HandleInput(*data, focused);
}

void SLeaderboardsMenu::HandleInput(CGameData& data, bool focused)
{
    if (focused)
    {
        // The command becomes a click on the back button, so both ways out run through the same
        // branch below.
        if (owner->menuCommand == MENU_CMD_BACK)
            items[ITEM_BACK].clicked = true;
        owner->menuCommand = MENU_CMD_NONE;
    }
    SMenuItem& back = items[ITEM_BACK];
    if (back.clicked)
    {
        back.clicked = back.pressed = false;
        PopPage(owner);
        leaving = true;
        // Nothing more is handled once leaving has begun, so no new board is requested on the way
        // out.
        return;
    }

    SLeaderboardSelection& sel = LeaderboardSelection();
    // If both arrows were clicked, the second keeps its flag and acts in the next frame.
    if (Take(items[Selector(SEL_CITY_LEFT)].clicked))
        StepCity(data, -1);
    else if (Take(items[Selector(SEL_CITY_RIGHT)].clicked))
        StepCity(data, 1);

    SMenuItem& top = items[ITEM_TOP];
    SMenuItem& around = items[ITEM_AROUND];
    const bool topClicked = Take(top.clicked);
    const bool aroundClicked = Take(around.clicked);
    if (topClicked || aroundClicked)
    {
        SMenuItem& clicked = topClicked ? top : around;
        SMenuItem& partner = topClicked ? around : top;
        // The clicked choice ends down in both branches, so clicking the active one cannot leave
        // neither pressed. The partner is released only when the clicked one is found down.
        if (!clicked.down)
            clicked.down = true;
        else
            partner.down = false;
        topPlayers = top.down;
        // Requested at once, without the delay the arrows use.
        RequestBoard(data);
    }

    const bool raceLeft = Take(items[Selector(SEL_RACE_LEFT)].clicked);
    const bool raceRight = !raceLeft && Take(items[Selector(SEL_RACE_RIGHT)].clicked);
    if (raceLeft || raceRight)
    {
        const int32_t count = data.Catalogue.CountCityRaces(sel.City, true, false);
        int32_t position = sel.RacePosition + (raceLeft ? -1 : 1);
        // Wraps at both ends. With 7 races, left from 0 gives -1 and then 6, and right from 6
        // gives 7 and then 0.
        if (position < 0)
            position = count - 1;
        if (position >= count)
            position = 0;
        // With no races the wrap to count - 1 gives -1, so the position is brought back to 0.
        if (position < 0)
            position = 0;
        // A city with a single race wraps onto itself, and then nothing is requested.
        if (position != sel.RacePosition)
        {
            sel.RacePosition = position;
            animTime2 = LEADERBOARD_REQUEST_DELAY;
        }
    }

    for (int32_t k = 0; k < LEADERBOARD_ROWS; ++k)
        if (Take(items[Row(k, ROW_BAR)].clicked) && g_LeaderboardEntries.Ready &&
            k < g_LeaderboardEntries.Count)
            plat::store::ActivateOverlayToUser("steamid", g_LeaderboardEntries.Entries[k].User);

    // The steps below follow the clicks above, so names and rows already reflect this frame's
    // choice.
    HandleTabs(data);
    ShowSelectors(data);
    ShowRows(data);
    HandleTabBar();
}

void SLeaderboardsMenu::HandleTabs(CGameData& data)
{
    for (int32_t i = 0; i < LEADERBOARD_TABS; ++i)
    {
        SMenuItem& tab = items[ITEM_TAB0 + i];
        if (!Take(tab.clicked))
            continue;
        tab.pressed = false;
        // Clicking the current tab does not load its board again.
        if (i == pageSelection)
            continue;
        PlayMenuSound(SOUND_TAB_CHANGE);
        const bool global = i == 0;
        for (int32_t s = 0; s < LEADERBOARD_SELECTORS; ++s)
            items[Selector(s)].visible = !global;
        // The last two columns change meaning with the kind of board, so their headings are
        // swapped here, matching the choice ShowRows makes between score and time.
        items[ITEM_HEADER0 + 2].text = FindPageText(global ? "LDB_TAB5" : "LDB_TAB3");
        items[ITEM_HEADER0 + 3].text = FindPageText(global ? "LDB_TAB6" : "LDB_TAB4");
        pageSelection = i;
        if (!global)
            LeaderboardSelection().CarClass = i - 1;
        RequestBoard(data);
    }
    // Runs every frame and not just on a change, because the grey follows the mouse hover.
    for (int32_t i = 0; i < LEADERBOARD_TABS; ++i)
    {
        SMenuItem& tab = items[ITEM_TAB0 + i];
        if (i == pageSelection)
        {
            tab.textColour[0] = 190.0f / 255.0f;
            tab.textColour[1] = 89.0f / 255.0f;
            tab.textColour[2] = 45.0f / 255.0f;
            tab.textColour[3] = 1.0f;
        }
        else
            SetGrey(tab.textColour, (tab.hovered ? 221.0f : 136.0f) / 255.0f);
    }
    SMenuItem& highlight = items[ITEM_TAB_HIGHLIGHT];
    // Item positions are kept as fractions of a 720 high screen: tab 2 gives (208 + 80) / 720 =
    // 0.4.
    highlight.y = (208.0f + 40.0f * float(pageSelection)) / 720.0f;
    highlight.visible = true;
}

void SLeaderboardsMenu::ShowSelectors(const CGameData& data)
{
    const SLeaderboardSelection& sel = LeaderboardSelection();
    const SCityInfo* city = FindCity(data, sel.City);
    std::snprintf(cityText, sizeof cityText, "%s",
                  city && city->FirstTrack ? city->FirstTrack->CityName : "");
    const SRaceInfo* race = SelectedRace(data);
    std::snprintf(raceText, sizeof raceText, "%s", race ? race->RaceName : "");
}

void SLeaderboardsMenu::ShowRows(const CGameData& data)
{
    const SLeaderboardTable& table = g_LeaderboardEntries;
    // A table that is not ready counts as empty, so old rows vanish while a new board loads.
    const int32_t filled = table.Ready ? table.Count : 0;
    const bool global = pageSelection == 0;
    const plat::os::CodePage codePage = plat::os::CodePageForLanguage(data.LanguageIndex);
    for (int32_t k = 0; k < LEADERBOARD_ROWS; ++k)
    {
        const bool shown = k < filled;
        // The bar stays visible as part of the stripes, but an empty row cannot be selected.
        items[Row(k, ROW_BAR)].selectable = shown;
        for (int32_t part : {ROW_RANK, ROW_NAME, ROW_CAR, ROW_SCORE})
            items[Row(k, part)].visible = shown;
        items[Row(k, ROW_ICON)].visible = shown && global;
        if (!shown)
            continue;
        const plat::store::SLeaderboardEntry& entry = table.Entries[k];
        std::snprintf(rowTexts[BANK_RANK][k], LEADERBOARD_TEXT_SIZE, "%i", int(entry.GlobalRank));
        const char* persona = plat::store::GetFriendPersonaName(entry.User);
        // Names are converted from UTF-8 to the code page of the game's language; a missing name
        // becomes an empty text.
        plat::os::Utf8ToCodePage(persona ? persona : "", rowTexts[BANK_NAME][k], LEADERBOARD_TEXT_SIZE,
                                 codePage);
        // A car the catalogue does not have leaves its column empty.
        const SCarInfo* car = FindCarByIndex(data, table.Details[k][0]);
        // Cleared first, since the buffer may still hold the car of an earlier board.
        rowTexts[BANK_CAR][k][0] = 0;
        if (car)
        {
            // Brand and name together may pass the 127 characters: cut there.
            const int wanted = std::snprintf(rowTexts[BANK_CAR][k], LEADERBOARD_TEXT_SIZE, "%s - %s",
                                             car->BrandName, car->CarName);
            (void)wanted;
        }
        // The same score field is a plain number on the global board and a time in milliseconds on
        // the class boards.
        if (global)
            std::snprintf(rowTexts[BANK_SCORE][k], LEADERBOARD_TEXT_SIZE, "%i", int(entry.Score));
        else
            FormatLeaderboardTime(rowTexts[BANK_SCORE][k], LEADERBOARD_TEXT_SIZE, entry.Score);
    }
}
