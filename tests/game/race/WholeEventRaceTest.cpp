// Whole event races, headless: a race of each event kind the sample career
// has, in a career session of its event, run as the single races of
// WholeRaceTest are (the program's start-up, the kernel's frame loop, the
// autopilot, the fake menu) to the player's finish, the event's objectives
// judged and kept for the results page. The streak runs there.
#include "WholeRaceCases.h"

namespace
{

using zvtest::WHOLE_RACE_CAP;
using zvtest::WholeRace;

const zvtest::SRaceCase EVENT_RACES[] = {
    {"Standard", "HARBOUR01_RACE", RACE_STANDARD, "G0_E1", WHOLE_RACE_CAP},
    {"Checkpoint", "HARBOUR02_RACE", RACE_CHECKPOINT, "G0_E2", WHOLE_RACE_CAP},
    {"Slalom", "HARBOUR01_SLALOM", RACE_SLALOM, "G0_M", WHOLE_RACE_CAP},
    {"License", "HARBOUR02_LICENSE", RACE_LICENSE, "G0_S", WHOLE_RACE_CAP},
    {"Helicopter", "HARBOUR02_HELI", RACE_HELICOPTER, "G1_E2", WHOLE_RACE_CAP, true, true},
    {"TimeTrial", "CANYON01_TRIAL", RACE_TIMETRIAL, "G1_M", WHOLE_RACE_CAP},
    {"Survival", "HARBOUR01_SURVIVAL", RACE_SURVIVAL, "G2_E2", WHOLE_RACE_CAP},
    {"OneOnOne", "CANYON01_DUEL", RACE_ONEONONE, "G2_M", WHOLE_RACE_CAP},
};

INSTANTIATE_TEST_SUITE_P(SampleEvents, WholeRace, ::testing::ValuesIn(EVENT_RACES), zvtest::RaceCaseName);

} // namespace
