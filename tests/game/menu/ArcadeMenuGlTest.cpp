// The arcade page on the GL device at 1280 x 720 over the sample content (its
// catalogue, a new profile, the texts, fonts, atlases and pictures), read
// back and saved as a PNG in the test's output folder.
#include "SampleMenuGlStage.h"
#include "game/menu/ArcadeMenu.h"

namespace
{

class ArcadeMenuGl : public zvtest::SampleMenuGlStage
{
protected:
    ArcadeMenuGl() : SampleMenuGlStage("arcade") {}
    void ReleasePage() override { Page.reset(); }
    // Steps the page until its pop-in is over and its pictures are in.
    void Settle() { SampleMenuGlStage::Settle(*Page, 120, 2); }
    // Pixels of the rectangle in the red of the Sparrow's first livery.
    size_t Red(float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
            {
                const uint32_t c = At(px, py);
                n += (c >> 16 & 0xFF) > 0xA0 && (c >> 8 & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
            }
        return n;
    }

    std::unique_ptr<SArcadeMenu> Page;
};

} // namespace

TEST_F(ArcadeMenuGl, TheFirstVisitShowsHarbourItsFirstRaceAndTheSparrow)
{
    ASSERT_NE(Hge, nullptr);
    Page = std::make_unique<SArcadeMenu>();
    Page->pageMode = ARCADE_MODE_ARCADE;
    Page->Enter(1);
    Control->displaySlots[0] = Page.get();
    Control->activeSlot = 0;
    Settle();
    if (HasFatalFailure())
        return;
    StageFrame(0xFF000000, "arcade.png", [&] { Control->Draw(); });

    // The sample has no city 5: the first city with an arcade race.
    const SArcadeSelection& sel = Data->Profile.block.selection[ARCADE_MODE_ARCADE];
    EXPECT_EQ(sel.city, 0);
    EXPECT_STREQ(Page->items[ARCADE_ITEM_CITY_NAME].text->Text, "Harbour");
    EXPECT_STREQ(Page->items[ARCADE_ITEM_ROW0].text->Text, "Harbour Loop");
    ASSERT_NE(Data->Session.SelectedCar, nullptr);
    EXPECT_EQ(Data->Session.SelectedCar->car->Index, 50100);

    // The chosen row is drawn in its down frame, the empty row below in its normal one.
    EXPECT_TRUE(Page->items[ARCADE_ITEM_ROW0].down);
    EXPECT_NE(At(300, 170), At(300, 206));
    // The class tabs, the buttons and the race information are drawn.
    EXPECT_GT(Lit(642, 418, 96, 32), 96u * 16);
    EXPECT_GT(Lit(1050, 669, 230, 36), 230u * 18);
    EXPECT_GT(Lit(0, 13, 140, 36), 140u * 18);
    EXPECT_GT(Lit(480, 200, 152, 22), 10u); // the lap length

    // The pictures: the map over the whole preview, the car in cell 0 and
    // large, in its first livery's red.
    EXPECT_GT(Lit(642, 62, 570, 328), 570u * 300);
    EXPECT_GT(Red(548, 476, 160, 80), 1000u);
    EXPECT_GT(Red(62, 460, 397, 198), 10000u);
}
