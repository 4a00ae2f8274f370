// The track scripts: the autorun scripts' object types and crowd atlases,
// and the track script's globals, over scripts the tests write.
#include "game/level/TrackScripts.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"
#include "game/data/GameData.h"
#include "game/level/TrackFixture.h"
#include "game/level/TrackObjectType.h"
#include "platform/audio/EventSystem.h"
#include "platform/audio/System.h"
#include "platform/store/Store.h"
#include "support/Mutations.h"
#include "tools/ModelWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using zvtest::RaceStandIn;

namespace
{

// The base name 'Test' ties this path to Scripts/Tracks/Test.def, which TrackScript() writes. The
// path is relative to the data folder, which is the working directory while the fixture lives.
constexpr const char* TRACK = "Tracks\\Test.trk";

// A data folder with a race under key 1024, a world on the null device and
// the object library; the track file has field 9 of its lighting at 0.25.
class TrackScripts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        World = NullDevice.World;
        Race = new RaceStandIn;
        ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
        Folder.Dir.Write("Graphics/Objects/Lib.mdl", zvtest::ObjectLibrary({"piece", "crate"}));
        // Two values that a case can recognise: a result of 0.25 or 0.75 in the target lighting
        // came from the track file, and anything else from a script or from the defaults. The file
        // is written once, and the cases change only the scripts around it.
        Track.Lighting[9] = 0.25f;
        Track.Lighting[1] = 0.75f;
        Track.Splines = {zvtest::StraightSpline("RACING_LINE", 0, 0, 100, 0)};
        Folder.Dir.Write("Tracks/Test.trk", zvtools::WriteTrackFile(Track));
    }
    void TearDown() override
    {
        // The level goes first because its object types hold spawn models in the world's
        // libraries. Removing the entities then frees the race, and the level inside it.
        UnloadLevel(Race->Level);
        GetKernel()->RemoveAllEntities();
    }

    void Autorun(const std::string& name, const std::string& text)
    {
        // Written only; the script runs at the next LoadTrackFile or RunAutorunScripts.
        Folder.Dir.Write("Scripts/Tracks/Autorun/" + name, text);
    }
    void TrackScript(const std::string& text) { Folder.Dir.Write("Scripts/Tracks/Test.def", text); }
    CLevel& Level() { return Race->Level; }
    const STrackObjectType* Type(const char* name) const
    {
        // Types are keyed by the hash of their name. The result is null for a name that no script
        // has defined, and it is stale after an unload or a redefinition.
        return Race->Level.TrackObjectTypes.FindAs<STrackObjectType>(HashName(name));
    }

public:
    // Model instances of the world's libraries.
    uint32_t Instances() const
    {
        // Public because the checks in the case table receive the fixture by its base type, and
        // C++ does not let a derived test class reach protected members that way. Empty library
        // slots are skipped.
        uint32_t n = 0;
        for (const VELMOR::SModelLibrary* library : World->Libraries)
            n += library ? library->Pool.GetCount() : 0;
        return n;
    }

protected:
    // Folder is first so that the fresh kernel exists before the engine is made and is deleted
    // after it. Boxes catches the message boxes a script error would raise, so tests can both run
    // unattended and ask whether there were any.
    zvtest::TrackFolder Folder;
    zvtest::NullDeviceWorld NullDevice;
    zvtest::MessageBoxCapture Boxes;
    RaceStandIn* Race = nullptr; // the kernel owns it
    VELMOR::CWorld* World = nullptr;
    zvtools::STrackFileDesc Track;
};

// What one case leaves in the level, with what the previous race left.
struct SScriptCase
{
    // An empty string means that the file does not exist, which is not the same as a script with
    // no text: an empty track script still counts as read and puts the defaults in place.
    const char* Label;
    std::string Autorun;     // Scripts/Tracks/Autorun/A.def; empty: none
    std::string TrackScript; // Scripts/Tracks/Test.def; empty: none
    std::function<void(const CLevel&, const TrackScripts&)> Check;
};

TEST_F(TrackScripts, EdgeCases)
{
    // Does the work of Type() for the level a check is handed, since the checks cannot call the
    // fixture's protected methods.
    auto type = [](const CLevel& level, const char* name)
    { return level.TrackObjectTypes.FindAs<STrackObjectType>(HashName(name)); };
    // Many cases start with this text. LibraryName and ModelName remain set after it, so a type
    // defined next in the same script has the library 'Lib' and the model 'piece' too unless it
    // sets its own.
    const std::string pieces = "LibraryName = 'Lib' ModelName = 'piece' DefineTrackObject('Piece')\n";
    const std::vector<SScriptCase> cases = {
        {"missing script: the previous race's values stay", "", "",
         [](const CLevel& level, const TrackScripts&)
         {
             // Without a script the name, the icon, the camera values and the dirt colour keep
             // what the loop put there. The values from AdditionalParticlesScript on are reset all
             // the same.
             EXPECT_STREQ(level.CityName, "Previous");
             EXPECT_STREQ(level.CityIconName, "Previous.dds");
             EXPECT_EQ(level.LimitCameraLow, 5.0f);
             EXPECT_EQ(level.LimitCameraHigh, 6.0f);
             EXPECT_EQ(level.ForceCameraAngle, 7.0f);
             EXPECT_EQ(level.DirtColour, 0x123456u);
             EXPECT_STREQ(level.AdditionalParticlesScript, "");
             EXPECT_EQ(level.EnableDayTimeChange, 0);
             EXPECT_EQ(level.DayTimeChangeDuration, 100.0f);
             // The target lighting falls back to the built-in defaults here and not to the track
             // file's 0.25, which is taken over only when a script was read.
             SLightingSettings defaults;
             InitLightingSettings(defaults);
             EXPECT_EQ(level.TargetLighting.Values[9], defaults.Values[9]);
         }},
        {"only CityName: the defaults", "", "CityName = 'Ville'",
         [](const CLevel& level, const TrackScripts&)
         {
             // Once a script is read, a key it leaves out gets its default and does not keep the
             // previous race's value: the camera limits go from 5 and 6 to 0 and 50000, the forced
             // angle from 7 to -1.
             EXPECT_STREQ(level.CityName, "Ville");
             EXPECT_STREQ(level.CityIconName, "01_Berlin.dds");
             EXPECT_EQ(level.LimitCameraLow, 0.0f);
             EXPECT_EQ(level.LimitCameraHigh, 50000.0f);
             EXPECT_EQ(level.ForceCameraAngle, -1.0f);
             EXPECT_EQ(level.DirtColour, 0xE2BCA5u);
             EXPECT_EQ(level.DisableAutoIndicators, 0);
             EXPECT_EQ(level.EnableDynamicCrowd, 0);
             EXPECT_EQ(level.DayTimeChangeOffset, 0.0f);
             EXPECT_EQ(level.TargetLighting.Values[9], 0.25f);
             EXPECT_EQ(level.TargetLighting.Values[1], 0.75f);
         }},
        {"no CityName: Undefined; a localised name of another language is not read", "",
         "CityNameDE = 'Stadt'",
         [](const CLevel& level, const TrackScripts&) { EXPECT_STREQ(level.CityName, "Undefined"); }},
        {"the presentation globals", "",
         "CityIconName = 'x.dds' LimitCameraLow = 10 LimitCameraHigh = 900 ForceCameraAngle = 0.5\n"
         "DisableAutoIndicators = true AdditionalParticlesScript = 'Smoke' EnableDayTimeChange = true\n"
         "DayTimeChangeDuration = 30 DayTimeChangeOffset = 4 DirtColour = 0x102030",
         [](const CLevel& level, const TrackScripts&)
         {
             // Each value differs from both the default and what the previous race left, so a key
             // that is not read cannot pass. Lua's true arrives as 1 in the integer members.
             EXPECT_STREQ(level.CityIconName, "x.dds");
             EXPECT_EQ(level.LimitCameraLow, 10.0f);
             EXPECT_EQ(level.LimitCameraHigh, 900.0f);
             EXPECT_EQ(level.ForceCameraAngle, 0.5f);
             EXPECT_EQ(level.DisableAutoIndicators, 1);
             EXPECT_STREQ(level.AdditionalParticlesScript, "Smoke");
             EXPECT_EQ(level.EnableDayTimeChange, 1);
             EXPECT_EQ(level.DayTimeChangeDuration, 30.0f);
             EXPECT_EQ(level.DayTimeChangeOffset, 4.0f);
             EXPECT_EQ(level.DirtColour, 0x102030u);
         }},
        {"ColorCorrectionR 255: 1.0; unscaled keys as given; the rest the track file's", "",
         "ColorCorrectionR = 255 SoftPortraitColorB = 51 Contrast = 2 LighDirY = -1",
         [](const CLevel& level, const TrackScripts&)
         {
             // Colour keys are divided by 255, so 255 becomes 1.0 and 51 becomes 0.2. Contrast and
             // LighDirY go in as they are. Entry 10 is not named in the script and shows that the
             // track file fills the rest.
             EXPECT_EQ(level.TargetLighting.Values[9], 1.0f);
             EXPECT_FLOAT_EQ(level.TargetLighting.Values[47], 0.2f);
             EXPECT_EQ(level.TargetLighting.Values[1], 2.0f);
             EXPECT_EQ(level.TargetLighting.Values[29], -1.0f);
             EXPECT_EQ(level.TargetLighting.Values[10], level.Settings.Lighting.Values[10]);
         }},
        {"dynamic crowd: only the z_ atlases stay, under their keys",
         "local t = {'A', 'z_B', 'C', 'z_D'} for i = 1, 4 do FileName = t[i] AddCrowdAtlas(0) end",
         "EnableDynamicCrowd = true",
         [](const CLevel& level, const TrackScripts&)
         {
             // Keys are given in the order of adding, 0 to 3 here. Pruning takes out 'A' and 'C'
             // without renumbering, so the remaining two are still found under 1 and 3.
             ASSERT_EQ(level.CrowdAtlases.GetCount(), 2u);
             EXPECT_STREQ(level.CrowdAtlases.FindAs<SCrowdAtlas>(1)->FileName, "z_B");
             EXPECT_STREQ(level.CrowdAtlases.FindAs<SCrowdAtlas>(3)->FileName, "z_D");
             EXPECT_EQ(level.EnableDynamicCrowd, 1);
         }},
        {"pruning runs after the track script: its own atlases too; without FPS 30",
         "FileName = 'A' AddCrowdAtlas(0) FileName = 'z_B' AddCrowdAtlas(0)",
         "EnableDynamicCrowd = true FileName = 'C' AddCrowdAtlas(0) FileName = 'z_D' AddCrowdAtlas(0)",
         [](const CLevel& level, const TrackScripts&)
         {
             // The numbering runs on from the autorun script into the track script: 'A' 0, 'z_B'
             // 1, 'C' 2, 'z_D' 3. If pruning ran before the track script, 'C' would survive.
             ASSERT_EQ(level.CrowdAtlases.GetCount(), 2u);
             const SCrowdAtlas* b = level.CrowdAtlases.FindAs<SCrowdAtlas>(1);
             ASSERT_NE(b, nullptr);
             EXPECT_STREQ(b->FileName, "z_B");
             EXPECT_EQ(b->Fps, 30);
             EXPECT_EQ(b->Scale, 1.0f);
             EXPECT_EQ(b->Rows, 0);
             EXPECT_STREQ(level.CrowdAtlases.FindAs<SCrowdAtlas>(3)->FileName, "z_D");
         }},
        {"atlas keys in order and their values", "",
         "FileName = 'z_C' Rows = 2 Columns = 3 Frames = 5 Loop = true FPS = 12.5 Scale = 2 "
         "AddCrowdAtlas('x')",
         [](const CLevel& level, const TrackScripts&)
         {
             // The argument of AddCrowdAtlas has no part in the key: the first atlas gets 0 with
             // 'x' just as it does with a number.
             const SCrowdAtlas* c = level.CrowdAtlases.FindAs<SCrowdAtlas>(0);
             ASSERT_NE(c, nullptr);
             EXPECT_EQ(c->Rows, 2);
             EXPECT_EQ(c->Columns, 3);
             EXPECT_EQ(c->Frames, 5);
             EXPECT_TRUE(c->Loop);
             EXPECT_EQ(c->Fps, 12); // rounded half to even
             EXPECT_EQ(c->Scale, 2.0f);
         }},
        {"a type's defaults", "DefineTrackObject('Plain')", "",
         [type](const CLevel& level, const TrackScripts&)
         {
             const STrackObjectType* t = type(level, "Plain");
             ASSERT_NE(t, nullptr);
             EXPECT_STREQ(t->TypeName, "Plain");
             EXPECT_STREQ(t->LibraryName, "");
             EXPECT_TRUE(t->Collidable);
             EXPECT_TRUE(t->DropShadow);
             // Joined with or, so one flag that is wrongly set by default fails the check.
             EXPECT_FALSE(t->Dynamic || t->AllowRotation || t->IsCheckpoint || t->CircleCollision ||
                          t->IsFlashing || t->IsParticle);
             EXPECT_EQ(t->Inertia, 0.5f);
             EXPECT_EQ(t->Scale, 1.0f);
             EXPECT_EQ(t->Offset, 0.0f);
             EXPECT_EQ(t->SpawnId1, 0u);
             EXPECT_EQ(t->SpawnModel2, nullptr);
         }},
        {"Mass without Dynamic: 0; with it kept",
         "Mass = 50 DefineTrackObject('A') Dynamic = true DefineTrackObject('B')", "",
         [type](const CLevel& level, const TrackScripts&)
         {
             // Both definitions see the global Mass of 50. The first drops it because Dynamic is
             // not set yet, and the second keeps it.
             EXPECT_EQ(type(level, "A")->Mass, 0.0f);
             EXPECT_EQ(type(level, "B")->Mass, 50.0f);
         }},
        {"CircleCollision stays set for the next definition",
         "CircleCollision = true DefineTrackObject('A') "
         "DefineTrackObject('B')",
         "",
         [type](const CLevel& level, const TrackScripts&)
         {
             // A definition reads the globals without clearing them, so 'B' inherits the flag from
             // 'A'. A script that wants it off for the next type has to say so.
             EXPECT_TRUE(type(level, "A")->CircleCollision);
             EXPECT_TRUE(type(level, "B")->CircleCollision);
         }},
        {"globals do not carry from the autorun scripts to the track script", "CircleCollision = true",
         "DefineTrackObject('T')",
         [type](const CLevel& level, const TrackScripts&)
         { EXPECT_FALSE(type(level, "T")->CircleCollision); }},
        {"SpawnObj1 naming a type defined later: no spawn",
         "SpawnObj1 = 'Piece' DefineTrackObject('Crate') SpawnObj1 = nil " + pieces, "",
         [type](const CLevel& level, const TrackScripts&)
         {
             // The name is looked up at the moment of the definition, when 'Piece' does not exist
             // yet, and it is not tried again later. The script then sets SpawnObj1 to nil so that
             // 'Piece' itself is defined without a spawn.
             EXPECT_EQ(type(level, "Crate")->SpawnId1, 0u);
             EXPECT_EQ(type(level, "Crate")->SpawnModel1, nullptr);
             EXPECT_EQ(type(level, "Crate")->SpawnModel2, nullptr);
         }},
        {"SpawnObj1 alone: both spawns its type, hidden instances",
         pieces + "ModelName = 'crate' SpawnObj1 = 'Piece' DefineTrackObject('Crate')", "",
         [type](const CLevel& level, const TrackScripts& test)
         {
             const STrackObjectType* t = type(level, "Crate");
             EXPECT_EQ(t->SpawnId1, HashName("piece"));
             EXPECT_EQ(t->SpawnId2, HashName("piece"));
             ASSERT_NE(t->SpawnModel1, nullptr);
             ASSERT_NE(t->SpawnModel2, nullptr);
             // The second spawn falls back to the first one's type but gets an instance of its
             // own, so both can be shown at the same time. They wait hidden until they are needed.
             EXPECT_NE(t->SpawnModel1, t->SpawnModel2);
             EXPECT_TRUE(t->SpawnModel1->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
             EXPECT_TRUE(t->SpawnModel2->Word0 & VELMOR::MODEL_WORD0_HIDDEN);
             EXPECT_EQ(test.Instances(), 2u); // the library's model and an instance of it
         }},
        {"a redefinition wins and destroys the spawn models",
         pieces +
             "SpawnObj1 = 'Piece' ModelName = 'crate' Mass = 3 Dynamic = true DefineTrackObject('Crate')",
         "SpawnObj1 = 'Nothing' ModelName = 'other' DefineTrackObject('Crate')",
         [type](const CLevel& level, const TrackScripts& test)
         {
             // 'Piece' and one 'Crate': the later definition replaces the earlier under the same
             // key. Its Mass is 0 because neither Mass nor Dynamic carries over from the autorun
             // script, and 'Nothing' names no type, so no spawn models are made.
             EXPECT_EQ(level.TrackObjectTypes.GetCount(), 2u);
             const STrackObjectType* t = type(level, "Crate");
             EXPECT_STREQ(t->ModelName, "other");
             EXPECT_EQ(t->Mass, 0.0f);
             EXPECT_EQ(t->SpawnModel1, nullptr);
             EXPECT_EQ(test.Instances(), 0u); // the library went with its last model
         }},
        {"a redefinition with the same spawns: the new instances outlive the old ones",
         pieces + "SpawnObj1 = 'Piece' DefineTrackObject('Crate')",
         "SpawnObj1 = 'Piece' DefineTrackObject('Crate')",
         [type](const CLevel& level, const TrackScripts& test)
         {
             // The new instances have to be made before the old ones are destroyed, since a
             // library goes with its last model. Two instances remain and not four. The track
             // script sets no LibraryName, so the models come from the library that 'Piece' was
             // defined with.
             const STrackObjectType* t = type(level, "Crate");
             ASSERT_NE(t->SpawnModel1, nullptr);
             ASSERT_NE(t->SpawnModel2, nullptr);
             EXPECT_EQ(test.Instances(), 2u);
         }},
        {"SpawnObj2 of its own; a number as the name",
         pieces + "ModelName = 'crate' DefineTrackObject(7)\n"
                  "SpawnObj1 = 'Piece' SpawnObj2 = 7 DefineTrackObject('Both')",
         "",
         [type](const CLevel& level, const TrackScripts&)
         {
             ASSERT_NE(type(level, "7"), nullptr);
             // The ids are hashes of the model names of the spawned types: the type '7' has the
             // model 'crate', and that is what SpawnId2 holds. A number works as a name in both
             // places and is read as its text.
             EXPECT_EQ(type(level, "Both")->SpawnId1, HashName("piece"));
             EXPECT_EQ(type(level, "Both")->SpawnId2, HashName("crate"));
         }},
        {"a long name is cut to 31 characters", "DefineTrackObject('ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789')",
         "",
         [](const CLevel& level, const TrackScripts&)
         {
             ASSERT_EQ(level.TrackObjectTypes.GetCount(), 1u);
             // The 26 letters and the digits 0 to 4 make 31 characters. The type is fetched by
             // position, so the test does not depend on whether its key comes from the full or the
             // cut name.
             EXPECT_STREQ(level.TrackObjectTypes.ValueAtAs<STrackObjectType>(0)->TypeName,
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
         }},
        {"a Lua error keeps what was defined before it and the globals read",
         "DefineTrackObject('Before') NoSuchFunction() DefineTrackObject('After')",
         "CityName = 'C' NoSuchFunction()",
         [type](const CLevel& level, const TrackScripts&)
         {
             // The error ends the script where it happens, so 'After' is not defined. Nothing is
             // rolled back, and the load goes on to read the globals that were set up to that
             // point.
             EXPECT_NE(type(level, "Before"), nullptr);
             EXPECT_EQ(type(level, "After"), nullptr);
             EXPECT_STREQ(level.CityName, "C");
         }},
        {"a library name that leaves the data folder loads no spawn model",
         "LibraryName = '../Lib' ModelName = 'piece' DefineTrackObject('Piece') SpawnObj1 = 'Piece' "
         "DefineTrackObject('Crate')",
         "",
         [type](const CLevel& level, const TrackScripts&)
         {
             // The id is set even though the model could not be loaded, so a spawn id that is not
             // 0 does not promise a spawn model.
             EXPECT_EQ(type(level, "Crate")->SpawnId1, HashName("piece"));
             EXPECT_EQ(type(level, "Crate")->SpawnModel1, nullptr);
         }},
    };
    for (const SScriptCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        UnloadLevel(Level());
        // Each case starts with no scripts at all. Otherwise a case with an empty string would run
        // the file of the case before it.
        std::filesystem::remove_all(Folder.Dir.Path() / "Scripts");
        if (!c.Autorun.empty())
            Autorun("A.def", c.Autorun);
        if (!c.TrackScript.empty())
            TrackScript(c.TrackScript);
        // What the previous race left.
        std::snprintf(Level().CityName, sizeof Level().CityName, "Previous");
        std::snprintf(Level().CityIconName, sizeof Level().CityIconName, "Previous.dds");
        std::snprintf(Level().AdditionalParticlesScript, sizeof Level().AdditionalParticlesScript, "Old");
        // These values match neither the defaults nor anything a case sets, so after the load it
        // is clear whether a value was kept or replaced. They are written after the unload and
        // just before the load under test.
        Level().LimitCameraLow = 5.0f;
        Level().LimitCameraHigh = 6.0f;
        Level().ForceCameraAngle = 7.0f;
        Level().DirtColour = 0x123456;
        ASSERT_TRUE(LoadTrackFile(TRACK, Level()));
        c.Check(Level(), *this);
        // Drops the boxes that this case's script errors raised, so they do not pile up over the
        // table.
        Boxes.Take();
    }
}

TEST_F(TrackScripts, AnAtlasWhoseKeyIsTakenAfterRemovalsIsNotAdded)
{
    // A new atlas takes the current count as its key. 'A' gets 0 and 'z_B' 1, then pruning removes
    // 'A' and the count falls to 1. The next atlas therefore asks for key 1, which 'z_B' still
    // holds.
    Autorun("A.def", "FileName = 'A' AddCrowdAtlas(0) FileName = 'z_B' AddCrowdAtlas(0)");
    TrackScript("EnableDynamicCrowd = true");
    ASSERT_TRUE(LoadTrackFile(TRACK, Level()));
    ASSERT_EQ(Level().CrowdAtlases.GetCount(), 1u); // z_B under key 1
    TrackScript("FileName = 'z_C' AddCrowdAtlas(0)");
    // The script is read directly and not through LoadTrackFile, so that the atlases of the first
    // load are still in the level.
    EXPECT_TRUE(ReadTrackScript(TRACK, Level()));
    ASSERT_EQ(Level().CrowdAtlases.GetCount(), 1u);
    EXPECT_STREQ(Level().CrowdAtlases.FindAs<SCrowdAtlas>(1)->FileName, "z_B");
}

TEST_F(TrackScripts, ReadTrackScriptTellsWhetherTheScriptWasRead)
{
    // No script has been written yet, so there is nothing to read. The empty script after it
    // counts as read and sets the default name.
    EXPECT_FALSE(ReadTrackScript(TRACK, Level()));
    TrackScript("");
    EXPECT_TRUE(ReadTrackScript(TRACK, Level()));
    EXPECT_STREQ(Level().CityName, "Undefined");
    // The script is found by the track's base name, whatever its folder.
    EXPECT_TRUE(ReadTrackScript("Elsewhere/Test.other", Level()));
    EXPECT_FALSE(ReadTrackScript(nullptr, Level()));
}

// DefaultReverb goes to the sound manager, 0 when absent; a track without
// a script hands none.
TEST_F(TrackScripts, DefaultReverbReachesTheSoundManager)
{
    // The backend is chosen before Init.
    plat::audio::SetBackend(plat::audio::Backend::Manual);
    CSoundManagerPC* sound = GetSoundManager();
    ASSERT_TRUE(sound->Init());
    // Asks the audio system and not the sound manager, so the check covers the whole way of the
    // setting. The decay time alone stands for the preset.
    auto ambientDecay = [sound]
    {
        plat::audio::ReverbProperties props;
        sound->GetSystem()->GetReverbAmbientProperties(&props);
        return props.DecayTime;
    };
    const float off = sound->GetReverbPreset(0).DecayTime;
    const float hall = sound->GetReverbPreset(7).DecayTime;
    // With equal decay times the checks below could not tell the two presets apart.
    ASSERT_NE(off, hall);
    TrackScript("DefaultReverb = 7");
    EXPECT_TRUE(ReadTrackScript(TRACK, Level()));
    EXPECT_EQ(ambientDecay(), hall);
    // With the script gone the earlier reverb stays, whereas a script that is there but lacks the
    // key switches to preset 0. The two cases must not be merged.
    std::filesystem::remove(Folder.Dir.Path() / "Scripts/Tracks/Test.def");
    EXPECT_FALSE(ReadTrackScript(TRACK, Level()));
    EXPECT_EQ(ambientDecay(), hall);
    TrackScript("CityName = 'C'");
    EXPECT_TRUE(ReadTrackScript(TRACK, Level()));
    EXPECT_EQ(ambientDecay(), off);
    sound->Release();
}

TEST_F(TrackScripts, CityNameOfTheTextLanguage)
{
    zvtest::TempDir home;
    // Set before the store starts, so that it works in the temporary folder and not in the user's
    // own data.
    setenv("XDG_DATA_HOME", home.Str().c_str(), 1);
    ASSERT_TRUE(plat::store::Init());
    auto* data = new CGameData();
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMEDATA, data));
    TrackScript("CityName = 'Harbour' CityNameDE = 'Hafen' CityNameFR = 'Port'");
    // Language 3 has no name of its own in this script and falls back to CityName. The index is
    // looked at on each read, so changing it between two reads is enough.
    for (const auto& [language, city] : std::vector<std::pair<int32_t, const char*>>{
             {0, "Harbour"}, {1, "Hafen"}, {2, "Port"}, {3, "Harbour"}})
    {
        data->LanguageIndex = language;
        EXPECT_TRUE(ReadTrackScript(TRACK, Level()));
        EXPECT_STREQ(Level().CityName, city) << language;
    }
    // Taken out of the kernel before it is deleted, as TearDown would otherwise meet a dangling
    // entry.
    GetKernel()->Entities.RemoveValue(data);
    delete data;
    plat::store::Shutdown();
    unsetenv("XDG_DATA_HOME");
}

TEST_F(TrackScripts, AutorunScriptsRunEachInAStateOfItsOwn)
{
    // No folder, then a folder without scripts: nothing runs, no error.
    RunAutorunScripts();
    // Holds a valid definition on purpose: if the folder's files were run whatever their
    // extension, the type 'Txt' would appear.
    Folder.Dir.Write("Scripts/Tracks/Autorun/readme.txt", "DefineTrackObject('Txt')");
    RunAutorunScripts();
    EXPECT_EQ(Level().TrackObjectTypes.GetCount(), 0u);
    Autorun("A.def", "Scale = 3 DefineTrackObject('A')");
    Autorun("B.def", "DefineTrackObject('B')");
    RunAutorunScripts();
    // 'B' has the default scale of 1, so the 3 set in A.def did not reach it. In one shared state
    // it would have been 3 as well.
    EXPECT_EQ(Type("A")->Scale, 3.0f);
    EXPECT_EQ(Type("B")->Scale, 1.0f);
    EXPECT_EQ(Type("Txt"), nullptr);
    EXPECT_TRUE(Boxes.Take().empty());
}

// An included file runs in the including script's state: its definitions
// reach the race's level and see the globals set before the include.
TEST_F(TrackScripts, IncludedDefinitionsShareTheIncludingState)
{
    // Offset is set after the definition, so it cannot affect 'Included' but is seen by 'After' in
    // the including script. Scale goes the other way, from the outer script into the file.
    Folder.Dir.Write("Shared/Types.def", "DefineTrackObject('Included') Offset = 2");
    // The four backslashes are two in the Lua text and one in the path. The path starts at the
    // data folder and leaves out the extension.
    Autorun("A.def", "Scale = 4 IncludeScript('Shared\\\\Types') DefineTrackObject('After')");
    RunAutorunScripts();
    ASSERT_NE(Type("Included"), nullptr);
    EXPECT_EQ(Type("Included")->Scale, 4.0f);
    EXPECT_EQ(Type("After")->Offset, 2.0f);
}

TEST_F(TrackScripts, WithoutARaceTheFunctionsDoNothing)
{
    Autorun("A.def", "DefineTrackObject('A') AddCrowdAtlas(0)");
    CLevel& level = Level();
    // Removing the entry does not delete the race, so the reference taken above stays valid. It is
    // registered again below because the kernel is what frees it.
    GetKernel()->Entities.RemoveValue(Race);
    CLevel alone;
    // The load succeeds although the script functions have no race to work on. They add nothing to
    // the level being loaded either, since they find their level through the race and not through
    // the loader.
    ASSERT_TRUE(LoadTrackFile(TRACK, alone));
    EXPECT_EQ(alone.TrackObjectTypes.GetCount(), 0u);
    EXPECT_EQ(alone.CrowdAtlases.GetCount(), 0u);
    UnloadLevel(alone);
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, Race));
    EXPECT_EQ(level.TrackObjectTypes.GetCount(), 0u);
}

// Damaged copies of a script that uses every key: never a crash or a leak.
TEST_F(TrackScripts, MutatedScripts)
{
    // Defines 'Crate' twice so that a mutant can also damage a redefinition with spawn models, and
    // sets one key for each later step: an atlas, the pruning and a scaled colour.
    const std::string text =
        "LibraryName = 'Lib' ModelName = 'piece' CollisionX = 1 Dynamic = true Mass = 2\n"
        "DefineTrackObject('Piece') SpawnObj1 = 'Piece' DefineTrackObject('Crate')\n"
        "DefineTrackObject('Crate') FileName = 'z_A' FPS = 3 AddCrowdAtlas(0)\n"
        "CityName = 'C' EnableDynamicCrowd = true ColorCorrectionR = 255\n";
    const std::vector<uint8_t> valid(text.begin(), text.end());
    zvtest::SMutationPlan plan;
    plan.RandomCount = 200;
    zvtest::ForEachMutant(valid, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              // The same bytes serve as track script and autorun script, so each
                              // mutant goes through both readers and defines its types a second
                              // time over the first.
                              Folder.Dir.Write("Scripts/Tracks/Test.def", m.Bytes);
                              Folder.Dir.Write("Scripts/Tracks/Autorun/A.def", m.Bytes);
                              // A script that fails does not fail the track, so the load has to
                              // return true for every mutant. The unload after it frees whatever
                              // the script managed to define, and the next mutant starts from an
                              // empty level.
                              EXPECT_TRUE(LoadTrackFile(TRACK, Level())) << m.Label;
                              UnloadLevel(Level());
                              Boxes.Take();
                          });
}

} // namespace
