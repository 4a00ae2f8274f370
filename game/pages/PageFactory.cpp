#include "game/pages/PageFactory.h"

SMenuPage* CPageFactory::CreatePage(EMenuPage page, CMenuControl* control)
{
    (void)control;
    switch (page)
    {
    default:
        return nullptr;
    }
}

MessageBoxCallback CPageFactory::GetCancelOptionsCallback()
{
    // No options page yet: the tab bar then leaves without asking.
    return nullptr;
}
