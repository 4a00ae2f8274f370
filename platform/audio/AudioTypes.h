#pragma once
#include <cstdint>

namespace plat::audio
{

// Every call answers a result code; nothing in the layer throws.
enum class Result : int32_t
{
    Ok = 0,
    BadParameter = 1,   // null, out of range or not allowed in this state
    InvalidHandle = 2,  // the channel has stopped or was reused
    NotReady = 3,       // the system is not initialised
    AlreadyReady = 4,   // initialising twice
    FileNotFound = 5,   // the file does not exist or cannot be read
    FileBad = 6,        // the file is truncated or its sizes and offsets do not fit
    Format = 7,         // a sample format or container we do not read
    NoFreeChannel = 8,  // every channel is playing
    TableFull = 9,      // a fixed table of the layer is full
    EventNotFound = 10, // no event or group of that name
    Output = 11,        // the audio device could not be opened
};

// A short English text for a result, for diagnostics.
const char* ErrorString(Result result);

struct Vector
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Sound and channel mode bits (our own values).
enum ModeFlags : uint32_t
{
    MODE_DEFAULT = 0,              // 2D, no loop, as the file says
    MODE_LOOP_OFF = 1u << 0,       // plays once
    MODE_LOOP_NORMAL = 1u << 1,    // plays its loop count more times (-1: for ever)
    MODE_2D = 1u << 2,             // no position: volume and pan only
    MODE_3D = 1u << 3,             // placed relative to the listener
    MODE_HARDWARE = 1u << 4,       // accepted for callers that ask; every voice is our mixer's
    MODE_SOFTWARE = 1u << 5,       // as above
    MODE_OPEN_MEMORY = 1u << 6,    // the name is a memory block of CreateSoundInfo::Length bytes, copied
    MODE_LINEAR_ROLLOFF = 1u << 7, // 3D gain falls linearly from the minimum to the maximum distance
};

// Initialisation flags of the system and the event system.
enum InitFlags : uint32_t
{
    INIT_NORMAL = 0,
    INIT_OCCLUSION_LOWPASS = 0x08, // direct occlusion also dulls the sound, not only lowers it
    INIT_VOL0_VIRTUAL = 0x80,      // silent channels keep their place but are not mixed
};

// Capability bits of an output driver.
enum DriverCaps : uint32_t
{
    CAPS_NONE = 0,
    CAPS_EMULATED = 0x02, // mixed in software (always, here)
};

enum class SpeakerMode : int32_t
{
    Stereo = 0,
};

// Where PlaySound puts a sound.
enum class ChannelIndex
{
    Free,  // any channel not playing
    Reuse, // the channel given in and out, when it is still valid; else a free one
};

// Properties of a reverb (ambient or positional). Our own model: a send
// level into a tail that falls by 60 dB over the decay time.
struct ReverbProperties
{
    float WetLevel = 0.0f;  // gain of the reverb tail; 0 switches the reverb off
    float DecayTime = 1.0f; // seconds to fall by 60 dB
    float Damping = 0.5f;   // 0 bright to 1 dull: high-frequency loss in the tail
    float PreDelay = 0.01f; // seconds between the sound and its tail (at most 0.1)
};

constexpr uint32_t LAYER_VERSION = 0x00010100; // major.minor.patch in bytes

} // namespace plat::audio
