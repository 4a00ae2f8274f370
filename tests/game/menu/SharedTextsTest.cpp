// The text records shared by the room and career pages.
#include "game/menu/SharedTexts.h"

#include <gtest/gtest.h>

#include <string>

TEST(SharedTexts, RecordsStartEmptyWithLineSpacingOne)
{
    for (const SStringEntry* pool : {g_RoomMemberTexts, g_RoomInfoTexts})
    {
        // The next test writes records 0 and 63 of g_RoomInfoTexts, so record 0 reads null here
        // just because this test comes first in the process.
        EXPECT_EQ(pool[0].Text, nullptr);
        EXPECT_FLOAT_EQ(pool[0].Factor, 1.0f);
        EXPECT_FLOAT_EQ(pool[SHARED_TEXT_COUNT - 1].Factor, 1.0f);
    }
}

TEST(SharedTexts, RoomInfoCopiesAreCutAndNeverFormatted)
{
    // Longer than a record holds: 200 characters come back as 127. Percent signs come back as
    // given, since the text is copied and not used as a format.
    const std::string longName(200, 'x');
    struct SCase
    {
        const char* Text;
        std::string Expected;
    } const cases[] = {
        {"Harbour", "Harbour"},
        {longName.c_str(), std::string(127, 'x')},
        {"%n%s%s", "%n%s%s"},
        {nullptr, ""},
    };
    for (const SCase& c : cases)
    {
        SStringEntry* entry = SetRoomInfoText(63, c.Text);
        ASSERT_EQ(entry, &g_RoomInfoTexts[63]);
        EXPECT_EQ(std::string(entry->Text), c.Expected);
    }
    // Each record has a buffer of its own.
    SetRoomInfoText(0, "zero");
    EXPECT_NE(g_RoomInfoTexts[0].Text, g_RoomInfoTexts[63].Text);
    // Indices run from 0 to 63; the first one past either end gives null.
    EXPECT_EQ(SetRoomInfoText(64, "x"), nullptr);
    EXPECT_EQ(SetRoomInfoText(-1, "x"), nullptr);
}
