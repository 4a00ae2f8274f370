#pragma once
#include "game/menu/MenuPageFactory.h"

// Makes the settings and records pages for the front end; the race's and the
// online pages live elsewhere and come back null from here.
class CPageFactory : public IMenuPageFactory
{
public:
    SMenuPage* CreatePage(EMenuPage page, CMenuControl* control) override;
    MessageBoxCallback GetCancelOptionsCallback() override;
};
