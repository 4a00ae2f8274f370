/*
 * Serialises a list of sound events into a little-endian binary file: a 16-byte header, then one
 * fixed-size record per event. WriteEventFile appends the fields strictly in file order through
 * small helpers, so the order of the calls is the format.
 */
#include "tools/EventFileWriter.h"

#include <cstring>
#include <string_view>

namespace zvtools
{
namespace
{

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(out, bits);
}

// Copies at most field - 1 bytes and fills the rest with zeros, so a terminating zero always
// remains: a 40-character name in a 32-byte field keeps 31. The field size must be at least 1.
void PutName(std::vector<uint8_t>& out, const std::string& text, size_t field)
{
    const size_t n = text.size() < field - 1 ? text.size() : field - 1;
    out.insert(out.end(), text.begin(), text.begin() + long(n));
    out.resize(out.size() + (field - n), 0);
}

} // namespace

std::vector<uint8_t> WriteEventFile(const std::vector<EventDef>& events)
{
    std::vector<uint8_t> out;
    for (char c : std::string_view("ZVEV"))
        out.push_back(uint8_t(c));
    Put32(out, 1);
    Put32(out, uint32_t(events.size()));
    Put32(out, 0);
    for (const EventDef& e : events)
    {
        PutName(out, e.Group, 32);
        PutName(out, e.Name, 32);
        PutName(out, e.BankFile, 64);
        Put32(out, e.SubSound);
        PutFloat(out, e.MinDistance);
        PutFloat(out, e.MaxDistance);
        // The stored count is the clamped one, so it matches the slots filled below.
        const size_t count = e.Parameters.size() < 4 ? e.Parameters.size() : 4;
        Put32(out, uint32_t(count));
        PutFloat(out, e.Volume);
        for (size_t k = 0; k < 4; ++k)
        {
            // Unused slots get the default parameter, whose pitch and volume factors are all 1,
            // which keeps every record the same size.
            const EventParameterDef p = k < count ? e.Parameters[k] : EventParameterDef{};
            PutFloat(out, p.Minimum);
            PutFloat(out, p.Maximum);
            PutFloat(out, p.PitchAtMinimum);
            PutFloat(out, p.PitchAtMaximum);
            PutFloat(out, p.VolumeAtMinimum);
            PutFloat(out, p.VolumeAtMaximum);
        }
    }
    return out;
}

} // namespace zvtools
