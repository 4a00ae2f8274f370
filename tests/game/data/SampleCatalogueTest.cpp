// Loads the project's own sample content as the game does, and checks that
// the loaders and the scripts agree: nothing fails, and every reference
// between the records finds its record.
#include "game/data/Catalogue.h"
#include "game/data/StringTable.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The body of the constructor runs after the members are built, so the working directory is
// already the sample folder when the relative paths are set. The destructor body likewise runs
// before the members go, so the string table and the kernel are freed while the catalogue still
// exists.
class SampleCatalogueTest : public ::testing::Test
{
protected:
    SampleCatalogueTest()
    {
        // Drops a kernel that an earlier test in the same process may have left, so that its paths
        // cannot carry over into this one.
        DeleteKernel();
        VMRKERNEL::CKernel* kernel = GetKernel();
        kernel->SetPath("PATH_DATA", ".");
        kernel->SetPath("PATH_GRAPHICS", "Graphics");
        kernel->SetPath("PATH_SCRIPTS", "Scripts");
        kernel->SetPath("PATH_TEXT", "Text");
    }
    ~SampleCatalogueTest() override
    {
        // The string table goes before the kernel, the reverse of the order in which a test brings
        // them up.
        FreeStringTable();
        DeleteKernel();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    zvtest::ScopedChdir Chdir{zvtest::SourceDir() / "content" / "sample"};
    zvtest::MessageBoxCapture Boxes;
    CCatalogue Catalogue;
};

} // namespace

TEST_F(SampleCatalogueTest, EveryReferenceResolvesInEachLanguage)
{
    // Both languages go through the same catalogue object, so the second pass also covers loading
    // over one that is already filled.
    for (int32_t language : {0, 1})
    {
        SCOPED_TRACE(language);
        Catalogue.LoadCatalogue(language);
        // An empty map would let the loops below pass without checking anything, so each map must
        // hold at least one record.
        for (const CSortedMap* map :
             {&Catalogue.Tracks, &Catalogue.Cities, &Catalogue.Cars, &Catalogue.Races, &Catalogue.Events,
              &Catalogue.Groups, &Catalogue.Cards, &Catalogue.Drivers, &Catalogue.Achievements})
            EXPECT_GT(map->GetCount(), 0u);
        for (uint32_t i = 0; i < Catalogue.Races.GetCount(); ++i)
        {
            const SRaceInfo* race = Catalogue.Races.ValueAtAs<SRaceInfo>(i);
            EXPECT_NE(race->Track, nullptr) << race->FileName;
            EXPECT_NE(race->RaceType, RACE_NONE) << race->FileName;
        }
        for (uint32_t i = 0; i < Catalogue.Events.GetCount(); ++i)
        {
            const SEventInfo* event = Catalogue.Events.ValueAtAs<SEventInfo>(i);
            EXPECT_NE(event->EventType, RACE_NONE) << event->EventName;
            // An event with no races passes here, since only the slots below RaceCount are looked
            // at.
            for (int32_t r = 0; r < event->RaceCount; ++r)
                EXPECT_NE(event->Races[r], nullptr) << event->EventName << " race " << r;
        }
        for (uint32_t i = 0; i < Catalogue.Groups.GetCount(); ++i)
        {
            const SGroupInfo* group = Catalogue.Groups.ValueAtAs<SGroupInfo>(i);
            // A group keeps the ids of its events instead of pointers, so a reference is checked
            // by looking for the key in the event map.
            for (int32_t e = 0; e < group->EventCount; ++e)
                EXPECT_TRUE(Catalogue.Events.Contains(group->EventIds[e]))
                    << group->GroupName << " event " << e;
        }
        for (uint32_t i = 0; i < Catalogue.Cards.GetCount(); ++i)
            EXPECT_NE(Catalogue.Cards.ValueAtAs<SCardInfo>(i)->Event, nullptr)
                << Catalogue.Cards.ValueAtAs<SCardInfo>(i)->CardName;

        EXPECT_TRUE(LoadStringTable(language));
        EXPECT_GT(g_StringTable.GetCount(), 0u);
        // Asked at the end of the pass, so it covers boxes raised by the catalogue load as well as
        // by the string table load.
        EXPECT_TRUE(Boxes.Take().empty());
    }
}

namespace
{
// Every map's keys, and each car's Index, as one list to compare loads by.
std::vector<int64_t> CatalogueShape(const CCatalogue& c)
{
    std::vector<int64_t> shape;
    for (const CSortedMap* map : {&c.Tracks, &c.Cities, &c.Cars, &c.Races, &c.Events, &c.Groups, &c.Cards,
                                  &c.Drivers, &c.Achievements})
    {
        // The count goes in front of the keys as a negative number: 0 records give -1 and 3
        // records give -4. It marks where each map begins. Without it, maps {1, 2} and {3} would
        // give the same list as {1} and {2, 3}; with it they give -3, 1, 2, -2, 3 and -2, 1, -3,
        // 2, 3.
        shape.push_back(-1 - int64_t(map->GetCount()));
        for (uint32_t i = 0; i < map->GetCount(); ++i)
            shape.push_back(map->KeyAt(i));
    }
    // Index is a field of the record and not its key, so the keys alone would not show a car that
    // was numbered differently by a later load.
    for (uint32_t i = 0; i < c.Cars.GetCount(); ++i)
        shape.push_back(c.Cars.ValueAtAs<SCarInfo>(i)->Index);
    return shape;
}
} // namespace

TEST_F(SampleCatalogueTest, LanguageSwitchesGiveTheSameCatalogue)
{
    Catalogue.LoadCatalogue(0);
    // The shape is a copy of plain numbers, so it outlives the reloads below, which reuse the same
    // catalogue. It holds no texts, so translated names cannot make two languages differ.
    const std::vector<int64_t> english = CatalogueShape(Catalogue);
    Catalogue.LoadCatalogue(1);
    EXPECT_EQ(CatalogueShape(Catalogue), english);
    // Going back to the first language shows that the load in between left nothing behind, such as
    // extra records or shifted car indices.
    Catalogue.LoadCatalogue(0);
    EXPECT_EQ(CatalogueShape(Catalogue), english);
    EXPECT_TRUE(Boxes.Take().empty());
}

// The master event of the group at position g > 0 gives achievement g - 1
// (CCareerAwards::PayMasterEvent): that achievement's text names the group.
TEST_F(SampleCatalogueTest, MasterEventAchievementsNameTheGroupThatAwardsThem)
{
    for (int32_t language : {0, 1})
    {
        SCOPED_TRACE(language);
        Catalogue.LoadCatalogue(language);
        // With a single group the loop below, which starts at 1, would check nothing.
        ASSERT_GT(Catalogue.Groups.GetCount(), 1u);
        for (uint32_t g = 1; g < Catalogue.Groups.GetCount(); ++g)
        {
            const SGroupInfo* group = Catalogue.Groups.ValueAtAs<SGroupInfo>(g);
            // The group is taken by its position, but the achievement is looked up by its key:
            // group 1 needs the achievement with key 0, group 2 the one with key 1.
            const auto* achievement = Catalogue.Achievements.FindAs<SAchievementInfo>(g - 1);
            ASSERT_NE(achievement, nullptr) << g;
            // Both texts come from the same load, so the name has to appear in the description as
            // that language spells it. An empty group name would be found in every description.
            EXPECT_NE(std::string(achievement->Description).find(group->GroupName), std::string::npos)
                << achievement->Description << " / " << group->GroupName;
        }
    }
}

// The full-grid race: sixteen drivers on Canyon01, in no event and in no
// arcade or time-trial list, so the career's completion does not count it.
TEST_F(SampleCatalogueTest, ThePackRaceFillsTheGridOutsideTheCareer)
{
    Catalogue.LoadCatalogue(0);
    // Races are keyed by the hash of their name, so this lookup does not depend on the position of
    // the race in the map.
    const SRaceInfo* pack = Catalogue.Races.FindAs<SRaceInfo>(HashName("CANYON01_PACK"));
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->RaceType, RACE_STANDARD);
    EXPECT_EQ(pack->Drivers, 16);
    EXPECT_EQ(pack->ArcadeIndex, -1);
    const SRaceInfo* standard = Catalogue.Races.FindAs<SRaceInfo>(HashName("CANYON01_RACE"));
    ASSERT_NE(standard, nullptr);
    // Checked before the comparison, because two null tracks would count as equal.
    ASSERT_NE(pack->Track, nullptr);
    EXPECT_EQ(pack->Track, standard->Track);
    // Events point at race records, so comparing addresses is enough to tell whether one of them
    // uses this race.
    for (uint32_t i = 0; i < Catalogue.Events.GetCount(); ++i)
    {
        const SEventInfo* event = Catalogue.Events.ValueAtAs<SEventInfo>(i);
        for (int32_t r = 0; r < event->RaceCount; ++r)
            EXPECT_NE(event->Races[r], pack) << event->EventName;
    }
    for (uint32_t c = 0; c < Catalogue.Cities.GetCount(); ++c)
    {
        const SCityInfo* city = Catalogue.Cities.ValueAtAs<SCityInfo>(c);
        // Each city has its own two lists, and the race must be missing from both of them in every
        // city.
        for (const CSortedMap* list : {&city->ArcadeRaces, &city->TimeTrialRaces})
            for (uint32_t k = 0; k < list->GetCount(); ++k)
                EXPECT_NE(list->ValueAtAs<SRaceInfo>(k), pack);
    }
}
