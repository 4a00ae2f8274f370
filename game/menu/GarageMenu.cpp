/*
 * Builds and runs the garage page, where the player browses the owned cars or the cars on sale,
 * sorts them, changes class and picks a car. Enter fills a fixed set of items, addressed by their
 * index, and builds the two global lists. Update then turns clicks into changes of the profile's
 * selection record, and later in the same step writes texts, colours and visibility back from that
 * record and the lists. Two fields must agree: shopMode picks the list and pageMode picks the
 * record, so SwitchMode sets both. A pressed row or class tab that differs from the record is read
 * as the player's choice, so code that moves the list or the record must first clear the old
 * presses.
 */
#include "game/menu/GarageMenu.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "game/data/GameData.h"
#include "game/menu/GarageLists.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuInput.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/PageMovie.h"
#include "game/menu/PageTexts.h"
#include "game/menu/TabBar.h"
#include "game/race/RaceNetwork.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr float LIGHT_GREY = 0.9333f;
constexpr float MID_GREY = 0.6667f;
constexpr float DARK_GREY = 0.2667f;
// The span from the closed box to the last sort option. It holds only while the sort items stay
// next to each other in the item numbering, because FadeSortGroup walks them by offset.
constexpr int32_t SORT_FADE_ITEMS =
    GARAGE_ITEM_SORT_OPTION0 + GARAGE_SORT_OPTIONS - GARAGE_ITEM_SORT_CLOSED_BOX;

// Kept at namespace scope so that BuildItems can bind a reference to it when the page has no
// owner.
const SMenuSprites NO_SPRITES{};

// Turns a layout in pixels of a 1280 by 720 screen into fractions of the screen: a height of 36
// becomes 36 / 720 = 0.05. It also clears both anchors.
void Place(SMenuItem& item, float px, float py, float w, float h)
{
    item.x = px / 1280.0f;
    item.y = py / 720.0f;
    item.width = w / 1280.0f;
    item.height = h / 720.0f;
    item.anchorX = item.anchorY = 0.0f;
}

void SetGrey(float* colour, float grey, float a)
{
    colour[0] = colour[1] = colour[2] = grey;
    colour[3] = a;
}

// Joins the id and the number, so "SORTING" with 3 looks up "SORTING3". The name has to fit 47
// characters; snprintf cuts a longer one, and the lookup would then use the cut name.
SStringEntry* FindNumberedText(const char* id, int32_t n)
{
    char name[48];
    std::snprintf(name, sizeof name, "%s%i", id, n);
    return FindGarageText(name);
}

void Approach(float& value, float target, float share)
{
    value += (target - value) * share;
}

} // namespace

// The cast gives null when the entity is of another type, so callers have to test the result.
CGameData* FindGarageGameData()
{
    return dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
}

SStringEntry* FindGarageText(const char* id)
{
    return g_StringTable.FindAs<SStringEntry>(HashName(id));
}

// Sets both flags together, so an item hidden this way is disabled as well.
void ShowGarageItem(SMenuItem& item, bool shown)
{
    item.visible = shown;
    item.enabled = shown;
}

SGarageMenu::SGarageMenu()
{
    InitBase();
    pageMode = GARAGE_RECORD_GARAGE;
}

SGarageMenu::~SGarageMenu()
{
    // Unload deletes the same sprites and leaves null pointers, so running this after it deletes
    // nothing twice.
    for (HGE_Animation*& logo : rowLogos)
    {
        delete logo;
        logo = nullptr;
    }
    FreeBrandLogos();
}

// Both Unload and the destructor come here. Clearing the map afterwards makes a second call return
// at the first test, before it creates an engine interface. The Release balances the reference
// taken by CreateHgeInterface.
void SGarageMenu::FreeBrandLogos()
{
    if (brandLogos.GetCount() == 0)
        return;
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    for (uint32_t i = 0; hge && i < brandLogos.GetCount(); ++i)
        hge->Texture_Free(HTEXTURE(brandLogos.ValueAt(i)));
    brandLogos.Clear();
    if (hge)
        hge->Release();
}

// Returns a reference into the profile block, so whatever a caller writes to it changes the
// profile directly. Any pageMode other than the shop's falls back to the garage record. Even a
// plain read may correct the stored class, and afterwards the class can be used as an index.
SArcadeSelection& SGarageMenu::Record(CGameData& data)
{
    SArcadeSelection& sel =
        data.Profile.block
            .selection[pageMode == GARAGE_RECORD_SHOP ? GARAGE_RECORD_SHOP : GARAGE_RECORD_GARAGE];
    // The class word comes from the profile file and indexes lists and tabs.
    sel.carClass = GarageClassOf(data, sel.carClass, sel.carIndex);
    return sel;
}

int32_t SGarageMenu::ListCount() const
{
    return shopMode == GARAGE_MODE_SHOP ? g_GarageShopCount : g_GarageOwnedCount;
}

void SGarageMenu::Enter(int32_t mode)
{
    // Whatever an earlier visit left in the picture slots is freed first.
    UnloadPreviews();
    for (SCarPreviewSlot& slot : carPreviews)
    {
        slot.entry = nullptr;
        slot.loaded = false;
        slot.requested = false;
    }
    carPreviewVariant = false;
    InitBase();
    pageMode = GARAGE_RECORD_GARAGE;
    tabName = FindGarageText("TAB_GARAGE");
    // Mode 0 stops after the reset: no items, tab bar or lists are built.
    if (mode == 0)
        return;

    OpenGraphicsMovie(owner, "movie_03.bik", 0.15f);
    shopMode = GARAGE_MODE_GARAGE;
    scrollOffset = 0;
    shopPreviewEntry = SGarageEntry{};
    pictureStale = false;
    CGameData* data = FindGarageGameData();
    if (data)
    {
        SArcadeSelection& garage = data->Profile.block.selection[GARAGE_RECORD_GARAGE];
        SArcadeSelection& shop = data->Profile.block.selection[GARAGE_RECORD_SHOP];
        shop.carClass = GarageClassOf(*data, shop.carClass, shop.carIndex);
        // An owned car with a class in range decides which class the page opens on, whatever the
        // record says. Otherwise the default car is chosen and the stored class stays, and the
        // GarageClassOf call below repairs it if it is out of range.
        if (const SGarageEntry* owned = data->ProfileManager.FindGarageEntry(garage.carIndex);
            owned && owned->car && owned->car->Class >= 0 && owned->car->Class < CAR_CLASS_COUNT)
            garage.carClass = owned->car->Class;
        else
            garage.carIndex = GARAGE_DEFAULT_CAR;
        garage.carClass = GarageClassOf(*data, garage.carClass, garage.carIndex);
        BuildItems(*data);
        BuildTabBar();
        // Both lists start from the garage record's class, because the page opens in garage mode.
        BuildOwnedCarList(*data, garage.carClass, true);
        BuildShopCarList(*data, garage.carClass);
    }
    moneyFlashTimer = purchaseTimer = badgeBlinkTimer = 0.0f;
    // Set even when no game data was found and no items were built, which is why Update also tests
    // the data and the item count.
    loaded = true;
    poppingIn = true;
}

void SGarageMenu::BuildItems(CGameData& data)
{
    const SMenuSprites& sprites = owner ? owner->sprites : NO_SPRITES;
    // All items are appended before the first one is filled. The helpers below address them by
    // index and return references, and no further append happens here while those references are
    // in use.
    for (int32_t i = 0; i < GARAGE_ITEM_COUNT; ++i)
        AppendItem();
    // Gives a button the common look, frame 1 under the pointer and frame 2 when pressed. Callers
    // change the returned item where their sprite has other frames, as the colour swatches and
    // scroll arrows do.
    auto button = [&](int32_t index, float px, float py, float w, float h,
                      HGE_Animation* sprite) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_BUTTON;
        Place(item, px, py, w, h);
        item.sprite = sprite;
        item.hoverFrame = 1;
        item.downFrame = 2;
        item.visible = item.enabled = true;
        return item;
    };
    auto text = [&](int32_t index, float px, float py, float w, float h, SStringEntry* entry) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_TEXT;
        Place(item, px, py, w, h);
        item.text = entry;
        item.visible = true;
        item.selectable = false;
        return item;
    };
    auto picture = [&](int32_t index, float px, float py, HGE_Animation* sprite) -> SMenuItem&
    {
        SMenuItem& item = items[index];
        item.kind = MENU_ITEM_PICTURE;
        Place(item, px, py, 0.0f, 0.0f);
        item.sprite = sprite;
        item.visible = true;
        item.selectable = false;
        return item;
    };

    SMenuItem& back = button(GARAGE_ITEM_BACK, 0, 13, 140, 36, sprites.backButtonSprite);
    back.text = FindGarageText("BACKBUTTON");
    back.textOffsetX = 56.0f;
    back.textOffsetY = 2.0f;
    back.pressSound = SOUND_BACK;
    back.links[MENU_CMD_DOWN] = GARAGE_ITEM_ROW0;
    backItem = GARAGE_ITEM_BACK;
    button(GARAGE_ITEM_CONFIRM, 1052, 669, 230, 36, sprites.okButtonSprite).text = FindGarageText("OK");
    focusedItem = GARAGE_ITEM_CONFIRM;

    SetMoneyText(data.Profile.block.money);
    text(GARAGE_ITEM_MONEY, 1094, 20, 180, 32, &g_MoneyText);
    // Lies exactly over the current amount and starts fully transparent, so that just one of the
    // two amounts shows at first.
    text(GARAGE_ITEM_PREVIOUS_MONEY, 1094, 20, 180, 32, &g_PreviousMoneyText).textColour[3] = 0.0f;

    const float corners[4][2] = {{43, 60}, {1228, 60}, {43, 652}, {1228, 652}};
    for (int32_t i = 0; i < 4; ++i)
        picture(GARAGE_ITEM_ORNAMENT0 + i, corners[i][0], corners[i][1], sprites.cornerOrnamentSprite);
    picture(GARAGE_ITEM_PANEL_DOT, 68, 476, sprites.panelDotSprite);
    SMenuItem& line = picture(GARAGE_ITEM_PANEL_LINE, 46, 430, sprites.garageLineSprite);
    line.scaleX = 590.0f;
    line.scaleY = 1.0f;
    picture(GARAGE_ITEM_PANEL_SHORT0, 46, 430, sprites.garageLineEndSprite);
    picture(GARAGE_ITEM_PANEL_SHORT0 + 1, 638, 430, sprites.garageLineEndSprite);

    // The sort drop-down: the closed box with its arrow and the current key;
    // opened, the box, the close arrow and the seven keys.
    picture(GARAGE_ITEM_SORT_CLOSED_BOX, 766, 260, sprites.garageSortClosedBoxSprite);
    picture(GARAGE_ITEM_SORT_OPEN_BOX, 766, 172, sprites.garageSortOpenBoxSprite).visible = false;
    button(GARAGE_ITEM_SORT_OPEN_ARROW, 852, 268, 12, 12, sprites.garageSortOpenArrowSprite);
    SMenuItem& closeArrow =
        button(GARAGE_ITEM_SORT_CLOSE_ARROW, 852, 176, 12, 12, sprites.garageSortCloseArrowSprite);
    closeArrow.visible = closeArrow.selectable = false;
    SMenuItem& current = button(GARAGE_ITEM_SORT_CURRENT, 770, 267, 86, 10, nullptr);
    current.wrapText = true;
    SetGrey(current.textColour, LIGHT_GREY, 1.0f);
    for (int32_t k = 0; k < GARAGE_SORT_OPTIONS; ++k)
    {
        SMenuItem& option =
            button(GARAGE_ITEM_SORT_OPTION0 + k, 770, 175.0f + 15.0f * float(k), 76, 12, nullptr);
        option.wrapText = true;
        option.stateColours = true;
        option.visible = option.selectable = false;
        // Gives SORTING0, SORTING1 and so on. The text of option 1 depends on the mode and is set
        // again in each step by ShowSortTexts.
        option.text = FindNumberedText("SORTING", k);
    }
    for (int32_t k : {int32_t(GARAGE_ITEM_SORT_OPEN_ARROW), int32_t(GARAGE_ITEM_SORT_CLOSE_ARROW),
                      int32_t(GARAGE_ITEM_SORT_CURRENT), int32_t(GARAGE_ITEM_SORT_OPTION0 + 6)})
        items[k].links[MENU_CMD_DOWN] = GARAGE_ITEM_ROW0;
    SMenuItem& header = text(GARAGE_ITEM_SORT_HEADER, 684, 264, 78, 16, FindGarageText("SORTING"));
    header.wrapText = true;
    SetGrey(header.textColour, MID_GREY, 1.0f);
    firstSortItem = GARAGE_ITEM_SORT_CLOSED_BOX;

    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
    {
        const float fk = float(k);
        SMenuItem& row = button(GARAGE_ITEM_ROW0 + k, 684, 288 + 26 * fk, 500, 20, sprites.garageRowSprite);
        row.toggle = true;
        row.textOffsetX = 20.0f;
        row.textOffsetY = 2.0f;
        SetGrey(row.downColour, LIGHT_GREY, 1.0f);
        // The starting offset of the slide-in. ShowRows multiplies it by 0.9 in each step and
        // copies it to the row's logo and badges.
        row.offsetY = 1.0f;
        // These entries borrow the car names of the catalogue records. Clearing them keeps a
        // pointer from an earlier visit from being shown before ShowRows sets new ones.
        g_GarageListTexts[k].Text = nullptr;
        picture(GARAGE_ITEM_NEW_CAR0 + k, 1035, 289 + 26 * fk, sprites.garageNewCarBadgeSprite).visible =
            false;
        picture(GARAGE_ITEM_NEW_LIVERY0 + k, 1004, 300 + 26 * fk, sprites.garageNewLiveryBadgeSprite)
            .visible = false;
        // A sprite left from an earlier build is used again, since replacing the pointer would
        // leak it. It starts without a texture; ShowRows sets the brand's texture later.
        if (!rowLogos[k])
            rowLogos[k] = new HGE_Animation(0, 1, 0.0f, 0.0f, 0.0f, 32.0f, 32.0f);
        SMenuItem& logo = picture(GARAGE_ITEM_LOGO0 + k, 686, 292 + 26 * fk, rowLogos[k]);
        // The picture helper gives a size of zero, but this item also carries the row's status or
        // price text, so it gets the same 500 by 20 box as the row.
        Place(logo, 686, 292 + 26 * fk, 500, 20);
        logo.scaleX = logo.scaleY = 0.5f;
        logo.wrapText = true;
        logo.textOffsetX = 10.0f;
        logo.textOffsetY = -2.0f;
        SetGrey(logo.downColour, LIGHT_GREY, 1.0f);
        logo.visible = false;
        logo.offsetY = 10.0f * fk;
    }
    firstRowItem = GARAGE_ITEM_ROW0;
    items[GARAGE_ITEM_ROW0].links[MENU_CMD_UP] = GARAGE_ITEM_GARAGE_TAB;

    // Eight livery slots of four stacked toggles: base, the two colours
    // and the selection frame.
    HGE_Animation* const layers[GARAGE_SWATCH_LAYERS] = {sprites.swatchBaseSprite, sprites.swatchFirstSprite,
                                                         sprites.swatchSecondSprite,
                                                         sprites.swatchFrameSprite};
    for (int32_t j = 0; j < GARAGE_SWATCH_SLOTS; ++j)
        for (int32_t l = 0; l < GARAGE_SWATCH_LAYERS; ++l)
        {
            // Slots run from right to left and take consecutive items, one per layer. With four
            // layers, slot 2's frame is item 4 * 2 + 3 = 11 of the group, and slot 2 stands at x =
            // 614 - 52 = 562.
            SMenuItem& swatch = button(GARAGE_ITEM_SWATCH0 + GARAGE_SWATCH_LAYERS * j + l,
                                       614.0f - 26.0f * float(j), 400, 22, 22, layers[l]);
            swatch.toggle = true;
            ShowGarageItem(swatch, false);
            // The two colour layers use frames 0 and 1, unlike the base and the frame, which keep
            // the button helper's 1 and 2.
            if (l == 1 || l == 2)
            {
                swatch.scaleX = 1.05f;
                swatch.scaleY = 1.0f;
                swatch.hoverFrame = 0;
                swatch.downFrame = 1;
            }
        }

    // Tab i is the tab of class 4 - i and shows that class's emblem.
    for (int32_t i = 0; i < GARAGE_CLASS_TABS; ++i)
    {
        SMenuItem& tab = button(GARAGE_ITEM_CLASS_TAB0 + i, 684.0f + 106.0f * float(i), 94, 96, 32,
                                sprites.garageClassEmblemSprites[CAR_CLASS_COUNT - 1 - i]);
        tab.toggle = true;
        tab.links[MENU_CMD_DOWN] = GARAGE_ITEM_ROW0;
    }

    // The details of the chosen car.
    SMenuItem& carPicture = picture(GARAGE_ITEM_PICTURE, 64, 100, nullptr);
    carPicture.visible = false;
    carPicture.downColour[3] = 0.0f;
    SMenuItem& title = text(GARAGE_ITEM_TITLE, 94, 120, 540, 32, &g_GarageTitleText);
    title.wrapText = true;
    title.visible = false;
    for (int32_t k = 0; k < GARAGE_SPEC_LINES; ++k)
    {
        SMenuItem& spec = k == 0 ? text(GARAGE_ITEM_SPEC0, 80, 484, 260, 18, &g_GarageSpecTexts[0])
                                 : text(GARAGE_ITEM_SPEC0 + k, 82, 496.0f + 16.0f * float(k), 260, 18,
                                        &g_GarageSpecTexts[k]);
        spec.wrapText = true;
        spec.visible = false;
    }
    for (int32_t k = 0; k < GARAGE_BARS; ++k)
    {
        SMenuItem& bar =
            picture(GARAGE_ITEM_BAR0 + k, 516, 493.0f + 24.0f * float(k), sprites.garagePerformanceBarSprite);
        bar.keepSpriteRect = false;
        if (const HGE_Animation* s = bar.sprite)
        {
            // The whole sprite rectangle is kept in fullRect because the width in sourceRect is
            // set to 0 just below. The bar therefore starts empty, and its full width can still be
            // read back from fullRect.
            const float rect[4] = {s->Tx, s->Ty, s->Width, s->Height};
            for (int32_t c = 0; c < 4; ++c)
                bar.fullRect[c] = bar.sourceRect[c] = rect[c];
        }
        else
            for (float& c : bar.sourceRect)
                c = 0.0f;
        bar.sourceRect[2] = 0.0f;
        SMenuItem& label = text(GARAGE_ITEM_BAR_LABEL0 + k, 370, 490.0f + 24.0f * float(k), 260, 18,
                                FindNumberedText("SPECNAME", k));
        label.wrapText = true;
        SetGrey(label.textColour, MID_GREY, 1.0f);
    }

    for (int32_t k : {int32_t(GARAGE_ITEM_GARAGE_TAB), int32_t(GARAGE_ITEM_SHOP_TAB)})
    {
        const bool garage = k == GARAGE_ITEM_GARAGE_TAB;
        SMenuItem& tab = button(k, garage ? 1104 : 996, 258, 110, 22, sprites.garageModeTabSprite);
        tab.toggle = true;
        tab.text = FindGarageText(garage ? "GARAGETAB" : "SHOPTAB");
        tab.textOffsetX = tab.textOffsetY = 1.0f;
        SetGrey(tab.textColour, DARK_GREY, 1.0f);
        tab.autoTextColour = true;
        // Must match the mode that Enter sets, which is the garage.
        tab.down = garage;
        tab.links[MENU_CMD_DOWN] = GARAGE_ITEM_ROW0;
    }
    items[GARAGE_ITEM_SHOP_TAB].links[MENU_CMD_LEFT] = GARAGE_ITEM_SORT_CURRENT;
    SMenuItem& separator = picture(GARAGE_ITEM_SEPARATOR, 684, 280, sprites.garageLineSprite);
    separator.scaleX = 536.0f;
    separator.scaleY = 1.0f;
    for (int32_t k : {int32_t(GARAGE_ITEM_SCROLL_UP), int32_t(GARAGE_ITEM_SCROLL_DOWN)})
    {
        SMenuItem& arrow = k == GARAGE_ITEM_SCROLL_UP
                               ? button(k, 1218, 296, 16, 16, sprites.garageScrollUpSprite)
                               : button(k, 1218, 598, 16, 16, sprites.garageScrollDownSprite);
        arrow.downFrame = 1;
        // Hidden until ShowScrollArrows finds cars above or below the visible rows.
        ShowGarageItem(arrow, false);
    }

    SMenuItem& purchase = button(GARAGE_ITEM_PURCHASE, 136, 356, 400, 32, sprites.garagePurchaseSprite);
    purchase.normalFrame = 1;
    purchase.text = FindGarageText("PURCHASE");
    purchase.textOffsetX = 0.0f;
    purchase.textOffsetY = 2.0f;
    purchase.downColour[0] = 240.0f / 255.0f;
    purchase.downColour[1] = 103.0f / 255.0f;
    purchase.downColour[2] = 20.0f / 255.0f;
    purchase.downColour[3] = 0.0f;
    // The way back from the button. In shop mode Update links the rows' left command to this
    // button.
    purchase.links[MENU_CMD_RIGHT] = GARAGE_ITEM_ROW0;
    ShowGarageItem(purchase, false);
}

// Shows the closed box, its arrow and the current key, and hides the open part. It also drops
// clicks still waiting on the arrows and the current key, so that an old click cannot open or
// close the menu in a later step. The count test makes the call harmless before the items are
// built.
void SGarageMenu::CloseSortMenu()
{
    if (itemCount < GARAGE_ITEM_COUNT)
        return;
    items[GARAGE_ITEM_SORT_CLOSED_BOX].visible = true;
    items[GARAGE_ITEM_SORT_OPEN_BOX].visible = false;
    for (int32_t k : {int32_t(GARAGE_ITEM_SORT_OPEN_ARROW), int32_t(GARAGE_ITEM_SORT_CURRENT)})
    {
        SMenuItem& item = items[k];
        item.visible = item.selectable = true;
        item.down = item.clicked = false;
    }
    SMenuItem& close = items[GARAGE_ITEM_SORT_CLOSE_ARROW];
    close.visible = close.selectable = false;
    close.clicked = false;
    for (int32_t k = 0; k < GARAGE_SORT_OPTIONS; ++k)
        items[GARAGE_ITEM_SORT_OPTION0 + k].visible = items[GARAGE_ITEM_SORT_OPTION0 + k].selectable = false;
}

void SGarageMenu::OpenSortMenu()
{
    SMenuItem& openArrow = items[GARAGE_ITEM_SORT_OPEN_ARROW];
    SMenuItem& current = items[GARAGE_ITEM_SORT_CURRENT];
    // HandleInput tests the clicks on the current key and the open arrow without taking them, so
    // both are cleared here. Otherwise the menu would open again in the next step.
    current.clicked = false;
    openArrow.visible = openArrow.selectable = openArrow.clicked = false;
    items[GARAGE_ITEM_SORT_CLOSED_BOX].visible = false;
    current.visible = current.selectable = false;
    SMenuItem& close = items[GARAGE_ITEM_SORT_CLOSE_ARROW];
    close.visible = close.selectable = true;
    items[GARAGE_ITEM_SORT_OPEN_BOX].visible = true;
    for (int32_t k = 0; k < GARAGE_SORT_OPTIONS; ++k)
        items[GARAGE_ITEM_SORT_OPTION0 + k].visible = items[GARAGE_ITEM_SORT_OPTION0 + k].selectable = true;
}

// A row's pressed state belongs to its place on the screen and not to its car, so it must go
// whenever the list moves. With offset 3 and row 2 pressed the choice is car 5; after scrolling to
// offset 4 the same row shows car 6, and ShowRows would take the old press as choosing it.
// ShowRows presses the right row again from the record.
void SGarageMenu::UnpressRows()
{
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
        items[GARAGE_ITEM_ROW0 + k].down = false;
}

// ShowRows calls this when another car is chosen, so that a swatch pressed for the old car does
// not carry over to the new one.
void SGarageMenu::UnpressSwatches()
{
    for (int32_t k = 0; k < GARAGE_SWATCH_SLOTS * GARAGE_SWATCH_LAYERS; ++k)
        items[GARAGE_ITEM_SWATCH0 + k].down = false;
}

void SGarageMenu::SwitchMode(int32_t mode)
{
    SMenuItem& garage = items[GARAGE_ITEM_GARAGE_TAB];
    SMenuItem& shop = items[GARAGE_ITEM_SHOP_TAB];
    // Without this HandleInput would find the same click or press in the next step and switch
    // again.
    for (SMenuItem* tab : {&garage, &shop})
        tab->clicked = tab->pressed = false;
    garage.down = mode == GARAGE_MODE_GARAGE;
    shop.down = mode == GARAGE_MODE_SHOP;
    // ListCount and ShowRows go by shopMode, Record goes by pageMode. Changing one alone would
    // match the cars of one list against the selection of the other.
    shopMode = mode;
    pageMode = mode == GARAGE_MODE_SHOP ? GARAGE_RECORD_SHOP : GARAGE_RECORD_GARAGE;
    UnpressRows();
    // The tab pass presses the other record's class; a tab left pressed
    // from the old mode would read as the player's choice and rebuild.
    for (int32_t i = 0; i < GARAGE_CLASS_TABS; ++i)
        items[GARAGE_ITEM_CLASS_TAB0 + i].down = false;
    CloseSortMenu();
}

void SGarageMenu::Unload()
{
    // The picture worker may still write slot 8: UnloadPreviews waits for it.
    UnloadPreviews();
    FreeBrandLogos();
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
    {
        delete rowLogos[k];
        rowLogos[k] = nullptr;
        // The items do not own these sprites, so their pointers are cleared once the sprites are
        // deleted. The count test covers a page whose items were never built.
        if (itemCount > GARAGE_ITEM_LOGO0 + k)
            items[GARAGE_ITEM_LOGO0 + k].sprite = nullptr;
    }
    loaded = false;
    // Flips the owner's slot between 0 and 1.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
    // Leaving the garage takes the badges off the selected car: permanent switches the new-car
    // badge and newLivery the new-livery badge, as ShowRows reads them.
    if (CGameData* data = FindGarageGameData())
        if (SGarageEntry* entry = data->ProfileManager.FindGarageEntry(
                data->Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex))
            entry->permanent = entry->newLivery = 0;
}

// Input runs before the display steps, so a click shows its effect in the same step. During a
// transition the input is skipped but the display is still refreshed. The transition itself is
// stepped even when the page is not loaded or has no game data.
void SGarageMenu::Update(float dt, bool focused)
{
    // A lost session ends the step.
    if (RoomChecks())
        return;
    const bool transition = TransitionStep(dt);
    CGameData* data = FindGarageGameData();
    if (!loaded || !data || itemCount < GARAGE_ITEM_COUNT)
        return;
    FadeSortGroup();
    // Left from a row leads to the purchase button in the shop and to the first swatch in the
    // garage. It is set in each step, so a change of mode needs no extra work.
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
        items[GARAGE_ITEM_ROW0 + k].links[MENU_CMD_LEFT] =
            shopMode == GARAGE_MODE_SHOP ? GARAGE_ITEM_PURCHASE : GARAGE_ITEM_SWATCH0;
    if (!transition)
        HandleInput(*data, focused);
    ShowSortTexts(*data);
    // HandleInput may have set this just now. The rows and the purchase button then keep their
    // last state while the page goes away.
    if (!leaving)
    {
        ShowRows(*data);
        ShowPurchaseButton(*data);
    }
    StepTimers(dt);
    ShowLiveries(*data);
    ShowDetails(*data);
    ShowScrollArrows();
    HostCountdown(dt);
}

// Returns true only when LeaveLostSession reports that the session is gone; starting the race
// alone does not end the step.
bool SGarageMenu::RoomChecks()
{
    // Inside an online room the room's race start takes the player out of
    // the garage; offline (no session) nothing applies.
    IMenuNetwork* network = GetMenuNetwork();
    if (!(pageFlags & (GARAGE_FLAG_CHALLENGE_ROOM | GARAGE_FLAG_ARCADE_ROOM)) || leaving || !owner ||
        !network || !network->IsRunning())
        return false;
    if (network->GetRoomUserCount() > 1 && network->IsReadyEventComplete(READY_EVENT_ROOM))
    {
        // The arcade room goes back three levels, so a stack depth of 5 asks for page 2. Any other
        // room starts the event race, unless a race has already been requested.
        if (pageFlags & GARAGE_FLAG_ARCADE_ROOM)
            PopToPage(owner, owner->stackDepth - 3);
        else if (!owner->raceRequested)
            StartOnlineEventRace(owner);
        // Makes the first test of this method fail in later steps, so the pages are popped or the
        // race is started once.
        leaving = true;
    }
    return LeaveLostSession(this, *network);
}

// Only the machine that hosts the mesh steps the countdown; the others return early. Update calls
// this last, so it also waits until the page is loaded and has its items.
void SGarageMenu::HostCountdown(float dt)
{
    // The host of the online arcade room runs the room's car-choice
    // countdown while it is in the garage.
    IMenuNetwork* network = GetMenuNetwork();
    if (!(pageFlags & GARAGE_FLAG_ARCADE_ROOM) || !network || !network->IsRunning() ||
        !network->IsMeshHost() || !network->HasLocalUser())
        return;
    StepRoomCountdown(*network, dt);
}

void SGarageMenu::FadeSortGroup()
{
    for (int32_t k = 0; k < SORT_FADE_ITEMS; ++k)
    {
        SMenuItem& item = items[GARAGE_ITEM_SORT_CLOSED_BOX + k];
        // The alpha is kept in the down colour and copied to the text colour, so box and text fade
        // together. A visible item climbs 0, 0.1, 0.19, 0.271 per step. A hidden one drops to a
        // tenth per step, so it starts near zero when shown again soon after.
        float& a = item.downColour[3];
        if (item.visible)
            Approach(a, 1.0f, 0.1f);
        else
            a *= 0.1f;
        item.textColour[3] = a;
    }
}

// Returns true only when the back or confirm button closed the page. A back command is turned into
// a click on the back button so that both take the same path. While the page has focus any menu
// command is used up here, whether or not it did something; without focus it is left for others.
bool SGarageMenu::HandleInput(CGameData& data, bool focused)
{
    if (focused && owner && owner->menuCommand != MENU_CMD_NONE)
    {
        if (owner->menuCommand == MENU_CMD_BACK)
            items[GARAGE_ITEM_BACK].clicked = true;
        owner->menuCommand = MENU_CMD_NONE;
    }
    // Reads and clears a click in one go, so that one click acts once.
    auto take = [&](int32_t index)
    {
        SMenuItem& item = items[index];
        const bool clicked = item.clicked;
        item.clicked = false;
        return clicked;
    };
    const int32_t count = ListCount();
    bool left = false;
    // At most one branch of this chain runs per step. The clicks of items further down are then
    // not taken and wait for a later step, unless closing the sort menu clears them.
    if (take(GARAGE_ITEM_BACK) || take(GARAGE_ITEM_CONFIRM))
    {
        if (owner)
            PopPage(owner);
        leaving = true;
        CloseSortMenu();
        left = true;
    }
    else if (items[GARAGE_ITEM_SORT_OPEN_ARROW].clicked || items[GARAGE_ITEM_SORT_CURRENT].clicked)
        OpenSortMenu();
    else if (take(GARAGE_ITEM_SORT_CLOSE_ARROW))
        CloseSortMenu();
    else if (take(GARAGE_ITEM_PURCHASE))
        ClickPurchase(data);
    else if (take(GARAGE_ITEM_SCROLL_UP))
    {
        if (scrollOffset > 0)
        {
            --scrollOffset;
            UnpressRows();
        }
        CloseSortMenu();
    }
    else if (take(GARAGE_ITEM_SCROLL_DOWN))
    {
        CloseSortMenu();
        // Stops when the last car is in the last row. With three cars more than there are rows,
        // the offset goes no further than 3.
        if (count > GARAGE_LIST_ROWS && scrollOffset + GARAGE_LIST_ROWS < count)
        {
            ++scrollOffset;
            UnpressRows();
        }
    }

    for (int32_t k : {int32_t(GARAGE_ITEM_GARAGE_TAB), int32_t(GARAGE_ITEM_SHOP_TAB)})
    {
        SMenuItem& tab = items[k];
        // SwitchMode clears the click and press of both tabs, so if both are set the garage tab,
        // tested first, wins.
        if (tab.clicked || tab.pressed)
            SwitchMode(k == GARAGE_ITEM_SHOP_TAB ? GARAGE_MODE_SHOP : GARAGE_MODE_GARAGE);
    }
    for (int32_t k = 0; k < GARAGE_SORT_OPTIONS; ++k)
    {
        SMenuItem& option = items[GARAGE_ITEM_SORT_OPTION0 + k];
        if (!option.clicked)
            continue;
        option.clicked = option.down = option.pressed = option.hovered = false;
        // Has to be stored before the lists are built, because building sorts them by the saved
        // key. Both lists are rebuilt, so the other mode follows the new order as well.
        data.Profile.block.garageSortKey = k;
        const int32_t carClass = Record(data).carClass;
        BuildOwnedCarList(data, carClass, shopMode == GARAGE_MODE_GARAGE);
        BuildShopCarList(data, carClass);
        CloseSortMenu();
        UnpressRows();
    }
    // Runs after the mode switch, so it works on the record of the new mode.
    HandleTabs(data);
    HandleTabBar();
    return left;
}

// The tab of the record's class is kept pressed, and any other pressed tab is a new choice. With
// class 2 stored and tab 0 pressed, the first pass unpresses tab 4 - 2 = 2, stores class 4 and
// rebuilds; the second pass finds only tab 0 pressed and returns. When nothing was chosen the
// first pass already returns.
void SGarageMenu::HandleTabs(CGameData& data)
{
    SArcadeSelection& sel = Record(data);
    // Each change unpresses the tab it leaves, so the passes end.
    for (int32_t pass = 0; pass <= GARAGE_CLASS_TABS; ++pass)
    {
        bool changed = false;
        for (int32_t i = 0; i < GARAGE_CLASS_TABS && !changed; ++i)
        {
            SMenuItem& tab = items[GARAGE_ITEM_CLASS_TAB0 + i];
            const int32_t carClass = CAR_CLASS_COUNT - 1 - i;
            tab.enabled = true;
            if (carClass == sel.carClass)
            {
                tab.down = true;
                continue;
            }
            if (!tab.down)
                continue;
            CloseSortMenu();
            // Finds the old tab from the old class, so it must come before the new class is
            // stored. The index stays in range because Record has corrected the class.
            items[GARAGE_ITEM_CLASS_TAB0 + CAR_CLASS_COUNT - 1 - sel.carClass].down = false;
            sel.carClass = carClass;
            // The new class may have fewer cars, and an old offset could point past its end.
            scrollOffset = 0;
            BuildOwnedCarList(data, carClass, shopMode == GARAGE_MODE_GARAGE);
            BuildShopCarList(data, carClass);
            UnpressRows();
            // Lower rows start further away, row 5 at 0.5 for example, so the new list slides in
            // staggered.
            for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
                items[GARAGE_ITEM_ROW0 + k].offsetY = items[GARAGE_ITEM_LOGO0 + k].offsetY = 0.1f * float(k);
            changed = true;
        }
        if (!changed)
            return;
    }
}

void SGarageMenu::ShowSortTexts(CGameData& data)
{
    const int32_t key = data.Profile.block.garageSortKey;
    const bool garage = shopMode == GARAGE_MODE_GARAGE;
    // Key 1 sorts by acquisition kind in the garage and by price in the shop, so it has a text for
    // each mode.
    items[GARAGE_ITEM_SORT_CURRENT].text =
        key == 1 && garage ? FindGarageText("SORTING1bis") : FindNumberedText("SORTING", key);
    items[GARAGE_ITEM_SORT_OPTION0 + 1].text = FindGarageText(garage ? "SORTING1bis" : "SORTING1");
}

// Returns the brand's texture from the map or loads it, and gives 0 when there is none. Brands are
// keyed by the hash of their name, so the cars of one brand share a texture and FreeBrandLogos
// frees it once.
HTEXTURE SGarageMenu::BrandLogo(const SCarInfo& car)
{
    const uint32_t key = HashName(car.BrandName);
    if (const HTEXTURE cached = HTEXTURE(brandLogos.Find(key)))
        return cached;
    // A brand whose picture does not load is tried again in the next step,
    // once however many rows show it.
    for (int32_t i = 0; i < missingLogoCount; ++i)
        if (missingLogos[i] == key)
            return 0;
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    char path[512];
    // A return value as large as the buffer means the path was cut, so no file is opened under a
    // wrong name.
    if (!graphics || std::snprintf(path, sizeof path, "%s\\Interface\\Garage\\Logos\\%s.png", graphics,
                                   car.BrandName) >= int(sizeof path))
        return 0;
    HGE* hge = CreateHgeInterface(HGE_VERSION);
    if (!hge)
        return 0;
    const HTEXTURE texture = hge->Texture_Load(path, 0, false);
    hge->Release();
    if (texture)
    {
        // Find gives 0 for a missing key and for a stored 0 alike. Removing first keeps an old
        // entry from standing beside the new one.
        brandLogos.Remove(key);
        brandLogos.Insert(key, reinterpret_cast<void*>(texture));
    }
    else if (missingLogoCount < GARAGE_LIST_ROWS)
        missingLogos[missingLogoCount++] = key;
    return texture;
}

void SGarageMenu::ShowRows(CGameData& data)
{
    SArcadeSelection& sel = Record(data);
    const bool shop = shopMode == GARAGE_MODE_SHOP;
    const int32_t count = ListCount();
    // Gives the position of the record's car in the whole list, not on the screen, or -1 when it
    // is not there. That happens when the list shows another class, and then no row counts as
    // chosen.
    auto findChosen = [&]
    {
        int32_t found = -1;
        if (!shop)
        {
            const SGarageEntry* entry = data.ProfileManager.FindGarageEntry(sel.carIndex);
            for (int32_t i = 0; i < g_GarageOwnedCount; ++i)
                if (entry && g_GarageOwnedList[i] == entry)
                    found = i;
        }
        else if (sel.carIndex >= 0)
        {
            const SCarInfo* car = data.Catalogue.FindCarInClassLists(sel.carIndex);
            for (int32_t i = 0; i < g_GarageShopCount; ++i)
                if (car && g_GarageShopList[i] == car)
                    found = i;
        }
        return found;
    };
    // Forgets the failed brands of the last step, which is what allows BrandLogo one new attempt
    // for each.
    missingLogoCount = 0;
    // The slide-in, once per step whatever the pass below does.
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
    {
        SMenuItem& row = items[GARAGE_ITEM_ROW0 + k];
        // The offset shrinks by a tenth per step, 0.5 to 0.45 to 0.405, and the logo and badges
        // copy it so that they move with their row.
        row.offsetY = row.offsetY > 0.0f ? row.offsetY * 0.9f : 0.0f;
        items[GARAGE_ITEM_LOGO0 + k].offsetY = items[GARAGE_ITEM_NEW_CAR0 + k].offsetY =
            items[GARAGE_ITEM_NEW_LIVERY0 + k].offsetY = row.offsetY;
    }
    int32_t chosen = findChosen();
    bool restarted = false;
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
    {
        SMenuItem& row = items[GARAGE_ITEM_ROW0 + k];
        SMenuItem& logo = items[GARAGE_ITEM_LOGO0 + k];
        SMenuItem& newCar = items[GARAGE_ITEM_NEW_CAR0 + k];
        SMenuItem& newLivery = items[GARAGE_ITEM_NEW_LIVERY0 + k];
        const int32_t n = scrollOffset + k;
        if (n >= count)
        {
            row.enabled = false;
            row.text = nullptr;
            logo.visible = false;
            logo.text = nullptr;
            newCar.visible = newLivery.visible = false;
            continue;
        }
        // Overwritten for each filled row, so after the loop up from the confirm button leads to
        // the last row with a car.
        items[GARAGE_ITEM_CONFIRM].links[MENU_CMD_UP] = GARAGE_ITEM_ROW0 + k;
        // The car is used without a test below, so an entry may be in the owned list only if its
        // car is set.
        SGarageEntry* entry = shop ? nullptr : g_GarageOwnedList[n];
        const SCarInfo* car = shop ? g_GarageShopList[n] : entry->car;
        // A pressed row at the chosen index is the choice even when the
        // record's class word differs from the class the list was built
        // for: choosing it again would restart the pass without end.
        if (n == chosen && (car->Class == sel.carClass || row.down))
        {
            row.down = true;
            SetGrey(row.textColour, 0.0f, 1.0f);
            SetGrey(logo.textColour, 0.0f, 1.0f);
        }
        else if (row.down && !restarted)
        {
            // Takes over a newly pressed row. Say car 1 was chosen at offset 0 and row 4 is
            // pressed: rows 0 to 3 are already painted, row 1 as the choice. Row 1 is unpressed,
            // the record gets car 4 and the pass starts again, which paints row 1 grey and row 4
            // as chosen. The old choice may be scrolled out of view, as with car 2 at offset 5,
            // where the result is -3 and there is no row to unpress.
            const int32_t previous = chosen - scrollOffset;
            if (chosen >= 0 && previous >= 0 && previous < GARAGE_LIST_ROWS)
                items[GARAGE_ITEM_ROW0 + previous].down = false;
            if (!shop)
            {
                // In garage mode this is the same record as sel, so the old car must be looked up
                // before its index is overwritten below. Both the old and the new car lose their
                // badges.
                if (SGarageEntry* old = data.ProfileManager.FindGarageEntry(
                        data.Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex))
                    old->permanent = old->newLivery = 0;
                entry->permanent = entry->newLivery = 0;
            }
            sel.carIndex = car->Index;
            UnpressSwatches();
            chosen = findChosen();
            // Allows one restart per step. A second pressed row is simply unpressed in the repeat,
            // so the loop is sure to end.
            restarted = true;
            // The loop's increment turns this into row 0.
            k = -1;
            continue;
        }
        else
        {
            row.down = false;
            SetGrey(row.textColour, LIGHT_GREY, 1.0f);
            SetGrey(logo.textColour, LIGHT_GREY, 1.0f);
        }
        row.enabled = true;
        // The text entry points at the catalogue's own string and does not own it, so the name
        // must not be changed or freed through it.
        g_GarageListTexts[k].Text = const_cast<char*>(car->CarName);
        row.text = &g_GarageListTexts[k];

        logo.visible = true;
        if (HGE_Animation* sprite = rowLogos[k])
        {
            const HTEXTURE texture = BrandLogo(*car);
            // The texture is set only when the row's brand changes. The rectangle then takes the
            // picture's original width, or 32 without an engine interface, and is left alone when
            // there is no texture.
            if (sprite->Quad.tex != texture)
            {
                sprite->SetTexture(texture);
                if (texture)
                {
                    HGE* hge = CreateHgeInterface(HGE_VERSION);
                    const float width = hge ? float(hge->Texture_GetWidth(texture, true)) : 32.0f;
                    if (hge)
                        hge->Release();
                    sprite->SetTextureRect(0.0f, 0.0f, width, 32.0f);
                }
            }
            sprite->SetFrame(0);
        }
        if (!shop)
        {
            logo.text = FindNumberedText("GARAGESTATUS", entry->acquisition);
            // The fraction of the timer makes the badges blink: 3.2 gives frame 1 and 3.7 gives
            // frame 2. All rows read the same timer, so their badges change together.
            const float blink = badgeBlinkTimer - float(int32_t(badgeBlinkTimer));
            newCar.normalFrame = newLivery.normalFrame = blink > 0.5f ? 2 : 1;
            newCar.visible = entry->permanent != 0;
            newLivery.visible = entry->newLivery != 0;
        }
        else
        {
            // Each row formats its price into its own buffer, because the rows are on screen
            // together. A missing buffer is passed with size 0.
            FormatMoneySignAfter(g_GarageInfoTexts[k].Text, g_GarageInfoTexts[k].Text ? GARAGE_INFO_SIZE : 0,
                                 car->Price);
            logo.text = &g_GarageInfoTexts[k];
            newCar.visible = newLivery.visible = false;
        }
    }
}

// The up arrow shows once the list has been scrolled, the down arrow while a car lies below the
// last row. The second test is the same limit that HandleInput uses for scrolling down, so the
// arrow goes away just when it could no longer move the list.
void SGarageMenu::ShowScrollArrows()
{
    const int32_t count = ListCount();
    ShowGarageItem(items[GARAGE_ITEM_SCROLL_UP], scrollOffset != 0);
    ShowGarageItem(items[GARAGE_ITEM_SCROLL_DOWN], scrollOffset + GARAGE_LIST_ROWS < count);
}
