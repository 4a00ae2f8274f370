// Checkpoints, laps and the finish line, driven through the rule the
// contact listener calls for checkpoint zones, on a race set up by hand:
// four checkpoints (0 the line), a circuit, the player's car and computers.
#include <cmath>
#include <limits>

#include "../../engine/world/WrittenModel.h"
#include "ScoreFixture.h"
#include "support/AllocationCounter.h"
#include "support/NullDeviceEngine.h"

namespace
{

class Checkpoints : public zvtest::ScoreFixture
{
protected:
    static constexpr int32_t COUNT = 4;

    void SetUp() override
    {
        ScoreFixture::SetUp();
        SingleRace(RACE_STANDARD, 2); // M = 6 with class 4
        MakeCars(4, 0);
        Race.Laps = 2;
        Race.Level.CheckpointCount = COUNT;
        Race.Level.ClosedLoop = 1;
        Race.PerfectRace = 1;
    }

    void Pass(CVehicle& car, float mark) { Race.PassCheckpoint(&car, mark); }
    // Checkpoints 1 to 3 and the line.
    void Lap(CVehicle& car)
    {
        for (int32_t s = 1; s < COUNT; ++s)
            Pass(car, float(s));
        Pass(car, 0.0f);
    }
    // From the grid across the line: the checkpoints count from here.
    void Start(CVehicle& car) { Pass(car, 0.0f); }
};

TEST_F(Checkpoints, TheLineBeforeAnyCheckpointOnlyResetsAndALapNeedsEveryCheckpoint)
{
    CVehicle& car = Player();
    // Intermediate checkpoints before the first line count nothing.
    Pass(car, 1.0f);
    EXPECT_EQ(car.LastCheckpoint, -1);
    EXPECT_EQ(car.HighestCheckpoint, -1);
    // The line with last -1: no lap, checkpoints from 0.
    Start(car);
    EXPECT_EQ(car.LapsDone, 0);
    EXPECT_EQ(car.LastCheckpoint, 0);
    EXPECT_EQ(car.HighestCheckpoint, 0);
    Lap(car);
    EXPECT_EQ(car.LapsDone, 1);
    EXPECT_EQ(car.LastCheckpoint, 0);
    EXPECT_EQ(car.HighestCheckpoint, 0);

    // A skip of two: last -1, the next line counts no lap; the lap after does.
    Pass(car, 1.0f);
    Pass(car, 3.0f);
    EXPECT_EQ(car.LastCheckpoint, -1);
    EXPECT_EQ(car.HighestCheckpoint, 1);
    Pass(car, 0.0f);
    EXPECT_EQ(car.LapsDone, 1);
    EXPECT_EQ(car.LastCheckpoint, 0);
    Race.Laps = 5;
    Lap(car);
    EXPECT_EQ(car.LapsDone, 2);

    // Backwards from checkpoint 1 across the line: nothing changes.
    Pass(car, 1.0f);
    Pass(car, 0.0f);
    EXPECT_EQ(car.LapsDone, 2);
    EXPECT_EQ(car.LastCheckpoint, 1);
    EXPECT_EQ(car.HighestCheckpoint, 1);
    // Going back a checkpoint keeps the highest of the lap.
    Pass(car, 2.0f);
    Pass(car, 1.0f);
    EXPECT_EQ(car.LastCheckpoint, 1);
    EXPECT_EQ(car.HighestCheckpoint, 2);
}

TEST_F(Checkpoints, MarksOutsideTheTableCountNothing)
{
    CVehicle& car = Player();
    Start(car);
    Pass(car, 1.0f);
    const float marks[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           1.0e20f,
                           -1.0e20f,
                           32.0f,
                           -1.0f,
                           -7.5f};
    for (float mark : marks)
    {
        Pass(car, mark);
        EXPECT_EQ(car.LastCheckpoint, 1) << mark;
        EXPECT_EQ(car.LapsDone, 0) << mark;
    }
    // Within the table a mark is truncated: 2.9 is checkpoint 2.
    Pass(car, 2.9f);
    EXPECT_EQ(car.LastCheckpoint, 2);
    // A null car is nothing to count.
    Race.PassCheckpoint(nullptr, 1.0f);
}

TEST_F(Checkpoints, ALapClosesItsTimesAndPaysAPerfectLap)
{
    SAchievementState& perfectLap = Achievement(15);
    CVehicle& car = Player();
    Race.Laps = 3;
    Start(car);
    Race.LapTimeCurrent = 61.5f;
    Data->Session.Statistics.LapDrifts = 4;
    Race.RaceClock = 70.0f;
    Lap(car);
    EXPECT_FLOAT_EQ(Race.LapTimeLast, 61.5f);
    EXPECT_FLOAT_EQ(Race.LapTimeBest, 61.5f);
    EXPECT_FLOAT_EQ(Race.LapTimeCurrent, 0.0f);
    EXPECT_FLOAT_EQ(Race.HintTimer, 1.0f);
    EXPECT_EQ(Data->Session.Statistics.FewestLapDrifts, 4);
    EXPECT_EQ(Data->Session.Statistics.LapDrifts, 0);
    // A lap without hits: perfect, 250 x 6 and achievement 15; sound 5.
    EXPECT_EQ(Race.PerfectLap, 1);
    EXPECT_EQ(Race.PerfectLapShown, 1);
    EXPECT_EQ(Race.BonusPopup.Active, 1);
    EXPECT_EQ(Race.BonusPopup.Kind, BONUS_PERFECT_LAP);
    EXPECT_EQ(Race.BonusPopup.Points, 1500);
    EXPECT_FLOAT_EQ(Race.BonusPopup.Start, 70.0f);
    EXPECT_EQ(Data->Session.MoneyWon, 1500);
    EXPECT_EQ(perfectLap.unlocked, 1);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{5});
    StopSounds();

    // A slower lap with a hit: best kept, no bonus, the race no longer perfect.
    Race.LapTimeCurrent = 64.0f;
    Race.LapHits = 1.0f;
    Data->Session.Statistics.LapDrifts = 7;
    Race.BonusPopup.Active = 0;
    Lap(car);
    EXPECT_FLOAT_EQ(Race.LapTimeLast, 64.0f);
    EXPECT_FLOAT_EQ(Race.LapTimeBest, 61.5f);
    EXPECT_FLOAT_EQ(Race.TotalHits, 1.0f);
    EXPECT_FLOAT_EQ(Race.LapHits, 0.0f);
    EXPECT_EQ(Race.PerfectLap, 0);
    EXPECT_EQ(Race.PerfectRace, 0);
    EXPECT_EQ(Race.BonusPopup.Active, 0);
    EXPECT_EQ(Data->Session.MoneyWon, 1500);
    EXPECT_EQ(Data->Session.Statistics.FewestLapDrifts, 4);

    // A computer's lap counts for it alone.
    CVehicle& other = Race.Vehicles[1];
    Start(other);
    Race.LapTimeCurrent = 10.0f;
    Lap(other);
    EXPECT_EQ(other.LapsDone, 1);
    EXPECT_FLOAT_EQ(Race.LapTimeCurrent, 10.0f);
    EXPECT_EQ(Data->Session.MoneyWon, 1500);
}

TEST_F(Checkpoints, APerfectFinalLapOfAPerfectRacePaysOnlyTheRaceBonus)
{
    SAchievementState& perfectLap = Achievement(15);
    SAchievementState& perfectRace = Achievement(16);
    CVehicle& car = Player();
    car.Position = 1;
    Start(car);
    Lap(car);
    EXPECT_EQ(Data->Session.MoneyWon, 1500);
    perfectLap.unlocked = 0;
    StopSounds();
    Lap(car); // the last of two
    EXPECT_EQ(car.LapsDone, 2);
    EXPECT_EQ(Race.BonusPopup.Kind, BONUS_PERFECT_RACE);
    EXPECT_EQ(Race.BonusPopup.Points, 3000);
    EXPECT_EQ(Data->Session.MoneyWon, 1500 + 3000);
    EXPECT_EQ(perfectLap.unlocked, 0);
    EXPECT_EQ(perfectRace.unlocked, 1);
    EXPECT_EQ(Race.PlayerLost, 0);
    EXPECT_FALSE(EffectPlaying(5)); // no lap sound on the last lap

    // The line finished the car once: it then counts no more laps and pays
    // nothing more.
    EXPECT_EQ(car.Finished, 1);
    EXPECT_EQ(Race.PlayerFinished, 1);
    const int32_t won = Data->Session.MoneyWon;
    Lap(car);
    EXPECT_EQ(car.LapsDone, 2);
    EXPECT_EQ(Data->Session.MoneyWon, won);
}

TEST_F(Checkpoints, APlayerOffThePodiumLosesAndGetsNoRaceBonus)
{
    struct Case
    {
        const char* Name;
        bool Event, Online;
        int32_t RaceType, Position, Condition, Laps;
        bool Lost;
    };
    const Case cases[] = {
        {"single race, fourth", false, false, RACE_STANDARD, 4, 0, 1, true},
        {"single race, third", false, false, RACE_STANDARD, 3, 0, 1, false},
        {"online race, fourth", false, true, RACE_STANDARD, 4, 0, 1, true},
        {"online event, second", true, true, RACE_STANDARD, 2, 0, 1, true},
        {"online event, first", true, true, RACE_STREAK, 1, 0, 1, false},
        {"career, rank 2 needed, third", true, false, RACE_STANDARD, 3, 2, 1, true},
        {"career, rank 2 needed, second", true, false, RACE_STANDARD, 2, 2, 1, false},
        {"career survival, 3 laps needed", true, false, RACE_SURVIVAL, 2, 3, 1, true},
        {"career survival, 1 lap needed", true, false, RACE_SURVIVAL, 2, 1, 1, false},
    };
    CVehicle& car = Player();
    for (const Case& c : cases)
    {
        Data->Session.Event = c.Event;
        Data->Session.Online = c.Online;
        Data->Session.SingleRace = !c.Event && !c.Online;
        Data->Session.RaceType = c.RaceType;
        EventInfo.ObjectiveConditions[0] = c.Condition;
        Progress.event = &EventInfo;
        Data->Session.CurrentEvent = c.Event ? &Progress : nullptr;
        car.LapsDone = c.Laps;
        car.Position = c.Position;
        EXPECT_EQ(Race.HasPlayerLostAtFinish(car), c.Lost) << c.Name;
    }

    // At the line: fourth in a single race loses, and the perfect race pays
    // nothing.
    Data->Session.Event = Data->Session.Online = false;
    Data->Session.SingleRace = true;
    Data->Session.RaceType = RACE_STANDARD;
    Race.Laps = 1;
    car.LapsDone = 0;
    car.Position = 4;
    Start(car);
    Lap(car);
    EXPECT_EQ(Race.PlayerLost, 1);
    EXPECT_NE(Race.BonusPopup.Kind, BONUS_PERFECT_RACE);
    EXPECT_EQ(Race.PlayerFinished, 1);
}

TEST_F(Checkpoints, ALapSoonAfterPassingFromLastPlaceMeetsThatObjective)
{
    CareerEvent(RACE_STANDARD, 0);
    EventInfo.ObjectiveTypes[1] = OBJ_LASTPOSITIONOVERTAKE;
    EventInfo.ObjectiveConditions[1] = 10;
    Race.Laps = 10;
    CVehicle& car = Player();
    Start(car);
    struct Case
    {
        const char* Name;
        float Overtake, Elapsed;
        bool Online;
        int32_t Objective;
        bool Met;
    };
    const Case cases[] = {
        {"within 10 s", 50.0f, 58.0f, false, OBJ_LASTPOSITIONOVERTAKE, true},
        {"10 s to the line", 50.0f, 60.0f, false, OBJ_LASTPOSITIONOVERTAKE, true},
        {"too late", 50.0f, 61.0f, false, OBJ_LASTPOSITIONOVERTAKE, false},
        {"never passed from last", 0.0f, 5.0f, false, OBJ_LASTPOSITIONOVERTAKE, false},
        {"online", 50.0f, 58.0f, true, OBJ_LASTPOSITIONOVERTAKE, false},
        {"another secondary objective", 50.0f, 58.0f, false, OBJ_LASTPOSITIONOVERTAKE + 1, false},
    };
    for (const Case& c : cases)
    {
        Race.LastPlaceOvertake = 0;
        Race.LastOvertakeFromLastTime = c.Overtake;
        Race.ElapsedRaceTime = c.Elapsed;
        Data->Session.Online = c.Online;
        EventInfo.ObjectiveTypes[1] = c.Objective;
        Lap(car);
        EXPECT_EQ(Race.LastPlaceOvertake, c.Met) << c.Name;
    }
}

TEST_F(Checkpoints, ACheckpointRaceAddsTimeAndPaysForTheTimeLeft)
{
    SAchievementState& lastSecond = Achievement(38);
    Data->Session.RaceType = RACE_CHECKPOINT;
    Race.Level.CheckpointValues[1] = 10.6f;
    Race.Level.CheckpointValues[2] = 8.0f;
    Race.Level.CheckpointValues[3] = 5.0f;
    CVehicle& car = Player();
    Start(car);
    Race.RemainingTime = 12.7f;
    Race.RaceClock = 30.0f;
    Pass(car, 1.0f);
    // trunc(6 x 12 x 10); the value shown is the whole seconds added.
    EXPECT_EQ(Race.BonusPopup.Kind, BONUS_TIME);
    EXPECT_EQ(Race.BonusPopup.Points, 720);
    EXPECT_EQ(Race.BonusPopup.Value, 10);
    EXPECT_FLOAT_EQ(Race.BonusPopup.Scale, 1.5f);
    EXPECT_FLOAT_EQ(Race.BonusPopup.Start, 30.0f);
    EXPECT_EQ(Data->Session.MoneyWon, 720);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 12.7f + 10.6f);
    EXPECT_EQ(lastSecond.unlocked, 0);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{37});
    StopSounds();

    // Reached with 0.5 s left: achievement 38, no points for the time left.
    Race.RemainingTime = 0.5f;
    Pass(car, 2.0f);
    EXPECT_EQ(lastSecond.unlocked, 1);
    EXPECT_EQ(Race.BonusPopup.Points, 0);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 8.5f);

    // A negative time left is replaced, not added to; the last checkpoint
    // pays no bonus but still adds its time.
    Race.RemainingTime = -0.3f;
    Race.BonusPopup.Active = 0;
    Pass(car, 3.0f);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 5.0f);
    EXPECT_EQ(Race.BonusPopup.Active, 0);
    EXPECT_EQ(Data->Session.MoneyWon, 720);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{37});

    // Once lost, or in a replay of the race, no time bonus.
    Pass(car, 0.0f);
    Race.RemainingTime = 20.0f;
    Race.ReplayPlayback = 1;
    Pass(car, 1.0f);
    EXPECT_EQ(Race.BonusPopup.Active, 0);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 30.6f);
    Race.ReplayPlayback = 0;
    Race.PlayerLost = 1;
    Pass(car, 2.0f);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 30.6f);
}

TEST_F(Checkpoints, TimeTrialSectorsAreJudgedToTheHundredth)
{
    SAchievementState& equal = Achievement(37);
    Data->Session.RaceType = RACE_TIMETRIAL;
    struct Case
    {
        const char* Name;
        float Current, Best;
        uint32_t Sound;
        bool Equal;
    };
    const Case cases[] = {
        {"faster", 20.10f, 20.20f, 8, false},
        {"no best yet", 20.10f, 0.0f, 8, false},
        {"one hundredth slower", 20.26f, 20.25f, 14, false},
        {"equal at hundredths", 20.204f, 20.209f, 6, true},
    };
    CVehicle& car = Player();
    for (const Case& c : cases)
    {
        car.LastCheckpoint = 0;
        car.HighestCheckpoint = 0;
        Race.SectorTimes[1] = c.Current;
        Race.BestSectorTimes[1] = c.Best;
        Pass(car, 1.0f);
        EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{c.Sound}) << c.Name;
        EXPECT_EQ(equal.unlocked, c.Equal) << c.Name;
        StopSounds();
    }
    // Only a new highest checkpoint is judged.
    Pass(car, 1.0f);
    EXPECT_TRUE(EffectsPlaying().empty());
}

TEST_F(Checkpoints, CheckpointsPastTheSixteenSectorsGetNoVerdictButCount)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race.Level.CheckpointCount = 32;
    Race.Level.CheckpointMarkerCounts[20] = 1000; // from data: held to the 16 kept
    CVehicle& car = Player();
    car.LastCheckpoint = car.HighestCheckpoint = 19;
    Pass(car, 20.0f);
    EXPECT_EQ(car.LastCheckpoint, 20);
    EXPECT_EQ(car.HighestCheckpoint, 20);
    EXPECT_TRUE(EffectsPlaying().empty());
    // The last checkpoint of the table is still a checkpoint.
    car.LastCheckpoint = car.HighestCheckpoint = 30;
    Data->Session.RaceType = RACE_CHECKPOINT;
    Race.Level.CheckpointValues[31] = 3.0f;
    Race.RemainingTime = 2.0f;
    Pass(car, 31.0f);
    EXPECT_FLOAT_EQ(Race.RemainingTime, 5.0f);
}

TEST_F(Checkpoints, HelicopterPhotoGatesAreTheFirstThreeCheckpoints)
{
    Data->Session.RaceType = RACE_HELICOPTER;
    Race.Level.CheckpointCount = 6;
    Race.HelicopterFrameOffset = 0.5f;
    Player().Speed = 100.0f; // a plain photo: 6 x 50
    CVehicle& car = Player();
    Start(car);
    Race.RaceClock = 12.0f;
    Pass(car, 1.0f);
    EXPECT_EQ(Race.PhotoFlags[1], 1);
    EXPECT_FLOAT_EQ(Race.PhotoTimer, 5.0f);
    EXPECT_EQ(Race.PhotoIndex, 0);
    EXPECT_EQ(Race.BonusPopup.Kind, BONUS_PHOTO);
    EXPECT_EQ(Race.BonusPopup.Points, 300);
    EXPECT_FLOAT_EQ(Race.BonusPopup.Start, 12.0f);
    EXPECT_EQ(Race.PhotoStyles[0], 512u);
    EXPECT_EQ(Data->Session.MoneyWon, 300);
    EXPECT_EQ(EffectsPlaying(), std::vector<uint32_t>{18});
    StopSounds();
    Pass(car, 2.0f);
    Pass(car, 3.0f);
    EXPECT_EQ(Race.PhotoIndex, 2);
    EXPECT_EQ(Data->Session.MoneyWon, 900);
    // Checkpoint 4 is no photo gate.
    StopSounds();
    Race.PhotoTimer = 0.0f;
    Pass(car, 4.0f);
    EXPECT_EQ(Race.PhotoFlags[4], 0);
    EXPECT_FLOAT_EQ(Race.PhotoTimer, 0.0f);
    EXPECT_TRUE(EffectsPlaying().empty());
}

TEST_F(Checkpoints, APointToPointTrackEndsAtItsLastCheckpoint)
{
    Race.Level.ClosedLoop = 0;
    CVehicle& car = Player();
    Start(car);
    Race.LapTimeCurrent = 95.0f;
    Race.LapHits = 0.25f;
    car.SelectedGear = -1;
    Pass(car, 1.0f);
    Pass(car, 2.0f);
    EXPECT_FLOAT_EQ(Race.LapTimeCurrent, 95.0f);
    Pass(car, 3.0f);
    EXPECT_FLOAT_EQ(Race.LapTimeLast, 95.0f);
    EXPECT_FLOAT_EQ(Race.LapTimeBest, 95.0f);
    EXPECT_FLOAT_EQ(Race.LapTimeCurrent, 0.0f);
    EXPECT_EQ(Race.FinishedInReverse, 1);
    EXPECT_EQ(Race.PerfectRace, 1);
    // No perfect lap on a track that is no circuit.
    Race.LapHits = 0.0f;
    Pass(car, 0.0f);
    EXPECT_EQ(Race.BonusPopup.Kind == BONUS_PERFECT_LAP, false);
}

TEST_F(Checkpoints, ASurvivalRaceEliminatesTheLastAsTheThirdOfFourReachesTheLine)
{
    Data->Session.RaceType = RACE_SURVIVAL;
    Race.Laps = 5;
    for (int32_t i = 0; i < 4; ++i)
        Start(Race.Vehicles[i]);
    // Cars 1, 2 and then 0 (the player) complete a lap; car 3 does not.
    Lap(Race.Vehicles[1]);
    Lap(Race.Vehicles[2]);
    EXPECT_EQ(Race.EliminatedCars, 0);
    EXPECT_EQ(Race.Vehicles[3].Retired, 0);
    Lap(Race.Vehicles[0]);
    EXPECT_EQ(Race.EliminatedCars, 1);
    EXPECT_EQ(Race.Vehicles[3].Retired, 1);
    EXPECT_EQ(Race.Vehicles[3].Disconnected, 0);
    EXPECT_EQ(Race.PlayerLost, 0);

    // Three left: two on lap 2 eliminate the third, here the player.
    Lap(Race.Vehicles[1]);
    EXPECT_EQ(Race.EliminatedCars, 1);
    Lap(Race.Vehicles[2]);
    EXPECT_EQ(Race.EliminatedCars, 2);
    EXPECT_EQ(Player().Retired, 1);
    EXPECT_EQ(Race.PlayerLost, 0); // a single race has no lap condition
    // A retired car no longer counts laps.
    Lap(Player());
    EXPECT_EQ(Player().LapsDone, 1);
    // Of the last two, the one a lap behind goes as the other reaches the
    // line; with one left nobody more.
    Lap(Race.Vehicles[1]);
    EXPECT_EQ(Race.EliminatedCars, 3);
    EXPECT_EQ(Race.Vehicles[2].Retired, 1);
    Lap(Race.Vehicles[1]);
    EXPECT_EQ(Race.EliminatedCars, 3);
}

TEST_F(Checkpoints, ASurvivalEliminationOfAPeerThatLeftCountsIt)
{
    Data->Session.RaceType = RACE_SURVIVAL;
    Data->Session.Online = true;
    Race.Laps = 5;
    for (int32_t i = 0; i < 4; ++i)
        Start(Race.Vehicles[i]);
    Race.Vehicles[3].Retire(true); // a peer that left
    Lap(Race.Vehicles[1]);
    Lap(Race.Vehicles[2]);
    Lap(Player());
    EXPECT_EQ(Race.EliminatedCars, 1);
    EXPECT_EQ(Race.Vehicles[3].Disconnected, 0);
    // Online the eliminated player has lost.
    Lap(Race.Vehicles[1]);
    Lap(Race.Vehicles[2]);
    EXPECT_EQ(Player().Retired, 1);
    EXPECT_EQ(Race.PlayerLost, 1);
    EXPECT_EQ(Race.EliminatedCars, 2);
}

TEST_F(Checkpoints, TheGapReadoutComesAtCheckpointsOfLargeTracksAndAtTheLine)
{
    CVehicle& car = Player();
    CVehicle& ahead = Race.Vehicles[1];
    car.Position = 2;
    ahead.Position = 1;
    car.CarAhead = &ahead;
    car.Speed = 36.0f;
    car.LineDistance = 100.0f;
    ahead.LineDistance = 120.0f;
    Race.Laps = 3;
    Start(car);
    Race.Level.TrackDiagonal = 799.0f;
    Pass(car, 1.0f);
    EXPECT_EQ(Race.GapShown, 0);
    Race.Level.TrackDiagonal = 800.0f;
    Race.ReplayPlayback = 1;
    Pass(car, 2.0f);
    EXPECT_EQ(Race.GapShown, 0);
    Race.ReplayPlayback = 0;
    Pass(car, 3.0f);
    EXPECT_EQ(Race.GapShown, 1);
    EXPECT_NEAR(Race.GapSeconds, 2.0f, 1e-5f);
    // At the line on any track, while laps are left; the viewed car's lap
    // flashes the crowd's cameras.
    Race.GapShown = 0;
    Race.Level.TrackDiagonal = 400.0f;
    ahead.LineDistance = 130.0f;
    ahead.LapsDone = 1;
    Pass(car, 0.0f);
    EXPECT_EQ(Race.GapShown, 1);
    EXPECT_NEAR(Race.GapSeconds, 3.0f, 1e-5f);
    EXPECT_GE(Race.CrowdFlashTime, 0.5f);
    EXPECT_LE(Race.CrowdFlashTime, 1.5f);
}

// The rules run inside the physics step: nothing they do may allocate.
TEST_F(Checkpoints, LapsOfEveryRuleAllocateNothing)
{
    for (int32_t n : {15, 16, 27, 37, 38, 51})
        Achievement(n);
    Race.Laps = 1000;
    Race.Level.CheckpointValues[1] = 1.0f;
    Race.HelicopterFrameOffset = 0.5f;
    for (int32_t i = 0; i < Race.CarCount; ++i)
        Start(Race.Vehicles[i]);
    Lap(Player()); // the sounds' first plays
    zvtest::allocs::Start();
    for (int32_t type : {RACE_STANDARD, RACE_CHECKPOINT, RACE_TIMETRIAL, RACE_HELICOPTER, RACE_SURVIVAL})
    {
        Data->Session.RaceType = type;
        for (int32_t lap = 0; lap < 5; ++lap)
            for (int32_t i = 0; i < Race.CarCount; ++i)
                Lap(Race.Vehicles[i]);
    }
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u);
}

// The checkpoint's models show the verdict: a checkpoint of the table
// with one model of one long part, whose mesh-buffer entry takes the value.
class CheckpointModels : public Checkpoints
{
protected:
    static zvtools::SModelFileDef MarkerModel()
    {
        zvtools::SModelNodeDef root;
        root.Name = "Marker";
        zvtools::SModelNodeDef body;
        body.Name = "Body";
        body.Parent = 0;
        body.Type = zvtools::NODE_MESH;
        zvtools::SModelPartDef part;
        part.SecondWord = zvtools::PartDrawPass(3);
        part.ThirdWord = zvtools::PartShaderKind(4);
        part.LongWord = 5u << 10;
        part.Vertices.resize(3);
        part.Indices = {0, 1, 2};
        zvtools::SModelLevelDef level;
        level.LongParts = true;
        level.Parts = {part};
        body.Levels = {level};
        zvtools::SModelFileDef file;
        file.Models.push_back({});
        file.Models[0].Nodes = {root, body};
        file.Materials.resize(1);
        return file;
    }

    void SetUp() override
    {
        Checkpoints::SetUp();
        Model = Written.Block();
        BindFileMaterials(Engine.World, Model, AddFileMaterials(Engine.World, Written.File));
        GetModelSide(Model)->GridLayer = GridLayer;
        Race.Level.CheckpointMarkers[1][0] = Model;
        Race.Level.CheckpointMarkerCounts[1] = 1;
    }
    void TearDown() override
    {
        Race.Level.CheckpointMarkers[1][0] = nullptr;
        VELMOR::FreeModelBlock(Model);
        Checkpoints::TearDown();
    }
    // The value the model's part shows through its mesh-buffer entry.
    uint32_t Shown() const
    {
        const auto* part = reinterpret_cast<const VELMOR::SLongMeshPart*>(Written.Part(Model, 0, 0));
        return Engine.World->MeshBufferSlots[(part->LongWord >> 10) & 0x3FF].FrameOffset;
    }

    zvtest::NullDeviceEngine Engine;
    WrittenModel Written{MarkerModel()};
    VELMOR::SModel* Model = nullptr;
    uint8_t GridLayer[32] = {};
};

TEST_F(CheckpointModels, ShowTheSectorVerdictOrTheCheckpointReached)
{
    Data->Session.RaceType = RACE_TIMETRIAL;
    struct Case
    {
        float Current, Best;
        uint32_t Value;
    };
    CVehicle& car = Player();
    for (const Case c : {Case{20.26f, 20.25f, 8}, Case{20.204f, 20.209f, 16}, Case{20.1f, 20.2f, 0}})
    {
        car.LastCheckpoint = car.HighestCheckpoint = 0;
        Race.SectorTimes[1] = c.Current;
        Race.BestSectorTimes[1] = c.Best;
        Pass(car, 1.0f);
        EXPECT_EQ(Shown(), c.Value) << c.Current << " against " << c.Best;
    }
    // A slower sector shows 8; reached in a checkpoint race the model shows 0.
    car.LastCheckpoint = car.HighestCheckpoint = 0;
    Race.SectorTimes[1] = 20.26f;
    Race.BestSectorTimes[1] = 20.25f;
    Pass(car, 1.0f);
    ASSERT_EQ(Shown(), 8u);
    Data->Session.RaceType = RACE_CHECKPOINT;
    car.LastCheckpoint = car.HighestCheckpoint = 0;
    Pass(car, 1.0f);
    EXPECT_EQ(Shown(), 0u);
}

} // namespace
