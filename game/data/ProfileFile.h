#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "game/data/Profile.h"

// The byte layout of "profile.dat": the main block of the file's version,
// then the garage, race, group and event progress, pending liveries, cards
// and achievement states, each array as long as its count in the block.
// All numbers little-endian; the 32-bit pointer slots of the records are
// written as zero and ignored when read.

constexpr uint32_t PROFILE_VERSION_20 = 0x5AFE0020u;
constexpr uint32_t PROFILE_VERSION_21 = 0x5AFE0021u;
constexpr uint32_t PROFILE_VERSION_22 = 0x5AFE0022u;

constexpr uint32_t GARAGE_ENTRY_SIZE = 40;
constexpr uint32_t RACE_PROGRESS_SIZE = 416;
constexpr uint32_t OLD_RACE_PROGRESS_SIZE = 144;
constexpr uint32_t GROUP_PROGRESS_SIZE = 24;
constexpr uint32_t EVENT_PROGRESS_SIZE = 12;
constexpr uint32_t PENDING_LIVERY_SIZE = 8;
constexpr uint32_t CARD_ENTRY_SIZE = 8;
constexpr uint32_t ACHIEVEMENT_STATE_SIZE = 12;

// What a version stores: the length of its main block and of a race record.
struct SProfileLayout
{
    uint32_t version = 0;
    uint32_t blockSize = 0;
    uint32_t raceRecordSize = 0;
};

// False for a version word this program does not know.
bool GetProfileLayout(uint32_t version, SProfileLayout& out);

enum class EProfileRead
{
    Ok,         // read whole
    Truncated,  // the data ends before its counts say: the whole records before the end were read
    Unreadable, // no version word this program reads, or shorter than its own block
    Newer,      // written by a newer version: must not be replaced
};

// Reads the main block over what the caller put there (zero or the
// defaults): the current version copies all 2908 bytes; an old version
// copies its shorter prefix, takes the current version word and moves its
// six selection records to the page table. Nothing is changed unless Ok.
EProfileRead ReadProfileBlock(const uint8_t* data, size_t size, SProfileBlock& block,
                              SProfileLayout* layout = nullptr);

// How records read from a file meet the catalogue: each hook fills the
// record's pointer and answers false to drop the record. The garage hook
// also gives the key (the car Index); without it entries are keyed by their
// car file id.
struct SProfileRecordHooks
{
    std::function<bool(SGarageEntry&, uint32_t& key)> garage;
    std::function<bool(SGroupProgress&)> group;
    std::function<bool(SEventProgress&)> event;
};

// Reads the record arrays that follow the block into the profile's empty
// maps, each count taken from the block (a negative count reads nothing
// and marks the data Truncated). A record whose key is already in its map
// is dropped. Never reads past size; the counts end as the maps' sizes.
EProfileRead ReadProfileRecords(const uint8_t* data, size_t size, const SProfileLayout& layout,
                                SProfile& profile, const SProfileRecordHooks& hooks = {});

// The whole file of the current version, from the profile's maps in key
// order; the counts written are the maps' sizes.
std::vector<uint8_t> WriteProfileImage(const SProfile& profile);

// The old race record's fields in the current record: its section times
// become class 0's and the best lap's, its class-0 time class 0's.
void ConvertOldRaceProgress(const uint8_t* record144, SRaceProgress& out);
