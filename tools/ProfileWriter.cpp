/*
 * Assembles a profile file from a fixed block of fields and seven arrays of records. The setters
 * write straight into the zero-filled block, whose length follows from the version, while callers
 * fill the public arrays directly. Build copies the block, stamps the seven counts into the copy
 * and appends the arrays as packed little-endian records, so it can be called again after further
 * changes. A count override changes just the number in the block, not the records that follow.
 */
#include "tools/ProfileWriter.h"

#include <cstring>

namespace zvtools
{
namespace
{
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutF(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    // Copying the bits keeps the float's exact pattern: 1.0f is 0x3F800000 and is stored as 00 00
    // 80 3F.
    std::memcpy(&v, &f, 4);
    Put32(out, v);
}
void PutZero(std::vector<uint8_t>& out, size_t n)
{
    out.insert(out.end(), n, 0);
}

bool OldRaceForm(uint32_t version)
{
    // V22 is left out on purpose: it shares V21's block length but takes the longer race record.
    return version == CProfileWriter::V20 || version == CProfileWriter::V21;
}
} // namespace

uint32_t CProfileWriter::BlockSizeOf(uint32_t version)
{
    switch (version)
    {
    case V20:
        return 1276;
    case V21:
    case V22:
        return 1532;
    default:
        return 2908;
    }
}

CProfileWriter::CProfileWriter(uint32_t version) : Version(version), Block(BlockSizeOf(version), 0)
{
    SetU32(profile_offsets::VERSION, version);
}

void CProfileWriter::SetU32(uint32_t offset, uint32_t value)
{
    // A word that does not fit whole is dropped. In a V20 block of 1276 bytes, PREFERRED_JOYSTICK
    // at 1276 leaves no trace.
    if (offset + 4 > Block.size())
        return;
    for (int i = 0; i < 4; ++i)
        Block[offset + i] = uint8_t(value >> (8 * i));
}

void CProfileWriter::SetF32(uint32_t offset, float value)
{
    uint32_t v;
    std::memcpy(&v, &value, 4);
    SetU32(offset, v);
}

void CProfileWriter::SetU8(uint32_t offset, uint8_t value)
{
    if (offset < Block.size())
        Block[offset] = value;
}

void CProfileWriter::SetText(uint32_t offset, uint32_t fieldSize, const std::string& text)
{
    // The whole field is written, so a shorter text clears what an earlier one left. A text that
    // fills the field has no terminating zero, and one that crosses the block's end is cut there.
    for (uint32_t i = 0; i < fieldSize; ++i)
        SetU8(offset + i, i < text.size() ? uint8_t(text[i]) : 0);
}

void CProfileWriter::SetSelection(uint32_t tableOffset, int record, const int32_t values[6])
{
    // A record is six words of four bytes. In the SELECTION table, record 7, value 5 lands at 2716
    // + 168 + 20 = 2904, the last word of a 2908-byte block.
    for (int i = 0; i < 6; ++i)
        SetI32(tableOffset + uint32_t(record) * 24 + uint32_t(i) * 4, values[i]);
}

void CProfileWriter::OverrideCount(int array, int32_t count)
{
    if (array >= 0 && array < 7)
    {
        CountOverride[array] = count;
        CountOverridden[array] = true;
    }
}

void CProfileWriter::ClearCountOverride(int array)
{
    if (array >= 0 && array < 7)
        CountOverridden[array] = false;
}

std::vector<uint8_t> CProfileWriter::Build() const
{
    std::vector<uint8_t> out = Block;
    // Block order of the counts: garage, group, event, race, livery, card, achievement.
    const size_t sizes[7] = {garage.size(),   groups.size(), events.size(),      races.size(),
                             liveries.size(), cards.size(),  achievements.size()};
    for (int i = 0; i < 7; ++i)
    {
        // A negative override keeps its bit pattern, so -1 is written as FF FF FF FF. Whatever a
        // setter put at the COUNTS offsets is replaced.
        const uint32_t n = CountOverridden[i] ? uint32_t(CountOverride[i]) : uint32_t(sizes[i]);
        for (int b = 0; b < 4; ++b)
            out[profile_offsets::COUNTS + i * 4 + b] = uint8_t(n >> (8 * b));
    }

    // A garage record takes 40 bytes; the zero bytes after the flags bring the next word back to a
    // multiple of four.
    for (const auto& e : garage)
    {
        Put32(out, e.pointerSlot);
        Put32(out, e.carFileId);
        out.push_back(e.newLivery);
        out.push_back(e.permanent);
        PutZero(out, 2);
        Put32(out, uint32_t(e.selectedLivery));
        Put32(out, uint32_t(e.liveryCount));
        Put32(out, uint32_t(e.acquisition));
        out.insert(out.end(), e.liveries, e.liveries + 8);
        out.push_back(e.temporary);
        PutZero(out, 3);
        Put32(out, uint32_t(e.raced));
    }
    for (const auto& r : races)
    {
        // The old form has 16 + 16 + 1 floats, 132 bytes, and the new one 80 + 16 + 5, 404 bytes.
        // The shared tail of 12 bytes brings them to 144 and 416.
        if (OldRaceForm(Version))
        {
            for (float t : r.sectionTimes[0])
                PutF(out, t);
            for (float t : r.bestLapSections)
                PutF(out, t);
            PutF(out, r.bestTimes[0]);
        }
        else
        {
            for (const auto& perClass : r.sectionTimes)
                for (float t : perClass)
                    PutF(out, t);
            for (float t : r.bestLapSections)
                PutF(out, t);
            for (float t : r.bestTimes)
                PutF(out, t);
        }
        PutF(out, r.bestTime);
        Put32(out, r.raceId);
        out.push_back(r.unlocked);
        PutZero(out, 3);
    }
    // Group records take 24 bytes, event and achievement records 12, livery and card records 8.
    for (const auto& g : groups)
    {
        Put32(out, g.pointerSlot);
        Put32(out, uint32_t(g.groupIndex));
        out.push_back(g.locked);
        PutZero(out, 3);
        Put32(out, uint32_t(g.unlockedEvents));
        Put32(out, uint32_t(g.primaryDone));
        Put32(out, uint32_t(g.secondaryDone));
    }
    for (const auto& e : events)
    {
        Put32(out, e.pointerSlot);
        Put32(out, e.eventId);
        out.push_back(e.locked);
        out.push_back(e.primaryDone);
        out.push_back(e.secondaryDone);
        PutZero(out, 1);
    }
    for (const auto& l : liveries)
    {
        Put32(out, uint32_t(l.count));
        Put32(out, l.carFileId);
    }
    for (const auto& c : cards)
    {
        Put32(out, c.cardId);
        out.push_back(c.won);
        PutZero(out, 3);
    }
    for (const auto& a : achievements)
    {
        Put32(out, uint32_t(a.number));
        out.push_back(a.unlocked);
        out.push_back(a.pending);
        PutZero(out, 2);
        Put32(out, a.progress);
    }
    return out;
}

} // namespace zvtools
