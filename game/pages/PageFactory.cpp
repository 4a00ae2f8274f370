#include "game/pages/PageFactory.h"

#include "game/pages/AchievementsMenu.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/LeaderboardsMenu.h"

SMenuPage* CPageFactory::CreatePage(EMenuPage page, CMenuControl* control)
{
    SMenuPage* made = nullptr;
    switch (page)
    {
    case EMenuPage::Leaderboards:
        made = new SLeaderboardsMenu;
        break;
    case EMenuPage::Achievements:
        made = new SAchievementsMenu;
        break;
    case EMenuPage::EndRace:
        made = new SEndRaceMenu;
        break;
    default:
        return nullptr;
    }
    made->owner = control;
    return made;
}

MessageBoxCallback CPageFactory::GetCancelOptionsCallback()
{
    // No options page yet: the tab bar then leaves without asking.
    return nullptr;
}
