/*
 * Turns a page kind into a newly allocated page object tied to its menu control, and hands out the
 * callback for cancelling options. A kind without a case of its own returns null before anything
 * is allocated.
 */
#include "game/pages/PageFactory.h"

#include "game/pages/AchievementsMenu.h"
#include "game/pages/EndRaceMenu.h"
#include "game/pages/LeaderboardsMenu.h"
#include "game/pages/OptionsMenu.h"
#include "game/pages/PauseMenu.h"
#include "game/pages/ReplayMenu.h"

SMenuPage* CPageFactory::CreatePage(EMenuPage page, CMenuControl* control)
{
    SMenuPage* made = nullptr;
    switch (page)
    {
    case EMenuPage::Options:
        made = new SOptionsMenu;
        break;
    case EMenuPage::Leaderboards:
        made = new SLeaderboardsMenu;
        break;
    case EMenuPage::Achievements:
        made = new SAchievementsMenu;
        break;
    case EMenuPage::Pause:
        made = new SPauseMenu;
        break;
    case EMenuPage::Replay:
        made = new SReplayMenu;
        break;
    case EMenuPage::EndRace:
        made = new SEndRaceMenu;
        break;
    default:
        return nullptr;
    }
    // Set before the page is handed out, because Enter on the pause and replay pages stops early
    // without an owner.
    made->owner = control;
    return made;
}

MessageBoxCallback CPageFactory::GetCancelOptionsCallback()
{
    return &CancelOptionsCallback;
}
