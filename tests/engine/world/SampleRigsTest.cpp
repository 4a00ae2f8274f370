// The sample cars and the harbour crane through the node operations: their
// images as the files store them, placed in blocks.
#include "WrittenModel.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "tools/SampleModels.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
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
} // namespace

TEST(SampleRigs, ACarMovedAndSteeredTurnsItsWheelsWhereTheyAreAuthored)
{
    for (const zvtools::SSampleCar& car : zvtools::SampleCars())
    {
        SCOPED_TRACE(car.File);
        const WrittenModel written(car.Model);
        BlockGuard g{written.Block()};
        BindNodeConstraints(g.Model);
        SModelNode* lwheel = FindNodeByHash(g.Model, HashName("LWheel"));
        SModelNode* steering = FindNodeByHash(g.Model, HashName("SteeringWheel"));
        ASSERT_NE(lwheel, nullptr);
        ASSERT_NE(steering, nullptr);
        ASSERT_EQ(GetModelRoot(g.Model)->NameHash, HashName(car.Body.c_str()));

        SMatrix44 placed;
        MakeMatrixFromEulerXYZ(placed, 0.0f, HALF_PI, 0.0f);
        placed.m[12] = 100.0f, placed.m[14] = 50.0f;
        lwheel->Transform[NODE_ANGLES + 1] = 0.3f;
        SetModelMatrix(g.Model, &placed);
        EXPECT_FLOAT_EQ(steering->Transform[NODE_ANGLES + 1], 0.3f);
        // The wheel turns with the body and by its steering angle, at its own place.
        const float* w = GetNodeWorldMatrix(g.Model, lwheel);
        SMatrix44 expected;
        MakeMatrixFromEulerXYZ(expected, 0.0f, HALF_PI + 0.3f, 0.0f);
        for (int i : {0, 2, 8, 10})
            EXPECT_NEAR(w[i], expected.m[i], 1e-5f) << i;
        const float* at = Translation(lwheel);
        ExpectPosition(g.Model, lwheel, at[0], at[1], at[2]);

        // The brake lights are found by their class.
        SMeshPart* parts[8];
        EXPECT_EQ(CollectMeshParts(g.Model, parts, 8, 31u << 19, 20u << 19), 2u);
    }
}

TEST(SampleRigs, TheCraneUnderThePlacementRuleKeepsItsTurnsNotItsPlaces)
{
    const zvtools::SModelFileDef* harbour = nullptr;
    const auto libraries = zvtools::SampleModelLibraries();
    for (const auto& library : libraries)
        for (const auto& model : library.File.Models)
            if (model.Nodes[0].Name == "harbour_crane")
                harbour = &library.File;
    ASSERT_NE(harbour, nullptr);
    const WrittenModel written(*harbour);
    size_t crane = 0;
    while (written.File.Models[crane].Nodes[0].Name != "harbour_crane")
        ++crane;
    BlockGuard g{written.Block(crane)};
    SModelNode* hook = FindNodeByHash(g.Model, HashName("crane_hook"));
    SModelNode* trolley = FindNodeByHash(g.Model, HashName("crane_trolley"));
    SModelNode* weight = FindNodeByHash(g.Model, HashName("crane_counterweight"));
    SModelNode* bind = FindNodeByHash(g.Model, HashName("crane_bind"));
    ASSERT_TRUE(hook && trolley && weight && bind);
    EXPECT_TRUE(g.Model->Flags & MODEL_RIG);

    PrepareModelNodes(g.Model);
    EXPECT_EQ(GetNodeParent(g.Model, hook), trolley);
    // Authored at (10, 13, 0) under a trolley at (10, 21, 0): it keeps its
    // place relative to the trolley as its translation, and so sits at
    // (0, -8, 0); the counterweight, authored at (-4, 21, 0) following the
    // jib at (0, 21, 0), sits at (-4, 0, 0). Their turns (none) come back.
    ExpectPosition(g.Model, hook, 0.0f, -8.0f, 0.0f);
    ExpectPosition(g.Model, weight, -4.0f, 0.0f, 0.0f);
    for (SModelNode* n : {hook, weight})
    {
        const float* w = GetNodeWorldMatrix(g.Model, n);
        EXPECT_NEAR(w[0], 1.0f, 1e-5f);
        EXPECT_NEAR(w[5], 1.0f, 1e-5f);
        EXPECT_NEAR(w[10], 1.0f, 1e-5f);
    }
    // The bind matrix inverts the bind node's world matrix.
    const float* inverse = BlockAt<float>(g.Model, bind->Data);
    const float* world = GetNodeWorldMatrix(g.Model, bind);
    SMatrix44 product;
    MultiplyMatrix4(product, *reinterpret_cast<const SMatrix44*>(inverse),
                    *reinterpret_cast<const SMatrix44*>(world));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(product.m[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << i;
}
