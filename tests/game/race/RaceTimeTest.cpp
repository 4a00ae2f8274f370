// The race's time helpers and the gap readout at a checkpoint.
#include "game/race/RaceTime.h"

#include <cmath>
#include <limits>

#include "ScoreFixture.h"

namespace
{

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();

TEST(RaceTime, SplitsIntoMinutesSecondsAndHundredthsUpToAnHour)
{
    struct Case
    {
        float Time;
        int32_t Minutes, Seconds;
        float Hundredths;
    };
    const Case cases[] = {
        {75.456f, 1, 15, 45.6f},
        {59.5f, 0, 59, 50.0f},
        {0.0f, 0, 0, 0.0f},
        {3599.5f, 59, 59, 50.0f},
        {3600.0f, 59, 59, 99.0f},
        {1.0e9f, 59, 59, 99.0f},
        // Nothing sensible to show: 00:00.00.
        {-0.25f, 0, 0, 0.0f},
        {-4000.0f, 0, 0, 0.0f},
        {NOT_A_NUMBER, 0, 0, 0.0f},
        {INFINITE, 0, 0, 0.0f},
        {-INFINITE, 0, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        int32_t minutes = -1, seconds = -1;
        float hundredths = -1.0f;
        SplitRaceTime(c.Time, &minutes, &seconds, &hundredths);
        EXPECT_EQ(minutes, c.Minutes) << c.Time;
        EXPECT_EQ(seconds, c.Seconds) << c.Time;
        EXPECT_NEAR(hundredths, c.Hundredths, 0.01f) << c.Time;
    }
    // Printed as the display does: the hundredths truncated.
    int32_t minutes = 0, seconds = 0;
    float hundredths = 0.0f;
    SplitRaceTime(75.456f, &minutes, &seconds, &hundredths);
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d.%.2d", minutes, seconds, int32_t(hundredths));
    EXPECT_STREQ(text, "01:15.45");
}

TEST(RaceTime, ComparesToTheHundredth)
{
    struct Case
    {
        float A, B;
        int32_t Result;
    };
    const Case cases[] = {
        {12.345f, 12.349f, 0}, {12.34f, 12.35f, -1},    {12.35f, 12.34f, 1},
        {0.0f, 0.0f, 0},       {0.0f, 0.01f, -1},       {1.0e30f, 1.0f, 1},
        {-1.0e30f, 1.0f, -1},  {NOT_A_NUMBER, 1.0f, 0}, {1.0f, NOT_A_NUMBER, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareRaceTimes(c.A, c.B), c.Result) << c.A << " against " << c.B;
}

class CheckpointGap : public zvtest::ScoreFixture
{
protected:
    static constexpr uint32_t GAP_SOUND = 25; // menu sound 0x12340019

    void SetUp() override
    {
        ScoreFixture::SetUp();
        SingleRace(RACE_STANDARD);
        MakeCars(3, 1);
        Ahead().CarAhead = nullptr;
        Player().CarAhead = &Ahead();
        Player().CarBehind = &Behind();
        Behind().CarAhead = &Player();
        Player().LineDistance = 100.0f;
        Player().Speed = 36.0f; // 10 m/s
        Behind().Speed = 36.0f;
        Ahead().LineDistance = 500.0f; // out of reach unless a case sets it
        Behind().LineDistance = -500.0f;
    }
    CVehicle& Ahead() { return Race.Vehicles[0]; }
    CVehicle& Behind() { return Race.Vehicles[2]; }
};

TEST_F(CheckpointGap, ShowsASecondOrMoreToTheCarAheadOrBehindWithItsSound)
{
    // 8 m at 10 m/s: no readout, no sound.
    Ahead().LineDistance = 108.0f;
    Race.GapTimer = 3.0f;
    Race.ShowCheckpointGap(&Player());
    EXPECT_EQ(Race.GapShown, 0);
    EXPECT_NEAR(Race.GapSeconds, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(Race.GapTimer, 0.0f);
    EXPECT_FALSE(Playing(GAP_SOUND, 0));

    // 10 m: one second ahead, the plus sign.
    Ahead().LineDistance = 110.0f;
    Race.ShowCheckpointGap(&Player());
    EXPECT_EQ(Race.GapShown, 1);
    EXPECT_NEAR(Race.GapSeconds, 1.0f, 1e-5f);
    EXPECT_TRUE(Playing(GAP_SOUND, 0));
    StopSounds();

    // A car ahead on fewer laps does not count: the car behind does, at its
    // own speed (20 m at 72 km/h).
    Race.GapShown = 0;
    Ahead().LapsDone = -1;
    Behind().LineDistance = 80.0f;
    Behind().Speed = 72.0f;
    Race.ShowCheckpointGap(&Player());
    EXPECT_EQ(Race.GapShown, 1);
    EXPECT_NEAR(Race.GapSeconds, -1.0f, 1e-5f);
    EXPECT_TRUE(Playing(GAP_SOUND, 0));
    StopSounds();

    // A close car behind clears nothing: the readout still shows, and sounds.
    Behind().LineDistance = 95.0f;
    Race.ShowCheckpointGap(&Player());
    EXPECT_EQ(Race.GapShown, 1);
    EXPECT_NEAR(Race.GapSeconds, -0.25f, 1e-5f);
    EXPECT_TRUE(Playing(GAP_SOUND, 0));
}

TEST_F(CheckpointGap, OnlyThePlayersCarInLapRacesHasAReadout)
{
    Ahead().LineDistance = 130.0f;
    Race.GapTimer = 2.0f;
    // A computer's car.
    Ahead().CarAhead = &Player();
    Race.ShowCheckpointGap(&Behind());
    EXPECT_EQ(Race.GapShown, 0);
    EXPECT_FLOAT_EQ(Race.GapTimer, 2.0f);
    // A time trial, a helicopter race.
    for (int32_t type : {RACE_TIMETRIAL, RACE_HELICOPTER, RACE_CHECKPOINT})
    {
        Data->Session.RaceType = type;
        Race.ShowCheckpointGap(&Player());
        EXPECT_EQ(Race.GapShown, 0) << type;
    }
    // Streak and survival races have one.
    for (int32_t type : {RACE_STREAK, RACE_SURVIVAL})
    {
        Race.GapShown = 0;
        Data->Session.RaceType = type;
        Race.ShowCheckpointGap(&Player());
        EXPECT_EQ(Race.GapShown, 1) << type;
        EXPECT_NEAR(Race.GapSeconds, 3.0f, 1e-5f);
    }
    // Slower than 10 km/h counts as 10.
    Race.GapShown = 0;
    Player().Speed = 0.0f;
    Race.ShowCheckpointGap(&Player());
    EXPECT_NEAR(Race.GapSeconds, 30.0f / (10.0f / 3.6f), 1e-3f);
}

} // namespace
