#include "game/pages/PageFactory.h"

#include "game/pages/AchievementsMenu.h"

SMenuPage* CPageFactory::CreatePage(EMenuPage page, CMenuControl* control)
{
    SMenuPage* made = nullptr;
    switch (page)
    {
    case EMenuPage::Achievements:
        made = new SAchievementsMenu;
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
