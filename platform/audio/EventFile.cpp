/*
 * Turns the bytes of an event project file into definitions and refuses the whole file at the
 * first value out of bounds. The header and the record count are checked against the size first,
 * so the record loop can read at fixed offsets without further checks on the size. Records are
 * built in a local vector and moved to the caller at the end, so a failure leaves the caller's
 * vector empty.
 */
#include "platform/audio/EventFile.h"

#include "platform/os/Path.h"

#include <cmath>
#include <cstring>

namespace plat::audio
{
namespace
{

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadFloat(const uint8_t* p)
{
    const uint32_t bits = Read32(p);
    float f;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid. Any bit pattern can come out, NaN included, so callers range-check the result.
    std::memcpy(&f, &bits, 4);
    return f;
}

// A text field must end within itself and hold something.
bool ReadName(const uint8_t* p, uint32_t size, std::string& out)
{
    const void* end = std::memchr(p, 0, size);
    // The terminator has to lie inside the field, so a 32-byte name holds at most 31 characters.
    if (!end || end == p)
        return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(end) - p);
    return true;
}

bool InRange(float v, float lo, float hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

bool ReadEventFile(const uint8_t* data, size_t size, std::vector<SEventDefinition>& out, std::string& error)
{
    out.clear();
    if (!data || size < EVENT_HEADER_SIZE)
    {
        error = "event file is shorter than its header";
        return false;
    }
    if (std::memcmp(data, "ZVEV", 4) != 0)
    {
        error = "not an event file";
        return false;
    }
    if (Read32(data + 4) != EVENT_FILE_VERSION)
    {
        error = "event file version is not 1";
        return false;
    }
    const uint32_t count = Read32(data + 8);
    if (count == 0 || count > EVENT_MAX_EVENTS)
    {
        error = "event count is out of range";
        return false;
    }
    // The sum is done in 64 bits so that it cannot wrap. Two events need 16 + 2 * 244 = 504 bytes;
    // a longer file passes and its tail is ignored.
    if (uint64_t(EVENT_HEADER_SIZE) + uint64_t(count) * EVENT_RECORD_SIZE > size)
    {
        error = "event records run past the end of the file";
        return false;
    }

    std::vector<SEventDefinition> events(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* r = data + EVENT_HEADER_SIZE + size_t(i) * EVENT_RECORD_SIZE;
        SEventDefinition& e = events[i];
        if (!ReadName(r, EVENT_NAME_SIZE, e.Group) || !ReadName(r + 32, EVENT_NAME_SIZE, e.Name) ||
            !ReadName(r + 64, EVENT_BANK_NAME_SIZE, e.BankFile))
        {
            error = "event name or bank name is empty or not terminated";
            return false;
        }
        if (!plat::os::IsSafeDataPath(e.BankFile))
        {
            error = "event bank name leaves the project's folder";
            return false;
        }
        e.SubSound = Read32(r + 128);
        e.MinDistance = ReadFloat(r + 132);
        e.MaxDistance = ReadFloat(r + 136);
        e.ParameterCount = Read32(r + 140);
        e.Volume = ReadFloat(r + 144);
        // The parameter count has to be checked before the loop below uses it to index the fixed
        // array of four.
        if (!InRange(e.MinDistance, 0.0f, 1e9f) || !InRange(e.MaxDistance, 0.0f, 1e9f) ||
            e.MaxDistance <= e.MinDistance || !InRange(e.Volume, 0.0f, 4.0f) ||
            e.ParameterCount > EVENT_MAX_PARAMETERS || e.SubSound > 0xFFFF)
        {
            error = "event distances, volume, sub-sound or parameter count are out of range";
            return false;
        }
        for (uint32_t k = 0; k < e.ParameterCount; ++k)
        {
            // Four slots of 24 bytes from offset 148 end at 244, exactly the record size. Slots
            // past the count are not read and keep their default values.
            const uint8_t* q = r + 148 + 24 * k;
            SEventParameterDefinition& p = e.Parameters[k];
            p.Minimum = ReadFloat(q);
            p.Maximum = ReadFloat(q + 4);
            p.PitchAtMinimum = ReadFloat(q + 8);
            p.PitchAtMaximum = ReadFloat(q + 12);
            p.VolumeAtMinimum = ReadFloat(q + 16);
            p.VolumeAtMaximum = ReadFloat(q + 20);
            // Equal ends are refused as well, since a value's place in the range is found by
            // dividing by its width.
            if (!InRange(p.Minimum, -1e9f, 1e9f) || !InRange(p.Maximum, -1e9f, 1e9f) ||
                p.Maximum <= p.Minimum || !InRange(p.PitchAtMinimum, 0.01f, 16.0f) ||
                !InRange(p.PitchAtMaximum, 0.01f, 16.0f) || !InRange(p.VolumeAtMinimum, 0.0f, 4.0f) ||
                !InRange(p.VolumeAtMaximum, 0.0f, 4.0f))
            {
                error = "event parameter range, pitch or volume is out of range";
                return false;
            }
        }
    }
    out = std::move(events);
    return true;
}

} // namespace plat::audio
