#pragma once
#include <cstddef>
#include <cstdint>

class CGameData;
struct SEventInfo;
struct SMenuPage;

// The short facts under an event's race-type banner: an icon, a label and a
// value in one of four slots of a two-by-two grid (slot 0 top left, 1 below
// it, 2 top right, 3 below that). The value of slot s is the shared text
// record 2 + s with its line buffer.
constexpr int32_t DESCRIPTOR_SLOTS = 4;
constexpr int32_t DESCRIPTOR_ITEMS = 4; // icon, underline, label, value

// Appends the icon (a frame of the descriptor icon sheet), the underline
// and the label of a slot. A slot outside 0..3 appends nothing.
void AddDescriptorSlot(SMenuPage& page, int32_t slot, int32_t iconFrame, const char* labelId);

// Each appends its slot and value. Values that read the event's first race
// stay empty when that race is missing.
void AddLapsDescriptor(SMenuPage& page, const SEventInfo& event);
void AddDistanceDescriptor(SMenuPage& page, int32_t slot, const CGameData& data, const SEventInfo& event);
void AddRacersDescriptor(SMenuPage& page, const SEventInfo& event);
void AddTracksDescriptor(SMenuPage& page, const SEventInfo& event);
void AddTimeDescriptor(SMenuPage& page, int32_t slot, const SEventInfo& event);
void AddSectionsDescriptor(SMenuPage& page, int32_t slot, const SEventInfo& event);
void AddObstaclesDescriptor(SMenuPage& page, const SEventInfo& event);
void AddOpponentDescriptor(SMenuPage& page, const CGameData& data, const SEventInfo& event);
void AddCarDescriptor(SMenuPage& page, const CGameData& data, const SEventInfo& event);

// The descriptors of the event's race type, in their slots; licence,
// credits and unknown types have none.
void AddEventDescriptors(SMenuPage& page, const CGameData& data, const SEventInfo& event);

// A time as minutes, seconds and hundredths ("01:23.45"): the time is first
// held to 0 .. 3599.99 s, anything above shows 59:59.99. Same return as
// snprintf.
int FormatDescriptorTime(char* out, size_t size, float seconds);

// Total distance of the event's races in km: laps times lap length, a race
// of fewer than one lap counting its length once; missing races count 0.
float EventDistanceKm(const SEventInfo& event);
