#pragma once
#include <cstdint>

// A race time as the display shows it: minutes, seconds and hundredths
// (callers truncate the hundredths when printing). Times of an hour or more
// show 59:59.99; a negative or non-finite time shows 00:00.00.
void SplitRaceTime(float seconds, int32_t* minutes, int32_t* wholeSeconds, float* hundredths);

// -1, 0 or 1 as a is lower than, equal to or higher than b to the
// hundredth (both truncated). Times that cannot be compared are equal.
int32_t CompareRaceTimes(float a, float b);
