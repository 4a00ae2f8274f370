/*
 * Checks how profile files of four versions are read, migrated and written. A file is a fixed
 * block followed by seven arrays of records, whose counts stand in the block. ReadProfileBlock
 * runs first and yields a layout, which ReadProfileRecords needs to find the arrays;
 * WriteProfileImage turns the result into a file of the current version. FilledWriter supplies the
 * sample files, and Read loads them through a buffer of exact size. The later tests damage
 * versions, sizes and counts, and expect a result code and counts that match what was loaded.
 */
#include "game/data/ProfileFile.h"
#include "support/TestSupport.h"
#include "tools/ProfileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using zvtools::CProfileWriter;
namespace off = zvtools::profile_offsets;

namespace
{
// An exact-size copy, so that reading one byte too far is a heap overflow.
struct ExactBuffer
{
    // size may be smaller than the data, to cut a file short, but must not exceed it. For size 0
    // one byte is allocated and nothing is copied.
    explicit ExactBuffer(const std::vector<uint8_t>& bytes, size_t size)
        : Size(size), Data(new uint8_t[size ? size : 1])
    {
        std::memcpy(Data.get(), bytes.data(), size);
    }
    size_t Size;
    std::unique_ptr<uint8_t[]> Data;
};

// Both results start as Unreadable, so records keeps that value when the block fails and the
// records are never tried.
struct Loaded
{
    EProfileRead block = EProfileRead::Unreadable;
    EProfileRead records = EProfileRead::Unreadable;
};

// Reads the way the loader does: the block over the defaults, then the records.
Loaded Read(const std::vector<uint8_t>& bytes, SProfile& p, size_t size = size_t(-1))
{
    // The largest size_t stands for the whole file, which leaves 0 free to mean a real cut down to
    // nothing.
    ExactBuffer buf(bytes, size == size_t(-1) ? bytes.size() : size);
    SetDefaultProfileBlock(p.block, 0);
    Loaded r;
    SProfileLayout layout;
    r.block = ReadProfileBlock(buf.Data.get(), buf.Size, p.block, &layout);
    // The layout is only used after a good block read, as in the loader.
    if (r.block == EProfileRead::Ok)
        r.records = ReadProfileRecords(buf.Data.get(), buf.Size, layout, p);
    return r;
}

// A writer filled with a little of everything, keys in ascending order.
CProfileWriter FilledWriter(uint32_t version)
{
    CProfileWriter w(version);
    w.SetI32(off::MONEY, 123456);
    w.SetI32(off::TOTAL_MONEY_EARNED, 777);
    w.SetF32(off::TOTAL_DISTANCE, 42.5f);
    w.SetI32(off::TOTAL_POWER_DRIFTS, 9);
    w.SetI32(off::AUTOMATIC_GEARBOX, 0);
    w.SetText(off::PLAYER_NAME, 128, "Driver");
    w.SetU8(off::CAMERA_OPTION, 1);
    // The values run from 1 to 36, so each one tells its row and column: 13 opens row 2 and 36
    // closes row 5. The migration checks rely on this.
    const int32_t legacy[6][6] = {{1, 2, 3, 4, 5, 6},       {7, 8, 9, 10, 11, 12},
                                  {13, 14, 15, 16, 17, 18}, {19, 20, 21, 22, 23, 24},
                                  {25, 26, 27, 28, 29, 30}, {31, 32, 33, 34, 35, 36}};
    if (version == CProfileWriter::V30)
    {
        // Only slot 4 is filled, in the order city, race, racers, difficulty, car, class. The
        // other slots stay zero in the file, which the load test uses to tell stored values from
        // defaults.
        const int32_t sel[6] = {2, 1, 0, 2, 50200, 3};
        w.SetSelection(off::SELECTION, 4, sel);
        w.SetU8(off::WINDOWED, 1);
    }
    else
        for (int i = 0; i < 6; ++i)
            w.SetSelection(off::LEGACY_SELECTION, i, legacy[i]);

    zvtools::SProfileFileGarageEntry g;
    g.carFileId = 0x100;
    g.permanent = 1;
    g.selectedLivery = 2;
    g.liveryCount = 2;
    g.acquisition = 1;
    g.liveries[0] = g.liveries[2] = 1;
    g.raced = 7;
    w.garage.push_back(g);
    // Reuses g, so the second car differs from the first only in its id and in raced.
    g.carFileId = 0x200;
    g.raced = 0;
    w.garage.push_back(g);

    zvtools::SProfileFileRace r;
    // The sections get rising times, 10 to 25 for the first set and 20 to 35 for the best lap, so
    // a shifted array shows: index 3 must read 13, index 15 of the best lap 35.
    for (int i = 0; i < 16; ++i)
    {
        r.sectionTimes[0][i] = 10.0f + i;
        r.bestLapSections[i] = 20.0f + i;
    }
    r.bestTimes[0] = 61.5f;
    // The race records of V20 and V21 are shorter, 144 bytes against 416, and have no room for
    // these two values; after loading they must read 0.
    if (version != CProfileWriter::V20 && version != CProfileWriter::V21)
        r.bestTimes[3] = 58.25f, r.sectionTimes[4][15] = 3.0f;
    r.bestTime = 60.0f;
    r.raceId = 0x11;
    r.unlocked = 1;
    w.races.push_back(r);
    r.raceId = 0x22;
    w.races.push_back(r);

    w.groups.push_back({0, 0, 0, 3, 2, 1});
    w.groups.push_back({0, 1, 1, 0, 0, 0});
    w.events.push_back({0, 0x31, 0, 1, 0});
    w.events.push_back({0, 0x32, 1, 0, 0});
    // Two pending liveries under key 0x300, with the count ahead of the key as in the file.
    w.liveries.push_back({2, 0x300});
    w.cards.push_back({0x41, 1});
    w.cards.push_back({0x42, 0});
    w.achievements.push_back({3, 1, 0, 0});
    w.achievements.push_back({11, 0, 1, 0x15});
    return w;
}
} // namespace

TEST(ProfileBlock, DefaultsOfANewProfile)
{
    SProfileBlock b;
    // Fills the block with a pattern first, so that a field which SetDefaultProfileBlock forgets
    // does not happen to read 0.
    std::memset(&b, 0xCD, sizeof b);
    SetDefaultProfileBlock(b, 0);
    EXPECT_EQ(b.version, PROFILE_VERSION);
    EXPECT_EQ(b.money, 10000);
    EXPECT_EQ(b.automaticGearbox, 1);
    EXPECT_FLOAT_EQ(b.effectsVolume, 0.6f);
    EXPECT_FLOAT_EQ(b.musicVolume, 0.8f);
    EXPECT_FLOAT_EQ(b.boostVolume, 0.8f);
    EXPECT_EQ(b.musicSwitch, 1);
    EXPECT_EQ(b.cameraOption, 0);
    EXPECT_EQ(b.racingLine + b.bendIndicators + b.circle, 3);
    EXPECT_STREQ(b.quickChat[2], "See you next lap bro!");
    EXPECT_EQ(b.bindings[0].code[9], 25);
    EXPECT_EQ(b.bindings[0].device[13], 1);
    EXPECT_EQ(b.bindings[1].device[0], 0); // the gamepad set is the input layer's
    EXPECT_EQ(b.selection[0].racers, 1);
    EXPECT_EQ(b.selection[2].carIndex, DEFAULT_CAR_INDEX);
    EXPECT_EQ(b.selection[5].carIndex, -1);
    EXPECT_EQ(b.selection[7].carClass, 0);
    EXPECT_EQ(b.windowed, 0);
    EXPECT_EQ(b.garageCount, 0);

    // The second argument selects the language of the quick chat texts: 0 gives English, 5 Polish.
    // Writing over the used block must replace the old texts completely.
    SetDefaultProfileBlock(b, 5);
    EXPECT_STREQ(b.quickChat[1], "Mam ci\xEA!");
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the e of "eniu" would become part of \xBF.
    EXPECT_STREQ(b.quickChat[2], "Do zobaczenia na kolejnym okr\xB1\xBF"
                                 "eniu!");
    EXPECT_STREQ(b.quickChat[3], "Wybacz, musz\xEA lecie\xE6");
}

TEST(ProfileBlock, ChangedIsComparedOverTheWholeBlock)
{
    SProfileBlock a, b;
    SetDefaultProfileBlock(a, 0);
    b = a;
    EXPECT_FALSE(IsProfileChanged(a, b));
    b.selection[7].carClass = 1; // the last word
    EXPECT_TRUE(IsProfileChanged(a, b));
    // Undoes the first change, so the next comparison rests on windowed alone.
    b = a;
    b.windowed = 1;
    EXPECT_TRUE(IsProfileChanged(a, b));
}

TEST(ProfileFile, EveryVersionLoadsMigratesAndSavesAsCurrent)
{
    for (uint32_t version :
         {CProfileWriter::V20, CProfileWriter::V21, CProfileWriter::V22, CProfileWriter::V30})
    {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        SProfile p;
        const Loaded r = Read(FilledWriter(version).Build(), p);
        ASSERT_EQ(r.block, EProfileRead::Ok);
        ASSERT_EQ(r.records, EProfileRead::Ok);

        // The version in memory is the current one whatever the file held, so saving needs no
        // conversion of its own.
        EXPECT_EQ(p.block.version, PROFILE_VERSION);
        EXPECT_EQ(p.block.money, 123456);
        EXPECT_EQ(p.block.totalMoneyEarned, 777);
        EXPECT_FLOAT_EQ(p.block.totalDistance, 42.5f);
        EXPECT_EQ(p.block.automaticGearbox, 0);
        EXPECT_STREQ(p.block.playerName, "Driver");
        // Past the stored prefix the defaults stay.
        EXPECT_EQ(p.block.windowed, version == CProfileWriter::V30 ? 1 : 0);
        if (version == CProfileWriter::V20)
        {
            EXPECT_EQ(p.block.preferredJoystick[0], 0);
        }

        if (version == CProfileWriter::V30)
        {
            EXPECT_EQ(p.block.selection[4].carIndex, 50200);
            EXPECT_EQ(p.block.selection[0].carIndex, 0); // the file's, not the default
        }
        else
        {
            // Rows 0 to 5 of the old selections land in slots 0 to 5, so the city of slot 0 is 1
            // and the class of slot 5 is 36. Slot 6 has no counterpart in the old file and reads
            // 0.
            EXPECT_EQ(p.block.selection[0].city, 1);
            EXPECT_EQ(p.block.selection[5].carClass, 36);
            EXPECT_EQ(p.block.selection[6].carIndex, 0);
            // Row 2 holds 13 to 18. V22 keeps it, while V20 and V21 retain only the racers, 15,
            // and the difficulty, 16; city, race, car and class are replaced by fixed values.
            const SArcadeSelection& online = p.block.selection[2];
            if (version == CProfileWriter::V22)
                EXPECT_EQ(online.city, 13);
            else
            {
                EXPECT_EQ(online.city, 5);
                EXPECT_EQ(online.race, 0);
                EXPECT_EQ(online.racers, 15);
                EXPECT_EQ(online.difficulty, 16);
                EXPECT_EQ(online.carIndex, DEFAULT_CAR_INDEX);
                EXPECT_EQ(online.carClass, 4);
            }
        }

        ASSERT_EQ(p.raceProgress.GetCount(), 2u);
        const SRaceProgress& race = *p.raceProgress.FindAs<SRaceProgress>(0x11);
        EXPECT_FLOAT_EQ(race.sectionTimes[0][3], 13.0f);
        EXPECT_FLOAT_EQ(race.bestLapSections[15], 35.0f);
        EXPECT_FLOAT_EQ(race.bestTimes[0], 61.5f);
        EXPECT_FLOAT_EQ(race.bestTime, 60.0f);
        EXPECT_EQ(race.unlocked, 1);
        const bool oldRace = version == CProfileWriter::V20 || version == CProfileWriter::V21;
        EXPECT_FLOAT_EQ(race.bestTimes[3], oldRace ? 0.0f : 58.25f);
        EXPECT_FLOAT_EQ(race.sectionTimes[4][15], oldRace ? 0.0f : 3.0f);

        EXPECT_EQ(p.garage.GetCount(), 2u);
        EXPECT_EQ(p.garage.FindAs<SGarageEntry>(0x100)->raced, 7);
        EXPECT_EQ(p.garage.FindAs<SGarageEntry>(0x100)->liveries[2], 1);
        EXPECT_EQ(p.groupProgress.FindAs<SGroupProgress>(0)->unlockedEvents, 3);
        EXPECT_EQ(p.eventProgress.FindAs<SEventProgress>(0x32)->locked, 1);
        EXPECT_EQ(PendingLiveryCount(p.pendingLiveries.Find(0x300)), 2);
        EXPECT_EQ(p.cards.FindAs<SCardEntry>(0x41)->won, 1);
        EXPECT_EQ(p.achievements.FindAs<SAchievementState>(11)->progress, 0x15u);
        EXPECT_EQ(p.block.cardCount, 2);

        // Saved back as the current version, it reads the same.
        const std::vector<uint8_t> saved = WriteProfileImage(p);
        // The terms are the block, then garage, races, groups, events, pending liveries, cards and
        // achievements: 2908 + 80 + 832 + 48 + 24 + 8 + 16 + 24 = 3940 bytes. The size is the same
        // for each source version, because old race records are written out at full width.
        EXPECT_EQ(saved.size(), 2908u + 2 * 40 + 2 * 416 + 2 * 24 + 2 * 12 + 8 + 2 * 8 + 2 * 12);
        SProfile again;
        ASSERT_EQ(Read(saved, again).records, EProfileRead::Ok);
        // Compares raw bytes, so a field that was lost or changed on the way out fails here even
        // if no line above checks it.
        EXPECT_EQ(std::memcmp(&again.block, &p.block, sizeof p.block), 0);
        EXPECT_EQ(WriteProfileImage(again), saved);
    }
}

TEST(ProfileFile, CurrentFileRoundTripIsByteExact)
{
    const std::vector<uint8_t> file = FilledWriter(CProfileWriter::V30).Build();
    SProfile p;
    ASSERT_EQ(Read(file, p).records, EProfileRead::Ok);
    // This only holds because FilledWriter adds its keys in ascending order, the order in which
    // the maps are written.
    EXPECT_EQ(WriteProfileImage(p), file);
}

TEST(ProfileFile, TheBannerShownMarkIsTheAchievementRecordsSixthByte)
{
    // Files written before the mark hold 0 there: their achievements read as not shown.
    SProfile p;
    ASSERT_EQ(Read(FilledWriter(CProfileWriter::V30).Build(), p).records, EProfileRead::Ok);
    ASSERT_EQ(p.achievements.GetCount(), 2u);
    EXPECT_EQ(p.achievements.FindAs<SAchievementState>(3)->shown, 0);
    p.achievements.FindAs<SAchievementState>(11)->shown = 1;

    const std::vector<uint8_t> saved = WriteProfileImage(p);
    // The achievement records close the file, in map order (3, then 11).
    const size_t last = saved.size() - ACHIEVEMENT_STATE_SIZE;
    // The id is a little-endian word, so its low byte comes first. Counting from 0, byte 6 of the
    // 12-byte record is the mark.
    EXPECT_EQ(saved[last], 11);
    EXPECT_EQ(saved[last + 6], 1);
    EXPECT_EQ(saved[last - ACHIEVEMENT_STATE_SIZE + 6], 0);
    SProfile again;
    ASSERT_EQ(Read(saved, again).records, EProfileRead::Ok);
    EXPECT_EQ(again.achievements.FindAs<SAchievementState>(11)->shown, 1);
    EXPECT_EQ(again.achievements.FindAs<SAchievementState>(11)->progress, 0x15u);
    EXPECT_EQ(again.achievements.FindAs<SAchievementState>(3)->shown, 0);
}

TEST(ProfileFile, PointerSlotsAreIgnoredAndWrittenAsZero)
{
    CProfileWriter w = FilledWriter(CProfileWriter::V30);
    // Built before the slots are set, so it is the same file with zeros there. The arbitrary
    // pointer values must neither be used on reading nor come back on writing.
    const std::vector<uint8_t> clean = w.Build();
    w.garage[0].pointerSlot = 0x0BADF00D;
    w.groups[1].pointerSlot = 0x12345678;
    w.events[0].pointerSlot = 0xFFFFFFFF;
    SProfile p;
    ASSERT_EQ(Read(w.Build(), p).records, EProfileRead::Ok);
    EXPECT_EQ(WriteProfileImage(p), clean);
}

TEST(ProfileFile, PendingLiveryIsCountThenKey)
{
    SProfile p;
    SetDefaultProfileBlock(p.block, 0);
    // The map keeps the count itself as the value, so there is no record object behind this key.
    // On disk the count 3 comes first and the key follows, low byte first.
    p.pendingLiveries.Insert(0xA1B2C3D4, PendingLiveryValue(3));
    const std::vector<uint8_t> image = WriteProfileImage(p);
    ASSERT_EQ(image.size(), 2908u + 8);
    const uint8_t expected[8] = {3, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(std::memcmp(image.data() + 2908, expected, 8), 0);
    EXPECT_EQ(image[240], 1); // the count written is the map's size
}

TEST(ProfileFile, CountsWrittenAreTheMapsSizes)
{
    CProfileWriter w = FilledWriter(CProfileWriter::V30);
    // The file now announces three cards, of which two share a key. The reader must still step
    // over all three to find the achievements, while the count in memory becomes 2.
    w.cards.push_back({0x41, 0}); // a second record under an existing key
    w.achievements.push_back({3, 0, 0, 0});
    SProfile p;
    ASSERT_EQ(Read(w.Build(), p).records, EProfileRead::Ok);
    EXPECT_EQ(p.cards.GetCount(), 2u);
    EXPECT_EQ(p.block.cardCount, 2);
    EXPECT_EQ(p.cards.FindAs<SCardEntry>(0x41)->won, 1); // the first one stays
    EXPECT_EQ(p.block.achievementCount, 2);

    // The record is deleted before its key is removed, because after Remove the map could no
    // longer supply the pointer.
    delete p.cards.FindAs<SCardEntry>(0x42);
    p.cards.Remove(0x42);
    const std::vector<uint8_t> image = WriteProfileImage(p);
    SProfile again;
    ASSERT_EQ(Read(image, again).records, EProfileRead::Ok);
    EXPECT_EQ(again.block.cardCount, 1);
    EXPECT_EQ(again.achievements.GetCount(), 2u); // the arrays after cards are still found
}

TEST(ProfileFile, RecordHooksSetKeysAndDrop)
{
    SProfile p;
    const std::vector<uint8_t> file = FilledWriter(CProfileWriter::V30).Build();
    SProfileLayout layout;
    SetDefaultProfileBlock(p.block, 0);
    ASSERT_EQ(ReadProfileBlock(file.data(), file.size(), p.block, &layout), EProfileRead::Ok);
    SProfileRecordHooks hooks;
    // A hook decides two things: its result says whether the record is kept, and key sets the name
    // it is stored under. Here 0x100 is filed as 50100 and 0x200 is dropped.
    hooks.garage = [](SGarageEntry& e, uint32_t& key)
    {
        key = e.carFileId == 0x100 ? 50100 : 0;
        return e.carFileId == 0x100;
    };
    hooks.event = [](SEventProgress& e) { return e.eventId == 0x32; };
    ASSERT_EQ(ReadProfileRecords(file.data(), file.size(), layout, p, hooks), EProfileRead::Ok);
    // The counts follow what the hooks kept: one car of two and one event of two. Groups have no
    // hook, so both stay.
    EXPECT_EQ(p.block.garageCount, 1);
    EXPECT_NE(p.garage.Find(50100), nullptr);
    EXPECT_EQ(p.block.eventCount, 1);
    EXPECT_EQ(p.block.groupCount, 2);
}

TEST(ProfileFile, VersionWords)
{
    // A word above the current version means Newer, up to 0xFFFFFFFF, so the comparison has to be
    // unsigned; as a signed number that word would be -1. The lower words listed are no known
    // version and count as Unreadable.
    struct Case
    {
        uint32_t version;
        EProfileRead expected;
    };
    const Case cases[] = {
        {PROFILE_VERSION + 1, EProfileRead::Newer}, {PROFILE_VERSION + 2, EProfileRead::Newer},
        {0xFFFFFFFFu, EProfileRead::Newer},         {0x5AFE0023u, EProfileRead::Unreadable},
        {0x5AFE001Fu, EProfileRead::Unreadable},    {0, EProfileRead::Unreadable},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        CProfileWriter w(c.version);
        // Differs from the default of 10000, so the check below notices if a rejected file has
        // been copied in part.
        w.SetI32(off::MONEY, 5);
        SProfile p;
        SetDefaultProfileBlock(p.block, 0);
        const std::vector<uint8_t> file = w.Build();
        EXPECT_EQ(ReadProfileBlock(file.data(), file.size(), p.block), c.expected);
        EXPECT_EQ(p.block.money, 10000); // nothing taken from a file that is not read
    }
}

TEST(ProfileFile, ShortDataIsNeverReadPastItsEnd)
{
    for (uint32_t version : {CProfileWriter::V20, CProfileWriter::V21, CProfileWriter::V30})
    {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        const std::vector<uint8_t> file = FilledWriter(version).Build();
        const size_t block = CProfileWriter::BlockSizeOf(version);
        // The size of one race record in the file, needed to place a cut just behind the first
        // race.
        const size_t race = version == CProfileWriter::V30 ? 416 : 144;
        struct Cut
        {
            size_t size;
            EProfileRead block, records;
            uint32_t garage, races, cards;
        };
        // Each row gives a cut and the whole records that must survive it. block + 40 + 39 holds
        // one car and all but one byte of the second, so one car loads. block + 80 + race + 1
        // holds both cars, one race and a stray byte; for V30 that is 2908 + 80 + 416 + 1 = 3405.
        // The last cut damages only the final achievement.
        const Cut cuts[] = {
            {0, EProfileRead::Unreadable, EProfileRead::Unreadable, 0, 0, 0},
            {147, EProfileRead::Unreadable, EProfileRead::Unreadable, 0, 0, 0},
            {block - 1, EProfileRead::Unreadable, EProfileRead::Unreadable, 0, 0, 0},
            {block, EProfileRead::Ok, EProfileRead::Truncated, 0, 0, 0},
            {block + 40 + 39, EProfileRead::Ok, EProfileRead::Truncated, 1, 0, 0},
            {block + 80 + race + 1, EProfileRead::Ok, EProfileRead::Truncated, 2, 1, 0},
            {file.size() - 1, EProfileRead::Ok, EProfileRead::Truncated, 2, 2, 2},
        };
        for (const Cut& c : cuts)
        {
            SCOPED_TRACE(c.size);
            SProfile p;
            const Loaded r = Read(file, p, c.size);
            EXPECT_EQ(r.block, c.block);
            // After a failed block read the records were not tried, so there are no maps or counts
            // to compare.
            if (r.block != EProfileRead::Ok)
                continue;
            EXPECT_EQ(r.records, c.records);
            EXPECT_EQ(p.garage.GetCount(), c.garage);
            EXPECT_EQ(p.raceProgress.GetCount(), c.races);
            EXPECT_EQ(p.cards.GetCount(), c.cards);
            // The counts in the block must match what was loaded, not what the file announced, or
            // later code would expect records that are missing.
            EXPECT_EQ(uint32_t(p.block.garageCount), c.garage);
            EXPECT_EQ(uint32_t(p.block.raceCount), c.races);
            EXPECT_EQ(p.block.achievementCount, int32_t(p.achievements.GetCount()));
        }
    }
}

// The layout comes from the complete file, but the data handed over is shorter than the 2908-byte
// block. ReadProfileRecords therefore has to check the size it is given and cannot rely on the
// earlier block read.
TEST(ProfileFile, RecordsOfDataShorterThanItsBlockReadNothing)
{
    const std::vector<uint8_t> file = FilledWriter(CProfileWriter::V30).Build();
    SProfile p;
    SProfileLayout layout;
    ASSERT_EQ(ReadProfileBlock(file.data(), file.size(), p.block, &layout), EProfileRead::Ok);
    const ExactBuffer cut(file, 2000);
    EXPECT_EQ(ReadProfileRecords(cut.Data.get(), cut.Size, layout, p), EProfileRead::Truncated);
    EXPECT_EQ(p.garage.GetCount(), 0u);
    // The block read had taken the file's two cars; the count has to fall back to 0 along with the
    // empty map.
    EXPECT_EQ(p.block.garageCount, 0);
    // No data at all gives the same result, and the null pointer must not be followed.
    EXPECT_EQ(ReadProfileRecords(nullptr, 0, layout, p), EProfileRead::Truncated);
}

TEST(ProfileFile, CorruptCountsReadNothingPastTheData)
{
    // The largest count times 416 bytes is far beyond 32 bits, so a size computed in 32 bits could
    // wrap and seem to fit. The other two are negative, or huge if taken as unsigned.
    for (int32_t count : {0x7FFFFFFF, -1, int32_t(0x80000000)})
    {
        SCOPED_TRACE(count);
        CProfileWriter w = FilledWriter(CProfileWriter::V30);
        // Changes only the count; the two race records themselves stay in the file.
        w.OverrideCount(3, count); // races
        SProfile p;
        const Loaded r = Read(w.Build(), p);
        ASSERT_EQ(r.block, EProfileRead::Ok);
        EXPECT_EQ(r.records, EProfileRead::Truncated);
        // The garage lies ahead of the races, so its two cars are still found.
        EXPECT_EQ(p.garage.GetCount(), 2u);
        EXPECT_EQ(p.cards.GetCount(), 0u); // later arrays cannot be located
        // How many races load is left open; the count only has to agree with the map.
        EXPECT_EQ(p.block.raceCount, int32_t(p.raceProgress.GetCount()));
    }
}
