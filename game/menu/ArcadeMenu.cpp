/*
 * Runs the menu page on which the player picks a city, a race and a car for arcade, time trial or
 * online play. Enter brings the saved selection into range, then builds a fixed set of items that
 * the rest of the code addresses by index. Each Update turns presses into changes of that
 * selection, after which ShowRaces and ShowCars redraw the items from it and store the current
 * race and car in the session. Online, the choice then goes out through the menu network. Texts
 * live in static buffers the items point to, and preview pictures load separately behind atomic
 * flags.
 */
#include "game/menu/ArcadeMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPreviews.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/PageMovie.h"
#include "game/menu/TabBar.h"
#include "game/race/RaceNetwork.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_GARAGE = 0x12340007;
constexpr int32_t SOUND_START = 0x1234000B;
constexpr int32_t SOUND_CITY_ARROW = 0x12340000;
constexpr int32_t SOUND_CITY_HOVER = 0x12340004;
constexpr int32_t SOUND_ROW = 0x12340009;
constexpr int32_t SOUND_OPTION_ARROW = 0x12340005;
constexpr int32_t SOUND_OPTION_HOVER = 0x12340003;
constexpr int32_t SOUND_CELL = 0x1234000E;
constexpr int32_t SOUND_LEAVE_BOX = 0x12340006;

constexpr int32_t SPARKLE_CITY = 13;
constexpr float MILES_PER_KM = 0.62137f;
// Bit of the profile's optionWord. When it is set, ShowRaceInfo gives the lap length in miles, so
// 5.0 km reads as 3.1 mi.
constexpr uint32_t OPTION_MILES = 0x40000000u;
// Performance is clamped to 0 to 10 in ShowCars, so a full bar is 74 texels of the sprite.
constexpr float PERFORMANCE_TEXELS = 7.4f; // source width per performance point
constexpr float GREY = 0.5333f;
constexpr float ROW_SCALE = 400.0f / 528.0f; // the row strip drawn 400 wide

// The local network user's words.
constexpr uint32_t USER_WORD_CAR = 0, USER_WORD_LIVERY = 1, USER_WORD_CITY = 2, USER_WORD_RACE = 3;

// Texts the page composes. One arcade page shows at a time, so one set.
constexpr size_t CAR_NAME_SIZE = 160;
char s_CellNames[ARCADE_GRID_CELLS][CAR_NAME_SIZE];
char s_ChosenName[CAR_NAME_SIZE];
char s_EmptyText[1];
// Items keep pointers to these entries, and the entries keep pointers to the buffers above, so
// both have static storage and outlive every rebuild of the page.
SStringEntry s_RowTexts[ARCADE_RACE_ROWS];
SStringEntry s_CellTexts[ARCADE_GRID_CELLS];
SStringEntry s_ChosenText;
SStringEntry s_CityText;

// Falls back to the id itself when the table has no entry or the entry has no text, so a message
// box still gets a string to show.
const char* TextOf(const char* id)
{
    const SStringEntry* entry = FindMenuText(id);
    return entry && entry->Text ? entry->Text : id;
}

// "<id><n>" of the text table.
SStringEntry* FindNumberedText(const char* id, int32_t n)
{
    char name[48];
    std::snprintf(name, sizeof name, "%s%i", id, n);
    return FindMenuText(name);
}

// Index 3 is the alpha. The fades further down write that element alone and leave the colour as it
// is.
void SetColour(float* colour, float r, float g, float b, float a)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

void Show(SMenuItem& item, bool shown)
{
    item.visible = shown;
    item.enabled = shown;
}

// The lobby's car class: digits only, 0 to 4; anything else is not a class.
bool ParseRoomClass(const char* text, int32_t& carClass)
{
    // strtoul would skip leading blanks and accept a sign, so the first character is checked by
    // hand: " 3" and "-1" are refused here.
    if (!text || *text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    // errno catches a number too large for the type and *end catches trailing characters, as in
    // "3a". The caller's carClass is untouched on each failing path.
    if (errno || *end || value >= unsigned(CAR_CLASS_COUNT))
        return false;
    carClass = int32_t(value);
    return true;
}

// Gives -1 for a missing entry or car, which equals no real class, so callers can compare the
// result without a null check first.
int32_t ClassOf(const SGarageEntry* entry)
{
    return entry && entry->car ? entry->car->Class : -1;
}

// Writes a static entry's buffer; nothing before the entries have theirs.
template <class... Args> void WriteText(SStringEntry& entry, size_t size, const char* format, Args... args)
{
    // The size passed in has to be that of this entry's own buffer; a longer text is cut to fit
    // it.
    if (entry.Text)
        std::snprintf(entry.Text, size, format, args...);
}

// Lets BuildItems bind its sprite reference when the page has no owner.
const SMenuSprites NO_SPRITES{};

// Closes a share of the remaining gap per call, so the movement starts fast and slows down. From 0
// to 1 with a share of 0.05 the values run 0.05, 0.0975, 0.1426 and so on.
void Approach(float& value, float target, float share)
{
    value += (target - value) * share;
}

} // namespace

SArcadeMenu::SArcadeMenu()
{
    InitBase();
}

// A pageMode outside the range from arcade to online counts as arcade, so the result can index the
// profile's selection records and the tab names.
int32_t SArcadeMenu::ModeIndex() const
{
    return pageMode >= ARCADE_MODE_ARCADE && pageMode <= ARCADE_MODE_ONLINE ? pageMode : ARCADE_MODE_ARCADE;
}

void SArcadeMenu::Unload()
{
    UnloadPreviewPage(*this);
}

// Mode 0 only prepares the page: selection, flags and tab title. Another mode goes on to open the
// movie and build the items. The selection is checked before ChooseClass works on it, and
// FirstGridPage comes after both because it needs the final car class.
void SArcadeMenu::Enter(int32_t mode)
{
    // Both preview sets empty: what an earlier visit left is freed first.
    ResetPreviewPage(*this);
    InitBase();

    CGameData* data = FindMenuGameData();
    const int32_t modeIndex = ModeIndex();
    if (data)
        CheckSelection(*data, data->Profile.block.selection[modeIndex]);
    // Arcade and time trial replace the flags, while online adds to them, so bits still set at
    // this point survive in that mode.
    if (modeIndex == ARCADE_MODE_ARCADE)
        pageFlags = ARCADE_FLAG_ARCADE;
    else if (modeIndex == ARCADE_MODE_TIME_TRIAL)
        pageFlags = ARCADE_FLAG_ARCADE | ARCADE_FLAG_TIME_TRIAL;
    else
        pageFlags |= ARCADE_FLAG_ARCADE | ARCADE_FLAG_ONLINE;
    if (data)
        ChooseClass(*data, data->Profile.block.selection[modeIndex]);

    static const char* const TAB_NAMES[] = {"TAB_ARCADE", "TAB_TIMETRIAL", "TAB_ARCADEONLINE"};
    tabName = FindMenuText(TAB_NAMES[modeIndex]);
    // The steps below are for a page that is to be shown; a prepared page stops here without
    // items.
    if (mode == 0)
        return;

    OpenGraphicsMovie(owner, "movie_03.bik", 0.15f);
    if (data)
    {
        SArcadeSelection& sel = data->Profile.block.selection[modeIndex];
        BuildItems(*data, sel);
        BuildTabBar();
        FirstGridPage(*data, sel);
    }
    pageSelection = 0;
    // Update leaves the races, cars and input alone until this is set, because they index the
    // items that BuildItems appends.
    loaded = true;
    poppingIn = true;
    previewIconRequested = true;
}

// The selection comes from the profile, so nothing in it is trusted as an index until it has
// passed through here. The city is settled first because the number of races, and so the range of
// the race index, depends on it.
void SArcadeMenu::CheckSelection(CGameData& data, SArcadeSelection& sel)
{
    const CCatalogue& catalogue = data.Catalogue;
    const bool timeTrial = ModeIndex() == ARCADE_MODE_TIME_TRIAL;
    const bool multiplayer = ModeIndex() == ARCADE_MODE_ONLINE;
    // The catalogue keys a city by its number plus one, so city 5 is found under key 6. Code that
    // reads a key back subtracts the one again.
    if (!catalogue.Cities.Contains(uint32_t(sel.city) + 1u))
    {
        // City 5 when there is one, else the first city that has a race for
        // the mode; with neither the list stays empty.
        sel.race = 0;
        constexpr int32_t FALLBACK_CITY = 5;
        sel.city = FALLBACK_CITY;
        // A fallback city that exists is taken even if it has no race for the mode; the search
        // runs only when it is absent.
        if (!catalogue.Cities.Contains(uint32_t(FALLBACK_CITY) + 1u))
            for (uint32_t i = 0; i < catalogue.Cities.GetCount(); ++i)
            {
                const int32_t city = int32_t(catalogue.Cities.KeyAt(i)) - 1;
                if (catalogue.CountCityRaces(city, timeTrial, multiplayer) > 0)
                {
                    sel.city = city;
                    break;
                }
            }
    }
    // The other fields come from a file: each into its range.
    const int32_t races = catalogue.CountCityRaces(sel.city, timeTrial, multiplayer);
    // With no races the index becomes 0, which is then still not below the count. Later code
    // therefore tests the count before it uses the index.
    if (sel.race < 0 || sel.race >= races)
        sel.race = 0;
    sel.racers = std::clamp(sel.racers, 0, 4);
    sel.difficulty = std::clamp(sel.difficulty, 0, 2);
    sel.carClass = std::clamp(sel.carClass, 0, CAR_CLASS_COUNT - 1);
    int32_t& limit = data.Profile.block.onlineCarClass;
    limit = std::clamp(limit, 0, CAR_CLASS_COUNT - 1);
}

// Keeps the car class and the chosen car in agreement. Offline the class follows the car. Online,
// a class read from the room's lobby data comes first and may replace the car; without one the
// class follows the car as well.
void SArcadeMenu::ChooseClass(CGameData& data, SArcadeSelection& sel)
{
    SProfileBlock& block = data.Profile.block;
    const SGarageEntry* chosen = data.ProfileManager.FindGarageEntry(sel.carIndex);
    if (Online())
    {
        IMenuNetwork* network = GetMenuNetwork();
        int32_t roomClass = 0;
        // The lobby value is read only once the room has been joined. A text that ParseRoomClass
        // refuses falls through to the player's own car.
        if (network && network->IsInRoom() && !network->IsJoining() &&
            ParseRoomClass(network->GetLobbyData("EqualTo2"), roomClass))
        {
            sel.carClass = roomClass;
            // A car already of the room's class is kept; otherwise the first available one of that
            // class is taken. When there is none, the car index stays as it was although the class
            // has changed.
            if (ClassOf(chosen) != roomClass)
                if (const SGarageEntry* first = data.Catalogue.GetAvailableCar(roomClass, 0);
                    first && first->car)
                    sel.carIndex = first->car->Index;
            block.onlineCarClass = roomClass;
            return;
        }
        if (chosen && chosen->car)
        {
            // Read before the next line overwrites it. With a saved class of 2 and a car of class
            // 4, the page opens on class 4 and, outside a room, onlineCarClass becomes 2.
            const int32_t previous = sel.carClass;
            sel.carClass = chosen->car->Class;
            if (!InRoom())
                block.onlineCarClass = previous;
        }
        return;
    }
    if (chosen && chosen->car)
        sel.carClass = chosen->car->Class;
}

// Sets pageState, the index of the first car shown in the grid. It is a multiple of 4, since the
// grid holds two rows of four and scrolls by one row.
void SArcadeMenu::FirstGridPage(CGameData& data, const SArcadeSelection& sel)
{
    const int32_t count = data.Catalogue.CountAvailableCars(sel.carClass);
    pageState = 0;
    if (count <= 4)
        return;
    // The page may start no later than the row before the last, so both rows are used. With 14
    // cars the last row is 3 and the latest start is 8: a chosen row 1 gives 4, a chosen row 3
    // gives 8.
    const int32_t lastRow = (count - 1) / 4;
    uint32_t position = 0;
    const SGarageEntry* chosen = data.ProfileManager.FindGarageEntry(sel.carIndex, &position);
    if (!chosen || ClassOf(chosen) != sel.carClass)
    {
        // Without a chosen car in this class the grid opens at its end.
        pageState = 4 * (lastRow - 1);
        return;
    }
    const int32_t row = int32_t(position) / 4;
    pageState = row < lastRow - 1 ? 4 * row : 4 * (lastRow - 1);
}

// Creates the items once and gives them their place, sprites and links. Values that depend on the
// current race or car stay empty or hidden here, and ShowRaces and ShowCars fill them on each
// step.
void SArcadeMenu::BuildItems(CGameData& data, SArcadeSelection& sel)
{
    const SMenuSprites& sprites = owner ? owner->sprites : NO_SPRITES;
    const bool room = InRoom();
    const bool online = Online();
    const int32_t modeIndex = ModeIndex();
    HGE_Font* thin = g_InterfaceFonts[FONT_PROXIMATHIN];
    HGE_Font* bold = g_InterfaceFonts[FONT_PROXIMABOLD];

    // All items exist before one is filled, so the helpers below can use the index directly and no
    // later append can disturb the references they return.
    for (int32_t i = 0; i < ARCADE_ITEM_COUNT; ++i)
        AppendItem();
    auto button = [&](int32_t index, float px, float py, float w, float h, HGE_Animation* sprite,
                      int32_t sound) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_BUTTON;
        PlaceItem(item, px, py, w, h);
        item.sprite = sprite;
        item.hoverFrame = 1;
        item.downFrame = 2;
        item.pressSound = sound;
        item.visible = item.enabled = true;
        return item;
    };
    auto text = [&](int32_t index, float px, float py, float w, float h, SStringEntry* entry) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_TEXT;
        PlaceItem(item, px, py, w, h);
        item.text = entry;
        item.visible = true;
        return item;
    };
    // Leaves the item without a sprite and does not make it visible. Previews get both when they
    // have loaded, and the performance bars further down set their own.
    auto picture = [&](int32_t index, float px, float py) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_PICTURE;
        PlaceItem(item, px, py, 0.0f, 0.0f);
        item.selectable = false;
        return item;
    };
    // Built on the button helper, whose down frame it then replaces, so the override has to come
    // after that call.
    auto arrow = [&](int32_t index, float px, float py, HGE_Animation* sprite, int32_t sound,
                     int32_t hover) -> SMenuItem&
    {
        SMenuItem& item = button(index, px, py, 26.0f, 26.0f, sprite, sound);
        item.downFrame = 1;
        item.hoverSound = hover;
        item.repeat = true;
        return item;
    };

    SMenuItem& back = button(ARCADE_ITEM_BACK, 0, 13, 140, 36, sprites.backButtonSprite, SOUND_BACK);
    back.text = FindMenuText("BACKBUTTON");
    back.textOffsetX = 56.0f;
    back.textOffsetY = 2.0f;
    backItem = ARCADE_ITEM_BACK;

    SMenuItem& garage = button(ARCADE_ITEM_GARAGE, 0, 669, 310, 36, sprites.garageButtonSprite, SOUND_GARAGE);
    garage.text = FindMenuText(room ? "TOGARAGENOSHOP" : "TOGARAGE");
    garage.textOffsetX = 64.0f;

    SMenuItem& start = button(ARCADE_ITEM_START, 1050, 669, 230, 36, sprites.startButtonSprite, SOUND_START);
    start.text = FindMenuText(online ? "TOLOBBY" : "STARTEVENT");
    start.textOffsetX = -10.0f;
    start.links[MENU_CMD_LEFT] = ARCADE_ITEM_GARAGE;

    SetMoneyText(data.Profile.block.money);
    text(ARCADE_ITEM_MONEY, 1094, 22, 180, 32, &g_MoneyText);

    text(ARCADE_ITEM_TRACK_HEADER, 66, 62, 406, 36, FindMenuText("TRACKSELECTION"));
    // Takes the style of the shared entry but not its text. ShowRaces points Text at the city's
    // name, and doing that in the copy leaves the shared entry with its own buffer.
    s_CityText = g_ArcadeInfoTexts[3];
    s_CityText.Text = s_EmptyText;
    text(ARCADE_ITEM_CITY_NAME, 66, 102, 406, 36, &s_CityText);
    SMenuItem& left =
        arrow(ARCADE_ITEM_CITY_LEFT, 64, 102, sprites.leftArrowSprite, SOUND_CITY_ARROW, SOUND_CITY_HOVER);
    SMenuItem& right =
        arrow(ARCADE_ITEM_CITY_RIGHT, 440, 102, sprites.rightArrowSprite, SOUND_CITY_ARROW, SOUND_CITY_HOVER);
    left.links[MENU_CMD_RIGHT] = ARCADE_ITEM_CITY_RIGHT;
    right.links[MENU_CMD_LEFT] = ARCADE_ITEM_CITY_LEFT;
    left.links[MENU_CMD_DOWN] = right.links[MENU_CMD_DOWN] = ARCADE_ITEM_ROW0;

    for (int32_t i = 0; i < ARCADE_RACE_ROWS; ++i)
    {
        // The row strip is 528 texels wide: drawn at 400 with its text
        // scaled back up.
        SMenuItem& row = button(ARCADE_ITEM_ROW0 + i, 68, 142.0f + 36.0f * i, 528, 32,
                                sprites.listRowStripSprite, SOUND_ROW);
        row.toggle = true;
        row.scaleX = ROW_SCALE;
        row.scaleY = 1.0f;
        row.textOffsetX = 10.0f;
        // Dividing by ROW_SCALE cancels the narrowing of the row: 0.65 becomes about 0.858, which
        // at a row scale of about 0.758 is 0.65 again.
        s_RowTexts[i] = {s_EmptyText, thin, HGE_TEXT_LEFT, 0.65f / ROW_SCALE, 1.0f};
        row.text = &s_RowTexts[i];
    }
    items[ARCADE_ITEM_ROW0].links[MENU_CMD_UP] = ARCADE_ITEM_BACK;

    picture(ARCADE_ITEM_PREVIEW_MAIN, 642, 62);
    SMenuItem& overlay = picture(ARCADE_ITEM_PREVIEW_OVERLAY, 642, 62);
    // The overlay starts with a source height of zero. ShowRaceInfo raises the height along with
    // the main picture's alpha, so the overlay unrolls instead of fading in.
    overlay.keepSpriteRect = false;
    const float fullOverlay[4] = {0.0f, 0.0f, TRACK_PREVIEW_WIDTH, TRACK_PREVIEW_HEIGHT};
    std::copy(fullOverlay, fullOverlay + 4, overlay.fullRect);
    std::copy(fullOverlay, fullOverlay + 4, overlay.sourceRect);
    overlay.sourceRect[3] = 0.0f;
    SMenuItem& icon = picture(ARCADE_ITEM_PREVIEW_ICON, 1150, 80);
    icon.scaleX = icon.scaleY = 0.75f;
    for (int32_t k : {ARCADE_ITEM_PREVIEW_MAIN, ARCADE_ITEM_PREVIEW_OVERLAY, ARCADE_ITEM_PREVIEW_ICON})
        items[k].downColour[3] = 0.0f;

    // Race information and the options in the column between the rows and
    // the map.
    text(ARCADE_ITEM_INFO_HEADER, 476, 142, 160, 56, FindMenuText("RACEINFO")); // two lines
    // Entries 0 to 2 hold lap length, time of day and weather. They are cleared because their
    // buffers are shared and may still hold the text of an earlier visit.
    for (int32_t k = 0; k < 3; ++k)
    {
        WriteText(g_ArcadeInfoTexts[k], ARCADE_INFO_SIZE, "%s", "");
        SMenuItem& line =
            text(ARCADE_ITEM_INFO_LENGTH + k, 480, 200.0f + 22.0f * k, 152, 22, &g_ArcadeInfoTexts[k]);
        SetColour(line.textColour, GREY, GREY, GREY, 1.0f);
    }
    // Entry 4 holds the number of racers, or the sections in a time trial. Entry 5 holds the
    // online class, or the best time in a time trial.
    WriteText(g_ArcadeInfoTexts[4], ARCADE_INFO_SHORT_SIZE, "%s", "");
    WriteText(g_ArcadeInfoTexts[5], ARCADE_INFO_MEDIUM_SIZE, "%s", "");
    const char* labelA = modeIndex == ARCADE_MODE_TIME_TRIAL ? "TT_BEST"
                         : online                            ? "CLASS"
                                                             : "DESCRIPTORRACERS";
    const char* labelB = modeIndex == ARCADE_MODE_TIME_TRIAL ? "DESCRIPTORSECTIONS"
                         : online                            ? "DESCRIPTORRACERS"
                                                             : nullptr;
    struct SOptionLine
    {
        int32_t Label;
        float Y;
        const char* TextId;
    };
    // Each option is four items in a row, reached from its label: +1 the left arrow, +2 the right
    // arrow, +3 the value. The item enumeration has to keep that order for both options.
    for (const SOptionLine& line : {SOptionLine{ARCADE_ITEM_OPTION_A_LABEL, 268, labelA},
                                    SOptionLine{ARCADE_ITEM_OPTION_B_LABEL, 322, labelB}})
    {
        SMenuItem& label =
            text(line.Label, 480, line.Y, 152, 22, line.TextId ? FindMenuText(line.TextId) : nullptr);
        label.visible = line.TextId != nullptr;
        arrow(line.Label + 1, 480, line.Y + 24, sprites.leftArrowSprite, SOUND_OPTION_ARROW,
              SOUND_OPTION_HOVER);
        arrow(line.Label + 2, 606, line.Y + 24, sprites.rightArrowSprite, SOUND_OPTION_ARROW,
              SOUND_OPTION_HOVER);
        text(line.Label + 3, 506, line.Y + 24, 100, 26, nullptr);
    }
    // Arcade can change both options. Online can change only the first, the class, and only
    // outside a room. A time trial shows best time and sections as plain values, so its arrows
    // stay hidden.
    const bool arcade = modeIndex == ARCADE_MODE_ARCADE && !online;
    for (int32_t k : {ARCADE_ITEM_OPTION_B_FIRST, ARCADE_ITEM_OPTION_B_SECOND})
        Show(items[k], arcade);
    for (int32_t k : {ARCADE_ITEM_OPTION_A_FIRST, ARCADE_ITEM_OPTION_A_SECOND})
        Show(items[k], arcade || (online && !room));
    items[ARCADE_ITEM_OPTION_A_VALUE].text = modeIndex == ARCADE_MODE_TIME_TRIAL ? &g_ArcadeInfoTexts[5]
                                             : online                            ? &g_ArcadeInfoTexts[5]
                                                                                 : &g_ArcadeInfoTexts[4];
    // In arcade mode this value is the difficulty, whose text ShowRaces looks up on each step.
    items[ARCADE_ITEM_OPTION_B_VALUE].text = arcade ? nullptr : &g_ArcadeInfoTexts[4];

    text(ARCADE_ITEM_CAR_HEADER, 66, 418, 406, 32, FindMenuText("CARSELECTION"));
    // Five tabs share four sprites, the second and fourth tab using the same one. Labels count
    // down from the left, so tab 0 carries number 5 and stands for class 4.
    static const int32_t TAB_SPRITES[ARCADE_CLASS_TABS] = {0, 1, 2, 1, 3};
    for (int32_t i = 0; i < ARCADE_CLASS_TABS; ++i)
    {
        SMenuItem& tab = button(ARCADE_ITEM_TAB0 + i, 642.0f + 106.0f * i, 418, 96, 32,
                                sprites.classTabSprites[TAB_SPRITES[i]], -1);
        tab.toggle = true;
        tab.text = FindNumberedText("LDB_CLASS", ARCADE_CLASS_TABS - i);
    }

    for (int32_t i = 0; i < ARCADE_GRID_CELLS; ++i)
    {
        // Four cells to a row: cell 5 is column 1 of row 1, which puts its button at 716, 576.
        const float c = float(i % 4), r = float(i / 4);
        SMenuItem& cell = button(ARCADE_ITEM_CELL_BUTTON0 + i, 548 + 168 * c, 476 + 100 * r, 156, 80,
                                 sprites.carCellSprite, SOUND_CELL);
        cell.stateColours = true;
        cell.activateLink = room ? ARCADE_ITEM_BACK : ARCADE_ITEM_START;
        if (i >= 4)
            cell.links[MENU_CMD_DOWN] = ARCADE_ITEM_START;
        // Drawn over the button: the cells' state shows in their names.
        picture(ARCADE_ITEM_CELL_PICTURE0 + i, 548 + 168 * c, 476 + 100 * r);
        s_CellNames[i][0] = 0;
        s_CellTexts[i] = {s_CellNames[i], thin, HGE_TEXT_LEFT, 0.5f, 1.0f};
        SMenuItem& name =
            text(ARCADE_ITEM_CELL_NAME0 + i, 552 + 168 * c, 458 + 100 * r, 156, 18, &s_CellTexts[i]);
        name.wrapText = false;
    }
    SMenuItem& chosen = picture(ARCADE_ITEM_CHOSEN_PICTURE, 62, 460);
    chosen.scaleX = chosen.scaleY = 0.67f;
    chosen.downColour[3] = 0.0f;
    s_ChosenName[0] = 0;
    s_ChosenText = {s_ChosenName, bold, HGE_TEXT_RIGHT, 0.65f, 1.0f};
    text(ARCADE_ITEM_CHOSEN_NAME, 530, 455, 0, 0, &s_ChosenText).wrapText = false;

    for (int32_t k : {ARCADE_ITEM_SCROLL_UP, ARCADE_ITEM_SCROLL_DOWN})
    {
        SMenuItem& scroll =
            button(k, 1218, k == ARCADE_ITEM_SCROLL_UP ? 480 : 630, 16, 8, sprites.scrollKnobSprite, -1);
        scroll.repeat = true;
        scroll.downFrame = 1;
    }
    for (int32_t k : {ARCADE_ITEM_GEAR_AUTOMATIC, ARCADE_ITEM_GEAR_MANUAL})
    {
        // The hover frame equals the idle frame, so the switch changes its look only when it is
        // down. ShowRaces sets that state from the profile.
        SMenuItem& gear =
            button(k, k == ARCADE_ITEM_GEAR_AUTOMATIC ? 65 : 95, 630, 24, 24, sprites.switchSprite, -1);
        gear.hoverFrame = 0;
        gear.downFrame = 1;
    }
    for (int32_t k = 0; k < 5; ++k)
    {
        SMenuItem& bar = picture(ARCADE_ITEM_BAR0 + k, 443, 585.0f + 14.0f * k);
        bar.sprite = sprites.performanceBarSprite;
        // The bar begins with a source width of zero and ShowCars widens it towards the car's
        // value. Without a sprite there is no rectangle to copy, and the bar is not made visible.
        if (HGE_Animation* s = bar.sprite)
        {
            const float rect[4] = {s->Tx, s->Ty, s->Width, s->Height};
            std::copy(rect, rect + 4, bar.fullRect);
            std::copy(rect, rect + 4, bar.sourceRect);
            bar.sourceRect[2] = 0.0f;
            bar.keepSpriteRect = false;
            bar.visible = true;
        }
    }

    const int32_t races = data.Catalogue.CountCityRaces(sel.city, modeIndex == ARCADE_MODE_TIME_TRIAL,
                                                        modeIndex == ARCADE_MODE_ONLINE);
    // The selected race's row starts down and focused. With an empty list the focus goes to the
    // back button instead.
    if (sel.race < races)
    {
        items[ARCADE_ITEM_ROW0 + sel.race].down = true;
        focusedItem = ARCADE_ITEM_ROW0 + sel.race;
    }
    else
        focusedItem = ARCADE_ITEM_BACK;
}

// Input comes first so that the display below already reflects it. ShowCars has to run before
// SendOnlineChoice, which reads the session's car. The start button relies on the race and car
// stored by an earlier step.
void SArcadeMenu::Update(float dt, bool focused)
{
    IMenuNetwork* network = GetMenuNetwork();
    // PushPage stands last, so it is called only when all other conditions hold. The leaving flag
    // is set only if the push succeeded, and it keeps the lobby from being pushed again on the
    // next step.
    if (InRoom() && !leaving && owner && network && network->IsRunning() && network->GetRoomUserCount() > 1 &&
        network->IsReadyEventComplete(READY_EVENT_ROOM) && PushPage(owner, owner->arcadeOnlineMenu, 1))
        leaving = true;

    if (EndPreviewPageLeave(*this, dt))
        return;
    const bool transition = TransitionStep(dt);
    CGameData* data = FindMenuGameData();
    if (!data || !loaded)
        return;
    SArcadeSelection& sel = data->Profile.block.selection[ModeIndex()];
    // Input waits for the end of a transition, while the calls below run regardless, so texts and
    // previews are brought up to date during it.
    if (!transition)
    {
        if (sel.city == SPARKLE_CITY && owner)
            owner->sparkleLevel = 1.0f;
        if (focused)
            HandleInput(*data, sel);
    }
    ShowRaces(*data, sel);
    ShowCars(*data, sel);
    SendOnlineChoice(*data, sel, dt);
}

// Turns the presses collected on the items into changes of the selection or into a page change.
// Back, garage and start each end the handling, so one step never mixes leaving with a change to
// the selection.
void SArcadeMenu::HandleInput(CGameData& data, SArcadeSelection& sel)
{
    if (!owner)
        return;
    CMenuControl& control = *owner;
    SProfileBlock& block = data.Profile.block;
    // The back command becomes a press of the back button, so both take the same path below. With
    // a message box open it is not turned into a press.
    if (control.menuCommand == MENU_CMD_BACK && !control.messageBoxOpen)
        items[ARCADE_ITEM_BACK].pressed = true;
    control.menuCommand = MENU_CMD_NONE;

    // Reads and clears the press in one go, so that a press acts once and is not seen again on the
    // next step.
    auto take = [&](int32_t index)
    {
        SMenuItem& item = items[index];
        const bool pressed = item.pressed;
        item.pressed = false;
        return pressed;
    };

    if (take(ARCADE_ITEM_BACK))
    {
        // Leaving a room needs the player's consent: the page stays, and LeaveMultiplayerCallback
        // gets the answer. A box that is already open is not opened a second time.
        if (Online() && InRoom())
        {
            if (!control.messageBoxOpen)
            {
                ShowMessageBox(&control, TextOf("MSGBOX_TITLE_LEAVINGMP"), TextOf("MSGBOX_BODY_LEAVINGMP"),
                               BOX_OKCANCEL, nullptr, LeaveMultiplayerCallback, this, false);
                pendingTab = -1;
                PlayMenuSound(SOUND_LEAVE_BOX);
            }
        }
        else
        {
            PopPage(&control);
            leaving = true;
        }
        return;
    }
    if (take(ARCADE_ITEM_GARAGE))
    {
        // The garage has its own selection record, which gets this page's car before the garage is
        // pushed.
        block.selection[GARAGE_SELECTION_RECORD].carIndex = sel.carIndex;
        if (control.garageMenu)
            control.garageMenu->pageFlags = (pageFlags & ARCADE_FLAG_ONLINE) ? ARCADE_FLAG_ONLINE
                                            : InRoom()                       ? ARCADE_FLAG_ROOM
                                                                             : 0;
        if (PushPage(&control, control.garageMenu, 1))
            leaving = true;
        return;
    }
    if (take(ARCADE_ITEM_START))
    {
        if (Online())
        {
            if (PushPage(&control, control.arcadeOnlineMenu, 1))
                leaving = true;
        }
        else if (data.Session.CurrentRace && data.Session.SelectedCar)
        {
            // A race needs a race and a car: with an empty list or garage
            // the button does nothing.
            leaving = true;
            control.raceRequested = true;
            data.StartRaceSession(ModeIndex() == ARCADE_MODE_TIME_TRIAL ? RACE_TIMETRIAL : RACE_STANDARD);
        }
        return;
    }
    // Both arrows are taken before the test, so neither press is left over. If both were pressed
    // in one step, left wins.
    const bool cityLeft = take(ARCADE_ITEM_CITY_LEFT);
    const bool cityRight = take(ARCADE_ITEM_CITY_RIGHT);
    if (cityLeft || cityRight)
        StepCity(data, sel, cityLeft ? -1 : 1);

    // Taken in every mode, including time trial, which has no use for them, so that no press
    // lingers.
    const bool firstA = take(ARCADE_ITEM_OPTION_A_FIRST), secondA = take(ARCADE_ITEM_OPTION_A_SECOND);
    const bool firstB = take(ARCADE_ITEM_OPTION_B_FIRST), secondB = take(ARCADE_ITEM_OPTION_B_SECOND);
    if (Online())
    {
        const SGarageEntry* chosen = data.ProfileManager.FindGarageEntry(sel.carIndex);
        // The arrows move the online class between 0 and the class of the chosen car. The first
        // arrow raises it and the second lowers it.
        const int32_t top = chosen && chosen->car ? chosen->car->Class : sel.carClass;
        if (firstA && block.onlineCarClass < top)
            ++block.onlineCarClass;
        if (secondA && block.onlineCarClass > 0)
            --block.onlineCarClass;
    }
    else if (ModeIndex() == ARCADE_MODE_ARCADE)
    {
        // sel.racers is an index into ARCADE_RACERS, not a number of cars. Adding 4 modulo 5 is a
        // step back without a negative value: 1 becomes 0, and 0 becomes 4. The difficulty does
        // the same with 2 modulo 3.
        if (firstA || secondA)
            sel.racers = (sel.racers + (firstA ? 4 : 1)) % 5;
        if (firstB || secondB)
            sel.difficulty = (sel.difficulty + (firstB ? 2 : 1)) % 3;
    }
    const int32_t owned = data.Catalogue.CountAvailableCars(sel.carClass);
    if (take(ARCADE_ITEM_SCROLL_UP) && pageState > 0)
        pageState -= 4;
    // Scrolling stops once the last car is on the page. With 14 cars the start goes 0, 4, 8 and
    // stays, since 8 + 8 is not below 14. ShowCars shows the two scroll buttons under matching
    // conditions.
    if (take(ARCADE_ITEM_SCROLL_DOWN) && pageState + 8 < owned)
        pageState += 4;
    if (take(ARCADE_ITEM_GEAR_AUTOMATIC))
        reinterpret_cast<uint8_t&>(block.automaticGearbox) = 1;
    if (take(ARCADE_ITEM_GEAR_MANUAL))
        reinterpret_cast<uint8_t&>(block.automaticGearbox) = 0;
    HandleTabBar();
}

// Moves to the next city in the given direction that has a race for the mode, wrapping at both
// ends. The race index returns to 0, as the old one belonged to the former city's list.
void SArcadeMenu::StepCity(CGameData& data, SArcadeSelection& sel, int32_t direction)
{
    previewIconRequested = true;
    items[ARCADE_ITEM_PREVIEW_ICON].downColour[3] = 0.0f;
    sel.race = 0;
    const CSortedMap& cities = data.Catalogue.Cities;
    const int32_t count = int32_t(cities.GetCount());
    const bool timeTrial = ModeIndex() == ARCADE_MODE_TIME_TRIAL;
    const bool multiplayer = ModeIndex() == ARCADE_MODE_ONLINE;
    // From the chosen city's place in key order (or where it would stand),
    // one full turn at most: with no city to go to the choice stays.
    uint32_t found = 0;
    const bool present = cities.Find(uint32_t(sel.city) + 1u, &found) != nullptr;
    // For a missing city this is the place of the next higher key. A step back from there lands on
    // the city before the gap; only the step forward needs the correction below.
    int32_t position = present ? int32_t(found) : int32_t(cities.LowerBound(uint32_t(sel.city) + 1u));
    if (!present && direction > 0)
        --position; // the first step forward lands on the city after the gap
    for (int32_t step = 1; step <= count; ++step)
    {
        // The remainder of a negative number is negative in C++, hence the added count. With three
        // cities, one step left from place 0 gives -1, then 2.
        const int32_t at = ((position + direction * step) % count + count) % count;
        const int32_t city = int32_t(cities.KeyAt(uint32_t(at))) - 1;
        if (data.Catalogue.CountCityRaces(city, timeTrial, multiplayer) > 0)
        {
            sel.city = city;
            break;
        }
    }
    // ShowRaces runs later in the same step and takes a row that is down as the player's pick. The
    // former city's row would override the race index just set to 0.
    for (int32_t i = 0; i < ARCADE_RACE_ROWS; ++i)
        items[ARCADE_ITEM_ROW0 + i].down = items[ARCADE_ITEM_ROW0 + i].hovered = false;
}

void SArcadeMenu::ShowRaces(CGameData& data, SArcadeSelection& sel)
{
    SProfileBlock& block = data.Profile.block;
    const CCatalogue& catalogue = data.Catalogue;
    const bool timeTrial = ModeIndex() == ARCADE_MODE_TIME_TRIAL;
    const bool multiplayer = ModeIndex() == ARCADE_MODE_ONLINE;

    // Read as a raw byte, in the way HandleInput writes it. A non-zero value counts as automatic,
    // so exactly one of the two switches is down.
    const uint8_t automatic = reinterpret_cast<const uint8_t&>(block.automaticGearbox);
    items[ARCADE_ITEM_GEAR_AUTOMATIC].down = automatic != 0;
    items[ARCADE_ITEM_GEAR_MANUAL].down = automatic == 0;

    const int32_t races = catalogue.CountCityRaces(sel.city, timeTrial, multiplayer);
    const SCityInfo* city = catalogue.Cities.FindAs<SCityInfo>(uint32_t(sel.city) + 1u);
    // Points at the catalogue's name without copying it; a city with no first track shows the
    // empty text.
    s_CityText.Text = city && city->FirstTrack ? city->FirstTrack->CityName : s_EmptyText;

    // A row the player put down becomes the chosen race.
    for (int32_t i = 0; i < ARCADE_RACE_ROWS && i < races; ++i)
        if (i != sel.race && items[ARCADE_ITEM_ROW0 + i].down)
        {
            sel.race = i;
            break;
        }
    if (sel.race >= races)
        sel.race = 0;
    SRaceInfo* chosenRace =
        races > 0 ? catalogue.GetCityRace(sel.city, sel.race, timeTrial, false, multiplayer) : nullptr;
    for (int32_t i = 0; i < ARCADE_RACE_ROWS; ++i)
    {
        SMenuItem& row = items[ARCADE_ITEM_ROW0 + i];
        SRaceInfo* race =
            i < races ? catalogue.GetCityRace(sel.city, i, timeTrial, false, multiplayer) : nullptr;
        // Rows without a race stay visible as empty strips but cannot be selected.
        row.selectable = race != nullptr;
        row.visible = row.enabled = true;
        s_RowTexts[i].Text = race ? race->RaceName : s_EmptyText;
        // Down from the last race goes to the first car cell; the other rows leave the target to
        // the search.
        row.links[MENU_CMD_DOWN] = i == races - 1 ? ARCADE_ITEM_CELL_BUTTON0 : MENU_LINK_SEARCH;
        const bool chosen = race && i == sel.race;
        // Written on each step so that only the chosen row is down. That is what lets the loop
        // above recognise another row being down as a new pick.
        row.down = chosen;
        if (chosen)
            SetColour(row.textColour, 0.2f, 0.2f, 0.2f, 1.0f);
        else
            SetColour(row.textColour, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // A new race starts a load only while none is running. Otherwise previewRace keeps its old
    // value, so the test succeeds on a later step and the names are not rewritten under a running
    // load.
    if (chosenRace && chosenRace != previewRace && !previewsLoading.load(std::memory_order_acquire))
    {
        previewRace = chosenRace;
        // The old pictures are hidden until ShowRaceInfo finds the new ones loaded.
        for (int32_t k : {ARCADE_ITEM_PREVIEW_MAIN, ARCADE_ITEM_PREVIEW_OVERLAY, ARCADE_ITEM_PREVIEW_ICON})
            items[k].visible = false;
        std::snprintf(previewNames[0], MENU_PREVIEW_NAME_SIZE, "%s", chosenRace->MiniatureName);
        std::snprintf(previewNames[1], MENU_PREVIEW_NAME_SIZE, "%s", chosenRace->MiniatureOverlay);
        std::snprintf(previewNames[2], MENU_PREVIEW_NAME_SIZE, "%s",
                      chosenRace->Track ? chosenRace->Track->CityIconName : "");
        LoadTrackPreviews();
        items[ARCADE_ITEM_PREVIEW_MAIN].downColour[3] = 0.0f;
        SMenuItem& overlay = items[ARCADE_ITEM_PREVIEW_OVERLAY];
        // The fade begins again from nothing: alpha 0 for the main picture and no height for the
        // overlay.
        std::copy(overlay.fullRect, overlay.fullRect + 4, overlay.sourceRect);
        overlay.sourceRect[3] = 0.0f;
    }
    // Null when the city has no race for the mode, in which case the start button does nothing.
    data.Session.CurrentRace = chosenRace;

    // Racers (a race with negative laps is run alone), or the online values.
    const bool alone = chosenRace && chosenRace->Laps < 0;
    if (Online())
    {
        // The class is stored from 0 and shown from 1, so a stored 2 reads as 3.
        WriteText(g_ArcadeInfoTexts[5], ARCADE_INFO_MEDIUM_SIZE, "%i", block.onlineCarClass + 1);
        WriteText(g_ArcadeInfoTexts[4], ARCADE_INFO_SHORT_SIZE, "%s", alone ? "1" : "3");
    }
    else if (!timeTrial)
    {
        // The number of racers is fixed at 1 for a race run alone, so its arrows disappear.
        for (int32_t k : {ARCADE_ITEM_OPTION_A_FIRST, ARCADE_ITEM_OPTION_A_SECOND})
            Show(items[k], !alone);
        WriteText(g_ArcadeInfoTexts[4], ARCADE_INFO_SHORT_SIZE, "%i",
                  alone ? 1 : ARCADE_RACERS[std::clamp(sel.racers, 0, 4)]);
        SMenuItem& difficulty = items[ARCADE_ITEM_OPTION_B_VALUE];
        difficulty.text = FindNumberedText("DIFFICULTY", std::clamp(sel.difficulty, 0, 2));
    }
    ShowRaceInfo(data, sel, races > 0 ? chosenRace : nullptr);
}

// Works in three cases: without a race it clears texts and pictures, while previews are still
// loading it changes nothing, and once they are there it fades them in and writes the race's
// values.
void SArcadeMenu::ShowRaceInfo(CGameData& data, const SArcadeSelection& sel, const SRaceInfo* race)
{
    SMenuItem& main = items[ARCADE_ITEM_PREVIEW_MAIN];
    SMenuItem& overlay = items[ARCADE_ITEM_PREVIEW_OVERLAY];
    SMenuItem& icon = items[ARCADE_ITEM_PREVIEW_ICON];
    if (!race)
    {
        main.visible = overlay.visible = icon.visible = false;
        for (int32_t k = 0; k < 3; ++k)
            WriteText(g_ArcadeInfoTexts[k], ARCADE_INFO_SIZE, "%s", "");
        if (ModeIndex() == ARCADE_MODE_TIME_TRIAL)
        {
            WriteText(g_ArcadeInfoTexts[4], ARCADE_INFO_SHORT_SIZE, "%s", "");
            WriteText(g_ArcadeInfoTexts[5], ARCADE_INFO_MEDIUM_SIZE, "%s", "");
        }
        return;
    }
    // The loaded pictures may belong to an earlier race if the choice changed during the load, so
    // the race is compared as well as the flags. Until they match, the former lines of text stay.
    if (race != previewRace || previewsLoading.load(std::memory_order_acquire) ||
        !previewsLoaded.load(std::memory_order_acquire))
        return;
    main.sprite = previewSprites[0];
    overlay.sprite = previewSprites[1];
    icon.sprite = previewSprites[2];
    main.visible = overlay.visible = icon.visible = true;
    Approach(main.downColour[3], 1.0f, 0.05f);
    Approach(icon.downColour[3], 1.0f, 0.05f);
    overlay.downColour[3] = 1.0f;
    // With the main picture's alpha at 0.5, half of the overlay's height is drawn.
    overlay.sourceRect[3] = overlay.fullRect[3] * main.downColour[3];

    const SProfileBlock& block = data.Profile.block;
    if (block.optionWord & OPTION_MILES)
        WriteText(g_ArcadeInfoTexts[0], ARCADE_INFO_SIZE, "%.1f mi",
                  double(race->LapLengthKm * MILES_PER_KM));
    else
        WriteText(g_ArcadeInfoTexts[0], ARCADE_INFO_SIZE, "%.1f km", double(race->LapLengthKm));
    const SStringEntry* time = FindNumberedText("TIME", race->DayTime);
    const SStringEntry* weather = FindNumberedText("WEATHER", race->Weather);
    WriteText(g_ArcadeInfoTexts[1], ARCADE_INFO_SIZE, "%s", time && time->Text ? time->Text : "");
    WriteText(g_ArcadeInfoTexts[2], ARCADE_INFO_SIZE, "%s", weather && weather->Text ? weather->Text : "");
    if (ModeIndex() == ARCADE_MODE_TIME_TRIAL)
    {
        // Best times are kept per race and car class. A race without a record gives 0, which is
        // shown as dashes below.
        const SRaceProgress* progress = data.Profile.raceProgress.FindAs<SRaceProgress>(race->Id);
        const float best =
            progress ? progress->bestTimes[std::clamp(sel.carClass, 0, CAR_CLASSES - 1)] : 0.0f;
        // A time from the file beyond 99:59.99 (or not a number) shows as that.
        constexpr double MOST = 99.0 * 6000.0 + 5999.0;
        const double scaled = double(best) * 100.0;
        // Both comparisons are false for a value that is not a number, so the conversion to int
        // sees only values in range. A best time of 83.456 seconds becomes 8345 hundredths and
        // prints as 01:23.45.
        const int32_t hundredths = scaled >= 0.0 && scaled <= MOST ? int32_t(scaled) : int32_t(MOST);
        if (best > 0.0f)
            WriteText(g_ArcadeInfoTexts[5], ARCADE_INFO_MEDIUM_SIZE, "%.2d:%.2d.%.2d", hundredths / 6000,
                      hundredths / 100 % 60, hundredths % 100);
        else
            WriteText(g_ArcadeInfoTexts[5], ARCADE_INFO_MEDIUM_SIZE, "%s", "--:--.--");
        WriteText(g_ArcadeInfoTexts[4], ARCADE_INFO_SHORT_SIZE, "%i", race->Sections);
    }
}

// Applies the player's pick of a class tab or cell first, then refreshes tabs, cells, the large
// picture and the bars from the result. All preview slots are gone through before one load is
// started for them.
void SArcadeMenu::ShowCars(CGameData& data, SArcadeSelection& sel)
{
    const CCatalogue& catalogue = data.Catalogue;
    SProfileBlock& block = data.Profile.block;
    const bool room = InRoom();

    // Class tabs: tab i is class 4 - i.
    for (int32_t i = 0; i < ARCADE_CLASS_TABS; ++i)
    {
        const int32_t carClass = CAR_CLASS_COUNT - 1 - i;
        // The current class's own tab is down as well, so only another tab being down means a
        // change. The new class starts at its first car.
        if (carClass != sel.carClass && items[ARCADE_ITEM_TAB0 + i].down)
        {
            sel.carClass = carClass;
            pageState = 0;
            break;
        }
    }
    for (int32_t i = 0; i < ARCADE_CLASS_TABS; ++i)
    {
        SMenuItem& tab = items[ARCADE_ITEM_TAB0 + i];
        const int32_t carClass = CAR_CLASS_COUNT - 1 - i;
        // In a room the open tabs are the classes from onlineCarClass upwards: with 2, tabs 0 to 2
        // are open, which are classes 4, 3 and 2. Elsewhere a tab is open when the class has an
        // available car.
        const bool open = room ? i <= CAR_CLASS_COUNT - 1 - block.onlineCarClass
                               : catalogue.CountAvailableCars(carClass) > 0;
        tab.enabled = tab.selectable = open;
        tab.down = carClass == sel.carClass;
    }

    // A cell the player put down chooses its car; a cell whose car has just
    // changed (another class or grid page) still holds the old car's state.
    for (int32_t i = 0; i < ARCADE_GRID_CELLS; ++i)
    {
        const SGarageEntry* entry = catalogue.GetAvailableCar(sel.carClass, pageState + i);
        if (entry && entry->car && entry == carPreviews[i].entry && entry->car->Index != sel.carIndex &&
            items[ARCADE_ITEM_CELL_BUTTON0 + i].down)
        {
            sel.carIndex = entry->car->Index;
            // Outside a room the online class follows a newly picked car; the option arrows can
            // lower it afterwards.
            if (Online() && !room)
                block.onlineCarClass = entry->car->Class;
            break;
        }
    }
    SGarageEntry* chosen = data.ProfileManager.FindGarageEntry(sel.carIndex);
    // Read once, so that all slots of this step are judged by the same state even if the load ends
    // meanwhile.
    const bool loading = carPreviewsLoading.load(std::memory_order_acquire);
    bool requested = false;
    // Records a slot's car; while a load runs the change waits.
    auto follow = [&](SCarPreviewSlot& slot, SGarageEntry* entry)
    { return FollowCarPreview(slot, entry, loading, requested); };
    int32_t chosenCell = -1;
    for (int32_t i = 0; i < ARCADE_GRID_CELLS; ++i)
    {
        SMenuItem& pictureItem = items[ARCADE_ITEM_CELL_PICTURE0 + i];
        SMenuItem& cell = items[ARCADE_ITEM_CELL_BUTTON0 + i];
        SMenuItem& name = items[ARCADE_ITEM_CELL_NAME0 + i];
        SGarageEntry* entry = catalogue.GetAvailableCar(sel.carClass, pageState + i);
        SCarPreviewSlot& slot = carPreviews[i];
        if (!entry || !entry->car)
        {
            pictureItem.visible = cell.visible = name.visible = false;
            cell.enabled = false;
            // An empty cell must not stay down, or it could count as a pick once a car appears in
            // it.
            cell.down = false;
            continue;
        }
        cell.visible = cell.enabled = name.visible = true;
        // A slot with a new car hides its picture and resets the alpha, so the next picture fades
        // in from nothing. While a load runs the cell keeps its old name.
        if (follow(slot, entry))
        {
            pictureItem.visible = false;
            pictureItem.downColour[3] = 0.0f;
            if (!loading)
                s_CellNames[i][0] = 0;
        }
        else
        {
            std::snprintf(s_CellNames[i], CAR_NAME_SIZE, "%s %s", entry->car->BrandName, entry->car->CarName);
            ShowCarPreview(pictureItem, slot);
        }
        const bool isChosen = entry == chosen;
        name.textColour[3] = isChosen ? 1.0f : 0.35f;
        cell.down = isChosen;
        if (isChosen)
            chosenCell = i;
    }
    // Activating a race row leads to the chosen car's cell. The link is -1 when that car is not on
    // the visible grid page.
    for (int32_t i = 0; i < ARCADE_RACE_ROWS; ++i)
        items[ARCADE_ITEM_ROW0 + i].activateLink =
            chosenCell >= 0 ? ARCADE_ITEM_CELL_BUTTON0 + chosenCell : -1;

    SCarPreviewSlot& large = carPreviews[MENU_CAR_PREVIEW_LARGE];
    SMenuItem& chosenPicture = items[ARCADE_ITEM_CHOSEN_PICTURE];
    // The slot is updated before the null tests, because it has to follow the choice even when
    // there is no chosen car.
    if (follow(large, chosen) || !chosen || !chosen->car)
    {
        chosenPicture.visible = false;
        chosenPicture.downColour[3] = 0.0f;
        if (!loading || !chosen)
            s_ChosenName[0] = 0;
    }
    else
    {
        std::snprintf(s_ChosenName, CAR_NAME_SIZE, "%s\n%s", chosen->car->BrandName, chosen->car->CarName);
        ShowCarPreview(chosenPicture, large);
    }
    // Started after the large slot has been checked too, so that a single load covers all slots
    // changed in this step.
    if (requested && !loading)
        LoadCarPreviews();

    data.Session.SelectedCar = chosen;

    const int32_t owned = catalogue.CountAvailableCars(sel.carClass);
    items[ARCADE_ITEM_SCROLL_UP].visible = items[ARCADE_ITEM_SCROLL_UP].enabled = pageState > 3;
    items[ARCADE_ITEM_SCROLL_DOWN].visible = items[ARCADE_ITEM_SCROLL_DOWN].enabled = pageState < owned - 8;

    for (int32_t k = 0; k < 5; ++k)
    {
        SMenuItem& bar = items[ARCADE_ITEM_BAR0 + k];
        // Without a car the target is 0, and the bar shrinks away gradually instead of vanishing.
        const float target = chosen && chosen->car
                                 ? float(std::clamp(chosen->car->Performance[k], 0, 10)) * PERFORMANCE_TEXELS
                                 : 0.0f;
        Approach(bar.sourceRect[2], target, 0.1f);
    }
}

// Writes the choice into the local user's words on each step, with no check for a change. Without
// a network or a local user it does nothing.
void SArcadeMenu::SendOnlineChoice(CGameData& data, const SArcadeSelection& sel, float dt)
{
    IMenuNetwork* network = GetMenuNetwork();
    if (!Online() || !network || !network->HasLocalUser())
        return;
    // ShowCars stored this earlier in the same step. It may be null, and the livery is then sent
    // as 0.
    const SGarageEntry* chosen = data.Session.SelectedCar;
    network->SetLocalUserWord(USER_WORD_CAR, uint32_t(sel.carIndex));
    network->SetLocalUserWord(USER_WORD_LIVERY, uint32_t(chosen ? chosen->selectedLivery : 0));
    network->SetLocalUserWord(USER_WORD_CITY, uint32_t(sel.city));
    network->SetLocalUserWord(USER_WORD_RACE, uint32_t(sel.race));
    // Only the mesh host of a room runs the countdown; the other members stop after sending their
    // words.
    if (!InRoom() || !network->IsMeshHost())
        return;
    StepRoomCountdown(*network, dt);
}
