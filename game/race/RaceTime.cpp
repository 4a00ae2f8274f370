#include "game/race/RaceTime.h"

#include <algorithm>
#include <cmath>

#include "engine/kernel/SoundManager.h"
#include "game/data/GameData.h"
#include "game/race/GameControl.h"
#include "game/vehicle/Vehicle.h"

namespace
{

constexpr float HOUR = 3600.0f;
constexpr int32_t GAP_RACE_TYPES = RACE_STANDARD | RACE_STREAK | RACE_SURVIVAL;
constexpr float GAP_MIN_SPEED = 10.0f; // km/h
constexpr float GAP_SHOWN = 1.0f;      // seconds either way
// Menu sound 0x12340019: sub-sound 25 of the menu bank, which the program
// loads first (bank 0).
constexpr uint32_t GAP_SOUND = 0x12340019u & 0xFFFFu;
constexpr int32_t MENU_SOUND_BANK = 0;

// Seconds the car needs for `gap` metres at `speed` km/h (at least 10).
float GapSeconds(float gap, float speed)
{
    return gap / (std::max(speed, GAP_MIN_SPEED) / HOUR * 1000.0f);
}

} // namespace

void SplitRaceTime(float seconds, int32_t* minutes, int32_t* wholeSeconds, float* hundredths)
{
    int32_t m = 0, s = 0;
    float h = 0.0f;
    if (!(seconds >= 0.0f) || !std::isfinite(seconds))
    {
        // Nothing to show: 00:00.00 (NaN fails the comparison too).
    }
    else if (seconds >= HOUR)
    {
        m = 59;
        s = 59;
        h = 99.0f;
    }
    else
    {
        const int32_t whole = int32_t(seconds);
        h = (seconds - float(whole)) * 100.0f;
        m = whole / 60;
        s = whole % 60;
    }
    if (minutes)
        *minutes = m;
    if (wholeSeconds)
        *wholeSeconds = s;
    if (hundredths)
        *hundredths = h;
}

int32_t CompareRaceTimes(float a, float b)
{
    // Truncated as floats: a huge time has no integer form.
    const float x = std::trunc(a * 100.0f), y = std::trunc(b * 100.0f);
    if (x < y)
        return -1;
    if (x > y)
        return 1;
    return 0;
}

void CGameControl::ShowCheckpointGap(CVehicle* car)
{
    if (!car || car->DriverKind != DRIVER_LOCAL || !GameData)
        return;
    if (!(GameData->Session.RaceType & GAP_RACE_TYPES))
        return;
    GapTimer = 0.0f;
    CVehicle* ahead = nullptr;
    CVehicle* behind = nullptr;
    const float gapAhead = car->GetGapAhead(&ahead);
    const float gapBehind = car->GetGapBehind(&behind);
    if (ahead && ahead != car && ahead->LapsDone >= car->LapsDone && gapAhead > 0.0f &&
        ahead->Position < car->Position)
    {
        GapSeconds = ::GapSeconds(gapAhead, car->Speed);
        if (GapSeconds >= GAP_SHOWN)
            GapShown = 1;
    }
    else if (behind && behind != car && behind->LapsDone <= car->LapsDone && behind->Position > car->Position)
    {
        GapSeconds = ::GapSeconds(gapBehind, behind->Speed);
        if (GapSeconds <= -GAP_SHOWN)
            GapShown = 1;
    }
    if (GapShown)
        GetSoundManager()->PlaySound(GAP_SOUND, false, false, MENU_SOUND_BANK);
}
