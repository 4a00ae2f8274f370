/*
 * Shows the player's statistics, most used car, game progress and a scrolling three-by-three
 * window onto the achievements. Enter builds all the items once; after that Update runs the page
 * transition, the input, the animations and a refresh of the grid. Items are reached later through
 * indices saved while building, so the order in which they are appended matters. pendingAction
 * holds the first achievement row on screen, animTime3 the remaining slide of a scroll and
 * animTime2 the phase of the glow on completed numbers.
 */
#include "game/pages/AchievementsMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageMovie.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t SOUND_ARROW_HOVER = 0x12340004;
// Applied once per Update whatever dt is: a slide of 1 is down to about 0.11 after ten updates.
constexpr float SLIDE_DECAY = 0.8f;
constexpr float CAR_W = 160.0f, CAR_H = 80.0f;
constexpr float GRID_CLIP[4] = {110.0f, 100.0f, 730.0f, 320.0f};

// Records by their use; each formatted one shows the buffer of its index.
enum : int32_t
{
    RECORD_CAR_NAME = 0,
    RECORD_TOTAL0 = 1,   // four totals
    RECORD_COUNTER0 = 5, // four counters
    // Seven progress values, 9 to 15, in the order of the table in BuildNumbers; an eighth would
    // take the first cell title's record.
    RECORD_PROGRESS0 = 9,
    RECORD_TITLE0 = 16,       // nine cell titles
    RECORD_DESCRIPTION0 = 25, // nine cell descriptions
};

const SAchievementState* FindState(const CGameData& data, int32_t id)
{
    return data.Profile.achievements.FindAs<SAchievementState>(uint32_t(id));
}

} // namespace

SAchievementsMenu::SAchievementsMenu()
{
    InitBase();
}

SAchievementsMenu::~SAchievementsMenu()
{
    FreeCar();
}

// Both sprites draw from the one texture, so they are deleted before it is freed. Everything ends
// up null or zero, which lets BuildCar, Unload and the destructor each call this without knowing
// whether another already has.
void SAchievementsMenu::FreeCar()
{
    if (carSprite)
        carSprite->Delete();
    if (carMirrorSprite)
        carMirrorSprite->Delete();
    carSprite = carMirrorSprite = nullptr;
    if (carPicture)
    {
        HGE_Impl* hge = HGE_Impl::GetInstance();
        hge->Texture_Free(carPicture);
        hge->Release();
    }
    carPicture = 0;
}

void SAchievementsMenu::Unload()
{
    FreeCar();
    // Update does nothing past its transition step until Enter sets this again.
    loaded = false;
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}

// Mode 0 only resets the page and sets its mode, tab name and shared sprites; any other mode also
// builds the content and starts the page. The tab name is set first because BuildTabBar reads it
// from the stacked pages.
void SAchievementsMenu::Enter(int32_t mode)
{
    pageMode = ACHIEVEMENTS_PAGE_MODE;
    InitBase();
    tabName = FindPageText("TAB_ACHIEVEMENTS");
    if (owner)
        owner->LoadMultiplayerSprites();
    if (mode == 0)
        return;
    CGameData* data = FindPageGameData();
    if (!owner || !data)
        return;

    // BuildNumbers adds to glowItems from this count on, so indices left by an earlier visit must
    // be dropped before Build.
    glowCount = 0;
    leaveTime = 0.0f;
    OpenGraphicsMovie(owner, "movie_02.bik", 0.15f);
    Build(*data);
    // Comes after Build, which needs each of its AppendItem calls to succeed; the tab bar makes do
    // with the items that are left.
    BuildTabBar();
    pendingAction = 0;
    animTime2 = animTime3 = 0.0f;
    // Replaces the placeholder cell texts before the page is first shown; it reads the scroll row
    // and slide reset just above.
    ShowCells(*data);
    loaded = true;
    poppingIn = true;
}

void SAchievementsMenu::Build(CGameData& data)
{
    const SMenuSprites& sprites = owner->sprites;
    HGE_Font* const* fonts = g_InterfaceFonts;
    auto picture = [&](HGE_Animation* sprite, float px, float py) -> SMenuItem&
    { return MakePagePicture(*AppendItem(), px, py, 0.0f, 0.0f, sprite); };
    auto text = [&](SStringEntry* entry, float px, float py, float w, float h) -> SMenuItem&
    {
        SMenuItem& item = MakePageText(*AppendItem(), px, py, w, h, entry);
        // A width of 0 means a single unwrapped line, as the labels and headings use it.
        item.wrapText = w > 0.0f;
        return item;
    };
    auto heading = [&](float px, float py, float scale, const char* id, bool centred)
    {
        SMenuItem& plate = picture(sprites.headingPlateSprite, px, py);
        plate.scaleX = scale;
        plate.scaleY = 1.0f;
        SMenuItem& label = text(FindPageText(id), px + 14.0f, py + 2.0f, 0.0f, 0.0f);
        if (centred)
            label.anchorY = 0.5f;
    };
    auto button = [&](HGE_Animation* sprite, float px, float py, float w, float h,
                      int32_t sound) -> SMenuItem&
    { return MakePageButton(*AppendItem(), px, py, w, h, sprite, sound); };
    // The record keeps a pointer to its buffer, so the text can be printed after the item is made.
    // Emptying the buffer first leaves a blank when nothing is printed, as for the car name
    // without a preferred car.
    auto record = [&](int32_t k, int32_t font, int32_t alignment, float scale) -> SStringEntry*
    {
        textBuffers[k][0] = 0;
        textRecords[k] = {textBuffers[k], fonts[font], alignment, scale, 1.0f};
        return &textRecords[k];
    };

    backItem = itemCount;
    SMenuItem& back = button(sprites.backButtonSprite, 0.0f, 13.0f, 140.0f, 36.0f, SOUND_BACK);
    back.text = FindPageText("BACKBUTTON");
    back.textOffsetX = 56.0f;
    back.textOffsetY = 2.0f;

    heading(890.0f, 65.0f, 1.22f, "STATS", true);
    heading(890.0f, 518.0f, 1.22f, "MOST_USED", true);
    picture(sprites.progressPanelSprite, 108.0f, 456.0f);
    picture(sprites.statisticsPanelSprite, 890.0f, 298.0f);

    // Has to run before the two pictures below, which are handed the sprite pointers as they are
    // now; without a car both are null.
    BuildCar(data);
    SMenuItem& reflection = picture(carMirrorSprite, 952.0f, 611.0f);
    reflection.width = 156.0f / 1280.0f;
    reflection.height = 80.0f / 720.0f;
    reflection.scaleX = 1.0f;
    reflection.scaleY = 0.75f;
    reflection.downColour[3] = float(0x40) / 255.0f;
    SMenuItem& car = picture(carSprite, 952.0f, 576.0f);
    car.anchorX = car.anchorY = 0.5f;
    text(record(RECORD_CAR_NAME, FONT_PROXIMATHINSMALL, HGE_TEXT_CENTER, 1.0f), 1026.0f, 558.0f, 180.0f,
         32.0f);
    if (const SGarageEntry* entry = data.ProfileManager.GetPreferredGarageEntry(); entry && entry->car)
        std::snprintf(textBuffers[RECORD_CAR_NAME], ACHIEVEMENTS_TEXT_SIZE, "%s %s", entry->car->BrandName,
                      entry->car->CarName);

    static const char* const TOTALS[4] = {"TOTAL_CASH", "TOTAL_DISTANCE", "TOTAL_ARCADE_WIN",
                                          "TOTAL_ONLINE_WIN"};
    // Rows are 49 apart with the value 18 below its label: the last row, k = 3, has its label at
    // 455 and its value at 473.
    for (int32_t k = 0; k < 4; ++k)
    {
        SMenuItem& label = text(FindPageText(TOTALS[k]), 904.0f, 308.0f + 49.0f * k, 0.0f, 0.0f);
        label.typewriter = true;
        text(record(RECORD_TOTAL0 + k, FONT_PROXIMATHINSMALL, HGE_TEXT_RIGHT, 1.0f), 901.0f,
             326.0f + 49.0f * k, 255.0f, 32.0f);
    }
    static const char* const COUNTERS[4] = {"TOTAL_POWERDRIFTS", "TOTAL_PERFECTDRIFTS", "TOTAL_SLIPSTREAM",
                                            "TOTAL_DOUBLE"};
    static const int32_t COUNTER_ICONS[4] = {21, 21, 22, 23};
    for (int32_t k = 0; k < 4; ++k)
    {
        SMenuItem& icon = picture(sprites.iconSheetSprite, 890.0f, 108.0f + 48.0f * k);
        icon.normalFrame = COUNTER_ICONS[k];
        SMenuItem& bar = picture(sprites.counterBarSprite, 890.0f, 144.0f + 48.0f * k);
        bar.scaleX = 1.4f;
        bar.scaleY = 1.0f;
        text(FindPageText(COUNTERS[k]), 928.0f, 119.0f + 48.0f * k, 128.0f, 12.0f);
        text(record(RECORD_COUNTER0 + k, FONT_PROXIMATHIN, HGE_TEXT_RIGHT, 0.5f), 1050.0f, 119.0f + 48.0f * k,
             110.0f, 26.0f);
    }

    // Must follow the record() calls above: they empty the total and counter buffers and would
    // wipe the numbers printed here.
    BuildNumbers(data);

    // HandleInput takes scrollItem as the up arrow and the item after it as the down arrow.
    scrollItem = itemCount;
    for (int32_t k = 0; k < 2; ++k)
    {
        SMenuItem& arrow = button(k == 0 ? sprites.garageScrollUpSprite : sprites.garageScrollDownSprite,
                                  848.0f, k == 0 ? 112.0f : 384.0f, 16.0f, 16.0f, SOUND_BACK);
        arrow.downFrame = 1;
        arrow.repeat = true;
        arrow.hoverSound = SOUND_ARROW_HOVER;
    }
    // Each cell appends frame, icon, title and description in this order. ShowCells steps through
    // them by ACHIEVEMENTS_CELL_ITEMS and picks icon and texts as cell[1] to cell[3], so a new
    // item per cell must change both.
    gridItem = itemCount;
    for (int32_t n = 0; n < ACHIEVEMENTS_CELLS; ++n)
    {
        // Cells run left to right, then down: n = 5 is column 2 of row 1, at x 602 and y 212.
        const float x = 110.0f + 246.0f * float(n % 3), y = 112.0f + 100.0f * float(n / 3);
        picture(sprites.achievementCellSprite, x, y);
        picture(sprites.achievementIconSprite, x + 11.0f, y + 14.0f);
        // Title and description use no text buffer: ShowCells points their records at the
        // catalogue's own strings.
        SStringEntry* title = &textRecords[RECORD_TITLE0 + n];
        *title = {const_cast<char*>("Achievement Title"), fonts[FONT_PROXIMABOLD], HGE_TEXT_LEFT, 0.55f,
                  1.0f};
        text(title, x + 78.0f, y - 42.0f, 152.0f, 126.0f);
        SStringEntry* body = &textRecords[RECORD_DESCRIPTION0 + n];
        *body = {const_cast<char*>("Achievement Body"), fonts[FONT_PROXIMATHINSMALL], HGE_TEXT_LEFT, 0.85f,
                 1.0f};
        text(body, x + 78.0f, y - 6.0f, 152.0f, 126.0f);
    }
    // Pictures that slide past the grid's edge are clipped; the texts are left out here because
    // ShowCells fades them during a slide.
    for (int32_t i = gridItem; i < gridItem + ACHIEVEMENTS_CELLS * ACHIEVEMENTS_CELL_ITEMS; ++i)
    {
        SMenuItem& item = items[i];
        if (item.kind == MENU_ITEM_PICTURE)
        {
            item.clip = true;
            std::memcpy(item.clipRect, GRID_CLIP, sizeof GRID_CLIP);
        }
    }

    heading(108.0f, 65.0f, 1.25f, "ACHIEVEMENTS", false);
    heading(108.0f, 414.0f, 1.25f, "GAMEPROGRESS", false);
}

// Loads the preferred car's picture once and makes two sprites from it, the second flipped
// vertically for the reflection. The earlier picture is freed first, so entering the page again
// does not leak it.
void SAchievementsMenu::BuildCar(CGameData& data)
{
    FreeCar();
    const SGarageEntry* entry = data.ProfileManager.GetPreferredGarageEntry();
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    // Without a car (no default car in the garage) the picture stays empty.
    if (!entry || !entry->car || !graphics)
        return;
    char path[512];
    // snprintf returns the length it needed, so 512 or more means the path was cut; the picture
    // then stays empty.
    if (std::snprintf(path, sizeof path, "%s\\Interface\\Garage\\%s_%i.png", graphics,
                      entry->car->MiniatureName, 0) >= int(sizeof path))
        return;
    HGE_Impl* hge = HGE_Impl::GetInstance();
    carPicture = hge->Texture_Load(path);
    hge->Release();
    carSprite = new HGE_Animation(carPicture, 1, 0.0f, 0.0f, 0.0f, CAR_W, CAR_H);
    carMirrorSprite = new HGE_Animation(carPicture, 1, 0.0f, 0.0f, 0.0f, CAR_W, CAR_H);
    carMirrorSprite->SetFlip(false, true);
}

// Prints the totals and counters into buffers whose items Build has already made, then appends the
// progress labels and values itself, with a glow copy for each completed value while there is
// room.
void SAchievementsMenu::BuildNumbers(CGameData& data)
{
    const SProfileBlock& block = data.Profile.block;
    char money[32];
    FormatMoney(money, sizeof money, block.totalMoneyEarned);
    // money + 1 skips the first character of the formatted amount; MONEY_SIGN and a space are
    // printed in its place.
    std::snprintf(textBuffers[RECORD_TOTAL0], ACHIEVEMENTS_TEXT_SIZE, "   %c %s", MONEY_SIGN, money + 1);
    std::snprintf(textBuffers[RECORD_TOTAL0 + 1], ACHIEVEMENTS_TEXT_SIZE, "%.1f km",
                  double(block.totalDistance));
    std::snprintf(textBuffers[RECORD_TOTAL0 + 2], ACHIEVEMENTS_TEXT_SIZE, "%i", int(block.totalArcadeWins));
    std::snprintf(textBuffers[RECORD_TOTAL0 + 3], ACHIEVEMENTS_TEXT_SIZE, "%i", int(block.onlineArcadeWins));
    const int32_t counters[4] = {block.totalPowerDrifts, block.totalPerfectDrifts,
                                 block.totalSlipstreamOvertakes, block.totalDoubleOvertakes};
    for (int32_t k = 0; k < 4; ++k)
        std::snprintf(textBuffers[RECORD_COUNTER0 + k], ACHIEVEMENTS_TEXT_SIZE, "%i", int(counters[k]));

    int32_t primary = 0, primaryTotal = 0, secondary = 0, secondaryTotal = 0;
    data.Awards.CountPrimaryObjectives(primary, primaryTotal);
    data.Awards.CountSecondaryObjectives(secondary, secondaryTotal);
    int32_t tracks = 0, trackTotal = 0, carTotal = 0, liveries = 0;
    data.Awards.CountUnlockedTracks(tracks, trackTotal);
    // carTotal serves twice in the table below: as the total for the cars in the garage and for
    // the complete liveries.
    data.Awards.CountCompleteLiveries(carTotal, liveries);
    const int32_t cards = int32_t(data.Profile.cards.GetCount());
    const int32_t cardTotal = int32_t(data.Catalogue.Cards.GetCount());
    const int32_t garage = int32_t(data.Profile.garage.GetCount());
    const int32_t percent = data.Awards.GetCompletionPercent();

    // A row with a null Label has only a value, and one with W of 0 only a label. Total is not
    // printed; it just decides whether the value glows.
    struct SNumber
    {
        const char* Label;
        float LabelX, LabelY, LabelW;
        float X, Y, W;
        int32_t Value, Total;
        int32_t Font;
        int32_t Alignment;
        float Scale;
        const char* Format = "%i";
    };
    const SNumber numbers[] = {
        {"PROG_CAREER", 130, 476, 128, 132, 528, 110, primary, primaryTotal, FONT_PROXIMATHIN, HGE_TEXT_RIGHT,
         0.7f},
        {nullptr, 0, 0, 0, 132, 581, 110, secondary, secondaryTotal, FONT_PROXIMATHIN, HGE_TEXT_RIGHT, 0.7f},
        {"PROG_CHALLENGES", 300, 476, 248, 320, 546, 110, cards, cardTotal, FONT_PROXIMATHIN, HGE_TEXT_RIGHT,
         0.7f},
        {"PROG_UNLOCK", 472, 476, 128, 0, 0, 0, 0, 0, 0, 0, 0.0f},
        {"PROG_TRACKS", 484, 531, 128, 494, 525, 110, tracks, trackTotal, FONT_PROXIMABOLD, HGE_TEXT_RIGHT,
         0.6f},
        {"PROG_CARS", 484, 566, 128, 494, 559, 110, garage, carTotal, FONT_PROXIMABOLD, HGE_TEXT_RIGHT, 0.6f},
        {"PROG_LIVERIES", 484, 599, 128, 494, 594, 110, liveries, carTotal, FONT_PROXIMABOLD, HGE_TEXT_RIGHT,
         0.6f},
        {"PROG_TOTAL", 680, 519, 128, 680, 560, 128, percent, 100, FONT_LIZZY, HGE_TEXT_CENTER, 1.0f, "%i%%"},
    };
    // Advances only for rows that print a value, so the records stay contiguous: the label-only
    // PROG_UNLOCK takes none and the tracks get record 12.
    int32_t k = RECORD_PROGRESS0;
    for (const SNumber& n : numbers)
    {
        if (n.Label)
        {
            MakePageText(*AppendItem(), n.LabelX, n.LabelY, n.LabelW, 12.0f, FindPageText(n.Label));
        }
        if (n.W <= 0.0f)
            continue;
        // Items print their text as it is: the percentage's sign is written here.
        std::snprintf(textBuffers[k], ACHIEVEMENTS_TEXT_SIZE, n.Format, int(n.Value));
        textRecords[k] = {textBuffers[k], g_InterfaceFonts[n.Font], n.Alignment, n.Scale, 1.0f};
        const int32_t valueIndex = itemCount;
        MakePageText(*AppendItem(), n.X, n.Y, n.W, 26.0f, &textRecords[k]);
        ++k;
        // A glow marks a finished value, such as a percentage of 100 against its total of 100. The
        // second test keeps glowItems within its bounds.
        if (n.Value != n.Total || glowCount >= ACHIEVEMENTS_GLOW_MAX)
            continue;
        SMenuItem& glow = *AppendItem();
        // The copy shares the value's text record, so both show the same number; a slight shift
        // and stretch set it off, and Update pulses its colour.
        glow = items[valueIndex];
        glow.offsetX = 0.0005f;
        glow.scaleX = 1.05f;
        glow.scaleY = 1.0f;
        glow.textBlend = 1;
        glow.textColour[0] = 1.0f;
        glow.textColour[1] = glow.textColour[2] = float(0x80) / 255.0f;
        glow.textColour[3] = 1.0f;
        glowItems[glowCount++] = itemCount - 1;
    }
}

// The transition step comes first and, while it returns true, holds back input and animation.
// Input precedes ShowCells so that a scroll is on screen in the same update.
void SAchievementsMenu::Update(float dt, bool focused)
{
    if (!owner)
        return;
    if (PageTransitionStep(*this, leaveTime, dt))
        return;
    const CGameData* data = FindPageGameData();
    if (!loaded || !data)
        return;
    HandleInput(*data, focused);
    // Back or a tab may just have started the page's exit; the contents then stay as they are.
    if (leaving)
        return;

    animTime2 += dt;
    if (animTime2 > 1.0f)
        animTime2 -= 1.0f;
    animTime3 *= SLIDE_DECAY;
    // Half a sine wave per second: 0 at phase 0, about 0.71 at 0.25, 1 at 0.5, and back to 0 at
    // the wrap, so the glow has no jump.
    const float pulse = std::sin(std::numbers::pi_v<float> * animTime2);
    for (int32_t g = 0; g < glowCount; ++g)
    {
        float* colour = items[glowItems[g]].textColour;
        colour[1] = colour[3] = pulse;
    }
    ShowCells(*data);
}

void SAchievementsMenu::HandleInput(const CGameData& data, bool focused)
{
    SMenuItem& back = items[backItem];
    // The back command becomes a click on the button, so both leave through the same branch below.
    if (focused && owner->menuCommand == MENU_CMD_BACK)
        back.clicked = true;
    // Consumes the command so it is not acted on twice; without focus it is left for whoever has
    // it.
    if (focused)
        owner->menuCommand = MENU_CMD_NONE;
    SMenuItem& up = items[scrollItem];
    SMenuItem& down = items[scrollItem + 1];
    // The presses are copied before the flags are cleared, so one press scrolls one row even if
    // the flags are not set again.
    const bool upPressed = up.pressed, downPressed = down.pressed;
    up.pressed = down.pressed = up.clicked = down.clicked = false;
    if (back.clicked)
    {
        back.clicked = false;
        back.pressed = false;
        PopPage(owner);
        leaving = true;
        leaveTime = 0.0f;
        return;
    }
    // With 30 states there are 10 rows, and scrolling down stops at first row 7, which shows rows
    // 7 to 9.
    const int32_t rows = int32_t(data.Profile.achievements.GetCount()) / 3;
    if (upPressed)
    {
        if (pendingAction > 0)
        {
            --pendingAction;
            // The new rows are in place at once but start one row too high and settle downwards;
            // scrolling down uses +1 and comes from below.
            animTime3 = -1.0f;
        }
    }
    else if (downPressed && pendingAction + 3 < rows)
    {
        ++pendingAction;
        animTime3 = 1.0f;
    }
    HandleTabBar();
}

// Refills the nine cells from the current scroll row and applies the slide. It runs on each active
// update, since offset and text opacity change while animTime3 decays.
void SAchievementsMenu::ShowCells(const CGameData& data)
{
    const CSortedMap& catalogue = data.Catalogue.Achievements;
    const float textAlpha = 1.0f - std::fabs(animTime3);
    // A full slide of 1 is one row, 100 of 720 pixels; at 0.8 the cells sit 80 pixels off and
    // their texts are at 0.2 opacity.
    const float offset = animTime3 * 100.0f / 720.0f;
    for (int32_t n = 0; n < ACHIEVEMENTS_CELLS; ++n)
    {
        SMenuItem* cell = &items[gridItem + ACHIEVEMENTS_CELL_ITEMS * n];
        // The states may keep achievements the catalogue no longer has: the
        // scroll can then pass the catalogue's end, and such cells are hidden.
        const uint32_t position = uint32_t(n + 3 * pendingAction);
        // Looked up by place in the catalogue, not by ID: scroll row 2 and cell 4 give position
        // 10.
        const SAchievementInfo* info = catalogue.ValueAtAs<SAchievementInfo>(position);
        for (int32_t i = 0; i < ACHIEVEMENTS_CELL_ITEMS; ++i)
        {
            cell[i].visible = info != nullptr;
            cell[i].offsetY = offset;
        }
        if (!info)
            continue;
        const SAchievementState* state = FindState(data, info->ID);
        // The achievement's ID doubles as its frame in the icon sheet, so IDs and sheet must stay
        // in step. An achievement without a state in the profile shows as locked.
        cell[1].normalFrame = state && state->unlocked ? info->ID : ACHIEVEMENT_LOCKED_FRAME;
        // Only the pointer is stored, so the catalogue's strings must outlive their use by the
        // page.
        textRecords[RECORD_TITLE0 + n].Text = const_cast<char*>(info->Name);
        textRecords[RECORD_DESCRIPTION0 + n].Text = const_cast<char*>(info->Description);
        cell[2].textColour[3] = cell[3].textColour[3] = textAlpha;
    }
}
