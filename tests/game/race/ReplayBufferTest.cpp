#include "game/race/ReplayBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

constexpr float STEP = 1.0f / 120.0f;

SControlSample At(float time, float steer = 0.0f)
{
    SControlSample s;
    s.Time = time;
    s.Steer = steer;
    s.Throttle = 1.0f;
    return s;
}

// A live race of n steps, recorded from a rewind, then closed by the next one.
void Record(CReplayBuffer& buffer, int32_t steps)
{
    buffer.Rewind(true);
    for (int32_t i = 0; i < steps; ++i)
        buffer.Append(At(float(i) * STEP, float(i % 7) * 0.1f));
}

// A whole replay of n steps: the steer values the player's car receives.
std::vector<float> Replay(CReplayBuffer& buffer, int32_t steps)
{
    buffer.Rewind(false);
    std::vector<float> steer;
    for (int32_t i = 0; i < steps; ++i)
        steer.push_back(buffer.Seek(float(i) * STEP).Steer);
    return steer;
}

TEST(ReplayBufferTest, ALongRaceKeepsItsFirstSamplesAndTheLastHoldsTheCar)
{
    auto buffer = std::make_unique<CReplayBuffer>();
    Record(*buffer, 54005);
    EXPECT_EQ(buffer->GetPosition(), 53999);
    EXPECT_EQ(buffer->GetEnd(), 53999);
    buffer->Rewind(false);
    EXPECT_FLOAT_EQ(buffer->Item(53999).Time, -1.0f);

    const SControlSample& last = buffer->Seek(53998.0f * STEP);
    EXPECT_FALSE(buffer->IsEnded());
    EXPECT_FLOAT_EQ(last.Steer, float(53998 % 7) * 0.1f);
    const SControlSample& held = buffer->Seek(54004.0f * STEP);
    EXPECT_TRUE(buffer->IsEnded());
    EXPECT_EQ(&held, &buffer->Item(53998));
}

TEST(ReplayBufferTest, SeekTakesTheFirstSampleNotEarlierThanTheClock)
{
    CReplayBuffer buffer;
    buffer.Rewind(true);
    buffer.Append(At(0.0f, 0.1f));
    buffer.Append(At(0.5f, 0.2f)); // two samples at one time: the first drives
    buffer.Append(At(0.5f, 0.3f));
    buffer.Append(At(1.0f, 0.4f));
    buffer.Rewind(false);

    struct Case
    {
        float Time;
        float Steer;
        bool Ended;
    };
    const Case cases[] = {
        {0.0f, 0.1f, false}, {0.25f, 0.2f, false}, {0.5f, 0.2f, false}, {0.75f, 0.4f, false},
        {1.0f, 0.4f, false}, {5.0f, 0.4f, true},   {0.0f, 0.4f, true}, // position only moves forward
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(buffer.Seek(c.Time).Steer, c.Steer) << c.Time;
        EXPECT_EQ(buffer.IsEnded(), c.Ended) << c.Time;
    }
}

TEST(ReplayBufferTest, AnEmptyRecordingGivesAZeroSampleAndEnds)
{
    for (const bool recordedNothing : {false, true})
    {
        CReplayBuffer buffer;
        if (recordedNothing)
            Record(buffer, 0);
        buffer.Rewind(false);
        const SControlSample& s = buffer.Seek(0.0f);
        EXPECT_TRUE(buffer.IsEnded());
        EXPECT_FLOAT_EQ(s.Time, 0.0f);
        EXPECT_FLOAT_EQ(s.Throttle, 0.0f);
        EXPECT_FLOAT_EQ(s.Steer, 0.0f);
        EXPECT_EQ(s.ShiftUp, 0);
    }
}

TEST(ReplayBufferTest, ReplaysAndRestartsPlayTheSameRecording)
{
    CReplayBuffer buffer;
    Record(buffer, 600);
    const std::vector<float> first = Replay(buffer, 700);
    EXPECT_TRUE(buffer.IsEnded());
    // A replay restarted at its first step, before it passed a sample,
    // leaves sample 0 and the terminator where they were.
    buffer.Rewind(false);
    buffer.Append(At(0.0f, 0.9f)); // a replay never records
    buffer.Rewind(false);
    for (int replay = 0; replay < 3; ++replay)
        EXPECT_EQ(Replay(buffer, 700), first) << replay;
    EXPECT_FLOAT_EQ(buffer.Item(0).Steer, 0.0f);
    EXPECT_FLOAT_EQ(buffer.Item(600).Time, -1.0f);

    // A new live race records over the old one from index 0.
    buffer.Rewind(true);
    buffer.Append(At(0.0f, -0.5f));
    buffer.Rewind(false);
    EXPECT_FLOAT_EQ(buffer.Seek(0.0f).Steer, -0.5f);
    buffer.Seek(1.0f);
    EXPECT_TRUE(buffer.IsEnded());
}

} // namespace
