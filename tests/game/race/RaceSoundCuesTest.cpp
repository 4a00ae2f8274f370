// The race's cues: made from the level's pool, moved, stopped; the crowd,
// roar and rain rules over counts the test gives.
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <vector>

#include "engine/kernel/Kernel.h"
#include "engine/world/CrowdManager.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelUpdate.h"
#include "game/level/SoundCue.h"
#include "game/vehicle/Vehicle.h"
#include "support/AllocationCounter.h"
#include "support/NullDeviceEngine.h"

namespace
{

// The crowd rules give their cues these fixed ids, and the tests find a cue in the level's pool by
// the same value. Changed on one side only, the lookups would return null.
constexpr uint32_t SMALL = 0x42421234, MEDIUM = 0x42421235, LARGE = 0x42421236, ROAR = 0x42421237;
// Ordered from the lightest rain to the heaviest, so an index here is also the step of the rain
// rule.
constexpr uint32_t RAIN[4] = {0x42421238, 0x42421239, 0x42421240, 0x42421241};

class RaceSoundCues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The race only borrows the game data and the race record; both are members of the fixture
        // and outlive each test body.
        Race.GameData = &Data;
        Data.Session.CurrentRace = &Info;
        Race.CreatePhysicsWorld();
        Race.CarCount = 1;
        Race.Vehicles = new CVehicle[1];
        Race.ViewedCar = 0;
        b2BodyDef def;
        def.type = b2_dynamicBody;
        // The car stands away from the origin so that a cue's offset from it differs from the
        // cue's own position.
        def.position.Set(10.0f, 20.0f);
        Car().Body = Race.PhysicsWorld->CreateBody(&def);
        // With a lap of 1000 m, a LineDistance of 960 is 96 % of the lap.
        Race.Level.RacingLineLength = 1000.0f;
    }
    void TearDown() override
    {
        Race.Exit();
        DeleteKernel();
    }
    CVehicle& Car() { return Race.Vehicles[0]; }
    SSoundCue* Cue(uint32_t id) { return Race.Level.SoundCues.FindAs<SSoundCue>(id); }
    // A stopped cue stays in the pool with its StopFlag set, so finding a record doesn't yet mean
    // that it plays. Tests of a rule's choice ask this rather than Cue.
    bool Live(uint32_t id)
    {
        const SSoundCue* cue = Cue(id);
        return cue && !cue->StopFlag;
    }
    void Crowd(int32_t n)
    {
        // The three values differ so that a mixed-up axis shows: a crowd cue must take its X from
        // the first and its Z from the third.
        const float p[3] = {1.0f, 2.0f, 3.0f};
        Race.ApplySoundCueRules(n, p);
    }

    CGameData Data;
    SRaceInfo Info{};
    CGameControl Race;
};

} // namespace

TEST_F(RaceSoundCues, ANewCueTakesTheDefaultsAndACalledAgainCueOnlyMoves)
{
    const float at[3] = {100.0f, 5.0f, 200.0f};
    SSoundCue* cue = Race.PlaySoundCue(at, 7, 12, 3.0f, 5.0f, 15.0f, 0.6f);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->X, 100.0f);
    EXPECT_EQ(cue->Z, 200.0f);
    EXPECT_EQ(cue->Sound, 12);
    EXPECT_EQ(cue->Height, 3.0f);
    // The call passes no distances, so 100 and 1000 are what a new record is given.
    EXPECT_EQ(cue->MinDistance, 100.0f);
    EXPECT_EQ(cue->MaxDistance, 1000.0f);
    EXPECT_EQ(cue->TargetVolume, 0.6f);
    // A new cue starts silent, and the volume passed to the call is only the target it is raised
    // to.
    EXPECT_EQ(cue->Volume, 0.0f);
    // The time is drawn between the two bounds passed, so only the range 5 to 15 can be checked.
    EXPECT_GE(cue->RandomTime, 5.0f);
    EXPECT_LE(cue->RandomTime, 15.0f);
    EXPECT_EQ(cue->StopFlag, 0);
    const float randomTime = cue->RandomTime;
    cue->Volume = 0.4f; // the level has raised it meanwhile

    // The camera moved: the same record, only its offset from the car and height.
    const float moved[3] = {130.0f, 0.0f, 260.0f};
    // Sound, random range and target volume differ from the first call on purpose: for an id
    // already in the pool they must be ignored, or a running cue would change its sound midway.
    EXPECT_EQ(Race.PlaySoundCue(moved, 7, 99, 8.0f, 1.0f, 2.0f, 0.1f), cue);
    // The car is at (10, 20), so the offsets become 130 - 10 = 120 and 260 - 20 = 240, while X and
    // Z keep the place where the cue began.
    EXPECT_EQ(cue->OffsetX, 130.0f - 10.0f);
    EXPECT_EQ(cue->OffsetZ, 260.0f - 20.0f);
    EXPECT_EQ(cue->Height, 8.0f);
    EXPECT_EQ(cue->X, 100.0f);
    EXPECT_EQ(cue->Sound, 12);
    EXPECT_EQ(cue->Volume, 0.4f);
    EXPECT_EQ(cue->TargetVolume, 0.6f);
    EXPECT_EQ(cue->RandomTime, randomTime);
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 1u);

    // No random range: never ends by itself.
    EXPECT_EQ(Race.PlaySoundCue(at, 8, 1, 0.0f, -1.0f, -1.0f, 1.0f)->RandomTime, -1.0f);
    // Stop marks; an unknown id is nothing.
    EXPECT_EQ(Race.StopSoundCue(7), cue);
    // Stopping leaves the record in the pool, which is why the pointer can still be read here.
    EXPECT_EQ(cue->StopFlag, 1);
    EXPECT_EQ(Race.StopSoundCue(1234), nullptr);
}

TEST_F(RaceSoundCues, AFullPoolStartsNoneAndCuesTakeNoMemory)
{
    const float at[3] = {};
    std::vector<SSoundCue*> cues;
    zvtest::allocs::Start();
    // Distinct ids are needed, because a repeated id would reuse its record and never fill the
    // pool.
    for (uint32_t id = 0; id < SOUND_CUE_POOL_SIZE; ++id)
        EXPECT_NE(Race.PlaySoundCue(at, 1000 + id, 0, 0.0f, -1.0f, -1.0f, 1.0f), nullptr);
    EXPECT_EQ(Race.PlaySoundCue(at, 5000, 0, 0.0f, -1.0f, -1.0f, 1.0f), nullptr);
    // 700 spectators call for the large cue, but no record is free. The rule has to cope with the
    // refused cue on each of the 100 frames, still without allocating.
    for (int frame = 0; frame < 100; ++frame)
        Crowd(700);
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), SOUND_CUE_POOL_SIZE);
    EXPECT_EQ(Cue(LARGE), nullptr);
}

TEST_F(RaceSoundCues, AGrowingCrowdStartsTheSmallCueAtFiftyAndTheMediumOneReplacesItAt250)
{
    for (int32_t n = 40; n < 50; ++n)
        Crowd(n);
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 0u);
    Crowd(50);
    SSoundCue* small = Cue(SMALL);
    ASSERT_NE(small, nullptr);
    // The rule may choose either of two sounds, so both are accepted.
    EXPECT_TRUE(small->Sound == 15 || small->Sound == 13) << small->Sound;
    EXPECT_EQ(small->TargetVolume, 0.85f);
    EXPECT_EQ(small->X, 1.0f);
    EXPECT_EQ(small->Z, 3.0f);
    for (int32_t n = 51; n < 250; ++n)
        Crowd(n);
    // The same pointer after 199 more calls shows that the rule keeps its cue instead of starting
    // it again each frame.
    EXPECT_EQ(Cue(SMALL), small);
    EXPECT_TRUE(Live(SMALL));
    EXPECT_EQ(Cue(MEDIUM), nullptr);
    for (int32_t n = 250; n <= 300; ++n)
        Crowd(n);
    EXPECT_EQ(small->StopFlag, 1); // the level fades it out
    ASSERT_TRUE(Live(MEDIUM));
    const SSoundCue* medium = Cue(MEDIUM);
    // Sound and volume are chosen as a pair: 16 goes with 0.45 and 17 with 0.65, never crossed.
    EXPECT_TRUE((medium->Sound == 16 && medium->TargetVolume == 0.45f) ||
                (medium->Sound == 17 && medium->TargetVolume == 0.65f));
    EXPECT_EQ(Cue(LARGE), nullptr);
}

TEST_F(RaceSoundCues, TheLargestCrowdAddsItsSecondCueAndACarnageTrackItsOwnSounds)
{
    // The count jumps straight to 600, so the large cue must not depend on the smaller ones having
    // played first.
    Crowd(600);
    ASSERT_TRUE(Live(LARGE));
    const SSoundCue* large = Cue(LARGE);
    EXPECT_TRUE((large->Sound == 12 && large->TargetVolume == 0.75f) ||
                (large->Sound == 14 && large->TargetVolume == 1.0f));
    // The second cue is found under one of two ids, and either will do.
    EXPECT_TRUE(Live(41) || Live(42));

    // A second race with neither car nor game data: the crowd rules must run without them.
    CGameControl carnage;
    carnage.Level.EnableDynamicCrowd = 1;
    const float p[3] = {};
    // One count for each crowd size, in rising order, so that all three cues are made.
    for (int32_t n : {60, 300, 700})
        carnage.ApplySoundCueRules(n, p);
    const SSoundCue* cue = carnage.Level.SoundCues.FindAs<SSoundCue>(LARGE);
    ASSERT_NE(cue, nullptr);
    EXPECT_TRUE(cue->Sound == 47 || cue->Sound == 48);
    EXPECT_EQ(cue->TargetVolume, 0.85f);
    EXPECT_FALSE(carnage.Level.SoundCues.Contains(41) || carnage.Level.SoundCues.Contains(42));
    // The record made at 300 is still in the pool after the step at 700, so its sound can be read
    // there.
    const int32_t medium = carnage.Level.SoundCues.FindAs<SSoundCue>(MEDIUM)->Sound;
    EXPECT_TRUE(medium == 45 || medium == 46);
}

TEST_F(RaceSoundCues, TheRoarNeedsABigCrowdTheEndsOfTheLapAndSpeed)
{
    struct Case
    {
        int32_t Crowd;
        float Distance; // of the 1000 m lap
        float Speed;    // km/h
        bool Carnage;
        bool Roar;
    };
    // The limits are strict: more than 500 spectators, more than 150 km/h, and past 95 % or before
    // 10 % of the lap. Hence 500, 150, 950 and 100 each fail by themselves. A carnage track has no
    // roar at all.
    const Case cases[] = {
        {501, 960.0f, 151.0f, false, true},  {501, 50.0f, 151.0f, false, true},
        {501, 2050.0f, 151.0f, false, true}, // the third lap's start
        {500, 960.0f, 151.0f, false, false}, {501, 500.0f, 151.0f, false, false},
        {501, 950.0f, 151.0f, false, false}, {501, 100.0f, 151.0f, false, false},
        {501, 960.0f, 150.0f, false, false}, {700, 960.0f, 200.0f, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.Crowd << " " << c.Distance << " " << c.Speed << " " << c.Carnage);
        // Without emptying the pool, a roar started by one case would still be live in the next.
        FreeSoundCues(Race.Level);
        Race.Level.EnableDynamicCrowd = c.Carnage;
        // The distance runs on over the laps: 2050 m on a 1000 m lap is 50 m into the third.
        Car().LineDistance = c.Distance;
        Car().Speed = c.Speed;
        Crowd(c.Crowd);
        EXPECT_EQ(Live(ROAR), c.Roar);
        if (c.Roar)
        {
            EXPECT_EQ(Cue(ROAR)->Sound, 43);
            EXPECT_EQ(Cue(ROAR)->TargetVolume, 1.0f);
        }
    }
}

TEST_F(RaceSoundCues, RainTurningIntoADownpourWalksTheFourCuesOneAtATime)
{
    const float p[3] = {};
    const int32_t sounds[4] = {2, 3, 0, 1};
    for (int32_t step = 0; step <= 100; ++step)
    {
        // Dividing whole steps avoids the error that adding 0.01 would build up, so step 80 gives
        // exactly 0.8f and the limits are met on the step itself.
        const float w = float(step) / 100.0f;
        Race.Level.RainIntensity = w;
        Race.ApplySoundCueRules(0, p);
        // The limits belong to the heavier cue: step 29 still wants cue 0, step 30 already wants
        // cue 1, and below 0.05 none is wanted.
        const int32_t want = w >= 0.8f ? 3 : w >= 0.5f ? 2 : w >= 0.3f ? 1 : w >= 0.05f ? 0 : -1;
        for (int32_t k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(testing::Message() << "w " << w << " cue " << k);
            // Checking all four cues on each step shows that the one before is stopped in the same
            // call that starts the next.
            EXPECT_EQ(Live(RAIN[k]), k == want);
            if (k == want)
            {
                EXPECT_EQ(Cue(RAIN[k])->Sound, sounds[k]);
                EXPECT_EQ(Cue(RAIN[k])->RandomTime, -1.0f);
                EXPECT_EQ(Cue(RAIN[k])->X, 10.0f); // at the viewed car
                EXPECT_EQ(Cue(RAIN[k])->Z, 20.0f);
            }
        }
    }
    // Back to dry: nothing rains on; without a race record no rain rule runs.
    Race.Level.RainIntensity = 0.0f;
    Race.ApplySoundCueRules(0, p);
    for (uint32_t id : RAIN)
        EXPECT_FALSE(Live(id));
    Data.Session.CurrentRace = nullptr;
    Race.Level.RainIntensity = 0.9f;
    // The downpour cue is still in the pool, stopped. With its record removed, Contains below can
    // be true only if the rule starts it anew.
    Race.Level.SoundCues.Remove(RAIN[3]);
    Race.ApplySoundCueRules(0, p);
    EXPECT_FALSE(Race.Level.SoundCues.Contains(RAIN[3]));
}

TEST_F(RaceSoundCues, TheLevelsThunderGoesThroughTheRacesCueOperation)
{
    // The level knows the race only through its interface, so the race is converted to that base
    // before the pointers are compared.
    ASSERT_EQ(Race.Level.OwnerRace, static_cast<ILevelRace*>(&Race));
    const float at[3] = {4.0f, 0.0f, 6.0f};
    // Equal bounds leave nothing to chance: the time must come out as exactly 3.
    SSoundCue* cue = Race.Level.OwnerRace->PlaySoundCue(at, 29, 29, 50.0f, 3.0f, 3.0f, 1.0f);
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(Cue(29), cue);
    EXPECT_EQ(cue->RandomTime, 3.0f);
    EXPECT_EQ(cue->Height, 50.0f);
}

TEST_F(RaceSoundCues, TheRulesCountTheCrowdDrawnOrOnACarnageTrackTheSpectatorsStanding)
{
    // Without an engine there is no crowd: nothing starts.
    Race.ApplySoundCueRules();
    EXPECT_EQ(Race.Level.SoundCues.GetCount(), 0u);

    zvtest::NullDeviceEngine engine;
    VELMOR::CCrowdManager* crowd = VELMOR::GetCrowdManager(engine.World);
    // The two counts fall in different bands, 300 in the medium and 60 in the small, so the cue
    // that starts tells which count was read.
    crowd->SpectatorCount = 300;
    crowd->AliveCount = 60;
    crowd->Centroid[0] = 40.0f;
    crowd->Centroid[2] = -25.0f;
    Race.ApplySoundCueRules();
    ASSERT_TRUE(Live(MEDIUM));
    EXPECT_EQ(Cue(MEDIUM)->X, 40.0f);
    EXPECT_EQ(Cue(MEDIUM)->Z, -25.0f);
    EXPECT_FALSE(Live(SMALL));

    Race.Level.EnableDynamicCrowd = 1; // 60 still standing
    // The count read drops from 300 to 60, so the same call starts the small cue, with a carnage
    // sound, and stops the medium one.
    Race.ApplySoundCueRules();
    ASSERT_TRUE(Live(SMALL));
    EXPECT_TRUE(Cue(SMALL)->Sound == 44 || Cue(SMALL)->Sound == 45);
    EXPECT_FALSE(Live(MEDIUM));
    // The counts were written by hand with no spectators behind them, so they go back to zero
    // before the engine is taken down.
    crowd->SpectatorCount = crowd->AliveCount = 0;
}
