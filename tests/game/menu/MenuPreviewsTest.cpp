// Preview pictures on real worker threads (run under ASan and UBSan): the
// busy flag serialises the loaders, a car load touches only the slots it was
// asked for, the large picture's livery, an unload during a load, and
// pictures that cannot be made.
#include "game/menu/MenuPreviews.h"

#include "../../engine/render/HgeTestLayer.h"
#include "MenuFixture.h"
#include "engine/kernel/Kernel.h"
#include "engine/render/HgeAnimation.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/Profile.h"
#include "support/TestSupport.h"
#include "tools/PictureWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using zvtest::HgeTestLayer;

namespace
{

// Builds a temporary graphics folder in which a picture's width tells which file it is, so the
// tests can see what a worker loaded by asking for the texture's width. Liveries 0 to 3 are 100 to
// 103 wide for the small picture and 200 to 203 for the large one.
class MenuPreviewsTest : public ::testing::Test
{
protected:
    MenuPreviewsTest() : Chdir(Folder.Path())
    {
        // Drops a kernel left by an earlier test, so the graphics path is set on a fresh one.
        DeleteKernel();
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Picture("Graphics/Interface/track_a.png", 570, 328);
        Picture("Graphics/Interface/track_b.png", 300, 200);
        Picture("Graphics/Interface/icon.png", 64, 64);
        for (int livery = 0; livery < 4; ++livery)
        {
            Picture("Graphics/Interface/Garage/SPARROW_" + std::to_string(livery) + ".png", 100 + livery, 80);
            Picture("Graphics/Interface/Garage/SPARROW_" + std::to_string(livery) + "_B.png", 200 + livery,
                    80);
        }
        // A file that exists but does not decode, as opposed to one that is absent; both failures
        // are tested.
        Folder.Write("Graphics/Interface/garbage.png", std::string("not a picture at all"));
        std::strcpy(Car.MiniatureName, "SPARROW");
        Entry.car = &Car;
        // Livery 2 makes the entry's own choice differ from the default livery 0: widths 102 and
        // 202 against 100 and 200.
        Entry.selectedLivery = 2;
    }
    ~MenuPreviewsTest() override { DeleteKernel(); }

    void Picture(const std::string& path, uint32_t w, uint32_t h)
    {
        Folder.Write(path, zvtools::WritePng(zvtools::SImage(w, h, {10, 200, 30, 255})));
    }
    // As a page polls: the done flag, then (for the checks on it) the busy
    // flag the worker clears last.
    void WaitForTrack(SMenuPage& page)
    {
        // Both conditions are needed: the done flag goes up before the busy flag comes down, so a
        // check on Busy right after the first one could still see it set.
        while (!page.previewsLoaded.load() || Layer.Hge->Busy.load())
            std::this_thread::yield();
    }
    void WaitForCars(SMenuPage& page)
    {
        // Polls the loading flag of the page rather than the loaded flag of a slot, because one
        // car load can serve several slots.
        while (page.carPreviewsLoading.load() || Layer.Hge->Busy.load())
            std::this_thread::yield();
    }
    // With true, HGE returns the width of the picture as loaded rather than that of the texture,
    // which may have been rounded up. No texture gives 0, which matches none of the pictures.
    int32_t PictureWidth(HTEXTURE tex) { return tex ? Layer.Hge->Texture_GetWidth(tex, true) : 0; }

    // The order of these members matters. The folder must exist before the change of directory
    // into it, and destruction runs in reverse: the render layer goes first, then the old
    // directory is restored, and only then is the folder removed.
    zvtest::TempDir Folder;
    zvtest::ScopedChdir Chdir;
    HgeTestLayer Layer;
    SCarInfo Car{};
    SGarageEntry Entry;
};

} // namespace

TEST_F(MenuPreviewsTest, TwoStartsBackToBackRunOneAfterTheOther)
{
    zvtest::SProbePage first, second;
    std::strcpy(first.previewNames[0], "track_a.png");
    std::strcpy(first.previewNames[1], "track_b.png");
    std::strcpy(first.previewNames[2], "icon.png");
    // Names 0 and 1 are loaded in any case, but the icon in slot 2 only on request. The second
    // page makes no request and has to end without one.
    first.previewIconRequested = true;
    std::strcpy(second.previewNames[0], "track_b.png");
    std::strcpy(second.previewNames[1], "track_a.png");

    first.LoadTrackPreviews();
    second.LoadTrackPreviews(); // waits for the first worker's busy flag
    // The first worker set its done flag before it let the second start.
    EXPECT_TRUE(first.previewsLoaded.load());
    EXPECT_FALSE(first.previewsLoading.load());
    WaitForTrack(second);
    ASSERT_TRUE(second.previewsLoaded.load());

    EXPECT_EQ(PictureWidth(first.previewTextures[0]), 570);
    EXPECT_EQ(PictureWidth(first.previewTextures[2]), 64);
    // The worker takes the request down once it has served it, so a later load does not fetch the
    // icon again unasked.
    EXPECT_FALSE(first.previewIconRequested.load());
    ASSERT_NE(first.previewSprites[2], nullptr);
    EXPECT_FLOAT_EQ(first.previewSprites[2]->Width, 64);
    // Track sprites have a fixed size of 570 by 328 whatever the file measures: this one shows
    // track_b.png, which is 300 by 200. The icon's sprite is 64 wide.
    EXPECT_FLOAT_EQ(first.previewSprites[1]->Width, 570);
    EXPECT_FLOAT_EQ(first.previewSprites[1]->Height, 328);
    EXPECT_FLOAT_EQ(first.previewSprites[0]->HotX, 0);
    EXPECT_EQ(PictureWidth(second.previewTextures[0]), 300);
    EXPECT_EQ(second.previewTextures[2], 0u); // no icon asked for
    EXPECT_EQ(second.previewSprites[2], nullptr);
    EXPECT_FALSE(Layer.Hge->Busy.load());

    const size_t live = Layer.Device.LiveTextures();
    first.UnloadPreviews();
    second.UnloadPreviews();
    // Five textures go: two tracks and the icon of the first page, two tracks of the second.
    EXPECT_EQ(Layer.Device.LiveTextures(), live - 5);
    EXPECT_EQ(first.previewSprites[0], nullptr);
}

TEST_F(MenuPreviewsTest, ACarLoadTouchesOnlyTheRequestedSlots)
{
    zvtest::SProbePage page;
    // A sprite on the stack, put in the slots that are not requested. If the loader replaced or
    // freed it there, the pointer checks or ASan would tell.
    HGE_Animation keep(0, 1, 0, 0, 0, 1, 1);
    for (int slot = 0; slot < 8; ++slot)
    {
        page.carPreviews[slot].entry = &Entry;
        page.carPreviews[slot].sprite = &keep;
        // Alternating flags catch a loader that sets them all as well as one that clears them all.
        page.carPreviews[slot].loaded = slot % 2 == 0;
    }
    page.carPreviews[8].entry = &Entry;
    page.carPreviews[8].requested = true;
    page.LoadCarPreviews();
    WaitForCars(page);
    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ(page.carPreviews[slot].sprite, &keep) << slot;
        EXPECT_EQ(page.carPreviews[slot].texture, 0u) << slot;
        EXPECT_EQ(page.carPreviews[slot].loaded.load(), slot % 2 == 0) << slot;
        // Takes the stack sprite out again before the page unloads, since the page must not
        // release an object it does not own.
        page.carPreviews[slot].sprite = nullptr;
    }
    EXPECT_TRUE(page.carPreviews[8].loaded.load());
    EXPECT_FALSE(page.carPreviews[8].requested.load());
    EXPECT_EQ(PictureWidth(page.carPreviews[8].texture), 202); // the entry's livery 2
    ASSERT_NE(page.carPreviews[8].sprite, nullptr);
    // The sprite of slot 8 is 592 by 296 although the file is 202 by 80: the size belongs to the
    // slot, not to the picture.
    EXPECT_FLOAT_EQ(page.carPreviews[8].sprite->Width, 592);
    EXPECT_FLOAT_EQ(page.carPreviews[8].sprite->Height, 296);

    // Small slots: 160 by 80, the entry's livery or 0 with the default livery.
    page.carPreviews[1].requested = true;
    // Asks for the default livery, so slot 1 loads the file of livery 0 (width 100) and not the
    // entry's livery 2 (width 102). Slot 8 would change from 202 to 200 if it were loaded again.
    page.carPreviewVariant = true;
    page.LoadCarPreviews();
    WaitForCars(page);
    EXPECT_EQ(PictureWidth(page.carPreviews[1].texture), 100);
    EXPECT_FLOAT_EQ(page.carPreviews[1].sprite->Width, 160);
    EXPECT_EQ(PictureWidth(page.carPreviews[8].texture), 202); // not asked again
    page.UnloadPreviews();
}

TEST_F(MenuPreviewsTest, TheLargePicturesLiveryTakesTheOverrideFirst)
{
    struct SCase
    {
        bool DefaultLivery;
        int32_t Override;
        int32_t Width; // 200 + the livery of the file loaded
    };
    // An override of -1 means none. Then the default flag picks livery 0 (200) and otherwise the
    // entry's livery 2 counts (202). An override of 3 gives 203 with either flag.
    const SCase cases[] = {{true, -1, 200}, {true, 3, 203}, {false, 3, 203}, {false, -1, 202}};
    for (const SCase& c : cases)
    {
        zvtest::SProbePage page;
        page.carPreviewVariant = c.DefaultLivery;
        page.carPreviewLivery = c.Override;
        page.carPreviews[8].entry = &Entry;
        page.carPreviews[8].requested = true;
        page.LoadCarPreviews();
        WaitForCars(page);
        EXPECT_EQ(PictureWidth(page.carPreviews[8].texture), c.Width) << c.DefaultLivery << " " << c.Override;
        page.UnloadPreviews();
    }
}

TEST_F(MenuPreviewsTest, AnUnloadDuringALoadWaitsForTheWorker)
{
    // Several rounds, because how far the worker has come when the unload arrives differs from run
    // to run.
    for (int round = 0; round < 5; ++round)
    {
        zvtest::SProbePage page;
        for (SCarPreviewSlot& slot : page.carPreviews)
        {
            slot.entry = &Entry;
            slot.requested = true;
        }
        // Counted before the load starts, so a texture the worker creates after the unload has
        // begun and nobody frees would show as a difference.
        const size_t live = Layer.Device.LiveTextures();
        page.LoadCarPreviews();
        page.UnloadPreviews(); // at once, while the worker is loading
        // Checked without one of the wait helpers: the unload itself may return only after the
        // worker has ended.
        EXPECT_FALSE(page.carPreviewsLoading.load());
        EXPECT_FALSE(Layer.Hge->Busy.load());
        for (const SCarPreviewSlot& slot : page.carPreviews)
        {
            EXPECT_EQ(slot.sprite, nullptr);
            EXPECT_EQ(slot.texture, 0u);
        }
        EXPECT_EQ(Layer.Device.LiveTextures(), live);
    }
    // A page destroyed while its worker runs waits for it too.
    {
        zvtest::SProbePage page;
        std::strcpy(page.previewNames[0], "track_a.png");
        // The page goes out of scope right after this call, while the worker may still be writing
        // to it. The destructor has to wait, or the worker would write to a dead object.
        page.LoadTrackPreviews();
    }
    EXPECT_FALSE(Layer.Hge->Busy.load());
}

TEST_F(MenuPreviewsTest, AMissingOrGarbagePictureLeavesABlankSpriteAndANormalEnd)
{
    zvtest::SProbePage page;
    std::strcpy(page.previewNames[0], "no_such_picture.png");
    std::strcpy(page.previewNames[1], "garbage.png"); // loaded last: its error stays
    page.LoadTrackPreviews();
    WaitForTrack(page);
    EXPECT_TRUE(page.previewsLoaded.load());
    EXPECT_STREQ(Layer.Hge->System_GetErrorMessage(), "Can't create texture");
    for (int i = 0; i < 2; ++i)
    {
        // A failed picture leaves texture 0, but the sprite is still made at its usual size, so
        // code that draws it needs no null check.
        EXPECT_EQ(page.previewTextures[i], 0u);
        ASSERT_NE(page.previewSprites[i], nullptr);
        EXPECT_FLOAT_EQ(page.previewSprites[i]->Width, 570);
    }
    // A car entry without a car record loads nothing and still ends.
    SGarageEntry noCar;
    page.carPreviews[0].entry = &noCar;
    page.carPreviews[0].requested = true;
    page.LoadCarPreviews();
    WaitForCars(page);
    // The loaded flag says that the attempt is over, not that there is a picture; the texture of 0
    // tells the difference. Without it a page polling the flag would wait for ever.
    EXPECT_TRUE(page.carPreviews[0].loaded.load());
    EXPECT_EQ(page.carPreviews[0].texture, 0u);
    EXPECT_NE(page.carPreviews[0].sprite, nullptr);
    EXPECT_FALSE(Layer.Hge->Busy.load());
    page.UnloadPreviews();
}
