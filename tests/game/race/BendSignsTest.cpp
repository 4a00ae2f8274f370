// The bend signs on the null device: a straight racing line along +z with
// its corner indicators, the 36 sign instances as the loader makes them,
// and the renderer's first view looking down on the track.
#include "RacePresentationFixture.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Render.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ProceduralModels.h"
#include "game/level/RacingLineAnalysis.h"
#include "game/level/TrackRecords.h"
#include "platform/audio/System.h"
#include "support/AllocationCounter.h"
#include "support/EffectsBank.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"

#include <cmath>
#include <memory>
#include <string>

namespace
{

// Samples lie one unit apart along z, so sample numbers, the car's LineDistance and z positions
// can be compared directly.
constexpr int32_t LINE_SAMPLES = 1000;

// Drives the sign update without running a race: a test adds indicators, places the car with At,
// steps with Frames, then reads the slots and sign models. A slot is taken on one frame, and its
// sign is placed and faded in on the following ones. Near the corner's end the slot is marked
// Seen, fades out until it is inactive, and gives up its instance on the next update.
class BendSigns : public zvtest::RacePresentation
{
protected:
    void SetUp() override
    {
        RacePresentation::SetUp();
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        CLevel& level = Race->Level;
        zvtest::MakeStraightRacingLine(level, LINE_SAMPLES);
        // Each kind owns three instances, so the 36 signs serve 12 kinds and kind k starts at
        // index 3 * k.
        for (VELMOR::SModel*& sign : Race->BendSigns)
        {
            sign = VELMOR::CreateSpriteModel(Engine->World, "Graphics\\Interface\\Benddx.dds", nullptr, 4,
                                             20.0f, 1.0f, 20.0f);
            ASSERT_NE(sign, nullptr);
        }
        Race->ClearBendSigns();
        MakeCars(1);
        Data->Profile.block.bendIndicators = 1;
        // The first view high above the track looking straight down at its middle.
        MainView = Engine->Render->CreateView(nullptr, 0);
        MainView->Camera.NearPlane = 3.0f;
        MainView->Camera.FarPlane = 5000.0f;
        LookAt(500.0f);
    }
    void TearDown() override
    {
        Engine.reset();
        RacePresentation::TearDown();
    }

    // A pitch of half pi points the view straight down, so z picks the stretch of track in view.
    void LookAt(float z, float height = 2000.0f)
    {
        MainView->Position[0] = 0.0f;
        MainView->Position[1] = height;
        MainView->Position[2] = z;
        MainView->Angles[0] = 1.5707963f;
        UpdateViewCamera(*MainView);
    }
    void LookAway() { LookAt(-100000.0f); }
    // The id is the count before insertion, so ids run from 0 in the order of the calls and the
    // fifth indicator has id 4.
    void AddIndicator(int32_t start, int32_t end, uint32_t kind)
    {
        const uint32_t id = Race->Level.CornerIndicators.GetCount();
        Race->Level.CornerIndicators.Insert(id, new SCornerIndicator{start, end, id, kind});
    }
    void At(float distance) { Car().LineDistance = distance; }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            Race->UpdateBendSigns();
    }
    CGameControl::SBendIndicatorSlot& Slot(int32_t i) { return Race->BendIndicatorSlots[i]; }
    int32_t ActiveSlots() const
    {
        int32_t n = 0;
        for (const CGameControl::SBendIndicatorSlot& s : Race->BendIndicatorSlots)
            n += s.Active;
        return n;
    }
    static bool Hidden(const VELMOR::SModel* m) { return m->Word0 & VELMOR::MODEL_WORD0_HIDDEN; }
    // The fade step shows as a material slot number packed into a word of the model's first mesh
    // part; shift and mask take it out.
    static uint32_t MaterialSlot(VELMOR::SModel* m)
    {
        VELMOR::SMeshLod* lod = VELMOR::GetNodeMeshData(m, VELMOR::GetModelRoot(m));
        VELMOR::SLongMeshPart* part = VELMOR::GetLongPart(VELMOR::GetLevelPart(m, lod, 0));
        return (part->LongWord >> VELMOR::PART_SLOT_SHIFT) & VELMOR::PART_SLOT_MASK;
    }
    // Alpha is the top byte. A sign at 0.75 has 0.75 * 255 = 191.25, cut to 191.
    static uint32_t Alpha(const VELMOR::SModel* m) { return m->Colour >> 24; }

    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    VELMOR::CRenderView* MainView = nullptr;
};

TEST_F(BendSigns, ASignIsTakenInTheWindowPlacedBetweenTheWallsAndFadesIn)
{
    AddIndicator(100, 300, 2);
    At(99.5f);
    Frames(1);
    EXPECT_EQ(ActiveSlots(), 0) << "before the window";
    At(104.9f);
    Frames(1);
    ASSERT_EQ(Slot(0).Active, 1);
    EXPECT_EQ(Slot(0).Instance, Race->BendSigns[6]) << "kind 2 owns instances 6 to 8";
    EXPECT_TRUE(Hidden(Slot(0).Instance)) << "placed on the next frame";

    // Fade-in values trunc(4 q 7) frame by frame, up to 7 at alpha 0.75.
    const uint32_t want[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7};
    // The values fit a step of 1/60 second: after 3 frames 4 * 3/60 * 7 = 1.4 gives 1, and after
    // 15 frames the full 7 is reached.
    for (uint32_t f = 0; f < std::size(want); ++f)
    {
        Frames(1);
        EXPECT_EQ(MaterialSlot(Slot(0).Instance), want[f]) << "frame " << f;
        EXPECT_EQ(Alpha(Slot(0).Instance), 191u);
    }
    const VELMOR::SModel* sign = Slot(0).Instance;
    EXPECT_FALSE(Hidden(sign));
    const float* m = VELMOR::GetNodeWorldMatrix(const_cast<VELMOR::SModel*>(sign),
                                                VELMOR::GetModelRoot(const_cast<VELMOR::SModel*>(sign)));
    ASSERT_NE(m, nullptr);
    // Elements 12 to 14 are the position: x = (-5 + 7) / 2 = 1 and z = 300 - 15 = 285.
    EXPECT_NEAR(m[12], 1.0f, 1e-4f) << "midway between the walls -5 and 7";
    EXPECT_NEAR(m[13], 5.0f, 1e-4f);
    EXPECT_NEAR(m[14], 285.0f, 1e-4f) << "15 samples before the end";
    EXPECT_NEAR(m[0], 15.0f, 1e-4f);
    EXPECT_NEAR(m[5], 0.0f, 1e-4f);
    EXPECT_NEAR(m[10], 15.0f, 1e-4f);
    EXPECT_EQ(ActiveSlots(), 1) << "one indicator never has two signs";
}

TEST_F(BendSigns, OutOfViewTheTimerWaitsAndNearTheEndTheSignFadesOut)
{
    AddIndicator(100, 300, 0);
    At(100.0f);
    // The view turns away before the first frame, so the slot is taken out of view and its fade-in
    // must not start.
    LookAway();
    Frames(10);
    EXPECT_EQ(Slot(0).Timer, 0.0f);
    EXPECT_EQ(MaterialSlot(Slot(0).Instance), 0u);
    LookAt(500.0f);
    Frames(20);
    At(284.0f); // 16 before the end: not yet
    Frames(1);
    EXPECT_EQ(Slot(0).Seen, 0);
    // The limit is inclusive: 300 - 285 = 15 starts the fade-out.
    At(285.0f);
    Frames(1);
    EXPECT_EQ(Slot(0).Seen, 1);
    // Fading out: trunc(7 u), alpha 0.75 u; inactive once u reaches 0.
    VELMOR::SModel* sign = Slot(0).Instance;
    // The frame that set Seen was already the first fade step, so 1 + 13 + 1 = 15 frames bring u
    // to 0, as many as the fade-in needs.
    Frames(13);
    EXPECT_EQ(Slot(0).Active, 1);
    EXPECT_LT(Alpha(sign), 191u);
    Frames(1);
    EXPECT_EQ(Slot(0).Active, 0);
    EXPECT_EQ(Alpha(sign), 0u);
    Frames(1);
    EXPECT_TRUE(Hidden(sign));
    EXPECT_EQ(Slot(0).Instance, nullptr);
}

TEST_F(BendSigns, WithTheOptionOffNoSignIsTakenButAShowingOneFinishes)
{
    AddIndicator(100, 300, 0);
    AddIndicator(290, 600, 1);
    At(100.0f);
    Frames(20);
    Data->Profile.block.bendIndicators = 0;
    // Here the first sign is 10 before its end and the second indicator's window opens. Twenty
    // frames cover the 15 of the fade-out and the one that hides the sign.
    At(290.0f);
    Frames(20);
    EXPECT_EQ(ActiveSlots(), 0) << "the first faded out, the second never came";
    for (VELMOR::SModel* sign : Race->BendSigns)
        EXPECT_TRUE(Hidden(sign));
}

TEST_F(BendSigns, NothingRunsWithTheModifierInReplaysForOtherDriversOrRaceTypes)
{
    AddIndicator(100, 300, 0);
    At(100.0f);
    struct Case
    {
        const char* Name;
        uint8_t Modifier, Replay;
        int32_t Driver, Type;
    };
    // Each case breaks one condition. The last check of the test takes a sign with the same
    // indicator and position, so the zeros are not due to the setup.
    const Case cases[] = {
        {"modifier", 1, 0, DRIVER_LOCAL, RACE_STANDARD},
        {"replay", 0, 1, DRIVER_LOCAL, RACE_STANDARD},
        {"computer", 0, 0, DRIVER_COMPUTER, RACE_STANDARD},
        {"helicopter", 0, 0, DRIVER_LOCAL, RACE_HELICOPTER},
        {"slalom", 0, 0, DRIVER_LOCAL, RACE_SLALOM},
        {"credits", 0, 0, DRIVER_LOCAL, RACE_CREDITS},
    };
    for (const Case& c : cases)
    {
        Race->HideBendIndicators = c.Modifier;
        Race->ReplayPlayback = c.Replay;
        Car().DriverKind = c.Driver;
        Data->Session.RaceType = c.Type;
        Frames(3);
        EXPECT_EQ(ActiveSlots(), 0) << c.Name;
    }
    Race->HideBendIndicators = 0;
    Race->ReplayPlayback = 0;
    Car().DriverKind = DRIVER_LOCAL;
    Data->Session.RaceType = RACE_CHECKPOINT;
    Car().FacingBackwards = 1;
    Frames(3);
    EXPECT_EQ(ActiveSlots(), 0) << "facing backwards";
    Car().FacingBackwards = 0;
    Frames(1);
    EXPECT_EQ(ActiveSlots(), 1);
}

TEST_F(BendSigns, AtMostFourShowAndAFifthWaitsForAFreeSlotWithinItsWindow)
{
    AddIndicator(100, 150, 0);
    for (uint32_t k = 1; k < 5; ++k)
        AddIndicator(100 + 10 * int32_t(k), 600, k);
    // At 130 the first indicator's end is still 20 ahead, so none of the four has begun to fade.
    for (float d : {100.0f, 110.0f, 120.0f, 130.0f})
    {
        At(d);
        Frames(1);
    }
    EXPECT_EQ(ActiveSlots(), 4);
    At(141.0f); // the fifth's window, the first's end 9 ahead: it fades out
    Frames(1);
    EXPECT_EQ(ActiveSlots(), 4);
    EXPECT_EQ(Slot(0).Seen, 1);
    // With the frame at 141 these make the 15 fade frames. The slot that ends is not refilled in
    // the same update, so the fifth sign comes one frame later, with 142 still in its window.
    At(142.0f);
    Frames(14);
    EXPECT_EQ(ActiveSlots(), 3);
    Frames(1);
    EXPECT_EQ(ActiveSlots(), 4);
    EXPECT_EQ(Slot(0).IndicatorId, 4u);
    EXPECT_EQ(Slot(0).Instance, Race->BendSigns[12]);
}

TEST_F(BendSigns, TrackFileKindsPastTheSignsShowNoneAndNoDirectionKeepsTheSignHidden)
{
    AddIndicator(100, 300, 6000); // a raw track-file code: no sign
    At(100.0f);
    Frames(3);
    EXPECT_EQ(ActiveSlots(), 0);

    AddIndicator(400, 600, 3);
    // Samples 585 and 586 at one place.
    Race->Level.RacingLineSamples[586].Position[2] = 585.0f;
    At(400.0f);
    Frames(5);
    ASSERT_EQ(ActiveSlots(), 1);
    EXPECT_TRUE(Hidden(Slot(0).Instance));
}

TEST_F(BendSigns, NoRacingLineSamplesPlaceNone)
{
    AddIndicator(0, 300, 0);
    Race->Level.RacingLineLength = 0.5f;
    At(0.2f);
    Frames(3);
    EXPECT_EQ(ActiveSlots(), 0);
}

TEST_F(BendSigns, TheDangerSignSoundsOnceWhenItIsTaken)
{
    zvtest::TempDir folder;
    zvtest::ScopedChdir chdir(folder.Path());
    Race->EffectsBank = zvtest::LoadTestEffectsBank(folder, 24);
    CSoundManagerPC* sounds = GetSoundManager();
    ASSERT_GE(Race->EffectsBank, 0);
    sounds->DefineSound(23, false, false, Race->EffectsBank, 1.0f, 100.0f);
    // The id holds the sound's number in the low 16 bits and the bank above them, hence the check
    // that the bank is not negative.
    SSoundRecord* danger = sounds->GetSound(23u | uint32_t(Race->EffectsBank) << 16);
    ASSERT_NE(danger, nullptr);

    AddIndicator(100, 300, 11);
    At(100.0f);
    Frames(1);
    ASSERT_EQ(Slot(0).Instance, Race->BendSigns[33]);
    bool playing = false;
    ASSERT_EQ(danger->Channel.IsPlaying(&playing), plat::audio::Result::Ok);
    EXPECT_TRUE(playing);
    float frequency = 0.0f;
    danger->Channel.GetFrequency(&frequency);
    EXPECT_FLOAT_EQ(frequency, 1.5f * 22050.0f);
    // The channel is kept for comparison, as a sound started again would be expected to get
    // another one.
    const plat::audio::Channel first = danger->Channel;
    At(102.0f);
    Frames(10);
    EXPECT_EQ(danger->Channel, first) << "played once";
    sounds->Release();
}

TEST_F(BendSigns, AFrameAllocatesNothing)
{
    for (int32_t k = 0; k < 12; ++k)
        AddIndicator(50 + 60 * k, 100 + 60 * k, uint32_t(k));
    At(0.0f);
    // One frame runs before counting starts, so allocations made once at the first update are left
    // out.
    Frames(1);
    zvtest::allocs::Start();
    // One unit a frame carries the car past all twelve corners, the last ending at 50 + 50 + 60 *
    // 11 = 760, so the count covers whole passes and not just idle frames.
    for (int32_t f = 0; f < 800; ++f)
    {
        At(float(f));
        Frames(1);
    }
    EXPECT_EQ(zvtest::allocs::Stop().Allocations, 0u);
}

} // namespace
