/*
 * Builds the results page shown after a race, plays a result movie first, then fades the page in
 * and acts on the button chosen. Enter works out the situation, appends the items in a fixed order
 * while recording bookmarks, and starts the movie; Update holds everything until that movie is
 * over. A button only sets leaving and pendingAction. Update then counts the fade down, and
 * FinishLeave unloads the page and carries out the pending action on the race. The flags on the
 * owner (nextRace, raceRequested, resultMoviePlaying) are how the page reports back to the menu
 * that holds it.
 */
#include "game/pages/EndRaceMenu.h"

#include <algorithm>
#include <cstdio>

#include "engine/kernel/Kernel.h"
#include "engine/kernel/SoundManager.h"
#include "engine/render/HgeAnimation.h"
#include "engine/render/Render.h"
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
#include "game/pages/ResultTables.h"
#include "game/pages/StatTiles.h"
#include "game/race/GameControl.h"

namespace
{

constexpr int32_t SOUND_BACK = 0x1234000A;
constexpr int32_t MOVIE_KEY = 0; // under the 2D layer, as the menus' movies
constexpr float MOVIE_Y = 72.0f;
constexpr float ORNAMENTS[4][2] = {{43.0f, 60.0f}, {1228.0f, 60.0f}, {43.0f, 652.0f}, {1228.0f, 652.0f}};

// Offsets from firstButton. BuildButtons appends its table in this order and HandleButtons indexes
// with it, so the two must change together.
enum : int32_t
{
    BUTTON_FIRST,    // restart, quit the event or chat
    BUTTON_CONTINUE, // next race, try again or OK
    BUTTON_REPLAY,
    BUTTON_QUIT,
};

// Null unless the session is flagged as an event and has a current one, so callers test the result
// rather than the flag.
const SEventInfo* EventOf(const SRaceSession& session)
{
    return session.Event && session.CurrentEvent ? session.CurrentEvent->event : nullptr;
}

VELMOR::CRender* FindRender()
{
    VELMOR::SEngineRoot* root = VELMOR::FindEngineRoot();
    return root ? root->GetRootRenderer() : nullptr;
}

// dynamic_cast yields null for a kernel of another kind, in which case the fade is skipped.
void FadeMainView()
{
    const auto* pc = dynamic_cast<const VMRKERNEL::CKernelPC*>(GetKernel());
    if (VELMOR::CRenderView* view = pc ? pc->GetMainView() : nullptr)
        VELMOR::SetViewFade(*view, 1.0f);
}

void SetMasterVolume(float volume)
{
    CSoundManagerPC* sounds = GetSoundManager();
    if (sounds && sounds->Ready)
        sounds->MasterVolume = volume;
}

} // namespace

SEndRaceSituation EndRaceSituation(const CGameData& data, const CGameControl& race)
{
    const SRaceSession& session = data.Session;
    const SEventInfo* event = EventOf(session);
    SEndRaceSituation s;
    s.Online = session.Online;
    s.Streak = event && event->EventType == RACE_STREAK;
    // StreakRaceIndex counts from 0: in a streak of 5 races the last one has index 4. The test on
    // Streak comes first because event may be null otherwise.
    s.LastRace = s.Streak && race.StreakRaceIndex >= event->RaceCount - 1;
    s.Failed = race.PlayerLost != 0;
    s.Perfect = race.PerfectRace != 0;
    s.Replaying = race.ReplayPlayback != 0;
    return s;
}

const char* ResultMovieName(const SRaceSession& session, const SEndRaceSituation& s, int32_t place)
{
    if (s.Replaying)
        return nullptr;
    const bool standard = (session.RaceType & RACE_STANDARD) != 0;
    if ((standard && session.SingleRace) || session.Online)
    {
        // A race that counts as both perfect and lost does not get the perfect movie.
        if (s.Perfect && !s.Failed)
            return "01_Perfect_Race.bik";
        // A race type outside RACE_STANDARD gets this far only when online, where anything but
        // first place is a fail. A standard race goes on to the finished movie whatever its place.
        if (!standard && place > 1)
            return "04_Fail.bik";
        return "02_Finished.bik";
    }
    if (standard && session.Event)
    {
        if (s.Failed)
            return "04_Fail.bik";
        return s.Perfect ? "01_Perfect_Race.bik" : "03_Cleared.bik";
    }
    // What is left, such as an offline time trial, has no movie and the page appears at once.
    return nullptr;
}

SEndRaceMenu::SEndRaceMenu()
{
    InitBase();
}

SEndRaceMenu::~SEndRaceMenu()
{
    // The in-race menu may end with the page still up.
    CloseResultMovie();
    FreePhotos();
}

// Pointers already set are kept and found ones are remembered, so the lookups run only until they
// succeed. Enter and Update do nothing with the page's content unless data, race and owner are all
// there.
bool SEndRaceMenu::Bind()
{
    if (!data)
        data = FindPageGameData();
    if (!race)
        race = dynamic_cast<CGameControl*>(GetKernel()->FindEntity(ENTITY_KEY_GAMECONTROL));
    return data && race && owner;
}

void SEndRaceMenu::Enter(int32_t mode)
{
    // The page belongs to the in-race menu that made it, even while a front
    // end is registered too.
    CMenuControl* madeBy = owner;
    InitBase();
    if (madeBy)
        owner = madeBy;
    tabName = FindPageText("TAB_ENDRACE");
    // Mode 0 stops after the base reset and the tab name; no items are built and loaded is not set
    // here.
    if (mode == 0 || !Bind())
        return;
    situation = EndRaceSituation(*data, *race);
    standingsBuilt = false;
    standingRows = 0;

    BuildButtons();
    // The result table of the race type; the other types' tables are not
    // on this page yet.
    firstResult = itemCount;
    const int32_t type = data->Session.RaceType;
    // The last race of a streak shows the streak table in place of the standings. Time trial and
    // helicopter are tested before it below, so those types keep their own panel even as a
    // streak's last race.
    const bool noStandings =
        (type & (RACE_TIMETRIAL | RACE_SLALOM | RACE_CHECKPOINT | RACE_HELICOPTER)) || situation.LastRace;
    streakBuilt = false;
    streakRows = 0;
    if (type & RACE_TIMETRIAL)
        BuildTimeTrialTable(*this, *data, *race);
    else if (type & RACE_HELICOPTER)
        BuildHelicopterPanel(*this, *data, *race);
    else if (situation.LastRace)
    {
        static const struct
        {
            const char* Id;
            float X;
        } STREAK_HEADINGS[] = {
            {"STREAK_TRACK", 644.0f}, {"STREAK_POSITION", 950.0f}, {"STREAK_TIME", 1122.0f}};
        for (const auto& h : STREAK_HEADINGS)
            if (SMenuItem* item = AppendItem())
                MakePageText(*item, h.X, 191.0f, 0.0f, 0.0f, FindPageText(h.Id));
        // Moves the bookmark past the headings, so that firstResult names the first item
        // BuildStreakTable adds.
        firstResult = itemCount;
        BuildStreakTable(*this, *data);
    }
    else if (!noStandings)
        BuildStandingsTable(*this, *data, *race);
    firstHeader = itemCount;
    BuildResultHeader(*this, *data);
    for (const auto& at : ORNAMENTS)
        MakePagePicture(*AppendItem(), at[0], at[1], 0.0f, 0.0f, owner->sprites.cornerOrnamentSprite);
    AddRaceBanner(*this, data->Session, raceNameRecord, raceNameText, sizeof raceNameText);
    firstObjective = itemCount;
    if (data->Session.Event && !situation.Online)
        AddObjectivesPanel(*this, data->Session, objectives,
                           EndRaceObjectivesLayout((type & (RACE_SLALOM | RACE_CHECKPOINT)) ? 318.0f : 0.0f));
    firstTile = itemCount;
    AddStatTiles(*this, *data);
    firstChat = itemCount;
    firstRank = itemCount;
    rankItem = -1;
    // Only a time trial outside an event has the rank line; elsewhere rankItem stays -1 and
    // RevealRank returns at once.
    if (!data->Session.Event && (type & RACE_TIMETRIAL))
        BuildRankPair();
    StartResultMovie();

    // A lost race outside a streak puts the focus on the first button. A lost streak race keeps it
    // on the second, which then reads TRYAGAIN.
    focusedItem = firstButton + ((situation.Failed && !situation.Streak) ? BUTTON_FIRST : BUTTON_CONTINUE);
    pendingAction = PENDING_RESTART;
    alpha = 0.0f;
    transitionTime = 0.0f;
    loaded = true;
    poppingIn = true;
    leaving = false;
}

// Appends two hidden items that share one record, so a single write to rankText changes both.
// rankItem is set last: if the second item cannot be appended it stays -1 and the pair is never
// revealed.
void SEndRaceMenu::BuildRankPair()
{
    rankText[0] = '\0';
    rankRecord = {rankText, g_InterfaceFonts[FONT_PROXIMATHIN], 1, 0.6f, 1.0f};
    SMenuItem* first = AppendItem();
    SMenuItem* second = AppendItem();
    if (!second)
        return;
    for (SMenuItem* item : {first, second})
    {
        MakePageText(*item, 710.0f, 605.0f, 540.0f, 36.0f, &rankRecord);
        item->wrapText = true;
        item->visible = false;
    }
    rankItem = int32_t(first - items);
}

// Runs every frame and shows the pair as soon as the session holds a rank of 0 or more, so a rank
// that arrives late still gets its full animation.
void SEndRaceMenu::RevealRank(float dt)
{
    const SRaceSession& session = data->Session;
    if (rankItem < 0 || session.LeaderboardRank < 0)
        return;
    const int32_t rank = session.LeaderboardRank, previous = session.PreviousRank;
    // A previous rank of 0 never counts as worse. An unchanged rank does: 12 after 12 takes the
    // first colour.
    const bool worse = previous != 0 && rank >= previous;
    const uint32_t colour = worse ? 0xFF803400u : 0xFF008000u;
    // The value from before this frame's step is used, and it drives both opacity and offset. At t
    // = 0.5 the copies sit 25 above and 25 below y 16; at t = 1 both are on it.
    const float t = animTime;
    for (int32_t k = 0; k < 2; ++k)
    {
        SMenuItem& item = items[rankItem + k];
        item.visible = true;
        // Bytes become fractions: 0x80 in the red place gives 128 / 255, about 0.5.
        item.textColour[0] = float((colour >> 16) & 0xFF) / 255.0f;
        item.textColour[1] = float((colour >> 8) & 0xFF) / 255.0f;
        item.textColour[2] = float(colour & 0xFF) / 255.0f;
        item.textColour[3] = t;
        // The two copies slide into one line from above and below.
        PlacePageItem(item, 668.0f, 16.0f + (k ? 50.0f : -50.0f) * (1.0f - t), 540.0f, 36.0f);
        item.textBlend = 0;
        item.clip = true;
        item.clipRect[0] = 610.0f;
        item.clipRect[1] = 16.0f;
        item.clipRect[2] = 600.0f;
        item.clipRect[3] = 30.0f;
    }
    std::snprintf(rankText, sizeof rankText, "%s #%i", PageTextOf("ONLINE_RANK"), rank);
    // Full after half a unit of dt, and held at 1 so the copies do not slide past each other.
    animTime = std::min(animTime + 2.0f * dt, 1.0f);
}

// Appends all four buttons even when some are hidden, because HandleButtons finds them by
// position. The situation decides only label and visibility, so Enter has to work it out
// beforehand.
void SEndRaceMenu::BuildButtons()
{
    const SEndRaceSituation& s = situation;
    const SMenuSprites& sprites = owner->sprites;
    const int32_t type = data->Session.RaceType;
    firstButton = itemCount;
    struct SButton
    {
        float X, Y, W, H;
        HGE_Animation* Sprite;
        float LabelX;
        const char* Label;
        int32_t Sound;
        bool Visible;
    };
    // Three cases differ. A lost streak race reads QUITEVENT and TRYAGAIN without a replay, a won
    // one with races to come reads RESTART and NEXTRACE, and the last race or a single one ends
    // with OK. Online the first label is CHAT.
    const char* first = s.Online ? "CHAT" : (s.Streak && s.Failed) ? "QUITEVENT" : "RESTART";
    const char* second = (s.Streak && s.Failed)                   ? "TRYAGAIN"
                         : (s.Streak && !s.Failed && !s.LastRace) ? "NEXTRACE"
                                                                  : "OK";
    const bool replay = !s.Online && !(type & (RACE_HELICOPTER | RACE_LICENSE)) && !(s.Streak && s.Failed);
    const SButton buttons[4] = {
        {0.0f, 669.0f, 240.0f, 36.0f, sprites.raceWideButtonSprite, 56.0f, first, SOUND_BACK, true},
        {1052.0f, 669.0f, 230.0f, 36.0f, sprites.raceRightButtonSprite, 0.0f, second, -1, true},
        {804.0f, 669.0f, 230.0f, 36.0f, sprites.raceRightButtonSprite, -62.0f, "VIEWREPLAY", -1, replay},
        {0.0f, 13.0f, 140.0f, 36.0f, sprites.raceSmallButtonSprite, 56.0f, "QUITEVENT", SOUND_BACK,
         s.Streak && !s.Failed && !s.LastRace},
    };
    for (const SButton& b : buttons)
    {
        SMenuItem* item = AppendItem();
        if (!item)
            return;
        MakePageButton(*item, b.X, b.Y, b.W, b.H, b.Sprite, b.Sound);
        item->text = FindPageText(b.Label);
        item->textOffsetX = b.LabelX;
        item->visible = b.Visible;
    }
}

// Each missing piece (no movie for the situation, no path, no renderer, a path too long for the
// buffer) returns with the playing flags untouched, so the page goes on without a movie.
void SEndRaceMenu::StartResultMovie()
{
    const char* name = ResultMovieName(data->Session, situation, race->PlayerPosition);
    const char* graphics = GetKernel()->GetPath("PATH_GRAPHICS");
    VELMOR::CRender* render = FindRender();
    if (!name || !graphics || !render)
        return;
    char path[512];
    if (std::snprintf(path, sizeof path, "%s\\Movies\\%s", graphics, name) >= int(sizeof path))
        return;
    VELMOR::SVideo* video = render->OpenVideo(path, MOVIE_KEY, 1.0f);
    if (!video)
        return; // a movie that cannot be opened is skipped
    video->X = 0.0f;
    video->Y = MOVIE_Y;
    video->Loops = 0;
    VELMOR::ResumeVideo(video);
    resultMovie = video;
    // The owner gets its own copy of the flag; ResultMovieRunning and Unload have to clear both.
    resultMoviePlaying = true;
    owner->resultMoviePlaying = true;
}

// A query with a side effect: the first call after the movie ends clears the flag here and on the
// owner. The video itself stays open until CloseResultMovie.
bool SEndRaceMenu::ResultMovieRunning()
{
    if (!resultMoviePlaying)
        return false;
    // A movie the renderer closed, could not decode or played out is over:
    // a truncated file must not hold the page.
    if (resultMovie && resultMovie->Movie && !resultMovie->Finished)
        return true;
    resultMoviePlaying = false;
    if (owner)
        owner->resultMoviePlaying = false;
    return false;
}

// The pointer is dropped even when there is no renderer to close it, so the destructor may call
// this again after Unload.
void SEndRaceMenu::CloseResultMovie()
{
    if (resultMovie)
        if (VELMOR::CRender* render = FindRender())
            render->CloseVideo(resultMovie);
    resultMovie = nullptr;
    resultMoviePlaying = false;
}

void SEndRaceMenu::Update(float dt, bool)
{
    if (!loaded || !Bind())
        return;
    // While the movie plays neither the fade nor the buttons advance, so the page starts its
    // pop-in only afterwards.
    if (ResultMovieRunning())
        return;
    situation = EndRaceSituation(*data, *race);
    // Pop-in is tested before leaving. Buttons already work during it, but a click made then
    // starts the fade-out only once the page has fully appeared.
    if (poppingIn)
    {
        transitionTime += dt;
        if (transitionTime >= MENU_TRANSITION_TIME)
        {
            transitionTime = MENU_TRANSITION_TIME;
            poppingIn = false;
        }
        alpha = 4.0f * transitionTime;
    }
    else if (leaving)
    {
        transitionTime -= dt;
        // dt may carry the time below zero, so it is clamped before it becomes opacity and master
        // volume.
        alpha = 4.0f * std::max(transitionTime, 0.0f);
        SetMasterVolume(alpha);
        if (transitionTime <= 0.0f)
            FinishLeave();
        // Buttons and tables are not stepped while leaving, so a second click cannot replace the
        // pending action.
        return;
    }
    RevealRank(dt);
    HandleButtons();
    UpdateStandingsTable(*this, *data, *race, dt);
    UpdateStreakTable(*this, *data, *race, dt);
    UpdateResultHeader(*this, *data, *race);
}

void SEndRaceMenu::HandleButtons()
{
    SMenuItem* buttons = &items[firstButton];
    // Clears both flags of a button that was hit, so one click acts once. The else-if chain below
    // takes one button a frame, in enum order.
    auto take = [&](int32_t which)
    {
        SMenuItem& b = buttons[which];
        if (!b.clicked && !b.pressed)
            return false;
        b.clicked = false;
        b.pressed = false;
        return true;
    };
    if (take(BUTTON_FIRST))
    {
        // The chat panel comes with online play.
        if (!situation.Online)
        {
            leaving = true;
            pendingAction = PENDING_RESTART;
        }
        else
            pendingAction = PENDING_RESTART;
    }
    else if (take(BUTTON_CONTINUE))
    {
        leaving = true;
        pendingAction = PENDING_CONTINUE;
    }
    else if (take(BUTTON_REPLAY))
    {
        leaving = true;
        pendingAction = PENDING_REPLAY;
        if (owner->replayMenu)
            PushPage(owner, owner->replayMenu, 1);
    }
    else if (take(BUTTON_QUIT))
        ShowMessageBox(owner, "MSGBOX_TITLE_QUIT", "MSGBOX_BODY_QUIT", BOX_OKCANCEL, nullptr,
                       QuitRaceCallback, this, false);
}

// The race is reset on the spot only when StepIndex is 1, and the playback and request flags are
// then cleared. Otherwise a request flag is left on the race.
void SEndRaceMenu::Restart()
{
    if (GetKernel()->StepIndex == 1)
    {
        ResetTheRace(false, true);
        race->ReplayPlayback = 0;
        race->RestartRequested = 0;
    }
    else
        race->RestartRequested = 1;
}

void SEndRaceMenu::ResetTheRace(bool forReplay, bool restart)
{
    race->ResetRace(forReplay, restart);
}

// Runs once the fade-out reaches zero. The page is unloaded first, which closes the movie and
// frees the photo sprites before the race is reset or left. pendingAction, situation, data and
// race survive Unload, and the switch relies on that.
void SEndRaceMenu::FinishLeave()
{
    transitionTime = 0.0f;
    leaving = false;
    alpha = 0.0f;
    FadeMainView();
    Unload();
    switch (pendingAction)
    {
    case PENDING_RESTART:
        data->Session.Restarted = true;
        Restart();
        break;
    case PENDING_REPLAY:
        // The same choice as in Restart: reset now, or leave a request on the race.
        if (GetKernel()->StepIndex == 1)
        {
            ResetTheRace(true, false);
            race->ReplayPlayback = 1;
            race->ReplayRequested = 0;
        }
        else
            race->ReplayRequested = 1;
        break;
    case PENDING_CONTINUE:
        // Trying a lost streak race again leaves StreakRaceIndex alone, so the same race is
        // repeated.
        if (situation.Streak && situation.Failed)
        {
            Restart();
            break;
        }
        if (situation.Streak)
        {
            const SEventInfo* event = EventOf(data->Session);
            race->StreakRaceIndex += 1;
            // The index has already moved on. With 5 races, going from 3 to 4 leaves a race to
            // run, while 4 to 5 does not.
            owner->nextRace = event && race->StreakRaceIndex < event->RaceCount;
        }
        owner->raceRequested = true;
        race->Exit();
        break;
    case PENDING_QUIT:
        owner->raceRequested = true;
        race->Exit();
        break;
    default:
        break;
    }
}

// The destructor repeats the movie and photo steps harmlessly, but the slot swap below is not
// repeatable: a second Unload would swap it back.
void SEndRaceMenu::Unload()
{
    // The cell records live in the page; only the movie is given back.
    standingsBuilt = false;
    streakBuilt = false;
    loaded = false;
    if (owner)
        owner->activeSlot = 1 - owner->activeSlot;
    CloseResultMovie();
    FreePhotos();
    if (owner)
        owner->resultMoviePlaying = false;
}

void SEndRaceMenu::FreePhotos()
{
    // The loop takes each pointer by reference, so the array itself is nulled and a later call
    // finds nothing to delete.
    for (HGE_Animation*& sprite : photoSprites)
    {
        if (sprite)
            sprite->Delete(); // the screenshot stays the renderer's
        sprite = nullptr;
    }
}

void QuitRaceCallback(int32_t button, void* page)
{
    auto* menu = static_cast<SEndRaceMenu*>(page);
    if (button != 0 || !menu)
        return;
    // Starts the same fade-out as the buttons, and overrides whatever action was pending.
    menu->leaving = true;
    menu->pendingAction = PENDING_QUIT;
}
