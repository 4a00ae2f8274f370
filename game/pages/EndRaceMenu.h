#pragma once
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"
#include "game/pages/ResultTables.h"

class CGameControl;
class CGameData;
struct SEventInfo;
struct SRaceSession;

namespace VELMOR
{
struct SVideo;
}

// What the end-of-race page does once its leave animation has ended.
enum EPendingAction : int32_t
{
    PENDING_RESTART = 0,
    PENDING_REPLAY = 1,
    PENDING_CONTINUE = 2,
    PENDING_QUIT = 3,
};

constexpr int32_t ENDRACE_ROWS = 16;       // standings rows: y 216 + 24 i up to 599
constexpr int32_t ENDRACE_CELLS = 4;       // place, driver, car, time
constexpr int32_t ENDRACE_CELL_SIZE = 128; // bytes of a cell's text

// The situation the page is built and stepped for, worked out from the
// session and the race at every Enter and Update.
struct SEndRaceSituation
{
    bool Online = false;
    bool Streak = false; // a streak event
    bool LastRace = false;
    bool Failed = false;
    bool Perfect = false;
    bool Replaying = false;
};
SEndRaceSituation EndRaceSituation(const CGameData& data, const CGameControl& race);

// The result movie's file below "<PATH_GRAPHICS>\Movies\", or null for none.
// place is the player's current place (1 first).
const char* ResultMovieName(const SRaceSession& session, const SEndRaceSituation& s, int32_t place);

// The results page of the in-race menu: result table, buttons on (restart,
// continue, replay, quit the event) and a result movie.
struct SEndRaceMenu : SMenuPage
{
    SEndRaceMenu();
    ~SEndRaceMenu() override;

    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    // The session and race the page reads; found through the kernel when
    // not set (tests set both).
    CGameData* data = nullptr;
    CGameControl* race = nullptr;

    SEndRaceSituation situation;
    bool resultMoviePlaying = false;
    VELMOR::SVideo* resultMovie = nullptr;

    // Item bookmarks recorded while Enter builds.
    int32_t firstButton = 0;
    int32_t firstResult = 0;
    int32_t firstHeader = 0;
    int32_t firstObjective = 0;
    int32_t firstChat = 0;
    int32_t firstRank = 0;

    // The standings table: rows built, the race's order count and the cars
    // finished when the page was entered; the page's own cell records.
    int32_t standingRows = 0;
    int32_t finishedCount = 0;
    bool standingsBuilt = false;
    SStringEntry cells[ENDRACE_ROWS][ENDRACE_CELLS] = {};
    char cellText[ENDRACE_ROWS][ENDRACE_CELLS][ENDRACE_CELL_SIZE] = {};
    // The result header's items (-1 where the race type has none) and its
    // two text records.
    int32_t headerPlate = -1, headerDigit = -1, headerSuffix = -1;
    int32_t headerA = -1, headerB = -1, headerVerdict = -1;
    SStringEntry headerRecords[2] = {};
    char headerText[2][ENDRACE_CELL_SIZE] = {};
    // The streak table's rows (the last race of a streak event) and total.
    int32_t streakRows = 0;
    bool streakBuilt = false;
    SStringEntry streakTotal = {};
    char streakTotalText[ENDRACE_CELL_SIZE] = {};
    // The helicopter race's photo panel: the page's sprites over the
    // renderer's screenshots, and each photo's title, bonus lines and total.
    HGE_Animation* photoSprites[3] = {};
    SStringEntry photoRecords[3][12] = {}; // title, ten bonus values, total
    char photoText[3][12][32] = {};
    // The online rank pair after a time trial without event: one record for
    // both copies, -1 when the page has none.
    int32_t rankItem = -1;
    SStringEntry rankRecord = {};
    char rankText[ENDRACE_CELL_SIZE] = {};
    SStringEntry raceNameRecord = {};
    char raceNameText[ENDRACE_CELL_SIZE] = {};
    SObjectiveTexts objectives;
    // The stat tiles' values, one record a grid slot.
    int32_t firstTile = 0;
    SStringEntry tileValues[6] = {};
    char tileText[6][ENDRACE_CELL_SIZE] = {};

protected:
    // The race's reset; a test records it.
    virtual void ResetTheRace(bool forReplay, bool restart);

private:
    bool Bind();
    void BuildButtons();
    void StartResultMovie();
    bool ResultMovieRunning();
    void FinishLeave();
    void Restart();
    void HandleButtons();
    void CloseResultMovie();
    void FreePhotos();
    void BuildRankPair();
    void RevealRank(float dt);
};

// The QUITEVENT box's answer: OK leaves the race, CANCEL does nothing.
void QuitRaceCallback(int32_t button, void* page);
