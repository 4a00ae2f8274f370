#include "game/menu/MenuTexts.h"
#include "game/menu/TabBar.h"

#include <cstring>

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MenuNetwork.h"
#include "game/menu/MenuPage.h"
#include "game/menu/MenuPageFactory.h"
#include "game/menu/MenuSound.h"
#include "game/menu/MessageBox.h"
#include "game/race/RaceNetwork.h"

namespace
{

constexpr int32_t LEAVE_BOX_SOUND = 0x12340006;
constexpr int32_t PAGE_FLAG_ONLINE_ROOM = 4;    // reached from an online challenge room
constexpr int32_t PAGE_FLAG_ONLINE_ARCADE = 16; // reached from the online arcade room
constexpr int32_t ARCADE_PAGE_MODE_ONLINE = 2;
constexpr uint32_t LOCAL_USER_COUNTDOWN_WORD = 5;
constexpr float ROOM_COUNTDOWN_SECONDS = 60.0f;
// A leave-room move pops past the room and the page that led to it.
constexpr int32_t ROOM_STACK_DEPTH_MIN = 3;

constexpr float TAB_X = 308.0f, TAB_STEP = 110.0f, TAB_Y = 25.0f;
constexpr float TAB_WIDTH = 102.0f, TAB_HEIGHT = 24.0f;
constexpr float TAB_GREY = 0.8667f;

const char* TextOf(const char* id)
{
    const SStringEntry* entry = g_StringTable.FindAs<SStringEntry>(HashName(id));
    return entry && entry->Text ? entry->Text : "";
}

void ShutdownOnline()
{
    if (IMenuNetwork* network = GetMenuNetwork())
        network->ShutdownNetwork();
}

// A leave confirmation: the tab is kept for the callback, which makes the move.
void AskBeforeLeaving(SMenuPage* page, int32_t tab, const char* title, const char* body,
                      MessageBoxCallback callback)
{
    page->pendingTab = tab;
    ShowMessageBox(page->owner, TextOf(title), TextOf(body), BOX_OKCANCEL, nullptr, callback, page, false);
    PlayMenuSound(LEAVE_BOX_SOUND);
}

void AskLeavingMultiplayer(SMenuPage* page, int32_t tab, MessageBoxCallback callback)
{
    AskBeforeLeaving(page, tab, "MSGBOX_TITLE_LEAVINGMP", "MSGBOX_BODY_LEAVINGMP", callback);
}

void AskLeavingRoom(SMenuPage* page, int32_t tab)
{
    // The overview, the garage and the challenge room leave a room the same
    // way once the player agrees: this one callback serves all three.
    AskBeforeLeaving(page, tab, "MSGBOX_TITLE_LEAVINGROOM", "MSGBOX_BODY_LEAVINGMP", LeaveRoomCallback);
}

// Back to the stacked page of the tab; the page on screen fades out. Its own
// tab, or one the stack no longer holds, goes nowhere.
void JumpToTab(SMenuPage* page, int32_t tab)
{
    CMenuControl* control = page->owner;
    if (tab >= control->stackDepth - 1 || !PopToPage(control, tab))
        return;
    page->leaving = true;
}

void DropTemporaryCar(CMenuControl* control)
{
    if (control->temporaryCarIndex < 0)
        return;
    if (CGameData* data = FindMenuGameData())
        data->ProfileManager.RemoveTemporaryCar(control->temporaryCarIndex);
    control->temporaryCarIndex = -1;
}

// The profile's event record of the challenge card the player chose; null
// when the card, its event or the record is not there.
SEventProgress* CurrentChallengeEvent(CGameData& data)
{
    const SCardInfo* card = data.Catalogue.Cards.FindAs<SCardInfo>(data.Profile.block.selectedCardId);
    if (!card || !card->Event)
        return nullptr;
    return data.Profile.eventProgress.FindAs<SEventProgress>(card->Event->Id);
}

} // namespace

void SMenuPage::BuildTabBar()
{
    firstTabItem = itemCount;
    tabCount = 0;
    if (!owner)
        return;
    const int32_t depth = owner->stackDepth;
    for (int32_t i = 0; i < depth; ++i)
    {
        SMenuItem* tab = AppendItem();
        if (!tab)
            break; // a full page shows the tabs that fit
        const bool last = i == depth - 1;
        tab->x = (TAB_X + TAB_STEP * float(i)) / 1280.0f;
        tab->y = TAB_Y / 720.0f;
        tab->anchorX = tab->anchorY = 0.0f;
        tab->width = TAB_WIDTH / 1280.0f;
        tab->height = TAB_HEIGHT / 720.0f;
        tab->scaleX = tab->scaleY = 1.0f;
        tab->textOffsetX = tab->textOffsetY = 0.0f;
        tab->visible = true;
        tab->enabled = !last;
        tab->down = last;
        tab->sprite = owner->sprites.tabButtonSprite;
        tab->kind = MENU_ITEM_BUTTON;
        tab->downFrame = i == 0 ? 0 : 2;
        const float grey = last ? 0.0f : TAB_GREY;
        tab->textColour[0] = tab->textColour[1] = tab->textColour[2] = grey;
        tab->textColour[3] = 1.0f;
        tab->text = owner->pageStack[i] ? owner->pageStack[i]->tabName : nullptr;
        ++tabCount;
    }
}

void SMenuPage::HandleTabBar()
{
    if (!owner)
        return;
    CMenuControl* control = owner;
    for (int32_t i = 0; i < tabCount; ++i)
    {
        SMenuItem& tab = items[firstTabItem + i];
        if (!tab.pressed)
            continue;
        tab.pressed = false;
        tab.down = false;

        if (this == control->arcadeOnlineMenu)
        {
            if (i < 2)
            {
                AskLeavingMultiplayer(this, i, LeaveMultiplayerToTabCallback);
                return;
            }
            if (control->arcadeMenu)
            {
                control->arcadeMenu->pageMode = ARCADE_PAGE_MODE_ONLINE;
                control->arcadeMenu->pageFlags = PAGE_FLAG_ONLINE_ARCADE;
            }
            JumpToTab(this, i);
            return;
        }
        if (this == control->optionsMenu)
        {
            if (i != 0)
                continue;
            CGameData* data = FindMenuGameData();
            IMenuPageFactory* factory = GetMenuPageFactory();
            const MessageBoxCallback cancel = factory ? factory->GetCancelOptionsCallback() : nullptr;
            // Without the options' own callback nothing could put the
            // settings back: the tab then goes as with nothing changed.
            if (cancel && data && data->ProfileManager.IsProfileChanged(data->ProfileSnapshot.block))
            {
                AskBeforeLeaving(this, i, "MSGBOX_TITLE_CANCELOPTIONS", "MSGBOX_BODY_CANCELOPTIONS", cancel);
                return;
            }
            JumpToTab(this, i);
            continue;
        }
        if (this == control->careerEventOverviewMenu && (pageFlags & PAGE_FLAG_ONLINE_ROOM))
        {
            if (i < 3)
            {
                AskLeavingRoom(this, i);
                return;
            }
            continue;
        }
        if (this == control->garageMenu && (pageFlags & PAGE_FLAG_ONLINE_ROOM) &&
            !(pageFlags & PAGE_FLAG_ONLINE_ARCADE) && i < 2)
        {
            AskLeavingRoom(this, i);
            return;
        }
        if (this == control->onlineChallengeLobby)
        {
            if (i < 3)
            {
                AskLeavingRoom(this, i);
                return;
            }
            if (i == 3)
            {
                JumpToTab(this, i);
                return;
            }
            continue;
        }
        if (pageFlags & PAGE_FLAG_ONLINE_ARCADE)
        {
            if (i < 2)
            {
                AskLeavingMultiplayer(this, i, LeaveMultiplayerCallback);
                return;
            }
            JumpToTab(this, i);
            return;
        }
        DropTemporaryCar(control);
        JumpToTab(this, i);
        return;
    }
}

void StartCreditsRun(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    SMenuPage* page = static_cast<SMenuPage*>(arg);
    CGameData* data = FindMenuGameData();
    if (!data || !page->owner)
        return;
    if (!data->Catalogue.Races.Find(HashName("CREDITS")))
    {
        // No credits to run: straight on to what follows them, the bonus box.
        data->Session.CareerEndState = 3;
        return;
    }
    page->leaving = true;
    page->owner->raceRequested = true;
    data->StartRaceSession(RACE_CREDITS);
    data->SetCurrentRace("CREDITS");
}

void LeaveMultiplayerCallback(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    SMenuPage* page = static_cast<SMenuPage*>(arg);
    // The arcade page offline before the move: the jump may enter it.
    if (page->owner && page->owner->arcadeMenu)
    {
        page->owner->arcadeMenu->pageMode = ARCADE_PAGE_MODE_ONLINE;
        page->owner->arcadeMenu->pageFlags = 0;
    }
    LeaveMultiplayerToTabCallback(button, arg);
}

void LeaveRoomCallback(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    SMenuPage* page = static_cast<SMenuPage*>(arg);
    CMenuControl* control = page->owner;
    // Too shallow a stack has nothing to go back to: a page leaving into an
    // empty stack would end the game. The page and the room stay.
    if (!control || control->stackDepth < ROOM_STACK_DEPTH_MIN)
        return;
    if (page->pendingTab == -1)
    {
        DropTemporaryCar(control);
        ShutdownOnline();
        PopPage(control);
        page->leaving = true;
        return;
    }
    if (page->pendingTab < 0 || page->pendingTab >= control->stackDepth - 1)
        return;
    page->leaving = true;
    ShutdownOnline();
    PopToPage(control, page->pendingTab);
}

void GroupCompleteCallback(int32_t button, void* arg)
{
    if (button != MESSAGE_BOX_OK || !arg)
        return;
    SMenuPage* page = static_cast<SMenuPage*>(arg);
    if (!page->owner)
        return;
    PopPage(page->owner);
    page->leaving = true;
    page->poppingIn = false;
}

bool LeaveLostSession(SMenuPage* page, IMenuNetwork& network)
{
    CMenuControl* owner = page ? page->owner : nullptr;
    if (!owner || network.GetErrorCode() != NET_ERROR_SESSION_LOST)
        return false;
    network.ClearErrorCode();
    if (owner->messageBoxOpen && owner->messageBox)
        owner->messageBox->Unload(); // closed without its callback
    network.ShutdownNetwork();
    page->leaving = true;
    PopToPage(owner, 1);
    owner->hubErrorBox = 1;
    return true;
}

bool StartOnlineEventRace(CMenuControl* control)
{
    CGameData* data = FindMenuGameData();
    if (!control || !data)
        return false;
    SEventProgress* event = CurrentChallengeEvent(*data);
    // Without the challenge's event or the player's car there is no race to
    // start: nothing is requested, locked or counted.
    if (!event || !event->event || !data->Session.SelectedCar)
        return false;

    control->raceRequested = true;
    IMenuNetwork* network = GetMenuNetwork();
    if (network)
        network->SetGameLocked(true);
    if (network && network->IsMeshHost())
        data->Profile.block.challengesHosted += 1;
    else
        data->Profile.block.challengesJoined += 1;
    if (network)
    {
        network->SetReadyEvent(READY_EVENT_RACE_START, false);
        uint32_t countdown = 0;
        std::memcpy(&countdown, &ROOM_COUNTDOWN_SECONDS, sizeof countdown);
        network->SetLocalUserWord(LOCAL_USER_COUNTDOWN_WORD, countdown);
    }
    data->StartEventSession(event, event->event->EventType);
    return true;
}
