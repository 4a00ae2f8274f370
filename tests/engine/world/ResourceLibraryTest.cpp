/*
 * Checks the world's resource library: texture names with their reference counts, the table that
 * ties colours to textures, and the sharing of equal materials. The tests add names through the
 * fixture, then bind, count or release the records and look at the pools behind them. Releasing is
 * the delicate part, because a record's life depends on its count and also on how many models in
 * the world still name it.
 */
#include "engine/world/ResourceLibrary.h"

#include "WorldFixture.h"
#include "engine/kernel/HashName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace VELMOR;

namespace
{
struct ResourceLibrary : WorldFixture
{
    CResourceLibrary& Lib() { return *World->Library; }
    // Each call takes a reference, so adding a name twice gives one record with a count of 2. No
    // header is passed, and the record isn't forced.
    STextureRecord* Add(const char* name) { return FindOrAddLibraryName(&Lib(), name, nullptr, false); }
};
} // namespace

TEST_F(ResourceLibrary, NamesThatDifferInCaseAreOneRecord)
{
    STextureRecord* a = Add("Road\\asphalt&wet.dds");
    STextureRecord* b = Add("ROAD\\ASPHALT&WET.DDS");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // The name is stored in upper case and the id is the hash of that form.
    EXPECT_STREQ(a->Name, "ROAD\\ASPHALT&WET.DDS");
    EXPECT_EQ(a->Id, HashName("ROAD\\ASPHALT&WET.DDS"));
    EXPECT_EQ(GetLibraryNameCount(a), 2u);
    EXPECT_EQ(a->LibraryWord & LIBRARY_COUNT_MASK, 2u);
    EXPECT_EQ(GetLibraryNameSlot(a), 0u);
    EXPECT_EQ(FindLibraryName(&Lib(), "road\\Asphalt&Wet.dds"), a);
    EXPECT_EQ(FindLibraryName(&Lib(), "road\\other.dds"), nullptr);
    EXPECT_EQ(Add(nullptr), nullptr);
    // A forced record is new and left out of the pool for its caller to add.
    const SLibraryTextureHeader header{nullptr, 0x87, 0x1000};
    STextureRecord* forced = FindOrAddLibraryName(&Lib(), "road\\asphalt&wet.dds", &header, true);
    EXPECT_NE(forced, a);
    EXPECT_EQ(TextureFormatByte(forced->SizeWord), 0x87);
    EXPECT_EQ(forced->StateFlags, 0x1000);
    EXPECT_EQ(Lib().Names.Find(forced), -1);
    // From here on the record is found by the key it was pooled under and not by its own name.
    SetLibraryNameSlot(forced, uint32_t(Lib().Names.Add(forced, HashName("FOLDER\\X"))));
    EXPECT_EQ(FindLibraryName(&Lib(), "folder\\x"), forced);
}

TEST_F(ResourceLibrary, BindingARecordTwiceGivesItsEntryAndAFullTableRefuses)
{
    STextureRecord* a = Add("a");
    STextureRecord* b = Add("b");
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0x112233, a), 0);
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0x445566, b), 0); // stored in entry 1
    // A record already bound gives its entry, here 1, and keeps its first colour: 0x778899 is
    // dropped.
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0x778899, b), 1);
    EXPECT_EQ(Lib().ColourCount, 2u);
    EXPECT_EQ(Lib().Colours[1].Colour, 0x445566u);

    std::vector<STextureRecord*> records;
    // Entries 0 and 1 are taken by the two records above, so the loop fills the rest of the table.
    for (int i = 2; i < int(COLOUR_TABLE_SIZE); ++i)
    {
        records.push_back(Add(("t" + std::to_string(i)).c_str()));
        EXPECT_EQ(BindLibraryTexture(&Lib(), uint32_t(i), records.back()), 0);
    }
    EXPECT_EQ(Lib().ColourCount, COLOUR_TABLE_SIZE);
    // The scan ends at entry 511: the last record is found, a new one is refused.
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0, records.back()), int32_t(COLOUR_TABLE_SIZE - 1));
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0, Add("one too many")), -1);
    EXPECT_EQ(BindLibraryTexture(&Lib(), 0, nullptr), -1);
}

TEST_F(ResourceLibrary, MaterialsEqualButForSlotAndCountAreShared)
{
    auto* pooled = new SMaterial{};
    pooled->Param4 = 0.5f;
    pooled->Word52 = 20u << 20;
    pooled->Slot = uint16_t(Lib().Materials.Add(pooled));
    pooled->RefCount = 3;
    // A copy that differs only in the two fields set next, which the comparison has to ignore.
    SMaterial probe = *pooled;
    probe.Slot = 77;
    probe.RefCount = 9;
    EXPECT_EQ(FindLibraryMaterial(&Lib(), &probe), pooled);
    probe.Word0 = 1; // a byte below 56 differs
    EXPECT_EQ(FindLibraryMaterial(&Lib(), &probe), nullptr);
}

TEST_F(ResourceLibrary, ARecordAtCountOneStaysWhileTwoModelsNameIt)
{
    STextureRecord* shared = Add("shared.dds");
    const uint16_t slot = uint16_t(GetLibraryNameSlot(shared));
    ASSERT_EQ(BindLibraryTexture(&Lib(), 0xABCDEF, shared), 0);
    SModel* first = AddModel({PART_NO_TEXTURE, slot});
    // This model names the texture twice but is counted once, so the result below is 2 and not 3.
    AddModel({slot, slot});

    SModel* users[256];
    EXPECT_EQ(CountModelsUsingTexture(users, World, "SHARED.dds", -1), 2u);
    EXPECT_EQ(users[0], first);
    // A slot other than -1 is used in place of the name: the name still exists, yet no model uses
    // the next slot.
    EXPECT_EQ(CountModelsUsingTexture(users, World, "shared.dds", slot + 1), 0u);

    ReleaseLibraryName(shared, &Lib());
    EXPECT_EQ(FindLibraryName(&Lib(), "shared.dds"), shared);
    EXPECT_EQ(GetLibraryNameCount(shared), 1u);

    // With one user left the last reference frees it and its colour entry.
    World->Libraries[0]->Pool.Remove(first);
    FreeModelBlock(first);
    ReleaseLibraryName(shared, &Lib());
    EXPECT_EQ(FindLibraryName(&Lib(), "shared.dds"), nullptr);
    EXPECT_EQ(Lib().Colours[0].Record, nullptr);
    EXPECT_EQ(Lib().ColourCount, 0u);
    EXPECT_EQ(Lib().Names.GetCount(), 0u);
}

TEST_F(ResourceLibrary, FiveThousandReferencesNeedFiveThousandReleases)
{
    STextureRecord* record = Add("busy.dds");
    // With the one from Add this makes 5000 references, more than the 4095 that 12 bits can hold.
    AddLibraryNameReferences(record, 4999);
    // The library word's 12 bits hold what they can; the count is kept whole.
    EXPECT_EQ(record->LibraryWord & LIBRARY_COUNT_MASK, LIBRARY_COUNT_MASK);
    for (int i = 0; i < 4999; ++i)
        ReleaseLibraryName(record, &Lib());
    ASSERT_EQ(FindLibraryName(&Lib(), "busy.dds"), record);
    EXPECT_EQ(GetLibraryNameCount(record), 1u);
    // The word is right again once the count fits. Counting down from the full 4095 would not have
    // ended at 1.
    EXPECT_EQ(record->LibraryWord & LIBRARY_COUNT_MASK, 1u);
    ReleaseLibraryName(record, &Lib());
    EXPECT_EQ(FindLibraryName(&Lib(), "busy.dds"), nullptr);
}
