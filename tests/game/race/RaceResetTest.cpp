/*
 * Drives the race's reset through live starts, restarts and replays, and checks what each sets,
 * keeps or clears. The fixture builds a kernel owning game data and race, with the session
 * pointing at records held in the fixture; helpers then load a track and cars, disturb the state,
 * or collect it into vectors that can be compared whole. In the ResetRace calls the first flag
 * asks for a replay and the second for a restart. Tests set the session's race type before the
 * reset, because the reset chooses its rules from it.
 */
#include "game/race/GameControl.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernel/BRand.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/level/LevelCollision.h"
#include "game/level/LevelSpline.h"
#include "game/level/TrackFile.h"
#include "game/level/TrackRecords.h"
#include "game/race/RaceMenus.h"
#include "game/race/ReplayBuffer.h"
#include "game/vehicle/Vehicle.h"
#include "platform/audio/Channel.h"
#include "platform/audio/System.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"

namespace
{

// Stands in for the menus with calls that do nothing and report success. Pause pages are counted
// because the licence test has to tell one opened briefing from two.
class RecordingMenus : public IRaceMenus
{
public:
    bool CreateRaceMenu() override { return true; }
    void WaitForRaceMenuLoader() override {}
    void PushPausePage() override { ++PausePages; }
    void PushEndOfRacePage() override {}
    void ClosePausePage() override {}
    void RequestLeaveRace() override {}
    void StartSplatAnimation() override {}

    int PausePages = 0;
};

// The race with a step that only counts, and ends the banner at a given
// step (never when 0).
class SteppedRace : public CGameControl
{
public:
    // The count rises before the comparison, so the first call is step 1 and a BannerEndsAt of 0
    // can't match. With RealStep set the base class decides when the banner ends and BannerEndsAt
    // is ignored.
    bool Update() override
    {
        ++Updates;
        if (RealStep)
            return CGameControl::Update();
        if (Updates == BannerEndsAt)
            IntroBannerShown = 0;
        return false;
    }
    int32_t Updates = 0;
    int32_t BannerEndsAt = 0;
    bool RealStep = false; // the race's own step behind the count
};

constexpr uint32_t SEED = 4242;
// Row of the per-class time tables that the reset should read; AddProgress fills this row and
// leaves the others alone.
constexpr int32_t PLAYER_CLASS = 2;

// The kernel with the game data under 256 and the race under 1024, both
// owned by the kernel; the sample content as the data folder, the null
// device and the manual sound backend.
class RaceResetTest : public ::testing::Test
{
protected:
    // Starts from a deleted kernel, so nothing registered or set by an earlier test carries over.
    // It can run again after TearDown within one test, which the race type table relies on.
    // Members such as Record, Garage and Event live as long as the fixture and keep their contents
    // through such a second run unless they are assigned again.
    void SetUp() override
    {
        plat::audio::SetBackend(plat::audio::Backend::Manual);
        DeleteKernel();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_GRAPHICS", "Graphics");
        Engine = std::make_unique<zvtest::NullDeviceEngine>();
        Data = new CGameData;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, Data));
        Race = new SteppedRace;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Race->SetInput(&Input);
        Race->SetRaceMenus(&Menus);
        SetDefaultProfileBlock(Data->Profile.block, 0);

        Record.Id = HashName("HARBOUR01_RACE");
        std::strcpy(Record.FileName, "Harbour01_Race.def");
        Car.Class = PLAYER_CLASS;
        Garage.car = &Car;
        SRaceSession& session = Data->Session;
        // The session holds plain pointers into the fixture. They stay valid through TearDown,
        // since the fixture's members are destroyed after it.
        session.CurrentRace = &Record;
        session.SelectedCar = &Garage;
        session.SingleRace = true;
        session.RaceType = RACE_STANDARD;
        Data->RaceSeed = SEED;
    }
    void TearDown() override
    {
        // The kernel's shutdown runs the race's Exit, which unloads the level.
        GetKernel()->RemoveAllEntities();
        // The engine goes after the entities, so it is still there while the race's Exit unloads
        // the level, and before the kernel.
        Engine.reset();
        DeleteKernel();
        GetSoundManager()->Release();
    }

    // The progress record of the race in the profile: class times 60 + s,
    // best-lap splits 20 + s, class best 61.5, race best 58.25.
    SRaceProgress& AddProgress()
    {
        // Each source of times gets its own range, so an expected value shows where it was read:
        // 63 can only be section 3 of the class times, 23 only section 3 of the best lap. The
        // reference returned lets a test change the record after a reset has used it.
        auto* progress = new SRaceProgress;
        progress->raceId = Record.Id;
        for (int32_t s = 0; s < RACE_SECTIONS; ++s)
        {
            progress->sectionTimes[PLAYER_CLASS][s] = 60.0f + float(s);
            progress->bestLapSections[s] = 20.0f + float(s);
        }
        progress->bestTimes[PLAYER_CLASS] = 61.5f;
        progress->bestTime = 58.25f;
        // EXPECT instead of ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(Data->Profile.raceProgress.Insert(Record.Id, progress));
        return *progress;
    }

    // An event session whose event gives StartingTime 77 and section times 30 + s.
    void UseEvent()
    {
        // Has to follow SetUp, which marks the session as a single race. The values 77 and 30 + s
        // differ from those of AddProgress, so a test that uses both can see which of them won.
        Event.TargetTime = 77.0f;
        for (int32_t s = 0; s < EVENT_SECTION_MAX; ++s)
            Event.SectionTimes[s] = 30.0f + float(s);
        EventProgress.event = &Event;
        Data->Session.Event = true;
        Data->Session.SingleRace = false;
        Data->Session.CurrentEvent = &EventProgress;
    }

    // What the loader leaves: the sample track, a new world, the cars of
    // the first grid slots loaded there (the player in slot 0), the
    // samples and the replay buffer.
    void LoadRace(int32_t cars, const char* track = "Tracks\\Harbour01.trk")
    {
        ASSERT_TRUE(LoadTrackFile(track, Race->Level));
        ASSERT_GE(Race->Level.GridSlotCount, cars);
        LoadCars(cars, false);
    }
    // The cars of the first grid slots, their own (the definition's) or
    // two sample cars in turn.
    void LoadCars(int32_t cars, bool slotCars)
    {
        // The world comes first because each car's Load puts its body into it. The arrays below
        // are stored without a look at earlier ones, so tests that load in a loop call the race's
        // Exit between rounds.
        Race->CreatePhysicsWorld();
        Race->CarCount = cars;
        Race->Vehicles = new CVehicle[size_t(cars)];
        Race->ControlSamples = new SControlSample[size_t(cars)];
        Race->ReplayBuffer = new CReplayBuffer;
        for (int32_t i = 0; i < cars; ++i)
        {
            CVehicle& car = Race->Vehicles[i];
            car.Race = Race;
            car.Controls = &Race->ControlSamples[i];
            const SGridSlot& slot = Race->Level.GridSlots[i];
            // Without slot cars the first car is the local player and car i gets DRIVER_COMPUTER +
            // i, so car 2 has DRIVER_COMPUTER + 2 and no two computer cars share a kind.
            car.DriverKind = slotCars ? slot.DriverKind : i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER + i;
            const float start[2] = {slot.X, slot.Z};
            // The definition names the car's script; Load takes its base name.
            std::string name = slotCars ? slot.CarFileName : i % 2 ? "Kestrel" : "Condor";
            // "Condor.def" loses its last four characters and becomes "Condor". A name without the
            // ending, or one that is nothing but ".def", stays as it is.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".def") == 0)
                name.resize(name.size() - 4);
            car.Load(name.c_str(), start, slot.Heading, slot.Livery, i);
            ASSERT_NE(car.PowerCurve.Values, nullptr);
        }
        Race->PlayerIndex = 0;
        // With slot cars the player may stand in any slot, so the index is taken from the slot
        // marked local. It stays 0 if no slot is marked, and the last one wins if several are.
        for (int32_t i = 0; slotCars && i < cars; ++i)
            if (Race->Level.GridSlots[i].DriverKind == DRIVER_LOCAL)
                Race->PlayerIndex = i;
        Race->RaceDefined = Race->Loaded = 1;
        Race->Busy = 0;
    }

    // Every car's body and what its step keeps, bit for bit.
    std::vector<float> CarState() const
    {
        // Adds 21 values per car, 12 for motion and progress and 9 for contacts, in car order. A
        // car without a body is reported and left out, which shortens the vector and so also shows
        // up in a size check.
        std::vector<float> words;
        for (int32_t i = 0; i < Race->CarCount; ++i)
        {
            const CVehicle& car = Race->Vehicles[i];
            EXPECT_NE(car.Body, nullptr);
            if (!car.Body)
                continue;
            const b2Vec2 p = car.Body->GetPosition(), v = car.Body->GetLinearVelocity();
            words.insert(words.end(),
                         {p.x, p.y, car.Body->GetAngle(), v.x, v.y, car.Body->GetAngularVelocity(), car.Speed,
                          car.EngineSpeed, car.LineDistance, float(car.SelectedGear), float(car.LapsDone),
                          float(car.LastCheckpoint)});
            // What the contact rules keep per car.
            words.insert(words.end(),
                         {float(car.DirtContacts), float(car.GravelContacts), float(car.TunnelContacts),
                          float(car.LicenseAreaContacts[0]), car.WallContactTimer, car.CarContactTimer,
                          float(car.Scraping), car.KnockAmplitude, car.RaceTime});
        }
        return words;
    }

    // The race members the reset sets.
    std::vector<float> ResetMembers() const
    {
        // Flags and counters are turned into floats so that one comparison covers them all; the
        // numbers used here are small enough to convert exactly. The last two entries come from
        // the session and not from the race.
        const CGameControl& r = *Race;
        return {r.RaceClock,
                r.ElapsedRaceTime,
                r.Countdown,
                r.RemainingTime,
                r.LowestRemainingTime,
                float(r.RollingStart),
                float(r.RaceRunning),
                float(r.StepParity),
                float(r.StepCounter),
                float(r.ViewedCar),
                float(r.PlayerPosition),
                float(r.Respawned),
                r.CameraYaw,
                r.CameraSplineParam,
                float(r.PerfectRace),
                float(r.PerfectLap),
                float(r.SlalomGate),
                float(r.StreakCounter),
                float(r.ZoneIndex),
                float(r.Paused),
                float(r.PlayerFinished),
                float(r.PlayerLost),
                float(r.ReplayPlayback),
                r.TimeSinceFinish,
                r.HintTimer,
                r.BonusWindowTimer,
                float(r.BonusOvertakes),
                r.RespawnTimers[0],
                float(r.RespawnPending),
                r.RespawnFade,
                float(Data->Session.Statistics.Drifts),
                float(Data->Session.MoneyWon)};
    }

    // What a race changes while it runs.
    void RunAbout()
    {
        // Moves every car away from its start and gives it laps, contacts and timers that a fresh
        // reset wouldn't leave, so a member the reset forgets shows up in CarState.
        for (int32_t i = 0; i < Race->CarCount; ++i)
        {
            CVehicle& car = Race->Vehicles[i];
            car.Body->SetTransform(b2Vec2(car.Body->GetPosition().x + 40.0f, 3.0f), 1.0f);
            car.Body->SetLinearVelocity(b2Vec2(20.0f, -4.0f));
            car.Body->SetAngularVelocity(0.5f);
            car.LapsDone = 2;
            car.LastCheckpoint = 3;
            car.SelectedGear = 4;
            car.DirtContacts = 2;
            car.GravelContacts = car.TunnelContacts = car.LicenseAreaContacts[0] = 1;
            car.WallContactTimer = car.CarContactTimer = 0.5f;
            car.Scraping = 1;
            car.KnockAmplitude = 0.3f;
            car.RaceTime = 40.0f;
        }
        CGameControl& r = *Race;
        r.RaceClock = r.ElapsedRaceTime = 33.0f;
        r.Countdown = 0.0f;
        r.RemainingTime = 3.0f;
        r.LowestRemainingTime = 2.0f;
        r.RaceRunning = 1;
        // Members that a reset sets to something other than zero, such as this one and Respawned,
        // are put to 0 here; otherwise a reset that skipped them would go unnoticed.
        r.StepParity = 0;
        // 33 seconds at 120 steps a second, in agreement with the clock set above.
        r.StepCounter = 3960;
        r.ViewedCar = 1;
        r.PlayerPosition = 2;
        r.Respawned = 0;
        r.CameraYaw = 1.0f;
        r.CameraSplineParam = 4.0f;
        r.PerfectRace = 0;
        r.PerfectLap = 1;
        r.SlalomGate = 5;
        r.StreakCounter = 4;
        r.ZoneIndex = 2;
        r.PlayerFinished = r.PlayerLost = 1;
        r.TimeSinceFinish = r.HintTimer = r.BonusWindowTimer = 0.2f;
        r.BonusOvertakes = 2;
        r.RespawnTimers[0] = 0.4f;
        r.RespawnPending = 1;
        r.RespawnFade = 0.5f;
        Data->Session.Statistics.Drifts = 7;
        Data->Session.MoneyWon = 900;
        // Pushes the random sequence well past its start, so an equal digest afterwards can only
        // come from seeding it again.
        for (int i = 0; i < 777; ++i)
            BRand::NextWord();
    }

    // Counts the spawned objects whose proxy is marked as a slalom cone and, if asked, appends
    // them in container order. Objects without a proxy are skipped. The pointers are good until
    // the next reset, which makes the cones anew.
    uint32_t SlalomCones(std::vector<const STrackObject*>* cones = nullptr) const
    {
        uint32_t n = 0;
        const CLevel& level = Race->Level;
        for (uint32_t i = 0; i < level.SpawnedObjects.GetCount(); ++i)
        {
            const auto* object = level.SpawnedObjects.ValueAtAs<STrackObject>(i);
            if (object->Proxy && object->Proxy->SlalomGate)
            {
                ++n;
                if (cones)
                    cones->push_back(object);
            }
        }
        return n;
    }

    // Declared first, so the working directory changes before the other members are built and
    // changes back after they are gone. The relative data path "." and the track paths depend on
    // it.
    zvtest::ScopedChdir Content{zvtest::SourceDir() / "content/sample"};
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
    CInputManager Input;
    RecordingMenus Menus;
    SRaceInfo Record{};
    SCarInfo Car{};
    SGarageEntry Garage;
    SEventInfo Event{};
    SEventProgress EventProgress;
    CGameData* Data = nullptr;
    SteppedRace* Race = nullptr;
};

TEST_F(RaceResetTest, TheFirstDrawsAfterAResetAreAStandardMt19937OfTheRaceSeed)
{
    LoadRace(2);
    // A different seed beforehand, so the test can't pass on a generator that already happened to
    // stand at the race's seed.
    BRand::Seed(1);
    Race->ResetRace(false, false);
    std::mt19937 reference(SEED);
    // A Mersenne Twister refills its state after 624 words; 2000 draws cross that point three
    // times. The very first draw has to match too, so the reset must leave the sequence unused
    // once it has seeded it.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(BRand::NextWord(), reference()) << "draw " << i;
}

TEST_F(RaceResetTest, TheFirstResetRunsOnTheLoadersThreadAndItsSeedHolds)
{
    LoadRace(2);
    Race->Busy = 1;
    // The join comes before anything is read, so the draws below run on the test's thread. They
    // match only if the seed set on the loader's thread reaches the generator this thread uses.
    std::thread loader([this] { Race->ResetRace(false, false); });
    loader.join();
    Race->Busy = 0;
    std::mt19937 reference(SEED);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(BRand::NextWord(), reference()) << "draw " << i;
    EXPECT_NE(Race->Vehicles[1].Body, nullptr);
}

TEST_F(RaceResetTest, ARestartOrAReplayPutsCarsMembersAndTheRandomSequenceBackWhereTheFirstResetLeftThem)
{
    LoadRace(3);
    Data->Session.RaceType = RACE_CHECKPOINT;
    Race->ResetRace(false, false);
    const std::vector<float> cars = CarState();
    const std::vector<float> members = ResetMembers();
    const uint64_t digest = BRand::StateDigest();
    // Three cars of 21 values each. A car skipped for want of a body would make the later
    // comparisons weaker, so the size is settled first.
    ASSERT_EQ(cars.size(), 63u);
    EXPECT_TRUE(Race->ReplayBuffer->IsRecording());
    EXPECT_EQ(Race->ViewedCar, 0);
    EXPECT_FLOAT_EQ(Race->Countdown, 3.7f);
    EXPECT_EQ(Race->CameraYaw, RACE_CAMERA_SNAP);

    RunAbout();
    Race->ResetRace(false, true);
    EXPECT_EQ(CarState(), cars);
    EXPECT_EQ(ResetMembers(), members);
    EXPECT_EQ(BRand::StateDigest(), digest);
    EXPECT_TRUE(Race->ReplayBuffer->IsRecording());

    // A replay reseeds and places alike; it keeps the live race's counters
    // and plays the recording back.
    RunAbout();
    // ResetMembers isn't compared this time: RunAbout left 900 in MoneyWon, and a replay keeps it
    // where a restart puts it back.
    Race->ResetRace(true, false);
    EXPECT_EQ(CarState(), cars);
    EXPECT_EQ(BRand::StateDigest(), digest);
    EXPECT_TRUE(Race->ReplayPlayback);
    EXPECT_FALSE(Race->ReplayBuffer->IsRecording());
    EXPECT_EQ(Data->Session.MoneyWon, 900) << "a replay earns nothing anew";
}

TEST_F(RaceResetTest, TimeTrialsAndCheckpointRacesStartRollingOthersFromTheGrid)
{
    struct Case
    {
        int32_t RaceType;
        bool Rolling;
    };
    for (const Case c : {Case{RACE_TIMETRIAL, true}, Case{RACE_CHECKPOINT, true}, Case{RACE_STANDARD, false}})
    {
        SCOPED_TRACE(c.RaceType);
        LoadRace(1);
        Data->Session.RaceType = c.RaceType;
        Race->RollingStart = 1; // left by an earlier race of the entity
        Race->ResetRace(false, false);
        EXPECT_EQ(Race->RollingStart != 0, c.Rolling);
        const float speed = Race->Vehicles[0].Body->GetLinearVelocity().Length();
        if (c.Rolling)
            EXPECT_GT(speed, 40.0f) << "placed on the line, moving";
        else
            EXPECT_EQ(speed, 0.0f) << "standing on its grid slot";
        // Drops the track and car before the next round loads its own.
        Race->Exit();
    }
}

TEST_F(RaceResetTest, RemainingTimeRollingStartAndSectorTargetsByRaceType)
{
    struct Case
    {
        const char* Name;
        int32_t RaceType;
        bool Record = true;
        bool Progress = true;
        bool Event = false;
        bool Online = false;
        bool ForceRolling = false;
        float Remaining = 0.0f;
        bool Rolling = false;
        float Target0 = 0.0f; // sector 0's target; sector s adds s, none when 0
        float Best0 = 0.0f;
    };
    // Planted in RemainingTime before each reset. The standard race expects it back, which shows
    // that the reset writes no time for that type.
    const float untouched = -7.0f;
    // The expected times name their source. An event gives its own 77; the single time trial takes
    // the class best 61.5; one-on-one and licence take the race best 58.25. Sector targets come
    // from the class times (60), the event's sections (30) or the best-lap splits (20), and a
    // checkpoint race uses the splits even in an event. A time trial without a progress record
    // gets 0 throughout.
    const Case cases[] = {
        {"single checkpoint", RACE_CHECKPOINT, true, true, false, false, false, 45.0f, true, 20.0f, 20.0f},
        {"single slalom", RACE_SLALOM, true, true, false, false, false, 50.0f},
        {"no race record", RACE_TIMETRIAL, false, true, false, false, false, 100.0f, false},
        {"single time trial", RACE_TIMETRIAL, true, true, false, false, false, 61.5f, true, 60.0f, 60.0f},
        {"time trial event", RACE_TIMETRIAL, true, true, true, false, false, 77.0f, true, 30.0f, 30.0f},
        {"slalom event", RACE_SLALOM, true, true, true, false, false, 77.0f},
        {"checkpoint event", RACE_CHECKPOINT, true, true, true, false, false, 77.0f, true, 20.0f, 20.0f},
        {"standard", RACE_STANDARD, true, true, false, false, false, untouched},
        {"one-on-one forced", RACE_ONEONONE, true, true, false, false, true, 58.25f, true},
        {"one-on-one forced online", RACE_ONEONONE, true, true, false, true, true, 58.25f, false},
        {"licence", RACE_LICENSE, true, true, false, false, false, 58.25f, false},
        {"time trial without progress", RACE_TIMETRIAL, true, false, false, false, false, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // Each case gets a new kernel, game data and race, so no time or flag from the case before
        // can satisfy it. The event is cleared by hand because it belongs to the fixture, which
        // isn't rebuilt. The framework's own TearDown later takes down the last case.
        TearDown();
        Data = nullptr;
        Event = SEventInfo{};
        SetUp();
        if (c.Progress)
            AddProgress();
        if (c.Event)
            UseEvent();
        SRaceSession& session = Data->Session;
        session.RaceType = c.RaceType;
        session.Online = c.Online;
        if (!c.Record)
            session.CurrentRace = nullptr;
        // Assigned in both directions, since the record outlives the case and would otherwise
        // carry the flag on.
        Record.Flags = c.ForceRolling ? RACE_FLAG_FORCE_ROLLING_START : 0;
        Race->RemainingTime = untouched;
        // Starting from 1 means that a race with a record has to clear the flag actively when it
        // expects a standing start. The case without a record starts from 0 and expects 0.
        Race->RollingStart = c.Record ? 1 : 0;
        for (float& t : Race->SectorTimes)
            t = 9.0f;
        // No track or cars are loaded here: this part of the reset works from the session and the
        // profile alone.
        Race->ResetRace(false, false);

        EXPECT_FLOAT_EQ(Race->RemainingTime, c.Remaining);
        EXPECT_EQ(Race->RollingStart != 0, c.Rolling);
        // Race types are tested as bits, so this picks time trials and checkpoint races. A
        // starting value of 60 means 60, 61, 62 and so on by sector, while 0 means no target in
        // any sector. The 9 planted in SectorTimes must be gone in both cases.
        if (c.RaceType & (RACE_TIMETRIAL | RACE_CHECKPOINT) && c.Record)
            for (int32_t s = 0; s < RACE_SECTOR_MAX; ++s)
            {
                EXPECT_FLOAT_EQ(Race->TargetSectorTimes[s], c.Target0 ? c.Target0 + float(s) : 0.0f) << s;
                EXPECT_FLOAT_EQ(Race->BestSectorTimes[s], c.Best0 ? c.Best0 + float(s) : 0.0f) << s;
                EXPECT_EQ(Race->SectorTimes[s], 0.0f) << s;
            }
        if (c.Record)
        {
            EXPECT_FLOAT_EQ(Race->ClassBestTime, c.Progress ? 61.5f : 0.0f);
            EXPECT_FLOAT_EQ(Race->RaceBestTime, c.Progress ? 58.25f : 0.0f);
        }
    }
}

TEST_F(RaceResetTest, AReplayKeepsTheReferenceTimesAndTheRecordsTheDisplayComparesAgainst)
{
    SRaceProgress& progress = AddProgress();
    Data->Session.RaceType = RACE_TIMETRIAL;
    Race->ResetRace(false, false);
    // The live race beat them; the replay compares against what it raced.
    progress.bestTimes[PLAYER_CLASS] = 50.0f;
    progress.sectionTimes[PLAYER_CLASS][0] = 5.0f;
    Race->ResetRace(true, false);
    EXPECT_FLOAT_EQ(Race->ClassBestTime, 61.5f);
    EXPECT_FLOAT_EQ(Race->BestSectorTimes[0], 60.0f);
    // The targets are read from the progress record again even for a replay, so sector 0 follows
    // the change from 60 to 5, while the best times above stay as the live race had them.
    EXPECT_FLOAT_EQ(Race->TargetSectorTimes[0], 5.0f);
}

// Cones of one gate on the sample slalom track, its walls and gate moved:
// the gate lies `lateral` metres across the line from a sample.
class SlalomConesTest : public RaceResetTest
{
protected:
    static constexpr int32_t SAMPLE = 300;

    // Reduces the track to one gate between two straight walls. `left`, `right` and `lateral` are
    // all measured along the sample's Side vector, so the gap to an edge is a plain difference:
    // walls at -8 and 12 with a gate at 2 leave 10 on either side.
    void OneGate(float left, float right, float lateral)
    {
        CLevel& level = Race->Level;
        ASSERT_NE(level.SlalomSpline, nullptr);
        // Taken as analysed: the analysis would measure the track's own walls.
        level.RacingLineAnalysed = 1;
        for (int32_t i = 0; i < int32_t(level.RacingLineLength); ++i)
        {
            level.RacingLineSamples[i].LeftWall = left;
            level.RacingLineSamples[i].RightWall = right;
        }
        const SRacingLineSample& s = level.RacingLineSamples[SAMPLE];
        SSpline& gates = level.SlalomSpline->Spline;
        float* p = gates.Points;
        // Half a metre along the line, so that the nearest sample is this one.
        const float along[2] = {-s.Side[2], s.Side[0]};
        p[0] = s.Position[0] + 0.5f * along[0] + lateral * s.Side[0];
        p[1] = s.Position[1];
        p[2] = s.Position[2] + 0.5f * along[1] + lateral * s.Side[2];
        // Keeps the stride and step of the points and sets their number to 1, so just the point
        // written above counts as a gate.
        gates.Shape = MakeSplineShape(GetSplineStride(gates), GetSplineStep(gates), 1);
        Gate[0] = p[0];
        Gate[1] = p[2];
    }
    void SetUp() override
    {
        // The base must run first: it creates the game data and the race that the lines below
        // write to.
        RaceResetTest::SetUp();
        Data->Session.RaceType = RACE_SLALOM;
        Race->ConeObjectType = HashName("Cone");
        Race->ConeSpacing = 6.0f;
    }
    float Gate[2] = {};
};

TEST_F(SlalomConesTest, ConesRunFromTheGateToOneRoadEdge)
{
    struct Case
    {
        const char* Name;
        float Lateral;
        float Width;
        bool FirstLeft;
        uint32_t Cones;
        float Spacing;
    };
    // The number of cones is the gap divided by the width, rounded to the nearest, and the spacing
    // is the gap divided by that number. A gap of 10 with width 6 gives 1.67, so 2 cones 5 apart;
    // with width 1 it gives 10 cones 1 apart. From 10.5 to the right wall is 1.5, a quarter of a
    // width, which rounds to none. A width of zero or less gives none as well.
    const Case cases[] = {
        {"towards the right", 2.0f, 6.0f, false, 2, 5.0f},
        {"towards the left", 2.0f, 6.0f, true, 2, 5.0f},
        {"on the left wall, towards it (W = 0)", -8.0f, 6.0f, true, 0, 0.0f},
        {"a gap under half a width", 10.5f, 6.0f, false, 0, 0.0f},
        {"ObjectWidth 0", 2.0f, 0.0f, false, 0, 0.0f},
        {"ObjectWidth negative", 2.0f, -6.0f, false, 0, 0.0f},
        {"narrow cones", 2.0f, 1.0f, false, 10, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        LoadRace(1);
        OneGate(-8.0f, 12.0f, c.Lateral);
        Race->ConeSpacing = c.Width;
        Race->SlalomFirstGateLeft = c.FirstLeft;
        Race->ResetRace(false, false);
        std::vector<const STrackObject*> cones;
        ASSERT_EQ(SlalomCones(&cones), c.Cones);
        if (!cones.empty())
        {
            // The first cone stands on the gate itself, so the row ends one spacing short of the
            // road edge.
            EXPECT_FLOAT_EQ(cones[0]->X, Gate[0]);
            EXPECT_FLOAT_EQ(cones[0]->Z, Gate[1]);
            const SRacingLineSample& s = Race->Level.RacingLineSamples[SAMPLE];
            for (size_t j = 1; j < cones.size(); ++j)
            {
                const float dx = cones[j]->X - cones[j - 1]->X, dz = cones[j]->Z - cones[j - 1]->Z;
                EXPECT_NEAR(std::hypot(dx, dz), c.Spacing, 1e-3f) << j;
                // The part of the step that lies along Side: positive towards the right wall,
                // negative towards the left, hence the change of sign. At least 0.9 of the
                // spacing, 4.5 of 5, must go that way, so a row running along the road would fail.
                const float across = dx * s.Side[0] + dz * s.Side[2];
                EXPECT_GT(c.FirstLeft ? -across : across, 0.9f * c.Spacing) << "towards the chosen edge";
            }
            for (const STrackObject* cone : cones)
            {
                EXPECT_EQ(cone->Proxy->GateIndex, 0u);
                EXPECT_EQ(cone->Proxy->DownTimer, -1.0f);
                EXPECT_NE(cone->Model, nullptr);
                ASSERT_NE(cone->Body, nullptr);
                // The bodies must be in the race's present world, where the cars can meet them.
                EXPECT_EQ(cone->Body->GetWorld(), Race->PhysicsWorld);
            }
        }
        // A restart makes them anew, never twice.
        Race->ResetRace(false, true);
        EXPECT_EQ(SlalomCones(), c.Cones);
        Race->Exit();
    }
}

TEST_F(SlalomConesTest, AnUnknownConeTypeGivesNoConesAndOneLine)
{
    LoadRace(1);
    OneGate(-8.0f, 12.0f, 2.0f);
    Race->ConeObjectType = HashName("Pylon");
    // Capturing starts after the track and car are loaded, so whatever their loading prints isn't
    // counted among the lines below.
    testing::internal::CaptureStderr();
    Race->ResetRace(false, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(SlalomCones(), 0u);
    EXPECT_NE(err.find("slalom"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(SlalomConesTest, TheSampleSlalomGetsConesAtEveryGateAlternatingSides)
{
    LoadRace(1);
    ASSERT_NE(Race->Level.SlalomSpline, nullptr);
    const uint32_t gates = GetSplinePointCount(Race->Level.SlalomSpline->Spline);
    ASSERT_EQ(gates, 24u);
    Race->ResetRace(false, false);
    std::vector<const STrackObject*> cones;
    SlalomCones(&cones);
    std::vector<uint32_t> perGate(gates, 0);
    for (const STrackObject* cone : cones)
    {
        // Stops the test before an index past the last gate could be used on the tally.
        ASSERT_LT(cone->Proxy->GateIndex, gates);
        ++perGate[cone->Proxy->GateIndex];
    }
    for (uint32_t k = 0; k < gates; ++k)
        EXPECT_GE(perGate[k], 1u) << "gate " << k;

    // Other race types get none.
    Data->Session.RaceType = RACE_STANDARD;
    // Going from slalom to standard on the same loaded track also shows that the reset removes
    // cones made earlier, and doesn't merely make no new ones.
    Race->ResetRace(false, true);
    EXPECT_EQ(SlalomCones(), 0u);
}

TEST_F(RaceResetTest, TheSampleSlalomRaceFromItsScriptGetsItsConesAndItsTime)
{
    // Takes the race the way the game's own content describes it: record and car come from the
    // catalogue, then the race script gives the track and grid, and LoadCars uses the slots' own
    // cars and the slot marked for the player.
    Data->Catalogue.LoadCatalogue(0);
    SRaceInfo* record = Data->Catalogue.Races.FindAs<SRaceInfo>(HashName("HARBOUR01_SLALOM"));
    ASSERT_NE(record, nullptr);
    Garage.car = Data->Catalogue.FindCar("Sparrow");
    ASSERT_NE(Garage.car, nullptr);
    SRaceSession& session = Data->Session;
    session.CurrentRace = record;
    session.RaceType = record->RaceType;
    ASSERT_EQ(session.RaceType, RACE_SLALOM);
    Race->GameData = Data;
    Race->LoadRaceDefinition(record->FileName);
    ASSERT_TRUE(Race->RaceDefined);
    ASSERT_GE(Race->CarCount, 1);
    LoadCars(Race->CarCount, true);

    Race->ResetRace(false, false);
    std::vector<const STrackObject*> cones;
    SlalomCones(&cones);
    ASSERT_NE(Race->Level.SlalomSpline, nullptr);
    const uint32_t gates = GetSplinePointCount(Race->Level.SlalomSpline->Spline);
    std::vector<uint32_t> perGate(gates, 0);
    // The clamp keeps the tally inside its bounds; a stray index would be counted for the last
    // gate.
    for (const STrackObject* cone : cones)
        ++perGate[std::min(cone->Proxy->GateIndex, gates - 1)];
    for (uint32_t k = 0; k < gates; ++k)
        EXPECT_GE(perGate[k], 1u) << "gate " << k;
    // The time of a single slalom, as in the race type table, here reached without any progress
    // record.
    EXPECT_FLOAT_EQ(Race->RemainingTime, 50.0f);
    EXPECT_EQ(Race->ViewedCar, Race->PlayerIndex);
}

TEST_F(RaceResetTest, AStreakRestartClearsOnlyTheCurrentRacesResult)
{
    Data->Session.RaceType = RACE_STREAK;
    // Every slot holds its own values, so a wrong slot being cleared can be told from the right
    // one: slot 2 starts as 3, 62 and 2 and must end as zeros, while slot 3 keeps 4, 63 and 3.
    for (int32_t i = 0; i < RACE_STREAK_RESULTS; ++i)
        Race->StreakResults[i] = SStreakResult{i + 1, 60.0f + float(i), i};
    Race->StreakRaceIndex = 2;
    Race->ResetRace(false, true);
    for (int32_t i = 0; i < RACE_STREAK_RESULTS; ++i)
    {
        const SStreakResult& result = Race->StreakResults[i];
        EXPECT_EQ(result.FinishIndex, i == 2 ? 0 : i + 1) << i;
        EXPECT_EQ(result.Time, i == 2 ? 0.0f : 60.0f + float(i)) << i;
        EXPECT_EQ(result.PerfectDrifts, i == 2 ? 0 : i) << i;
    }

    // An index outside the block writes nothing.
    for (const int32_t index : {-1, RACE_STREAK_RESULTS})
    {
        // The first restart emptied this slot, so it is filled again before each index; then all
        // slots can be checked against i + 1. The two indices tried lie just below and just past
        // the block.
        Race->StreakResults[2] = SStreakResult{3, 62.0f, 2};
        Race->StreakRaceIndex = index;
        Race->ResetRace(false, true);
        for (int32_t i = 0; i < RACE_STREAK_RESULTS; ++i)
            EXPECT_EQ(Race->StreakResults[i].FinishIndex, i + 1) << i;
    }
}

TEST_F(RaceResetTest, ALicenceTestOpensItsBriefingOnceAndStartsPaused)
{
    Data->Session.RaceType = RACE_LICENSE;
    // The first live start pauses the race, the engine and the kernel together, and switches the
    // input to the menu. All of these have to move as one, so the restart below is checked for
    // undoing each of them.
    Race->ResetRace(false, false);
    EXPECT_EQ(Menus.PausePages, 1);
    EXPECT_TRUE(Race->Paused && Race->BriefingShown);
    EXPECT_EQ(VELMOR::FindEngineRoot()->Pause.load(), 1);
    EXPECT_TRUE(GetKernel()->GamePaused);
    EXPECT_NE(Input.FindAction(HashName("MENU_UP")), nullptr) << "the menu actions are bound";
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_MENU) << "and the game data knows it";

    Race->ResetRace(false, true);
    EXPECT_EQ(Menus.PausePages, 1) << "no briefing after a restart";
    EXPECT_FALSE(Race->Paused || Race->BriefingShown);
    EXPECT_EQ(VELMOR::FindEngineRoot()->Pause.load(), 0);
    EXPECT_FALSE(GetKernel()->GamePaused);
    EXPECT_NE(Input.FindAction(HashName("LEFT")), nullptr) << "driving again";
    EXPECT_EQ(Data->InputContext, INPUT_CONTEXT_DRIVING);

    Race->ResetRace(true, false);
    EXPECT_EQ(Menus.PausePages, 1) << "nor in a replay";
}

TEST_F(RaceResetTest, CreditsArmTheAnyKeyCapture)
{
    Data->Session.RaceType = RACE_CREDITS;
    Race->ResetRace(false, false);
    // Armed but not yet captured: the reset just starts the wait for a key, and no key has been
    // pressed.
    EXPECT_TRUE(Input.IsCaptureArmed());
    EXPECT_FALSE(Input.IsCaptured());
}

TEST_F(RaceResetTest, AReplayRunsThroughTheBannerAndARestartShowsNone)
{
    // The banner ends at the step's 40th call: the replay starts there.
    Race->IntroBannerForReplay = 1;
    Race->ReplayRequested = 1;
    Race->BannerEndsAt = 40;
    // A replay shows no banner, so the reset itself calls Update until IntroBannerShown drops. The
    // step clears it on call 40, and the count proves that the loop stops at once.
    Race->ResetRace(true, false);
    EXPECT_EQ(Race->Updates, 40);
    EXPECT_FALSE(Race->IntroBannerShown);
    EXPECT_TRUE(Race->ReplayPlayback);
    EXPECT_FALSE(Race->ReplayRequested);

    // A step that never ends it stops the fast-forward after 601 steps.
    Race->Updates = 0;
    Race->BannerEndsAt = 0;
    Race->ResetRace(true, false);
    // The limit keeps a banner that doesn't end from holding the reset forever.
    EXPECT_EQ(Race->Updates, 601);

    // A restart clears the replay copy: neither it nor its replays show a banner.
    Race->Updates = 0;
    // With BannerEndsAt at 0 the step didn't clear this flag, so it is cleared by hand before the
    // restart.
    Race->IntroBannerShown = 0;
    Race->ResetRace(false, true);
    EXPECT_FALSE(Race->IntroBannerForReplay);
    EXPECT_FALSE(Race->ReplayPlayback);
    Race->ResetRace(true, false);
    // With the replay copy gone there is nothing to run through, so the reset doesn't call the
    // step at all.
    EXPECT_EQ(Race->Updates, 0);
    EXPECT_FALSE(Race->IntroBannerShown);
}

TEST_F(RaceResetTest, WithTheRacesOwnStepAReplayStartsRightAfterTheBanner)
{
    LoadRace(2);
    // The number of steps checked below depends on this step length.
    GetKernel()->FixedStep = 1.0f / 120.0f;
    Race->RealStep = true;
    Race->IntroBannerShown = Race->IntroBannerForReplay = 1;
    Race->ResetRace(false, false);
    EXPECT_EQ(Race->Updates, 0) << "a live start shows its banner";
    EXPECT_TRUE(Race->IntroBannerShown);

    Race->ResetRace(true, false);
    EXPECT_FALSE(Race->IntroBannerShown);
    // The banner ends once its timer has passed 5 seconds. 600 steps of 1/120 second add up to 5,
    // and rounding in the float sum decides whether the 600th step is already past it or one more
    // is needed.
    EXPECT_GE(Race->Updates, 600);
    EXPECT_LE(Race->Updates, 601);
    EXPECT_GT(Race->IntroBannerTimer, 5.0f);
    EXPECT_TRUE(Race->ReplayPlayback);
    EXPECT_FALSE(Race->RaceRunning) << "the countdown comes next";
}

TEST_F(RaceResetTest, ALiveStartClearsTheCountersAndHidesTheBendSigns)
{
    LoadRace(1);
    VELMOR::SModel sign{};
    // The members from here on get values that a live start must replace. They are set directly,
    // without running a race, so each later check stands for one member the reset has to handle
    // itself.
    Race->BendSigns[5] = &sign;
    Data->Session.Statistics.Drifts = 4;
    Data->Session.ChallengeMoneyWon = 10;
    Race->Overtaken = Race->HasLed = Race->OutOfFrame = Race->LastPlaceOvertake = 1;
    Race->PlayerTouchedCar = Race->FinishedInReverse = Race->PlayerHitDynamicObject = 1;
    Race->ConesHit = 2;
    Race->PhotoStyleBits = 0x48;
    Race->FailedObstacles = Race->BestStreak = 3;
    Race->OutOfFrameTime = 2.0f;
    Race->LastOvertakeTime = Race->LastOvertakeFromLastTime = 9.0f;
    Race->LapHits = Race->TotalHits = 4;
    Race->LastSlalomGate = Race->EliminatedCars = 3;
    Race->BendIndicatorSlots[2].Active = 1;
    Race->BendIndicatorSlots[2].Timer = 0.5f;
    Race->Vehicles[0].RaceTime = 70.0f;
    Race->BonusPopup.Active = Race->SlalomPopup.Active = 1;
    Race->BonusPopup.Timer = Race->SlalomPopup.Timer = 1.0f;
    Race->BonusPopup.Kind = BONUS_PENALTY;
    Race->PhotoStyles[1] = 0x40;
    Race->BloodEffects = 9;
    Race->LowestRemainingTime = 3.0f;
    // The reset sets this one to true, so it is planted as 0. For the same reason LastLeadTime is
    // planted at 0 below, where the reset must leave a negative value.
    Race->PerfectRace = 0;
    Race->IntroBannerTimer = 6.0f;
    Race->LastLeadTime = 0.0f;
    Race->RespawnPending = 1;
    Race->RespawnFade = 0.5f;
    CLevel& level = Race->Level;
    ASSERT_GE(level.GridSlotCount, 2);
    // Puts both orders out of step with the grid, so they match it afterwards only if the reset
    // rebuilds them.
    std::swap(level.RaceOrder[0], level.RaceOrder[1]);
    std::swap(level.TrackOrder[0], level.TrackOrder[1]);
    plat::audio::Channel rotor;
    Race->HelicopterChannels[0] = &rotor;
    Race->ResetRace(false, false);
    // The sign is a local of this test; its pointer must leave the race before TearDown runs the
    // race's Exit. The hidden bit is then read from the local itself.
    Race->BendSigns[5] = nullptr;
    for (int32_t i = 0; i < level.GridSlotCount; ++i)
    {
        EXPECT_EQ(level.RaceOrder[i], &level.GridSlots[i]) << i;
        EXPECT_EQ(level.TrackOrder[i], &level.GridSlots[i]) << i;
    }
    EXPECT_EQ(Race->HelicopterChannels[0], nullptr) << "stopped and forgotten";
    EXPECT_TRUE(sign.Word0 & VELMOR::MODEL_WORD0_HIDDEN);
    EXPECT_EQ(Data->Session.Statistics.Drifts, 0);
    // A minimum has to start high, or no lap could come in below it; LowestRemainingTime starts at
    // 1000 in the same way.
    EXPECT_EQ(Data->Session.Statistics.FewestLapDrifts, 1000);
    EXPECT_EQ(Data->Session.ChallengeMoneyWon, 0);
    EXPECT_FALSE(Race->Overtaken || Race->HasLed || Race->OutOfFrame || Race->LastPlaceOvertake);
    EXPECT_FALSE(Race->PlayerTouchedCar || Race->FinishedInReverse || Race->PlayerHitDynamicObject);
    EXPECT_EQ(Race->ConesHit, 0);
    EXPECT_EQ(Race->PhotoStyleBits, 0u);
    EXPECT_EQ(Race->FailedObstacles + Race->BestStreak, 0);
    EXPECT_EQ(Race->OutOfFrameTime, 0.0f);
    EXPECT_EQ(Race->LastOvertakeTime + Race->LastOvertakeFromLastTime, 0.0f);
    EXPECT_EQ(Race->LapHits + Race->TotalHits + Race->EliminatedCars, 0);
    // -1 and not 0, because 0 is the index of the first gate.
    EXPECT_EQ(Race->LastSlalomGate, -1);
    EXPECT_FALSE(Race->BendIndicatorSlots[2].Active);
    EXPECT_EQ(Race->BendIndicatorSlots[2].Timer, 0.0f);
    EXPECT_EQ(Race->Vehicles[0].RaceTime, 0.0f);
    EXPECT_FALSE(Race->BonusPopup.Active || Race->SlalomPopup.Active);
    EXPECT_EQ(Race->BonusPopup.Timer + Race->SlalomPopup.Timer, 0.0f);
    EXPECT_EQ(Race->BonusPopup.Kind, BONUS_NONE);
    EXPECT_EQ(Race->PhotoStyles[1], 0u);
    EXPECT_EQ(Race->BloodEffects, 0);
    EXPECT_FLOAT_EQ(Race->LowestRemainingTime, 1000.0f);
    EXPECT_LT(Race->LastLeadTime, 0.0f) << "not yet in the lead";
    EXPECT_FALSE(Race->RespawnPending);
    EXPECT_EQ(Race->RespawnFade, 0.0f);
    EXPECT_TRUE(Race->PerfectRace);
    EXPECT_EQ(Race->IntroBannerTimer, 0.0f);
    EXPECT_EQ(Race->ZoneIndex, -1);
    EXPECT_EQ(Race->SlalomGate, -1);
    EXPECT_TRUE(Race->CameraResetRequest && Race->Respawned && Race->StepParity);
}

} // namespace
