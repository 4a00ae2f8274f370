#pragma once
// What the sixteen-car race benchmarks share: the sample content as the
// working folder with a null-device engine over it, and the sample cars
// loaded on a grid of two by two along the oval's lower straight.
#include "engine/kernel/Kernel.h"
#include "game/vehicle/Vehicle.h"
#include "tests/support/DrivingHarness.h"
#include "tests/support/NullDeviceEngine.h"
#include "tools/SampleModels.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace zvbench
{

// The working folder and the engine, both undone when it goes (after
// whatever was built on them, when it is the first member).
class SampleContentEngine
{
public:
    SampleContentEngine() : Previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(std::filesystem::path(ZV_SOURCE_DIR) / "content" / "sample");
        Engine = zvtest::StartSampleContentEngine();
    }
    ~SampleContentEngine()
    {
        Engine.reset();
        DeleteKernel();
        std::filesystem::current_path(Previous);
    }
    SampleContentEngine(const SampleContentEngine&) = delete;
    SampleContentEngine& operator=(const SampleContentEngine&) = delete;

    std::filesystem::path Previous;
    std::unique_ptr<zvtest::NullDeviceEngine> Engine;
};

// Car i's place on the grid.
inline void GridStart(int32_t i, float start[2])
{
    start[0] = -140.0f + 18.0f * float(i / 2);
    start[1] = i % 2 ? -97.0f : -93.0f;
}

// Car i loaded from the sample definitions at its grid place and reset: the
// player first, then computer drivers of every level in turn. False when
// the car or its body did not load.
inline bool LoadGridCar(CVehicle& car, int32_t i, const std::vector<zvtools::SSampleCar>& samples)
{
    car.DriverKind = i == 0 ? DRIVER_LOCAL : DRIVER_COMPUTER + (i - 1) % 6;
    float start[2];
    GridStart(i, start);
    car.Load(samples[size_t(i) % samples.size()].File.c_str(), start, 0.0f, 0, i);
    if (!car.PowerCurve.Values)
        return false;
    car.Reset(false);
    return car.Body != nullptr;
}

} // namespace zvbench
