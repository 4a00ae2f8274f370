/*
 * Builds and runs the page shown over a halted race, which doubles as the briefing of a licence
 * race. Enter appends the items in a fixed order and records where the groups start. Update fades
 * the page and, once it stands still, lets HandleButtons turn clicks and menu keys into actions.
 * Leave starts the closing fade, at whose end Unload and then CarryOut run. Later code finds items
 * by offsets from the recorded indices, so a change in the order of appending has to be matched
 * there.
 */
#include "game/pages/PauseMenu.h"

#include <algorithm>
#include <cstdio>

#include "engine/kernel/HashName.h"
#include "engine/kernel/InputManager.h"
#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/HgeFont.h"
#include "engine/render/HgeImpl.h"
#include "engine/render/RenderView.h"
#include "engine/render/Videos.h"
#include "engine/world/EngineRoot.h"
#include "game/data/CatalogueRecords.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"
#include "game/menu/MenuControl.h"
#include "game/menu/MessageBox.h"
#include "game/pages/PageFrame.h"
#include "game/pages/PageSteps.h"
#include "game/race/GameControl.h"

namespace
{

constexpr int32_t SOUND_PRESS = 0x1234000A;
constexpr float CORNERS[4][2] = {{43, 60}, {1228, 60}, {43, 652}, {1228, 652}};
constexpr float PANEL_W = 446.0f, PANEL_H = 132.0f; // without a panel sprite
constexpr float ICON_SIDE = 64.0f;
constexpr int32_t CHAT_LINE_MAX = 120;
constexpr float LICENSE_VIDEO_Y = 72.0f, LICENSE_VIDEO_HEIGHT = 360.0f;
constexpr uint32_t GREY = 0xFF666666u;

bool IsLicense(const CGameData* data)
{
    // RaceType is a set of flags, so one bit is masked out and the others are ignored. Missing
    // game data counts as no licence race.
    return data && (data->Session.RaceType & RACE_LICENSE) != 0;
}

bool RaceLoading(const CGameControl* race)
{
    // Loading lasts while Busy is set and then until the loading picture has faded to exactly
    // zero. The acquire load keeps later reads of race data from moving ahead of it.
    return race && (race->Busy.load(std::memory_order_acquire) != 0 || race->LoadingPictureFade != 0.0f);
}

// The pause is held in three places: the race, the engine root and the kernel. All three are
// cleared together, or one of them would still report a pause; a missing race or root is skipped.
void ClearPause(CGameControl* race)
{
    if (race)
        race->Paused = 0;
    if (VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot())
        root->Pause = 0;
    GetKernel()->GamePaused = false;
}

void SetColour(float (&colour)[4], uint32_t argb)
{
    // The packed value holds alpha, red, green and blue from the top byte down, while the array is
    // red, green, blue, alpha from 0 to 1. GREY, 0xFF666666, becomes 102 / 255 = 0.4 three times
    // and alpha 1.
    colour[0] = float((argb >> 16) & 0xFF) / 255.0f;
    colour[1] = float((argb >> 8) & 0xFF) / 255.0f;
    colour[2] = float(argb & 0xFF) / 255.0f;
    colour[3] = float(argb >> 24) / 255.0f;
}

float SpriteWidth(const HGE_Animation* sprite, float fallback)
{
    return sprite ? sprite->Width : fallback;
}

float SpriteHeight(const HGE_Animation* sprite, float fallback)
{
    return sprite ? sprite->Height : fallback;
}

} // namespace

CGameControl* FindPageRace()
{
    return dynamic_cast<CGameControl*>(GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL));
}

void SPauseMenu::Enter(int32_t mode)
{
    // Base setup and tab name come before the early return, so mode 0 still gets both but appends
    // none of the items below.
    InitBase();
    tabName = FindPageText("TAB_PAUSE");
    if (mode == 0 || !owner)
        return;
    CGameData* data = FindPageGameData();
    CGameControl* race = FindPageRace();
    const bool license = IsLicense(data);
    const bool online = data && data->Session.Online;
    const bool briefing = race && race->BriefingShown;

    // A licence test plays its event's video behind the briefing; an event
    // without one (or a file that does not open) plays nothing.
    const SEventProgress* event = data ? data->Session.CurrentEvent : nullptr;
    if (license && event && event->event && event->event->VideoName[0])
    {
        const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
        char path[512];
        // snprintf returns the length the whole path needs, so 512 or more means the path was cut
        // short; such a path is not opened.
        if (graphics && std::snprintf(path, sizeof path, "%s\\Movies\\%s", graphics,
                                      event->event->VideoName) < int(sizeof path))
        {
            // Success is read from requestedMovie: it must have changed to a slot that holds a
            // video. Otherwise the placement is skipped and a video that was there before is not
            // moved.
            const int32_t before = owner->requestedMovie;
            owner->OpenPageMovie(path, true, 1.0f);
            const int32_t slot = owner->requestedMovie;
            if (slot != before && slot >= 0 && owner->movieSlots[slot])
            {
                VELMOR::SVideo* video = owner->movieSlots[slot];
                // Comes to 320, which centres a picture 640 wide on a layout 1280 wide.
                video->X = 1280.0f / 2.0f - 320.0f;
                video->Y = LICENSE_VIDEO_Y;
                video->Height = uint32_t(LICENSE_VIDEO_HEIGHT);
                video->OwnHeight = 1;
            }
        }
    }

    AppendButtons(online, briefing);
    // RESUME, the second button, takes the first focus; it is the one of the first three that is
    // shown both online and offline and during a briefing.
    focusedItem = firstButton + 1;

    // A licence race shrinks the title block to 0.8 and lowers it by 40. Its video reaches down to
    // 72 + 360 = 432, and the panel then starts just below, at 391 + 40 plus the shift for its
    // scale.
    const float s = license ? 0.8f : 1.0f, dy = license ? 40.0f : 0.0f;
    AppendRaceTitle(race, s, dy);
    afterBanner = itemCount;

    // Reset on entry, so a licence race does not keep the icon index of an earlier ordinary race,
    // which the RESUME button would then use.
    pauseIcon = -1;
    if (!license)
    {
        const SMenuSprites& sprites = owner->sprites;
        if (SMenuItem* item = AppendItem())
        {
            // Frame 1 stands while the page is up; pressing RESUME switches the icon to frame 0.
            MakePagePicture(*item, 604, 278, 72, 72, sprites.pauseIconSprite).normalFrame = 1;
            pauseIcon = int32_t(item - items);
        }
        if (SMenuItem* item = AppendItem())
            MakePagePicture(*item, 640, 200, SpriteWidth(sprites.logoSprite, 0),
                            SpriteHeight(sprites.logoSprite, 0), sprites.logoSprite);
    }

    firstObjective = itemCount;
    if (data && data->Session.CurrentEvent && !online)
        AppendPauseObjectives(license ? 12.0f : 0.0f);
    firstChat = -1;
    chatOpen = false;
    if (online)
        AppendChatPanel();
    for (const auto& corner : CORNERS)
        if (SMenuItem* item = AppendItem())
            MakePagePicture(*item, corner[0], corner[1], 0, 0, owner->sprites.cornerOrnamentSprite);

    // The starting state for Update: transparent, popping in from timer zero, with animTime at
    // zero so the sound fade starts from full volume. The pending action is a default that the
    // buttons replace.
    alpha = 0.0f;
    pendingAction = PAUSE_PENDING_RESTART;
    loaded = poppingIn = true;
    leaving = false;
    transitionTime = 0.0f;
    animTime = 0.0f;
    if (RaceLoading(race))
    {
        // The briefing is up at once behind the loading picture.
        poppingIn = false;
        // RaceLoading is false for a null race, so race can be read here. The timer is set to its
        // end as if the pop-in were over, and Update takes alpha from the picture's fade instead:
        // a fade of 0.3 gives 0.7.
        backdropLevel = 1.0f - race->LoadingPictureFade;
        transitionTime = MENU_TRANSITION_TIME;
    }
}

// Goes through all four buttons in each mode and hides those that do not apply, so their offsets
// from firstButton stay fixed. HandleButtons depends on 0 being CHAT or RESTART, 1 RESUME, 2
// OPTIONS and 3 QUIT.
void SPauseMenu::AppendButtons(bool online, bool briefing)
{
    const SMenuSprites& sprites = owner->sprites;
    firstButton = itemCount;
    struct SButton
    {
        HGE_Animation* sprite;
        float x, y, w, h, labelX, labelY;
        const char* label;
        int32_t sound;
        bool shown;
    };
    const SButton buttons[4] = {
        {sprites.wideButtonSprite, 0, 669, 240, 36, 56, 2, online ? "CHAT" : "RESTART", SOUND_PRESS,
         !briefing},
        {sprites.okButtonSprite, 1052, 669, 230, 36, -66, 0, "RESUME", -1, true},
        {sprites.okButtonSprite, 804, 669, 230, 36, 0, 0, "OPTIONS", -1, !online},
        {sprites.backButtonSprite, 0, 13, 140, 36, 56, 0, "QUIT", SOUND_PRESS, true},
    };
    for (const SButton& b : buttons)
    {
        SMenuItem* item = AppendItem();
        if (!item)
            return;
        MakePageButton(*item, b.x, b.y, b.w, b.h, b.sprite, b.sound);
        item->text = FindPageText(b.label);
        item->textOffsetX = b.labelX;
        item->textOffsetY = b.labelY;
        // Must follow MakePageButton, which sets these three flags to true. Clearing all three
        // keeps a button that does not apply from being drawn, focused or enabled.
        item->visible = item->enabled = item->selectable = b.shown;
    }
}

void SPauseMenu::AppendRaceTitle(const CGameControl* race, float s, float dy)
{
    const SMenuSprites& sprites = owner->sprites;
    const float w = SpriteWidth(sprites.panelSprite, PANEL_W), h = SpriteHeight(sprites.panelSprite, PANEL_H);
    if (SMenuItem* frame = AppendItem())
    {
        // Half the width lost to scaling is added to x and a quarter of the lost height to y. With
        // the fallback size and s = 0.8 that is 446 x 0.2 / 2 = 44.6 and 132 x 0.2 / 4 = 6.6.
        MakePagePicture(*frame, 417 + w * (1 - s) / 2, 391 + dy + h * (1 - s) / 4, w, h, sprites.panelSprite);
        frame->scaleX = frame->scaleY = s;
    }
    // The city icon's picture is placed here once the race loads one; the
    // item keeps its place in the layout meanwhile.
    if (SMenuItem* icon = AppendItem())
    {
        MakePagePicture(*icon, 610 + ICON_SIDE * (1 - s) / 2, 402 + dy + ICON_SIDE * (1 - s) / 4, ICON_SIDE,
                        ICON_SIDE, nullptr);
        icon->scaleX = icon->scaleY = s;
    }

    const CGameData* data = FindPageGameData();
    const SRaceInfo* info = data ? data->Session.CurrentRace : nullptr;
    // A missing race or track gives an empty city, and a missing race entity an empty name; the
    // dash between them is printed regardless.
    const char* city = info && info->Track ? info->Track->CityName : "";
    const char* name = race ? race->RaceName : "";
    std::snprintf(titleBuffer, sizeof titleBuffer, "%s - %s", city, name);
    // The record points into titleBuffer and the item points at the record. Both are members of
    // the page, so they last as long as the items that use them.
    titleRecord = {titleBuffer, g_InterfaceFonts[FONT_PROXIMABOLD], HGE_TEXT_CENTER, 0.75f, 1.0f};
    if (SMenuItem* title = AppendItem())
    {
        // The line rises as the panel shrinks: for a height of 132 and s = 0.8 by 0.35 x 132 x 0.2
        // = 9.24, which with dy = 40 puts it at 500.76.
        MakePageText(*title, 640, 470 + dy - 0.35f * h * (1 - s), 0, 0, &titleRecord);
        title->scaleX = title->scaleY = s;
    }
}

// Appends icon, bar and text for each objective, and a completed mark only for one that is done.
// The number of items therefore varies from six to eight, and the second row has no fixed offset
// from firstObjective.
void SPauseMenu::AppendPauseObjectives(float dy2)
{
    const CGameData* data = FindPageGameData();
    const SEventProgress* progress = data ? data->Session.CurrentEvent : nullptr;
    const SEventInfo* event = progress ? progress->event : nullptr;
    if (!event)
        return;
    const SMenuSprites& sprites = owner->sprites;
    const bool done[2] = {progress->primaryDone != 0, progress->secondaryDone != 0};
    const char* texts[2] = {event->PrimaryObjDescription, event->SecondaryObjDescription};
    for (int32_t k = 0; k < 2; ++k)
    {
        // Rows at 554 and 596; the 12 passed for a licence race moves them to 566 and 608.
        const float y = 554.0f + 42.0f * float(k) + dy2;
        if (SMenuItem* icon = AppendItem())
            MakePagePicture(*icon, 412, y, 38, 32, sprites.objectiveIconSprite).normalFrame = k;
        // The in-race sprite set has no objective bar role yet: the bar keeps
        // its place and draws nothing until one is added.
        if (SMenuItem* bar = AppendItem())
            MakePagePicture(*bar, 454, y, 404, 32, nullptr);
        // The record takes a plain char pointer, hence the cast. The event's own description is
        // shared, not copied, so it must not be written through this record.
        objectiveRecords[k] = {const_cast<char*>(texts[k]), g_InterfaceFonts[FONT_PROXIMATHINSMALL],
                               HGE_TEXT_LEFT, 0.85f, 0.85f};
        if (SMenuItem* text = AppendItem())
        {
            // A finished objective wraps at 320 instead of 400, since the completed mark appended
            // below shares its row.
            MakePageText(*text, 460, y + 1, done[k] ? 320.0f : 400.0f, 28, &objectiveRecords[k]);
            text->wrapText = true;
            if (!done[k])
                SetColour(text->textColour, GREY);
        }
        if (done[k])
            if (SMenuItem* mark = AppendItem())
                MakePageText(*mark, 460, y + 1, 390, k == 0 ? 21.0f : 31.0f, FindPageText("EVENTCOMPLETED"));
    }
}

// Five items in a fixed order: three panels, the entry line at firstChat + 3 and the log at
// firstChat + 4. HandleButtons shows and hides them as one block and gives the entry line the
// focus, so both the count and the order matter. They start hidden.
void SPauseMenu::AppendChatPanel()
{
    const SMenuSprites& sprites = owner->sprites;
    firstChat = itemCount;
    for (int32_t n = 0; n < 3; ++n)
        if (SMenuItem* panel = AppendItem())
            MakePagePicture(*panel, 65, 434, 488, 218, sprites.chatPanelSprite).visible = false;
    if (SMenuItem* line = AppendItem())
    {
        MakePageText(*line, 67, 629, 483, 32, nullptr);
        line->clip = true;
        // The same rectangle as the item's placement, so a line longer than its field is cut at
        // the edges.
        line->clipRect[0] = 67, line->clipRect[1] = 629, line->clipRect[2] = 483, line->clipRect[3] = 32;
        line->visible = false;
    }
    if (SMenuItem* log = AppendItem())
    {
        MakePageText(*log, 67, 458, 480, 190, nullptr);
        log->clip = true;
        log->clipRect[0] = 65, log->clipRect[1] = 437, log->clipRect[2] = 483, log->clipRect[3] = 190;
        log->visible = false;
    }
}

// Works in stages, several of which end the step early: sound, focus, loading, pop-in, leave and
// finally the buttons. Input is thus read only when the page is fully shown and not on its way
// out.
void SPauseMenu::Update(float dt, bool focused)
{
    if (!owner)
        return;
    CGameControl* race = FindPageRace();
    CSoundManagerPC* sounds = GetSoundManager();
    const bool briefing = race && race->BriefingShown;

    // The game's sound fades out over a second while the page is up.
    if (!briefing && !leaving)
    {
        // The volume follows 1 - animTime and reaches zero when animTime stops at 1. A volume
        // already at zero is left there and not raised by this fade.
        if (sounds->MasterVolume != 0.0f)
            sounds->MasterVolume = 1.0f - animTime;
        animTime = std::min(animTime + dt, 1.0f);
    }
    // Without focus the page stands still, except while the options page is loaded: the leave that
    // the OPTIONS button started here still has to be played to its end.
    if (!focused && !(owner->optionsMenu && owner->optionsMenu->loaded))
        return;
    const bool loadingUp = RaceLoading(race);
    if (loadingUp)
    {
        alpha = 1.0f - race->LoadingPictureFade;
        backdropLevel = 1.0f;
    }
    // Outside a licence race there is usually no movie at all.
    const int32_t slot = owner->requestedMovie >= 0 ? owner->requestedMovie : owner->currentMovie;
    // The requested movie is preferred to the current one. With neither, the slot is negative, and
    // the range test keeps the write inside movieAlpha.
    if (slot >= 0 && slot < MENU_MOVIE_SLOTS)
        owner->movieAlpha[slot] = alpha;
    if (loadingUp)
        return;

    if (poppingIn)
    {
        // The timer is capped before alpha is taken from it, so a long step cannot carry the fade
        // past its end.
        transitionTime = std::min(transitionTime + dt, MENU_TRANSITION_TIME);
        alpha = 4.0f * transitionTime;
        if (transitionTime >= MENU_TRANSITION_TIME)
            poppingIn = false;
        return;
    }
    if (leaving)
    {
        // The leave runs the pop-in's timer backwards from its full value, so the fade out mirrors
        // the fade in.
        transitionTime -= dt;
        alpha = 4.0f * transitionTime;
        // Resuming brings the sound back at full volume straight away; the other actions silence
        // it at once, however far the fade had come.
        sounds->MasterVolume = pendingAction == PAUSE_PENDING_RESUME ? 1.0f : 0.0f;
        if (transitionTime <= 0.0f)
        {
            transitionTime = 0.0f;
            leaving = false;
            alpha = 0.0f;
            // The main view is reached through the PC kernel; with another kernel the cast gives
            // null and the view's fade is left alone.
            const auto* pc = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
            if (VELMOR::CRenderView* view = pc ? pc->GetMainView() : nullptr)
                VELMOR::SetViewFade(*view, 1.0f);
            // Unload goes first, because it still consults the race and the session to close
            // movies and text entry, while CarryOut may exit or reset the race.
            Unload();
            CarryOut(pendingAction);
        }
        return;
    }
    HandleButtons();
}

// Handles at most one button per call and returns true when one acted.
bool SPauseMenu::HandleButtons()
{
    CInputManager* input = GetInputManager();
    // Function statics, so the two names are hashed once, on the first call.
    static const uint32_t start = HashName("MENU_START"), back = HashName("MENU_BACK");
    const int32_t resume = firstButton + 1;
    // A key typed into the chat line is not a command.
    const bool typed = input->IsTextEntryOn() && input->WasKeyTyped();
    // The menu keys become a click on RESUME, so keys and clicks share the handling below.
    if (!typed && (input->IsActionPressed(start) || input->IsActionPressed(back)))
        items[resume].clicked = true;

    // The lowest index wins when several buttons were clicked in one step; the others' flags are
    // not cleared here.
    int32_t acted = -1;
    for (int32_t b = firstButton; b < firstButton + 4; ++b)
        if (items[b].clicked)
        {
            acted = b;
            break;
        }
    if (acted < 0)
        return false;
    // Cleared before acting, so that one click is not carried out again on the next step.
    items[acted].clicked = items[acted].pressed = false;
    CGameData* data = FindPageGameData();
    const bool online = data && data->Session.Online;
    switch (acted - firstButton)
    {
    case 0:
        if (online)
        {
            chatOpen = !chatOpen;
            // The firstChat test keeps the loop from running when no chat panel was appended. The
            // five items are those of AppendChatPanel.
            for (int32_t i = firstChat; firstChat >= 0 && i < firstChat + 5; ++i)
                items[i].visible = chatOpen;
            if (chatOpen)
            {
                // Opening the chat moves the focus to the entry line and starts text entry;
                // closing it undoes both, or typed keys would go on being collected.
                focusedItem = firstChat + 3;
                input->BeginTextEntry(CHAT_LINE_MAX);
            }
            else
            {
                focusedItem = resume;
                input->EndTextEntry();
            }
        }
        else
        {
            // Restart and quit share one callback, which is given this page; pendingAction, set
            // before the box opens, is what tells them apart. Nothing leaves until the box has
            // been answered.
            pendingAction = PAUSE_PENDING_RESTART;
            ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_RESTART"), PageTextOf("MSGBOX_BODY_RESTART"),
                           BOX_OKCANCEL, nullptr, QuitGameCallback, this, false);
        }
        break;
    case 1:
        Leave(PAUSE_PENDING_RESUME);
        if (pauseIcon >= 0)
            items[pauseIcon].normalFrame = 0;
        // The menu stack is emptied and the driving actions are bound at once, while the page is
        // still fading out; the pause itself is lifted later, by CarryOut.
        owner->stackDepth = 0;
        if (data)
            data->BindDrivingActions();
        break;
    case 2:
        // With this action CarryOut falls to its default case, so the race stays paused under the
        // options page.
        Leave(PAUSE_PENDING_NONE);
        // Its pop enters this page again.
        PushPage(owner, owner->optionsMenu, 1);
        break;
    case 3:
        pendingAction = PAUSE_PENDING_QUIT;
        ShowMessageBox(owner, PageTextOf("MSGBOX_TITLE_QUIT"), PageTextOf("MSGBOX_BODY_QUIT"), BOX_OKCANCEL,
                       nullptr, QuitGameCallback, this, false);
        break;
    }
    return true;
}

// Only arms the leave: Update counts the timer down from here and does the unloading and the
// action when it runs out.
void SPauseMenu::Leave(int32_t action)
{
    pendingAction = action;
    leaving = true;
    transitionTime = MENU_TRANSITION_TIME;
}

void SPauseMenu::CarryOut(int32_t action)
{
    CGameControl* race = FindPageRace();
    CGameData* data = FindPageGameData();
    switch (action)
    {
    case PAUSE_PENDING_RESTART:
        if (data)
            data->Session.Restarted = true;
        if (!race)
            break;
        // At step index 1 the race is reset on the spot. Otherwise the restart is left as a
        // request, and the pause is lifted with it so the race is not held with the request
        // waiting.
        if (GetKernel()->StepIndex.load() == 1)
        {
            race->ResetRace(false, true);
            race->ReplayPlayback = 0;
            race->RestartRequested = 0;
        }
        else
        {
            ClearPause(race);
            race->RestartRequested = 1;
        }
        break;
    case PAUSE_PENDING_RESUME:
        ClearPause(race);
        break;
    case PAUSE_PENDING_QUIT:
        if (data)
            data->RaceLeft = true;
        // The owner is not tested here: CarryOut is called from Update, which returns early
        // without one.
        owner->raceRequested = true;
        if (race)
            race->Exit();
        break;
    default:
        break;
    }
}

void SPauseMenu::Unload()
{
    if (CGameControl* race = FindPageRace())
        race->BriefingShown = 0;
    if (owner && IsLicense(FindPageGameData()))
    {
        owner->CloseAllMovies();
        owner->currentMovie = -1;
    }
    CGameData* data = FindPageGameData();
    // Must be tested before chatOpen is cleared below, or text entry would stay on after the page
    // is gone.
    if (data && data->Session.Online && chatOpen)
        GetInputManager()->EndTextEntry();
    chatOpen = false;
    loaded = false;
    // Switches between slots 0 and 1: 1 - 0 = 1 and 1 - 1 = 0.
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
}
