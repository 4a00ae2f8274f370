// The career group and event pages drawn on the sample's new career with
// its sprites, group icons, fonts and English texts on the GL device at
// 1280 x 720, read back and saved as PNGs in the test's output folder: the
// six tiles (the first open, the others locked), then the first group's
// events (the first open, the locked ones reading "LOCKED").
#include <cstdlib>

#include "SampleMenuGlStage.h"
#include "game/data/CatalogueRecords.h"
#include "game/menu/CareerEventMenu.h"
#include "game/menu/CareerGroupMenu.h"
#include "game/menu/MenuSprites.h"

namespace
{

constexpr float STEP = 1.0f / 120.0f;

class CareerPagesGl : public zvtest::SampleMenuGlStage
{
protected:
    CareerPagesGl() : SampleMenuGlStage("career pages") {}
    void SetUp() override
    {
        SampleMenuGlStage::SetUp();
        if (HasFatalFailure() || !Control)
            return;
        ASSERT_EQ(Data->Profile.groupProgress.GetCount(), 6u);
        SMenuSprites& sprites = Control->sprites;
        MakeMenuSprites(sprites, SPRITES_LIST_ROWS);
        const char* big[6] = {};
        const char* small[6] = {};
        for (uint32_t i = 0; i < 6; ++i)
        {
            const SGroupInfo* group = Data->Profile.groupProgress.ValueAtAs<SGroupProgress>(i)->group;
            big[i] = group->GroupIconBig;
            small[i] = group->GroupIconSmall;
        }
        LoadGroupIcons(sprites, big, small, 6);
        Control->careerGroupMenu = &Group;
        Control->careerEventMenu = &Events;
    }
    void ReleasePage() override
    {
        if (!Control)
            return;
        ReleaseMenuSprites(Control->sprites, SPRITES_LIST_ROWS);
        ReleaseGroupIcons(Control->sprites);
        Control->careerGroupMenu = Control->careerEventMenu = nullptr;
        Control->moneyCountUpTimer = nullptr;
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
    }

    // The page alone on the stack and on screen, its pop-in and slide done.
    void Show(SMenuPage& page)
    {
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
        Control->activeSlot = 1;
        ASSERT_TRUE(PushPage(Control, &page, 1));
        Control->activeSlot = 0;
        for (int i = 0; i < 90; ++i)
            page.Update(STEP, true);
        ASSERT_FALSE(page.poppingIn);
    }
    void Frame(const char* png)
    {
        StageFrame(0xFF000000, png, [&] { Control->Draw(); });
    }
    // Lit and coloured (not grey) pixels in a rectangle of the last frame.
    void Count(float x, float y, float w, float h, size_t& lit, size_t& coloured) const
    {
        lit = coloured = 0;
        for (uint32_t py = uint32_t(y); py < uint32_t(y + h) && py < H; ++py)
            for (uint32_t px = uint32_t(x); px < uint32_t(x + w) && px < W; ++px)
            {
                const uint32_t c = At(float(px), float(py));
                const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                lit += (c & 0xFFFFFFu) != 0u;
                coloured += std::abs(int(r) - int(g)) > 8 || std::abs(int(g) - int(b)) > 8;
            }
    }

    SCareerGroupMenu Group;
    SCareerEventMenu Events;
};

TEST_F(CareerPagesGl, GroupPageShowsTheFirstTileOpenAndTheOthersLocked)
{
    Show(Group);
    Frame("career_groups.png");
    for (int i = 0; i < 6; ++i)
    {
        // The middle of the tile's picture, drawn from (164 + 166 i, 202).
        size_t lit = 0, coloured = 0;
        Count(164.0f + 166.0f * float(i) + 30.0f, 202.0f + 40.0f, 84.0f, 40.0f, lit, coloured);
        EXPECT_GT(lit, 84u * 40u / 2) << i;
        if (i == 0)
            EXPECT_GT(coloured, 84u * 40u / 2) << "the open group in its colour";
        else
            EXPECT_EQ(coloured, 0u) << i << " locked, in grey";
    }
    EXPECT_TRUE(Group.items[Group.firstRowItem + COLUMN_NUMBER1].visible);
    EXPECT_GT(Lit(164.0f + 70.0f, 401.0f, 70.0f, 24.0f), 10u) << "group 0's numbers";
    EXPECT_GT(Lit(1094, 22, 180, 24), 10u) << "the money line";
}

TEST_F(CareerPagesGl, EventPageListsTheFirstGroupsEvents)
{
    Data->Profile.block.currentGroup = 0;
    Show(Events);
    Frame("career_events.png");
    const SStringEntry* name = Events.items[CAREER_EVENT_FIRST_ROW_ITEM + EVENT_ROW_NAME].text;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->Text, "First Laps");
    EXPECT_GT(Lit(236, 234, 880, 36), 200u) << "row 0's strip at (236, 234)";
    EXPECT_GT(Lit(414, 237, 200, 30), 20u) << "row 0's name";
    int locked = 0;
    for (int k = 1; k < 4; ++k)
    {
        const SMenuItem& type =
            Events.items[CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS * k + EVENT_ROW_RACE_TYPE];
        if (Events.items[CAREER_EVENT_FIRST_ROW_ITEM + CAREER_EVENT_ROW_ITEMS * k].enabled)
            continue;
        ++locked;
        EXPECT_STREQ(type.text->Text, g_StringTable.FindAs<SStringEntry>(HashName("LOCKED"))->Text) << k;
        EXPECT_GT(Lit(914, 234.0f + 42.0f * float(k) + 12.0f, 200, 24), 5u) << k << " reads LOCKED";
    }
    EXPECT_GT(locked, 0);
    EXPECT_GT(Lit(1094, 22, 180, 24), 10u) << "the money line";
    EXPECT_GT(Lit(43, 60, 12, 12), 10u) << "the ornament at (43, 60)";
    EXPECT_EQ(Lit(236, 234.0f + 42.0f * 5.0f, 880, 36 * 4), 0u) << "no rows past the group's four events";
}

} // namespace
