#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ModelWriter.h"

namespace zvtools
{

// Writes the engine's animation files from a description.
//
// File ("LEND" or "BEND", then 'VMR_', 'ANM_' and the version; every word in
// the file's byte order): the word 'ANL_', the animation count A, A offsets
// of the records from the start of the file, the byte size N of the name
// block and the A names, NUL-terminated. Then the records one after another,
// each: the name's hash, the name's offset in the name block, three words,
// the flags (bits 0-9 the track count T, bit 10 set on the first record
// only), 0 and the offset of its track records; the T track records {word 0
// with the curve count U in bits 0-3, word 1, offset of the track's curve
// headers}; then track by track the U curve headers {key count K in bits
// 0-15 with the interpolation in bits 20-21, offset of the keys} and each
// curve's K keys {time, value, tangent}. Offsets are from the start of the
// file; the next record follows the last keys.

struct SAnimationKeyDef
{
    float Time = 0.0f;
    float Value = 0.0f;
    float Tangent = 0.0f;
};

struct SAnimationCurveDef
{
    uint32_t Interpolation = 1; // 0 steps, 1 and 3 linear, 2 Hermite
    uint32_t HeaderBits = 0;    // further header bits (16-19, 22-31)
    std::vector<SAnimationKeyDef> Keys;
};

struct SAnimationTrackDef
{
    uint32_t Word0 = 0; // further bits beside the curve count (bits 4-31)
    uint32_t Word1 = 0;
    std::vector<SAnimationCurveDef> Curves; // at most 15
};

struct SAnimationDef
{
    std::string Name;
    std::array<uint32_t, 3> Words{};        // the record's words at 8
    uint32_t Flags = 0;                     // further flag bits (11-31)
    std::vector<SAnimationTrackDef> Tracks; // at most 1023
};

struct SAnimationFileDef
{
    uint32_t Version = 256;
    std::vector<SAnimationDef> Animations;
};

// Ways to spoil a file for the reader's tests.
struct SAnimationFileFaults
{
    bool NoEndianTag = false;
    uint32_t EngineTag = ModelTag("VMR_");
    uint32_t Kind = ModelTag("ANM_");
    std::optional<uint32_t> Version;
    uint32_t ListTag = ModelTag("ANL_");
    std::optional<uint32_t> Count;     // A in place of the true count
    std::optional<uint32_t> NameBytes; // N in place of the true size (the bytes stay)
    bool LastNameWithoutNul = false;   // the last name's NUL becomes 'x'
};

// File offsets of what was written.
struct SAnimationFileLayout
{
    size_t Count = 0;     // the word A
    size_t NameBytes = 0; // the word N
    std::vector<size_t> Records;
    std::vector<std::vector<size_t>> Tracks; // per record, its track records
    std::vector<size_t> Curves;              // every curve header, in file order
    std::vector<size_t> Keys;                // every curve's first key, in file order
};

// The file, or empty when the description breaks the format's limits (over
// 1023 tracks, 15 curves, 65535 keys, an interpolation above 3).
std::vector<uint8_t> WriteAnimationFile(const SAnimationFileDef& file, ModelByteOrder order,
                                        const SAnimationFileFaults& faults = {},
                                        SAnimationFileLayout* layout = nullptr);

} // namespace zvtools
