/*
 * Pins the starting state of menu items and of the shared text arrays, so a changed default shows
 * up here before it alters a page. The first test fills an item with junk, sets the fields that
 * must survive, calls Reset and compares both groups; the second reads global arrays and writes
 * nothing.
 */
#include "game/menu/MenuItem.h"
#include "game/menu/MenuPage.h"
#include "game/menu/PageTexts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Reset gives every default and leaves the kept fields as the page set them.
TEST(MenuItem, ResetGivesDefaultsAndKeepsPositionAndRectangles)
{
    SMenuItem item;
    // With every byte 0xFF the floats are NaN and the pointers non-null, so a float or pointer
    // that Reset skipped cannot equal its expected default.
    std::memset(&item, 0xFF, sizeof item);
    item.x = 0.25f;
    item.y = 0.75f;
    const float rect[4] = {1, 2, 3, 4};
    std::memcpy(item.sourceRect, rect, sizeof rect);
    std::memcpy(item.fullRect, rect, sizeof rect);
    std::memcpy(item.clipRect, rect, sizeof rect);
    item.Reset();

    EXPECT_EQ(item.x, 0.25f);
    EXPECT_EQ(item.y, 0.75f);
    EXPECT_EQ(0, std::memcmp(item.sourceRect, rect, sizeof rect));
    EXPECT_EQ(0, std::memcmp(item.fullRect, rect, sizeof rect));
    EXPECT_EQ(0, std::memcmp(item.clipRect, rect, sizeof rect));

    EXPECT_EQ(item.anchorX, 0.5f);
    EXPECT_EQ(item.anchorY, 0.5f);
    // A negative scale means unscaled: hit-testing then uses the item's width as it is, while 0.5
    // would halve it.
    EXPECT_EQ(item.scaleX, -1.0f);
    EXPECT_EQ(item.scaleY, -1.0f);
    EXPECT_EQ(item.width, 1000.0f);
    EXPECT_EQ(item.height, 1000.0f);
    EXPECT_EQ(item.downColour[3], 1.0f);
    EXPECT_FLOAT_EQ(item.hoverColour[0], 68.0f / 255.0f);
    EXPECT_EQ(item.hoverColour[3], 1.0f);
    EXPECT_FLOAT_EQ(item.normalColour[3], 68.0f / 255.0f);
    EXPECT_EQ(item.textBlend, 2);
    EXPECT_FALSE(item.enabled);
    EXPECT_FALSE(item.visible);
    EXPECT_TRUE(item.selectable);
    EXPECT_TRUE(item.wrapText);
    EXPECT_TRUE(item.keepSpriteRect);
    EXPECT_EQ(item.kind, MENU_ITEM_NONE);
    EXPECT_EQ(item.pressSound, -1);
    EXPECT_EQ(item.hoverSound, -1);
    EXPECT_EQ(item.text, nullptr);
    EXPECT_EQ(item.sprite, nullptr);
    EXPECT_EQ(item.activateLink, -1);
    // With -1 a direction falls to the geometric focus search; -2 would block it instead.
    for (int32_t link : item.links)
        EXPECT_EQ(link, -1);
}

// These are globals, so the values hold only while nothing earlier in the same process has filled
// them.
TEST(MenuItem, StaticTextArraysStartEmptyWithLineSpacingOne)
{
    const struct
    {
        const SStringEntry* entries;
        // Written by hand because the size is lost once the array becomes a pointer; the sizeof
        // checks at the end tie each count to its array.
        int count;
    } arrays[] = {
        {g_InfoLineTexts, 8}, {g_GarageListTexts, 16}, {g_GarageSpecTexts, 7}, {g_GarageInfoTexts, 13}};
    for (const auto& a : arrays)
        for (int i = 0; i < a.count; ++i)
        {
            EXPECT_EQ(a.entries[i].Text, nullptr);
            EXPECT_EQ(a.entries[i].Font, nullptr);
            EXPECT_EQ(a.entries[i].Scale, 0.0f);
            // Zero initialisation alone would give 0 here, so each entry needs its own
            // initialiser.
            EXPECT_EQ(a.entries[i].Factor, 1.0f);
        }
    EXPECT_EQ(sizeof g_InfoLineTexts / sizeof g_InfoLineTexts[0], 8u);
    EXPECT_EQ(sizeof g_GarageListTexts / sizeof g_GarageListTexts[0], 16u);
    EXPECT_EQ(sizeof g_GarageSpecTexts / sizeof g_GarageSpecTexts[0], 7u);
    EXPECT_EQ(sizeof g_GarageInfoTexts / sizeof g_GarageInfoTexts[0], 13u);
}

} // namespace
