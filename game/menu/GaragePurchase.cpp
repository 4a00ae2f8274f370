// The garage's money display and the purchase of the car chosen in the shop.
#include "game/data/GameData.h"
#include "game/menu/GarageLists.h"
#include "game/menu/GarageMenu.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MenuTexts.h"
#include "game/menu/MessageBox.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace
{

constexpr int32_t SOUND_REFUSED = 0x12340008;
constexpr int32_t SOUND_BOX = 0x12340012;
constexpr int32_t SOUND_BOUGHT = 0x12340016;
constexpr int32_t ACHIEVEMENT_SHOP_EMPTY = 31;
constexpr size_t PURCHASE_BODY_SIZE = 512;

// A missing entry and an entry without text both give an empty string, so the snprintf calls and
// ShowMessageBox here are not handed null.
const char* TextOf(const char* id)
{
    const SStringEntry* entry = FindGarageText(id);
    return entry && entry->Text ? entry->Text : "";
}

// Only a car on sale is bought: an Index the catalogue lacks or an owned car
// finds none.
const SCarInfo* ShopCar(const CGameData& data)
{
    const int32_t index = data.Profile.block.selection[GARAGE_RECORD_SHOP].carIndex;
    return index >= 0 ? data.Catalogue.FindCarInClassLists(index) : nullptr;
}

} // namespace

// Brand and name are printed with their array sizes as precision, so a name that fills its array
// without a terminating zero is not read past the end. A body longer than the buffer is cut.
void FormatPurchaseBody(char* out, size_t size, const SCarInfo& car)
{
    char price[32];
    FormatMoney(price, sizeof price, car.Price);
    std::snprintf(out, size, "%s %.*s %.*s %s %s?", TextOf("MSGBOX_BODY_PURCHASE1"),
                  int(sizeof car.BrandName), car.BrandName, int(sizeof car.CarName), car.CarName,
                  TextOf("MSGBOX_BODY_PURCHASE2"), price);
}

// Buys nothing itself: it opens the OK/Cancel box and hands over this page as the argument, and
// PurchaseCarCallback does the buying once the box is answered.
void SGarageMenu::ClickPurchase(CGameData& data)
{
    if (shopMode != GARAGE_MODE_SHOP)
        return;
    const SCarInfo* car = ShopCar(data);
    if (!car)
        return;
    // A price equal to the money passes: 5000 for a car at 5000 leaves 0.
    if (car->Price > data.Profile.block.money)
    {
        PlayMenuSound(SOUND_REFUSED);
        // StepTimers drains this at twice the step time, so the flash lasts one second.
        moneyFlashTimer = 2.0f;
        return;
    }
    char body[PURCHASE_BODY_SIZE];
    FormatPurchaseBody(body, sizeof body, *car);
    ShowMessageBox(owner, TextOf("MSGBOX_TITLE_PURCHASE"), body, BOX_OKCANCEL, nullptr, PurchaseCarCallback,
                   this, false);
    PlayMenuSound(SOUND_BOX);
}

void SGarageMenu::ShowPurchaseButton(CGameData& data)
{
    SMenuItem& button = items[GARAGE_ITEM_PURCHASE];
    const SCarInfo* car = shopMode == GARAGE_MODE_SHOP ? ShopCar(data) : nullptr;
    if (!car)
    {
        ShowGarageItem(button, false);
        // Alpha goes back to 0 so that the button fades in from nothing when a car is next chosen.
        button.downColour[3] = button.textColour[3] = 0.0f;
        return;
    }
    ShowGarageItem(button, true);
    float& a = button.downColour[3];
    const float target = car->Price > data.Profile.block.money ? 0.5f : 1.0f;
    // Each call covers 5% of the remaining distance whatever the step time: towards 1.0 the alpha
    // goes 0, 0.05, 0.0975.
    a += (target - a) * 0.05f;
    button.textColour[3] = a;
}

void SGarageMenu::StepTimers(float dt)
{
    badgeBlinkTimer += 2.0f * dt;
    moneyFlashTimer = moneyFlashTimer - 2.0f * dt > 0.0f ? moneyFlashTimer - 2.0f * dt : 0.0f;
    purchaseTimer = purchaseTimer - dt > 0.0f ? purchaseTimer - dt : 0.0f;
    const float p = purchaseTimer;
    // Flashes red after a refused purchase; after a purchase the new amount
    // is uncovered from below while the old one rises and fades.
    SMenuItem& money = items[GARAGE_ITEM_MONEY];
    // The timer at 2.0 gives 1 (white) and at 1.75 gives 0 (red), which makes four red dips on the
    // way to 0. It rests at 0, where the cosine is 1 and the text stays white.
    const float flash = std::fabs(std::cos(2.0f * std::numbers::pi_v<float> * moneyFlashTimer));
    money.textColour[0] = 1.0f;
    money.textColour[1] = money.textColour[2] = flash;
    money.textColour[3] = 1.0f - p;
    money.clip = true;
    money.clipRect[0] = 1094.0f;
    // With p at 1 the top edge equals the bottom edge, 45, and nothing shows; with p at 0 it has
    // risen to 10.
    money.clipRect[1] = 45.0f - 35.0f * (1.0f - p);
    money.clipRect[2] = 1280.0f;
    money.clipRect[3] = 45.0f;
    SMenuItem& previous = items[GARAGE_ITEM_PREVIOUS_MONEY];
    previous.textColour[3] = p * p;
    previous.offsetY = -0.04f * (1.0f - p);
}

// Car and price are looked up again, because the box is answered some time after ClickPurchase
// tested them.
void PurchaseCarCallback(int32_t button, void* arg)
{
    auto* page = static_cast<SGarageMenu*>(arg);
    CGameData* data = FindGarageGameData();
    if (button != MESSAGE_BOX_OK || !page || !data || page->itemCount < GARAGE_ITEM_COUNT)
        return;
    const SCarInfo* car = ShopCar(*data);
    SProfileBlock& block = data->Profile.block;
    if (!car || car->Price > block.money)
        return;
    // The old amount has to be saved before SetMoneyText writes the new one.
    if (g_PreviousMoneyText.Text && g_MoneyText.Text)
        std::snprintf(g_PreviousMoneyText.Text, MONEY_TEXT_SIZE, "%s", g_MoneyText.Text);
    block.money -= car->Price;
    SetMoneyText(block.money);
    PlayMenuSound(SOUND_BOUGHT);
    // Index and class are copied out here; car is not used again once the garage and the sale
    // lists change.
    const int32_t index = car->Index;
    const int32_t carClass = car->Class;
    data->ProfileManager.AddCarToGarage(index, false, true);
    block.selection[GARAGE_RECORD_GARAGE].carIndex = index;
    block.selection[GARAGE_RECORD_GARAGE].carClass = carClass;
    // -1 makes ShopCar find nothing, so the bought car cannot be bought a second time from this
    // record.
    block.selection[GARAGE_RECORD_SHOP].carIndex = -1;

    page->SwitchMode(GARAGE_MODE_GARAGE);
    for (int32_t k = 0; k < GARAGE_LIST_ROWS; ++k)
        page->items[GARAGE_ITEM_ROW0 + k].enabled = false;
    data->ProfileManager.RebuildCarsForSale();
    BuildOwnedCarList(*data, carClass, true);
    BuildShopCarList(*data, carClass);
    bool empty = true;
    for (const CSortedMap& onSale : data->Catalogue.CarsForSaleByClass)
        empty = empty && onSale.GetCount() == 0;
    // Tested after the rebuild, and a single car left in one class is enough to hold the
    // achievement back.
    if (empty)
        data->UnlockAchievement(ACHIEVEMENT_SHOP_EMPTY);
    page->shopPreviewEntry.car = nullptr;
    page->pictureStale = true;
    page->purchaseTimer = 1.0f;
    page->UnpressSwatches();
}
