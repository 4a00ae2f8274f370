/*
 * Rotates a short chain of nodes so that its end reaches its targets, and leaves the result as
 * local angles in the joints' transform blocks. Each target is solved alone: the chain is
 * evaluated from its saved angles, its world matrices are turned in three geometric steps, and
 * angles are read back from them. The weighted angles are summed over the targets and blended with
 * the saved ones at the end. World matrices serve as working storage on the way, so they do not
 * represent the blended result on return.
 */
#include "engine/kernel/Matrix.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t ROLE_END = 3;
constexpr uint32_t MAX_JOINTS = 3;
constexpr uint32_t MAX_CHAIN = 64; // nodes evaluated from C4 down to the end point

// Views 16 consecutive floats as a matrix without copying, so writes go through to the node. The
// pointer must not be null.
SMatrix44& AsMatrix(float* m)
{
    return *reinterpret_cast<SMatrix44*>(m);
}

const SMatrix44& AsMatrix(const float* m)
{
    return *reinterpret_cast<const SMatrix44*>(m);
}

// A node without a position counts as lying at the origin.
SVec3 Position(SModel* model, SModelNode* node)
{
    const float* p = GetNodePosition(model, node);
    return p ? SVec3{p[0], p[1], p[2]} : SVec3{0, 0, 0};
}

SVec3 Sub(const SVec3& a, const SVec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(const SVec3& a, const SVec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Length(const SVec3& a)
{
    return std::sqrt(Dot(a, a));
}

SMatrix44 Inverse(const SMatrix44& m)
{
    SMatrix44 out;
    InvertMatrix4(out, m);
    return out;
}

// a x b: a applied first.
SMatrix44 Then(const SMatrix44& a, const SMatrix44& b)
{
    // The arguments go in swapped, since MultiplyMatrix4 takes the matrix applied last as its
    // first operand.
    SMatrix44 out;
    MultiplyMatrix4(out, b, a);
    return out;
}

// The turn by angle about the z axis of the frame (up, eye, forward), as it
// applies on the right of a world matrix.
SMatrix44 TurnAbout(const SVec3& up, const SVec3& eye, const SVec3& forward, float angle)
{
    SMatrix44 frame, rotation;
    MakeViewMatrix(up, frame, eye, forward);
    MakeMatrixRotationZ(rotation, angle);
    // An up along the forward axis (or of no length) spans no plane to turn in.
    const SMatrix44 back = Inverse(frame);
    // A degenerate frame shows up as infinities or NaN in its inverse; returning the identity
    // keeps them out of the node matrices.
    for (float f : back.m)
        if (!std::isfinite(f))
            return SMatrix44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Goes into the frame, turns about its z axis and comes back, so the eye point stays where it
    // is.
    return Then(Then(frame, rotation), back);
}

// The angle that brings forward onto the point, about the frame's z axis.
float AngleTo(const SVec3& up, const SVec3& eye, const SVec3& forward, const SVec3& point)
{
    SMatrix44 frame;
    MakeViewMatrix(up, frame, eye, forward);
    SVec4 p;
    TransformPointVec3(p, frame, point);
    // atan2 keeps the sign and the quadrant, giving an angle from -pi to pi, and 0 for a point on
    // the eye itself.
    return std::atan2(p.y, p.x);
}

// Applies a world-space turn to the listed nodes. Children do not follow by themselves, so the
// caller lists each node whose matrix is read later.
void Turn(SModel* model, SModelNode* const* nodes, uint32_t count, const SMatrix44& turn)
{
    for (uint32_t i = 0; i < count; ++i)
        if (float* world = GetNodeWorldMatrix(model, nodes[i]))
            AsMatrix(world) = Then(AsMatrix(world), turn);
}

SVec3 AnglesOf(const SMatrix44& m)
{
    SVec3 scale, angles, translation;
    DecomposeMatrix4(m, scale, angles, translation);
    return angles;
}

// The fallback is storage owned by the caller and must outlive the use of the returned pointer.
const float* WorldOf(SModel* model, SModelNode* node, SMatrix44& fallback)
{
    if (const float* w = GetNodeWorldMatrix(model, node))
        return w;
    fallback = SMatrix44{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    return fallback.m;
}

struct SChainTarget
{
    // The model that owns Node, which for an external constraint is another one than the chain's.
    SModel* Model;
    SModelNode* Node;
    float Weight;
};

bool ChainTarget(SModel* model, SNodeConstraint& c, SChainTarget& out)
{
    // The weight is kept as float bits in an integer word, hence the bytewise copy.
    std::memcpy(&out.Weight, &c.Word1, sizeof out.Weight);
    if (!(c.Flags & CONSTRAINT_BOUND) || out.Weight == 0.0f)
        return false;
    if (c.Flags & CONSTRAINT_EXTERNAL)
    {
        const SModelSide* side = GetModelSide(model);
        // An external target is found by the constraint's own block offset; an entry whose model
        // is null does not count.
        for (uint32_t i = 0; i < side->ExternalCount; ++i)
            if (side->External[i].Constraint == BlockOffset(model, &c) && side->External[i].Model)
            {
                out.Model = side->External[i].Model;
                out.Node = BlockAt<SModelNode>(out.Model, side->External[i].TargetNode);
                return out.Node != nullptr;
            }
        return false;
    }
    out.Model = model;
    out.Node = BlockAt<SModelNode>(model, c.Target);
    return out.Node != nullptr;
}
} // namespace

void SolveNodeChainIk(SModel* model, const SMatrix44& frame, const float* scale, SModelNode* node,
                      float* target)
{
    // Mode 2 solves three joints with an end point further down; other modes solve node and c1
    // with c2 as the tip.
    const uint32_t mode = (node->Flags >> NODE_SOLVER_SHIFT) & NODE_SOLVER_MASK;
    SModelNode* c1 = GetFirstChildNode(model, node);
    SModelNode* c2 = c1 ? GetFirstChildNode(model, c1) : nullptr;
    SModelNode *c3 = nullptr, *c4 = nullptr, *end = nullptr;
    SModelNode* tail[MAX_CHAIN];
    uint32_t tailCount = 0;
    if (!c2 || !target)
        return;
    if (mode == 2)
    {
        c3 = GetFirstChildNode(model, c2);
        c4 = c3 ? GetFirstChildNode(model, c3) : nullptr;
        // Follows first children until a node with the end role. If none turns up within MAX_CHAIN
        // nodes, end stays null and the chain is not solved.
        for (SModelNode* n = c4 ? GetFirstChildNode(model, c4) : nullptr; n && tailCount < MAX_CHAIN;
             n = GetFirstChildNode(model, n))
        {
            tail[tailCount++] = n;
            if (((n->Flags >> NODE_ROLE_SHIFT) & NODE_ROLE_MASK) == ROLE_END)
            {
                end = n;
                break;
            }
        }
        // A chain shorter than its mode is left as it is.
        if (!end)
            return;
    }
    // In the two-joint modes c4 is null, but jointCount then stops the loops before it.
    SModelNode* joints[MAX_JOINTS] = {node, c1, c4};
    const uint32_t jointCount = mode == 2 ? 3 : 2;
    float saved[MAX_JOINTS][4], sum[MAX_JOINTS][3] = {};
    for (uint32_t j = 0; j < jointCount; ++j)
        std::memcpy(saved[j], joints[j]->Transform + NODE_ANGLES, sizeof saved[j]);
    auto restore = [&]
    {
        for (uint32_t j = 0; j < jointCount; ++j)
            std::memcpy(joints[j]->Transform + NODE_ANGLES, saved[j], sizeof saved[j]);
    };

    uint32_t c2Count = 0, endCount = 0;
    SNodeConstraint* targets = GetNodeConstraints(model, c2, &c2Count);
    if (mode == 2)
    {
        targets = GetNodeConstraints(model, end, &endCount);
        // In mode 2 the targets come from the end node, and the shorter of the two lists limits
        // how many are used.
        c2Count = c2Count < endCount ? c2Count : endCount;
    }
    float total = 0.0f;
    // Uses the same test as the solving loop, so the total covers exactly the constraints solved
    // there.
    for (uint32_t i = 0; i < c2Count && targets; ++i)
        if (SChainTarget t; ChainTarget(model, targets[i], t))
            total += t.Weight;

    bool first = true;
    for (uint32_t i = 0; i < c2Count && targets; ++i)
    {
        SChainTarget t;
        if (!ChainTarget(model, targets[i], t))
            continue;
        const float w = t.Weight;
        // a. The target in the linked frame.
        NormalizeMatrixRows(AsMatrix(target));
        SMatrix44 scratch;
        SMatrix44 goal = Then(AsMatrix(WorldOf(t.Model, t.Node, scratch)), Inverse(AsMatrix(target)));
        NormalizeMatrixRows(goal);
        // b. The chain from its saved angles.
        restore();
        // m and s are passed from node to node, so the evaluations must run from parent to child.
        SMatrix44 m = frame;
        float s[4] = {scale ? scale[0] : 1.0f, scale ? scale[1] : 1.0f, scale ? scale[2] : 1.0f, 0.0f};
        EvaluateNodeTransform(model, node, s, &m);
        const SMatrix44 frameK = m;
        EvaluateNodeTransform(model, c1, s, &m);
        EvaluateNodeTransform(model, c2, s, &m);
        SMatrix44 frameC3{};
        if (mode == 2)
        {
            EvaluateNodeTransform(model, c3, s, &m);
            frameC3 = m;
            for (uint32_t r = 0; r < 3; ++r)
                for (uint32_t col = 0; col < 3; ++col)
                    frameC3.m[4 * r + col] *= s[r];
            EvaluateNodeTransform(model, c4, s, &m);
            for (uint32_t k = 0; k < tailCount; ++k)
                EvaluateNodeTransform(model, tail[k], s, &m);
            // The end point rather than C4 is brought onto the target.
            goal = Then(Then(AsMatrix(WorldOf(model, c4, scratch)), Inverse(m)), goal);
        }
        SModelNode* turned[3] = {node, c1, c2};
        const SVec3 pT{goal.m[12], goal.m[13], goal.m[14]};
        // c. Swing the chain towards the target.
        {
            const SVec3 pK = Position(model, node), p1 = Position(model, c1);
            const SVec3 u = Sub(p1, pK), v = Sub(pT, pK);
            // The dot product equals the product of the lengths when both vectors point the same
            // way, and then no turn is needed. For (2,0,0) and (0,3,0) it is 0 against 6, so the
            // chain turns.
            if (std::fabs(Dot(u, v) - Length(u) * Length(v)) > 1e-5f)
                Turn(model, turned, 3, TurnAbout(v, pK, u, AngleTo(v, pK, u, pT)));
        }
        // d. Open the base by the triangle's angle.
        {
            const SVec3 pK = Position(model, node), p1 = Position(model, c1), p2 = Position(model, c2);
            const float a = Length(Sub(p1, pK)), b = Length(Sub(p2, p1)), c = Length(Sub(pT, pK));
            // Law of cosines for the angle at the base: sides a = 3, b = 4, c = 5 give 18 / 30 =
            // 0.6, about 0.93 radians.
            float cosine = (a * a + c * c - b * b) / (2.0f * a * c);
            // A bone of no length or the target on the base has no triangle.
            if (!(a > 0.0f) || !(c > 0.0f) || std::isnan(cosine))
                cosine = 1.0f;
            // A target out of reach leaves the cosine's range: a = b = 1 and c = 3 give 1.5,
            // clamped to 1, which asks for a straight chain.
            cosine = cosine < -1.0f ? -1.0f : cosine > 1.0f ? 1.0f : cosine;
            float angle = std::acos(cosine);
            if (angle < 0.01f)
                angle = 0.01f;
            Turn(model, turned, 3, TurnAbout(Sub(p1, pK), pK, Sub(p2, pK), angle));
        }
        // e. Bend the elbow onto the target.
        {
            // Read again, since the previous step has moved both nodes.
            const SVec3 p1 = Position(model, c1), p2 = Position(model, c2);
            const SVec3 u = Sub(p2, p1), v = Sub(pT, p1);
            if (std::fabs(Dot(u, v) - Length(u) * Length(v)) > 1e-7f)
                Turn(model, &c1, 1, TurnAbout(v, p1, u, AngleTo(v, p1, u, pT)));
        }
        // f. Local angles from the new world matrices, weighted.
        SVec3 solved[MAX_JOINTS];
        // Removing the frame the node was evaluated in turns its world matrix back into a local
        // one.
        solved[0] = AnglesOf(Then(AsMatrix(WorldOf(model, node, scratch)), Inverse(frame)));
        solved[1] = AnglesOf(Then(AsMatrix(WorldOf(model, c1, scratch)), Inverse(frameK)));
        if (mode == 2)
            solved[2] = AnglesOf(Then(goal, Inverse(frameC3)));
        for (uint32_t j = 0; j < jointCount; ++j)
        {
            const float n[3] = {solved[j].x, solved[j].y, solved[j].z};
            for (uint32_t k = 0; k < 3; ++k)
            {
                joints[j]->Transform[NODE_ANGLES + k] = w * n[k] + (1.0f - w) * saved[j][k];
                sum[j][k] = first ? w * n[k] : sum[j][k] + w * n[k];
            }
        }
        first = false;
    }
    // Drops the last target's working angles, so a chain without usable targets ends as it began.
    restore();
    if (!(total > 0.0f))
        return;
    // Below a total of 1 the saved angles fill the rest: a saved 10 and a solved 50 at weight 0.25
    // give 7.5 + 12.5 = 20. From 1 upward the weighted sum stands alone, so 20 and 40 at 0.5 each
    // give 30.
    for (uint32_t j = 0; j < jointCount; ++j)
        for (uint32_t k = 0; k < 3; ++k)
            joints[j]->Transform[NODE_ANGLES + k] =
                total >= 1.0f ? sum[j][k] : (1.0f - total) * saved[j][k] + sum[j][k];
}

} // namespace VELMOR
