/*
 * Builds menu entities directly, without registering them, and reads back what the constructor
 * leaves: class name, type id, flags and message box records. It also sets the store overlay's
 * corner, which is global state.
 */
#include "game/menu/MenuControl.h"

#include "engine/kernel/HashName.h"
#include "platform/store/Store.h"

#include <gtest/gtest.h>

namespace
{

TEST(MenuControl, ClassNameSetsTheTypeId)
{
    CMenuControl control(true, false, false);
    EXPECT_EQ(HashName("CMenuControl"), MENU_CONTROL_TYPE_ID);
    EXPECT_STREQ(control.GetClassName(), "CMenuControl");
    // The literal pins the id, so renaming the class and its constant together still fails here.
    EXPECT_EQ(control.GetTypeId(), 0xDD903ADDu);
}

// The constructor's flags, box records and overlay corner by role.
TEST(MenuControl, ConstructionByRole)
{
    CMenuControl race(true, false, true);
    EXPECT_TRUE(race.inRace);
    EXPECT_TRUE(race.playerLost);
    EXPECT_FALSE(race.initialised);
    EXPECT_EQ(race.messageBoxTitle.Text, nullptr);
    EXPECT_EQ(race.messageBoxTitle.Scale, 1.0f);
    EXPECT_EQ(race.messageBoxBody.Scale, 1.0f);
    // Read before the second menu is built, because that construction moves the corner.
    EXPECT_EQ(plat::store::GetOverlayNotificationPosition(), plat::store::NotificationPosition::BottomRight);

    CMenuControl front(false, true, false);
    EXPECT_FALSE(front.inRace);
    EXPECT_TRUE(front.returningFromRace);
    EXPECT_EQ(plat::store::GetOverlayNotificationPosition(), plat::store::NotificationPosition::BottomLeft);
}

} // namespace
