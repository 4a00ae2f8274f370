// Buying in the garage's shop: the box and its body, exact money, too little
// money (the flash, no box), CANCEL, what OK changes, the last car on sale,
// and records that name no car on sale.
#include "GarageFixture.h"
#include "game/menu/MessageBox.h"

#include <cmath>
#include <string>

namespace
{

// The stock is one owned car of class 0 and two cars for sale, RACER in class 2 and OTHER in class
// 3. Buying RACER therefore empties one class list but not the shop.
class GaragePurchaseTest : public zvtest::GarageFixture
{
protected:
    void SetUp() override
    {
        // The base comes first because Control, Data and the car helpers used below are set up by
        // it.
        GarageFixture::SetUp();
        Control->messageBox = &Box;
        Car("SPARROW", GARAGE_DEFAULT_CAR, 0, -1, true);
        Racer = Car("RACER", 300, 2, 25000, false, "Vireo");
        Car("OTHER", 301, 3, 5000, false);
        Shop();
        // The last two values are the car index and its class. Record 4 is the car raced and
        // starts on the owned one; record 5 is the shop's choice and starts at -1, no car, with
        // class 2.
        Record(4) = {0, 0, 0, 0, GARAGE_DEFAULT_CAR, 0};
        Record(5) = {0, 0, 0, 0, -1, 2};
        auto* state = new SAchievementState{};
        state->number = 31;
        Data->Profile.achievements.Insert(31, state);
        ShopEmpty = state;
    }
    void TearDown() override
    {
        // The box is a member of this fixture, so the control must let go of it before the base
        // tears down.
        Control->messageBox = nullptr;
        GarageFixture::TearDown();
    }
    // Into the shop with the class 2 list, its first row chosen.
    void ChooseRacer()
    {
        Open();
        Toggle(GARAGE_ITEM_CLASS_TAB0 + 2); // class 2
        Toggle(GARAGE_ITEM_SHOP_TAB);
        Toggle(GARAGE_ITEM_ROW0);
        ASSERT_EQ(Record(5).carIndex, 300);
        Run(1);
    }
    SMessageBox Box;
    SCarInfo* Racer = nullptr;
    SAchievementState* ShopEmpty = nullptr;
};

TEST_F(GaragePurchaseTest, ExactMoneyBuysAndOkMakesTheCarTheOneRaced)
{
    // Exactly RACER's price, the lowest amount that still buys: 25000 - 25000 leaves 0.
    Data->Profile.block.money = 25000;
    ChooseRacer();
    EXPECT_TRUE(Item(GARAGE_ITEM_PURCHASE).visible);
    EXPECT_EQ(TextOf(GARAGE_ITEM_LOGO0), "25.000 \x80");
    Click(GARAGE_ITEM_PURCHASE);
    ASSERT_TRUE(Control->messageBoxOpen);
    EXPECT_EQ(Control->messageBoxType, BOX_OKCANCEL);
    EXPECT_EQ(Control->messageBoxCallback, &PurchaseCarCallback);
    EXPECT_STREQ(g_MessageBoxTitle, "MSGBOX_TITLE_PURCHASE");
    // The literal is split after \x80 because a hex escape takes in every hex digit that follows,
    // and the 2 and 5 of the price would become part of it.
    EXPECT_STREQ(g_MessageBoxBody, "MSGBOX_BODY_PURCHASE1 Vireo RACER MSGBOX_BODY_PURCHASE2 \x80"
                                   "25.000?");

    // The callback is called directly in place of a click on the box's OK.
    PurchaseCarCallback(MESSAGE_BOX_OK, &Page);
    EXPECT_EQ(Data->Profile.block.money, 0);
    EXPECT_STREQ(g_MoneyText.Text, "   \x80    0");
    EXPECT_STREQ(g_PreviousMoneyText.Text, "   \x80    25.000");
    const SGarageEntry* bought = Entry(300);
    ASSERT_NE(bought, nullptr);
    EXPECT_EQ(bought->acquisition, 1);
    EXPECT_EQ(bought->permanent, 1);
    EXPECT_EQ(Record(4).carIndex, 300);
    EXPECT_EQ(Record(4).carClass, 2);
    // The shop's choice goes back to none, since the car it named is no longer for sale.
    EXPECT_EQ(Record(5).carIndex, -1);
    EXPECT_EQ(Page.shopMode, GARAGE_MODE_GARAGE);
    EXPECT_TRUE(Item(GARAGE_ITEM_GARAGE_TAB).down);
    // An exact compare works here because no step has run since the callback started the timer.
    EXPECT_EQ(Page.purchaseTimer, 1.0f);
    EXPECT_EQ(ShopEmpty->unlocked, 0); // OTHER is still on sale
    Run(1);
    EXPECT_EQ(RowName(0), "RACER");
    EXPECT_TRUE(Item(GARAGE_ITEM_ROW0).down);
    // The money animation: the old amount rises and fades.
    Run(60);
    EXPECT_NEAR(Item(GARAGE_ITEM_PREVIOUS_MONEY).textColour[3], 0.25f, 0.02f);
    EXPECT_LT(Item(GARAGE_ITEM_PREVIOUS_MONEY).offsetY, 0.0f);

    Toggle(GARAGE_ITEM_SHOP_TAB);
    EXPECT_FALSE(Item(GARAGE_ITEM_PURCHASE).visible);
    // The shop list is filtered by class: OTHER is still for sale, but in class 3.
    EXPECT_EQ(g_GarageShopCount, 0); // class 2 has nothing left
}

TEST_F(GaragePurchaseTest, TooLittleMoneyFlashesAndOpensNoBox)
{
    Data->Profile.block.money = 24999;
    ChooseRacer();
    Run(60);
    EXPECT_NEAR(Item(GARAGE_ITEM_PURCHASE).downColour[3], 0.5f, 0.05f);
    Click(GARAGE_ITEM_PURCHASE);
    EXPECT_FALSE(Control->messageBoxOpen);
    // The flash starts at 2 and has already lost two steps' time when Click returns.
    EXPECT_NEAR(Page.moneyFlashTimer, 2.0f - 2.0f * zvtest::GARAGE_STEP, 1e-4f);
    // Green and blue follow |cos 2 pi f|, red stays.
    for (int i = 0; i < 15; ++i)
    {
        Run(1);
        // The timer is read after the step, as the colours were set from that value. At 2.0 the
        // cosine gives 1, the normal white; at 1.75 it gives 0, pure red.
        const float f = Page.moneyFlashTimer;
        const float expected = std::fabs(std::cos(2.0f * 3.14159265f * f));
        EXPECT_NEAR(Item(GARAGE_ITEM_MONEY).textColour[1], expected, 1e-3f);
        EXPECT_NEAR(Item(GARAGE_ITEM_MONEY).textColour[2], expected, 1e-3f);
        EXPECT_EQ(Item(GARAGE_ITEM_MONEY).textColour[0], 1.0f);
    }
    EXPECT_EQ(Data->Profile.block.money, 24999);
    EXPECT_EQ(Entry(300), nullptr);
}

TEST_F(GaragePurchaseTest, CancelChangesNothing)
{
    Data->Profile.block.money = 90000;
    ChooseRacer();
    Click(GARAGE_ITEM_PURCHASE);
    ASSERT_TRUE(Control->messageBoxOpen);
    PurchaseCarCallback(MESSAGE_BOX_CANCEL, &Page);
    EXPECT_EQ(Data->Profile.block.money, 90000);
    EXPECT_EQ(Entry(300), nullptr);
    EXPECT_EQ(Record(5).carIndex, 300);
    EXPECT_EQ(Page.shopMode, GARAGE_MODE_SHOP);
}

TEST_F(GaragePurchaseTest, TheLastCarOnSaleUnlocksItsAchievement)
{
    Data->Profile.block.money = 90000;
    ChooseRacer();
    PurchaseCarCallback(MESSAGE_BOX_OK, &Page);
    // OTHER is still unsold, so the first purchase must not unlock anything.
    EXPECT_EQ(ShopEmpty->unlocked, 0);
    Record(5) = {0, 0, 0, 0, 301, 3};
    // The first purchase switched the page back to the garage, so the shop has to be opened again.
    Toggle(GARAGE_ITEM_SHOP_TAB);
    Click(GARAGE_ITEM_PURCHASE);
    PurchaseCarCallback(MESSAGE_BOX_OK, &Page);
    EXPECT_EQ(Data->Profile.block.money, 90000 - 25000 - 5000);
    EXPECT_EQ(ShopEmpty->unlocked, 1);
}

TEST_F(GaragePurchaseTest, ARecordNamingNoCarOnSaleTakesNoMoney)
{
    Data->Profile.block.money = 90000;
    Open();
    Toggle(GARAGE_ITEM_SHOP_TAB);
    for (int32_t index : {777, GARAGE_DEFAULT_CAR, -1}) // unknown, owned, none
    {
        Record(5).carIndex = index;
        Run(2);
        EXPECT_FALSE(Item(GARAGE_ITEM_PURCHASE).visible) << index;
        Click(GARAGE_ITEM_PURCHASE);
        EXPECT_FALSE(Control->messageBoxOpen) << index;
        // No box opened, yet the callback is run anyway: it must check the record itself before it
        // takes money or leaves the shop.
        PurchaseCarCallback(MESSAGE_BOX_OK, &Page);
        EXPECT_EQ(Data->Profile.block.money, 90000) << index;
        EXPECT_EQ(Page.shopMode, GARAGE_MODE_SHOP) << index;
    }
}

} // namespace
