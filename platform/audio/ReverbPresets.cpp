/*
 * Looks up reverb settings and names in one constant table. The index is used directly as the row
 * number, so the rows must stay in the order of the ReverbPreset enum. Both lookups send an index
 * outside the table to the first row, so callers always get a valid entry. The results point into
 * static data that is neither freed nor changed.
 */
#include "platform/audio/ReverbPresets.h"

namespace plat::audio
{
namespace
{

// Filled by position, so the four numbers in each row depend on the field order of
// ReverbProperties.
struct SPresetEntry
{
    const char* Name;
    ReverbProperties Properties; // wet level, decay time, damping, pre-delay
};

// The array size comes from the enum. A row too many fails to compile, but a missing one does not:
// the last entry would then have a null name and default properties.
const SPresetEntry PRESETS[REVERB_PRESET_COUNT] = {
    {"Off", {0.00f, 1.00f, 0.50f, 0.000f}},
    {"Generic", {0.30f, 1.50f, 0.50f, 0.007f}},
    {"PaddedCell", {0.15f, 0.17f, 0.90f, 0.001f}},
    {"Room", {0.25f, 0.40f, 0.60f, 0.002f}},
    {"Bathroom", {0.45f, 1.50f, 0.30f, 0.007f}},
    {"LivingRoom", {0.15f, 0.50f, 0.85f, 0.003f}},
    {"StoneRoom", {0.40f, 2.30f, 0.40f, 0.012f}},
    {"Auditorium", {0.35f, 4.30f, 0.45f, 0.020f}},
    {"ConcertHall", {0.35f, 3.90f, 0.40f, 0.020f}},
    {"Cave", {0.50f, 2.90f, 0.20f, 0.015f}},
    {"Arena", {0.40f, 7.20f, 0.50f, 0.020f}},
    {"Hangar", {0.40f, 10.0f, 0.45f, 0.020f}},
    {"CarpettedHallway", {0.10f, 0.30f, 0.90f, 0.002f}},
    {"Hallway", {0.35f, 1.50f, 0.45f, 0.007f}},
    {"StoneCorridor", {0.40f, 2.70f, 0.35f, 0.013f}},
    {"Alley", {0.30f, 1.50f, 0.50f, 0.007f}},
    {"Forest", {0.20f, 1.50f, 0.80f, 0.060f}},
    {"City", {0.20f, 1.50f, 0.60f, 0.011f}},
    {"Mountains", {0.25f, 1.50f, 0.70f, 0.100f}},
    {"Quarry", {0.35f, 1.50f, 0.40f, 0.061f}},
    {"Plain", {0.15f, 1.50f, 0.75f, 0.100f}},
    {"ParkingLot", {0.30f, 1.65f, 0.45f, 0.012f}},
    {"SewerPipe", {0.55f, 2.80f, 0.25f, 0.014f}},
    {"Underwater", {0.60f, 1.50f, 0.95f, 0.007f}},
};

} // namespace

const ReverbProperties& GetReverbPresetProperties(int32_t index)
{
    // Both ends are checked because the index is signed: 23 gives the last row, while -1 and 24
    // give the row for REVERB_OFF.
    if (index < 0 || index >= REVERB_PRESET_COUNT)
        index = REVERB_OFF;
    return PRESETS[index].Properties;
}

const char* GetReverbPresetName(int32_t index)
{
    if (index < 0 || index >= REVERB_PRESET_COUNT)
        index = REVERB_OFF;
    return PRESETS[index].Name;
}

} // namespace plat::audio
