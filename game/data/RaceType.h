#pragma once
#include <cstdint>

// The race-type bit set. A race or event has one type; rules test single
// bits or masks of several (0x31: standard, streak and survival).
enum ERaceType : int32_t
{
    RACE_NONE = 0, // no or an unknown keyword in the script
    RACE_STANDARD = 1,
    RACE_HELICOPTER = 2,
    RACE_SLALOM = 4,
    RACE_TIMETRIAL = 8,
    RACE_STREAK = 16,
    RACE_SURVIVAL = 32,
    RACE_ONEONONE = 64,
    RACE_CHECKPOINT = 128,
    RACE_LICENSE = 256,
    RACE_CREDITS = 512,
};
