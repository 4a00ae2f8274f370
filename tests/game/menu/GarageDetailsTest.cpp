// The garage's details: the livery swatches by the owned flags (whatever
// count the file holds), choosing a livery and the picture it asks for,
// the shop car's livery 0, the car's data lines in km/h and mph, and the title.
#include "GarageFixture.h"
#include "tools/PictureWriter.h"

#include <string>

namespace
{

// Steps the garage page over one owned SPARROW and compares its detail items with fixed strings,
// and calls the two text formatters directly. SetUp gives the preview pictures different widths,
// so the width of the loaded texture tells which livery was fetched. It also puts each livery's
// number in the low byte of its colours, which lets Swatches() read the livery back from an item.
// The swatch tests set the garage entry with Own() first, then call Open(), then change items and
// step.
class GarageDetailsTest : public zvtest::GarageFixture
{
protected:
    void SetUp() override
    {
        // Has to run first: it creates the game data that Car() and Record() write to.
        GarageFixture::SetUp();
        // Each picture's width names its livery.
        for (int livery : {0, 1, 2, 3})
            Picture("Graphics/Interface/Garage/SPARROW_" + std::to_string(livery) + "_B.png", 200 + livery);
        // A width outside 200 to 203 keeps the shop car's picture apart from the Sparrow's.
        Picture("Graphics/Interface/Garage/FORSALE_0_B.png", 300);
        Sparrow = Car("SPARROW", GARAGE_DEFAULT_CAR, 0, -1, true);
        for (int l = 0; l < 4; ++l)
        {
            // Only the low byte changes, from 0x20 to 0x23, so the colours stay almost alike while
            // the livery can be told from them.
            Sparrow->FirstColor[l] = 0xD02020 + l;
            Sparrow->SecondColor[l] = 0x2050D0 + l;
        }
        Record(4) = {0, 0, 0, 0, GARAGE_DEFAULT_CAR, 0};
    }
    void Picture(const std::string& path, uint32_t w)
    {
        Folder.Write(path, zvtools::WritePng(zvtools::SImage(w, 8, {10, 200, 30, 255})));
    }
    void Own(std::initializer_list<int> liveries, int current, int recordedCount)
    {
        // The entry exists because SetUp adds the Sparrow as owned; the pointer is used without a
        // null check.
        SGarageEntry* e = Entry(GARAGE_DEFAULT_CAR);
        // Clears flags left by an earlier call, as one test calls this once per case.
        for (uint8_t& flag : e->liveries)
            flag = 0;
        for (int l : liveries)
            e->liveries[l] = 1;
        e->selectedLivery = current;
        e->liveryCount = recordedCount;
    }
    SMenuItem& Swatch(int slot, int layer)
    {
        // Each slot takes GARAGE_SWATCH_LAYERS items in a row, so layer 1 of slot 2 lies two whole
        // slots plus one item after the first swatch item.
        return Item(GARAGE_ITEM_SWATCH0 + GARAGE_SWATCH_LAYERS * slot + layer);
    }
    // The shown swatches' x in virtual pixels, left to right, with the
    // livery of their first colour and their pressed state.
    std::string Swatches()
    {
        std::string out;
        // Slot 0 is the rightmost swatch, so counting down gives the order from left to right.
        for (int slot = GARAGE_SWATCH_SLOTS - 1; slot >= 0; --slot)
        {
            if (!Swatch(slot, 0).visible)
                continue;
            const int x = int(Swatch(slot, 0).x * 1280.0f + 0.5f);
            // Component 2 is the colour's low byte as a fraction. For livery 2 it is 0x22 / 255,
            // which scales back to 34, and 34 - 32 gives 2. Adding 0.5 rounds, so a float slightly
            // too small does not drop to the livery below.
            const int livery = int(Swatch(slot, 1).downColour[2] * 255.0f + 0.5f) - 0x20;
            out += std::to_string(x) + ":" + std::to_string(livery) + (Swatch(slot, 0).down ? "* " : " ");
            EXPECT_TRUE(Swatch(slot, 1).visible && Swatch(slot, 2).visible);
            EXPECT_FALSE(Swatch(slot, 3).visible);
        }
        return out;
    }
    int LargeWidth()
    {
        const SCarPreviewSlot& s = Page.carPreviews[MENU_CAR_PREVIEW_LARGE];
        // Passing true asks for the picture's own width, not that of a texture padded to a larger
        // size. 0 means that no picture is loaded.
        return s.loaded && s.texture ? Layer.Hge->Texture_GetWidth(s.texture, true) : 0;
    }
    SCarInfo* Sparrow = nullptr;
};

TEST_F(GarageDetailsTest, SwatchesFollowTheOwnedFlagsFromLeftToRight)
{
    struct SCase
    {
        std::initializer_list<int> Owned;
        int Current, RecordedCount;
        const char* Shown;
    };
    // The recorded count comes from the file: the flags decide.
    const SCase cases[] = {{{0, 1, 2}, 1, 3, "562:0 588:1* 614:2 "},
                           {{0, 3}, 0, 2, "588:0* 614:3 "},
                           {{0, 3}, 3, 200, "588:0 614:3* "},
                           {{2}, 2, -5, "614:2* "}};
    // With 0, 1 and 2 owned, livery 2 takes slot 0 at x 614 and the lower ones follow 26 pixels
    // apart, at 588 and 562. The recorded counts 200 and -5 must change nothing.
    for (const SCase& c : cases)
    {
        Own(c.Owned, c.Current, c.RecordedCount);
        Open();
        EXPECT_EQ(Swatches(), c.Shown);
        // Leaves the page so that the next case enters it afresh with its own flags.
        Page.Unload();
    }
}

TEST_F(GarageDetailsTest, ChoosingASwatchMakesItsLiveryCurrentAndAsksForItsPicture)
{
    Own({0, 3}, 0, 2);
    Open();
    Run(2);
    EXPECT_EQ(LargeWidth(), 200); // SPARROW_0_B
    EXPECT_TRUE(Item(GARAGE_ITEM_PICTURE).visible);
    EXPECT_TRUE(Item(GARAGE_ITEM_TITLE).visible);

    // The current livery's swatch toggled off: nothing changes.
    Swatch(1, 0).down = false;
    // Livery 0 is in slot 1 here because the higher livery 3 takes slot 0. The step has to put the
    // toggle down again, or no swatch would show the current livery.
    Run(1);
    EXPECT_EQ(Entry(GARAGE_DEFAULT_CAR)->selectedLivery, 0);
    EXPECT_TRUE(Swatch(1, 0).down);
    EXPECT_EQ(LargeWidth(), 200);

    Toggle(GARAGE_ITEM_SWATCH0); // slot 0 at x 614: livery 3
    EXPECT_EQ(Entry(GARAGE_DEFAULT_CAR)->selectedLivery, 3);
    EXPECT_EQ(Swatches(), "588:0 614:3* ");
    Run(1);
    EXPECT_EQ(LargeWidth(), 203); // SPARROW_3_B
    // Component 3 is the opacity. It is read just after the new picture arrives, while there is
    // still room for it to rise.
    const float before = Item(GARAGE_ITEM_PICTURE).downColour[3];
    Run(10);
    EXPECT_GT(Item(GARAGE_ITEM_PICTURE).downColour[3], before); // fading in
}

TEST_F(GarageDetailsTest, TheShopShowsNoSwatchesAndLiveryZero)
{
    // The Sparrow's current livery is 3, so the 0 expected below cannot come from its garage
    // entry.
    Own({0, 3}, 3, 2);
    Car("FORSALE", 200, 0, 100, false);
    Shop();
    Record(5) = {0, 0, 0, 0, 200, 0};
    Open();
    Toggle(GARAGE_ITEM_SHOP_TAB);
    Run(2);
    EXPECT_EQ(Swatches(), "");
    EXPECT_EQ(LargeWidth(), 300);
    // A car on sale has no garage entry of its own, so the page describes it with an entry that it
    // holds itself.
    EXPECT_EQ(Page.shopPreviewEntry.car->Index, 200);
    EXPECT_EQ(Page.shopPreviewEntry.selectedLivery, 0);
    EXPECT_EQ(std::string(g_GarageTitleText.Text), "STRATO\nFORSALE");
}

TEST_F(GarageDetailsTest, SpecLinesInKilometresAndMiles)
{
    SCarInfo car{};
    car.TopSpeed = 300;
    car.Acceleration = 4.0f;
    car.Weight = 1250;
    car.EngineSize = 2998;
    car.GearCount = 6;
    car.Year = 1998;
    struct SCase
    {
        int Line;
        bool Miles;
        const char* Text;
    };
    const SCase cases[] = {{0, false, "L"},
                           {1, false, "L 300 Kmh"},
                           {1, true, "L 186 Mph"},
                           {2, false, "L 0-100 Kmh 4.0 s"},
                           {2, true, "L 0-60 Mph 3.8 s"},
                           {3, true, "L 1250 Kg"},
                           {4, false, "L 2998 cc"},
                           {5, false, "L 6"},
                           {6, true, "L 1998"}};
    for (const SCase& c : cases)
    {
        char text[GARAGE_SPEC_SIZE];
        FormatGarageSpecLine(text, sizeof text, c.Line, "L", car, c.Miles);
        EXPECT_STREQ(text, c.Text) << c.Line << c.Miles;
    }
    // A label of any length is cut to the line's buffer.
    const std::string label(200, 'x');
    char text[GARAGE_SPEC_SIZE];
    FormatGarageSpecLine(text, sizeof text, 1, label.c_str(), car, false);
    // One byte of the buffer is kept for the terminator, and the value is lost once the label
    // fills the rest.
    EXPECT_EQ(std::string(text), label.substr(0, GARAGE_SPEC_SIZE - 1));

    // Through the page, with the miles option bit.
    Data->Profile.block.optionWord |= 1u << 30;
    Sparrow->TopSpeed = 300;
    Sparrow->Acceleration = 4.0f;
    Open();
    Run(2);
    // Texts count from 0 and label ids from 1, so text 1 carries GARAGESP2. The label reads like
    // its id because the fixture stores each id as its own text.
    EXPECT_STREQ(g_GarageSpecTexts[1].Text, "GARAGESP2 186 Mph");
    EXPECT_STREQ(g_GarageSpecTexts[2].Text, "GARAGESP3 0-60 Mph 3.8 s");
}

TEST_F(GarageDetailsTest, TheTitleUpperCasesAsciiAndTheFirstAccentOnly)
{
    SCarInfo car{};
    // A hex escape takes in every hex digit that follows it. The r and l end it here, but a letter
    // from a to f in that place would become part of the number.
    std::snprintf(car.BrandName, sizeof car.BrandName, "a\xE9ro-v\xE9lo \xFF");
    std::snprintf(car.CarName, sizeof car.CarName, "Name");
    char title[128];
    FormatGarageTitle(title, sizeof title, car);
    EXPECT_STREQ(title, "A\xC9RO-V\xE9LO \xFF\nName");

    // Two names of 63 bytes fit the 128 bytes; a smaller buffer cuts.
    std::memset(car.BrandName, 'b', 63);
    // memset writes no terminator. With it, the title needs 63 + 1 + 63 + 1 = 128 bytes, which is
    // exactly the size of title.
    car.BrandName[63] = 0;
    std::memset(car.CarName, 'n', 63);
    car.CarName[63] = 0;
    FormatGarageTitle(title, sizeof title, car);
    EXPECT_EQ(std::string(title), std::string(63, 'B') + "\n" + std::string(63, 'n'));
    char small[10];
    FormatGarageTitle(small, sizeof small, car);
    EXPECT_EQ(std::string(small), std::string(9, 'B'));
}

} // namespace
