#pragma once
#include <cstdint>

#include "engine/world/GeometryHelpers.h"

namespace VMRKERNEL
{
struct SEntityMessage;
}

namespace VELMOR
{

class CWorld;
struct SPendingLoad;

constexpr uint32_t ANIMATION_FILE_VERSION = 256;    // the lowest version
constexpr uint32_t ANIMATION_LIST_TAG = 0x414E4C5F; // 'ANL_' at 16
constexpr uint32_t ANIMATION_TRACK_COUNT_MASK = 0x3FF;
constexpr uint32_t ANIMATION_OWNS_FILE = 0x400; // the first animation of its file
constexpr uint32_t ANIMATION_CURVE_COUNT_MASK = 0xF;
constexpr uint32_t ANIMATION_RECORD_BYTES = 32;
constexpr uint32_t ANIMATION_TRACK_BYTES = 12;
constexpr uint32_t ANIMATION_CURVE_BYTES = 8;
constexpr uint32_t ANIMATION_KEY_BYTES = 12;

extern const char* const ANIMATION_FILE_INVALID;     // "Invalid animation format file"
extern const char* const ANIMATION_FILE_VERSION_BOX; // "Invalid animation file version"

// A track: its words in host order; the curve-header offset became the
// curves themselves.
struct SAnimationTrack
{
    uint32_t Word0; // bits 0-3 curve count
    uint32_t Word1;
    SKeyCurve* Curves;
};

struct SAnimationFileData;

// One animation of a file, in the world's animation pool under its key. The
// record's pointer words of the file are native fields; what they pointed
// into (names, tracks, curves, keys) is the file's data block, which the
// file's first animation owns.
struct SAnimation
{
    uint32_t Key;      // HashName of the name
    const char* Name;  // in the file's data block
    uint32_t Words[3]; // the words at 8, in host order
    uint32_t Flags;    // bits 0-9 track count; ANIMATION_OWNS_FILE
    SAnimationFileData* FileData;
    SAnimationTrack* Tracks;
};

inline uint32_t GetAnimationTrackCount(const SAnimation* a)
{
    return a->Flags & ANIMATION_TRACK_COUNT_MASK;
}
inline uint32_t GetTrackCurveCount(const SAnimationTrack* t)
{
    return t->Word0 & ANIMATION_CURVE_COUNT_MASK;
}

// Reads the animation file held in the message's data (else the pending
// load's, DataBytes long) into the world's animation pool; the pending
// load's result is the first animation and the request's hold byte is
// cleared. A file without an endian tag is not read. Returns true.
bool ProcessAnimationFile(VMRKERNEL::SEntityMessage* message, CWorld* world, SPendingLoad* pending);

// For the animation pool's DestroyItems: frees the animation, and with it
// its file's data when it is the file's first.
void FreeAnimation(void* animation);

} // namespace VELMOR
