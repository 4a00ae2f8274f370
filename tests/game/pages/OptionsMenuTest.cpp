// The options page over a default profile: the choice pairs and what they
// write, the volume steps and the sound manager, the restore point behind
// BACK and its cancel box, OK's restart notice, the language arrows, and
// what the in-race page leaves out.
#include "game/pages/OptionsMenu.h"

#include "OptionsFixture.h"
#include "engine/kernel/SoundManager.h"
#include "game/race/GameControl.h"
#include "platform/os/UserFolder.h"
#include "platform/store/Store.h"
#include "support/ArcadeStandIns.h"
#include "support/NullDeviceEngine.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

using zvtest::OptionsFixture;

// Adds nothing to the shared fixture; it only gives these tests a suite name. Page, Control, Box
// and Data come from OptionsFixture, and most tests go through Open and Click.
class OptionsMenuTest : public OptionsFixture
{
};

// Checks the two step helpers alone, with no page. Volumes stop at 0 and 1, while the language
// index wraps round at both ends.
TEST(OptionsStepsTest, VolumeStepsLandOnTenths)
{
    struct SCase
    {
        float start;
        int32_t direction, steps;
        float end;
    };
    // The cases cover both limits, the way between them and a value off the grid: 0.9 raised twice
    // reaches 1.0 and stays there, and 0.35 raised once lands on 0.5, not on 0.45.
    const SCase cases[] = {
        {0.9f, 1, 2, 1.0f},  {0.1f, -1, 2, 0.0f}, {0.6f, -1, 6, 0.0f},
        {0.0f, -1, 1, 0.0f}, {0.35f, 1, 1, 0.5f},
    };
    for (const SCase& c : cases)
    {
        float v = c.start;
        for (int32_t i = 0; i < c.steps; ++i)
            v = StepVolume(v, c.direction);
        // The comparison is exact on purpose. Six steps down from 0.6 must give precisely 0, so a
        // rounding rest from repeated subtraction would fail here.
        EXPECT_EQ(v, c.end) << c.start;
    }
    // A raise and a lower give back the very same bits.
    for (float v : {0.8f, 0.6f, 0.1f})
        EXPECT_EQ(StepVolume(StepVolume(v, 1), -1), v);
    // Seven languages, indices 0 to 6: one step up from 6 gives 0 and one step down from 0 gives
    // 6.
    EXPECT_EQ(StepLanguage(6, 1), 0);
    EXPECT_EQ(StepLanguage(0, -1), 6);
    EXPECT_EQ(StepLanguage(3, 1), 4);
}

TEST_F(OptionsMenuTest, EachPairWritesItsFieldAndTheHoldingChoiceChangesNothing)
{
    Open();
    SProfileBlock& b = Data->Profile.block;
    // A copy, while b refers to the live block the page writes to; the two are compared once every
    // pair has been moved and put back.
    const SProfileBlock start = b;
    // The right choice of every pair moves the setting; the left one brings it back.
    struct SCase
    {
        EOptionsPair pair;
        // Tells from the block alone whether the right choice holds. The right side is not the
        // same value everywhere: it stores 0 for the first three pairs, a set bit for graphics and
        // speed, and 1 for the rest.
        bool (*isRight)(const SProfileBlock&);
    };
    const SCase cases[] = {
        {PAIR_RACING_LINE, [](const SProfileBlock& x) { return x.racingLine == 0; }},
        {PAIR_BEND_INDICATORS, [](const SProfileBlock& x) { return x.bendIndicators == 0; }},
        {PAIR_CIRCLE, [](const SProfileBlock& x) { return x.circle == 0; }},
        {PAIR_GRAPHICS, [](const SProfileBlock& x) { return (x.optionWord & OPTION_PERFORMANCE) != 0; }},
        {PAIR_SPEED, [](const SProfileBlock& x) { return (x.optionWord & OPTION_MILES) != 0; }},
        {PAIR_WINDOWED, [](const SProfileBlock& x) { return x.windowed == 1; }},
        {PAIR_CAMERA, [](const SProfileBlock& x) { return x.cameraOption == 1; }},
        {PAIR_EXTENDED, [](const SProfileBlock& x) { return x.extendedView == 1; }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(int(c.pair));
        // The default block holds the left choice of every pair, so this click must leave the
        // field alone. A button that merely toggled would move to the right choice here and fail
        // the next check.
        Click(Page.pairLeft[c.pair]); // already holding
        EXPECT_FALSE(c.isRight(b));
        EXPECT_TRUE(Page.items[Page.pairLeft[c.pair]].down);
        Click(Page.pairRight[c.pair]);
        EXPECT_TRUE(c.isRight(b));
        EXPECT_FALSE(Page.items[Page.pairLeft[c.pair]].down);
        Click(Page.pairRight[c.pair]); // holding now
        EXPECT_TRUE(c.isRight(b));
        Click(Page.pairLeft[c.pair]);
        EXPECT_FALSE(c.isRight(b));
    }
    // With all pairs back on the left the whole block must equal its start, which also catches a
    // pair that writes a second field and leaves it changed.
    EXPECT_FALSE(IsProfileChanged(b, start));
    // Other pages' bits of the option word stay.
    b.optionWord |= 5u;
    // The value 5 sets bits 0 and 2. Choosing miles must only add its own bit; storing the whole
    // word would wipe them.
    Click(Page.pairRight[PAIR_SPEED]);
    EXPECT_EQ(b.optionWord & 5u, 5u);
}

// Turning either view on writes 0 to the other's field, so the two are never both 1. The test goes
// from camera to extended view and back to see the rule work in both directions.
TEST_F(OptionsMenuTest, RotatingCameraAndExtendedViewExcludeEachOther)
{
    Open();
    SProfileBlock& b = Data->Profile.block;
    Click(Page.pairRight[PAIR_CAMERA]);
    EXPECT_EQ(b.cameraOption, 1);
    Click(Page.pairRight[PAIR_EXTENDED]);
    EXPECT_EQ(b.extendedView, 1);
    EXPECT_EQ(b.cameraOption, 0);
    Click(Page.pairRight[PAIR_CAMERA]);
    EXPECT_EQ(b.cameraOption, 1);
    EXPECT_EQ(b.extendedView, 0);
}

TEST_F(OptionsMenuTest, AudioArrowsStepTheVolumesIntoTheSoundManager)
{
    Open();
    SProfileBlock& b = Data->Profile.block;
    CSoundManagerPC* sound = GetSoundManager();
    // One step down from the default 0.8. The block and the sound manager are both checked, since
    // a click has to reach the saved setting and the sound being played.
    Click(Page.volumeLeft[VOLUME_MUSIC]);
    EXPECT_EQ(b.musicVolume, 0.7f);
    EXPECT_EQ(sound->MusicVolume, 0.7f);
    for (int i = 0; i < 6; ++i)
        Click(Page.volumeLeft[VOLUME_EFFECTS]);
    EXPECT_EQ(b.effectsVolume, 0.0f);
    Click(Page.volumeRight[VOLUME_EFFECTS]);
    // Effects reach the sound manager scaled by 0.75, so a setting of 0.1 arrives as 0.075. Music
    // arrives unscaled, as the 0.7 above shows.
    EXPECT_FLOAT_EQ(sound->EffectsVolume, 0.1f * 0.75f);
    Click(Page.volumeRight[VOLUME_BOOST]);
    Click(Page.volumeRight[VOLUME_BOOST]);
    EXPECT_EQ(b.boostVolume, 1.0f);
    // The fill shows the share of its full width.
    const SMenuItem& fill = Page.items[Page.volumeFill[VOLUME_MUSIC]];
    // The full fill is 168 wide, so a volume of 0.7 leaves 117.6 of it in the source rectangle.
    EXPECT_FLOAT_EQ(fill.sourceRect[2], 168.0f * 0.7f);
    Click(Page.musicToggle);
    EXPECT_EQ(b.musicSwitch, 0);
    EXPECT_EQ(Page.items[Page.musicToggle].normalFrame, 0);
}

TEST_F(OptionsMenuTest, BackAsksOnlyWhenTheBlockDiffersFromTheRestorePoint)
{
    Open();
    // A change and its undo: leaves unasked.
    Click(Page.volumeRight[VOLUME_MUSIC]);
    // The volume goes from 0.8 to 0.9 and back. The step down has to return the starting value, or
    // the block would still count as changed and BACK would ask.
    Click(Page.volumeLeft[VOLUME_MUSIC]);
    Click(Page.pairRight[PAIR_CIRCLE]);
    Click(Page.pairLeft[PAIR_CIRCLE]);
    Click(Page.backItem);
    EXPECT_FALSE(Control->messageBoxOpen);
    EXPECT_TRUE(Page.leaving);
}

TEST_F(OptionsMenuTest, AChangeAsksAndCancelKeepsItWhileOkRestores)
{
    Open();
    SProfileBlock& b = Data->Profile.block;
    Click(Page.pairRight[PAIR_RACING_LINE]);
    Click(Page.volumeLeft[VOLUME_MUSIC]);
    Control->menuCommand = MENU_CMD_BACK; // the BACK command clicks the back button
    // No item is marked as clicked here, so the page is stepped directly and has to turn the menu
    // command into its back button within this one step.
    Page.Update(zvtest::OPTIONS_STEP, true);
    EXPECT_TRUE(BoxAsked("MSGBOX_TITLE_CANCELOPTIONS"));
    EXPECT_EQ(Control->messageBoxCallback, &CancelOptionsCallback);
    EXPECT_FALSE(Page.leaving);

    // The callback is called by hand in place of the box's buttons, with the page as its argument.
    // Cancel means staying on the page with the edits kept.
    CancelOptionsCallback(MESSAGE_BOX_CANCEL, &Page);
    EXPECT_FALSE(Page.leaving);
    EXPECT_EQ(b.racingLine, 0);
    EXPECT_EQ(b.musicVolume, 0.7f);

    // The restore point has to survive the cancelled box, as this second answer still brings back
    // the old values from it.
    CancelOptionsCallback(MESSAGE_BOX_OK, &Page);
    EXPECT_TRUE(Page.leaving);
    EXPECT_EQ(b.racingLine, 1);
    EXPECT_EQ(b.musicVolume, 0.8f);
    // Restoring the block is not enough: the restored volume must also be sent to the sound
    // manager, or the music would stay at 0.7.
    EXPECT_EQ(GetSoundManager()->MusicVolume, 0.8f);
}

TEST_F(OptionsMenuTest, CancelAfterAPadChangeRestoresTheKeysAndGivesThePadItsDefaults)
{
    Open();
    SProfileBlock& b = Data->Profile.block;
    Data->SetDefaultBindings(b);
    SBindingSet padDefaults = b.bindings[1];
    // The restore point is made to hold the default bindings as well, so the callback has known
    // sets to go back to. Set 0 holds the keys and set 1 the pad.
    Data->ProfileSnapshot.block = b;
    const SBindingSet keys = b.bindings[0];
    ASSERT_TRUE(ApplyCapturedInput(b, 6, INPUT_DEVICE_KEYBOARD, INPUT_KIND_BUTTON, 14));
    ASSERT_TRUE(ApplyCapturedInput(b, 0, INPUT_DEVICE_JOYSTICK, INPUT_KIND_BUTTON, 9));
    CancelOptionsCallback(MESSAGE_BOX_OK, &Page);
    // Whole sets are compared byte for byte, so a captured input left in any entry fails the test.
    EXPECT_EQ(std::memcmp(&b.bindings[0], &keys, sizeof keys), 0);
    EXPECT_EQ(std::memcmp(&b.bindings[1], &padDefaults, sizeof padDefaults), 0);
}

TEST_F(OptionsMenuTest, OkTellsOfARestartOnlyWhenWindowedChanged)
{
    // One toggle leaves the setting changed and must bring the notice; two toggles return it to
    // its start and must not. What counts is the final value, not the number of clicks.
    for (int toggles : {1, 2})
    {
        SCOPED_TRACE(toggles);
        Control->messageBoxOpen = false;
        Open();
        // Picks the side that does not hold at the moment, because a click on the holding choice
        // would change nothing and not count as a toggle.
        for (int i = 0; i < toggles; ++i)
            Click(Data->Profile.block.windowed ? Page.pairLeft[PAIR_WINDOWED]
                                               : Page.pairRight[PAIR_WINDOWED]);
        Click(Page.okItem);
        EXPECT_EQ(BoxAsked("MSGBOX_TITLE_RESTARTNEEDED"), toggles == 1);
        EXPECT_TRUE(Page.leaving);
        if (Box.loaded)
            Box.Unload();
        // The page is unloaded and the stack emptied by hand, so that the next pass opens it
        // afresh without waiting for the leave to play out.
        Page.Unload();
        Control->stackDepth = 0;
    }
}

TEST_F(OptionsMenuTest, TheInRacePageHasNoLanguageRowNorCreditsTab)
{
    Open(true);
    for (int32_t item : {Page.languageLabel, Page.languageBox, Page.languageName, Page.languageLeft,
                         Page.languageRight, Page.tabs[OPTIONS_TAB_CREDITS]})
        EXPECT_FALSE(Page.items[item].visible) << item;
    // Back on the gameplay tab from the audio tab: the row stays away.
    Click(Page.tabs[OPTIONS_TAB_AUDIO]);
    EXPECT_TRUE(Page.items[Page.volumeLeft[VOLUME_MUSIC]].visible);
    EXPECT_FALSE(Page.items[Page.pairLeft[PAIR_CAMERA]].visible);
    // Changing tabs shows and hides whole groups of items, so coming back could bring the language
    // row into view again; the next checks make sure that the in-race rule still wins.
    Click(Page.tabs[OPTIONS_TAB_GAMEPLAY]);
    EXPECT_TRUE(Page.items[Page.pairLeft[PAIR_CAMERA]].visible);
    EXPECT_FALSE(Page.items[Page.languageLeft].visible);
    EXPECT_FALSE(Page.items[Page.volumeLeft[VOLUME_MUSIC]].visible);
}

TEST_F(OptionsMenuTest, TheFrontEndPageShowsTheLanguageAndTheNameFieldOpensTheStats)
{
    Open();
    EXPECT_TRUE(Page.items[Page.languageLeft].visible);
    EXPECT_TRUE(Page.items[Page.tabs[OPTIONS_TAB_CREDITS]].visible);
    Page.Update(zvtest::OPTIONS_STEP, true);
    ASSERT_NE(Page.languageText.Text, nullptr);
    EXPECT_STREQ(Page.languageText.Text, "OPT_LANGUAGE0");
    Click(Page.nameField);
    EXPECT_STREQ(plat::store::GetLastOverlayDialog(), "stats");
}

} // namespace

namespace
{

// A language change over a small data folder and a user folder of its own.
class OptionsLanguageTest : public OptionsFixture
{
protected:
    void SetUp() override
    {
        // Set before the store starts and the profile is loaded, so that the user's files go to
        // the temporary folder and not to the real one.
        setenv("XDG_DATA_HOME", Home.Str().c_str(), 1);
        Dir.Write("config.ini", "[General]\nVersion=1100\nLanguage=0\n");
        Dir.Write("Cars/Base.def", "Index = 50100\nBaseCar = true\nCarName = 'Base'\n");
        OptionsFixture::SetUp();
        GetKernel()->SetPath("PATH_DATA", ".");
        GetKernel()->SetPath("PATH_SCRIPTS", "Scripts");
        GetKernel()->SetPath("PATH_TEXT", "Text");
        plat::store::SetSwitches({.CloudOff = true});
        ASSERT_TRUE(plat::store::Init());
        Data->LoadGameData();
        Data->LoadProfile();
        for (const char* id : {"OPT_LANGUAGE0", "MSGBOX_TITLE_CANCELOPTIONS"})
            AddText(id);
    }
    void TearDown() override
    {
        // The fault setting is global and would make saves in later tests fail, so it is cleared
        // first.
        plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
        OptionsFixture::TearDown();
        plat::store::Shutdown();
        plat::store::SetSwitches({});
        unsetenv("XDG_DATA_HOME");
    }
    std::string UserConfig() const
    {
        // Reads the user's copy of the settings, which is separate from the config.ini that SetUp
        // writes to the data folder.
        const auto bytes = zvtest::ReadFileBytes(Home.Path() / "Zorvane" / "config.ini");
        return std::string(bytes.begin(), bytes.end());
    }

    zvtest::TempDir Home;
    zvtest::TempDir Dir;
    // Declared after Dir because it is built from Dir's path. Members are destroyed in reverse
    // order, so the working directory is left before its folder is removed.
    zvtest::ScopedChdir Chdir{Dir.Path()};
};

TEST_F(OptionsLanguageTest, AChangeSavesCommitsAndKeepsTheFocus)
{
    Open();
    Click(Page.pairRight[PAIR_RACING_LINE]);
    // A click through the fixture marks the item only, so the focus is placed by hand to see that
    // it is still on the arrow after the language change.
    Page.focusedItem = Page.languageRight;
    Click(Page.languageRight);
    EXPECT_EQ(Data->LanguageIndex, 1);
    EXPECT_NE(UserConfig().find("Language=1"), std::string::npos);
    EXPECT_EQ(Page.focusedItem, Page.languageRight);
    EXPECT_TRUE(Page.loaded);
    // The change before it is committed: the restore point now holds it.
    EXPECT_EQ(Data->Profile.block.racingLine, 0);
    EXPECT_FALSE(IsProfileChanged(Data->Profile.block, Data->ProfileSnapshot.block));
    Click(Page.backItem);
    EXPECT_FALSE(Control->messageBoxOpen);
}

TEST_F(OptionsLanguageTest, AFailedSaveKeepsTheLanguageTheFileAndTheChanges)
{
    Open();
    Click(Page.pairRight[PAIR_RACING_LINE]);
    // Makes the coming save fail in its write. The step left from language 0 would give 6, so
    // neither the index nor the file may show 6 afterwards.
    plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::Write);
    Click(Page.languageLeft);
    EXPECT_EQ(Data->LanguageIndex, 0);
    EXPECT_EQ(UserConfig().find("Language=6"), std::string::npos);
    EXPECT_EQ(Data->Profile.block.racingLine, 0);
    // A failed language change must not commit the earlier edit: the racing line stays changed and
    // still differs from the restore point.
    EXPECT_TRUE(IsProfileChanged(Data->Profile.block, Data->ProfileSnapshot.block));
}

} // namespace

namespace
{

TEST_F(OptionsMenuTest, TheCreditsTabLeavesIntoTheCreditsRace)
{
    zvtest::AddArcadeCity(*Data, 0, "Harbour");
    // The record's address is kept, as the session must point at this very race and not at a copy.
    const SRaceInfo* credits = zvtest::AddArcadeRace(*Data, 0, 0, "CREDITS");
    Open();
    Click(Page.tabs[OPTIONS_TAB_CREDITS]);
    EXPECT_TRUE(Page.leaving);
    EXPECT_TRUE(Control->raceRequested);
    EXPECT_EQ(Data->Session.RaceType, RACE_CREDITS);
    EXPECT_EQ(Data->Session.CurrentRace, credits);
    // The leave takes several steps. The limit of 240 turns a leave that never ends into a failed
    // check instead of a hang.
    for (int i = 0; i < 240 && Page.leaving; ++i)
        Page.Update(zvtest::OPTIONS_STEP, true);
    EXPECT_FALSE(Page.loaded);
    EXPECT_EQ(Control->displaySlots[Control->activeSlot], nullptr);
}

} // namespace

namespace
{

TEST_F(OptionsMenuTest, OkTurnsTheHighQualityEffectsOnOnlyForQuality)
{
    zvtest::NullDeviceEngine engine;
    ASSERT_TRUE(engine.DisplayMade);
    // Performance goes first, so the quality pass has to switch the effects on again. The setting
    // is read after OK, the click that applies it to the renderer.
    for (bool performance : {true, false})
    {
        SCOPED_TRACE(performance);
        Open();
        Click(performance ? Page.pairRight[PAIR_GRAPHICS] : Page.pairLeft[PAIR_GRAPHICS]);
        Click(Page.okItem);
        EXPECT_EQ(engine.Render->GetHighQualityEffects(), !performance);
        if (Box.loaded)
            Box.Unload();
        Page.Unload();
        Control->stackDepth = 0;
    }
}

} // namespace

namespace
{

TEST_F(OptionsMenuTest, InRaceACameraChoiceReplacesTheRacesCameraAtOnce)
{
    auto* race = new CGameControl;
    ASSERT_TRUE(GetKernel()->RegisterEntity(ENTITY_KEY_GAMECONTROL, race));
    Open(true);
    Click(Page.pairRight[PAIR_RACING_LINE]);
    // A click on another pair must not ask for a camera reset; only the camera pair does.
    EXPECT_EQ(race->CameraResetRequest, 0);
    Click(Page.pairLeft[PAIR_CAMERA]); // the holding choice: still a camera click
    EXPECT_EQ(race->CameraResetRequest, 1);
    // Cleared by hand, since no race step runs here to use up the request and the next click could
    // not be told from the last.
    race->CameraResetRequest = 0;
    Click(Page.pairRight[PAIR_CAMERA]);
    EXPECT_EQ(race->CameraResetRequest, 1);
    EXPECT_EQ(Data->Profile.block.cameraOption, 1);
}

} // namespace
