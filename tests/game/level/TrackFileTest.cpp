/*
 * Builds track files in memory from small descriptions, loads them through the fixture's folder
 * into a level, and checks the settings, records, splines, grid slots, racing-line samples and
 * reverbs that come out. The speed-limit test is the exception: it feeds hand-made sample tables
 * straight to the braking pass. A load adds to what the level already holds, so a test that loads
 * several different tracks into one level unloads between them. The last load is undone by the
 * fixture. Two results live outside the level and are read from there: the engine root's grid
 * budget and the sound system's reverbs.
 */
#include "game/level/TrackFile.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/world/EngineRoot.h"
#include "game/level/RacingLine.h"
#include "game/level/TrackFixture.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/System.h"
#include "support/Mutations.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using namespace zvtools;
using zvtest::FullTrack;
using zvtest::GridSpline;
using zvtest::StraightSpline;

namespace
{

// Holds the folder and one level for each test. The level is unloaded in the destructor, so a
// failed ASSERT that leaves a test early still frees it. Several tests have already unloaded by
// then, so UnloadLevel has to accept a level that is empty.
class TrackFileTest : public ::testing::Test
{
protected:
    zvtest::TrackFolder Folder;
    CLevel Level;

    ~TrackFileTest() override { UnloadLevel(Level); }
};

TEST_F(TrackFileTest, OldLayoutGivesTheCurrentLevelButForFourLightingFields)
{
    // A second level, so that both layouts can be compared in one loop. The fixture doesn't know
    // of it, hence the UnloadLevel at the end of the test.
    CLevel old;
    ASSERT_TRUE(Folder.Load(FullTrack(0x4000), Level, "Current"));
    // 0x3FFF is the last version below 0x4000 and takes the old-layout path. The loop below
    // expects version 0x4000 from both levels, so the version kept in the settings doesn't tell
    // which layout the file had.
    ASSERT_TRUE(Folder.Load(FullTrack(0x3FFF), old, "Old"));
    for (const CLevel* l : {&Level, &old})
    {
        const SLevelSettings& s = l->Settings;
        EXPECT_EQ(s.Version, 0x4000u);
        EXPECT_STREQ(s.GridLayers[0].Name, "Test_Ground");
        EXPECT_EQ(s.GridLayers[0].Kind, 0);
        EXPECT_EQ(s.GridLayers[0].Shown, 1);
        EXPECT_EQ(s.GridLayers[0].Model, nullptr);
        EXPECT_STREQ(s.GridLayers[4].Name, "Test_Bridge");
        EXPECT_EQ(s.GridLayers[1].Kind, 3); // as the file has it
        EXPECT_EQ(s.SplineCount, 3u);
        EXPECT_EQ(s.Reserved, 0u); // never kept
        EXPECT_EQ(s.Floats[3], 4.5f);
        EXPECT_EQ(s.Words[0], 11u);
        EXPECT_EQ(s.Words[LEVEL_WORD_COLLISION_COUNT], 2u);
        EXPECT_EQ(s.Words[LEVEL_WORD_PLACEMENT_COUNT], 1u);
        EXPECT_EQ(s.Words[LEVEL_WORD_STRIP_GROUP_COUNT], 1u);
        EXPECT_EQ(s.Words[12], 13u);
        EXPECT_EQ(s.ReservedWords[0], 0u);
        EXPECT_EQ(l->NamedSplines.GetCount(), 3u);
        EXPECT_EQ(l->CollisionRecords.GetCount(), 2u);
        EXPECT_EQ(l->PlacedObjects.GetCount(), 1u);
        EXPECT_EQ(l->StripGroups.GetCount(), 1u);
        EXPECT_FLOAT_EQ(l->RacingLineLength, 120.0f);
    }
    SLightingSettings defaults;
    InitLightingSettings(defaults);
    // Field i is expected to hold 1 + i/4 where it comes from the file, so a field read from the
    // wrong place shows up: field 10 must be 3.5. Quarters are exact in a float, which allows
    // EXPECT_EQ. Fields 25 to 27 and those past 48 keep the defaults in either layout.
    for (uint32_t i = 0; i < LIGHTING_FIELD_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        const bool copied = i <= 24 || (i >= 28 && i <= 48);
        EXPECT_EQ(Level.Settings.Lighting.Values[i], copied ? 1.0f + float(i) / 4.0f : defaults.Values[i]);
        float expectOld = defaults.Values[i];
        if (i <= 38 && copied)
            expectOld = 1.0f + float(i) / 4.0f;
        // Fields 39 to 42 of an old file get these fixed values, neither the file's nor the
        // defaults: field 41 takes oldFields[2], which is 1. An old file's own values end at field
        // 38, and a field past 42 keeps its default.
        const float oldFields[] = {0.0f, 0.0f, 1.0f, 0.0f};
        if (i >= 39 && i <= 42)
            expectOld = oldFields[i - 39];
        EXPECT_EQ(old.Settings.Lighting.Values[i], expectOld);
    }
    UnloadLevel(old);
}

// Checks single fields with distinct values rather than counts, so that two fields swapped or
// shifted in the reader are noticed. Pointers and links that only mean something at run time must
// come out as zero, whatever the file holds.
TEST_F(TrackFileTest, RecordsArriveFieldByField)
{
    ASSERT_TRUE(Folder.Load(FullTrack(0x4000), Level));
    EXPECT_STREQ(Level.TrackName, "Test");
    const auto* crowd = Level.CollisionRecords.FindAs<SCollisionRecord>(0);
    const auto* checkpoint = Level.CollisionRecords.FindAs<SCollisionRecord>(1);
    ASSERT_TRUE(crowd && checkpoint); // keyed by file index, so equal corners never collide
    EXPECT_EQ(crowd->Kind, 100u);
    EXPECT_EQ(crowd->Link, 0u); // the run-time link is cleared
    EXPECT_EQ(crowd->Spectator, nullptr);
    EXPECT_EQ(crowd->Value, 3u);
    EXPECT_EQ(checkpoint->Mark, 2.0f);
    const auto* object = Level.PlacedObjects.FindAs<STrackObject>(0);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->TypeId, HashName("Barrier"));
    EXPECT_EQ(object->X, 10.0f);
    EXPECT_EQ(object->Z, 2.0f);
    EXPECT_EQ(object->Heading, 0.5f);
    EXPECT_EQ(object->MaterialSlot, 3u);
    EXPECT_EQ(object->Flags, 1u);
    EXPECT_EQ(object->Type, nullptr); // registered only
    const auto* group = Level.StripGroups.FindAs<SStripGroup>(0);
    ASSERT_TRUE(group);
    EXPECT_STREQ(group->FirstTexture, "First");
    EXPECT_STREQ(group->SecondTexture, "Second");
    ASSERT_EQ(group->StripCount, 1u);
    EXPECT_EQ(group->Strips[0].Kind, 3u);
    EXPECT_EQ(group->Strips[0].TriangleCount, 1u);
    EXPECT_EQ(group->Strips[0].Points[2][2], 1.0f);
    EXPECT_EQ(group->Strips[0].RotatedScale[1], 1.0f);
}

// An entry with a negative presence value is only a 16-byte header, with no points or records
// after it. The reader has to step over exactly that much, or the spline behind it would be read
// from the wrong offset.
TEST_F(TrackFileTest, NegativePresenceEntryTakesSixteenBytesAndAddsNothing)
{
    STrackFileDesc t;
    STrackSplineDesc absent = StraightSpline("RACING_LINE", 0, 0, 500, 0);
    absent.Presence = -1.0f;
    t.Splines = {absent, StraightSpline("ROAD_CENTER", 0, 0, 50, 0)};
    STrackFileLayout layout;
    const std::vector<uint8_t> bytes = WriteTrackFile(t, &layout);
    EXPECT_EQ(layout.SplineStarts[1] - layout.SplineStarts[0], 16u);
    ASSERT_TRUE(Folder.Load(bytes, Level));
    EXPECT_EQ(Level.NamedSplines.GetCount(), 1u);
    // The skipped entry carries the racing line's name, yet it must not set the special pointer.
    // The 50 m length below belongs to the second entry; the skipped one would have given 500.
    EXPECT_EQ(Level.RacingLine, nullptr);
    ASSERT_NE(Level.RoadCenter, nullptr);
    EXPECT_FLOAT_EQ(Level.RoadCenter->Length, 50.0f);
}

// The special pointers are set by a match that ignores case, while the map key is the hash of the
// name as the file spells it. A lookup by HashName("RACING_LINE") therefore fails for a file that
// says "racing_line", but Level.RacingLine is set for both.
TEST_F(TrackFileTest, SpecialNamesMatchInAnyCaseAndKeysKeepIt)
{
    STrackFileDesc t;
    t.Splines = {StraightSpline("racing_line", 0, 0, 100, 0), StraightSpline("Replay_Camera", 0, 0, 10, 0),
                 StraightSpline("COLLISION_LEFT", 0, 5, 100, 5)};
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_NE(Level.RacingLine, nullptr);
    EXPECT_EQ(Level.NamedSplines.FindAs<SLevelSpline>(HashName("racing_line")), Level.RacingLine);
    EXPECT_EQ(Level.NamedSplines.Find(HashName("RACING_LINE")), nullptr);
    EXPECT_EQ(Level.NamedSplines.FindAs<SLevelSpline>(HashName("Replay_Camera")), Level.ReplayCamera);
    EXPECT_NE(Level.NamedSplines.Find(HashName("COLLISION_LEFT")), nullptr);
    EXPECT_EQ(Level.RacingLineSamples != nullptr, true);
}

// A track without a grid still gets one slot and the order arrays, so later code has somewhere to
// put a car. The slot stands at the origin and isn't taken from the road centre, which starts at
// (5, 5) here.
TEST_F(TrackFileTest, WithoutGridOrRacingLine)
{
    STrackFileDesc t;
    t.Splines = {StraightSpline("ROAD_CENTER", 5, 5, 50, 5)};
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_EQ(Level.GridSlotCount, 1);
    ASSERT_NE(Level.GridSlots, nullptr);
    EXPECT_EQ(Level.GridSlots[0].X, 0.0f);
    EXPECT_EQ(Level.GridSlots[0].Z, 0.0f);
    EXPECT_EQ(Level.GridSlots[0].Heading, 0.0f);
    EXPECT_EQ(Level.GridSlots[0].NetworkId.Value, NETWORK_ID_UNASSIGNED);
    EXPECT_NE(Level.RaceOrder, nullptr);
    EXPECT_NE(Level.ResultsOrder, nullptr);
    // The default slot exists but counts as empty until SetGridSlot fills it.
    EXPECT_EQ(Level.FilledGridSlotCount, 0);
    EXPECT_EQ(Level.RacingLineSamples, nullptr);
    EXPECT_EQ(Level.RacingLineLength, 0.0f);
}

TEST_F(TrackFileTest, StartingGridSlots)
{
    struct SCase
    {
        const char* Label;
        float Length;
        uint32_t Slots;
        // Expected X and Z of the slots in order. The length of this list is also the expected
        // slot count, so the case with a count of 0 still lists one slot.
        std::vector<std::array<float, 2>> Expected;
    };
    // Slots are laid from the spline's end backwards, 8 m apart, on alternating sides at 3 m: 200,
    // 192, 184, 176. A distance that would fall below zero is held at the start, so a 10 m spline
    // with three slots gives 10, 2 and then 0 instead of -6. A single slot goes to the start
    // itself, without a side offset.
    const SCase cases[] = {
        {"four slots, 8 m back from the end, alternating",
         200,
         4,
         {{200, -3}, {192, 3}, {184, -3}, {176, 3}}},
        {"one slot at the start", 200, 1, {{0, 0}}},
        {"no slot count: the default slot", 200, 0, {{0, 0}}},
        {"slots before the start stand at it", 10, 3, {{10, -3}, {2, 3}, {0, -3}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        STrackFileDesc t;
        t.Splines = {GridSpline(0, c.Length, c.Slots, 3.0f)};
        // A fresh level for each case, because a grid spline already held under the same name
        // would make the next one be dropped.
        CLevel level;
        ASSERT_TRUE(Folder.Load(t, level));
        ASSERT_EQ(level.GridSlotCount, int32_t(c.Expected.size()));
        for (size_t i = 0; i < c.Expected.size(); ++i)
        {
            EXPECT_NEAR(level.GridSlots[i].X, c.Expected[i][0], 1e-3) << i;
            EXPECT_NEAR(level.GridSlots[i].Z, c.Expected[i][1], 1e-3) << i;
            EXPECT_EQ(level.GridSlots[i].Heading, 0.0f) << i;
            EXPECT_EQ(level.GridSlots[i].NetworkId.Value, NETWORK_ID_UNASSIGNED);
        }
        UnloadLevel(level);
    }
}

TEST_F(TrackFileTest, SpeedLimitsAndBrakingPass)
{
    EXPECT_NEAR(RacingLineSpeedLimit(100.0f), 105.884f, 1e-3);
    EXPECT_NEAR(RacingLineSpeedLimit(20.0f), 44.859f, 1e-3);
    // 2e30 is the radius a straight sample has. The limit there is so large that an absolute
    // tolerance would mean nothing, so the ratio is compared.
    EXPECT_NEAR(RacingLineSpeedLimit(2e30f) / 1.4007e17f, 1.0f, 1e-4);

    // 20 straight samples, then a bend of radius 20 from sample 10 to 14.
    auto table = [](uint32_t bendStart)
    {
        // Each sample starts with the limit of its own radius alone, which is the state the
        // braking pass expects to find.
        std::vector<SRacingLineSample> s(20);
        for (uint32_t i = 0; i < s.size(); ++i)
        {
            const bool bend = i >= bendStart && i < bendStart + 5;
            s[i].Radius = bend ? 20.0f : 2e30f;
            s[i].SpeedLimit = RacingLineSpeedLimit(s[i].Radius);
        }
        return s;
    };
    std::vector<SRacingLineSample> s = table(10);
    const std::vector<SRacingLineSample> before = s;
    ApplyBrakingPass(s.data(), uint32_t(s.size()));
    // Walking back from the bend, the square of the speed grows by about 40.3 a sample: 44.859
    // squared is 2012.3, 45.306 squared is 2052.6 and 45.749 squared is 2093.0. Sample 9 is the
    // last one before the bend, so it gets the first step.
    EXPECT_NEAR(s[9].SpeedLimit, 45.306f, 1e-3);
    EXPECT_NEAR(s[8].SpeedLimit, 45.749f, 1e-3);
    // The pass may lower a limit but must not raise one.
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_LE(s[i].SpeedLimit, before[i].SpeedLimit) << i;
    // Inside the bend the sample's own limit is already the lowest, so it stays as it was.
    EXPECT_NEAR(s[12].SpeedLimit, 44.859f, 1e-3);

    // A bend at the table's start brakes the samples at its end.
    std::vector<SRacingLineSample> w = table(0);
    ApplyBrakingPass(w.data(), uint32_t(w.size()));
    // The table is treated as a ring, with sample 19 just before sample 0. The values are those of
    // samples 9 and 8 above.
    EXPECT_NEAR(w[19].SpeedLimit, 45.306f, 1e-3);
    EXPECT_NEAR(w[18].SpeedLimit, 45.749f, 1e-3);

    // All in one bend: the walk comes back round and stops.
    std::vector<SRacingLineSample> ring(8);
    for (SRacingLineSample& r : ring)
    {
        r.Radius = 20.0f;
        r.SpeedLimit = RacingLineSpeedLimit(20.0f);
    }
    ApplyBrakingPass(ring.data(), uint32_t(ring.size()));
    for (const SRacingLineSample& r : ring)
        EXPECT_NEAR(r.SpeedLimit, 44.859f, 1e-3);
}

TEST_F(TrackFileTest, RacingLineSamplesBoundsAndSmallTrack)
{
    STrackFileDesc t;
    t.Splines = {StraightSpline("RACING_LINE", 100, -50, 400, -50)};
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_NEAR(Level.RacingLineLength, 300.0f, 0.01f);
    // The samples are a metre apart, and their number is the length cut to a whole number. A
    // measured length a hair under 300 gives 299, so the bounds below are worked out from n and
    // not from 300. With n = 300 the last sample is at x = 399 and the centre at 249.5.
    const uint32_t n = uint32_t(Level.RacingLineLength);
    const SRacingLineSample& s = Level.RacingLineSamples[10];
    EXPECT_NEAR(s.Position[0], 110.0f, 1e-3);
    EXPECT_NEAR(s.Position[2], -50.0f, 1e-3);
    // The line runs along +X, and the side vector is the unit vector across it, here (0, 0, -1).
    EXPECT_NEAR(s.Side[0], 0.0f, 1e-6);
    EXPECT_NEAR(s.Side[2], -1.0f, 1e-6);
    EXPECT_EQ(s.Radius, 2e30f);
    // Without wall splines, the walls are put 5 m to either side, with the left one negative.
    EXPECT_EQ(s.LeftWall, -5.0f);
    EXPECT_EQ(s.RightWall, 5.0f);
    EXPECT_EQ(Level.TrackBounds[0], 100.0f);
    EXPECT_NEAR(Level.TrackBounds[2], 100.0f + float(n - 1), 1e-2);
    // The samples span only about 299 m, but the diagonal is held at 400 at least. A track this
    // small also sets the engine's grid budget to 1.
    EXPECT_EQ(Level.TrackDiagonal, 400.0f);
    EXPECT_EQ(VELMOR::GetEngineRoot()->GridBudgetB, 1);
    EXPECT_NEAR(Level.TrackCentre[0], 100.0f + float(n - 1) / 2.0f, 1e-2);
    EXPECT_NEAR(Level.TrackCentre[1], -50.0f, 1e-3);
    EXPECT_EQ(Level.ClosedLoop, 0);
    // Needed before the next load: a spline already held keeps its place, so the 900 m line of the
    // same name would be dropped.
    UnloadLevel(Level);

    t.Splines = {StraightSpline("RACING_LINE", 0, 0, 900, 0)};
    ASSERT_TRUE(Folder.Load(t, Level));
    // Above the 400 m floor the diagonal is the real distance between the extreme samples, one
    // metre less than their number: 899 for 900 samples. The grid budget must go back to 0, as it
    // lives in the engine root and outlasts the level.
    EXPECT_NEAR(Level.TrackDiagonal, std::floor(Level.RacingLineLength) - 1.0f, 1e-2);
    EXPECT_EQ(VELMOR::GetEngineRoot()->GridBudgetB, 0);
}

TEST_F(TrackFileTest, RacingLineEdgeCases)
{
    // A handle on its knot: the tangent there is zero, so side and radius
    // are taken a short way along.
    STrackFileDesc t;
    STrackSplineDesc line = StraightSpline("RACING_LINE", 0, 0, 30, 0);
    // A point is four floats, so index 4 is the X of the second point, which is the first handle.
    line.Points[4] = 0.0f; // the first handle onto the first knot
    t.Splines = {line};
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_NE(Level.RacingLineSamples, nullptr);
    const SRacingLineSample& s = Level.RacingLineSamples[0];
    // Normalising a zero tangent would give NaN, and that would spread from the side vector to the
    // radius and the speed limit.
    EXPECT_TRUE(std::isfinite(s.Side[2]) && std::isfinite(s.Radius) && std::isfinite(s.SpeedLimit));
    EXPECT_NEAR(s.Side[2], -1.0f, 1e-3);
    UnloadLevel(Level);

    // A one-slot grid whose first handle lies on its knot still faces along it.
    STrackSplineDesc grid = GridSpline(0, 30, 1, 3);
    grid.Points[4] = 0.0f;
    t.Splines = {grid};
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_EQ(Level.GridSlotCount, 1);
    EXPECT_EQ(Level.GridSlots[0].Heading, 0.0f);
    UnloadLevel(Level);

    // Under a metre: no racing line at all.
    t.Splines = {StraightSpline("RACING_LINE", 0, 0, 0.5f, 0)};
    // A line this short isn't an error: the load succeeds and the track is treated as one without
    // a racing line.
    ASSERT_TRUE(Folder.Load(t, Level));
    EXPECT_EQ(Level.RacingLine, nullptr);
    EXPECT_EQ(Level.RacingLineSamples, nullptr);
    UnloadLevel(Level);

    // A later racing line of another spelling replaces the first; a second
    // spline of a name already taken is dropped.
    t.Splines = {StraightSpline("RACING_LINE", 0, 0, 100, 0),
                 StraightSpline("racing_line", 0, 0, 60, 0),
                 StraightSpline("ROAD_CENTER", 0, 0, 10, 0),
                 StraightSpline("ROAD_CENTER", 0, 0, 20, 0),
                 GridSpline(0, 100, 4, 3),
                 GridSpline(0, 50, 2, 3)};
    ASSERT_TRUE(Folder.Load(t, Level));
    EXPECT_FLOAT_EQ(Level.RacingLineLength, 60.0f);
    EXPECT_EQ(Level.RacingLine, Level.NamedSplines.FindAs<SLevelSpline>(HashName("racing_line")));
    EXPECT_FLOAT_EQ(Level.RoadCenter->Length, 10.0f);
    // Four remain of six: both racing lines, since their spellings hash to different keys, one
    // road centre and one grid.
    EXPECT_EQ(Level.NamedSplines.GetCount(), 4u);
    EXPECT_EQ(Level.GridSlotCount, 4); // the second grid is dropped with its spline
}

TEST_F(TrackFileTest, ClosedLoopFromFirstAndLastSamples)
{
    // A square of 100 m sides as a cubic path closing on itself.
    STrackSplineDesc square;
    square.Name = "RACING_LINE";
    const float corners[5][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
    // Each side gives its corner and two handles at thirds of the way, such as (0, 0), (33.3, 0)
    // and (66.7, 0), which makes the cubic a straight side run at even speed. The end of a side is
    // left to the next one, as neighbouring segments share a knot.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 3; ++i)
        {
            const float t = float(i) / 3.0f;
            square.Points.insert(square.Points.end(),
                                 {corners[c][0] + (corners[c + 1][0] - corners[c][0]) * t, 0.0f,
                                  corners[c][1] + (corners[c + 1][1] - corners[c][1]) * t, 0.0f});
        }
    // The last knot repeats the first, giving 4 * 3 + 1 = 13 points for four segments.
    square.Points.insert(square.Points.end(), {0, 0, 0, 0});
    STrackFileDesc t;
    t.Splines = {square};
    ASSERT_TRUE(Folder.Load(t, Level));
    EXPECT_NEAR(Level.RacingLineLength, 400.0f, 0.05f);
    EXPECT_EQ(Level.ClosedLoop, 1);
    // The tolerance is wide because samples a metre apart need not fall on the corners, so the
    // bounds can come out slightly smaller than the square.
    EXPECT_NEAR(Level.TrackCentre[0], 50.0f, 0.5f);
}

TEST_F(TrackFileTest, ReverbZonesOnlyWithSound)
{
    STrackSplineDesc zones;
    zones.Name = "AMBIENT_REVERB";
    zones.Stride = 3;
    zones.Step = 1;
    // Two points of three floats, one for each zone. The records below pair with them by index and
    // give the inner distance, the outer distance and the preset number.
    zones.Points = {10, 2, 20, -30, 5, 40};
    zones.Records.resize(2);
    zones.Records[0] = {{}, {}, 15.0f, 60.0f, 7, 0};
    zones.Records[1] = {{}, {}, 5.0f, 25.0f, 99, 0};
    STrackFileDesc t;
    t.Splines = {zones};

    // No sound manager running: no zones, and no error.
    ASSERT_TRUE(Folder.Load(t, Level));
    UnloadLevel(Level);

    // The sound manager is started only now, so that the load above ran without it. The level was
    // unloaded in between, or the zones' spline would already be held.
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    CSoundManagerPC* sound = GetSoundManager();
    ASSERT_TRUE(sound->Init());
    plat::audio::System* system = nullptr;
    sound->GetSystem()->GetSystemObject(&system);
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetReverbCount(), 0u); // the load without sound made none
    ASSERT_TRUE(Folder.Load(t, Level));
    ASSERT_EQ(system->GetReverbCount(), 2u);
    // X, Y, Z and the two distances. The height is 80 for both zones, although the file says 2 and
    // 5.
    const float expected[2][5] = {{10, 80, 20, 15, 60}, {-30, 80, 40, 5, 25}};
    for (uint32_t i = 0; i < 2; ++i)
    {
        plat::audio::Vector p;
        float lo = 0, hi = 0;
        system->GetReverb(i)->Get3DAttributes(&p, &lo, &hi);
        EXPECT_EQ(p.x, expected[i][0]);
        EXPECT_EQ(p.y, expected[i][1]);
        EXPECT_EQ(p.z, expected[i][2]);
        EXPECT_EQ(lo, expected[i][3]);
        EXPECT_EQ(hi, expected[i][4]);
        plat::audio::ReverbProperties props;
        system->GetReverb(i)->GetProperties(&props);
        // The second zone asks for preset 99 and gets preset 0.
        EXPECT_EQ(props.DecayTime, sound->GetReverbPreset(i == 0 ? 7 : 0).DecayTime);
    }
    // UnloadAll drops the reverbs, and the count must be read before Release. The fixture unloads
    // the level only after the sound manager is released.
    sound->UnloadAll();
    EXPECT_EQ(system->GetReverbCount(), 0u);
    sound->Release();
}

// Refused files: false, and the level as UnloadLevel leaves it.
TEST_F(TrackFileTest, RefusedFiles)
{
    STrackFileDesc base = FullTrack(0x4000);
    STrackFileLayout layout;
    const std::vector<uint8_t> good = WriteTrackFile(base, &layout);
    struct SCase
    {
        const char* Label;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    // Start of the first spline's entry: a 16-byte header, then a word that packs the floats per
    // point in the low four bits, the step in the next four and the point count from bit 8. The
    // first coordinate follows 36 bytes after that word.
    const size_t spline0 = layout.SplineStarts[0];
    // Each case spoils one thing in a file that otherwise loads. Huge counts check that a size is
    // compared with the bytes left without overflowing; 0x80000000 and 0xFFFFFFFF are also
    // negative when read as signed. The point-count case packs 4 floats, step 3 and 4095 points
    // into 0xFFF34. In the grid case, 64 is the size of four points of four floats, which stand
    // before the record holding the slot count.
    const SCase cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short settings", [](auto& b) { b.resize(700); }},
        {"short old settings",
         [](auto& b)
         {
             // Version 1 selects the old layout, so the 600 bytes are measured against that
             // layout's settings size.
             zvtest::PutLE32(b, 0, 1);
             b.resize(600);
         }},
        {"spline count", [](auto& b) { zvtest::PutLE32(b, TRACK_OFFSET_SPLINE_COUNT, 0xFFFFFFFF); }},
        {"collision count", [](auto& b) { zvtest::PutLE32(b, TRACK_OFFSET_COLLISION_COUNT, 0x7FFFFFFF); }},
        {"placement count", [](auto& b) { zvtest::PutLE32(b, TRACK_OFFSET_PLACEMENT_COUNT, 0x80000000); }},
        {"strip-group count", [](auto& b) { zvtest::PutLE32(b, TRACK_OFFSET_STRIP_GROUP_COUNT, 1000); }},
        {"strip count", [&](auto& b) { zvtest::PutLE32(b, layout.StripGroupsStart + 128, 0xFFFFFFFF); }},
        {"triangle count",
         [&](auto& b) { zvtest::PutLE32(b, layout.StripGroupsStart + 132 + 84, 0x40000000); }},
        {"point count", [&](auto& b) { zvtest::PutLE32(b, spline0 + 16, 4 | 3 << 4 | 0xFFF << 8); }},
        {"two floats a point", [&](auto& b) { zvtest::PutLE32(b, spline0 + 16, 2 | 3 << 4 | 4 << 8); }},
        {"NaN coordinate", [&](auto& b) { zvtest::PutLE32(b, spline0 + 16 + 36 + 4, 0x7FC00000); }},
        {"infinite coordinate", [&](auto& b) { zvtest::PutLE32(b, spline0 + 16 + 36, 0x7F800000); }},
        {"grid slot count",
         [&](auto& b) { zvtest::PutLE32(b, layout.SplineStarts[2] + 16 + 36 + 64 + 40, 65); }},
        {"cut in the strips", [&](auto& b) { b.resize(b.size() - 5); }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        // A new copy for each case, so that the damages don't add up. The level is shared, though,
        // and what one refusal left behind would show in the next case.
        std::vector<uint8_t> bytes = good;
        c.Damage(bytes);
        EXPECT_FALSE(Folder.Load(bytes, Level));
        zvtest::ExpectEmptyLevel(Level);
        // The counts in the settings must go back to zero along with the lists, so that the two
        // still agree after a refusal.
        EXPECT_EQ(Level.Settings.Words[LEVEL_WORD_COLLISION_COUNT], 0u);
        EXPECT_EQ(Level.Settings.SplineCount, 0u);
    }

    // A racing line longer than any circuit.
    STrackFileDesc huge;
    huge.Splines = {StraightSpline("RACING_LINE", 0, 0, 1e6f, 0)};
    EXPECT_FALSE(Folder.Load(huge, Level));
    zvtest::ExpectEmptyLevel(Level);

    // Missing files and paths that leave the data folder.
    EXPECT_FALSE(LoadTrackFile("Tracks\\Missing.trk", Level));
    EXPECT_FALSE(LoadTrackFile("..\\Tracks\\Test.trk", Level));
    EXPECT_FALSE(LoadTrackFile("/tmp/Test.trk", Level));
    zvtest::ExpectEmptyLevel(Level);

    // And the good file still loads.
    EXPECT_TRUE(Folder.Load(good, Level));
    EXPECT_EQ(Level.GridSlotCount, 4);
}

// A second load over a loaded level (its objects go first, see
// TrackObjectTest) leaks nothing of what it reads: records, splines and
// strip groups already held stay, the new copies are freed.
TEST_F(TrackFileTest, LoadingTwiceKeepsOneCopyAndLeaksNothing)
{
    const std::vector<uint8_t> bytes = WriteTrackFile(FullTrack(0x4000));
    ASSERT_TRUE(Folder.Load(bytes, Level));
    const uint32_t records = Level.CollisionRecords.GetCount();
    const uint32_t splines = Level.NamedSplines.GetCount();
    const uint32_t groups = Level.StripGroups.GetCount();
    // Without this, a loader that read nothing would pass the comparisons below with zero on both
    // sides.
    ASSERT_GT(records, 0u);
    ASSERT_TRUE(Folder.Load(bytes, Level));
    EXPECT_EQ(Level.CollisionRecords.GetCount(), records);
    EXPECT_EQ(Level.NamedSplines.GetCount(), splines);
    EXPECT_EQ(Level.StripGroups.GetCount(), groups);
}

// Groups past the sixteenth are dropped and the load still succeeds, unlike the count of 1000 in
// RefusedFiles, which the file doesn't have the bytes for. The count in the settings is lowered to
// match the list.
TEST_F(TrackFileTest, SeventeenStripGroupsKeepSixteen)
{
    STrackFileDesc t;
    STrackStripDesc strip;
    strip.Points = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    for (int g = 0; g < 17; ++g)
        t.StripGroups.push_back({"A" + std::to_string(g), "B", {strip, strip}});
    ASSERT_TRUE(Folder.Load(t, Level));
    EXPECT_EQ(Level.StripGroups.GetCount(), 16u);
    EXPECT_EQ(Level.Settings.Words[LEVEL_WORD_STRIP_GROUP_COUNT], 16u);
    // The first sixteen in file order are kept, A0 to A15; A16 is the one dropped.
    EXPECT_STREQ(Level.StripGroups.FindAs<SStripGroup>(15)->FirstTexture, "A15");
}

TEST_F(TrackFileTest, SetGridSlot)
{
    STrackFileDesc t;
    t.Splines = {GridSpline(0, 100, 4, 3)};
    ASSERT_TRUE(Folder.Load(t, Level));
    const SNetworkId id{0x1234};
    SetGridSlot(Level, 2, "Sparrow", 3, 1, &id, "Ann");
    // The count is the highest filled index plus one, not the number of calls: filling slot 2
    // first gives 3, and filling slot 0 afterwards leaves it at 3.
    EXPECT_EQ(Level.FilledGridSlotCount, 3);
    EXPECT_STREQ(Level.GridSlots[2].CarFileName, "Sparrow");
    EXPECT_STREQ(Level.GridSlots[2].DriverName, "Ann");
    EXPECT_EQ(Level.GridSlots[2].DriverKind, 3);
    EXPECT_EQ(Level.GridSlots[2].Livery, 1);
    EXPECT_EQ(Level.GridSlots[2].NetworkId.Value, 0x1234u);
    EXPECT_EQ(Level.GridSlots[2].CarInfo, nullptr); // no game data registered
    // The name is cut to 63 characters and still ends in a zero. The string is a temporary that is
    // gone after this call, so the slot has to hold its own copy. A null network id becomes the
    // unassigned one and a null driver name an empty string.
    SetGridSlot(Level, 0, std::string(100, 'x').c_str(), 2, 0, nullptr, nullptr);
    EXPECT_EQ(std::strlen(Level.GridSlots[0].CarFileName), 63u);
    EXPECT_EQ(Level.GridSlots[0].NetworkId.Value, NETWORK_ID_UNASSIGNED);
    EXPECT_STREQ(Level.GridSlots[0].DriverName, "");
    EXPECT_EQ(Level.FilledGridSlotCount, 3);
    // Outside the grid: nothing written, the count stays.
    SetGridSlot(Level, 4, "Sparrow", 0, 0, nullptr, nullptr);
    SetGridSlot(Level, -1, "Sparrow", 0, 0, nullptr, nullptr);
    EXPECT_EQ(Level.FilledGridSlotCount, 3);
}

// Either outcome is accepted for a mutant, since some changes leave a valid file. What must hold
// is that a refusal leaves the level empty and that a level which did load can be unloaded.
TEST_F(TrackFileTest, MutantsOfAWrittenTrack)
{
    zvtest::SMutationPlan plan;
    plan.RandomCount = 200;
    zvtest::ForEachMutant(WriteTrackFile(FullTrack(0x4000)), plan,
                          [&](const zvtest::SMutant& m)
                          {
                              SCOPED_TRACE(m.Label);
                              if (!Folder.Load(m.Bytes, Level))
                                  zvtest::ExpectEmptyLevel(Level);
                              // Done after a refusal too, so that the next mutant starts from an
                              // empty level and isn't loaded over this one.
                              UnloadLevel(Level);
                          });
}

} // namespace
