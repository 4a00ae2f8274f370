#pragma once
#include <cstdint>

#include "game/menu/MessageBox.h"

class CMenuControl;
struct SMenuPage;

// The pages that live above the menu framework (settings, records, the race's
// own pages, online play). The menus' start asks the connected factory for
// each; a page that is not made stays null and its entry does nothing.
enum class EMenuPage : int32_t
{
    Options,
    Leaderboards,
    Achievements,
    ArcadeOnline, // the online arcade room
    OnlineMain,   // the online hub
    OnlineCardList,
    OnlineChallengeLobby, // the challenge room
    OnlineChallengesList,
    OnlineArcadeList, // the quick lobbies
    EndRace,
    Pause,
    Replay,
};

class IMenuPageFactory
{
public:
    // A new page owned by the control (deleted by its Exit), or null when
    // the page does not exist.
    virtual SMenuPage* CreatePage(EMenuPage page, CMenuControl* control) = 0;
    // The options page's cancel confirmation, which the tab bar opens when
    // the settings changed; null without an options page.
    virtual MessageBoxCallback GetCancelOptionsCallback() = 0;

protected:
    ~IMenuPageFactory() = default;
};

// Null until the program connects one: then only the menu's own pages exist.
IMenuPageFactory* GetMenuPageFactory();
void SetMenuPageFactory(IMenuPageFactory* factory);
