/*
 * Checks how node matrices are placed, updated and looked up, along with the small helpers for
 * matrices, colours, mesh parts and visibility around them. Each test writes a model to a block,
 * sets a root matrix or some node values, runs UpdateNodeTransforms or a getter that gives the
 * matrix itself, and compares rows with values worked out by hand. Matrices are row by row with
 * the position in elements 12 to 14, so a quarter turn about y makes the first row (0, 0, -1) and
 * the third (1, 0, 0). What a node does on later updates depends on whether it has a matrix
 * buffer, the third argument of NodeDef. The last tests need a world with a resource library and a
 * renderer, which their fixture provides.
 */
#include "engine/world/NodeTransforms.h"

#include "WorldFixture.h"
#include "WrittenModel.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/ResourceLibrary.h"

#include "engine/render/RenderView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace VELMOR;
using zvtools::SModelDef;
using zvtools::SModelFileDef;
using zvtools::SModelNodeDef;

namespace
{
// Scale times RotY(angle), translated.
SMatrix44 Placement(float scale, float angle, float x, float y, float z)
{
    SMatrix44 m;
    MakeMatrixFromEulerXYZ(m, 0.0f, angle, 0.0f);
    // Only the three rotation rows are scaled, and the position is written afterwards, so x, y and
    // z come out as given. Placement(2, HALF_PI, 100, 0, 50) has the rows (0, 0, -2), (0, 2, 0),
    // (2, 0, 0) and (100, 0, 50).
    for (int i = 0; i < 12; ++i)
        m.m[i] *= scale;
    m.m[12] = x, m.m[13] = y, m.m[14] = z, m.m[15] = 1.0f;
    return m;
}

// Compares the first three elements of a row; the fourth is left to the caller. To check a bare
// position, callers pass its pointer less 12, so that row 3, at 4 x 3 = 12, falls on the position
// itself.
void ExpectRow(const float* m, int row, float x, float y, float z)
{
    EXPECT_NEAR(m[4 * row], x, 1e-5f) << "row " << row;
    EXPECT_NEAR(m[4 * row + 1], y, 1e-5f) << "row " << row;
    EXPECT_NEAR(m[4 * row + 2], z, 1e-5f) << "row " << row;
}

} // namespace

TEST(NodeTransforms, SetModelMatrixCopiesIntoARootBufferElsePointsAtTheCallersMatrix)
{
    // The root has a buffer, so the matrix is copied and the caller may change or drop its own
    // afterwards.
    const WrittenModel buffered(OneModel({NodeDef("Car", -1, true)}));
    BlockGuard a{buffered.Block()};
    SMatrix44 given = Placement(1.0f, 0.0f, 3.0f, 4.0f, 5.0f);
    SetModelMatrix(a.Model, &given);
    SModelNode* root = GetModelRoot(a.Model);
    EXPECT_TRUE(root->Flags & NODE_GIVEN_MATRIX);
    EXPECT_FALSE(root->Flags & NODE_CALLER_MATRIX);
    given.m[12] = 99.0f; // the copy does not follow
    UpdateNodeTransforms(a.Model, root, nullptr, nullptr, 0, nullptr);
    ExpectRow(GetNodePosition(a.Model, root) - 12, 3, 3.0f, 4.0f, 5.0f);

    const WrittenModel plain(OneModel({NodeDef("Sign", -1)}));
    BlockGuard b{plain.Block()};
    SMatrix44 held = Placement(1.0f, 0.0f, 7.0f, 0.0f, 0.0f);
    SetModelMatrix(b.Model, &held);
    SModelNode* signRoot = GetModelRoot(b.Model);
    EXPECT_TRUE(signRoot->Flags & NODE_CALLER_MATRIX);
    // The pointers themselves are compared: a root without a buffer uses the caller's matrix
    // directly, so that matrix has to live as long as the model uses it.
    EXPECT_EQ(GetNodeMatrix(b.Model, signRoot), held.m);
    EXPECT_EQ(held.m[12], 7.0f); // read, never written
    // A second call with a new matrix designates that one.
    SMatrix44 other = Placement(1.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    SetModelMatrix(b.Model, &other);
    EXPECT_EQ(GetNodeMatrix(b.Model, signRoot), other.m);
}

TEST(NodeTransforms, ARootPlacedByTheCallersMatrixIsWhereThatMatrixSays)
{
    // No buffer of its own: its world matrix, its position and what hangs
    // under it follow the caller's matrix, as the part drawer does.
    SModelNodeDef child = NodeDef("Lamp", 0);
    child.Translation = {0.0f, 2.0f, 0.0f};
    const WrittenModel written(OneModel({NodeDef("Sign", -1), child}));
    BlockGuard g{written.Block()};
    SModelNode* root = GetModelRoot(g.Model);
    SMatrix44 held = Placement(1.0f, HALF_PI, 40.0f, 1.0f, -30.0f);
    SetModelMatrix(g.Model, &held);
    EXPECT_EQ(GetNodeWorldMatrix(g.Model, root), held.m);
    ExpectRow(GetNodePosition(g.Model, root) - 12, 3, 40.0f, 1.0f, -30.0f);
    // The lamp has no turn of its own, so its first row is the quarter turn of the sign's matrix.
    ExpectRow(GetNodeWorldMatrix(g.Model, written.Node(g.Model, 1)), 0, 0.0f, 0.0f, -1.0f);
    // The lamp's (0, 2, 0) lies on the axis of the turn and stays as it is; added to (40, 1, -30)
    // it gives (40, 3, -30).
    ExpectRow(GetNodePosition(g.Model, written.Node(g.Model, 1)) - 12, 3, 40.0f, 3.0f, -30.0f);
    held.m[12] = 41.0f; // the root designates the matrix, so it follows at once
    ExpectRow(GetNodePosition(g.Model, root) - 12, 3, 41.0f, 1.0f, -30.0f);
}

TEST(NodeTransforms, AnUnbufferedNodeKeepsItsFirstMatrixABufferedOneFollowsNewAngles)
{
    const WrittenModel written(
        OneModel({NodeDef("Root", -1, true), NodeDef("Fixed", 0), NodeDef("Moving", 0, true)}));
    BlockGuard g{written.Block()};
    SModelNode* root = GetModelRoot(g.Model);
    SModelNode* fixed = written.Node(g.Model, 1);
    SModelNode* moving = written.Node(g.Model, 2);
    // The first update settles the two kinds of node: Fixed has its finished matrix written over
    // its local values and is marked so, while Moving keeps its angles and has its matrix in the
    // buffer.
    UpdateNodeTransforms(g.Model, root, nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(fixed->Flags & NODE_WORLD_MATRIX);
    EXPECT_FALSE(moving->Flags & NODE_WORLD_MATRIX);
    EXPECT_TRUE(fixed->Flags & NODE_EVALUATED);

    moving->Transform[NODE_ANGLES + 1] = HALF_PI;
    fixed->Transform[NODE_ANGLES + 1] = HALF_PI; // now a matrix element, not an angle
    UpdateNodeTransforms(g.Model, root, nullptr, nullptr, 0, nullptr);
    ExpectRow(GetNodeWorldMatrix(g.Model, moving), 0, 0.0f, 0.0f, -1.0f);
    ExpectRow(GetNodeWorldMatrix(g.Model, fixed), 0, 1.0f, 0.0f, 0.0f);
    // The world matrix of such a node is its own Transform array, which is why an angle written
    // there later is just another matrix element.
    EXPECT_EQ(GetNodeWorldMatrix(g.Model, fixed), fixed->Transform);
}

TEST(NodeTransforms, AChildOfAMovedRootTurnsAndMovesWithIt)
{
    // Node blocks hold model-space placements: the door's scaled position is
    // placed by the root's matrix, and the handle under it does not add the
    // door's position to its own.
    SModelNodeDef child = NodeDef("Door", 0);
    child.Translation = {1.0f, 0.0f, 2.0f};
    child.Scale = {1.0f, 0.5f, 1.0f};
    SModelNodeDef handle = NodeDef("Handle", 1);
    handle.Translation = {1.0f, 0.0f, 2.5f};
    const WrittenModel written(OneModel({NodeDef("Car", -1, true), child, handle}));
    BlockGuard g{written.Block()};
    const SMatrix44 placed = Placement(2.0f, HALF_PI, 100.0f, 0.0f, 50.0f);
    SetModelMatrix(g.Model, &placed);
    const float* door = GetNodeWorldMatrix(g.Model, written.Node(g.Model, 1));
    // The door has no scale along x, so the root's 2 is all that lengthens this row.
    ExpectRow(door, 0, 0.0f, 0.0f, -2.0f);
    // The door's own y scale of 0.5 and the root's 2 multiply to 1.
    ExpectRow(door, 1, 0.0f, 1.0f, 0.0f);
    ExpectRow(door, 2, 2.0f, 0.0f, 0.0f);
    // (2, 0, 4) turned a quarter about y, then moved to (100, 0, 50).
    ExpectRow(door, 3, 104.0f, 0.0f, 48.0f);
    // Worked the same way: (1, 0, 2.5) x 2 = (2, 0, 5), turned to (5, 0, -2) and moved to (105, 0,
    // 48). Had the door's position been added as well, the handle would be further off.
    ExpectRow(GetNodeWorldMatrix(g.Model, written.Node(g.Model, 2)), 3, 105.0f, 0.0f, 48.0f);
    EXPECT_EQ(door[15], 1.0f);
    EXPECT_EQ(door[3], 0.0f);
}

TEST(NodeTransforms, AWheelWithAGivenWorldMatrixSitsWhereTheMatrixSays)
{
    // Parts under a moving one have buffers of their own, or they keep their first matrix.
    const SModelNodeDef hub = NodeDef("Hub", 1, true);
    const WrittenModel written(OneModel({NodeDef("Car", -1, true), NodeDef("LWheel", 0, true), hub}));
    BlockGuard g{written.Block()};
    // The car stands at x = 10 so that a wheel matrix wrongly combined with it would show: the
    // wheel would land at x = 21 and not at 11.
    const SMatrix44 car = Placement(1.0f, 0.0f, 10.0f, 0.0f, 0.0f);
    SetModelMatrix(g.Model, &car);
    SModelNode* wheel = FindNodeByHash(g.Model, HashName("LWheel"));
    ASSERT_NE(wheel, nullptr);
    const SMatrix44 steered = Placement(1.0f, HALF_PI, 11.0f, 0.3f, 1.5f);
    std::memcpy(GetNodeMatrix(g.Model, wheel), steered.m, sizeof steered.m);
    // Tells the update to take the matrix in the buffer as it stands. Without the flag the buffer
    // would be rebuilt from the wheel's own angles and translation.
    wheel->Flags |= NODE_GIVEN_MATRIX;
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    ExpectRow(GetNodePosition(g.Model, wheel) - 12, 3, 11.0f, 0.3f, 1.5f);
    // What hangs under the wheel turns with it.
    ExpectRow(GetNodeWorldMatrix(g.Model, written.Node(g.Model, 2)), 0, 0.0f, 0.0f, -1.0f);
}

TEST(NodeTransforms, ABoundDriveMakesTheSteeringWheelFollowTheFrontWheel)
{
    SModelFileDef file =
        OneModel({NodeDef("Car", -1, true), NodeDef("LWheel", 0, true), NodeDef("SteeringWheel", 0, true)});
    // Written once just to learn where the nodes lie in the block, because a bound constraint
    // stores byte offsets. The second writing adds the constraint, and the test relies on both
    // nodes staying at the same offsets.
    const WrittenModel probe(file);
    const std::vector<uint32_t>& at = probe.Layout.Images[0].Nodes;
    zvtools::SNodeConstraintDef drive;
    drive.Kind = 1;
    drive.Component = 1;
    const float factor = -2.0f;
    std::memcpy(&drive.Factor, &factor, 4);
    drive.BoundNode = 1;
    // The node's offset plus 4 bytes for each float before the channel. With these two words and
    // the bound node filled in, the drive works without a call to BindNodeConstraints.
    drive.Word8 = at[1] + 4 * (NODE_ANGLES + 1);  // the wheel's y angle
    drive.Word12 = at[2] + 4 * (NODE_ANGLES + 1); // the steering wheel's
    file.Models[0].Nodes[2].Constraints = {drive};
    const WrittenModel written(file);
    BlockGuard g{written.Block()};
    SModelNode* wheel = written.Node(g.Model, 1);
    SModelNode* steering = written.Node(g.Model, 2);
    wheel->Transform[NODE_ANGLES + 1] = 0.25f;
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    // The drive runs before the matrix is built: 0.25 x -2 = -0.5 is in the angle, and the matrix
    // checked next already has its cosine.
    EXPECT_FLOAT_EQ(steering->Transform[NODE_ANGLES + 1], -0.5f);
    EXPECT_NEAR(GetNodeWorldMatrix(g.Model, steering)[0], std::cos(-0.5f), 1e-6f);
    // A disabled constraint drives nothing.
    GetNodeConstraints(g.Model, steering, nullptr)->Flags |= CONSTRAINT_DISABLED;
    // An active drive would now give 0.1 x -2 = -0.2; the angle has to stay at -0.5.
    wheel->Transform[NODE_ANGLES + 1] = 0.1f;
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    EXPECT_FLOAT_EQ(steering->Transform[NODE_ANGLES + 1], -0.5f);
}

TEST(NodeTransforms, TheStopNodeEndsTheUpdateBelowAndBesideIt)
{
    const WrittenModel written(
        OneModel({NodeDef("Root", -1), NodeDef("A", 0), NodeDef("AChild", 1), NodeDef("B", 0)}));
    BlockGuard g{written.Block()};
    // The writer makes A the root's first child and B its sibling.
    SModelNode* a = written.Node(g.Model, 1);
    // The checks below depend on this layout. If B came before A, B would be evaluated before the
    // stop node was reached.
    ASSERT_EQ(GetNextSiblingNode(g.Model, a), written.Node(g.Model, 3));
    // The stop node itself is still evaluated; its child and the sibling after it are not.
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, a);
    EXPECT_TRUE(a->Flags & NODE_EVALUATED);
    EXPECT_FALSE(written.Node(g.Model, 2)->Flags & NODE_EVALUATED);
    EXPECT_FALSE(written.Node(g.Model, 3)->Flags & NODE_EVALUATED);
}

TEST(NodeTransforms, FindNodeByHashTakesTheSiblingBeforeTheChild)
{
    const WrittenModel written(
        OneModel({NodeDef("Root", -1), NodeDef("A", 0), NodeDef("Twin", 1), NodeDef("Twin", 0)}));
    BlockGuard g{written.Block()};
    // There is one Twin below A and another beside it. The search returns the one beside it, index
    // 3, so where names repeat the shape of the tree decides which node is found.
    EXPECT_EQ(FindNodeByHash(g.Model, HashName("Twin")), written.Node(g.Model, 3));
    EXPECT_EQ(FindNodeByHash(g.Model, HashName("Root")), GetModelRoot(g.Model));
    EXPECT_EQ(FindNodeByHash(g.Model, HashName("None")), nullptr);
}

TEST(NodeTransforms, GetNodeModelClimbsToTheRootRightAfterTheHeader)
{
    const WrittenModel written(OneModel({NodeDef("Root", -1), NodeDef("A", 0), NodeDef("B", 1)}));
    BlockGuard g{written.Block()};
    EXPECT_EQ(GetNodeModel(g.Model, written.Node(g.Model, 2)), g.Model);
    BlockGuard other{written.Block()};
    // Both blocks have the same contents, but the climb from this node ends at a root in the first
    // block, which is not the root of the other model.
    EXPECT_EQ(GetNodeModel(other.Model, written.Node(g.Model, 2)), nullptr);
    // A root that is not where the header says is no model's.
    g.Model->Root = written.Layout.Images[0].Nodes[1];
    // The header now names A as the root, while the climb still ends at the real one. The two
    // disagree, so the answer is null.
    EXPECT_EQ(GetNodeModel(g.Model, written.Node(g.Model, 2)), nullptr);

    SModelFileDef skinned = OneModel({NodeDef("Rig", -1), NodeDef("Bone", 0)});
    // A skin record of zeros still makes the model skinned. The header is longer then, and the
    // root and the climb both have to allow for it.
    skinned.Models[0].Skin = std::array<uint32_t, 13>{};
    const WrittenModel rig(skinned);
    BlockGuard r{rig.Block()};
    EXPECT_EQ(r.Model->Root, SKINNED_MODEL_HEADER_BYTES);
    EXPECT_EQ(GetNodeModel(r.Model, rig.Node(r.Model, 1)), r.Model);
}

TEST(NodeTransforms, AnUpdateWiderThanItsStackStopsThereWithoutHarm)
{
    // A chain of 700 nodes each with a leaf sibling: every level leaves one
    // sibling waiting.
    std::vector<SModelNodeDef> nodes{NodeDef("Root", -1)};
    int parent = 0;
    for (int i = 0; i < 700; ++i)
    {
        // Taken before the two nodes are added, this is the index the link is about to get. Links
        // therefore have odd indices: the one at level i is 2 x i + 1.
        const int link = int(nodes.size());
        nodes.push_back(NodeDef("Link", parent));
        nodes.push_back(NodeDef("Leaf", parent));
        parent = link;
    }
    const WrittenModel written(OneModel(nodes));
    BlockGuard g{written.Block()};
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    EXPECT_TRUE(written.Node(g.Model, 1)->Flags & NODE_EVALUATED);
    // The link of level 400, counted from 0, must have been reached. Nothing is asked of the
    // deeper levels, where the update may already have stopped.
    EXPECT_TRUE(written.Node(g.Model, 2 * 400 + 1)->Flags & NODE_EVALUATED);
}

TEST(NodeTransforms, MatrixHelpersGiveZeroRowsNotNaN)
{
    SMatrix44 m = Placement(3.0f, HALF_PI, 1.0f, 2.0f, 3.0f);
    // A row of zero length is the hard case for the helpers below, since dividing it by its length
    // would give NaN.
    m.m[4] = m.m[5] = m.m[6] = 0.0f; // row 1 of zero length
    SMatrix44 out;
    float scale[3];
    SplitMatrixScale(m, out, scale);
    EXPECT_FLOAT_EQ(scale[0], 3.0f);
    EXPECT_FLOAT_EQ(scale[1], 0.0f);
    // The scale of 3 has gone into scale[0], which leaves a row of unit length. The position in
    // row 3 is not divided by anything.
    ExpectRow(out.m, 0, 0.0f, 0.0f, -1.0f);
    ExpectRow(out.m, 1, 0.0f, 0.0f, 0.0f);
    ExpectRow(out.m, 3, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(out.m[3], 0.0f);
    EXPECT_EQ(out.m[15], 1.0f);

    SMatrix44 diagonal;
    // Keeps the lengths 3, 0 and 3 on the diagonal and the position below them; the turn is
    // dropped.
    ExtractScaleMatrix(m, diagonal);
    ExpectRow(diagonal.m, 0, 3.0f, 0.0f, 0.0f);
    ExpectRow(diagonal.m, 1, 0.0f, 0.0f, 0.0f);
    ExpectRow(diagonal.m, 2, 0.0f, 0.0f, 3.0f);
    ExpectRow(diagonal.m, 3, 1.0f, 2.0f, 3.0f);

    NormalizeMatrixRows(m);
    for (float f : m.m)
        EXPECT_TRUE(std::isfinite(f));
    ExpectRow(m.m, 2, 1.0f, 0.0f, 0.0f);

    float box[8] = {0, 0, 0, 0, 1, 1, 1, 0};
    const float point[3] = {-2.0f, 0.5f, 4.0f};
    // The least corner is in elements 0 to 2 and the greatest in 4 to 6. The point passes the box
    // at x = -2 and z = 4, and those sides move just beyond it by 1e-6. Its y of 0.5 is inside, so
    // 0 and 1 stay exact.
    ExpandBoundingBox(point, box);
    EXPECT_FLOAT_EQ(box[0], -2.0f - 1e-6f);
    EXPECT_FLOAT_EQ(box[1], 0.0f);
    EXPECT_FLOAT_EQ(box[6], 4.0f + 1e-6f);
    EXPECT_FLOAT_EQ(box[5], 1.0f);
}

TEST(NodeTransforms, TheParentFrameInvertsTheParentAtTheNodesPosition)
{
    SModelNodeDef door = NodeDef("Door", 1);
    door.Translation = {1.0f, 0.0f, 0.0f};
    const WrittenModel written(OneModel({NodeDef("Car", -1), NodeDef("Body", 0, true), door}));
    BlockGuard g{written.Block()};
    SModelNode* body = written.Node(g.Model, 1);
    SModelNode* doorNode = written.Node(g.Model, 2);
    const SMatrix44 placed = Placement(2.0f, HALF_PI, 5.0f, 0.0f, 0.0f);
    std::memcpy(GetNodeMatrix(g.Model, body), placed.m, sizeof placed.m);
    body->Flags |= NODE_GIVEN_MATRIX;
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    SMatrix44 frame;
    GetNodeParentFrame(frame, g.Model, doorNode);
    // The body's first row was (0, 0, -2). Inverting the turn transposes it and the scale is taken
    // out, which leaves unit rows.
    ExpectRow(frame.m, 0, 0.0f, 0.0f, 1.0f);
    ExpectRow(frame.m, 2, -1.0f, 0.0f, 0.0f);
    ExpectRow(frame.m, 3, 2.0f, 0.0f, 0.0f); // the door's position: its translation x the body's scale

    // A parent scaled to nothing cannot be inverted: the rotation is left out.
    const SMatrix44 flat = Placement(0.0f, 0.0f, 5.0f, 0.0f, 0.0f);
    // Written straight into the body's buffer with no update after it, so the next call has to
    // work from the matrix as it is now.
    std::memcpy(GetNodeMatrix(g.Model, body), flat.m, sizeof flat.m);
    GetNodeParentFrame(frame, g.Model, doorNode);
    for (float f : frame.m)
        EXPECT_TRUE(std::isfinite(f));
    // With a scale of 0 the rows have no direction left to invert, so the frame falls back to
    // unturned rows.
    ExpectRow(frame.m, 0, 1.0f, 0.0f, 0.0f);
    // Without a parent: identity at the root's position.
    GetNodeParentFrame(frame, g.Model, GetModelRoot(g.Model));
    ExpectRow(frame.m, 1, 0.0f, 1.0f, 0.0f);
}

TEST(NodeTransforms, InstanceColourBytesAreClampedTruncatedQuarters)
{
    struct Case
    {
        float R, G, B;
        uint32_t Colour;
    };
    // A colour of 4 fills the byte, so each one is multiplied by 255 / 4 and cut off: 1 gives
    // 63.75 and so 0x3F, 2 gives 127.5 and so 0x7F, 0.5 gives 31.875 and so 0x1F. The order from
    // the top byte is alpha, red, green, blue. In the last row 5 is held at 255, and -1 and NaN
    // become 0.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0xFF3F3F3F},
        {4.0f, 4.0f, 4.0f, 0xFFFFFFFF},
        {2.0f, 0.0f, 0.5f, 0xFF7F001F},
        {5.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 0xFFFF0000}, // clamped
    };
    for (const Case& c : cases)
    {
        // A fresh model for each case, so that the flag checked below was set by this call.
        SModel model{};
        SetInstanceRGB(&model, c.R, c.G, c.B);
        EXPECT_EQ(model.Colour, c.Colour) << c.R << " " << c.G << " " << c.B;
        EXPECT_TRUE(model.Flags & MODEL_COLOUR_SET);
    }
    SModel model{};
    model.Colour = 0x12345678; // not yet meaningful: the default comes first
    // The colour flag is still clear, so the stored value is ignored and the default 0x404040
    // comes in. Alpha is full at 1, not at 4: 0.5 x 255 = 127.5, cut off to 0x7F.
    SetInstanceAlpha(&model, 0.5f);
    EXPECT_EQ(model.Colour, 0x7F404040u);
    SetInstanceAlpha(&model, 1.5f);
    EXPECT_EQ(model.Colour, 0xFF404040u);
    // Alpha comes first among the arguments, before red, which is why 0 and 4 give 0x00FF0000. The
    // last argument sets the flag in Word0 when it is 1, and the call below shows 2 clearing it.
    SetInstanceColor(&model, 0.0f, 4.0f, 0.0f, 0.0f, 1);
    EXPECT_EQ(model.Colour, 0x00FF0000u);
    EXPECT_TRUE(model.Word0 & MODEL_WORD0_COLOUR_FLAG);
    SetInstanceColor(&model, 1.0f, 4.0f, 0.0f, 0.0f, 2);
    EXPECT_FALSE(model.Word0 & MODEL_WORD0_COLOUR_FLAG);
}

namespace
{
// The smallest part that can be written: one triangle whose three corners are the same default
// vertex. Only the third word and the texture list matter to these tests.
zvtools::SModelPartDef PartDef(uint32_t thirdWord, std::vector<uint16_t> textures)
{
    zvtools::SModelPartDef p;
    p.ThirdWord = thirdWord;
    p.Textures = std::move(textures);
    zvtools::SModelVertex v;
    p.Vertices = {v, v, v};
    p.Indices = {0, 1, 2};
    return p;
}

// A root without parts and a mesh child with two levels: level 0 holds an
// untextured part of kind 5 and one of kind 9 naming texture 0, level 1 one
// of kind 9 naming texture 1.
SModelFileDef MeshModel()
{
    // The mesh node is at index 1. Parts are fetched by level and then by place in the level, so
    // Part(model, 0, 1) is the textured part of level 0.
    SModelNodeDef mesh = NodeDef("Body", 0);
    mesh.Type = zvtools::NODE_MESH;
    zvtools::SModelLevelDef near, far;
    near.Parts = {PartDef(zvtools::PartShaderKind(5), {}), PartDef(zvtools::PartShaderKind(9), {0})};
    far.Parts = {PartDef(zvtools::PartShaderKind(9), {1})};
    mesh.Levels = {near, far};
    SModelFileDef file = OneModel({NodeDef("Car", -1), mesh});
    file.Materials.resize(1);
    return file;
}
} // namespace

TEST(NodeTransforms, CollectMeshPartsTakesTheFirstLevelsMatchingParts)
{
    const WrittenModel written(MeshModel());
    BlockGuard g{written.Block()};
    SMeshPart* parts[4] = {};
    const uint32_t kindMask = 0x3F00;
    // A part counts when its third word under the mask equals the wanted kind. The kind 9 part of
    // level 1 matches too, so a result of 1 shows that just the first level is read.
    EXPECT_EQ(CollectMeshParts(g.Model, parts, 4, kindMask, zvtools::PartShaderKind(9)), 1u);
    EXPECT_EQ(parts[0], written.Part(g.Model, 0, 1));
    // A mask of 0 lets each part through: two from level 0, where three would mean that level 1
    // had been included.
    EXPECT_EQ(CollectMeshParts(g.Model, parts, 4, 0, 0), 2u);
    // The capacity limits the count as well as the writing. With no array to write to, as in the
    // last call, the count is 0.
    EXPECT_EQ(CollectMeshParts(g.Model, parts, 1, 0, 0), 1u);
    EXPECT_EQ(parts[0], written.Part(g.Model, 0, 0));
    EXPECT_EQ(CollectMeshParts(g.Model, nullptr, 4, 0, 0), 0u);
}

struct PartTextureTest : WorldFixture
{
};

TEST_F(PartTextureTest, TheFirstTexturedPartsColourIsFoundAndCachedWhenTheEntryFitsTheByte)
{
    const WrittenModel written(MeshModel());
    BlockGuard g{written.Block()};
    CResourceLibrary* library = World->Library;
    STextureRecord* paint = FindOrAddLibraryName(library, "paint.dds", nullptr, false);
    STextureRecord* glass = FindOrAddLibraryName(library, "glass.dds", nullptr, false);
    const uint16_t paintSlot = uint16_t(GetLibraryNameSlot(paint));
    const uint16_t glassSlot = uint16_t(GetLibraryNameSlot(glass));
    // Library slots are known only at run time, so they are written over the texture numbers
    // already in the block.
    written.Part(g.Model, 0, 1)->Textures[0] = paintSlot;
    written.Part(g.Model, 1, 0)->Textures[0] = glassSlot;
    SModelNode* body = written.Node(g.Model, 1);

    // Unknown to the colour table: nothing cached.
    EXPECT_EQ(GetPartTexture(World, g.Model, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(body->ColourEntry, 0);

    library->Colours[7] = {0xFF112233, paint};
    library->Colours[300] = {0xFF445566, glass};
    // With no part given, the search passes over the untextured part of level 0 and takes the next
    // one's texture, paint, which is entry 7 of the colour table. The entry is then kept in the
    // mesh node.
    EXPECT_EQ(GetPartTexture(World, g.Model, nullptr), 0xFF112233u);
    EXPECT_EQ(body->ColourEntry, 7);
    // Entries past 255 do not fit byte 88: found, not cached.
    body->ColourEntry = 0;
    // Entry 300 is above 255, the most a byte can hold. The field was set to 0 beforehand so that
    // the 7 from the earlier call could not answer in its place.
    EXPECT_EQ(GetPartTexture(World, g.Model, written.Part(g.Model, 1, 0)), 0xFF445566u);
    EXPECT_EQ(body->ColourEntry, 0);
    // An untextured given part, or a texture index of bit 15, has none.
    EXPECT_EQ(GetPartTexture(World, g.Model, written.Part(g.Model, 0, 0)), 0xFFFFFFFFu);
    written.Part(g.Model, 0, 1)->Textures[0] = 0x8000 | paintSlot;
    EXPECT_EQ(GetPartTexture(World, g.Model, written.Part(g.Model, 0, 1)), 0xFFFFFFFFu);
    // The root's cached entry answers at once.
    GetModelRoot(g.Model)->ColourEntry = 7;
    // The paint part's texture number now has bit 15 set, so a search through the parts would not
    // find this colour. It can only come from the entry put in the root.
    EXPECT_EQ(GetPartTexture(World, g.Model, nullptr), 0xFF112233u);
    // The table entries point at the two records, so they are cleared before the records are
    // released.
    library->Colours[7] = {};
    library->Colours[300] = {};
    ReleaseLibraryName(paint, library);
    ReleaseLibraryName(glass, library);
}

TEST_F(PartTextureTest, NoViewNoInstanceInView)
{
    const WrittenModel written(MeshModel());
    BlockGuard g{written.Block()};
    // No view has been created, so there is no frustum to test against, and the answer is false.
    EXPECT_FALSE(IsInstanceInView(World, g.Model));
}

TEST_F(PartTextureTest, AnInstanceIsInTheFirstViewWhenItsSphereReachesTheFrustum)
{
    const WrittenModel written(OneModel({NodeDef("Car", -1, true)}));
    BlockGuard g{written.Block()};
    g.Model->Radius = 2.0f;
    CRenderView* view = World->Renderer->CreateView(nullptr, 0);
    view->Camera.NearPlane = 3.0f;
    view->Camera.FarPlane = 500.0f;
    // Has to follow the change of the planes, so that what the view derives from its camera
    // matches the new near and far distances.
    UpdateViewCamera(*view); // at the origin, looking along +z
    // The sphere has a radius of 2 and the planes are at 3 and 500. At z = 2 it reaches to 4, past
    // the near plane; at 501 it reaches back to 499; at 700 it gets no nearer than 698.
    const struct
    {
        float X, Y, Z;
        bool In;
    } cases[] = {
        {0, 0, 50, true},    // straight ahead
        {0, 0, -50, false},  // behind
        {0, 0, 2, true},     // before the near plane, its sphere reaching past it
        {0, 0, 700, false},  // past the far plane
        {300, 0, 50, false}, // far to the right
        {0, 0, 501, true},   // its sphere reaches back over the far plane
    };
    for (const auto& c : cases)
    {
        SMatrix44 at = Placement(1.0f, 0.0f, c.X, c.Y, c.Z);
        // The root has a buffer, so the matrix is copied and may go out of scope at the end of
        // each pass. The update then carries it into the node before the view test reads the
        // position.
        SetModelMatrix(g.Model, &at);
        UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(IsInstanceInView(World, g.Model), c.In) << c.X << " " << c.Y << " " << c.Z;
    }
}
