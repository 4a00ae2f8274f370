#pragma once
// The whole-race test over a table of cases: each binary that includes this
// instantiates WholeRace with its own table (the single races, the event
// races), so that each stays within its time.
#include <gtest/gtest.h>

#include <string>

#include "WholeRaceFixture.h"

namespace zvtest
{

// Ten minutes of race time covers the longest sample race at the
// autopilot's pace with room for a spin.
constexpr int32_t WHOLE_RACE_CAP = 60 * 60 * 10;

class WholeRace : public WholeRaceFixture, public ::testing::WithParamInterface<SRaceCase>
{
};

TEST_P(WholeRace, RunsToThePlayersFinish)
{
    RunToThePlayersFinish(GetParam());
}

inline std::string RaceCaseName(const ::testing::TestParamInfo<SRaceCase>& info)
{
    return info.param.Name;
}

} // namespace zvtest
