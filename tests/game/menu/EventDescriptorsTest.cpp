// The descriptor lines under an event's banner: the slot grid, the values
// of each descriptor kind, the set by race type, the time text and what a
// missing race, driver or car leaves.
#include "game/menu/EventDescriptors.h"

#include "engine/kernel/HashName.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/RaceType.h"
#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"
#include "game/menu/SharedTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Checks the descriptor lines built for an event by adding them to a bare page and reading its
// items back, with no kernel or menu control. The fixture holds one event with two races, whose
// distinct numbers show which field each value came from. Tests change the event or the game data,
// set the page's itemCount to 0 to start an empty page, call an Add function and compare texts and
// places. The value texts live in global records shared by slot, so they must be read before
// another line is added to the same slot.
class EventDescriptorsTest : public ::testing::Test
{
protected:
    EventDescriptorsTest()
    {
        First.Laps = 3;
        First.LapLengthKm = 2.5f;
        First.Drivers = 6;
        First.Sections = 5;
        First.Obstacles = 12;
        // Zero laps still count as one for the distance: 3 * 2.5 km + 1 * 4.0 km = 11.5 km, the
        // figure expected throughout.
        Second.Laps = 0;
        Second.LapLengthKm = 4.0f;
        Event.RaceCount = 2;
        Event.Races[0] = &First;
        Event.Races[1] = &Second;
        Event.EventType = RACE_STANDARD;
        // The event is zero filled and 0 could be a real index, so -1 says that there is no
        // opponent or car.
        Event.OpponentIndex = -1;
        Event.OpponentCarIndex = -1;
    }
    // The string table is global; freeing it keeps one test's labels from being found by the next.
    ~EventDescriptorsTest() override { FreeStringTable(); }

    void Label(const char* id)
    {
        char* copy = new char[std::strlen(id) + 1];
        std::strcpy(copy, id);
        g_StringTable.Insert(HashName(id), new SStringEntry{copy, nullptr, 2, 1.0f, 1.0f});
    }
    // The value texts of the page's descriptor lines, in order.
    std::vector<std::string> Values() const
    {
        std::vector<std::string> out;
        // The value is the last of a line's items, after icon, underline and label. "?" marks a
        // value without a text record or string, which keeps it apart from one that is present but
        // empty.
        for (int32_t i = DESCRIPTOR_ITEMS - 1; i < Page.itemCount; i += DESCRIPTOR_ITEMS)
            out.push_back(Page.items[i].text && Page.items[i].text->Text ? Page.items[i].text->Text : "?");
        return out;
    }
    // Slot of each line, from its icon's place.
    std::vector<int32_t> Slots() const
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < Page.itemCount; i += DESCRIPTOR_ITEMS)
        {
            const SMenuItem& icon = Page.items[i];
            // The limits of 100 and 300 pixels lie between the grid's two columns and two rows.
            // Slot 3's icon at (216, 342) gives column 1 and row 1, so 2 * 1 + 1 = 3.
            const int32_t column = icon.x * 1280.0f > 100.0f ? 1 : 0;
            const int32_t row = icon.y * 720.0f > 300.0f ? 1 : 0;
            out.push_back(2 * column + row);
        }
        return out;
    }

    SRaceInfo First{}, Second{};
    SEventInfo Event{};
    CGameData Data;
    SMenuPage Page;
};

} // namespace

TEST_F(EventDescriptorsTest, RaceTypesGetTheirLinesInTheirSlots)
{
    Event.TargetTime = 83.456f;
    struct SCase
    {
        int32_t Type;
        std::vector<std::string> Values;
        std::vector<int32_t> Slots;
    };
    // Laps, drivers, sections and obstacles come from the first race alone; a streak shows the
    // event's race count, 2, instead of laps. One on one has two empty values because neither
    // opponent nor car is set, and the last three types add no lines.
    const SCase cases[] = {
        {RACE_STANDARD, {"3", "11.5 km", "6"}, {0, 1, 2}},
        {RACE_SURVIVAL, {"3", "11.5 km", "6"}, {0, 1, 2}},
        {RACE_STREAK, {"2", "11.5 km", "6"}, {0, 1, 2}},
        {RACE_TIMETRIAL, {"01:23.45", "11.5 km", "5"}, {0, 1, 2}},
        {RACE_CHECKPOINT, {"5", "11.5 km", "01:23.45"}, {0, 1, 2}},
        {RACE_SLALOM, {"01:23.45", "11.5 km", "12"}, {0, 1, 2}},
        {RACE_ONEONONE, {"", "", "11.5 km"}, {0, 1, 2}},
        {RACE_HELICOPTER, {"11.5 km"}, {0}},
        {RACE_LICENSE, {}, {}},
        {RACE_CREDITS, {}, {}},
        {RACE_NONE, {}, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Type);
        // Resetting the count makes the new lines start at item 0, where Values and Slots begin
        // reading.
        Page.itemCount = 0;
        Event.EventType = c.Type;
        AddEventDescriptors(Page, Data, Event);
        EXPECT_EQ(Page.itemCount, int32_t(c.Values.size()) * DESCRIPTOR_ITEMS);
        EXPECT_EQ(Values(), c.Values);
        EXPECT_EQ(Slots(), c.Slots);
    }
    // Miles where the profile asks for them.
    Data.Profile.block.optionWord |= 0x40000000u;
    Page.itemCount = 0;
    Event.EventType = RACE_HELICOPTER;
    AddEventDescriptors(Page, Data, Event);
    // 11.5 km * 0.6214 is about 7.15 miles, shown with one decimal as 7.1.
    EXPECT_EQ(Values(), std::vector<std::string>{"7.1 mi"});
}

TEST_F(EventDescriptorsTest, SlotItemsStandOnTheGrid)
{
    // The label must be in the table before the line is added, as its text is looked up at that
    // moment.
    Label("DESCRIPTORDISTANCE");
    // Slot 3 is the second column's lower place, so both grid steps show in the positions.
    AddDistanceDescriptor(Page, 3, Data, Event);
    ASSERT_EQ(Page.itemCount, DESCRIPTOR_ITEMS);
    struct SCase
    {
        int32_t Kind;
        float X, Y, W, H;
    } const cases[] = {
        {MENU_ITEM_PICTURE, 216, 342, 0, 0}, // icon
        {MENU_ITEM_PICTURE, 258, 378, 0, 0}, // underline
        {MENU_ITEM_TEXT, 216, 376, 32, 12},  // label
        {MENU_ITEM_TEXT, 258, 356, 80, 20},  // value
    };
    for (int32_t i = 0; i < DESCRIPTOR_ITEMS; ++i)
    {
        SCOPED_TRACE(i);
        const SMenuItem& item = Page.items[i];
        EXPECT_EQ(item.kind, cases[i].Kind);
        // Items store fractions of a 1280 x 720 screen; multiplying back gives the pixel figures
        // in the table.
        EXPECT_FLOAT_EQ(item.x * 1280.0f, cases[i].X);
        EXPECT_FLOAT_EQ(item.y * 720.0f, cases[i].Y);
        EXPECT_FLOAT_EQ(item.width * 1280.0f, cases[i].W);
        EXPECT_FLOAT_EQ(item.height * 720.0f, cases[i].H);
        EXPECT_TRUE(item.visible);
        EXPECT_FALSE(item.selectable);
    }
    EXPECT_EQ(Page.items[0].normalFrame, 14);
    ASSERT_NE(Page.items[2].text, nullptr);
    EXPECT_STREQ(Page.items[2].text->Text, "DESCRIPTORDISTANCE");
    // The value is shared record 2 + slot on its buffer, right aligned.
    EXPECT_EQ(Page.items[3].text, &g_RoomMemberTexts[5]);
    EXPECT_EQ(g_RoomMemberTexts[5].Text, g_TextLineBuffers[5]);
    EXPECT_EQ(g_RoomMemberTexts[5].Alignment, 1);
    // A label the table lacks leaves the label without text; a slot
    // outside the grid adds nothing.
    AddDescriptorSlot(Page, 0, 12, "DESCRIPTORLAPS");
    // The slot call alone adds no value, so the page's last item here is the label.
    EXPECT_EQ(Page.items[Page.itemCount - 1].text, nullptr);
    const int32_t before = Page.itemCount;
    AddDistanceDescriptor(Page, 4, Data, Event);
    AddDistanceDescriptor(Page, -1, Data, Event);
    // Slots run from 0 to 3; 4 and -1 are the nearest numbers outside on either side.
    EXPECT_EQ(Page.itemCount, before);
}

TEST_F(EventDescriptorsTest, TimeTextIsHeldToAnHour)
{
    struct SCase
    {
        float Seconds;
        const char* Text;
    } const cases[] = {
        {83.456f, "01:23.45"}, {3600.5f, "59:59.99"},       {-5.0f, "00:00.00"},   {0.0f, "00:00.00"},
        {1e30f, "59:59.99"},   {std::nanf(""), "00:00.00"}, {59.999f, "00:59.99"}, {600.0f, "10:00.00"},
    };
    for (const SCase& c : cases)
    {
        char text[16];
        FormatDescriptorTime(text, sizeof text, c.Seconds);
        EXPECT_STREQ(text, c.Text) << c.Seconds;
    }
}

TEST_F(EventDescriptorsTest, MissingRacesDriversAndCarsLeaveEmptyValues)
{
    // Laps 0 of the first race.
    First.Laps = 0;
    // A race that exists but has 0 laps reads "NA", while a missing race leaves the value empty.
    AddLapsDescriptor(Page, Event);
    EXPECT_EQ(Values(), std::vector<std::string>{"NA"});

    // No first race: the race values stay empty, the distance counts the rest.
    Event.Races[0] = nullptr;
    Page.itemCount = 0;
    AddEventDescriptors(Page, Data, Event);
    // Only the second race is left to measure: 4.0 km, counted once for its zero laps.
    EXPECT_EQ(Values(), (std::vector<std::string>{"", "4.0 km", ""}));
    // Races[1] is still set, but a count of 0 keeps it from being read, so the distance is empty
    // too.
    Event.RaceCount = 0;
    Page.itemCount = 0;
    AddEventDescriptors(Page, Data, Event);
    EXPECT_EQ(Values(), (std::vector<std::string>{"", "", ""}));
}

TEST_F(EventDescriptorsTest, OpponentNameIsTextCutTo127)
{
    auto* driver = new SDriverInfo{};
    // Written through "%s" so that the name really holds percent signs. It must come out
    // unchanged, which it would not if the name were used as a format string.
    std::snprintf(driver->Name, sizeof driver->Name, "%s", "%n%s");
    ASSERT_TRUE(Data.Catalogue.Drivers.Insert(7, driver));
    Event.EventType = RACE_ONEONONE;
    Event.OpponentIndex = 7;
    AddOpponentDescriptor(Page, Data, Event);
    EXPECT_EQ(Values(), std::vector<std::string>{"%n%s"});
    const SMenuItem& value = Page.items[DESCRIPTOR_ITEMS - 1];
    EXPECT_FLOAT_EQ(value.y * 720.0f, 299.0f);
    EXPECT_TRUE(value.clip);
    EXPECT_FLOAT_EQ(value.clipRect[2], 0.0f);
    EXPECT_EQ(value.text->Alignment, 5);
    EXPECT_FLOAT_EQ(value.text->Factor, 0.8f);

    // The longest name the driver table holds is shown whole.
    std::memset(driver->Name, 'x', sizeof driver->Name - 1);
    driver->Name[sizeof driver->Name - 1] = 0;
    Page.itemCount = 0;
    AddOpponentDescriptor(Page, Data, Event);
    // The terminator takes one byte of the array, so the longest name is one character shorter
    // than its size.
    EXPECT_EQ(Values()[0], std::string(sizeof driver->Name - 1, 'x'));

    // An index the map lacks.
    Event.OpponentIndex = 99;
    Page.itemCount = 0;
    AddOpponentDescriptor(Page, Data, Event);
    EXPECT_EQ(Values(), std::vector<std::string>{""});
    // The opponent's car by its Index; one the catalogue lacks is empty.
    auto* car = new SCarInfo{};
    std::snprintf(car->FileName, sizeof car->FileName, "OWL.def");
    std::snprintf(car->CarName, sizeof car->CarName, "Owl %%s");
    car->Index = 50104;
    // Cars are keyed by file name while the event refers to them by Index, so the lookup has to
    // match the field and not the map key.
    ASSERT_TRUE(Data.Catalogue.Cars.Insert(CarKey(car->FileName), car));
    for (int32_t index : {50104, 50199})
    {
        Event.OpponentCarIndex = index;
        Page.itemCount = 0;
        AddCarDescriptor(Page, Data, Event);
        // The doubled percent sign above was stored as a single one, so the name shown is "Owl
        // %s".
        EXPECT_EQ(Values()[0], index == 50104 ? "Owl %s" : "");
    }
    // The next line of another kind is styled afresh.
    Page.itemCount = 0;
    AddRacersDescriptor(Page, Event);
    // Racers stand in slot 2, hence record 2 + 2 = 4. They use alignment 1 and full size, not the
    // opponent line's 5 and 0.8.
    EXPECT_EQ(g_RoomMemberTexts[4].Alignment, 1);
    EXPECT_FLOAT_EQ(g_RoomMemberTexts[4].Factor, 1.0f);
}
