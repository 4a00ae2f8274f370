#include "game/level/Level.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObjectType.h"
#include "support/ValidFiles.h"

#include <gtest/gtest.h>

#include <cstring>

using zvtest::StraightSpline;

namespace
{

using zvtest::RaceStandIn;

TEST(Level, ConstructedEmptyWithDefaults)
{
    CLevel level;
    zvtest::ExpectEmptyLevel(level);
    EXPECT_EQ(level.ClosedLoop, 1);
    EXPECT_EQ(level.DayTimeChangeDuration, 100.0f);
    EXPECT_EQ(level.LampState, 1.0f);
    EXPECT_STREQ(level.CityName, "");
    EXPECT_EQ(level.Settings.Version, LEVEL_SETTINGS_VERSION);
    for (const SGridLayerSlot& slot : level.Settings.GridLayers)
        EXPECT_EQ(slot.Kind, 3);
    SLightingSettings defaults;
    InitLightingSettings(defaults);
    // Compared as raw bytes, so a single differing field among the lighting values is enough to
    // fail.
    EXPECT_EQ(std::memcmp(&level.TargetLighting, &defaults, sizeof defaults), 0);
    EXPECT_EQ(std::memcmp(&level.Settings.Lighting, &defaults, sizeof defaults), 0);
}

TEST(Level, LightingDefaultsAndKeys)
{
    SLightingSettings l;
    InitLightingSettings(l);
    struct SCase
    {
        uint32_t Field;
        float Value;
    };
    const SCase cases[] = {{0, 0.5f},  {1, 1.5f},   {2, 0.05f}, {3, 6.0f},   {5, 0.4f},   {6, 0.0f},
                           {7, 10.0f}, {11, 1.0f},  {15, 1.0f}, {16, 0.1f},  {17, 5.0f},  {18, 10.0f},
                           {23, 1.0f}, {24, 5.0f},  {27, 0.0f}, {28, 0.45f}, {29, 0.26f}, {30, -0.85f},
                           {32, 1.0f}, {35, 0.18f}, {38, 0.7f}, {41, 0.0f},  {42, 0.6f},  {45, 0.6f},
                           {46, 0.5f}, {47, 0.4f},  {51, 0.0f}};
    for (const SCase& c : cases)
        EXPECT_EQ(l.Values[c.Field], c.Value) << c.Field;
    SOldLightingSettings old;
    InitOldLightingSettings(old);
    // The comparison runs over the size of the old array, so the old defaults have to equal the
    // leading part of the current ones.
    EXPECT_EQ(std::memcmp(old.Values, l.Values, sizeof old.Values), 0);
    EXPECT_EQ(old.Values[39], 0.0f);
    // Checked in both directions: the flag must be set on fields 9 to 11 and 45 to 47 and clear on
    // the other keys.
    for (const SLightingScriptKey& key : LIGHTING_SCRIPT_KEYS)
        EXPECT_EQ(key.Byte, key.Field == 9 || key.Field == 10 || key.Field == 11 ||
                                (key.Field >= 45 && key.Field <= 47))
            << key.Key;
}

TEST(Level, CopiesLeaveTheUnkeptFields)
{
    SLevelSettings from, to;
    // Filling with one byte makes each 32-bit field read 0x11111111, so a copied field is easy to
    // tell from an initialised one. The lighting floats get 9 instead, a plain value to compare
    // with.
    std::memset(&from, 0x11, sizeof from);
    for (float& v : from.Lighting.Values)
        v = 9.0f;
    InitLevelSettings(to);
    CopyLevelSettings(from, to);
    EXPECT_EQ(to.Version, 0x11111111u);
    EXPECT_EQ(to.SplineCount, 0x11111111u);
    EXPECT_EQ(to.Words[12], 0x11111111u);
    EXPECT_EQ(to.GridLayers[4].Kind, 0x11111111);
    EXPECT_EQ(to.Reserved, 0u);
    EXPECT_EQ(to.ReservedWords[2], 0u);
    // Compares two truth values, so it fails both for a field that was not copied and for one that
    // was copied but should keep its default. Fields 25 to 27 and those from 49 on stay as they
    // were.
    for (uint32_t i = 0; i < LIGHTING_FIELD_COUNT; ++i)
        EXPECT_EQ(to.Lighting.Values[i] == 9.0f, i <= 24 || (i >= 28 && i <= 48)) << i;
}

TEST(Level, UnloadNeverLoadedAndTwice)
{
    CLevel level;
    // Unloading must cope with a level that holds nothing, and a repeated call must leave it just
    // as empty.
    UnloadLevel(level);
    zvtest::ExpectEmptyLevel(level);
    UnloadLevel(level);
    zvtest::ExpectEmptyLevel(level);
}

TEST(Level, UnloadFreesWhatATrackLoaded)
{
    zvtest::TrackFolder folder;
    RaceStandIn race;
    CLevel& level = race.Level;
    level.OwnerRace = &race;
    race.Loaded = true;
    zvtools::STrackFileDesc t;
    t.Splines = {StraightSpline("RACING_LINE", 0, 0, 100, 0), StraightSpline("SLALOM_SPLINE", 0, 0, 10, 0),
                 StraightSpline("HELICOPTER_CAMERA", 0, 0, 10, 0)};
    t.Collisions.resize(3);
    t.Placements.resize(2);
    t.StripGroups.push_back({"A", "B", {zvtools::STrackStripDesc{}}});
    ASSERT_TRUE(folder.Load(t, level));
    // What the track scripts add.
    level.TrackObjectTypes.Insert(HashName("Cone"), new STrackObjectType{});
    level.CrowdAtlases.Insert(0, new SCrowdAtlas{});
    level.SpawnedObjects.Insert(0, new STrackObject{});
    level.EnableDayTimeChange = 1;
    // Moved off its default of 1.5, so the check after the unload shows that the lighting was put
    // back.
    level.TargetLighting.Values[1] = 7.0f;
    UnloadLevel(level);
    zvtest::ExpectEmptyLevel(level);
    EXPECT_EQ(level.EnableDayTimeChange, 0);
    EXPECT_EQ(level.TargetLighting.Values[1], 1.5f);
    UnloadLevel(level);
    zvtest::ExpectEmptyLevel(level);
}

TEST(Level, ARaceLeftBeforeItLoadedKeepsItsSamplesForTheNextLoad)
{
    zvtest::TrackFolder folder;
    RaceStandIn race;
    CLevel& level = race.Level;
    // Both loads go to the same level with the same owner, whose loaded flag the test leaves
    // untouched.
    level.OwnerRace = &race;
    zvtools::STrackFileDesc t;
    t.Splines = {StraightSpline("RACING_LINE", 0, 0, 100, 0)};
    ASSERT_TRUE(folder.Load(t, level));
    UnloadLevel(level); // not loaded: the samples outlive the unload
    zvtest::ExpectEmptyLevel(level);
    ASSERT_TRUE(folder.Load(t, level)); // and the next load frees them
    UnloadLevel(level);
    // The destructor frees the last race's kept samples (the leak check
    // would tell otherwise).
}

TEST(Level, ScriptFunctionsFindTheRaceLevel)
{
    DeleteKernel();
    EXPECT_EQ(FindRaceLevel(), nullptr);
    // Made with new because the kernel owns a registered entity and frees it in RemoveAllEntities;
    // the races on the stack in the other tests are not registered.
    auto* race = new RaceStandIn;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race));
    EXPECT_EQ(FindRaceLevel(), &race->Level);
    GetKernel()->RemoveAllEntities();
    DeleteKernel();
}

} // namespace
