// The level's flash sprites: the photo gate's single flash and the ten
// camera flashes, from their start to the moment they hide again.
#include "game/level/FlashSprites.h"

#include "engine/world/ModelLoad.h"
#include "engine/world/ModelRecords.h"
#include "game/level/TrackFixture.h"

#include <gtest/gtest.h>

namespace
{

// Gives the level eleven hidden sprites loaded from a small model library in a temporary track
// folder. Tests start flashes with PlayOneShotEffect or PlayImpactEffect and then step them one
// frame at a time with UpdateFlashSprites.
class FlashSprites : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The library must be written before the first Sprite() call, which loads from it.
        Folder.Dir.Write("Graphics/Objects/Flash.mdl", zvtest::ObjectLibrary({"flash"}));
        Level.FlashSprite = Sprite();
        for (VELMOR::SModel*& sprite : Level.FlashSprites)
            sprite = Sprite();
    }
    VELMOR::SModel* Sprite()
    {
        VELMOR::SModel* model =
            VELMOR::LoadModel("flash", nullptr, NullDevice.World, "Graphics\\Objects\\Flash.mdl", nullptr);
        EXPECT_NE(model, nullptr);
        // Idle sprites are expected to be hidden, so each starts that way, and a later change of
        // the bit comes from the code under test.
        model->Word0 |= VELMOR::MODEL_WORD0_HIDDEN;
        return model;
    }
    static bool Hidden(const VELMOR::SModel* model) { return model->Word0 & VELMOR::MODEL_WORD0_HIDDEN; }
    static uint32_t Alpha(const VELMOR::SModel* model) { return model->Colour >> 24; }
    static const VELMOR::SMeshPart* FirstPart(VELMOR::SModel* model)
    {
        const VELMOR::SModelNode* root = VELMOR::GetModelRoot(model);
        return VELMOR::GetLevelPart(model, VELMOR::GetNodeMeshData(model, root), 0);
    }
    // The pass number sits in bits 7 to 14 of the part's Word1: pass 6 is stored there as 0x300.
    static uint32_t DrawPass(VELMOR::SModel* model) { return (FirstPart(model)->Word1 >> 7) & 0xFF; }

    // The level is declared last, so it is destroyed first, while the world its models were loaded
    // into still exists.
    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    CLevel Level;
    const float Position[3] = {10.0f, 2.0f, -4.0f};
};

TEST_F(FlashSprites, TheSingleFlashWaitsAFrameShowsThenHalvesUntilItHides)
{
    PlayOneShotEffect(Level, Position, 1);
    EXPECT_EQ(Level.FlashTimer, -100.0f);
    EXPECT_EQ(Level.FlashPlayed, 1);
    // Points into the sprite's live transform, so the later checks see any move without fetching
    // it again.
    const float* at = VELMOR::GetModelRoot(Level.FlashSprite)->Transform + VELMOR::NODE_TRANSLATION;
    EXPECT_EQ(at[0], 10.0f);
    EXPECT_EQ(at[2], -4.0f);
    // A second flash while this one runs is refused.
    const float elsewhere[3] = {0, 0, 0};
    // Were this accepted, the sprite would jump to the origin in the middle of its flash.
    PlayOneShotEffect(Level, elsewhere, 1);
    EXPECT_EQ(at[0], 10.0f);

    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimer, -1.0f);
    EXPECT_TRUE(Hidden(Level.FlashSprite));
    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimer, 1.0f);
    EXPECT_FALSE(Hidden(Level.FlashSprite));
    EXPECT_EQ(Alpha(Level.FlashSprite), 0xFFu);
    // Halving: 0.5, 0.25, ... 0.015625; 0.0078125 is the first under 0.01.
    float expected = 1.0f;
    // Halving is exact in floating point, so the timer can be compared without a tolerance. After
    // six frames it is 1/64 = 0.015625, still above the limit, and the alpha is down to about 4 of
    // 255.
    for (int frame = 1; frame <= 6; ++frame)
    {
        UpdateFlashSprites(Level);
        expected *= 0.5f;
        EXPECT_EQ(Level.FlashTimer, expected);
        EXPECT_FALSE(Hidden(Level.FlashSprite)) << frame;
        EXPECT_EQ(Level.FlashPlayed, 1);
    }
    EXPECT_LT(Alpha(Level.FlashSprite), 8u);
    // The seventh halving falls under 0.01, which hides the sprite and clears FlashPlayed in the
    // same frame.
    UpdateFlashSprites(Level);
    EXPECT_TRUE(Hidden(Level.FlashSprite));
    EXPECT_EQ(Level.FlashPlayed, 0);
    // Finished: the next flash starts.
    PlayOneShotEffect(Level, elsewhere, 2);
    EXPECT_EQ(Level.FlashPlayed, 1);
    EXPECT_EQ(at[0], 0.0f);
}

struct SDrawLevelCase
{
    int32_t DrawLevel;
    uint32_t Pass;
};

// Draw level 1 puts the sprite's part in pass 2, and levels 2 and 3 both put it in pass 6.
TEST_F(FlashSprites, AFlashIsDrawnOverTheUpperDeckOnlyForACarUpThere)
{
    for (const SDrawLevelCase& c : {SDrawLevelCase{1, 2}, SDrawLevelCase{2, 6}, SDrawLevelCase{3, 6}})
    {
        SCOPED_TRACE(c.DrawLevel);
        // No update runs between the cases, so the flag is cleared by hand; otherwise the second
        // start would be refused.
        Level.FlashPlayed = 0;
        PlayOneShotEffect(Level, Position, c.DrawLevel);
        EXPECT_EQ(DrawPass(Level.FlashSprite), c.Pass);
    }
}

TEST_F(FlashSprites, TenCameraFlashesAtOnceAndTheyShrinkUntilTheirSlotIsFree)
{
    // One call more than there are sprites: the eleventh finds no free slot and must leave the
    // running flashes as they are.
    for (int i = 0; i < 11; ++i)
        PlayImpactEffect(Level, Position, 1);
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
    {
        EXPECT_EQ(Level.FlashActive[i], 1);
        EXPECT_EQ(Level.FlashTimers[i], -100.0f);
    }
    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimers[0], -1.0f);
    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimers[0], 1.0f);
    EXPECT_FALSE(Hidden(Level.FlashSprites[0]));
    // A camera flash starts at an alpha of 0.4 * 255 = 102, where the single flash starts at 255.
    EXPECT_EQ(Alpha(Level.FlashSprites[0]), 102u);
    // 0.9, 0.8, ... 0.3 stay; 0.2 frees the slot.
    for (int frame = 1; frame <= 7; ++frame)
    {
        UpdateFlashSprites(Level);
        const float t = Level.FlashTimers[3];
        // The timer drops by 0.1 a frame. Unlike halving, this gathers rounding, hence the
        // tolerance.
        EXPECT_NEAR(t, 1.0f - 0.1f * float(frame), 1e-5f);
        const float* scale = VELMOR::GetModelRoot(Level.FlashSprites[3])->Transform + VELMOR::NODE_SCALE;
        // Only the first scale value shrinks with the timer: at 0.9 it is 0.47 * 0.9 = 0.423,
        // while the second stays at 1.
        EXPECT_NEAR(scale[0], (0.5f - 0.03f) * t, 1e-6f);
        EXPECT_EQ(scale[1], 1.0f);
        EXPECT_FALSE(Hidden(Level.FlashSprites[3]));
    }
    // The eighth step reaches 0.2, which sets the timer to 0, hides the sprite and frees its slot
    // for another flash.
    UpdateFlashSprites(Level);
    for (uint32_t i = 0; i < LEVEL_FLASH_SPRITES; ++i)
    {
        EXPECT_EQ(Level.FlashActive[i], 0);
        EXPECT_EQ(Level.FlashTimers[i], 0.0f);
        EXPECT_TRUE(Hidden(Level.FlashSprites[i]));
    }
    // An idle sprite stays at 0 and hidden.
    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimers[5], 0.0f);
    EXPECT_TRUE(Hidden(Level.FlashSprites[5]));
}

// A missing single sprite means its flash never counts as running. A missing camera sprite is
// passed over, so the flash goes to slot 1, and the update must step over the gaps too.
TEST_F(FlashSprites, SpritesThatWereNotMadeAreSkipped)
{
    Level.FlashSprite = nullptr;
    Level.FlashSprites[0] = nullptr;
    PlayOneShotEffect(Level, Position, 1);
    EXPECT_EQ(Level.FlashPlayed, 0);
    PlayImpactEffect(Level, Position, 1);
    EXPECT_EQ(Level.FlashActive[0], 0);
    EXPECT_EQ(Level.FlashActive[1], 1);
    UpdateFlashSprites(Level);
    EXPECT_EQ(Level.FlashTimers[1], -1.0f);
}

} // namespace
