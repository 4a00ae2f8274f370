#pragma once
#include <cstddef>
#include <cstdint>

#include "game/data/StringTable.h"

class CGameControl;
class CGameData;
struct SEndRaceMenu;

// The result tables of the end-of-race page.

// Qualifying count of the player's row colour: rows below it are green.
int32_t StandingsQualifyingCount(const CGameData& data, bool failed);

// Appends the standings rows (plates and hidden cells) for the race type:
// 16 rows, 2 for ONEONONE; records the finished count of the results order.
void BuildStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race);
// One step of the table: the rows slide in, the finished ones are filled.
void UpdateStandingsTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt);

struct SMenuPage;
struct SRaceSession;

// The race type's banner text id ("RACETYPE_STANDARD" ..), null for the
// credits run or a type without one.
const char* RaceTypeBannerId(int32_t raceType);

// The banner and the current race's name of the end-of-race page; the
// name goes into the caller's record (empty without a race).
void AddRaceBanner(SMenuPage& page, const SRaceSession& session, SStringEntry& nameRecord, char* nameBuffer,
                   size_t nameSize);

// The career objectives panel, shared by the end-of-race and pause pages:
// the records live with the calling page.
struct SObjectiveTexts
{
    SStringEntry Title{}, Primary{}, Secondary{};
    char TitleText[64] = {};
    char PrimaryText[256] = {};
    char SecondaryText[256] = {};
};
struct SObjectivesLayout
{
    float IconX, IconY; // the first objective's icon; the rest follow it
    bool Title;         // the event's name, right aligned at TitleX, TitleY
    float TitleX, TitleY;
    float SecondDoneHeight; // the box of the second "EVENTCOMPLETED" text
};
// The end-of-race page's panel, shifted right by x.
SObjectivesLayout EndRaceObjectivesLayout(float x);
// Appends the panel for the session's event; nothing without an event.
void AddObjectivesPanel(SMenuPage& page, const SRaceSession& session, SObjectiveTexts& texts,
                        const SObjectivesLayout& layout);

// A time against a reference as the time-trial cells show it: the sign
// (-1 faster, 0 equal, 1 slower to the hundredth; a missing reference, 0,
// counts as faster) and the text "+ mm:ss.hh" or "-  mm:ss.hh" of the
// difference. Returns the sign.
int32_t FormatTimeDifference(char* out, size_t size, float time, float reference);
// The verdict sprite's frame of a sign: 0 slower, 1 faster, 2 equal.
int32_t TimeVerdictFrame(int32_t sign);
// Rows of the time-trial table: one per sector (the last one too on a
// closed circuit), 0 to 16 whatever the race data says.
int32_t TimeTrialRows(int32_t sectors, bool closedCircuit);
// Appends the time-trial headings and table, filled once.
void BuildTimeTrialTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race);

// The result header: the player's place, times and verdict by race type.
void BuildResultHeader(SEndRaceMenu& page, const CGameData& data);
void UpdateResultHeader(SEndRaceMenu& page, const CGameData& data, const CGameControl& race);
// What the player's time is measured against: the event's target time, or
// the class best as it was before this finish.
float ResultReferenceTime(const CGameData& data, const CGameControl& race);

// The streak event's table on its last race: a row per race of the event
// (at most 16) and the total, sliding in and filled as the page steps.
void BuildStreakTable(SEndRaceMenu& page, const CGameData& data);
void UpdateStreakTable(SEndRaceMenu& page, const CGameData& data, const CGameControl& race, float dt);
// "1st", "2nd", "3rd", else "<n>th" of a 0-based place.
void FormatPlace(char* out, size_t size, int32_t place);

// Points of a helicopter photo's style bits as the results list them: 100
// times the multiplier a bit, 50 times it for the tenth.
int32_t PhotoBonusPoints(uint32_t styleBits, float multiplier);
// The helicopter photo panel; adds the photos' points to the session (its
// experience in an online event, else its money), once per Enter.
void BuildHelicopterPanel(SEndRaceMenu& page, CGameData& data, const CGameControl& race);
