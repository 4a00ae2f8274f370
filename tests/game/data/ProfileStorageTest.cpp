/*
 * Takes CProfileStorage through loading and saving with real files in a temporary folder. Tests
 * build profile files of several versions with CProfileWriter, put them in the local folder or the
 * store's cloud, and call LoadProfile or ReadProfileHeader. LoadProfile repairs what it read and
 * saves it back, so the checks look at both the Profile in memory and the bytes on disk.
 * ReadProfileHeader fills the block alone and leaves the file as it was. StartStore comes first in
 * each test, since the store's switches decide whether a cloud copy takes part.
 */
#include "game/data/ProfileStorage.h"
#include "ProfileTestCatalogue.h"

#include "engine/kernel/Kernel.h"
#include "game/data/ProfileFile.h"
#include "platform/os/UserFolder.h"
#include "platform/store/RemoteStorage.h"
#include "platform/store/Store.h"
#include "support/TestSupport.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace profiletest;
using zvtools::CProfileWriter;
namespace fs = std::filesystem;
namespace off = zvtools::profile_offsets;
namespace store = plat::store;

namespace
{
// Environment, store and save faults are shared by the whole process, so the fixture sets them up
// for one test and puts them back afterwards.
class ProfileStorageTest : public testing::Test
{
protected:
    ProfileStorageTest() : Manager(Profile, Catalogue, Language), Storage(Manager)
    {
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // from getenv. HadXdg tells a variable that was unset from one that was set to an empty
        // text.
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            OldXdg = old, HadXdg = true;
        setenv("XDG_DATA_HOME", Dir.Str().c_str(), 1);
        FillCatalogue(Catalogue);
        GetKernel()->SetRandomSeed(77);
    }
    ~ProfileStorageTest() override
    {
        // A fault or switch left on would carry over into the next test. This body runs before the
        // members are destroyed, so the store shuts down while its folder still exists.
        plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
        store::Shutdown();
        store::SetSwitches({});
        if (HadXdg)
            setenv("XDG_DATA_HOME", OldXdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    // Without an argument the cloud is off and only the local file counts; tests of the cloud copy
    // pass {}. A failed ASSERT in here leaves this helper only, not the test that called it.
    void StartStore(store::SStoreSwitches switches = {.CloudOff = true})
    {
        store::SetSwitches(switches);
        ASSERT_TRUE(store::Init());
        store::SetPersonaName("Zo\xC3\xAB"); // "Zoë" in UTF-8
    }

    fs::path LocalPath() const { return Dir.Path() / "Zorvane" / "profile.dat"; }
    void WriteLocal(const std::vector<uint8_t>& bytes) const { Dir.Write("Zorvane/profile.dat", bytes); }
    std::vector<uint8_t> ReadLocal() const { return zvtest::ReadFileBytes(LocalPath()); }
    void WriteCloud(const std::vector<uint8_t>& bytes) const
    {
        const store::WriteStreamHandle h = store::FileWriteStreamOpen("profile.dat");
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(store::FileWriteStreamWriteChunk(h, bytes.data(), int32_t(bytes.size())));
        ASSERT_TRUE(store::FileWriteStreamClose(h));
    }
    std::vector<uint8_t> ReadCloud() const
    {
        // The buffer is sized from the store's figure and then cut to what was really read, so a
        // short read shows up as a different length in the comparison.
        std::vector<uint8_t> bytes(size_t(store::GetFileSize("profile.dat")));
        bytes.resize(size_t(store::FileRead("profile.dat", bytes.data(), int32_t(bytes.size()))));
        return bytes;
    }

    // A file with a known car, a vanished car, a temporary car, progress of a
    // vanished race, group and card, and a pending livery.
    static CProfileWriter OldStyleWriter(uint32_t version)
    {
        CProfileWriter w(version);
        w.SetI32(off::MONEY, 31337);
        w.SetI32(off::TOTAL_ARCADE_WINS, 12);
        // One row is written to all six selections. Its first value comes back as the city and its
        // fifth as the car Index.
        const int32_t legacy[6] = {3, 1, 2, 1, 50200, 2};
        for (int i = 0; i < 6; ++i)
            w.SetSelection(off::LEGACY_SELECTION, i, legacy);
        zvtools::SProfileFileGarageEntry g;
        // A leftover pointer value from an earlier run. Loading has to ignore it and look the car
        // up again, and saving must not write it back.
        g.pointerSlot = 0xDEADBEEF;
        g.carFileId = FileId("CAR_B");
        g.liveries[0] = g.liveries[2] = 1;
        g.liveryCount = 2;
        g.acquisition = 1;
        g.permanent = 1;
        g.raced = 3;
        w.garage.push_back(g);
        // The same record is reused, so each later entry inherits the values above. The lent CAR_C
        // therefore has permanent set as well, and is still dropped for being temporary.
        g.carFileId = FileId("CAR_GONE");
        w.garage.push_back(g);
        g.carFileId = FileId("CAR_C");
        g.temporary = 1;
        w.garage.push_back(g);
        zvtools::SProfileFileRace r;
        r.raceId = FileId("RACE_LOCKED");
        r.unlocked = 1;
        r.bestTimes[0] = 75.5f;
        r.sectionTimes[0][2] = 12.25f;
        r.bestTime = 74.0f;
        w.races.push_back(r);
        r.raceId = FileId("RACE_GONE");
        w.races.push_back(r);
        w.groups.push_back({0x1234, 0, 0, 1, 0, 0});
        w.groups.push_back({0, 7, 0, 1, 0, 0}); // no such group
        w.events.push_back({0, FileId("EVENT_1"), 1, 1, 1});
        w.events.push_back({0, FileId("EVENT_GONE"), 0, 1, 1});
        w.liveries.push_back({1, FileId("CAR_C")});
        w.cards.push_back({FileId("CARD_2"), 1});
        w.cards.push_back({FileId("CARD_GONE"), 1});
        w.achievements.push_back({11, 1, 0, 0x21});
        return w;
    }

    // Declared first and so destroyed last, after the objects whose files live in this folder.
    zvtest::TempDir Dir;
    std::string OldXdg;
    bool HadXdg = false;
    SProfile Profile;
    CCatalogue Catalogue;
    int32_t Language = 0;
    CProfileManager Manager;
    CProfileStorage Storage;
    // Passed by reference to LoadProfile, which clears it once it has acted on it.
    bool ResetFlag = false;
};
} // namespace

TEST_F(ProfileStorageTest, NoProfileGivesANewOneThatIsSaved)
{
    StartStore();
    ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
    EXPECT_EQ(Profile.block.money, 10000);
    // The store gives UTF-8 and the block keeps one byte per letter here: C3 AB turns into the
    // single byte EB.
    EXPECT_STREQ(Profile.block.playerName, "Zo\xEB");
    // Five starter cards and the card of extra content.
    EXPECT_EQ(Profile.cards.GetCount(), 6u);
    EXPECT_NE(Profile.cards.Find(FileId("CARD_DLC")), nullptr);
    ASSERT_NE(Manager.FindGarageEntry(50100), nullptr);
    EXPECT_EQ(Profile.garage.GetCount(), 1u);
    // Progress records are made for the catalogue's races even with no file, and each starts
    // unlocked or locked as its race calls for.
    EXPECT_EQ(Profile.raceProgress.FindAs<SRaceProgress>(FileId("RACE_BASE"))->unlocked, 1);
    EXPECT_EQ(Profile.raceProgress.FindAs<SRaceProgress>(FileId("RACE_LOCKED"))->unlocked, 0);
    EXPECT_EQ(Profile.eventProgress.FindAs<SEventProgress>(FileId("EVENT_3"))->locked, 1);
    EXPECT_EQ(Profile.groupProgress.FindAs<SGroupProgress>(0)->unlockedEvents, 2);
    EXPECT_EQ(Profile.groupProgress.FindAs<SGroupProgress>(1)->locked, 1);
    EXPECT_EQ(Profile.achievements.GetCount(), 2u);

    const std::vector<uint8_t> saved = ReadLocal();
    // The file has to match the image of the profile in memory, so whatever loading adds must be
    // in place before the save.
    EXPECT_EQ(saved, WriteProfileImage(Profile));
    EXPECT_EQ(Profile.block.cardCount, 6);

    // Loading what was saved and saving it again changes no byte.
    SProfile again;
    CCatalogue catalogue;
    FillCatalogue(catalogue);
    CProfileManager manager(again, catalogue, Language);
    CProfileStorage storage(manager);
    ASSERT_TRUE(storage.LoadProfile(ResetFlag));
    EXPECT_EQ(ReadLocal(), saved);
}

TEST_F(ProfileStorageTest, EveryVersionLoadsRepairedAndIsSavedAsCurrent)
{
    StartStore();
    // All four versions go through the same Profile and Catalogue, so the exact counts below also
    // show that nothing piles up from one load to the next.
    for (uint32_t version :
         {CProfileWriter::V20, CProfileWriter::V21, CProfileWriter::V22, CProfileWriter::V30})
    {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        // Replaces the file that the previous round saved as the current version.
        WriteLocal(OldStyleWriter(version).Build());
        ASSERT_TRUE(Storage.LoadProfile(ResetFlag));

        EXPECT_EQ(Profile.block.money, 31337);
        EXPECT_EQ(Profile.block.totalArcadeWins, 12);
        if (version != CProfileWriter::V30)
        {
            EXPECT_EQ(Profile.block.selection[0].carIndex, 50200);
            // Only V22 brings its own third selection, with city 3 from the row above. For V20 and
            // V21 that selection is filled with the default, city 5.
            EXPECT_EQ(Profile.block.selection[2].city, version == CProfileWriter::V22 ? 3 : 5);
        }
        // The garage keeps the known permanent car only, then the base car.
        EXPECT_EQ(Profile.garage.GetCount(), 2u);
        const SGarageEntry* b = Manager.FindGarageEntry(50200);
        ASSERT_NE(b, nullptr);
        // The link is found again in the catalogue; the stored 0xDEADBEEF would fail this check.
        EXPECT_EQ(b->car, Manager.FindCarByIndex(50200));
        EXPECT_EQ(b->raced, 3);
        EXPECT_EQ(Manager.FindGarageEntry(50300), nullptr);
        EXPECT_NE(Manager.FindGarageEntry(50100), nullptr);
        EXPECT_EQ(Catalogue.FindCarInClassLists(50200), nullptr);

        const SRaceProgress* race = Profile.raceProgress.FindAs<SRaceProgress>(FileId("RACE_LOCKED"));
        ASSERT_NE(race, nullptr);
        EXPECT_FLOAT_EQ(race->bestTimes[0], 75.5f);
        EXPECT_FLOAT_EQ(race->sectionTimes[0][2], 12.25f);
        EXPECT_FLOAT_EQ(race->bestTime, 74.0f);
        EXPECT_EQ(Profile.raceProgress.GetCount(), 2u); // the vanished race is gone, the missing one added
        EXPECT_EQ(Profile.groupProgress.GetCount(), 2u);
        const SGroupProgress* g0 = Profile.groupProgress.FindAs<SGroupProgress>(0);
        EXPECT_EQ(g0->group, Catalogue.Groups.Find(0));
        // The stored group record holds no 2, so this total is counted again from the events after
        // they are repaired. The vanished event was also marked done, but the two totals below
        // stay at 1 because it is dropped first.
        EXPECT_EQ(g0->unlockedEvents, 2); // EVENT_1 was locked and is a base event
        EXPECT_EQ(g0->primaryDone, 1);
        EXPECT_EQ(g0->secondaryDone, 1);
        EXPECT_EQ(Profile.eventProgress.GetCount(), 3u);
        EXPECT_EQ(Profile.eventProgress.FindAs<SEventProgress>(FileId("EVENT_1"))->locked, 0);
        // The lent CAR_C left the garage, so its livery keeps waiting for the day the car is won.
        EXPECT_EQ(PendingLiveryCount(Profile.pendingLiveries.Find(FileId("CAR_C"))), 1);
        EXPECT_EQ(Profile.cards.Find(FileId("CARD_GONE")), nullptr);
        EXPECT_EQ(Profile.cards.GetCount(), 2u); // CARD_2 and the extra-content card
        EXPECT_EQ(Profile.achievements.FindAs<SAchievementState>(11)->progress, 0x21u);

        // Saved back as the current version with the maps' real counts.
        const std::vector<uint8_t> saved = ReadLocal();
        // Guards the reads at offset 2908 below, where the first garage record begins.
        ASSERT_GE(saved.size(), 2908u);
        SProfileBlock block{};
        SProfileLayout layout;
        ASSERT_EQ(ReadProfileBlock(saved.data(), saved.size(), block, &layout), EProfileRead::Ok);
        EXPECT_EQ(layout.version, PROFILE_VERSION);
        EXPECT_EQ(block.garageCount, 2);
        EXPECT_EQ(block.raceCount, 2);
        // The block is followed by 2 cars, 2 races, 2 groups, 3 events, 1 pending livery, 2 cards
        // and 2 achievements, which makes 3952 bytes. A wrong count or a record of the wrong size
        // would change the sum.
        EXPECT_EQ(saved.size(), 2908u + 2 * 40 + 2 * 416 + 2 * 24 + 3 * 12 + 8 + 2 * 8 + 2 * 12);
        // No pointer slot carries anything.
        EXPECT_EQ(saved[2908] | saved[2909] | saved[2910] | saved[2911], 0);
        // An old version that could be read in full is upgraded in place, with no copy put aside.
        EXPECT_FALSE(fs::exists(LocalPath().string() + ".unreadable"));
    }
}

TEST_F(ProfileStorageTest, NewerVersionStopsAndLeavesTheFile)
{
    StartStore({});
    for (uint32_t delta : {1u, 2u})
        for (bool cloud : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "delta " << delta << " cloud " << cloud);
            CProfileWriter w(PROFILE_VERSION + delta);
            w.SetI32(off::MONEY, 99);
            const std::vector<uint8_t> file = w.Build();
            if (cloud)
                WriteCloud(file);
            else
                WriteLocal(file);
            // Turns the fatal stop into an exception while it is in scope, so the test can look at
            // the message and carry on.
            zvtest::FatalErrorsThrow throws;
            // Both entry points have to stop, the header read as well as the full load.
            for (int call = 0; call < 2; ++call)
            {
                try
                {
                    if (call == 0)
                        Storage.ReadProfileHeader();
                    else
                        Storage.LoadProfile(ResetFlag);
                    // Reached only if the call returned, which would mean that the newer file was
                    // accepted.
                    ADD_FAILURE() << "no stop";
                }
                catch (const zvtest::FatalErrorThrown& e)
                {
                    EXPECT_EQ(e.Caption, "Savegame Error");
                    EXPECT_EQ(e.Text, PROFILE_NEWER_VERSION_TEXT);
                }
            }
            EXPECT_EQ(cloud ? ReadCloud() : ReadLocal(), file);
            if (cloud)
            {
                // The stop comes before any save, so no local file may appear beside the cloud
                // copy.
                EXPECT_FALSE(fs::exists(LocalPath()));
                // Each round removes its own file. A cloud copy left here would be preferred to
                // the local file of the next round, and a local one would break the check above.
                fs::remove_all(Dir.Path() / "Zorvane" / "LocalStore" / "Remote" / "profile.dat");
                ASSERT_FALSE(store::FileExists("profile.dat"));
            }
            else
                fs::remove(LocalPath());
        }
}

TEST_F(ProfileStorageTest, UnreadableFileIsKeptAsideBeforeANewProfile)
{
    StartStore();
    // A version the loader does not know but does not take for a newer one either: it leads to a
    // new profile instead of a stop.
    CProfileWriter unknown(0x5AFE0010u);
    unknown.SetI32(off::MONEY, 5);
    std::vector<uint8_t> shortBlock = CProfileWriter(CProfileWriter::V30).Build();
    shortBlock.resize(2000); // shorter than its own version's block
    const std::vector<std::vector<uint8_t>> files = {unknown.Build(), shortBlock, {}};
    for (size_t i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE(i);
        WriteLocal(files[i]);
        ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
        EXPECT_EQ(Profile.block.money, 10000);
        // Earlier copies are not overwritten: the three rounds give .unreadable, .unreadable.2 and
        // .unreadable.3.
        const fs::path aside =
            LocalPath().string() + (i == 0 ? ".unreadable" : ".unreadable." + std::to_string(i + 1));
        EXPECT_EQ(zvtest::ReadFileBytes(aside), files[i]);
        EXPECT_EQ(ReadLocal(), WriteProfileImage(Profile));
    }
}

TEST_F(ProfileStorageTest, TruncatedFileKeepsWhatItHoldsAndACopy)
{
    StartStore();
    const std::vector<uint8_t> whole = OldStyleWriter(CProfileWriter::V30).Build();
    // Cut inside the second race record: the garage and the first race are whole.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 2908 + 3 * 40 + 416 + 100);
    WriteLocal(cut);
    ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
    EXPECT_EQ(Profile.block.money, 31337);
    EXPECT_NE(Manager.FindGarageEntry(50200), nullptr);
    // The first race record is whole, so its time survives even though the file ends inside the
    // next one.
    EXPECT_FLOAT_EQ(Profile.raceProgress.FindAs<SRaceProgress>(FileId("RACE_LOCKED"))->bestTime, 74.0f);
    EXPECT_EQ(Profile.achievements.FindAs<SAchievementState>(11)->progress, 0u); // not reached: repaired anew
    // The save below replaces the file with the repaired profile, so the cut original is kept for
    // whatever the repair could not recover.
    EXPECT_EQ(zvtest::ReadFileBytes(LocalPath().string() + ".unreadable"), cut);
    EXPECT_EQ(ReadLocal(), WriteProfileImage(Profile));
}

TEST_F(ProfileStorageTest, FailedSaveLeavesTheOldFile)
{
    StartStore();
    ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
    const std::vector<uint8_t> before = ReadLocal();
    // Makes the new image differ from the old one; otherwise a save that went through by mistake
    // would leave the same bytes.
    Profile.block.money = 1;
    // One fault hits the writing of the new data, the other the rename that puts it in place. In
    // either case SaveProfile has to report failure and leave the old file whole.
    for (auto fault : {plat::os::AtomicSaveFault::Write, plat::os::AtomicSaveFault::Rename})
    {
        plat::os::SetAtomicSaveFault(fault);
        EXPECT_FALSE(Storage.SaveProfile());
        EXPECT_EQ(ReadLocal(), before);
    }
    plat::os::SetAtomicSaveFault(plat::os::AtomicSaveFault::None);
    // Nothing but the profile is left in the folder.
    for (const auto& entry : fs::directory_iterator(Dir.Path() / "Zorvane"))
    {
        EXPECT_TRUE(!entry.is_regular_file() || entry.path().filename() == "profile.dat") << entry.path();
    }
    // The change is still in memory after the failed attempts, so a later save can write it.
    EXPECT_TRUE(Storage.SaveProfile());
    EXPECT_NE(ReadLocal(), before);
}

TEST_F(ProfileStorageTest, CloudCopyIsPreferredAndBothAreWritten)
{
    StartStore({});
    CProfileWriter cloud = OldStyleWriter(CProfileWriter::V30);
    // Different amounts tell the two copies apart: 4242 can only come from the cloud and 1 only
    // from the local file.
    cloud.SetI32(off::MONEY, 4242);
    CProfileWriter local = OldStyleWriter(CProfileWriter::V30);
    local.SetI32(off::MONEY, 1);
    WriteCloud(cloud.Build());
    WriteLocal(local.Build());
    ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
    EXPECT_EQ(Profile.block.money, 4242);
    // Loading saves to both places, so the outdated local file is brought level with the cloud.
    EXPECT_EQ(ReadLocal(), ReadCloud());
    EXPECT_EQ(ReadLocal(), WriteProfileImage(Profile));
}

TEST_F(ProfileStorageTest, UnreadableCloudReadFallsBackToTheLocalFile)
{
    StartStore({});
    WriteCloud(OldStyleWriter(CProfileWriter::V30).Build());
    CProfileWriter local = OldStyleWriter(CProfileWriter::V30);
    local.SetI32(off::MONEY, 777);
    WriteLocal(local.Build());
    // Switched on only after WriteCloud, which needs a working store. The cloud file still exists,
    // but reading it now fails.
    store::SetSwitches({.IoFail = true});
    Storage.LoadProfile(ResetFlag); // the remote write fails too
    EXPECT_EQ(Profile.block.money, 777);
    // The local save has to go through even when the remote one does not.
    EXPECT_EQ(ReadLocal(), WriteProfileImage(Profile));
}

TEST_F(ProfileStorageTest, ResetFlagGivesANewProfile)
{
    StartStore();
    WriteLocal(OldStyleWriter(CProfileWriter::V30).Build());
    ResetFlag = true;
    ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
    // Cleared by the load, so the next one reads the saved profile instead of starting over again.
    EXPECT_FALSE(ResetFlag);
    EXPECT_EQ(Profile.block.money, 10000);
    EXPECT_EQ(Manager.FindGarageEntry(50200), nullptr);
    EXPECT_EQ(ReadLocal(), WriteProfileImage(Profile));
}

TEST_F(ProfileStorageTest, HeaderAlone)
{
    StartStore();
    // Fills the block with a visible pattern, so the zeros below prove that the header read
    // cleared it.
    std::memset(&Profile.block, 0xAB, sizeof Profile.block);
    Storage.ReadProfileHeader();
    EXPECT_EQ(Profile.block.version, 0u); // no profile: all zero
    EXPECT_EQ(Profile.block.windowed, 0);

    CProfileWriter current(CProfileWriter::V30);
    current.SetU8(off::WINDOWED, 1);
    WriteLocal(current.Build());
    Storage.ReadProfileHeader();
    EXPECT_EQ(Profile.block.windowed, 1);

    WriteLocal(OldStyleWriter(CProfileWriter::V21).Build());
    Storage.ReadProfileHeader();
    // The block is converted in memory and reports the current version, while the file stays as it
    // was.
    EXPECT_EQ(Profile.block.version, PROFILE_VERSION);
    EXPECT_EQ(Profile.block.money, 31337);
    // The read before this one left windowed at 1, so a 0 shows that nothing is carried over from
    // one header to the next.
    EXPECT_EQ(Profile.block.windowed, 0);
    EXPECT_EQ(Profile.block.selection[2].carIndex, DEFAULT_CAR_INDEX);
    EXPECT_EQ(Profile.block.effectsVolume, 0.0f); // zero, not the defaults

    // Three bytes cannot hold a block, and the result is all zero as with no file.
    WriteLocal({1, 2, 3});
    Storage.ReadProfileHeader();
    EXPECT_EQ(Profile.block.money, 0);
    EXPECT_FALSE(fs::exists(LocalPath().string() + ".unreadable")); // the header read changes nothing
}

TEST_F(ProfileStorageTest, NewerVersionEndsTheProgramWithAnError)
{
    StartStore();
    const std::vector<uint8_t> file = CProfileWriter(PROFILE_VERSION + 1).Build();
    WriteLocal(file);
    zvtest::MessageBoxCapture boxes; // the box is printed, never shown
    // The statement runs in a child process, so its exit does not end the test run, and the
    // pattern is matched against what it printed to stderr. Files are shared with the child, which
    // is why the last check can tell whether it touched the profile.
    EXPECT_EXIT(Storage.ReadProfileHeader(), testing::ExitedWithCode(1), "Savegame Error");
    EXPECT_EXIT(Storage.LoadProfile(ResetFlag), testing::ExitedWithCode(1), "newer version of Zorvane");
    EXPECT_EQ(ReadLocal(), file);
}

// Fields stored raw come back in range: the quick-chat texts end inside their
// slots, and a garage entry's livery fields index no further than the arrays.
TEST_F(ProfileStorageTest, RawFieldsAreBroughtIntoRangeWhenRead)
{
    StartStore();
    // With three liveries the highest index that can be selected is 2.
    Catalogue.Cars.FindAs<SCarInfo>(FileId("CAR_B"))->TextureCount = 3;
    struct SCase
    {
        int32_t Selected, Count;         // as stored
        int32_t WantSelected, WantCount; // as read
    };
    // Selected is held between 0 and 2, Count between 0 and 8. So 3 and 8 are read as 2 and 8, and
    // -1 and -5 as 0 and 0. The count's limit is the array length, not the car's three liveries.
    const SCase cases[] = {
        {2, 2, 2, 2},
        {3, 8, 2, 8},
        {-1, -5, 0, 0},
        {0x7FFFFFFF, 9, 2, 8},
        {int32_t(0x80000000), 0x7FFFFFFF, 0, 8},
    };
    std::vector<uint8_t> raw;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Selected);
        CProfileWriter w(CProfileWriter::V30);
        // Each text fills its 128 bytes with no terminator. Loading has to end it at 127 letters;
        // otherwise it would run on into the next slot, which the different letters would show.
        for (uint32_t i = 0; i < 4; ++i)
            w.SetText(off::QUICK_CHAT + i * 128, 128, std::string(128, char('a' + i)));
        zvtools::SProfileFileGarageEntry g;
        g.carFileId = FileId("CAR_B");
        g.selectedLivery = c.Selected;
        g.liveryCount = c.Count;
        w.garage.push_back(g);
        raw = w.Build();
        WriteLocal(raw);
        ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(std::string(Profile.block.quickChat[i]), std::string(127, char('a' + i))) << i;
        const SGarageEntry* entry = Manager.FindGarageEntry(50200);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->selectedLivery, c.WantSelected);
        EXPECT_EQ(entry->liveryCount, c.WantCount);
    }
    // The header alone ends the texts too.
    WriteLocal(raw);
    // The raw file had to be written again first, because LoadProfile had replaced it with the
    // repaired texts.
    Storage.ReadProfileHeader();
    EXPECT_EQ(std::strlen(Profile.block.quickChat[3]), 127u);
}

TEST_F(ProfileStorageTest, SettingsOutOfRangeComeBackAsDefaults)
{
    StartStore();
    struct SCase
    {
        const char* what;
        float music, effects, boost;
        uint8_t musicSwitch, racingLine, windowed;
        int32_t device, kind;
    };
    // Comparisons with a NaN are false, so a range check that only asks whether a value is below 0
    // or above 1 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SCase cases[] = {
        {"not numbers", nan, nan, nan, 9, 9, 9, 7, 9},
        {"outside 0 to 1", -1.0f, 7.0f, 1.5f, 2, 255, 2, 2, 1},
        {"a bad kind", 0.5f, 0.5f, 0.5f, 0, 0, 1, 3, 3},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CProfileWriter w(CProfileWriter::V30);
        w.SetF32(offsetof(SProfileBlock, musicVolume), c.music);
        w.SetF32(offsetof(SProfileBlock, effectsVolume), c.effects);
        w.SetF32(offsetof(SProfileBlock, boostVolume), c.boost);
        w.SetU8(offsetof(SProfileBlock, musicSwitch), c.musicSwitch);
        w.SetU8(offsetof(SProfileBlock, racingLine), c.racingLine);
        w.SetU8(offsetof(SProfileBlock, windowed), c.windowed);
        // Devices, kinds and codes are separate arrays of four-byte values, so 4 * 6 reaches row 6
        // in each. That row gets a bad pair of device and kind in every case, and row 7 a good
        // one.
        w.SetI32(offsetof(SProfileBlock, bindings[0].device) + 4 * 6, c.device);
        w.SetI32(offsetof(SProfileBlock, bindings[0].kind) + 4 * 6, c.kind);
        w.SetI32(offsetof(SProfileBlock, bindings[0].code) + 4 * 6, 29);
        w.SetI32(offsetof(SProfileBlock, bindings[0].device) + 4 * 7, 1);
        w.SetI32(offsetof(SProfileBlock, bindings[0].kind) + 4 * 7, 1);
        w.SetI32(offsetof(SProfileBlock, bindings[0].code) + 4 * 7, 14);
        w.SetText(offsetof(SProfileBlock, preferredJoystick), 256, std::string(256, 'j'));
        WriteLocal(w.Build());
        ASSERT_TRUE(Storage.LoadProfile(ResetFlag));
        const SProfileBlock& b = Profile.block;
        // One volume can answer for all three, since each case has them either all in range or all
        // out. A NaN compares unequal and counts as out.
        const bool inRange = c.music == 0.5f;
        EXPECT_EQ(b.musicVolume, inRange ? 0.5f : 0.8f);
        EXPECT_EQ(b.effectsVolume, inRange ? 0.5f : 0.6f);
        EXPECT_EQ(b.boostVolume, inRange ? 0.5f : 0.8f);
        // A stored 0 is kept although the default is 1; 9 and 2 are no switch values and give the
        // default.
        EXPECT_EQ(b.musicSwitch, c.musicSwitch <= 1 ? c.musicSwitch : 1);
        EXPECT_EQ(b.racingLine, c.racingLine <= 1 ? c.racingLine : 1);
        EXPECT_EQ(b.windowed, c.windowed <= 1 ? c.windowed : 0);
        // A row with a bad pair is emptied as a whole, so its code 29 goes too and does not stay
        // behind without a device.
        EXPECT_EQ(b.bindings[0].device[6], 0);
        EXPECT_EQ(b.bindings[0].code[6], 0);
        EXPECT_EQ(std::strlen(b.preferredJoystick), 255u);
        // A sound row keeps its key.
        EXPECT_EQ(b.bindings[0].code[7], 14);
    }
}
