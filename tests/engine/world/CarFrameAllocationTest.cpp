// The per-frame node work of a race's cars allocates nothing: placing,
// steering and updating the sample cars' trees, and switching their lamps.
#include "support/AllocationCounter.h"

#include "WrittenModel.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/PartSetters.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

using namespace VELMOR;

TEST(CarFrameAllocation, PlacingSteeringAndUpdatingCarsAllocatesNothing)
{
    // The files, the car list and the placements are all set up before counting starts, so only
    // the work of the frames is measured.
    std::vector<WrittenModel> files;
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
        files.emplace_back(car.Model);
    std::vector<SModel*> cars;
    std::vector<SMatrix44> placements(files.size());
    for (const WrittenModel& file : files)
    {
        cars.push_back(file.Block());
        BindNodeConstraints(cars.back());
    }
    zvtest::allocs::Start();
    for (int frame = 0; frame < 60; ++frame)
        for (size_t i = 0; i < cars.size(); ++i)
        {
            MakeMatrixFromEulerXYZ(placements[i], 0.0f, 0.01f * float(frame), 0.0f);
            placements[i].m[12] = float(frame);
            // The lookup by hash is part of the measured work, and its result is used unchecked,
            // so every sample car needs an "LWheel" node. The angle is set before the model is
            // placed and reaches 0.295 at frame 59.
            FindNodeByHash(cars[i], HashName("LWheel"))->Transform[NODE_ANGLES + 1] = 0.005f * float(frame);
            SetModelMatrix(cars[i], &placements[i]);
            // Switches on even frames and off on odd ones, so both directions are counted.
            SetLampPartsLit(cars[i], frame % 2 == 0);
        }
    // Counting stops before the check, whose message may allocate.
    const zvtest::allocs::SCounted counted = zvtest::allocs::Stop();
    EXPECT_EQ(counted.Allocations, 0u) << counted.Bytes << " bytes";
    for (SModel* car : cars)
        FreeModelBlock(car);
}
