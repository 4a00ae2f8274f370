/*
 * Builds small models in memory, runs the rig functions on them and reads the results straight
 * from the model blocks. RigNode and its sibling helpers describe a model, WrittenModel turns the
 * description into a block, and a BlockGuard holds that block for the length of a test. Nodes are
 * then fetched by their index in the description, so the order of each node list matters to the
 * checks below it. The tests go from binding constraints, through preparing nodes and taking
 * follow offsets, to solving a joint chain and mixing animation layers. Linked models are separate
 * blocks, reached through pointers in the skinned model's side record.
 */
#include "engine/world/NodeRig.h"

#include "WrittenModel.h"
#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/AnimationLayers.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/NodeTransforms.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VELMOR;
using zvtools::NodeRole;
using zvtools::SModelFileDef;
using zvtools::SModelNodeDef;
using zvtools::SNodeConstraintDef;

namespace
{
// Rig nodes own matrix buffers, so their local values stay live.
SModelNodeDef RigNode(const char* name, int parent, uint32_t flags = 0, std::array<float, 3> at = {})
{
    // The parent is an index into the node list the definition ends up in, with -1 for the root,
    // so inserting a node before others means renumbering the parents after it.
    SModelNodeDef n = NodeDef(name, parent, true);
    n.Flags = flags;
    n.Translation = at;
    return n;
}

// Gives the first model a skin record of 13 words, all zero except the first, which takes the
// flags. The low bits of that word count the linked models, as in SKIN_LINKED | 1, and higher
// fields hold the optional setting and the layer count.
SModelFileDef SkinnedModel(std::vector<SModelNodeDef> nodes, uint32_t skinFlags)
{
    SModelFileDef file = OneModel(std::move(nodes));
    std::array<uint32_t, 13> skin{};
    skin[0] = skinFlags;
    file.Models[0].Skin = skin;
    return file;
}

// Describes a constraint that names its target. BoundNode is left at its default, so the target
// has to be looked up by name later, unless the caller sets an index as ArmRig does.
SNodeConstraintDef Constraint(uint32_t kind, uint32_t component, const char* target, float factor = 1.0f)
{
    SNodeConstraintDef c;
    c.Kind = kind;
    c.Component = component;
    c.Target = target;
    // The float's four bytes are copied as they are, with no numeric conversion, so 0.5 arrives as
    // the bit pattern of 0.5.
    std::memcpy(&c.Factor, &factor, 4);
    return c;
}

// Constraints of a node lie in one array in the order of the definition, so i is the position in
// the Constraints list. Nothing checks i against the count.
SNodeConstraint* ConstraintOf(SModel* m, SModelNode* n, uint32_t i = 0)
{
    return GetNodeConstraints(m, n, nullptr) + i;
}

const float* World(SModel* m, SModelNode* n)
{
    return GetNodeWorldMatrix(m, n);
}
} // namespace

TEST(NodeRig, DrivesBindToChannelsInsideTheTransformBlockOnly)
{
    SModelNodeDef driven = RigNode("Driven", 0);
    // Four cases in one node. Kind 1 with component 1 is the y angle, at Transform[8 + 1]; kind 2
    // with component 3 lands on the fourth translation slot, Transform[15]; kind 0 with component
    // 12 runs past the block; the last one names a node that does not exist.
    driven.Constraints = {Constraint(1, 1, "Driver", 0.5f), Constraint(2, 3, "Driver"),
                          Constraint(0, 12, "Driver"), Constraint(0, 9, "Missing")};
    const WrittenModel written(OneModel({RigNode("Root", -1), RigNode("Driver", 0), driven}));
    BlockGuard g{written.Block()};
    SModelNode* driver = written.Node(g.Model, 1);
    SModelNode* node = written.Node(g.Model, 2);
    BindNodeConstraints(g.Model);
    const SNodeConstraint* angle = ConstraintOf(g.Model, node, 0);
    EXPECT_TRUE(angle->Flags & CONSTRAINT_BOUND);
    // A target in the same model is stored as a byte offset from the start of the block, and so
    // are the source and destination channels.
    EXPECT_EQ(angle->Target, BlockOffset(g.Model, driver));
    EXPECT_EQ(angle->Source, BlockOffset(g.Model, &driver->Transform[9]));
    EXPECT_EQ(angle->Destination, BlockOffset(g.Model, &node->Transform[9]));
    // Finding the target and having a channel to drive are separate results: these two are bound,
    // yet NO_OFFSET in both fields leaves the update nothing to copy.
    for (uint32_t i : {1u, 2u}) // translation w, a scale past the block: bound, no channels
    {
        EXPECT_TRUE(ConstraintOf(g.Model, node, i)->Flags & CONSTRAINT_BOUND);
        EXPECT_EQ(ConstraintOf(g.Model, node, i)->Source, NO_OFFSET);
        EXPECT_EQ(ConstraintOf(g.Model, node, i)->Destination, NO_OFFSET);
    }
    // Not found in a model that is not skinned: marked outside, unbound.
    EXPECT_EQ(ConstraintOf(g.Model, node, 3)->Flags & 0x300, CONSTRAINT_EXTERNAL);
    // The update multiplies the source by the factor: 0.8 x 0.5 = 0.4 in the driven node's y
    // angle.
    driver->Transform[9] = 0.8f;
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    EXPECT_FLOAT_EQ(node->Transform[9], 0.4f);
    EXPECT_EQ(node->Transform[15], 0.0f); // nothing written past the block's channels
}

TEST(NodeRig, ALinkedSkinWithoutLinksStopsOnAMissingTarget)
{
    SModelNodeDef bone = RigNode("Bone", 0);
    bone.Constraints = {Constraint(1, 0, "Elsewhere")};
    // SKIN_LINKED with a count of 0 says that the model is linked but offers no model to search,
    // so a name missing from the model itself is fatal.
    const WrittenModel linked(SkinnedModel({RigNode("Rig", -1), bone}, SKIN_LINKED));
    BlockGuard g{linked.Block()};
    // While this object lives, a fatal error arrives as an exception the test can catch. It also
    // covers the optional case below, where a stop would fail the test.
    zvtest::FatalErrorsThrow fatal;
    try
    {
        BindNodeConstraints(g.Model);
        // Reached only when binding returns normally; without it a missing stop would pass
        // unnoticed.
        ADD_FAILURE() << "no stop";
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        // The message names the node that owns the constraint, Bone, and not the target that was
        // not found, Elsewhere.
        EXPECT_EQ(e.Text, "Constraint Not Found:  Bone\n");
    }
    // Optional links accept the miss.
    const WrittenModel optional(SkinnedModel({RigNode("Rig", -1), bone}, 1u << SKIN_OPTIONAL_SHIFT));
    BlockGuard o{optional.Block()};
    BindNodeConstraints(o.Model);
    EXPECT_EQ(ConstraintOf(o.Model, optional.Node(o.Model, 1))->Flags & 0x300, CONSTRAINT_EXTERNAL);
}

TEST(NodeRig, TargetsInALinkedModelDriveAcrossAndUnbindBackToTheirNames)
{
    SModelNodeDef bone = RigNode("Bone", 0);
    bone.Constraints = {Constraint(1, 2, "Wheel", 2.0f)};
    // Nine rest values: three of scale, three angles, three of translation. Index 5 is the z
    // angle, so 0.25 is what Transform[10] must return to once the drive is unbound.
    bone.Rest = std::array<float, 9>{1, 1, 1, 0, 0, 0.25f, 0, 0, 0};
    const WrittenModel rig(SkinnedModel({RigNode("Rig", -1), bone}, SKIN_LINKED | 1));
    const WrittenModel car(OneModel({RigNode("Car", -1), RigNode("Wheel", 0)}));
    BlockGuard r{rig.Block()};
    BlockGuard c{car.Block()};
    // Linking is done by hand here, and it has to come before binding, which searches the linked
    // models for names the rig does not have.
    GetModelSide(r.Model)->LinkedModels[0] = c.Model;
    BindNodeConstraints(r.Model);
    SModelNode* node = rig.Node(r.Model, 1);
    SNodeConstraint* drive = ConstraintOf(r.Model, node);
    // The mask takes in both the bound and the external bit, so this asks for a target that was
    // found, and found in another model.
    EXPECT_EQ(drive->Flags & 0x300, 0x300u);
    // An offset into the rig's block could not reach the car, so an external constraint keeps the
    // hash of the target's name.
    EXPECT_EQ(drive->Target, HashName("Wheel"));
    ASSERT_EQ(GetModelSide(r.Model)->ExternalCount, 1u);
    // The value crosses from one block to the other during the rig's update: 0.3 x 2 = 0.6.
    car.Node(c.Model, 1)->Transform[10] = 0.3f;
    UpdateNodeTransforms(r.Model, GetModelRoot(r.Model), nullptr, nullptr, 0, nullptr);
    EXPECT_FLOAT_EQ(node->Transform[10], 0.6f);

    // Unlinking from a model it is not linked to does nothing.
    BlockGuard stranger{car.Block()};
    // The stranger is a second block written from the same car, with equal names and contents.
    // Since it is not the block in the link slot, the rig stays bound.
    UnlinkSkinnedModel(r.Model, stranger.Model);
    EXPECT_TRUE(drive->Flags & CONSTRAINT_BOUND);
    // Unlinking turns live references back into names: the skin record gets the hash of the car's
    // root name, the pointer is cleared, the external list is emptied and the driven angle goes
    // back to its rest value.
    UnlinkSkinnedModel(r.Model, c.Model);
    SSkinRecord* skin = GetModelSkin(r.Model);
    EXPECT_FALSE(skin->Flags & SKIN_LINKED);
    EXPECT_EQ(skin->LinkedModels[0], HashName("Car"));
    EXPECT_EQ(GetModelSide(r.Model)->LinkedModels[0], nullptr);
    EXPECT_FALSE(drive->Flags & CONSTRAINT_BOUND);
    EXPECT_EQ(GetModelSide(r.Model)->ExternalCount, 0u);
    EXPECT_FLOAT_EQ(node->Transform[10], 0.25f); // back at rest
}

TEST(NodeRig, ALinkedCountAboveFourSearchesFourModels)
{
    SModelNodeDef bone = RigNode("Bone", 0);
    bone.Constraints = {Constraint(1, 0, "Nowhere")};
    // The count field says 15 while the side record has four slots. The search has to stop after
    // the fourth instead of reading on past the array.
    const WrittenModel rig(SkinnedModel({RigNode("Rig", -1), bone}, SKIN_LINKED | 15));
    const WrittenModel car(OneModel({RigNode("Car", -1)}));
    BlockGuard r{rig.Block()};
    for (int i = 0; i < 4; ++i)
        GetModelSide(r.Model)->LinkedModels[i] = car.Block();
    zvtest::FatalErrorsThrow fatal;
    // With four valid models and no node called Nowhere, the search must end in the ordinary fatal
    // error. EXPECT_THROW catches it, so the clean-up below still runs.
    EXPECT_THROW(BindNodeConstraints(r.Model), zvtest::FatalErrorThrown);
    // Each slot was given a block of its own with no guard around it, so the test frees all four
    // itself.
    for (SModel* m : GetModelSide(r.Model)->LinkedModels)
        FreeModelBlock(m);
}

TEST(NodeRig, PreparingMovesALimbEndUnderItsLastBoneOnce)
{
    // Base -> Upper -> Lower (bones); Hand, an end, hangs from the base.
    SModelNodeDef lower = RigNode("Lower", 2, NodeRole(2), {0, 2, 0});
    lower.Euler = {0, HALF_PI, 0};
    SModelNodeDef hand = RigNode("Hand", 1, NodeRole(3), {1, 2, 3});
    SModelNodeDef bind = RigNode("Bind", 0, 0, {4, 0, 0});
    bind.Type = zvtools::NODE_BIND_MATRIX;
    // The indices are Rig 0, Base 1, Upper 2, Lower 3, Hand 4 and Bind 5. Roles 1, 2 and 3 mark
    // the base, a bone and an end.
    const WrittenModel written(OneModel({RigNode("Rig", -1), RigNode("Base", 0, NodeRole(1)),
                                         RigNode("Upper", 1, NodeRole(2), {0, 1, 0}), lower, hand, bind}));
    BlockGuard g{written.Block()};
    SModelNode* lowerNode = written.Node(g.Model, 3);
    SModelNode* handNode = written.Node(g.Model, 4);
    PrepareModelNodes(g.Model);
    EXPECT_TRUE(g.Model->Flags & MODEL_NODES_PREPARED);
    EXPECT_EQ(GetNodeParent(g.Model, handNode), lowerNode);
    EXPECT_EQ(GetFirstChildNode(g.Model, lowerNode), handNode);
    // Upper and Hand were both children of Base. Once Hand has been moved under Lower, Upper must
    // be the last in the sibling list, or Hand would hang in two places.
    EXPECT_EQ(GetNextSiblingNode(g.Model, written.Node(g.Model, 2)), nullptr); // out of Base's children
    // Its values relative to the bone, stored as rest values too.
    EXPECT_NEAR(handNode->Transform[NODE_ANGLES + 1], -HALF_PI, 1e-5f);
    // The hand's place relative to Lower is (1, 2, 3) - (0, 2, 0) = (1, 0, 3). Undoing Lower's
    // quarter turn about y sends x to z and z to -x, which gives (-3, 0, 1).
    EXPECT_NEAR(handNode->Transform[NODE_TRANSLATION], -3.0f, 1e-5f);
    EXPECT_NEAR(handNode->Transform[NODE_TRANSLATION + 2], 1.0f, 1e-5f);
    EXPECT_NEAR(GetNodeLinks(g.Model, handNode)->RestTranslation[0], -3.0f, 1e-5f);
    // Under the placement rule the hand keeps its turn (none) but not its
    // place: its position is its new translation, (-3, 0, 1), not (1, 2, 3).
    const float* hw = World(g.Model, handNode);
    // Lower's turn of +90 degrees and the hand's new angle of -90 cancel out, so the diagonal is
    // back at 1.
    EXPECT_NEAR(hw[0], 1.0f, 1e-5f);
    EXPECT_NEAR(hw[10], 1.0f, 1e-5f);
    EXPECT_NEAR(hw[12], -3.0f, 1e-5f);
    EXPECT_NEAR(hw[14], 1.0f, 1e-5f);
    // Bind matrices: the inverse of the world matrix.
    const float* bindData = BlockAt<float>(g.Model, written.Node(g.Model, 5)->Data);
    // Bind is unturned at (4, 0, 0), so its inverse holds -4 in the x translation.
    EXPECT_NEAR(bindData[12], -4.0f, 1e-5f);

    // A second preparation moves nothing.
    handNode->Transform[NODE_TRANSLATION] = 7.0f;
    // Converting again would take the 7 as a value still to be made relative to Lower and change
    // it. Exact equality shows that it was left alone.
    PrepareModelNodes(g.Model);
    EXPECT_EQ(GetNodeParent(g.Model, handNode), lowerNode);
    EXPECT_EQ(handNode->Transform[NODE_TRANSLATION], 7.0f);
}

TEST(NodeRig, AnEndUnderAnUnturnedBoneAtTheOriginGetsItsMatrixBack)
{
    SModelNodeDef hand = RigNode("Hand", 1, NodeRole(3), {1, 2, 3});
    hand.Euler = {0.3f, 0, 0};
    const WrittenModel written(OneModel(
        {RigNode("Rig", -1), RigNode("Base", 0, NodeRole(1)), RigNode("Bone", 1, NodeRole(2)), hand}));
    BlockGuard g{written.Block()};
    UpdateNodeTransforms(g.Model, GetModelRoot(g.Model), nullptr, nullptr, 0, nullptr);
    float before[16];
    // A copy is needed because World returns a pointer, and the values behind it may change when
    // the node is prepared.
    std::memcpy(before, World(g.Model, written.Node(g.Model, 3)), sizeof before);
    PrepareModelNodes(g.Model);
    ASSERT_EQ(GetNodeParent(g.Model, written.Node(g.Model, 3)), written.Node(g.Model, 2));
    // The bone has no turn and sits at the origin, so the hand's relative values equal its old
    // ones, and here, unlike in the test above, its world matrix must survive the move whole.
    const float* after = World(g.Model, written.Node(g.Model, 3));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-5f) << i;
}

TEST(NodeRig, FollowOffsetsComeFromTheOwnersValuesRelativeToTheTarget)
{
    // Kind 3 to a node of another model: the turn comes back, the place is
    // the owner's translation taken into the target's frame.
    SModelNodeDef follower = RigNode("Follower", 0, 0, {5, 0, 0});
    follower.Euler = {0, HALF_PI, 0};
    follower.Constraints = {Constraint(3, 0, "Seat")};
    const WrittenModel rig(SkinnedModel({RigNode("Rig", -1), follower}, SKIN_LINKED | 1));
    SModelNodeDef seat = RigNode("Seat", 0, 0, {1, 0, 0});
    const WrittenModel car(OneModel({RigNode("Car", -1), seat}));
    BlockGuard r{rig.Block()};
    BlockGuard c{car.Block()};
    GetModelSide(r.Model)->LinkedModels[0] = c.Model;
    // Preparing also binds: no separate call to BindNodeConstraints is made, and the offset is
    // taken in the same step.
    PrepareModelNodes(r.Model);
    SModelNode* node = rig.Node(r.Model, 1);
    const SNodeConstraint* follow = ConstraintOf(r.Model, node);
    EXPECT_TRUE(follow->Flags & CONSTRAINT_OFFSET_DONE);
    EXPECT_EQ(follow->Destination, BlockOffset(r.Model, node));
    // The follower at x = 5 and the seat at x = 1, which is not turned, leave an offset of 4.
    EXPECT_NEAR(node->Transform[NODE_TRANSLATION], 4.0f, 1e-5f);
    EXPECT_NEAR(node->Transform[NODE_ANGLES + 1], HALF_PI, 1e-5f);
    const float* w = World(r.Model, node);
    // Element 2 is the z part of the first row, which is -1 after a quarter turn about y.
    EXPECT_NEAR(w[2], -1.0f, 1e-5f); // turned as before
    EXPECT_NEAR(w[12], 4.0f, 1e-5f); // at (4, 0, 0), not (5, 0, 0)

    // Kind 4 keeps the angles in the constraint.
    SModelNodeDef offset = RigNode("Offset", 0);
    offset.Euler = {0, 0, 0.5f};
    offset.Constraints = {Constraint(4, 0, "Anchor")};
    const WrittenModel own(OneModel({RigNode("Rig", -1), RigNode("Anchor", 0, 0, {0, 3, 0}), offset}));
    BlockGuard o{own.Block()};
    PrepareModelNodes(o.Model);
    const SNodeConstraint* k4 = ConstraintOf(o.Model, own.Node(o.Model, 2));
    EXPECT_TRUE(k4->Flags & CONSTRAINT_OFFSET_DONE);
    // The owner is at the origin and the anchor at y = 3, so the offset is 0 - 3 = -3.
    EXPECT_NEAR(own.Node(o.Model, 2)->Transform[NODE_TRANSLATION + 1], -3.0f, 1e-5f);
    float z;
    // For kind 4 Destination holds a float and not a block offset, unlike the kind 3 case above,
    // so its bits are copied out before the comparison.
    std::memcpy(&z, &k4->Destination, 4);
    EXPECT_NEAR(z, 0.0f, 1e-5f);
}

TEST(NodeRig, MoreFollowConstraintsThanTheListHoldsAllGetOffsets)
{
    std::vector<SModelNodeDef> nodes{RigNode("Rig", -1), RigNode("Anchor", 0, 0, {1, 0, 0})};
    for (int i = 0; i < 40; ++i)
    {
        SModelNodeDef n = RigNode("Follower", 0);
        // 40 followers with 15 constraints each make 600 to work through. They share one name,
        // which does no harm because the test finds them by index.
        for (int k = 0; k < 15; ++k)
            n.Constraints.push_back(Constraint(3, 0, "Anchor"));
        nodes.push_back(n);
    }
    const WrittenModel written(OneModel(nodes));
    BlockGuard g{written.Block()};
    BindNodeConstraints(g.Model);
    // Starts at 2 to pass over the rig's root and the anchor. Binding alone must have set the flag
    // on each constraint, since nothing else has run.
    for (size_t i = 2; i < nodes.size(); ++i)
        for (uint32_t k = 0; k < 15; ++k)
            ASSERT_TRUE(ConstraintOf(g.Model, written.Node(g.Model, i), k)->Flags & CONSTRAINT_OFFSET_DONE);
}

namespace
{
// Shoulder (the chain node) -> Elbow -> Wrist, bent; the wrist's
// constraint names the goal with its weight.
struct ArmRig
{
    // Members are initialised in the order they are declared: the guard needs Written's block and
    // Model needs the guard, so these three must stay in this order.
    WrittenModel Written;
    BlockGuard Guard;
    SModel* Model;
    SModelNode *Shoulder, *Elbow, *Wrist;

    static SModelFileDef Def(float weight, std::array<float, 3> goal, std::array<float, 3> elbow)
    {
        SModelNodeDef shoulder = RigNode("Shoulder", 0, zvtools::NodeSolverMode(1));
        shoulder.Euler = {0, 0, 0.2f};
        // With the elbow at (1, 0, 0) and the wrist at (1, 1, 0) both bones have length 1 and meet
        // at a right angle, so the arm reaches 2 at most.
        SModelNodeDef wrist = RigNode("Wrist", 2, 0, {1, 1, 0});
        SNodeConstraintDef target = Constraint(5, 0, "Goal", weight);
        // The goal's index in the list below. It binds the constraint without a search by name,
        // and has to follow any change in the order of that list.
        target.BoundNode = 4;
        wrist.Constraints = {target};
        return OneModel({RigNode("Arm", -1), shoulder, RigNode("Elbow", 1, 0, elbow), wrist,
                         RigNode("Goal", 0, 0, goal)});
    }
    ArmRig(float weight, std::array<float, 3> goal, std::array<float, 3> elbow = {1, 0, 0})
        : Written(Def(weight, goal, elbow)), Guard{Written.Block()}, Model(Guard.Model)
    {
        Shoulder = Written.Node(Model, 1);
        Elbow = Written.Node(Model, 2);
        Wrist = Written.Node(Model, 3);
        // Brings the nodes up to date before Solve reads them. The chain is not solved here, as
        // there is no linked model, so the joints still hold their written angles.
        UpdateNodeTransforms(Model, GetModelRoot(Model), nullptr, nullptr, 0, nullptr);
    }
    void Solve()
    {
        // An identity frame, a scale of 1 and an identity linked root leave the goal in the
        // model's own space, so its coordinates can be compared with the arm's directly.
        const SMatrix44 frame{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        const float scale[4] = {1, 1, 1, 0};
        SMatrix44 linkedRoot = frame;
        SolveNodeChainIk(Model, frame, scale, Shoulder, linkedRoot.m);
    }
};
} // namespace

TEST(NodeRig, AHalfWeightTargetLeavesTheJointsHalfway)
{
    ArmRig full(1.0f, {1.5f, 0.5f, 0.3f});
    full.Solve();
    ArmRig half(0.5f, {1.5f, 0.5f, 0.3f});
    half.Solve();
    // The angles the joints were written with: 0.2 about z for the shoulder and none for the
    // elbow. The weight blends from these to the solved ones.
    const float saved[2][3] = {{0, 0, 0.2f}, {0, 0, 0}};
    SModelNode* fullJoints[2] = {full.Shoulder, full.Elbow};
    SModelNode* halfJoints[2] = {half.Shoulder, half.Elbow};
    bool moved = false;
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k)
        {
            const float solved = fullJoints[j]->Transform[NODE_ANGLES + k];
            // If the full solve took an angle from 0.2 to 0.6, half the weight would have to leave
            // it at 0.4.
            EXPECT_NEAR(halfJoints[j]->Transform[NODE_ANGLES + k], 0.5f * (solved + saved[j][k]), 1e-4f);
            moved = moved || std::fabs(solved - saved[j][k]) > 1e-3f;
        }
    // Without this the test would also pass for a solver that does nothing, as the solved, saved
    // and halved angles would then all be equal.
    EXPECT_TRUE(moved);
    // The wrist is not a joint of the chain.
    EXPECT_EQ(full.Wrist->Transform[NODE_ANGLES + 2], 0.0f);
}

TEST(NodeRig, TargetsOutOfReachOrBonesOfNoLengthGiveFiniteAngles)
{
    // Along the upper bone and out of reach: no swing, the base opens by
    // the least angle, 0.01, and the shoulder turns by just that.
    ArmRig far(1.0f, {10.0f, 0.0f, 0.0f});
    far.Solve();
    // The sign of the turn is left open: 0.19 and 0.21 both pass.
    EXPECT_NEAR(std::fabs(far.Shoulder->Transform[NODE_ANGLES + 2] - 0.2f), 0.01f, 1e-4f);
    EXPECT_NEAR(far.Shoulder->Transform[NODE_ANGLES], 0.0f, 1e-5f);
    // The upper bone now has length 0, the case in which dividing by its length would give NaN.
    ArmRig folded(1.0f, {1.5f, 0.5f, 0.0f}, {0, 0, 0}); // the elbow on the shoulder
    folded.Solve();
    ArmRig none(0.0f, {1.5f, 0.5f, 0.0f}); // weight 0: nothing moves
    none.Solve();
    for (ArmRig* rig : {&far, &folded})
        for (SModelNode* n : {rig->Shoulder, rig->Elbow})
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(std::isfinite(n->Transform[NODE_ANGLES + k]));
    // Compared exactly: with weight 0 the angle must be the written one, not a value that went
    // through the solver and came back rounded.
    EXPECT_EQ(none.Shoulder->Transform[NODE_ANGLES + 2], 0.2f);
}

namespace
{
SKeyCurve Curve(uint32_t channel, const SCurveKey* keys, uint32_t count)
{
    // Packs the key count into the low bits and the channel above them. The keys are not copied,
    // so the array has to outlive the curve.
    return SKeyCurve{count | 1u << 20 | channel << ANIM_TRACK_CHANNEL_SHIFT, keys};
}
} // namespace

TEST(NodeRig, AnimationLayersSetMixAndAdd)
{
    SModelNodeDef head = RigNode("Head", 0, 0, {0, 0, 0});
    head.LinksWord0 = LINKS_NO_LAYER_TRANSLATION;
    SModelNodeDef tail = RigNode("Tail", 0, 0, {0, 0, 0});
    // The skin word's layer field is set to 3, matching the three layers that are put in the side
    // record below.
    const WrittenModel written(SkinnedModel({RigNode("Rig", -1), head, tail}, 3u << SKIN_LAYER_SHIFT));
    BlockGuard g{written.Block()};
    SModelNode* headNode = written.Node(g.Model, 1);
    SModelNode* tailNode = written.Node(g.Model, 2);

    const SCurveKey one[] = {{0.0f, 1.0f, 0.0f}};
    const SCurveKey zero[] = {{0.0f, 0.0f, 0.0f}};
    // Rises by 2 for each unit of time, from 0.5 to 4.5, so it reads 2.5 at time 1 and 4.5 at time
    // 2.
    const SCurveKey ramp[] = {{0.0f, 0.5f, 0.0f}, {2.0f, 4.5f, 0.0f}};
    const SKeyCurve headYaw = Curve(5, one, 1), headMove = Curve(8, one, 1), headStill = Curve(5, zero, 1),
                    tailRamp = Curve(9, ramp, 2), parameterRamp = Curve(0, ramp, 2);
    SAnimParameter parameter{HashName("Blink"), 0.0f};
    static const SAnimDescriptor descriptor{2.0f, 0};

    // Layer 0 sets the head's yaw (and a translation that bit 14 keeps at 0);
    // layer 1 mixes the yaw back halfway; layer 2 adds the tail's ramp and drives a parameter.
    auto* set = new SAnimLayer{1.0f, 0.0f, 0, 2, &descriptor, new SAnimBinding[2]};
    set->Bindings[0] = {headNode, nullptr, &headYaw};
    set->Bindings[1] = {headNode, nullptr, &headMove};
    auto* mix = new SAnimLayer{0.5f, 0.0f, 0, 1, &descriptor, new SAnimBinding[1]};
    mix->Bindings[0] = {headNode, nullptr, &headStill};
    auto* add = new SAnimLayer{1.0f, 1.0f, ANIM_BLEND_ADDITIVE, 2, &descriptor, new SAnimBinding[2]};
    // Ordered by key.
    const bool parameterFirst = parameter.Key < tailNode->NameHash;
    // The order of the two hashes is not known beforehand, so the slots are chosen by comparing
    // them. The parameter drives no node, hence the null node pointer.
    add->Bindings[parameterFirst ? 0 : 1] = {nullptr, &parameter, &parameterRamp};
    add->Bindings[parameterFirst ? 1 : 0] = {tailNode, nullptr, &tailRamp};
    SModelSide* side = GetModelSide(g.Model);
    side->AnimLayers[0] = set;
    side->AnimLayers[1] = mix;
    side->AnimLayers[2] = add;
    // Starting from 1 tells adding from setting: adding gives 1 + 2 = 3, while setting would give
    // 2.5.
    tailNode->Transform[NODE_TRANSLATION + 1] = 1.0f;

    UpdateAnimationLayers(g.Model);
    EXPECT_NEAR(headNode->Transform[NODE_ANGLES + 1], 0.5f, 1e-5f); // slerp halfway from 1 to 0
    EXPECT_EQ(headNode->Transform[NODE_TRANSLATION], 0.0f);
    // An additive layer adds the change since the curve's first key, 2.5 - 0.5, and not the
    // curve's value itself.
    EXPECT_NEAR(tailNode->Transform[NODE_TRANSLATION + 1], 1.0f + (2.5f - 0.5f), 1e-5f);
    EXPECT_NEAR(parameter.Value, 4.5f, 1e-5f); // at time 1 x speed 2
    EXPECT_EQ(g.Model->Word0 & 0x3000, 0x1000u);

    FreeSkinData(g.Model);
    // The layer count goes back to 0 together with the pointers, so that the two agree.
    EXPECT_EQ((GetModelSkin(g.Model)->Flags >> SKIN_LAYER_SHIFT) & SKIN_LAYER_MASK, 0u);
    EXPECT_EQ(side->AnimLayers[0], nullptr);
}

TEST(NodeRig, TheUpdateSolvesAChainTowardsTheFirstLinkedModelOnly)
{
    const std::array<float, 3> goal{1.5f, 0.5f, 0.3f};
    ArmRig direct(1.0f, goal);
    direct.Solve();

    SModelFileDef def = ArmRig::Def(1.0f, goal, {1, 0, 0});
    def.Models[0].Skin = std::array<uint32_t, 13>{SKIN_LINKED | 1};
    const WrittenModel rig(def);
    BlockGuard r{rig.Block()};
    const WrittenModel car(OneModel({RigNode("Car", -1)}));
    BlockGuard c{car.Block()};
    // Puts the goal's position into its matrix beforehand, so the solver finds it there whether or
    // not the update has already reached the Goal node.
    std::memcpy(GetNodeMatrix(r.Model, rig.Node(r.Model, 4)) + 12, goal.data(), sizeof goal);
    SModelNode* shoulder = rig.Node(r.Model, 1);
    UpdateNodeTransforms(r.Model, GetModelRoot(r.Model), nullptr, nullptr, 0, nullptr);
    // The skin flags claim one linked model, but its slot is still null. The pointer decides
    // whether the chain is solved, not the count.
    EXPECT_EQ(shoulder->Transform[NODE_ANGLES + 2], 0.2f); // no linked model, no solving
    GetModelSide(r.Model)->LinkedModels[0] = c.Model;
    UpdateNodeTransforms(r.Model, GetModelRoot(r.Model), nullptr, nullptr, 0, nullptr);
    for (int k = 0; k < 3; ++k)
    {
        // The car stands unturned at the origin, so its root matches the identity that Solve
        // passes, and both ways must arrive at the same angles.
        EXPECT_NEAR(shoulder->Transform[NODE_ANGLES + k], direct.Shoulder->Transform[NODE_ANGLES + k], 1e-5f);
        EXPECT_NEAR(rig.Node(r.Model, 2)->Transform[NODE_ANGLES + k],
                    direct.Elbow->Transform[NODE_ANGLES + k], 1e-5f);
    }
}
