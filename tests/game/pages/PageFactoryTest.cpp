#include "game/pages/PageFactory.h"

#include "game/pages/OptionsMenu.h"

#include "game/menu/MenuPage.h"

#include <gtest/gtest.h>

#include <memory>

// The records pages and the race's pause and replay pages are made with their
// owner; the online pages are made elsewhere and stay null here.
TEST(PageFactoryTest, MakesThisFoldersPagesOnly)
{
    CPageFactory factory;
    auto* control = reinterpret_cast<CMenuControl*>(&factory); // only stored
    struct SCase
    {
        EMenuPage Page;
        bool Made;
    };
    const SCase cases[] = {
        {EMenuPage::Options, true},
        {EMenuPage::Achievements, true},
        {EMenuPage::Leaderboards, true},
        {EMenuPage::ArcadeOnline, false},
        {EMenuPage::OnlineMain, false},
        {EMenuPage::OnlineCardList, false},
        {EMenuPage::OnlineChallengeLobby, false},
        {EMenuPage::OnlineChallengesList, false},
        {EMenuPage::OnlineArcadeList, false},
        {EMenuPage::EndRace, true},
        {EMenuPage::Pause, true},
        {EMenuPage::Replay, true},
    };
    for (const SCase& c : cases)
    {
        std::unique_ptr<SMenuPage> page(factory.CreatePage(c.Page, control));
        EXPECT_EQ(page != nullptr, c.Made) << static_cast<int>(c.Page);
        if (page)
        {
            EXPECT_EQ(page->owner, control);
            EXPECT_FALSE(page->loaded);
        }
    }
}

// The tab bar asks the options page's own cancel box.
TEST(PageFactoryTest, GivesTheOptionsCancelCallback)
{
    CPageFactory factory;
    EXPECT_EQ(factory.GetCancelOptionsCallback(), &CancelOptionsCallback);
}
