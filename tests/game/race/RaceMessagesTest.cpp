/*
 * Pins the byte layout of the race order message and the rules for reading it back. One test fills
 * a message with values whose bit patterns are known, compares the whole packed buffer with one
 * built by hand, then reads it back. The other starts from one good buffer, changes its size or a
 * single field case by case, and checks both the verdict and what the target holds afterwards.
 */
#include "game/race/RaceMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

std::vector<uint8_t> Bytes(const SRaceOrderMessage& message)
{
    uint8_t bytes[RACE_ORDER_MESSAGE_SIZE];
    WriteRaceOrderMessage(message, bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

// Lays the low byte first by shifting, so the expected bytes don't depend on the host's byte
// order: 0x01020304 becomes 04 03 02 01. The caller must leave room for four bytes from `at`.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(word >> (8 * i));
}

TEST(RaceMessagesTest, TheFinishingOrderIsPackedLittleEndianAtItsOffsets)
{
    SRaceOrderMessage message;
    message.RaceClock = 12.5f; // 0x41480000
    message.Count = 2;
    message.Slots[0] = 3;
    message.Slots[1] = 0x01020304;
    message.Times[0] = 1.0f;   // 0x3F800000
    message.Times[15] = -2.0f; // 0xC0000000, past n but written
    const std::vector<uint8_t> bytes = Bytes(message);
    // One id byte, two words for clock and count, then sixteen slots and sixteen times: 1 + 8 + 64
    // + 64 = 137. Slots therefore start at 9 and times at 73.
    ASSERT_EQ(bytes.size(), 137u);
    std::vector<uint8_t> want(137, 0);
    want[0] = 145;
    PutWord(want, 1, 0x41480000u);
    PutWord(want, 5, 2);
    PutWord(want, 9, 3);
    PutWord(want, 13, 0x01020304u);
    PutWord(want, 73, 0x3F800000u);
    PutWord(want, 73 + 60, 0xC0000000u);
    EXPECT_EQ(bytes, want);

    SRaceOrderMessage back;
    ASSERT_TRUE(ReadRaceOrderMessage(bytes.data(), bytes.size(), back));
    EXPECT_FLOAT_EQ(back.RaceClock, 12.5f);
    EXPECT_EQ(back.Count, 2);
    EXPECT_EQ(back.Slots[1], 0x01020304);
    EXPECT_FLOAT_EQ(back.Times[0], 1.0f);
    EXPECT_FLOAT_EQ(back.Times[15], -2.0f);
}

TEST(RaceMessagesTest, ReadingRefusesShortMessagesOtherIdsAndCountsOutsideSixteen)
{
    SRaceOrderMessage valid;
    valid.Count = 1;
    valid.Slots[0] = -7; // a slot is the receiver's to judge
    valid.Times[0] = std::nanf("");
    const std::vector<uint8_t> good = Bytes(valid);
    struct Case
    {
        const char* What;
        size_t Size;
        size_t At;     // byte to change, or past the message for none
        uint32_t Word; // written at At (a byte at 0)
        bool Read;
        int32_t Count;
    };
    const Case cases[] = {
        {"whole", 137, 999, 0, true, 1},
        {"one byte short", 136, 999, 0, false, 0},
        {"empty", 0, 999, 0, false, 0},
        {"another id", 137, 0, 144, false, 0},
        {"count 16", 137, 5, 16, true, 16},
        {"count 0", 137, 5, 0, true, 0},
        {"count 17", 137, 5, 17, false, 0},
        {"count -1", 137, 5, 0xFFFFFFFFu, false, 0},
        {"count huge", 137, 5, 0x80000000u, false, 0},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes = good;
        // The id is a single byte; PutWord here would also overwrite the first three bytes of the
        // clock.
        if (c.At == 0)
            bytes[0] = uint8_t(c.Word);
        else if (c.At < bytes.size())
            PutWord(bytes, c.At, c.Word);
        SRaceOrderMessage read;
        // A marker no case expects from a good read: a refused message must leave it standing.
        read.Count = -99;
        EXPECT_EQ(ReadRaceOrderMessage(bytes.data(), c.Size, read), c.Read) << c.What;
        EXPECT_EQ(read.Count, c.Read ? c.Count : -99) << c.What;
        if (c.Read)
            EXPECT_EQ(read.Slots[0], -7) << c.What;
    }
    // A longer packet is read by its first 137 bytes.
    std::vector<uint8_t> longer = good;
    longer.push_back(0xAA);
    SRaceOrderMessage read;
    EXPECT_TRUE(ReadRaceOrderMessage(longer.data(), longer.size(), read));
    EXPECT_TRUE(std::isnan(read.Times[0]));
    EXPECT_FALSE(ReadRaceOrderMessage(nullptr, 137, read));
}

} // namespace
