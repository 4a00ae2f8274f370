/*
 * Keeps the connected page factory as a borrowed pointer; nothing here deletes it.
 */
#include "game/menu/MenuPageFactory.h"

namespace
{
IMenuPageFactory* g_MenuPageFactory = nullptr;
}

IMenuPageFactory* GetMenuPageFactory()
{
    return g_MenuPageFactory;
}

void SetMenuPageFactory(IMenuPageFactory* factory)
{
    g_MenuPageFactory = factory;
}
