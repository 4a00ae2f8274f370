#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/kernel/SortedMap.h"

struct SCarInfo;
struct SEventInfo;
struct SGroupInfo;

// Version word of the profile block this program writes.
constexpr uint32_t PROFILE_VERSION = 0x5AFE0030u;
// Catalogue Index of the car a new profile starts with.
constexpr int32_t DEFAULT_CAR_INDEX = 50100;

constexpr uint32_t PROFILE_BLOCK_SIZE = 2908;
constexpr int32_t PROFILE_BINDING_ROWS = 14;
constexpr int32_t PROFILE_SELECTION_RECORDS = 8;
constexpr int32_t PROFILE_LEGACY_SELECTION_RECORDS = 6;
constexpr int32_t PROFILE_GROUP_SCROLLS = 32;
constexpr int32_t PROFILE_TEXT_SIZE = 128;
constexpr int32_t PROFILE_LIVERIES = 8;

// A menu page's remembered choice: one per page mode.
struct SArcadeSelection
{
    int32_t city;       // city index (the catalogue's city map is keyed by index + 1)
    int32_t race;       // position of the race in the city's list
    int32_t racers;     // arcade racers option 0 to 4
    int32_t difficulty; // arcade difficulty 0 to 2
    int32_t carIndex;   // catalogue Index of the chosen car; -1 none
    int32_t carClass;   // car class 0 to 4 of the list shown
};
static_assert(sizeof(SArcadeSelection) == 24);

// One driving binding set: device, kind and code columns indexed by row.
struct SBindingSet
{
    int32_t device[PROFILE_BINDING_ROWS]; // 0 none, 1 keyboard, 2 mouse, 3 joystick
    int32_t kind[PROFILE_BINDING_ROWS];   // 1 key or button, 2 axis, 4 hat direction
    int32_t code[PROFILE_BINDING_ROWS];
};
static_assert(sizeof(SBindingSet) == 168);

// The profile's main block exactly as "profile.dat" stores it: a fixed
// image without pointers, so it is copied whole between file and memory.
struct SProfileBlock
{
    SArcadeSelection legacySelection[PROFILE_LEGACY_SELECTION_RECORDS]; // read only when migrating
    uint32_t version;
    int32_t money;
    int32_t totalMoneyEarned;
    float totalDistance; // km
    int32_t totalPowerDrifts;
    int32_t totalPerfectDrifts;
    int32_t totalSlipstreamOvertakes;
    int32_t totalDoubleOvertakes;
    int32_t onlineCarClass;   // class 0 to 4 of an online arcade race
    int32_t automaticGearbox; // low byte: 1 automatic, 0 manual
    int32_t currentGroup;     // position in the group-progress map
    int32_t garageSortKey;    // the garage list's saved sort key, 0 to 6
    int32_t cardListTopRow;
    int32_t cardListSortColumn;
    int32_t challengeListSortColumn;
    int32_t menuSpare;       // kept for the menu pages
    uint32_t optionWord;     // bit 31 graphics performance, bit 30 miles, bits 0-9 help shown per race type
    int32_t onlineRank;      // 0 to 9
    uint32_t selectedCardId; // current challenge card, 0 none
    int32_t totalArcadeWins;
    // Record counts; always the sizes of the profile's maps.
    int32_t garageCount;
    int32_t groupCount;
    int32_t eventCount;
    int32_t raceCount;
    int32_t pendingLiveryCount;
    int32_t cardCount;
    int32_t achievementCount;
    float effectsVolume; // the effects group plays at this x 0.75
    float musicVolume;
    float boostVolume;   // scales the engine sound
    uint8_t musicSwitch; // race music plays only while set
    char playerName[PROFILE_TEXT_SIZE];
    char quickChat[4][PROFILE_TEXT_SIZE];
    uint8_t cameraOption; // 1 rotating
    uint8_t racingLine;
    uint8_t bendIndicators;
    uint8_t circle;
    uint8_t timeTrialSwitch; // read and cleared by the next time-trial race
    uint8_t reserved910[2];
    int32_t onlineExperience;
    int32_t onlineArcadeWins; // quick-lobby races won (the "online wins")
    int32_t challengesJoined; // online event races as guest
    int32_t challengesWon;
    int32_t challengesHosted;  // online event races as host
    int32_t onlineArcadeRaces; // quick-lobby races launched
    uint8_t reserved936[4];
    SBindingSet bindings[2]; // keyboard set, gamepad set
    char preferredJoystick[256];
    uint8_t extendedView;
    uint8_t windowed; // read before the window exists
    uint8_t reserved1534[2];
    int32_t eventListScroll[PROFILE_GROUP_SCROLLS]; // per career group
    uint8_t reserved1664[1052];
    SArcadeSelection selection[PROFILE_SELECTION_RECORDS]; // one per page mode
};

static_assert(std::endian::native == std::endian::little, "the block is stored in host order");
static_assert(std::is_trivially_copyable_v<SProfileBlock>);
static_assert(sizeof(SProfileBlock) == PROFILE_BLOCK_SIZE);
static_assert(offsetof(SProfileBlock, version) == 144);
static_assert(offsetof(SProfileBlock, money) == 148);
static_assert(offsetof(SProfileBlock, totalMoneyEarned) == 152);
static_assert(offsetof(SProfileBlock, totalDistance) == 156);
static_assert(offsetof(SProfileBlock, totalPowerDrifts) == 160);
static_assert(offsetof(SProfileBlock, totalPerfectDrifts) == 164);
static_assert(offsetof(SProfileBlock, totalSlipstreamOvertakes) == 168);
static_assert(offsetof(SProfileBlock, totalDoubleOvertakes) == 172);
static_assert(offsetof(SProfileBlock, onlineCarClass) == 176);
static_assert(offsetof(SProfileBlock, automaticGearbox) == 180);
static_assert(offsetof(SProfileBlock, currentGroup) == 184);
static_assert(offsetof(SProfileBlock, garageSortKey) == 188);
static_assert(offsetof(SProfileBlock, menuSpare) == 204);
static_assert(offsetof(SProfileBlock, optionWord) == 208);
static_assert(offsetof(SProfileBlock, onlineRank) == 212);
static_assert(offsetof(SProfileBlock, selectedCardId) == 216);
static_assert(offsetof(SProfileBlock, totalArcadeWins) == 220);
static_assert(offsetof(SProfileBlock, garageCount) == 224);
static_assert(offsetof(SProfileBlock, groupCount) == 228);
static_assert(offsetof(SProfileBlock, eventCount) == 232);
static_assert(offsetof(SProfileBlock, raceCount) == 236);
static_assert(offsetof(SProfileBlock, pendingLiveryCount) == 240);
static_assert(offsetof(SProfileBlock, cardCount) == 244);
static_assert(offsetof(SProfileBlock, achievementCount) == 248);
static_assert(offsetof(SProfileBlock, effectsVolume) == 252);
static_assert(offsetof(SProfileBlock, musicVolume) == 256);
static_assert(offsetof(SProfileBlock, boostVolume) == 260);
static_assert(offsetof(SProfileBlock, musicSwitch) == 264);
static_assert(offsetof(SProfileBlock, playerName) == 265);
static_assert(offsetof(SProfileBlock, quickChat) == 393);
static_assert(offsetof(SProfileBlock, quickChat[1]) == 521);
static_assert(offsetof(SProfileBlock, quickChat[3]) == 777);
static_assert(offsetof(SProfileBlock, cameraOption) == 905);
static_assert(offsetof(SProfileBlock, racingLine) == 906);
static_assert(offsetof(SProfileBlock, bendIndicators) == 907);
static_assert(offsetof(SProfileBlock, circle) == 908);
static_assert(offsetof(SProfileBlock, challengesJoined) == 920);
static_assert(offsetof(SProfileBlock, challengesHosted) == 928);
static_assert(offsetof(SProfileBlock, bindings[0].device) == 940);
static_assert(offsetof(SProfileBlock, bindings[0].kind) == 996);
static_assert(offsetof(SProfileBlock, bindings[0].code) == 1052);
static_assert(offsetof(SProfileBlock, bindings[1].device) == 1108);
static_assert(offsetof(SProfileBlock, bindings[1].kind) == 1164);
static_assert(offsetof(SProfileBlock, bindings[1].code) == 1220);
static_assert(offsetof(SProfileBlock, preferredJoystick) == 1276);
static_assert(offsetof(SProfileBlock, extendedView) == 1532);
static_assert(offsetof(SProfileBlock, windowed) == 1533);
static_assert(offsetof(SProfileBlock, selection) == 2716);

// One owned car (40 bytes in the file).
struct SGarageEntry
{
    const SCarInfo* car = nullptr; // set from the catalogue at load
    uint32_t carFileId = 0;        // HashName of the car script's upper-cased base name
    uint8_t newLivery = 0;         // a livery was won and not yet seen
    uint8_t permanent = 0;         // added as a permanent car
    int32_t selectedLivery = 0;
    int32_t liveryCount = 0;
    int32_t acquisition = 0; // 0 base car, 1 bought, 2 won or lent, 3 base car of extra content
    uint8_t liveries[PROFILE_LIVERIES] = {};
    uint8_t temporary = 0; // lent for one room or race; never kept across a restart
    int32_t raced = 0;     // race sessions started with this car
};

// One per catalogue event (12 bytes in the file).
struct SEventProgress
{
    const SEventInfo* event = nullptr; // set at load
    uint32_t eventId = 0;
    uint8_t locked = 0;
    uint8_t primaryDone = 0;
    uint8_t secondaryDone = 0;
};

// One per catalogue group (24 bytes in the file).
struct SGroupProgress
{
    const SGroupInfo* group = nullptr; // set at load
    int32_t groupIndex = 0;
    uint8_t locked = 0;
    int32_t unlockedEvents = 0;
    int32_t primaryDone = 0;
    int32_t secondaryDone = 0;
};

constexpr int32_t CAR_CLASSES = 5;
constexpr int32_t RACE_SECTIONS = 16;

// One per catalogue race (416 bytes in the file); times 0 mean none.
struct SRaceProgress
{
    float sectionTimes[CAR_CLASSES][RACE_SECTIONS] = {}; // best section times per car class
    float bestLapSections[RACE_SECTIONS] = {};           // section times of the best lap overall
    float bestTimes[CAR_CLASSES] = {};
    float bestTime = 0.0f;
    uint32_t raceId = 0;
    uint8_t unlocked = 0;
};

struct SCardEntry
{
    uint32_t cardId = 0;
    uint8_t won = 0;
};

struct SAchievementState
{
    int32_t number = 0;
    uint8_t unlocked = 0;
    uint8_t pending = 0;   // set while the store has not confirmed it
    uint8_t shown = 0;     // the menus' banner has presented it (the record's first spare byte)
    uint32_t progress = 0; // for achievement 11 the set of event types won
};

// The player's profile: the main block and seven record maps. The maps own
// their records except pending liveries, whose values are the counts.
struct SProfile
{
    SProfileBlock block;
    CSortedMap garage;          // car Index -> SGarageEntry
    CSortedMap eventProgress;   // event id -> SEventProgress
    CSortedMap groupProgress;   // group index -> SGroupProgress
    CSortedMap raceProgress;    // race id -> SRaceProgress
    CSortedMap pendingLiveries; // car file id -> count (the value is the count)
    CSortedMap cards;           // card id -> SCardEntry
    CSortedMap achievements;    // achievement number -> SAchievementState

    SProfile();
    ~SProfile();
    SProfile(const SProfile&) = delete;
    SProfile& operator=(const SProfile&) = delete;

    // Writes the maps' sizes into the block's record counts.
    void SyncCounts();
};

// Pending-livery counts are kept in the map's value slot itself.
inline void* PendingLiveryValue(int32_t count)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(count));
}
inline int32_t PendingLiveryCount(const void* value)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
}

// Clears the seven map headers without touching storage.
void InitProfileArrays(SProfile& profile);
// Frees the maps' storage, not the records.
void FreeProfileArrays(SProfile& profile);
// Deletes every owned record and empties their maps. The pending-livery
// map, which holds counts and points at nothing, is kept: liveries won for
// cars not owned yet survive a reload of the catalogue.
void FreeProfileRecords(SProfile& profile);

// The block part of a new profile: zero, version, money and the defaults of
// every option; the quick-chat texts of the language (5 = Polish, stored in
// ISO 8859-2). The player name and the gamepad binding set are left to
// the caller (store persona name, input devices).
void SetDefaultProfileBlock(SProfileBlock& block, int32_t language);

// Brings the settings a file may hold out of range back to what the game can
// use: volumes that are not numbers or outside 0 to 1 to their defaults,
// switch bytes other than 0 and 1 to their defaults, bindings of an unknown
// device or kind cleared, the quick-chat texts and the joystick name
// terminated within their fields. True when anything changed.
bool RepairProfileSettings(SProfileBlock& block);

// Whether the live block differs from the snapshot, compared in 4-byte steps.
bool IsProfileChanged(const SProfileBlock& live, const SProfileBlock& snapshot);
