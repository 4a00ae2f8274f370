/*
 * Runs the page that shows one career event and lets the player pick a car for it, then starts the
 * race or, online, opens the lobby. Enter copies the event's texts, builds the items in a fixed
 * order and settles the first car. Each frame Update takes input first, then refreshes track
 * pictures, class tabs, car cells and the online state in that order, as each step uses what the
 * one before left. The steps share the career selection record (class and car), pageState (the
 * first car listed) and the group starts in pageValues. Without a current event no items exist and
 * the page can only be left.
 */
#include "game/menu/CareerEventOverview.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/data/RaceType.h"
#include "game/menu/EventDescriptors.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPreviews.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"
#include "game/menu/PageMovie.h"
#include "game/menu/SharedTexts.h"
#include "game/menu/TabBar.h"
#include "game/race/RaceNetwork.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_CELL = 0x1234000E;
constexpr int32_t SOUND_LEAVE_BOX = 0x12340006;
constexpr int32_t SOUND_HELP = 0x12340013;

// HandleInput copies the career car into this record before it opens the garage.
constexpr int32_t GARAGE_SELECTION_RECORD = 4;
// Ten points make a bar 74 texels wide, seven points 51.8.
constexpr float PERFORMANCE_TEXELS = 7.4f; // source width per performance point
constexpr int32_t PERFORMANCE_MAX = 10;
// Counted in bytes: a name of 26 keeps scale 0.75, one of 27 drops to 0.55.
constexpr size_t LONG_EVENT_NAME = 26;
constexpr int32_t EVENT_PLACES_SHOWN = 5;
constexpr size_t CAR_TEXT_SIZE = 128;
constexpr uint32_t HELP_BITS = 0x3FFu; // one per race type, 1 to 512

// The local network user's words.
constexpr uint32_t USER_WORD_CAR = 0, USER_WORD_LIVERY = 1, USER_WORD_COUNTDOWN = 5;
constexpr float HOST_COUNTDOWN_START = 15.0f; // the host's countdown runs once below this

// Items built in a fixed order before the variable groups.
enum EOverviewItem : int32_t
{
    // BuildItems must add its first four items in exactly this order, since input handling, focus
    // and the cells' links use these values as indices.
    ITEM_MOVIE, // a placeholder: the movie plays in the owner's slot
    ITEM_BACK,
    ITEM_GARAGE,
    ITEM_START,
};

// How a race type is shown on the page: its frame in the descriptor icon sprite and the id of its
// label in the text table.
struct SRaceTypeLook
{
    int32_t Type;
    int32_t Frame;
    const char* TextId;
};
// A type missing here still gets a row on the page, with icon frame 0 and no label.
constexpr SRaceTypeLook RACE_TYPE_LOOKS[] = {
    {RACE_STANDARD, 5, "RACETYPE_STANDARD_UPPERCASE"},
    {RACE_STREAK, 7, "RACETYPE_STREAK_UPPERCASE"},
    {RACE_CHECKPOINT, 9, "RACETYPE_CHECKPOINT_UPPERCASE"},
    {RACE_TIMETRIAL, 11, "RACETYPE_TIMETRIAL_UPPERCASE"},
    {RACE_SLALOM, 32, "RACETYPE_SLALOM_UPPERCASE"},
    {RACE_ONEONONE, 34, "RACETYPE_ONEONONE_UPPERCASE"},
    {RACE_HELICOPTER, 36, "RACETYPE_HELICOPTER_UPPERCASE"},
    {RACE_SURVIVAL, 63, "RACETYPE_SURVIVAL_UPPERCASE"},
    {RACE_LICENSE, 30, "RACETYPE_LICENSE_UPPERCASE"},
};

// Returns null for a type the table does not list, so callers must test the result.
const SRaceTypeLook* LookOf(int32_t type)
{
    for (const SRaceTypeLook& look : RACE_TYPE_LOOKS)
        if (look.Type == type)
            return &look;
    return nullptr;
}

// The help bit of a race type: a single bit of 1 to 512; 0 for anything
// else, so the option word's other bits are never taken for one.
uint32_t HelpBitOf(int32_t type)
{
    // For example 8 gives 8, while 12 (two bits) and 1024 (outside the mask) both give 0.
    const uint32_t bit = uint32_t(type);
    return type > 0 && (bit & HELP_BITS) == bit && std::has_single_bit(bit) ? bit : 0;
}

// The page's own text records, built on first use with line spacing 1.0.
// One overview page exists, so one set; the texts are copies of the
// event's, so the records never point into the catalogue.
struct SOverviewTexts
{
    SStringEntry TabLabel{};
    SStringEntry EventName{};
    SStringEntry City{};
    SStringEntry Objectives[2]{};
    SStringEntry Prizes[2]{};
    SStringEntry Description{};
    SStringEntry Places[EVENT_PLACES_SHOWN]{};
    // The buffers take their sizes from the catalogue's own fields, so they grow with them.
    char EventNameText[sizeof SEventInfo::EventName] = {};
    char CityText[sizeof STrackInfo::CityName] = {};
    char ObjectiveTexts[2][sizeof SEventInfo::PrimaryObjDescription] = {};
    char DescriptionText[sizeof SEventInfo::GeneralDescription] = {};
    char PlaceTexts[EVENT_PLACES_SHOWN][sizeof SEventInfo::InterestingPlaceDescriptions[0]] = {};
    // A writable empty string for the tab label when there is no game data; Style takes a char*,
    // which a literal does not convert to.
    char EmptyText[1] = {};
};

// The set lives until the program ends, so items may go on pointing at these records after the
// page is unloaded, unlike the car texts.
SOverviewTexts& Texts()
{
    static SOverviewTexts texts;
    return texts;
}

// Replaces the whole record and keeps the text pointer, not a copy: the buffer must outlive the
// record, and writing to it later changes what is shown. BuildItems and ShowCars rely on this.
void Style(SStringEntry& entry, EInterfaceFont font, int32_t alignment, float scale, char* text,
           float spacing = 1.0f)
{
    entry = SStringEntry{text, g_InterfaceFonts[font], alignment, scale, spacing};
}

// Null becomes an empty string and text too long is cut, always with its terminator. The "%s"
// keeps percent signs in the text from being read as formats.
void Copy(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// A missing id or a record without text gives an empty string, so the message boxes never get a
// null from here.
const char* TextOf(const char* id)
{
    const SStringEntry* entry = FindMenuText(id);
    return entry && entry->Text ? entry->Text : "";
}

// Null both when the event has no races and when its first slot is empty.
const SRaceInfo* FirstRace(const SEventInfo& event)
{
    return event.RaceCount > 0 ? event.Races[0] : nullptr;
}

void SetColour(float* colour, float r, float g, float b, float a)
{
    colour[0] = r;
    colour[1] = g;
    colour[2] = b;
    colour[3] = a;
}

// Moves by a share of the distance left on each call, so it starts fast and slows down: from 0
// towards 50 with 0.1 it gives 5, 9.5, 13.55.
void Approach(float& value, float target, float share)
{
    value += (target - value) * share;
}

// Reading a press also clears it, so one press acts once. HandleInput returns after an item that
// leaves the page, and presses it has not yet taken stay set.
bool Take(SMenuItem& item)
{
    const bool pressed = item.pressed;
    item.pressed = false;
    return pressed;
}

// No car gives -1, which matches no real class, so ChooseCar treats a missing car like one of the
// wrong class.
int32_t ClassOf(const SGarageEntry* entry)
{
    return entry && entry->car ? entry->car->Class : -1;
}

// Stands in when the page has no owner. BuildItems keeps a reference to it, so it has to be an
// object that lasts, not a temporary.
const SMenuSprites NO_SPRITES{};

} // namespace

// Names of the cars in the cells and of the large picture. The records point into the buffers of
// the same object, so it must not be copied or moved; it stays at one heap address from Enter
// until Unload.
struct SCareerEventOverviewMenu::SCarTexts
{
    SStringEntry Cells[OVERVIEW_CAR_CELLS]{};
    char CellText[OVERVIEW_CAR_CELLS][CAR_TEXT_SIZE] = {};
    SStringEntry Large{};
    char LargeText[CAR_TEXT_SIZE] = {};
};

SCareerEventOverviewMenu::SCareerEventOverviewMenu()
{
    InitBase();
}

// Defined here, where SCarTexts is complete, because the owning pointer needs the full type to
// delete it.
SCareerEventOverviewMenu::~SCareerEventOverviewMenu() = default;

void SCareerEventOverviewMenu::Unload()
{
    UnloadPreviewPage(*this);
    // The items stop pointing at the freed records.
    if (carTexts)
        for (int32_t i = 0; i < itemCount; ++i)
        {
            // Only pointers into carTexts are cleared; the other items use static or shared
            // records that remain. The range test needs the object's address, so it comes before
            // the reset.
            const SStringEntry* text = items[i].text;
            if (text == &carTexts->Large ||
                (text >= carTexts->Cells && text < carTexts->Cells + OVERVIEW_CAR_CELLS))
                items[i].text = nullptr;
        }
    carTexts.reset();
}

// Mode 0 only prepares the texts and the tab name; any other mode also opens the movie, builds the
// items and picks the car. The texts are filled first in both cases, even without an event, so old
// ones never show.
void SCareerEventOverviewMenu::Enter(int32_t mode)
{
    CGameData* data = FindMenuGameData();
    SEventProgress* progress = data ? data->Session.CurrentEvent : nullptr;
    const SEventInfo* event = progress ? progress->event : nullptr;
    pageMode = CAREER_SELECTION_RECORD;
    // Both preview sets empty: what an earlier visit left is freed first.
    ResetPreviewPage(*this);
    InitBase();
    pageMode = CAREER_SELECTION_RECORD;

    SOverviewTexts& texts = Texts();
    Style(texts.TabLabel, FONT_PROXIMABOLD, HGE_TEXT_CENTER, Online() ? 0.5f : 0.65f,
          data ? data->Session.EventTitle : texts.EmptyText);
    Copy(texts.EventNameText, sizeof texts.EventNameText, event ? event->EventName : nullptr);
    Style(texts.EventName, FONT_PROXIMABOLD, HGE_TEXT_LEFT,
          std::strlen(texts.EventNameText) > LONG_EVENT_NAME ? 0.55f : 0.75f, texts.EventNameText);
    const SRaceInfo* first = event ? FirstRace(*event) : nullptr;
    Copy(texts.CityText, sizeof texts.CityText, first && first->Track ? first->Track->CityName : nullptr);
    Style(texts.City, FONT_PROXIMABOLD, HGE_TEXT_LEFT, 0.75f, texts.CityText);
    Copy(texts.ObjectiveTexts[0], sizeof texts.ObjectiveTexts[0],
         event ? event->PrimaryObjDescription : nullptr);
    Copy(texts.ObjectiveTexts[1], sizeof texts.ObjectiveTexts[1],
         event ? event->SecondaryObjDescription : nullptr);
    for (int32_t k = 0; k < 2; ++k)
    {
        Style(texts.Objectives[k], FONT_PROXIMATHINSMALL, HGE_TEXT_LEFT, 0.8f, texts.ObjectiveTexts[k],
              0.85f);
        // The prize records point at the shared line buffers, which get their amounts later, in
        // BuildItems.
        Style(texts.Prizes[k], FONT_PROXIMATHINSMALL, HGE_TEXT_LEFT, 1.0f, g_TextLineBuffers[k]);
    }
    Copy(texts.DescriptionText, sizeof texts.DescriptionText, event ? event->GeneralDescription : nullptr);
    Style(texts.Description, FONT_PROXIMATHINSMALL, HGE_TEXT_BOTTOM, 1.0f, texts.DescriptionText);
    // A count below 0 or above 5 is brought into range, and no event means 0. The loop then blanks
    // unused places, and i < places also keeps it from reading a null event.
    const int32_t places = event ? std::clamp(event->InterestingPlaceCount, 0, EVENT_PLACES_SHOWN) : 0;
    for (int32_t i = 0; i < EVENT_PLACES_SHOWN; ++i)
    {
        Copy(texts.PlaceTexts[i], sizeof texts.PlaceTexts[i],
             i < places ? event->InterestingPlaceDescriptions[i] : nullptr);
        Style(texts.Places[i], FONT_PROXIMATHINSMALL, HGE_TEXT_BOTTOM, 1.0f, texts.PlaceTexts[i]);
    }
    tabName = &texts.TabLabel;
    if (mode == 0)
        return;

    OpenGraphicsMovie(owner, "movie_04.bik", 0.25f);
    // Has to exist before BuildItems, which points the cell and large car names into it.
    carTexts = std::make_unique<SCarTexts>();
    if (data && progress && event)
    {
        // BuildItems puts the focus on the first car cell and ChooseCar may move it to the start
        // button for a lent car, so ChooseCar must come last.
        BuildItems(*data, *progress);
        BuildTabBar();
        ChooseCar(*data, *event);
    }
    // Index of the first car listed within the class; it moves in steps of four, one row of cells.
    pageState = 0;
    pageSelection = 0;
    loaded = true;
    poppingIn = true;
    previewIconRequested = true;

    // The help for a race type opens by itself only while its bit is clear in the profile, then
    // the bit is set. Type 4, for instance, tests and sets bit 4, so its next event opens without
    // the box.
    const uint32_t helpBit = event ? HelpBitOf(event->EventType) : 0;
    if (helpBit && data && !(data->Profile.block.optionWord & helpBit))
    {
        ShowEventHelpBox(this);
        data->Profile.block.optionWord |= helpBit;
    }
}

// Creates all items in one pass. Other methods find them by a group's start plus a fixed offset,
// so adding, removing or moving an item inside a group means changing those offsets as well.
void SCareerEventOverviewMenu::BuildItems(CGameData& data, SEventProgress& progress)
{
    const SEventInfo& event = *progress.event;
    const SMenuSprites& sprites = owner ? owner->sprites : NO_SPRITES;
    SOverviewTexts& texts = Texts();
    const bool online = Online();

    auto add = [&](int32_t kind, float px, float py, float w, float h) -> SMenuItem&
    {
        static SMenuItem spare; // only when all 256 are taken, which no layout here reaches
        SMenuItem* item = AppendItem();
        if (!item)
        {
            spare.Reset();
            item = &spare;
        }
        item->kind = kind;
        PlaceItem(*item, px, py, w, h);
        item->visible = true;
        return *item;
    };
    // Assumes a sheet with normal, hover and pressed frames in that order; buttons with other
    // artwork set their frames again after this call.
    auto button = [&](float px, float py, float w, float h, HGE_Animation* sprite) -> SMenuItem&
    {
        SMenuItem& item = add(MENU_ITEM_BUTTON, px, py, w, h);
        item.sprite = sprite;
        item.hoverFrame = 1;
        item.downFrame = 2;
        item.enabled = true;
        return item;
    };
    auto picture = [&](float px, float py, HGE_Animation* sprite) -> SMenuItem&
    {
        SMenuItem& item = add(MENU_ITEM_PICTURE, px, py, 0.0f, 0.0f);
        item.sprite = sprite;
        item.selectable = false;
        return item;
    };
    auto text = [&](float px, float py, float w, float h, SStringEntry* entry) -> SMenuItem&
    {
        SMenuItem& item = add(MENU_ITEM_TEXT, px, py, w, h);
        item.text = entry;
        item.selectable = false;
        return item;
    };

    add(MENU_ITEM_NONE, 0, 0, 0, 0).visible = false; // the movie's place
    SMenuItem& back = button(0, 13, 140, 36, sprites.backButtonSprite);
    back.text = FindMenuText("BACKBUTTON");
    back.textOffsetX = 56.0f;
    back.textOffsetY = 2.0f;
    back.pressSound = SOUND_BACK;
    backItem = ITEM_BACK;
    SMenuItem& garage = button(0, 669, 310, 36, sprites.garageButtonSprite);
    garage.text = FindMenuText("TOGARAGE");
    garage.textOffsetX = 64.0f;
    SMenuItem& start = button(1050, 669, 230, 36, sprites.startButtonSprite);
    start.text = FindMenuText(online ? "TOLOBBY" : "STARTEVENT");
    // No race, no session: the start stays off.
    start.enabled = FirstRace(event) != nullptr;

    // The item below shows the shared money record, so the amount is written first.
    SetMoneyText(data.Profile.block.money);
    text(1094, 22, 180, 32, &g_MoneyText);
    SMenuItem& bar = picture(66, 62, sprites.titleBarSprite);
    bar.scaleX = 1.22f;
    bar.scaleY = 1.0f;
    SMenuItem& title = text(74, 62, 232, 34, FindMenuText("EVENTDETAILS"));
    title.textOffsetX = 8.0f;
    picture(932, 62, sprites.headerOrnamentSprite);
    // Row backs 42 apart. Online has just the race type at 116; offline adds the two objectives at
    // 158 and 200 and the prizes at 242.
    for (int32_t i = 0; i < (online ? 1 : 4); ++i)
        picture(109, 116.0f + 42.0f * i, sprites.eventRowBackSprite);
    const SRaceTypeLook* look = LookOf(event.EventType);
    picture(68, 114, sprites.descriptorIconSprite).normalFrame = look ? look->Frame : 0;
    text(114, 121, 200, 22, look ? FindMenuText(look->TextId) : nullptr);

    // These items exist offline only, so every later index depends on the mode; that is why group
    // starts are recorded and not constants.
    if (!online)
    {
        const bool done[2] = {progress.primaryDone != 0, progress.secondaryDone != 0};
        for (int32_t k = 0; k < 2; ++k)
        {
            // An objective not yet met is drawn grey and about 56 percent opaque; a finished one
            // keeps the item's default colour.
            SMenuItem& icon = picture(68, 158.0f + 42.0f * k, sprites.objectiveSheetSprite);
            icon.normalFrame = k;
            if (!done[k])
                SetColour(icon.downColour, 208.0f / 255.0f, 208.0f / 255.0f, 208.0f / 255.0f,
                          144.0f / 255.0f);
        }
        for (int32_t k = 0; k < 2; ++k)
            text(116, 160.0f + 42.0f * k, 230, 25, &texts.Objectives[k]).typewriter = true;
        picture(68, 242, sprites.descriptorIconSprite).normalFrame = 19;
        for (int32_t k = 0; k < 2; ++k)
        {
            // The sheet's frames run the other way: the primary prize uses frame 2, the secondary
            // frame 1.
            picture(120.0f + 110.0f * k, 245, sprites.prizeSheetSprite).normalFrame = 2 - k;
            SMenuItem& prize = text(150.0f + 110.0f * k, 250, 218, 21, &texts.Prizes[k]);
            if (done[k])
            {
                // The text table's record as it is; none leaves the item blank.
                prize.text = FindMenuText("EVENTCOMPLETED");
                // Emptied because the prize record still points at this shared buffer, which could
                // hold an older amount.
                g_TextLineBuffers[k][0] = 0;
            }
            else
                std::snprintf(g_TextLineBuffers[k], SHARED_TEXT_SIZE, " %i", event.MoneyPrizes[k]);
        }
    }

    AddEventDescriptors(*this, data, event);

    text(996, 92, 0, 0, &texts.EventName).wrapText = false;
    text(996, 70, 0, 0, &texts.City).wrapText = false;
    if (texts.DescriptionText[0])
        text(942, 128, 268, 500, &texts.Description).typewriter = true;
    // The same clamp as in Enter, so each place shown has a record filled there.
    const int32_t places = std::clamp(event.InterestingPlaceCount, 0, EVENT_PLACES_SHOWN);
    for (int32_t i = 0; i < places; ++i)
    {
        picture(942, 160.0f + 48.0f * i, sprites.placeSheetSprite).normalFrame = i;
        text(978, 159.0f + 48.0f * i, 238, 500, &texts.Places[i]).typewriter = true;
    }

    // Taken just before the group's first item is added. The number of items so far varies with
    // the mode, the description and the places.
    pageValues[0] = itemCount;
    SMenuItem& help = button(328, 125, 16, 17, sprites.helpButtonSprite);
    // One frame serves all states; only the colours differ: half transparent at rest, slightly
    // grey on hover, full white when pressed.
    help.hoverFrame = help.downFrame = 0;
    help.stateColours = true;
    help.textBlend = 0;
    SetColour(help.downColour, 1.0f, 1.0f, 1.0f, 1.0f);
    SetColour(help.hoverColour, 239.0f / 255.0f, 239.0f / 255.0f, 239.0f / 255.0f, 224.0f / 255.0f);
    SetColour(help.normalColour, 1.0f, 1.0f, 1.0f, 128.0f / 255.0f);
    static const float CORNERS[4][2] = {{43, 60}, {1228, 60}, {43, 652}, {1228, 652}};
    for (const auto& corner : CORNERS)
        picture(corner[0], corner[1], sprites.cornerOrnamentSprite);
    picture(1177, 418, sprites.panelOrnamentSprite);

    // Main picture, overlay and city icon, which ShowTrack reads at offsets 0, 1 and 2. They start
    // hidden, the first and last at alpha 0, ready to fade in.
    pageValues[1] = itemCount;
    SMenuItem& main = picture(355, 62, nullptr);
    main.visible = false;
    main.downColour[3] = 0.0f;
    SMenuItem& overlay = picture(355, 62, nullptr);
    overlay.visible = false;
    // The overlay is drawn from its own source rectangle, so that ShowTrack can unroll it by
    // raising the height from 0.
    overlay.keepSpriteRect = false;
    const float fullOverlay[4] = {0.0f, 0.0f, TRACK_PREVIEW_WIDTH, TRACK_PREVIEW_HEIGHT};
    std::copy(fullOverlay, fullOverlay + 4, overlay.fullRect);
    std::copy(fullOverlay, fullOverlay + 4, overlay.sourceRect);
    overlay.sourceRect[3] = 0.0f;
    SMenuItem& icon = picture(940, 70, nullptr);
    icon.visible = false;
    icon.scaleX = icon.scaleY = 0.75f;
    icon.downColour[3] = 0.0f;

    SMenuItem& carBar = picture(66, 418, sprites.carSelectionBarSprite);
    carBar.text = FindMenuText("CARSELECTION");
    carBar.textOffsetX = 16.0f;
    carBar.wrapText = false; // at a point over the bar

    // Tab i is class 4 - i; the sheet has four strips, the middle two alike.
    static const int32_t TAB_SPRITES[OVERVIEW_CLASS_TABS] = {0, 1, 2, 1, 3};
    // Tabs run from the highest class to the lowest, while the text ids count from 1: tab 0 is
    // class 4 with LDB_CLASS5, tab 4 is class 0 with LDB_CLASS1.
    pageValues[2] = itemCount;
    for (int32_t i = 0; i < OVERVIEW_CLASS_TABS; ++i)
    {
        SMenuItem& tab = button(642.0f + 106.0f * i, 418, 96, 32, sprites.classTabSprites[TAB_SPRITES[i]]);
        tab.toggle = true;
        char id[16];
        std::snprintf(id, sizeof id, "LDB_CLASS%i", OVERVIEW_CLASS_TABS - i);
        tab.text = FindMenuText(id);
    }

    // Each cell takes three items in a row: button, picture, name. Cell i therefore starts at 3 *
    // i from here, and the large picture follows the last cell.
    pageValues[3] = itemCount;
    const int32_t startItem = ITEM_START;
    for (int32_t i = 0; i < OVERVIEW_CAR_CELLS; ++i)
    {
        // Cells fill a row of four before the next: cell 5 is column 1, row 1, so its button sits
        // at 716, 576.
        const float c = float(i % 4), r = float(i / 4);
        SMenuItem& cell = button(548 + 168 * c, 476 + 100 * r, 156, 80, sprites.carCellSprite);
        cell.stateColours = true;
        cell.pressSound = SOUND_CELL;
        // Activating a car leads on to the start button, and so does moving down from the lower
        // row, as no cell lies below it.
        cell.activateLink = startItem;
        if (i >= 4)
            cell.links[MENU_CMD_DOWN] = startItem;
        // Off until ShowCars finds a car for the cell.
        cell.enabled = false;
        // Drawn over its button, whose art covers the cell.
        picture(548 + 168 * c, 476 + 100 * r, nullptr).visible = false;
        Style(carTexts->Cells[i], FONT_PROXIMATHINSMALL, HGE_TEXT_LEFT, 1.0f, carTexts->CellText[i]);
        SMenuItem& name = text(552 + 168 * c, 458 + 100 * r, 180, 32, &carTexts->Cells[i]);
        name.wrapText = false;
        SetColour(name.textColour, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // Default focus; a lent car overrides it in ChooseCar.
    focusedItem = pageValues[3];
    SMenuItem& large = picture(62, 460, nullptr);
    large.visible = false;
    large.scaleX = large.scaleY = 0.67f;
    large.downColour[3] = 0.0f;
    Style(carTexts->Large, FONT_PROXIMATHIN, HGE_TEXT_RIGHT, 0.75f, carTexts->LargeText);
    text(530, 455, 180, 32, &carTexts->Large).wrapText = false;

    // Offsets in this group: 0 scroll up, 1 scroll down, 2 and 3 the time trial switches, 4 the
    // stats panel, and from 5 the performance bars.
    pageValues[4] = itemCount;
    for (float y : {480.0f, 630.0f})
    {
        SMenuItem& scroll = button(1218, y, 16, 16, sprites.scrollKnobSprite);
        scroll.visible = false;
        scroll.repeat = true;
        scroll.downFrame = 0;
    }
    for (float x : {65.0f, 95.0f})
    {
        SMenuItem& on = button(x, 630, 24, 24, sprites.switchSprite);
        on.hoverFrame = 0;
        on.downFrame = 1;
    }
    picture(410, 562, sprites.statsPanelSprite);
    for (int32_t k = 0; k < OVERVIEW_PERFORMANCE_BARS; ++k)
    {
        SMenuItem& perf = picture(443, 585.0f + 14.0f * k, sprites.performanceBarSprite);
        // The bar keeps the sprite's full rectangle but starts with source width 0; ShowCars then
        // widens it to the car's points. A missing sprite leaves the rectangles alone.
        if (HGE_Animation* s = perf.sprite)
        {
            const float rect[4] = {s->Tx, s->Ty, s->Width, s->Height};
            std::copy(rect, rect + 4, perf.fullRect);
            std::copy(rect, rect + 4, perf.sourceRect);
        }
        perf.sourceRect[2] = 0.0f;
        perf.keepSpriteRect = false;
    }
}

// The sign of the restriction decides. Negative lends a car: -37 lends car 37. Zero leaves the
// choice free. Positive sets a lowest class, counted from 1: 3 means class index 2 and up.
void SCareerEventOverviewMenu::ChooseCar(CGameData& data, const SEventInfo& event)
{
    SArcadeSelection& sel = data.Profile.block.selection[CAREER_SELECTION_RECORD];
    CProfileManager& profiles = data.ProfileManager;
    int32_t restriction = event.CarRestriction;
    // A lent car the catalogue does not know is no car: the choice is free.
    if (restriction < 0 && !profiles.FindCarByIndex(-restriction))
        restriction = 0;
    if (restriction < 0)
    {
        sel.carIndex = -restriction;
        // The car joins the garage for this event, and the owner's temporaryCarIndex marks it as
        // lent. The other methods take a value of 0 or more there to mean that the car is fixed.
        profiles.AddCarToGarage(sel.carIndex, true, false);
        if (owner)
            owner->temporaryCarIndex = sel.carIndex;
        // With the car fixed there is nothing to pick, so focus goes straight to the start button.
        focusedItem = ITEM_START;
    }
    if (restriction <= 0)
    {
        // The class follows the selected car, lent or own, so the right tab opens. If the car is
        // not in the garage, the saved class is kept and only forced into range.
        if (const SGarageEntry* entry = profiles.FindGarageEntry(sel.carIndex); entry && entry->car)
            sel.carClass = entry->car->Class;
        sel.carClass = std::clamp(sel.carClass, 0, CAR_CLASS_COUNT - 1);
        return;
    }
    // Opens on the lowest class allowed, even if the selected car is of a higher one; ShowTabs
    // still lets the player go up.
    sel.carClass = std::min(restriction - 1, CAR_CLASS_COUNT - 1);
    // A car of this class stays selected, otherwise the first available one takes its place. If
    // the class has none, the old index remains.
    if (ClassOf(profiles.FindGarageEntry(sel.carIndex)) != sel.carClass)
        if (const SGarageEntry* first = data.Catalogue.GetAvailableCar(sel.carClass, 0); first && first->car)
            sel.carIndex = first->car->Index;
}

// The online start and the leaving step run before any check for an event, and the transition
// advances even when there are no items to show.
void SCareerEventOverviewMenu::Update(float dt, bool focused)
{
    CGameData* data = FindMenuGameData();
    IMenuNetwork* network = GetMenuNetwork();
    // Starts the online race once the room's ready event is complete and someone else is there. It
    // needs neither focus nor a press, and leaving and raceRequested keep it from starting twice.
    if (Online() && !leaving && owner && network && network->IsRunning() && network->GetRoomUserCount() > 1 &&
        network->IsReadyEventComplete(READY_EVENT_ROOM) && !owner->raceRequested &&
        StartOnlineEventRace(owner))
        leaving = true;

    if (EndPreviewPageLeave(*this, dt))
        return;
    const bool transition = TransitionStep(dt);
    SEventProgress* progress = data ? data->Session.CurrentEvent : nullptr;
    // Items are there only when Enter found the event.
    if (!data || !loaded || !progress || !progress->event || !carTexts || ControlItem() <= 0)
    {
        // Nothing to show: the page can still be left.
        if (!transition && focused && owner && owner->menuCommand == MENU_CMD_BACK && !owner->messageBoxOpen)
        {
            // Used up here so it is not acted on again. With no back item to press, the command
            // pops the page directly.
            owner->menuCommand = MENU_CMD_NONE;
            PopPage(owner);
            leaving = true;
        }
        return;
    }
    const SEventInfo& event = *progress->event;
    if (!transition)
        HandleInput(*data, event, focused);
    // HandleInput can push or pop pages; if that unloaded this one, its items and car texts must
    // not be touched.
    if (!loaded)
        return;

    const SProfileBlock& block = data->Profile.block;
    const int32_t controls = ControlItem();
    // Both switches mirror one profile flag, so exactly one of them is down.
    items[controls + 2].down = block.timeTrialSwitch != 0;
    items[controls + 3].down = block.timeTrialSwitch == 0;
    // ShowTabs may change the class and reset the scroll position, which ShowCars needs in the
    // same frame; ShowCars then sets the selected car that StepOnline sends out.
    ShowTrack(event);
    ShowTabs(*data, event);
    ShowCars(*data, event);
    StepOnline(*data, dt);
}

// Acts on the pressed flags in order of priority. Back, garage and start return at once, so no
// scrolling, switch or tab bar input is handled after them in the same frame.
void SCareerEventOverviewMenu::HandleInput(CGameData& data, const SEventInfo& event, bool focused)
{
    if (!owner)
        return;
    CMenuControl& control = *owner;
    SProfileBlock& block = data.Profile.block;
    SArcadeSelection& sel = block.selection[CAREER_SELECTION_RECORD];
    // The command is the focused page's: while a box is open it is the box's.
    if (focused && control.menuCommand != MENU_CMD_NONE)
    {
        // Turns the back command into a press of the back button, so both go through the code
        // below.
        if (control.menuCommand == MENU_CMD_BACK && !control.messageBoxOpen)
            items[ITEM_BACK].pressed = true;
        control.menuCommand = MENU_CMD_NONE;
    }

    if (Take(items[ITEM_BACK]))
    {
        if (!Online())
        {
            PopPage(&control);
            leaving = true;
            // Going back gives the lent car up; the garage and start branches below keep it.
            if (control.temporaryCarIndex >= 0)
            {
                data.ProfileManager.RemoveTemporaryCar(control.temporaryCarIndex);
                control.temporaryCarIndex = -1;
            }
        }
        else if (!control.messageBoxOpen)
        {
            pendingTab = -1;
            // Online, the page stays until the player answers: leaving is not set here, and the
            // callback gets the box's result.
            ShowMessageBox(&control, TextOf("MSGBOX_TITLE_LEAVINGMP"), TextOf("MSGBOX_BODY_LEAVINGMP"),
                           BOX_OKCANCEL, nullptr, LeaveRoomCallback, this, false);
            PlayMenuSound(SOUND_LEAVE_BOX);
        }
        return;
    }
    if (Take(items[ITEM_GARAGE]))
    {
        // The garage opens on the car chosen here.
        block.selection[GARAGE_SELECTION_RECORD].carIndex = sel.carIndex;
        // Passes on at most one online flag, the plain online one first, and clears the others. It
        // is set before the push, so the garage already has it when it opens.
        if (control.garageMenu)
            control.garageMenu->pageFlags = (pageFlags & OVERVIEW_FLAG_ONLINE) ? OVERVIEW_FLAG_ONLINE
                                            : (pageFlags & OVERVIEW_FLAG_ONLINE_ARCADE)
                                                ? OVERVIEW_FLAG_ONLINE_ARCADE
                                                : 0;
        // If the push fails, the page stays open and usable.
        if (PushPage(&control, control.garageMenu, 1))
            leaving = true;
        return;
    }
    if (Take(items[ITEM_START]))
    {
        if (Online())
        {
            if (PushPage(&control, control.onlineChallengeLobby, 1))
                leaving = true;
        }
        else if (FirstRace(event) && data.Session.SelectedCar)
        {
            // Offline start needs a first race and a selected car; the car was set by ShowCars in
            // an earlier frame.
            leaving = true;
            control.raceRequested = true;
            data.StartCareerSession(data.Session.CurrentEvent, event.EventType);
        }
        return;
    }
    if (Take(items[HelpItem()]))
        ShowEventHelpBox(this);
    const int32_t controls = ControlItem();
    // A lent car counts as a list of one, which rules out scrolling down.
    const int32_t available =
        control.temporaryCarIndex >= 0 ? 1 : data.Catalogue.CountAvailableCars(sel.carClass);
    // The position starts at 0 and moves by 4, so anything but 0 is at least 4 and cannot fall
    // below zero.
    if (Take(items[controls]) && pageState != 0)
        pageState -= 4;
    // Eight cars fit, so it scrolls only while more follow. With 13 cars: 0 goes to 4, as 8 < 13,
    // then to 8, as 12 < 13, and stops there, as 16 is not.
    if (Take(items[controls + 1]) && pageState + 8 < available)
        pageState += 4;
    if (Take(items[controls + 2]))
        block.timeTrialSwitch = 1;
    if (Take(items[controls + 3]))
        block.timeTrialSwitch = 0;
    HandleTabBar();
}

// Works over several frames: a new race starts a load, the frames during the load change nothing,
// and later ones show the pictures and fade them in.
void SCareerEventOverviewMenu::ShowTrack(const SEventInfo& event)
{
    SRaceInfo* first = event.RaceCount > 0 ? event.Races[0] : nullptr;
    SMenuItem& main = items[PreviewItem()];
    SMenuItem& overlay = items[PreviewItem() + 1];
    SMenuItem& icon = items[PreviewItem() + 2];
    if (!first)
    {
        // No race, no pictures.
        main.visible = overlay.visible = icon.visible = false;
        return;
    }
    if (first != previewRace)
    {
        // A load is still running, so its names are left alone. previewRace keeps its old value,
        // which makes the next frame try again.
        if (previewsLoading.load(std::memory_order_acquire))
            return;
        // Remembered so that the load is asked for once per race, not every frame.
        previewRace = first;
        main.visible = overlay.visible = icon.visible = false;
        std::snprintf(previewNames[0], MENU_PREVIEW_NAME_SIZE, "%s", event.MiniatureName);
        std::snprintf(previewNames[1], MENU_PREVIEW_NAME_SIZE, "%s", event.MiniatureOverlay);
        std::snprintf(previewNames[2], MENU_PREVIEW_NAME_SIZE, "%s",
                      first->Track ? first->Track->CityIconName : "");
        LoadTrackPreviews();
        main.downColour[3] = 0.0f;
        icon.downColour[3] = 0.0f;
        std::copy(overlay.fullRect, overlay.fullRect + 4, overlay.sourceRect);
        overlay.sourceRect[3] = 0.0f;
        return;
    }
    // The acquire reads come before the sprites are used, so that what the loading side published
    // is visible here.
    if (previewsLoading.load(std::memory_order_acquire) || !previewsLoaded.load(std::memory_order_acquire))
        return;
    HGE_Animation* const sprites[3] = {previewSprites[0], previewSprites[1], previewSprites[2]};
    SMenuItem* const shown[3] = {&main, &overlay, &icon};
    for (int32_t k = 0; k < 3; ++k)
    {
        shown[k]->sprite = sprites[k];
        // With the hot spot at 0 the picture is placed by its top left corner, like the overlay
        // that lies on it.
        if (sprites[k])
            sprites[k]->HotX = sprites[k]->HotY = 0.0f;
        shown[k]->visible = true;
    }
    // Covers 5 percent of what is left each frame: 0.05, then 0.0975, and so on.
    Approach(main.downColour[3], 1.0f, 0.05f);
    Approach(icon.downColour[3], 1.0f, 0.05f);
    overlay.downColour[3] = 1.0f;
    // The overlay is opaque and unrolls in step with the main picture's fade: at alpha 0.5 its
    // upper half shows.
    overlay.sourceRect[3] = overlay.fullRect[3] * main.downColour[3];
}

// Reads the tabs before it writes them: the first loop looks for one the player put down, the
// second sets all of them to match the class. In the other order the press would be lost.
void SCareerEventOverviewMenu::ShowTabs(CGameData& data, const SEventInfo& event)
{
    SArcadeSelection& sel = data.Profile.block.selection[CAREER_SELECTION_RECORD];
    const bool lent = owner && owner->temporaryCarIndex >= 0;
    // A restriction of 3 makes class 2 the lowest allowed; 0 or a lent car gives 0.
    const int32_t lowest =
        event.CarRestriction > 0 ? std::min(event.CarRestriction - 1, CAR_CLASS_COUNT - 1) : 0;
    if (!lent)
        for (int32_t i = 0; i < OVERVIEW_CLASS_TABS; ++i)
        {
            const int32_t carClass = CAR_CLASS_COUNT - 1 - i;
            // The current class is skipped because its tab is already down from the last frame.
            if (carClass != sel.carClass && carClass >= lowest && items[ClassTabItem() + i].down)
            {
                sel.carClass = carClass;
                // The new class may have fewer cars than the old scroll position.
                pageState = 0;
                break;
            }
        }
    for (int32_t i = 0; i < OVERVIEW_CLASS_TABS; ++i)
    {
        // A lent car locks every tab but its class's; a class cap greys the
        // classes below it.
        SMenuItem& tab = items[ClassTabItem() + i];
        const int32_t carClass = CAR_CLASS_COUNT - 1 - i;
        const bool chosen = carClass == sel.carClass;
        const bool capped = !lent && carClass < lowest;
        // Written each frame, so the tabs act as one group with a single tab down.
        tab.down = chosen;
        tab.enabled = tab.selectable = lent ? chosen : !capped;
        const float shade = capped ? 0.5f : 1.0f;
        SetColour(tab.downColour, shade, shade, shade, shade);
    }
}

// Fills cells, large picture, scroll buttons and bars from the current class and scroll position,
// and passes race and car on to the session. Presses are read before the cells are rewritten, as
// in ShowTabs.
void SCareerEventOverviewMenu::ShowCars(CGameData& data, const SEventInfo& event)
{
    const CCatalogue& catalogue = data.Catalogue;
    SArcadeSelection& sel = data.Profile.block.selection[CAREER_SELECTION_RECORD];
    const bool lent = owner && owner->temporaryCarIndex >= 0;
    SGarageEntry* lentEntry = lent ? data.ProfileManager.FindGarageEntry(owner->temporaryCarIndex) : nullptr;
    // The car for cell i: a lent car takes the first cell and leaves the rest empty; otherwise
    // cell 2 at scroll position 4 shows car 6 of the class.
    auto carOf = [&](int32_t i) -> SGarageEntry*
    {
        if (lent)
            return i == 0 ? lentEntry : nullptr;
        return catalogue.GetAvailableCar(sel.carClass, pageState + i);
    };

    // A cell the player put down chooses its car.
    if (!lent)
        for (int32_t i = 0; i < OVERVIEW_CAR_CELLS; ++i)
        {
            // The preview slot must still hold this same car. After a scroll or a class change the
            // cell's down state belongs to the car shown before, and would otherwise choose the
            // wrong one.
            SGarageEntry* entry = carOf(i);
            if (entry && entry->car && entry == carPreviews[i].entry && entry->car->Index != sel.carIndex &&
                items[CarCellItem() + 3 * i].down)
            {
                sel.carIndex = entry->car->Index;
                break;
            }
        }
    // Looked up after the choice above, so a new car shows in the same frame. It is null if the
    // garage does not hold the index.
    SGarageEntry* chosen = data.ProfileManager.FindGarageEntry(sel.carIndex);
    // Read once, so all slots in this frame go by the same answer; they gather their requests in
    // one flag for a single load at the end.
    const bool loading = carPreviewsLoading.load(std::memory_order_acquire);
    bool requested = false;
    auto follow = [&](SCarPreviewSlot& slot, SGarageEntry* entry)
    { return FollowCarPreview(slot, entry, loading, requested); };
    for (int32_t i = 0; i < OVERVIEW_CAR_CELLS; ++i)
    {
        SMenuItem& cell = items[CarCellItem() + 3 * i];
        SMenuItem& pictureItem = items[CarCellItem() + 3 * i + 1];
        SMenuItem& name = items[CarCellItem() + 3 * i + 2];
        char* cellText = carTexts->CellText[i];
        SGarageEntry* entry = carOf(i);
        if (!entry || !entry->car)
        {
            pictureItem.visible = cell.visible = name.visible = false;
            cell.enabled = cell.down = false;
            // Following null tells the slot that this cell has no car now.
            follow(carPreviews[i], nullptr);
            continue;
        }
        cell.visible = name.visible = true;
        // A lent car is shown but cannot be pressed.
        cell.enabled = !lent;
        // While the picture is not ready, it stays hidden with no name, and alpha goes back to 0
        // so that it fades in again.
        if (follow(carPreviews[i], entry))
        {
            pictureItem.visible = false;
            pictureItem.downColour[3] = 0.0f;
            cellText[0] = 0;
        }
        else
        {
            std::snprintf(cellText, CAR_TEXT_SIZE, "%s %s", entry->car->BrandName, entry->car->CarName);
            ShowCarPreview(pictureItem, carPreviews[i]);
        }
        name.textColour[3] = entry == chosen ? 1.0f : 0.35f;
        // Restores the single down cell each frame, so a different cell found down next time is a
        // new press.
        cell.down = entry == chosen;
    }

    SCarPreviewSlot& largeSlot = carPreviews[MENU_CAR_PREVIEW_LARGE];
    SMenuItem& large = items[CarCellItem() + 3 * OVERVIEW_CAR_CELLS];
    // The slot is updated first in the condition, so it also learns when there is no chosen car.
    if (follow(largeSlot, chosen) || !chosen || !chosen->car)
    {
        large.visible = false;
        large.downColour[3] = 0.0f;
        carTexts->LargeText[0] = 0;
    }
    else
    {
        std::snprintf(carTexts->LargeText, CAR_TEXT_SIZE, "%s\n%s", chosen->car->BrandName,
                      chosen->car->CarName);
        ShowCarPreview(large, largeSlot);
    }
    // One load serves all requests of the frame, and none begins while another is running.
    if (requested && !loading)
        LoadCarPreviews();

    // The start button and StepOnline work from these session fields, so they are renewed every
    // frame.
    data.Session.CurrentRace = event.RaceCount > 0 ? event.Races[0] : nullptr;
    data.Session.SelectedCar = chosen;
    items[ITEM_START].enabled = data.Session.CurrentRace != nullptr;

    const int32_t controls = ControlItem();
    const int32_t available = catalogue.CountAvailableCars(sel.carClass);
    SMenuItem& up = items[controls];
    SMenuItem& down = items[controls + 1];
    up.visible = up.enabled = !lent && pageState >= 4;
    // The same limit as in HandleInput, so the button shows just when it can act. With 5 cars the
    // right side is -3 and it stays hidden.
    down.visible = down.enabled = !lent && pageState < available - 8;

    // The bars stand still once the page is leaving.
    if (!leaving)
        for (int32_t k = 0; k < OVERVIEW_PERFORMANCE_BARS; ++k)
        {
            SMenuItem& bar = items[controls + 5 + k];
            // Points outside 0 to 10 are cut to that range, and without a car the bar shrinks to
            // nothing.
            const int32_t points =
                chosen && chosen->car ? std::clamp(chosen->car->Performance[k], 0, PERFORMANCE_MAX) : 0;
            Approach(bar.sourceRect[2], float(points) * PERFORMANCE_TEXELS, 0.1f);
        }
}

// Runs the host's countdown, sends out this player's car and then checks for a lost session, which
// happens even when there is no local user.
void SCareerEventOverviewMenu::StepOnline(CGameData& data, float dt)
{
    IMenuNetwork* network = GetMenuNetwork();
    if (!Online() || !network || !network->IsRunning() || !owner)
        return;
    if (network->HasLocalUser())
    {
        if (network->IsMeshHost() && network->GetRoomUserCount() > 1)
        {
            // The user word holds the float's bits, not a rounded number, so readers and writers
            // must both use bit_cast.
            float countdown = std::bit_cast<float>(network->GetLocalUserWord(USER_WORD_COUNTDOWN));
            // At 15 or more the countdown is idle: 20 stays 20, while 14.9 starts to fall. A
            // locked game stops it too.
            if (countdown < HOST_COUNTDOWN_START && !network->IsGameLocked())
            {
                countdown -= dt;
                if (countdown < 0.0f)
                {
                    countdown = 0.0f;
                    // Sets the host's own ready state and then forces the room's event complete,
                    // the event that Update waits for to start the race.
                    network->SetReadyEvent(READY_EVENT_ROOM, true);
                    network->ForceReadyEventComplete(READY_EVENT_ROOM);
                }
                network->SetLocalUserWord(USER_WORD_COUNTDOWN, std::bit_cast<uint32_t>(countdown));
            }
        }
        const SGarageEntry* chosen = data.Session.SelectedCar;
        const SArcadeSelection& sel = data.Profile.block.selection[CAREER_SELECTION_RECORD];
        // Sent every frame, so a change of car or livery reaches the room without an extra step.
        // No car gives livery 0.
        network->SetLocalUserWord(USER_WORD_CAR, uint32_t(sel.carIndex));
        network->SetLocalUserWord(USER_WORD_LIVERY, uint32_t(chosen ? chosen->selectedLivery : 0));
    }
    LeaveLostSession(this, *network);
}

// Used both by the help button and by the first visit to a race type. It does nothing without an
// owner or a current event, or if the type is not a single help bit.
void ShowEventHelpBox(SMenuPage* page)
{
    CGameData* data = FindMenuGameData();
    const SEventProgress* progress = data ? data->Session.CurrentEvent : nullptr;
    if (!page || !page->owner || !progress || !progress->event)
        return;
    const uint32_t bit = HelpBitOf(progress->event->EventType);
    if (!bit)
        return;
    // The bit value ends the text id, as in MSGBOX_TITLE_HELP64. The longest, with 512, takes 21
    // bytes with its terminator, so 32 is enough.
    char title[32], body[32];
    std::snprintf(title, sizeof title, "MSGBOX_TITLE_HELP%u", bit);
    std::snprintf(body, sizeof body, "MSGBOX_BODY_HELP%u", bit);
    ShowMessageBox(page->owner, TextOf(title), TextOf(body), BOX_SMALL_OK, nullptr, nullptr, page, false);
    PlayMenuSound(SOUND_HELP);
}
