#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"
#include "game/data/RaceType.h"

// The records the catalogue reads from the definition scripts. Fixed-size
// plain structures: texts are NUL-terminated one-byte code-page strings cut
// to their field. A field the scripts leave out and that has no default of
// its own reads as zero (or empty).

// Career objectives, as the events' PrimaryObjType / SecondaryObjType
// keywords name them. 26 has no keyword.
enum EObjectiveType : int32_t
{
    OBJ_CLEAR = 0,
    OBJ_RANK = 1,
    OBJ_BEATRECORD = 2,
    OBJ_STREAKRANK = 3,
    OBJ_SURVIVE = 4,
    OBJ_DRIFTS = 5,
    OBJ_DRIFTSPERLAP = 6,
    OBJ_PERFECTDRIFTS = 7,
    OBJ_LEADINGTIME = 8,
    OBJ_NOCOLLISION = 9,
    OBJ_PERFECTLAP = 10,
    OBJ_PERFECTRACE = 11,
    OBJ_SLIPSTREAMING = 12,
    OBJ_DOUBLEOVERTAKES = 13,
    OBJ_CLASS = 14,
    OBJ_CONESTIRES = 15,
    OBJ_FIRSTPLACE = 16,
    OBJ_NOOVERTAKE = 17,
    OBJ_BEATEACHSECTION = 18,
    OBJ_COMBINEDTIME = 19,
    OBJ_PERFECTDRIFTEACHRACE = 20,
    OBJ_COUNTDOWN = 21,
    OBJ_REVERSELASTCHECKPOINT = 22,
    OBJ_OBSTACLESTREAK = 23,
    OBJ_FAILEDOBSTACLES = 24,
    OBJ_NOCHALLENGERCOLLISION = 25,
    OBJ_NOREDZONE = 27,
    OBJ_REDZONESTAY = 28,
    OBJ_LASTPOSITIONOVERTAKE = 29,
    OBJ_STOPINTARGETZONE = 30,
    OBJ_USECAR = 31,
    OBJ_STILLPERFORM = 32,
};

constexpr int32_t CAR_CLASS_COUNT = 5;
constexpr int32_t CAR_LIVERY_MAX = 8;
constexpr int32_t EVENT_RACE_MAX = 8;
constexpr int32_t EVENT_PLACE_MAX = 5;
constexpr int32_t EVENT_SECTION_MAX = 18;
constexpr int32_t GROUP_EVENT_MAX = 32;
constexpr int32_t DRIVER_FAV_CAR_MAX = 4;

// One per script of the Tracks folder.
struct STrackInfo
{
    char CityName[64]; // localised
    char CityIconName[64];
    int32_t CityIndex;
    int32_t DefaultReverb;
};

// One per city index, made by the first track of that city.
struct SCityInfo
{
    STrackInfo* FirstTrack;    // the track that made the city
    CSortedMap ArcadeRaces;    // ArcadeIndex -> SRaceInfo (views)
    CSortedMap TimeTrialRaces; // TimeTrialIndex -> SRaceInfo (views)
    int32_t Dlc;               // of the first track's script
};

// One per car script of the Cars folder.
struct SCarInfo
{
    char FileName[128]; // the script's file name with extension
    char CarName[64];
    char BrandName[64];
    char MiniatureName[64];
    int32_t Class; // 0 to 4 (the scripts count 1 to 5)
    int32_t Index; // the car's number across the game and the profile
    int32_t Performance[5];
    float WeightedSpecs;
    bool BaseCar;         // in every new garage
    int32_t Price;        // -1: never for sale
    int32_t TextureCount; // liveries, at most CAR_LIVERY_MAX
    int32_t TopSpeed;
    int32_t Year;
    int32_t EngineSize;
    int32_t GearCount;
    float Acceleration;
    int32_t Weight;
    bool CpuSelectable; // computer drivers may take it
    int32_t FirstColor[CAR_LIVERY_MAX];
    int32_t SecondColor[CAR_LIVERY_MAX];
    bool BaseLivery[CAR_LIVERY_MAX]; // owned with the car
    int32_t Dlc;
};

// One per script of the Races folder.
struct SRaceInfo
{
    uint32_t Id;       // HashName of the upper-cased file name without extension
    STrackInfo* Track; // null when no track matches
    int32_t RaceType;  // ERaceType
    int32_t ArcadeIndex;
    char FileName[128];      // with extension
    char RaceName[128];      // localised
    char ShortRaceName[128]; // localised
    char MiniatureName[64];
    char MiniatureOverlay[64];
    char LoadingString[64]; // loading picture
    char SkyTexture[64];
    float LapLengthKm;
    int32_t Dlc;
    int32_t DayTime;
    int32_t Weather;
    int32_t Laps;
    int32_t Drivers;
    int32_t Sections;
    int32_t Obstacles; // slalom races only
    int32_t ForceRacingLine;
    int32_t Flags; // RACE_FLAG_*
    float RollingStartDistance;
    float MaxWeatherIntensity;
    float MinWeatherIntensity;
    float ShadowAttenuator;
    float GlowReflection;
    float WetReflectionColorAttenuator;
    float WetSpecularPower;
    float WetReflectionOpacity;
    bool BaseTrack;
    bool MultiplayerEnabled;
};

constexpr int32_t RACE_FLAG_NO_EDGE_COLLISIONS = 1;
constexpr int32_t RACE_FLAG_FORCE_ROLLING_START = 2;

// One per script of the Events folder (a career event).
struct SEventInfo
{
    int32_t RaceCount;                // at most EVENT_RACE_MAX
    int32_t EventType;                // ERaceType, never RACE_CREDITS
    SRaceInfo* Races[EVENT_RACE_MAX]; // null where the race file matches nothing
    char EventName[64];               // localised
    char MiniatureName[64];
    char MiniatureOverlay[64];
    char VideoName[64];
    char GeneralDescription[512];                            // localised
    int32_t InterestingPlaceCount;                           // at most EVENT_PLACE_MAX
    char InterestingPlaceDescriptions[EVENT_PLACE_MAX][512]; // localised
    bool BaseEvent;
    bool MasterEvent;
    bool SpecialEvent;
    int32_t ObjectiveTypes[2];      // EObjectiveType: primary, secondary
    int32_t ObjectiveConditions[2]; // judged by the race
    int32_t MoneyPrizes[2];
    int32_t CarPrizes[2];                  // car Index, -1 none
    int32_t LiveryPrizes[2];               // -1 none
    char PrimaryObjDescription[256];       // localised
    char SecondaryObjDescription[256];     // localised
    float SectionTimes[EVENT_SECTION_MAX]; // time trials only
    int32_t EventsToUnlock;
    int32_t SecondaryRequiredToUnlock;
    float TargetTime;             // target (time trial, licence) or starting time (slalom, checkpoint)
    int32_t OpponentCarIndex;     // one-on-one only
    int32_t OpponentIndex;        // one-on-one only
    int32_t CarRestriction;       // 0 none, 1 to 5 a class, below 0 minus a car Index
    uint32_t ArcadeTrackToUnlock; // race id, 0 none
    uint32_t Id;
};

// One per script of the Groups folder (a career group of events).
struct SGroupInfo
{
    char GroupIconBig[64];
    char GroupIconSmall[64];
    char GroupName[64]; // localised
    int32_t EventColor;
    int32_t EventCount; // at most GROUP_EVENT_MAX
    uint32_t EventIds[GROUP_EVENT_MAX];
    bool BaseGroup;
    int32_t GroupIndex;
    int32_t CompletionBonus;
};

// One per script of the Cards folder (an online challenge card).
struct SCardInfo
{
    int32_t Level;
    SEventInfo* Event; // null when the event file matches nothing
    int32_t PlayersMin;
    int32_t PlayersMax;
    int32_t Handicaps;
    int32_t ExperiencePrize;
    int32_t MoneyPrize;
    int32_t LiveryPrize;          // -1 none
    int32_t CarPrize;             // car Index, -1 none
    uint32_t ArcadeTrackToUnlock; // race id, 0 none
    uint32_t Id;
    char MiniatureName[64];
    char CardName[128];    // localised
    char Description[512]; // localised
    int32_t Dlc;
};

// A computer driver of Drivers.def: the favourite drivers come first.
struct SDriverInfo
{
    char Name[64];
    int32_t CpuLevel;                    // -1 none
    int32_t FavCarCount;                 // how many of FavCars are 0 or more
    int32_t FavCars[DRIVER_FAV_CAR_MAX]; // car Index, -1 where not given
    int32_t FavLiveries[DRIVER_FAV_CAR_MAX];
    bool Taken; // used in the current race
};

// An achievement of Achievements.def.
struct SAchievementInfo
{
    char Name[64];         // localised
    char Description[128]; // localised
    bool Online;
    int32_t ID;
    int32_t ExperiencePrize;
};
