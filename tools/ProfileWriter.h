#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// Builds "profile.dat" files of any of the four versions from field values,
// for tests and sample content. It knows the layout on its own: nothing
// here comes from the game's reader.
namespace profile_offsets
{
constexpr uint32_t LEGACY_SELECTION = 0; // six records of six int32 (old versions read them)
constexpr uint32_t VERSION = 144;
constexpr uint32_t MONEY = 148;
constexpr uint32_t TOTAL_MONEY_EARNED = 152;
constexpr uint32_t TOTAL_DISTANCE = 156;
constexpr uint32_t TOTAL_POWER_DRIFTS = 160;
constexpr uint32_t AUTOMATIC_GEARBOX = 180;
constexpr uint32_t OPTION_WORD = 208;
constexpr uint32_t TOTAL_ARCADE_WINS = 220;
constexpr uint32_t COUNTS = 224; // garage, group, event, race, livery, card, achievement
constexpr uint32_t EFFECTS_VOLUME = 252;
constexpr uint32_t MUSIC_VOLUME = 256;
constexpr uint32_t PLAYER_NAME = 265;
constexpr uint32_t QUICK_CHAT = 393; // four texts of 128 bytes
constexpr uint32_t CAMERA_OPTION = 905;
constexpr uint32_t BINDINGS = 940;
constexpr uint32_t PREFERRED_JOYSTICK = 1276;
constexpr uint32_t EXTENDED_VIEW = 1532;
constexpr uint32_t WINDOWED = 1533;
constexpr uint32_t SELECTION = 2716; // eight records of six int32
} // namespace profile_offsets

struct SProfileFileGarageEntry
{
    uint32_t pointerSlot = 0; // what an old writer left in the pointer field
    uint32_t carFileId = 0;
    uint8_t newLivery = 0;
    uint8_t permanent = 0;
    int32_t selectedLivery = 0;
    int32_t liveryCount = 0;
    int32_t acquisition = 0;
    uint8_t liveries[8] = {};
    uint8_t temporary = 0;
    int32_t raced = 0;
};

// The current 416-byte form; the old 144-byte form keeps class 0's section
// times, the best lap, class 0's best time, the best time, the id and the flag.
struct SProfileFileRace
{
    float sectionTimes[5][16] = {};
    float bestLapSections[16] = {};
    float bestTimes[5] = {};
    float bestTime = 0.0f;
    uint32_t raceId = 0;
    uint8_t unlocked = 0;
};

struct SProfileFileGroup
{
    uint32_t pointerSlot = 0;
    int32_t groupIndex = 0;
    uint8_t locked = 0;
    int32_t unlockedEvents = 0;
    int32_t primaryDone = 0;
    int32_t secondaryDone = 0;
};

struct SProfileFileEvent
{
    uint32_t pointerSlot = 0;
    uint32_t eventId = 0;
    uint8_t locked = 0;
    uint8_t primaryDone = 0;
    uint8_t secondaryDone = 0;
};

struct SProfileFileLivery
{
    int32_t count = 0;
    uint32_t carFileId = 0;
};

struct SProfileFileCard
{
    uint32_t cardId = 0;
    uint8_t won = 0;
};

struct SProfileFileAchievement
{
    int32_t number = 0;
    uint8_t unlocked = 0;
    uint8_t pending = 0;
    uint32_t progress = 0;
};

class CProfileWriter
{
public:
    static constexpr uint32_t V20 = 0x5AFE0020u, V21 = 0x5AFE0021u, V22 = 0x5AFE0022u, V30 = 0x5AFE0030u;

    // The version decides the stored block length (1276, 1532 or 2908
    // bytes) and the race record size; any other word gets a 2908-byte block.
    explicit CProfileWriter(uint32_t version);

    static uint32_t BlockSizeOf(uint32_t version);
    uint32_t BlockSize() const { return uint32_t(Block.size()); }

    // Block fields; a field past the version's block is not written.
    void SetU32(uint32_t offset, uint32_t value);
    void SetI32(uint32_t offset, int32_t value) { SetU32(offset, static_cast<uint32_t>(value)); }
    void SetF32(uint32_t offset, float value);
    void SetU8(uint32_t offset, uint8_t value);
    void SetText(uint32_t offset, uint32_t fieldSize, const std::string& text);
    void SetSelection(uint32_t tableOffset, int record, const int32_t values[6]);

    // Count written for array i (0 garage ... 6 achievements, block order)
    // instead of the array's length, any value (corrupt files included).
    void OverrideCount(int array, int32_t count);
    void ClearCountOverride(int array);

    std::vector<SProfileFileGarageEntry> garage;
    std::vector<SProfileFileRace> races;
    std::vector<SProfileFileGroup> groups;
    std::vector<SProfileFileEvent> events;
    std::vector<SProfileFileLivery> liveries;
    std::vector<SProfileFileCard> cards;
    std::vector<SProfileFileAchievement> achievements;

    // The file: block, then garage, races, groups, events, liveries, cards,
    // achievements, little-endian.
    std::vector<uint8_t> Build() const;

private:
    uint32_t Version;
    std::vector<uint8_t> Block;
    int32_t CountOverride[7] = {};
    bool CountOverridden[7] = {};
};

} // namespace zvtools
