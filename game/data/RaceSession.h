#pragma once
#include <cstdint>

#include "game/data/RaceType.h"

#include "game/data/CareerAwards.h"
#include "game/data/Profile.h"

struct SRaceInfo;

constexpr int32_t SESSION_FEWEST_DRIFTS_START = 1000;

// What the race counts while it runs, for the end-of-race page.
struct SRaceStatistics
{
    int32_t PerfectDrifts = 0;
    int32_t Drifts = 0;
    int32_t LapDrifts = 0; // in the current lap
    int32_t FewestLapDrifts = SESSION_FEWEST_DRIFTS_START;
    int32_t SlipstreamOvertakes = 0;
    int32_t DoubleOvertakes = 0;
    int32_t BestSlalomStreak = 0;
    int32_t FailedSlalomObstacles = 0;
    float LeadingTime = 0.0f; // seconds
    float BestPerfectDistance = 0.0f;
    float PerfectDistance = 0.0f; // of the perfect run under way
    float GreenTime = 0.0f;       // seconds
};

// The session the front end hands to the race: what is raced and how, and
// what it has earned so far. The values are those of a game data that has
// just been made; the session starts set them as their kind needs.
struct SRaceSession
{
    // The event's progress record as it was when the session started: an
    // objective pays only when it was not done then.
    SEventProgress EventSnapshot;
    SRaceInfo* CurrentRace = nullptr;
    SGarageEntry* SelectedCar = nullptr;    // the player's car
    SEventProgress* CurrentEvent = nullptr; // null for single races
    SEventProgress* UnlockedEvents[SESSION_UNLOCKED_EVENTS_MAX] = {};
    int32_t UnlockedEventCount = 0;
    int32_t CarWon = -1;    // car Index, -1 none
    int32_t LiveryWon = -1; // livery slot, -1 none
    int32_t LiveryCar = 0;  // car Index of the livery won
    int32_t GroupUnlocked = -1;
    int32_t TrackWonCity = -1;       // city index of the arcade race unlocked
    int32_t TrackWonArcade = -1;     // its arcade index
    int32_t SecondarySetMarker = -1; // 0 when the group's secondary objectives are all done
    int32_t Experience = -1;
    int32_t NewOnlineRank = -1;
    int32_t CareerEndState = -1; // 1 just completed, 2 credits under way, 3 credits ended
    int32_t LeaderboardRank = -1;
    int32_t PreviousRank = 0;
    uint32_t CardWon = 0; // card id, 0 none
    bool SingleRace = false;
    bool Online = false;
    bool Event = false; // a career event, or an online race with an event
    bool Restarted = false; // the player restarted the race from a page
    int32_t RaceType = RACE_STANDARD;
    int32_t MoneyWon = 0;
    int32_t ChallengeMoneyWon = 0; // of an online race with an event
    SRaceStatistics Statistics;
    // The career event's label for the tab bar, "Event <number>", set by the
    // event page (SetEventTitle).
    char EventTitle[16] = {};

    // "Event %s" of the number's text, cut to the buffer; null is empty.
    void SetEventTitle(const char* number);
    // The race's counters and both money counters back to their start
    // values (a session start, and each race start that is not a replay).
    void ClearRaceStatistics();
    // Every result back to "nothing won yet".
    void ClearResults();
};
