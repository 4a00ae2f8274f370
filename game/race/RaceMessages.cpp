/*
 * Packs the finishing order into a fixed 137-byte buffer and unpacks it again, both directions
 * sharing one set of byte offsets so that they cannot drift apart.
 */
#include "game/race/RaceMessages.h"

#include <cstring>

namespace
{

constexpr size_t AT_CLOCK = 1;
constexpr size_t AT_COUNT = 5;
constexpr size_t AT_SLOTS = 9;
// 9 + 4 * 16 = 73, and 16 more words end at 137, the message size.
constexpr size_t AT_TIMES = AT_SLOTS + 4 * RACE_ORDER_ENTRIES;

void PutWord(uint8_t* at, uint32_t word)
{
    // Shifts put the low byte first on any host, and byte access suits these unaligned offsets.
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(word >> (8 * i));
}

uint32_t GetWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void PutFloat(uint8_t* at, float value)
{
    uint32_t word;
    // Copies the float's bits unchanged; a pointer cast would break the aliasing rules.
    std::memcpy(&word, &value, sizeof word);
    PutWord(at, word);
}

float GetFloat(const uint8_t* at)
{
    const uint32_t word = GetWord(at);
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

void WriteRaceOrderMessage(const SRaceOrderMessage& message, uint8_t (&bytes)[RACE_ORDER_MESSAGE_SIZE])
{
    bytes[0] = RACE_MESSAGE_ORDER;
    PutFloat(bytes + AT_CLOCK, message.RaceClock);
    PutWord(bytes + AT_COUNT, uint32_t(message.Count));
    // Entries past Count are written too, keeping the size fixed.
    for (int32_t i = 0; i < RACE_ORDER_ENTRIES; ++i)
    {
        PutWord(bytes + AT_SLOTS + 4 * i, uint32_t(message.Slots[i]));
        PutFloat(bytes + AT_TIMES + 4 * i, message.Times[i]);
    }
}

bool ReadRaceOrderMessage(const uint8_t* bytes, size_t size, SRaceOrderMessage& message)
{
    // Null and size are tested before the first byte is read; extra bytes are ignored.
    if (!bytes || size < RACE_ORDER_MESSAGE_SIZE || bytes[0] != RACE_MESSAGE_ORDER)
        return false;
    // The count is signed on the wire: a negative one is as wrong as 17.
    const int32_t count = int32_t(GetWord(bytes + AT_COUNT));
    if (count < 0 || count > RACE_ORDER_ENTRIES)
        return false;
    // Filled only after every check, so a refused message leaves the caller's struct untouched.
    message.RaceClock = GetFloat(bytes + AT_CLOCK);
    message.Count = count;
    for (int32_t i = 0; i < RACE_ORDER_ENTRIES; ++i)
    {
        message.Slots[i] = int32_t(GetWord(bytes + AT_SLOTS + 4 * i));
        message.Times[i] = GetFloat(bytes + AT_TIMES + 4 * i);
    }
    return true;
}
