#pragma once
#include <cstdint>

#include "engine/kernel/FatalError.h"
#include "engine/world/ByteOrder.h"

namespace VELMOR
{

// Reads an engine file's words in host order, never past its end: a read
// that would leave the file stops the program with the reader's box
// ("<invalid> <path>").
class CFileCursor
{
public:
    CFileCursor(const uint8_t* data, uint32_t bytes, uint32_t at, uint8_t littleEndian, const char* path,
                const char* invalid)
        : Data(data), Bytes(bytes), At(at), LittleEndian(littleEndian), Path(path), InvalidBox(invalid)
    {
    }

    bool Has(uint64_t n) const { return At <= Bytes && n <= Bytes - At; }
    // A word of the file; past the end the file is refused.
    uint32_t Word()
    {
        if (!Has(4))
            Invalid();
        const uint32_t v = Peek();
        At += 4;
        return v;
    }
    uint32_t Peek() const
    {
        uint32_t v = LoadWord32(Data + At);
        SwapWords32(LittleEndian, &v, 1);
        return v;
    }
    // A chunk tag; a tag past the end is a missing chunk.
    void Tag(uint32_t tag, const char* missing)
    {
        if (!Has(4) || Peek() != tag)
            FatalErrorWithPath(missing, Path);
        At += 4;
    }
    // n bytes from here, which must be present.
    const uint8_t* Take(uint64_t n)
    {
        if (!Has(n))
            Invalid();
        const uint8_t* p = Data + At;
        At += uint32_t(n);
        return p;
    }
    [[noreturn]] void Invalid() const { FatalErrorWithPath(InvalidBox, Path); }

    const uint8_t* Data;
    uint32_t Bytes;
    uint32_t At;
    uint8_t LittleEndian;
    const char* Path;
    const char* InvalidBox;
};

// The 16-byte engine file header. False when the first word is neither
// "LEND" nor "BEND": not an engine file, nothing is read. Otherwise the byte
// order is stored and the engine tag and the kind must match (else the
// invalid box) and the version reach the lowest one (else the version box).
bool ReadEngineFileHeader(const uint8_t* data, uint32_t bytes, uint32_t kind, uint32_t lowestVersion,
                          const char* invalid, const char* versionBox, const char* path,
                          uint8_t& littleEndian);

} // namespace VELMOR
