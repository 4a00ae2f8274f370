#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::audio
{

// Event project files (".zev"): our own small binary format for sounds that
// follow a game's parameters, such as a car engine. Each event is one looped
// sample taken from a sound bank; its pitch and volume follow up to four
// parameters. Little-endian throughout.
//
// Header (16 bytes):
//   0  "ZVEV"
//   4  u32 version (1)
//   8  u32 event count (1..64)
//  12  u32 reserved, 0
// Then one record of 244 bytes per event:
//   0  char[32] group name        32  char[32] event name
//  64  char[64] bank file, relative to the project file's folder
//      (all three zero-terminated within their field)
// 128  u32 sub-sound index in the bank
// 132  f32 minimum distance      136  f32 maximum distance (3D, linear roll-off)
// 140  u32 parameter count (0..4) 144  f32 base volume (0..4)
// 148  four parameter slots of 24 bytes, each six f32:
//      minimum, maximum (the parameter's range; a value is clamped to it),
//      pitch at the minimum, pitch at the maximum (playback-rate factors),
//      volume at the minimum, volume at the maximum.
// With t the parameter's place in its range (0..1), the event plays its
// sample at (default frequency x product of the pitches lerped at t) and at
// (base volume x event volume x product of the volumes lerped at t).
constexpr uint32_t EVENT_FILE_VERSION = 1;
constexpr uint32_t EVENT_HEADER_SIZE = 16;
constexpr uint32_t EVENT_RECORD_SIZE = 244;
constexpr uint32_t EVENT_MAX_EVENTS = 64;
constexpr uint32_t EVENT_MAX_PARAMETERS = 4;
constexpr uint32_t EVENT_NAME_SIZE = 32;
constexpr uint32_t EVENT_BANK_NAME_SIZE = 64;

struct SEventParameterDefinition
{
    float Minimum = 0.0f;
    float Maximum = 1.0f;
    float PitchAtMinimum = 1.0f;
    float PitchAtMaximum = 1.0f;
    float VolumeAtMinimum = 1.0f;
    float VolumeAtMaximum = 1.0f;
};

struct SEventDefinition
{
    std::string Group;
    std::string Name;
    std::string BankFile;
    uint32_t SubSound = 0;
    float MinDistance = 1.0f;
    float MaxDistance = 100.0f;
    uint32_t ParameterCount = 0;
    float Volume = 1.0f;
    SEventParameterDefinition Parameters[EVENT_MAX_PARAMETERS];
};

// Reads every event of a project file. On false, out is empty and error says why.
bool ReadEventFile(const uint8_t* data, size_t size, std::vector<SEventDefinition>& out, std::string& error);

} // namespace plat::audio
