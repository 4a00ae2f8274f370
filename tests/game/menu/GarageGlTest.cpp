// The garage page on the GL device at 1280 x 720 over the sample content
// (its catalogue, a new profile that owns both liveries of the Sparrow, the
// texts, fonts, atlases and pictures), read back and saved as PNGs in the
// test's output folder: the Sparrow's picture in its first livery, then in
// its second after its swatch is chosen.
#include "SampleMenuGlStage.h"
#include "game/menu/GarageMenu.h"

namespace
{

constexpr int32_t SPARROW = 50100;

class GarageGl : public zvtest::SampleMenuGlStage
{
protected:
    GarageGl() : SampleMenuGlStage("garage") {}
    void SetUp() override
    {
        SampleMenuGlStage::SetUp();
        if (HasFailure())
            return;
        SGarageEntry* sparrow = Data->ProfileManager.FindGarageEntry(SPARROW);
        ASSERT_NE(sparrow, nullptr);
        sparrow->liveries[1] = 1; // the prize livery won
        sparrow->liveryCount = 2;
        sparrow->selectedLivery = 0;
        Data->Profile.block.selection[GARAGE_RECORD_GARAGE].carIndex = SPARROW;
    }
    void ReleasePage() override { Page.reset(); }
    void Settle(int steps) { SampleMenuGlStage::Settle(*Page, steps, 8); }
    // Pixels of the rectangle within a few steps of a colour.
    size_t Near(uint32_t rgb, float x, float y, float w, float h) const
    {
        size_t n = 0;
        for (float py = y; py < y + h; ++py)
            for (float px = x; px < x + w; ++px)
            {
                const uint32_t c = At(px, py);
                bool close = true;
                for (int shift : {16, 8, 0})
                {
                    const int d = int(c >> shift & 0xFF) - int(rgb >> shift & 0xFF);
                    close = close && d > -24 && d < 24;
                }
                n += close;
            }
        return n;
    }

    std::unique_ptr<SGarageMenu> Page;
};

TEST_F(GarageGl, TheSparrowInBothLiveriesAndItsSwatches)
{
    ASSERT_NE(Hge, nullptr);
    Page = std::make_unique<SGarageMenu>();
    Page->Enter(1);
    Control->displaySlots[0] = Page.get();
    Control->activeSlot = 0;
    Settle(300);
    if (HasFatalFailure())
        return;
    StageFrame(0xFF000000, "garage_livery0.png", [&] { Control->Draw(); });
    EXPECT_GT(Near(0xD02020, 64, 100, 592, 296), 2000u) << "the body in the first livery's red";
    EXPECT_LT(Near(0x2050D0, 64, 100, 592, 296), 200u);
    // The two swatches, each in its livery's two colours: livery 0 at x 588
    // red and white, livery 1 at x 614 blue (and near-black); nothing
    // further left.
    EXPECT_GT(Near(0xD02020, 588, 400, 22, 22), 40u);
    EXPECT_GT(Near(0xFFFFFF, 588, 400, 22, 22), 40u);
    EXPECT_GT(Near(0x2050D0, 614, 400, 22, 22), 40u);
    EXPECT_EQ(Near(0xD02020, 614, 400, 22, 22), 0u);
    EXPECT_EQ(Lit(540, 400, 44, 22), 0u);

    Page->items[GARAGE_ITEM_SWATCH0].down = true; // slot 0, at x 614
    Settle(300);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Data->ProfileManager.FindGarageEntry(SPARROW)->selectedLivery, 1);
    StageFrame(0xFF000000, "garage_livery1.png", [&] { Control->Draw(); });
    EXPECT_GT(Near(0x2050D0, 64, 100, 592, 296), 2000u) << "the body in the second livery's blue";
    EXPECT_LT(Near(0xD02020, 64, 100, 592, 296), 200u);
}

} // namespace
