// The career event overview of the sample's first event drawn with the
// sample's sprites, fonts and English texts on the GL device at 1280 x 720,
// read back and saved as a PNG in the test's output folder: the Harbour map,
// the descriptors and the Sparrow in the first car cell.
#include <cmath>
#include <string>

#include "SampleMenuGlStage.h"
#include "engine/kernel/HashName.h"
#include "game/menu/CareerEventOverview.h"

namespace
{

class CareerEventOverviewGl : public zvtest::SampleMenuGlStage
{
protected:
    CareerEventOverviewGl() : SampleMenuGlStage("career event overview") {}
    void SetUp() override
    {
        SampleMenuGlStage::SetUp();
        if (HasFatalFailure() || !Control)
            return;
        Control->careerEventOverviewMenu = &Page;
        Control->activeSlot = 0;
    }
    void ReleasePage() override
    {
        if (!Control)
            return;
        if (Page.loaded)
            Page.Unload();
        Page.UnloadPreviews();
        Control->careerEventOverviewMenu = nullptr;
        Control->stackDepth = 0;
        for (SMenuPage*& slot : Control->displaySlots)
            slot = nullptr;
    }

    void Steps(int count) { Settle(Page, count, 8); }
    std::string TextAt(float x, float y) const
    {
        for (int32_t i = 0; i < Page.itemCount; ++i)
        {
            const SMenuItem& item = Page.items[i];
            if (item.kind == MENU_ITEM_TEXT && std::abs(item.x * 1280.0f - x) < 0.01f &&
                std::abs(item.y * 720.0f - y) < 0.01f)
                return item.text && item.text->Text ? item.text->Text : "";
        }
        return "<none>";
    }

    SCareerEventOverviewMenu Page;
};

TEST_F(CareerEventOverviewGl, TheFirstEventShowsItsMapFactsAndTheSparrow)
{
    SEventProgress* first = Data->Profile.eventProgress.FindAs<SEventProgress>(HashName("G0_E1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->event, nullptr);
    Data->Session.CurrentEvent = first;
    Data->Session.SetEventTitle("1");
    ASSERT_TRUE(PushPage(Control, &Page, 1));
    Control->activeSlot = Control->displaySlots[0] == &Page ? 0 : 1;
    // The help of a standard event is now seen (the box page is not part
    // of this test).
    EXPECT_NE(Data->Profile.block.optionWord & 1u, 0u);
    Steps(400); // popped in, the pictures loaded and faded in

    EXPECT_EQ(TextAt(110, 302), "3");
    EXPECT_EQ(TextAt(110, 356), "6.3 km"); // 3 laps of 2.1 km
    EXPECT_EQ(TextAt(258, 302), "6");
    EXPECT_EQ(Data->Session.CurrentRace, first->event->Races[0]);
    ASSERT_NE(Data->Session.SelectedCar, nullptr);
    EXPECT_EQ(Data->Session.SelectedCar->car->Index, 50100);

    StageFrame(0xFF000000, "career_event_overview.png", [&] { Control->Draw(); });
    EXPECT_GT(Lit(355, 62, 570, 328), size_t(570 * 328 / 2)) << "the Harbour01 map";
    EXPECT_GT(Lit(548, 476, 156, 80), size_t(156 * 80 / 4)) << "the Sparrow in cell 0";
    EXPECT_EQ(Lit(716, 476, 156, 80), 0u) << "one car of class 0: cell 1 empty";
    EXPECT_GT(Lit(996, 92, 150, 24), 20u) << "the event's name";
    EXPECT_GT(Lit(0, 669, 310, 36), 100u) << "the garage button";
}

} // namespace
