#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t RACE_MESSAGE_ORDER = 145;
constexpr size_t RACE_ORDER_MESSAGE_SIZE = 137;
constexpr int32_t RACE_ORDER_ENTRIES = 16;

// Message 145, the online host's finishing order: its race clock, how many
// cars have finished and, for each of them in finishing order, its grid
// slot and race time. Entries from Count on are not read.
struct SRaceOrderMessage
{
    float RaceClock = 0.0f;
    int32_t Count = 0;
    int32_t Slots[RACE_ORDER_ENTRIES] = {};
    float Times[RACE_ORDER_ENTRIES] = {};
};

// Packed, little-endian: id, clock, count, 16 slots, 16 times.
void WriteRaceOrderMessage(const SRaceOrderMessage& message, uint8_t (&bytes)[RACE_ORDER_MESSAGE_SIZE]);
// False for fewer bytes than the message, another id or a count outside
// 0 to 16; slots and times are taken as they are, for the receiver to judge.
bool ReadRaceOrderMessage(const uint8_t* bytes, size_t size, SRaceOrderMessage& message);
