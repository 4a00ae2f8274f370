#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "tools/ModelWriter.h"
#include "tools/SampleModels.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
constexpr int CARS = 16;

// The sample cars' images in blocks, as their files store them, bound.
struct SCarField
{
    std::vector<VELMOR::SModel*> Cars;
    std::vector<VELMOR::SModelNode*> FrontWheels;
    std::vector<SMatrix44> Placements;

    SCarField()
    {
        const std::vector<zvtools::SSampleCar> samples = zvtools::SampleCars();
        for (int i = 0; i < CARS; ++i)
        {
            zvtools::SModelFileLayout layout;
            const std::vector<uint8_t> file = zvtools::WriteModelFile(
                samples[i % samples.size()].Model, zvtools::ModelByteOrder::Little, {}, &layout);
            const zvtools::SModelImageLayout& image = layout.Images[0];
            VELMOR::SModel* car = VELMOR::AllocModelBlock(image.A + image.B);
            std::memcpy(car, file.data() + image.Image, image.A + image.B);
            VELMOR::BindNodeConstraints(car);
            Cars.push_back(car);
            FrontWheels.push_back(VELMOR::FindNodeByHash(car, HashName("LWheel")));
            FrontWheels.push_back(VELMOR::FindNodeByHash(car, HashName("RWheel")));
        }
        Placements.resize(CARS);
    }
    ~SCarField()
    {
        for (VELMOR::SModel* car : Cars)
            VELMOR::FreeModelBlock(car);
    }
};

// A frame of a race's cars: each is placed, its front wheels steered, and
// its tree updated.
void BM_UpdateNodeTransformsSixteenCars(benchmark::State& state)
{
    SCarField field;
    float angle = 0.0f;
    for (auto _ : state)
    {
        angle += 0.001f;
        for (int i = 0; i < CARS; ++i)
        {
            SMatrix44& m = field.Placements[i];
            MakeMatrixFromEulerXYZ(m, 0.0f, angle + float(i), 0.0f);
            m.m[12] = 10.0f * float(i), m.m[14] = angle;
            field.FrontWheels[2 * i]->Transform[VELMOR::NODE_ANGLES + 1] = angle;
            field.FrontWheels[2 * i + 1]->Transform[VELMOR::NODE_ANGLES + 1] = angle;
            VELMOR::SetModelMatrix(field.Cars[i], &m);
        }
        benchmark::DoNotOptimize(field.Cars.front());
    }
}
BENCHMARK(BM_UpdateNodeTransformsSixteenCars)->Unit(benchmark::kMicrosecond);
} // namespace
