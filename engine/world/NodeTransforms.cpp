/*
 * Turns the nodes of a model block into world matrices, parents before children, and answers
 * questions about the result: positions, visibility, mesh parts and colours. An update starts at
 * SetModelMatrix or UpdateNodeTransforms, which hands each node the frame and scale it inherits;
 * EvaluateNodeTransform lets constraints turn that frame, then either splits a matrix the node
 * already has or builds one from its local form. Rotation and scale travel down the tree
 * separately, while positions are placed through the root's matrix, so the root has to be current
 * before nodes below it are evaluated. Node flags decide where a matrix lives, and the other
 * functions find it through GetNodeWorldMatrix or GetNodeMatrix.
 */
#include "engine/world/NodeTransforms.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Matrix.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeRig.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
// Matrices are four rows of four floats with the translation in floats 12 to 14, the layout that
// all the index arithmetic below relies on.
constexpr SMatrix44 IDENTITY{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
// Each entry carries a whole matrix and a scale, so the pending array takes over 40 KB of the
// thread's stack; raising this number raises that cost.
constexpr uint32_t UPDATE_STACK_DEPTH = 512;

// A view of the same floats, not a copy: writing through the reference changes the node.
SMatrix44& AsMatrix(float* m)
{
    return *reinterpret_cast<SMatrix44*>(m);
}

// Reinterprets the bits and does not convert the number: 0x3F800000 gives 1.0, not 1065353216.0.
// The memcpy keeps this within the aliasing rules.
float WordFloat(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// The fourth column is left out, so a row (3, 0, 4, x) has length 5 whatever x is.
float RowLength(const SMatrix44& m, uint32_t row)
{
    const float* r = m.m + 4 * row;
    return std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
}

bool IsFinite(const SMatrix44& m)
{
    for (float f : m.m)
        if (!std::isfinite(f))
            return false;
    return true;
}

// Bindings are keyed by the constraint's offset in the block, not by its address. The search is
// linear, the first match wins, and null means the constraint has no binding.
const SExternalBinding* FindExternalBinding(SModel* model, const SNodeConstraint* constraint)
{
    const SModelSide* side = GetModelSide(model);
    const uint32_t offset = BlockOffset(model, constraint);
    for (uint32_t i = 0; i < side->ExternalCount; ++i)
        if (side->External[i].Constraint == offset)
            return &side->External[i];
    return nullptr;
}

// What a bound constraint reaches: its target node with the target's model,
// and the channel pointers of the drives.
struct SConstraintTarget
{
    SModel* Model = nullptr;
    // Null means the constraint could not be resolved, and ApplyConstraints then skips it.
    SModelNode* Node = nullptr;
    float* Source = nullptr;
    float* Destination = nullptr;
};

// Offsets count from the block they belong to: an external target is resolved against the bound
// model's block, a local one against this model's own.
SConstraintTarget ResolveConstraint(SModel* model, const SNodeConstraint* c)
{
    SConstraintTarget t;
    if (c->Flags & CONSTRAINT_EXTERNAL)
    {
        // A missing binding, or one without a model, leaves every pointer null.
        if (const SExternalBinding* b = FindExternalBinding(model, c); b && b->Model)
            t = {b->Model, BlockAt<SModelNode>(b->Model, b->TargetNode), b->Source, b->Destination};
        return t;
    }
    t.Model = model;
    t.Node = BlockAt<SModelNode>(model, c->Target);
    const uint32_t kind = (c->Flags >> CONSTRAINT_KIND_SHIFT) & CONSTRAINT_KIND_MASK;
    // Only drives keep block offsets in Source and Destination. Kind 4 stores the bits of two
    // angles in the same words, and resolving those as offsets would give meaningless pointers.
    if (kind <= 2)
    {
        t.Source = BlockAt<float>(model, c->Source);
        t.Destination = BlockAt<float>(model, c->Destination);
    }
    return t;
}

// Step 2 of a node's evaluation: the bound constraints drive channels and
// turn the frame the node is placed in.
void ApplyConstraints(SModel* model, const SModelNode* node, SMatrix44& frame)
{
    // Hashed once, on the first call, and kept for later ones.
    static const uint32_t EYE_RIGHT = HashName("eyeDX_CTL");
    static const uint32_t EYE_LEFT = HashName("eyeSX_CTL");
    uint32_t count = 0;
    SNodeConstraint* constraints = GetNodeConstraints(model, node, &count);
    for (uint32_t i = 0; i < count && constraints; ++i)
    {
        const SNodeConstraint& c = constraints[i];
        if (!(c.Flags & CONSTRAINT_BOUND) || (c.Flags & CONSTRAINT_DISABLED))
            continue;
        const uint32_t kind = (c.Flags >> CONSTRAINT_KIND_SHIFT) & CONSTRAINT_KIND_MASK;
        const SConstraintTarget target = ResolveConstraint(model, &c);
        if (!target.Node)
            continue;
        if (kind <= 2)
        {
            // Drives aimed at either of the two eye controls are passed over. For the others Word1
            // is a float factor: a source of 0.5 with a factor of 2 writes 1.0. The value is
            // written into the destination channel, so a node evaluated later sees it.
            if (target.Node->NameHash != EYE_RIGHT && target.Node->NameHash != EYE_LEFT && target.Source &&
                target.Destination)
                *target.Destination = *target.Source * WordFloat(c.Word1);
            continue;
        }
        // A follow constraint of kind 3 turns the frame only when its target is in another model.
        if (kind == 3 && !(c.Flags & CONSTRAINT_EXTERNAL))
            continue;
        if (kind != 3 && kind != 4)
            continue;
        const float* world = GetNodeWorldMatrix(target.Model, target.Node);
        if (!world)
            continue;
        SMatrix44 followed;
        // Starts from the frame as earlier constraints left it, so several on one node add up in
        // array order. The product goes to a separate matrix because frame is still an input.
        MultiplyMatrix4(followed, frame, *reinterpret_cast<const SMatrix44*>(world));
        if (kind == 3)
        {
            frame = followed;
            continue;
        }
        SMatrix44 rotation;
        // The three angles are float bits held in Word1, Source and Destination.
        MakeMatrixFromEulerXYZ(rotation, WordFloat(c.Word1), WordFloat(c.Source), WordFloat(c.Destination));
        MultiplyMatrix4(frame, rotation, followed);
    }
}

// Node blocks hold model-space placements (a child does not add its
// parent's position), so a node below the root sits where the model's own
// matrix places that model-space point: an instance moved or turned away
// from the origin takes its parts along. The root's rotation is used
// without its scale, which the inherited scale already carries.
void PlaceInModel(SModel* model, const SModelNode* node, float* t)
{
    SModelNode* root = GetModelRoot(model);
    // The root itself is left as it is, since its own translation already is the model's
    // placement; running it through its own matrix would place it twice.
    const float* placed = node != root ? GetNodeWorldMatrix(model, root) : nullptr;
    if (!placed)
        return;
    SMatrix44 turn;
    float rootScale[3];
    SplitMatrixScale(*reinterpret_cast<const SMatrix44*>(placed), turn, rootScale);
    // Copied first, because each output component needs all three original inputs.
    const float local[3] = {t[0], t[1], t[2]};
    // With a root at (10, 0, 0) whose first row is (0, 1, 0), the local point (2, 0, 0) lands at
    // (10, 2, 0).
    for (uint32_t i = 0; i < 3; ++i)
        t[i] = local[0] * turn.m[i] + local[1] * turn.m[4 + i] + local[2] * turn.m[8 + i] + turn.m[12 + i];
}

// Step 5: the local form placed in the frame. The parent's position is not
// added: a node's world position is its own translation times the
// inherited scale, placed by the model's matrix.
void EvaluateLocalForm(SModel* model, SModelNode* node, float* scale, SMatrix44& frame)
{
    const float* local = node->Transform;
    SMatrix44 rotation;
    if (node->Flags & NODE_EULER_XZY)
        MakeMatrixFromEulerXZY(rotation, local[NODE_ANGLES], local[NODE_ANGLES + 1], local[NODE_ANGLES + 2]);
    else
        MakeMatrixFromEulerXYZ(rotation, local[NODE_ANGLES], local[NODE_ANGLES + 1], local[NODE_ANGLES + 2]);
    SMatrix44 turned;
    MultiplyMatrix4(turned, frame, rotation);
    float k[3], t[3];
    for (uint32_t i = 0; i < 3; ++i)
    {
        // A node's own scale affects its axes and its children but not its own position: local
        // scale 2 and translation 5 under an inherited scale of 3 give scale 6 and position 15.
        k[i] = local[NODE_SCALE + i] * scale[i];
        t[i] = local[NODE_TRANSLATION + i] * scale[i];
    }
    PlaceInModel(model, node, t);
    // A caller's matrix is never written: without a buffer of its own the
    // node's block takes the matrix, once.
    float* buffer = (node->Flags & NODE_CALLER_MATRIX) ? nullptr : BlockAt<float>(model, node->Matrix);
    // The destination may be the very block the local form was read from, so rotation, scale and
    // translation must all have been taken from it before the first write.
    float* destination = buffer ? buffer : node->Transform;
    for (uint32_t row = 0; row < 3; ++row)
    {
        for (uint32_t col = 0; col < 3; ++col)
            destination[4 * row + col] = turned.m[4 * row + col] * k[row];
        destination[4 * row + 3] = 0.0f;
    }
    destination[12] = t[0];
    destination[13] = t[1];
    destination[14] = t[2];
    destination[15] = 1.0f;
    // The angles and scales in the block are now overwritten. The flag makes later evaluations
    // read the block as a finished matrix instead of as a local form.
    if (!buffer)
        node->Flags |= NODE_WORLD_MATRIX;
    // This node's scale goes on only through the scale array; if the frame carried it too, the
    // children would apply it twice.
    frame = turned;
    std::memcpy(scale, k, sizeof k);
}

// Frame and scale are held by value, so a waiting sibling keeps what it inherits while the child's
// branch changes its own copy.
struct SPendingUpdate
{
    SModelNode* Node;
    SMatrix44 Frame;
    float Scale[4];
};
// The limb solver reaches for the root of the first model linked to this
// one; it works on a copy, so the other model's matrix keeps its scale.
void SolveChainTowardsLinkedModel(SModel* model, SPendingUpdate& parent, SModelNode* chain)
{
    // The linked models are consulted only for a model with a skin. Without a skin, a first link,
    // a root or a matrix there is no target and the chain is left alone.
    SModel* linked = GetModelSkin(model) ? GetModelSide(model)->LinkedModels[0] : nullptr;
    SModelNode* root = linked ? GetModelRoot(linked) : nullptr;
    const float* world = root ? GetNodeWorldMatrix(linked, root) : nullptr;
    if (!world)
        return;
    SMatrix44 target;
    std::memcpy(target.m, world, sizeof target.m);
    SolveNodeChainIk(model, parent.Frame, parent.Scale, chain, target.m);
}
} // namespace

// Accepts a null node, so a root lookup can be passed straight in. When both flags are set the
// caller's matrix wins over the node's block. The pointer leads to live data, not to a copy.
float* GetNodeWorldMatrix(SModel* model, SModelNode* node)
{
    if (!node)
        return nullptr;
    // A caller's matrix is the node's world matrix: culling, positions and
    // the part drawer all read the same one.
    if (node->Flags & NODE_CALLER_MATRIX)
        return GetNodeMatrix(model, node);
    return (node->Flags & NODE_WORLD_MATRIX) ? node->Transform : GetNodeMatrix(model, node);
}

float* GetNodePosition(SModel* model, SModelNode* node)
{
    float* world = GetNodeWorldMatrix(model, node);
    return world ? world + 12 : nullptr;
}

// Constraints run first even for a node with a finished matrix, because their drives may feed
// channels elsewhere. The turn they give the frame is then replaced by that matrix.
void EvaluateNodeTransform(SModel* model, SModelNode* node, float* scale, SMatrix44* frame)
{
    node->Flags |= NODE_EVALUATED;
    ApplyConstraints(model, node, *frame);
    // A flagged node that turns out to have no matrix falls through to the cases below.
    if (node->Flags & (NODE_GIVEN_MATRIX | NODE_CALLER_MATRIX))
    {
        if (const float* given = GetNodeMatrix(model, node))
        {
            // Frame and scale are replaced, not combined with the inherited ones: a given matrix
            // stands for the node's full placement, and its children start from it.
            SplitMatrixScale(*reinterpret_cast<const SMatrix44*>(given), *frame, scale);
            return;
        }
    }
    if (node->Flags & NODE_WORLD_MATRIX)
    {
        const SMatrix44 own = AsMatrix(node->Transform);
        SplitMatrixScale(own, *frame, scale);
        return;
    }
    EvaluateLocalForm(model, node, scale, *frame);
}

void UpdateNodeTransforms(SModel* model, SModelNode* node, const SMatrix44* parentMatrix,
                          const float* parentScale, uint32_t value, const SModelNode* stop)
{
    (void)value; // handed on to the limb solver's chains
    if (!model || !node)
        return;
    // The recursion over children and siblings, flattened: each pending
    // entry holds the frame and scale its node inherits.
    SPendingUpdate pending[UPDATE_STACK_DEPTH];
    uint32_t depth = 0;
    SPendingUpdate& first = pending[depth++];
    first.Node = node;
    first.Frame = parentMatrix ? *parentMatrix : IDENTITY;
    // All four floats are copied, so parentScale must point to four even though only three are
    // used.
    if (parentScale)
        std::memcpy(first.Scale, parentScale, sizeof first.Scale);
    else
        first.Scale[0] = first.Scale[1] = first.Scale[2] = 1.0f, first.Scale[3] = 0.0f;
    while (depth)
    {
        // Taken by value because the pushes below reuse this slot. The entry keeps the inherited
        // state for the sibling, while own is changed by the evaluation for the child.
        const SPendingUpdate entry = pending[--depth];
        SPendingUpdate own = entry;
        EvaluateNodeTransform(model, own.Node, own.Scale, &own.Frame);
        // Neither the children of the stop node nor the siblings after it are queued, but entries
        // already waiting are still processed.
        if (stop && own.Node == stop)
            continue;
        // The sibling waits with the parent's frame; the child goes first.
        SModelNode* sibling = GetNextSiblingNode(model, own.Node);
        SModelNode* child = GetFirstChildNode(model, own.Node);
        // Each node frees one slot and fills at most two, so the depth grows by one only where a
        // node has both a sibling and a child; a plain chain of children stays at one. With 511
        // entries left after the pop, the sibling takes the last slot and the child is skipped.
        if (sibling && depth < UPDATE_STACK_DEPTH)
        {
            pending[depth] = entry;
            pending[depth++].Node = sibling;
        }
        if (child && depth < UPDATE_STACK_DEPTH)
        {
            // Runs once the parent's own frame and scale are final and before the chain is
            // evaluated, as the solver needs the first and the chain's nodes are visited
            // afterwards.
            if ((child->Flags >> NODE_SOLVER_SHIFT) & NODE_SOLVER_MASK)
                SolveChainTowardsLinkedModel(model, own, child);
            pending[depth] = own;
            pending[depth++].Node = child;
        }
    }
}

void SetModelMatrix(SModel* model, const SMatrix44* matrix)
{
    SModelNode* root = model ? GetModelRoot(model) : nullptr;
    if (!root || !matrix)
        return;
    // Once a root designates a caller's matrix it keeps doing so: later calls replace the pointer
    // even if the root has a buffer.
    if (float* buffer = BlockAt<float>(model, root->Matrix); buffer && !(root->Flags & NODE_CALLER_MATRIX))
    {
        std::memcpy(buffer, matrix->m, sizeof matrix->m);
        root->Flags |= NODE_GIVEN_MATRIX;
    }
    else
    {
        root->Flags |= NODE_CALLER_MATRIX;
        GetModelSide(model)->CallerMatrix = matrix;
    }
    // No parent frame or scale is needed, as the root takes both from the matrix just set: rows of
    // length 2 make its children inherit a scale of 2.
    UpdateNodeTransforms(model, root, nullptr, nullptr, 0, nullptr);
}

SModel* GetNodeModel(SModel* model, const SModelNode* node)
{
    if (!model || !node)
        return nullptr;
    const uint32_t bytes = GetModelSide(model)->BlockBytes;
    const SModelNode* current = node;
    // Parents lie in the block; a cycle cannot climb further than the block has nodes.
    for (uint32_t steps = 0; steps <= bytes / NODE_BYTES; ++steps)
    {
        const uint32_t offset = BlockOffset(model, current);
        // Both bounds are checked before the node's links are read, and again for each parent
        // reached, so the climb ends at the first node that does not lie wholly inside the block.
        if (reinterpret_cast<const uint8_t*>(current) < reinterpret_cast<const uint8_t*>(model) ||
            offset > bytes - NODE_BYTES)
            return nullptr;
        const SNodeLinks* links = GetNodeLinks(model, current);
        const uint32_t parent = links ? links->Parent : NO_OFFSET;
        if (parent == NO_OFFSET)
        {
            const bool rootAfterHeader = offset == MODEL_HEADER_BYTES || offset == SKINNED_MODEL_HEADER_BYTES;
            // A node without a parent that is not the block's registered root gives null as well.
            return rootAfterHeader && model->Root == offset ? model : nullptr;
        }
        current = BlockAt<SModelNode>(model, parent);
    }
    return nullptr;
}

SModelNode* FindNodeByHash(SModel* model, uint32_t hash)
{
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
        if (node->NameHash == hash)
            return node;
    return nullptr;
}

// Entries past the returned count are left untouched. A mask and value of 0 accept every part, and
// once capacity is reached nothing more is stored.
uint32_t CollectMeshParts(SModel* model, SMeshPart** parts, uint32_t capacity, uint32_t mask, uint32_t value)
{
    if (!parts || !model)
        return 0;
    uint32_t stored = 0;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SMeshLod* level = GetNodeMeshData(model, node);
        if (!level)
            continue;
        for (uint32_t p = 0; p < GetLevelPartCount(level) && stored < capacity; ++p)
        {
            SMeshPart* part = GetLevelPart(model, level, p);
            if ((part->Word2 & mask) == value)
                parts[stored++] = part;
        }
    }
    return stored;
}

uint32_t GetPartTexture(CWorld* world, SModel* model, const SMeshPart* part)
{
    constexpr uint32_t NONE = 0xFFFFFFFF;
    SModelNode* root = model ? GetModelRoot(model) : nullptr;
    CResourceLibrary* library = world ? world->Library : nullptr;
    if (!root || !library)
        return NONE;
    // Zero stands for nothing cached, which is why entry 0 is never stored in a node below.
    if (root->ColourEntry)
        return library->Colours[root->ColourEntry].Colour;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SMeshLod* first = GetNodeMeshData(model, node);
        const uint32_t levels = first ? GetLevelCount(first) : 0;
        for (uint32_t l = 0; l < levels; ++l)
        {
            const SMeshLod* level = first + l;
            for (uint32_t p = 0; p < GetLevelPartCount(level); ++p)
            {
                const SMeshPart* candidate = GetLevelPart(model, level, p);
                // With a given part only that one is accepted; without one, the first part that
                // has a texture.
                if (part ? candidate != part : !GetPartTextureCount(candidate))
                    continue;
                // The chosen part settles the answer: if it has no usable texture the search does
                // not go on to another part.
                if (!GetPartTextureCount(candidate) || IsPartTextureNone(candidate->Textures[0]))
                    return NONE;
                const auto* record = library->Names.ItemAs<STextureRecord>(candidate->Textures[0]);
                if (!record)
                    return NONE;
                // Matched by record address, so the texture must resolve to the very record the
                // colour table points to.
                for (uint32_t entry = 0; entry < COLOUR_TABLE_SIZE; ++entry)
                    if (library->Colours[entry].Record == record)
                    {
                        // Byte 88 holds entries up to 255; others are looked up each time.
                        if (entry >= 1 && entry <= 0xFF)
                            node->ColourEntry = uint8_t(entry);
                        return library->Colours[entry].Colour;
                    }
                return NONE;
            }
        }
    }
    return NONE;
}

bool IsInstanceInView(CWorld* world, const SModel* model)
{
    if (!world || !model)
        return false;
    // The world's own renderer comes first; the root's is the fallback.
    CRender* render = world->Renderer ? world->Renderer : GetRender(world->Root);
    const CRenderView* view = render ? render->ViewList : nullptr;
    if (!view)
        return false;
    auto* block = const_cast<SModel*>(model);
    const float* matrix = GetNodeWorldMatrix(block, GetModelRoot(block));
    if (!matrix)
        return false;
    // The root's position in clip space against a sphere widened by the lens.
    const float r = model->Radius * view->SizeScale;
    float c[4];
    TransformVec4(c, view->ViewProjection.m, &matrix[12]);
    const float w = std::fabs(c[3]);
    // Depth is compared with the near and far distances, the sides with w, each widened by r. For
    // w 10 and r 2, x = 11 still counts as in view, while x = 13 is outside because 13 - 2 exceeds
    // 10.
    const bool outside = view->Camera.NearPlane > c[2] + r || -w > c[0] + r || w < c[0] - r ||
                         -w > c[1] + r || w < c[1] - r || view->Camera.FarPlane < c[2] - r;
    return !outside;
}

namespace
{
// trunc(v x 255 x factor) for v clamped to 0..top; NaN counts as 0.
uint32_t ColourByte(float v, float top, float factor)
{
    // Clamping before the cast keeps the result within 0 to 255, so a component cannot spill into
    // its neighbour when shifted.
    const float clamped = v > 0.0f ? (v < top ? v : top) : 0.0f;
    // With top 4 and factor 0.25, an input of 1 gives 63, 2 gives 127 and 4 gives 255.
    return uint32_t(clamped * factor * 255.0f);
}

// Must run before a setter changes part of the colour, so the parts not set hold the default: a
// first call to SetInstanceAlpha with 0.5 leaves 0x7F404040.
void BeginInstanceColour(SModel* model)
{
    if (!(model->Flags & MODEL_COLOUR_SET))
        model->Colour = MODEL_DEFAULT_COLOUR;
    model->Flags |= MODEL_COLOUR_SET;
}
} // namespace

void SetInstanceRGB(SModel* model, float r, float g, float b)
{
    if (!model)
        return;
    BeginInstanceColour(model);
    model->Colour = (model->Colour & 0xFF000000) | ColourByte(r, 4.0f, 0.25f) << 16 |
                    ColourByte(g, 4.0f, 0.25f) << 8 | ColourByte(b, 4.0f, 0.25f);
}

void SetInstanceAlpha(SModel* model, float a)
{
    if (!model)
        return;
    BeginInstanceColour(model);
    model->Colour = (model->Colour & 0x00FFFFFF) | ColourByte(a, 1.0f, 1.0f) << 24;
}

void SetInstanceColor(SModel* model, float a, float r, float g, float b, uint32_t flag)
{
    if (!model)
        return;
    SetInstanceAlpha(model, a);
    SetInstanceRGB(model, r, g, b);
    // Only the lowest bit of flag counts, so a value of 2 clears the model's flag.
    model->Word0 = (model->Word0 & ~MODEL_WORD0_COLOUR_FLAG) | ((flag & 1) ? MODEL_WORD0_COLOUR_FLAG : 0);
}

void SplitMatrixScale(const SMatrix44& m, SMatrix44& out, float* scale)
{
    const SMatrix44 in = m; // out may be m
    for (uint32_t row = 0; row < 3; ++row)
    {
        const float length = RowLength(in, row);
        scale[row] = length;
        // Lengths are never negative, so a mirrored axis keeps its sign in the row: (0, -3, 0)
        // gives scale 3 and row (0, -1, 0). The test avoids dividing by zero.
        for (uint32_t col = 0; col < 3; ++col)
            out.m[4 * row + col] = length > 0.0f ? in.m[4 * row + col] / length : 0.0f;
        out.m[4 * row + 3] = 0.0f;
    }
    for (uint32_t col = 0; col < 4; ++col)
        out.m[12 + col] = in.m[12 + col];
}

void ExtractScaleMatrix(const SMatrix44& m, SMatrix44& out)
{
    // Copied before out is reset, so out may be m.
    const SMatrix44 in = m;
    out = IDENTITY;
    for (uint32_t row = 0; row < 3; ++row)
        out.m[5 * row] = RowLength(in, row);
    out.m[12] = in.m[12];
    out.m[13] = in.m[13];
    out.m[14] = in.m[14];
}

// Unlike SplitMatrixScale, it leaves the fourth column as it was.
void NormalizeMatrixRows(SMatrix44& m)
{
    for (uint32_t row = 0; row < 3; ++row)
    {
        const float length = RowLength(m, row);
        if (length > 0.0f)
            for (uint32_t col = 0; col < 3; ++col)
                m.m[4 * row + col] /= length;
    }
}

void GetNodeParentFrame(SMatrix44& out, SModel* model, SModelNode* node)
{
    out = IDENTITY;
    SModelNode* parent = GetNodeParent(model, node);
    if (const float* parentWorld = parent ? GetNodeMatrix(model, parent) : nullptr)
    {
        SMatrix44 inverse;
        InvertMatrix4(inverse, *reinterpret_cast<const SMatrix44*>(parentWorld));
        // Inverting a singular matrix can give infinities or NaN; one such value anywhere rejects
        // the whole inverse.
        if (IsFinite(inverse))
            out = inverse;
    }
    // Written after the inverse, whose own translation is thereby dropped. A node without a world
    // matrix gets the origin.
    const float* position = GetNodePosition(model, node);
    out.m[12] = position ? position[0] : 0.0f;
    out.m[13] = position ? position[1] : 0.0f;
    out.m[14] = position ? position[2] : 0.0f;
    out.m[15] = 1.0f;
    NormalizeMatrixRows(out);
}

// Floats 3 and 7 of the box are not touched. The two tests are independent, so a box started with
// its minimum above its maximum takes both bounds from the first point.
void ExpandBoundingBox(const float* point, float* box)
{
    for (uint32_t i = 0; i < 3; ++i)
    {
        if (point[i] < box[i])
            box[i] = point[i] - 1e-6f;
        if (point[i] > box[4 + i])
            box[4 + i] = point[i] + 1e-6f;
    }
}

} // namespace VELMOR
