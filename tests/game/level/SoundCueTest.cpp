// The level's cue records: a fixed pool that the cue map draws from and the
// level's player gives back to, so that a cue started mid-race takes no memory.
#include "game/level/SoundCue.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/level/Level.h"
#include "game/level/LevelUpdate.h"
#include "support/AllocationCounter.h"

namespace
{

TEST(SoundCuePool, HandsOutEveryRecordOnceWithItsDefaultsAndTakesThemBack)
{
    CSoundCuePool pool;
    std::vector<SSoundCue*> taken;
    while (SSoundCue* cue = pool.Acquire())
    {
        for (SSoundCue* other : taken)
            ASSERT_NE(cue, other);
        cue->Sound = 9; // dirt the record for its next use
        cue->StopFlag = 1;
        taken.push_back(cue);
    }
    EXPECT_EQ(taken.size(), SOUND_CUE_POOL_SIZE);
    EXPECT_EQ(pool.GetFreeCount(), 0u);
    pool.Release(taken[5]);
    pool.Release(taken[5]); // already back: nothing
    SSoundCue foreign;
    pool.Release(&foreign); // of no pool: nothing
    pool.Release(nullptr);
    EXPECT_EQ(pool.GetFreeCount(), 1u);
    SSoundCue* again = pool.Acquire();
    EXPECT_EQ(again, taken[5]);
    EXPECT_EQ(again->Sound, 0);
    EXPECT_EQ(again->StopFlag, 0);
    EXPECT_FLOAT_EQ(again->TargetVolume, 1.0f);
    EXPECT_FLOAT_EQ(again->RandomTime, -1.0f);
    EXPECT_FLOAT_EQ(again->MinDistance, 20.0f);
    EXPECT_FLOAT_EQ(again->MaxDistance, 500.0f);
    EXPECT_EQ(pool.Acquire(), nullptr);
}

TEST(SoundCuePool, TheLevelsCuesTakeNoMemoryAndAFullPoolStartsNone)
{
    CLevel level;
    ASSERT_NE(NewSoundCue(level, 7), nullptr);
    EXPECT_EQ(NewSoundCue(level, 7), nullptr); // one cue an id
    EXPECT_EQ(level.SoundCuePool.GetFreeCount(), SOUND_CUE_POOL_SIZE - 1);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // A restart gives every record back and keeps the map's room.
        FreeSoundCues(level);
        EXPECT_EQ(level.SoundCues.GetCount(), 0u);
        EXPECT_EQ(level.SoundCuePool.GetFreeCount(), SOUND_CUE_POOL_SIZE);
        zvtest::allocs::Start();
        for (uint32_t id = 0; id < SOUND_CUE_POOL_SIZE; ++id)
            NewSoundCue(level, 1000 + 3 * id);
        const bool refused = NewSoundCue(level, 5) == nullptr;
        const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
        EXPECT_TRUE(refused);
        EXPECT_EQ(counted.Allocations, 0u);
        EXPECT_EQ(level.SoundCues.GetCount(), SOUND_CUE_POOL_SIZE);
        EXPECT_EQ(level.SoundCuePool.GetFreeCount(), 0u);
    }
    UnloadLevel(level);
    EXPECT_EQ(level.SoundCuePool.GetFreeCount(), SOUND_CUE_POOL_SIZE);
}

} // namespace
