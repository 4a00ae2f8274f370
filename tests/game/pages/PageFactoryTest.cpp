#include "game/pages/PageFactory.h"

#include <gtest/gtest.h>

// The race's and the online pages are made elsewhere: the factory leaves them null.
TEST(PageFactoryTest, PagesOutsideThisFolderAreNull)
{
    CPageFactory factory;
    for (EMenuPage page :
         {EMenuPage::ArcadeOnline, EMenuPage::OnlineMain, EMenuPage::OnlineCardList,
          EMenuPage::OnlineChallengeLobby, EMenuPage::OnlineChallengesList, EMenuPage::OnlineArcadeList,
          EMenuPage::EndRace, EMenuPage::Pause, EMenuPage::Replay})
        EXPECT_EQ(factory.CreatePage(page, nullptr), nullptr) << static_cast<int>(page);
}
