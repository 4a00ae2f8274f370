// The sample cars and the harbour crane through the node operations, as
// the loader reads them from the sample files into a world.
#include "TexturePackFixture.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelInstances.h"
#include "engine/world/ModelLoad.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace VELMOR;

namespace
{
constexpr float HALF_PI = 1.5707963f;

void ExpectPosition(SModel* m, SModelNode* n, float x, float y, float z)
{
    const float* p = GetNodePosition(m, n);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p[0], x, 1e-4f);
    EXPECT_NEAR(p[1], y, 1e-4f);
    EXPECT_NEAR(p[2], z, 1e-4f);
}

const float* Translation(const SModelNode* n)
{
    return n->Transform + NODE_TRANSLATION;
}

// A world reading the sample content; what a test loads goes at its end.
struct SampleRigs : TexturePackFixture
{
    std::unique_ptr<zvtest::ScopedChdir> Content;
    std::vector<SModel*> Loaded;

    void SetUp() override
    {
        TexturePackFixture::SetUp();
        Content = std::make_unique<zvtest::ScopedChdir>(zvtest::SourceDir() / "content/sample");
    }
    void TearDown() override
    {
        for (SModel* m : Loaded)
            EXPECT_TRUE(DestroyModelInstance(World, m));
        Content.reset();
        TexturePackFixture::TearDown();
    }
    // The library model of the name from the file ('/' as in the tools'
    // paths).
    SModel* Load(const std::string& name, std::string path)
    {
        std::replace(path.begin(), path.end(), '/', '\\');
        SModelLoadRequest request{};
        request.Share = request.Hold = request.Mark = 1;
        SModel* m = LoadModel(name.c_str(), nullptr, World, path.c_str(), &request);
        EXPECT_NE(m, nullptr) << name;
        if (m)
            Loaded.push_back(m);
        return m;
    }
};
} // namespace

TEST_F(SampleRigs, ACarMovedAndSteeredTurnsItsWheelsWhereTheyAreAuthored)
{
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
    {
        SCOPED_TRACE(car.File);
        SModel* m = Load(car.Body, car.Path);
        ASSERT_NE(m, nullptr);
        SModelNode* lwheel = FindNodeByHash(m, HashName("LWheel"));
        SModelNode* steering = FindNodeByHash(m, HashName("SteeringWheel"));
        ASSERT_NE(lwheel, nullptr);
        ASSERT_NE(steering, nullptr);
        ASSERT_EQ(GetModelRoot(m)->NameHash, HashName(car.Body.c_str()));

        SMatrix44 placed;
        MakeMatrixFromEulerXYZ(placed, 0.0f, HALF_PI, 0.0f);
        placed.m[12] = 100.0f, placed.m[14] = 50.0f;
        lwheel->Transform[NODE_ANGLES + 1] = 0.3f;
        SetModelMatrix(m, &placed);
        EXPECT_FLOAT_EQ(steering->Transform[NODE_ANGLES + 1], 0.3f);
        // The wheel turns with the body and by its steering angle, at its
        // authored place carried along by the body's matrix.
        const float* w = GetNodeWorldMatrix(m, lwheel);
        SMatrix44 expected;
        MakeMatrixFromEulerXYZ(expected, 0.0f, HALF_PI + 0.3f, 0.0f);
        for (int i : {0, 2, 8, 10})
            EXPECT_NEAR(w[i], expected.m[i], 1e-5f) << i;
        const float* at = Translation(lwheel);
        SVec4 carried;
        TransformPointVec3(carried, placed, SVec3{at[0], at[1], at[2]});
        ExpectPosition(m, lwheel, carried.x, carried.y, carried.z);
        EXPECT_NEAR(carried.x, 100.0f + at[2], 1e-4f); // a quarter turn: z goes to x

        // The brake lights are found by their class.
        SMeshPart* parts[8];
        EXPECT_EQ(CollectMeshParts(m, parts, 8, 31u << 19, 20u << 19), 2u);
    }
}

TEST_F(SampleRigs, TheCraneUnderThePlacementRuleKeepsItsTurnsNotItsPlaces)
{
    std::string path;
    for (const auto& library : zvtools::SampleModelLibraries())
        for (const auto& model : library.File.Models)
            if (model.Nodes[0].Name == "harbour_crane")
                path = library.Path;
    ASSERT_FALSE(path.empty());
    SModel* m = Load("harbour_crane", path);
    ASSERT_NE(m, nullptr);
    SModelNode* hook = FindNodeByHash(m, HashName("crane_hook"));
    SModelNode* trolley = FindNodeByHash(m, HashName("crane_trolley"));
    SModelNode* weight = FindNodeByHash(m, HashName("crane_counterweight"));
    SModelNode* bind = FindNodeByHash(m, HashName("crane_bind"));
    ASSERT_TRUE(hook && trolley && weight && bind);
    EXPECT_TRUE(m->Flags & MODEL_RIG);

    // The load itself prepared the rig: limbs set up, bind matrices made.
    EXPECT_EQ(GetNodeParent(m, hook), trolley);
    // Authored at (10, 13, 0) under a trolley at (10, 21, 0): it keeps its
    // place relative to the trolley as its translation, and so sits at
    // (0, -8, 0); the counterweight, authored at (-4, 21, 0) following the
    // jib at (0, 21, 0), sits at (-4, 0, 0). Their turns (none) come back.
    ExpectPosition(m, hook, 0.0f, -8.0f, 0.0f);
    ExpectPosition(m, weight, -4.0f, 0.0f, 0.0f);
    for (SModelNode* n : {hook, weight})
    {
        const float* w = GetNodeWorldMatrix(m, n);
        EXPECT_NEAR(w[0], 1.0f, 1e-5f);
        EXPECT_NEAR(w[5], 1.0f, 1e-5f);
        EXPECT_NEAR(w[10], 1.0f, 1e-5f);
    }
    // The bind matrix inverts the bind node's world matrix.
    const float* inverse = BlockAt<float>(m, bind->Data);
    const float* world = GetNodeWorldMatrix(m, bind);
    SMatrix44 product;
    MultiplyMatrix4(product, *reinterpret_cast<const SMatrix44*>(inverse),
                    *reinterpret_cast<const SMatrix44*>(world));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
}
