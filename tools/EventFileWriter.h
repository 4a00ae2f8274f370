#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// Writes event project files (".zev"), our own small binary format for
// sounds that follow game parameters, read by platform/audio/EventFile.h:
//   header (16 bytes): "ZVEV", u32 version 1, u32 event count (1..64), u32 0;
//   per event (244 bytes): char[32] group, char[32] event name, char[64] bank
//   file relative to the project's folder, u32 sub-sound, f32 minimum and
//   maximum distance, u32 parameter count (0..4), f32 base volume, then four
//   24-byte parameter slots of six f32: range minimum and maximum, pitch at
//   the minimum and at the maximum, volume at the minimum and at the maximum.
// The event loops its sample; each parameter lerps pitch and volume across
// its range, and the factors of all parameters multiply.
struct EventParameterDef
{
    float Minimum = 0.0f;
    float Maximum = 1.0f;
    float PitchAtMinimum = 1.0f;
    float PitchAtMaximum = 1.0f;
    float VolumeAtMinimum = 1.0f;
    float VolumeAtMaximum = 1.0f;
};

struct EventDef
{
    std::string Group;    // at most 31 characters
    std::string Name;     // at most 31 characters
    std::string BankFile; // at most 63 characters
    uint32_t SubSound = 0;
    float MinDistance = 1.0f;
    float MaxDistance = 100.0f;
    float Volume = 1.0f;
    std::vector<EventParameterDef> Parameters; // at most 4 are written
};

std::vector<uint8_t> WriteEventFile(const std::vector<EventDef>& events);

} // namespace zvtools
