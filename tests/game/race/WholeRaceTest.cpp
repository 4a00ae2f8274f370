// Whole races, headless: each sample race started as the program starts it
// (the kernel's Init and Start of the race entity, the loader thread), then
// run by the kernel's own frame loop on the test clock with the null device,
// the 2D layer on a recording device and sounds on the manual backend. The
// player's car is driven by the test autopilot through a fake pad and the
// real input manager; the computers drive the rest; a fake in-race menu
// plays the pages. Each race runs to the player's finish (won or lost)
// within a step cap.
#include "WholeRaceCases.h"

namespace
{

using zvtest::WHOLE_RACE_CAP;
using zvtest::WholeRace;

const zvtest::SRaceCase RACES[] = {
    {"Standard", "CANYON01_PACK", RACE_STANDARD, nullptr, WHOLE_RACE_CAP},
    {"Streak", "CANYON01_STREAK", RACE_STREAK, "G2_E1", WHOLE_RACE_CAP},
    {"Survival", "HARBOUR01_SURVIVAL", RACE_SURVIVAL, nullptr, WHOLE_RACE_CAP},
    {"OneOnOne", "CANYON01_DUEL", RACE_ONEONONE, nullptr, WHOLE_RACE_CAP},
    {"TimeTrial", "CANYON01_TRIAL", RACE_TIMETRIAL, nullptr, WHOLE_RACE_CAP},
    {"Checkpoint", "HARBOUR02_RACE", RACE_CHECKPOINT, nullptr, WHOLE_RACE_CAP},
    {"License", "HARBOUR02_LICENSE", RACE_LICENSE, nullptr, WHOLE_RACE_CAP},
    {"Slalom", "HARBOUR01_SLALOM", RACE_SLALOM, nullptr, WHOLE_RACE_CAP},
    {"Helicopter", "HARBOUR02_HELI", RACE_HELICOPTER, nullptr, WHOLE_RACE_CAP, true},
    {"Credits", "CREDITS", RACE_CREDITS, nullptr, WHOLE_RACE_CAP},
};

INSTANTIATE_TEST_SUITE_P(SampleRaces, WholeRace, ::testing::ValuesIn(RACES), zvtest::RaceCaseName);

} // namespace
