#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/ModelWriter.h"

namespace zvtools
{

// Appends the 32-bit words of an engine file in its byte order ("LEND"
// little-endian, "BEND" big-endian); other bytes go as they are.
class CFileWords
{
public:
    explicit CFileWords(ModelByteOrder order) : Big(order == ModelByteOrder::Big) {}

    size_t Size() const { return Bytes.size(); }
    size_t Put32(uint32_t v)
    {
        const size_t at = Bytes.size();
        for (int i = 0; i < 4; ++i)
            Bytes.push_back(uint8_t(v >> (8 * (Big ? 3 - i : i))));
        return at;
    }
    size_t PutFloat(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return Put32(v);
    }
    void PutBytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        Bytes.insert(Bytes.end(), p, p + n);
    }
    // Overwrites a word written before.
    void Set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Bytes[at + i] = uint8_t(v >> (8 * (Big ? 3 - i : i)));
    }
    std::vector<uint8_t> Bytes;

private:
    bool Big;
};

} // namespace zvtools
