#pragma once
#include <cstddef>
#include <cstdint>

#include "game/data/StringTable.h"
#include "game/menu/MenuPage.h"

class CGameData;
struct SRaceInfo;

constexpr int32_t LEADERBOARD_ROWS = 10;
constexpr int32_t LEADERBOARD_TEXT_ROWS = 16; // rows of each text bank
constexpr int32_t LEADERBOARD_TABS = 6;       // Global, then classes 1 to 5
constexpr int32_t LEADERBOARD_SELECTORS = 9;
constexpr int32_t LEADERBOARD_SPRITES = 13;
constexpr size_t LEADERBOARD_TEXT_SIZE = 128;
// A download whose completion never comes ends empty after this long.
constexpr float LEADERBOARD_DOWNLOAD_LIMIT = 10.0f;
constexpr float LEADERBOARD_REQUEST_DELAY = 0.5f;

// The choice of board kept for the whole run of the program.
struct SLeaderboardSelection
{
    int32_t City = 5;
    int32_t RacePosition = 0;
    int32_t CarClass = 0;
};
SLeaderboardSelection& LeaderboardSelection();

// Text banks of the rows, by column.
enum ELeaderboardBank : int32_t
{
    BANK_RANK,
    BANK_NAME,
    BANK_CAR,
    BANK_SCORE,
    LEADERBOARD_BANKS,
};

// "%.2d:%.2d.%.2d" of a time in milliseconds: minutes, seconds and the
// truncated hundredths; from an hour on 59:59.99.
void FormatLeaderboardTime(char* out, size_t size, int32_t milliseconds);

// The store's boards: "Global" (points) and a time board per car class and
// time-trial race. Six tabs choose the kind, two selectors the city and the
// race, two choices the ten best or the places around the player; ten rows
// show the download. The current tab is pageSelection; the request delay
// animTime2.
struct SLeaderboardsMenu : SMenuPage
{
    SLeaderboardsMenu();
    ~SLeaderboardsMenu() override;
    void Update(float dt, bool focused) override;
    void Unload() override;
    void Enter(int32_t mode) override;

    HTEXTURE optionsTexture = 0;
    HGE_Animation* sprites[LEADERBOARD_SPRITES] = {};
    bool topPlayers = true;
    char rowTexts[LEADERBOARD_BANKS][LEADERBOARD_TEXT_ROWS][LEADERBOARD_TEXT_SIZE] = {};
    SStringEntry rowRecords[LEADERBOARD_BANKS][LEADERBOARD_TEXT_ROWS] = {};
    char cityText[LEADERBOARD_TEXT_SIZE] = {};
    SStringEntry cityRecord = {};
    char raceText[LEADERBOARD_TEXT_SIZE] = {};
    SStringEntry raceRecord = {};
    // Item bookmarks Enter records.
    int32_t headerItem = 0;   // the four column headers, then the table heading
    int32_t selectorItem = 0; // city label, box, name, left, right; race box, name, left, right
    int32_t topItem = 0;      // top players; around me follows
    int32_t tabPanelItem = 0; // panel, highlight, then the six tabs
    float leaveTime = 0.0f;
    float downloadAge = 0.0f; // seconds the current download has waited

    // The race the class boards use: the selected position among the
    // selected city's unlocked time-trial races; null when there is none.
    static const SRaceInfo* SelectedRace(const CGameData& data);

private:
    void LoadSprites();
    void FreeSprites();
    void Build();
    void RequestBoard(CGameData& data);
    void StepCity(const CGameData& data, int32_t direction);
    void HandleInput(CGameData& data, bool focused);
    void HandleTabs(CGameData& data);
    void ShowSelectors(const CGameData& data);
    void ShowRows(const CGameData& data);
    void ShowLoadingBox();
};
