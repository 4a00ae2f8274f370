/*
 * Ties a model's node constraints to the nodes they name, readies the node hierarchy for use, and
 * undoes both. Binding looks a name hash up in the model and then in its linked models, and
 * replaces it by a block offset or by an entry in the side record; unbinding puts hashes back so
 * that binding can run again. Preparation binds, updates the matrices, moves limb ends under their
 * last bone and then stores inverse bind matrices. Unlinking a model releases bones, constraints
 * and animation layers together. Flag bits in the constraints, nodes and skin record tell each
 * step what is already done.
 */
#include "engine/world/NodeRig.h"

#include "engine/kernel/FatalError.h"
#include "engine/kernel/Matrix.h"
#include "engine/world/AnimationLayers.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/NodeTransforms.h"

#include <cmath>
#include <cstring>

namespace VELMOR
{
namespace
{
// A batch size rather than a limit: a full list is computed and then refilled.
constexpr uint32_t DEFERRED_CAPACITY = 512;
constexpr uint32_t ROLE_BASE = 1, ROLE_BONE = 2, ROLE_END = 3;
constexpr uint32_t MAX_LINKED_MODELS = 4;
// The skin palette of a level: its holder's word 8, the palette's flags
// halfword at 130 (bit 0 bones bound).
constexpr uint32_t HOLDER_PALETTE_WORD = 8;
constexpr uint32_t PALETTE_FLAGS_HALFWORD = 130;

// Keeps a float's exact bits in an integer field of a constraint.
uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

const SMatrix44& AsMatrix(const float* m)
{
    return *reinterpret_cast<const SMatrix44*>(m);
}

// Kinds 0 to 2 name a single scale, angle or translation float; kinds 3 and 4 are follow
// constraints that need an offset computed after binding.
uint32_t Kind(const SNodeConstraint& c)
{
    return (c.Flags >> CONSTRAINT_KIND_SHIFT) & CONSTRAINT_KIND_MASK;
}

// Null yields 0, none of the roles used here, so callers can test a missing child directly.
uint32_t Role(const SModelNode* n)
{
    return n ? (n->Flags >> NODE_ROLE_SHIFT) & NODE_ROLE_MASK : 0;
}

// Linked models of a skinned model: the required ones while linked, else the optional ones.
uint32_t LinkedCount(const SSkinRecord* skin)
{
    const uint32_t n = (skin->Flags & SKIN_LINKED)
                           ? skin->Flags & SKIN_LINKED_COUNT_MASK
                           : (skin->Flags >> SKIN_OPTIONAL_SHIFT) & SKIN_OPTIONAL_MASK;
    // The count comes from flag bits and is used as an index limit on the linked-model arrays, so
    // it is capped.
    return n < MAX_LINKED_MODELS ? n : MAX_LINKED_MODELS;
}

// The array is reallocated by one for each binding, so pointers obtained from FindExternal do not
// survive this call.
void AddExternalBinding(SModel* model, const SExternalBinding& binding)
{
    SModelSide* side = GetModelSide(model);
    auto* grown = new SExternalBinding[side->ExternalCount + 1];
    for (uint32_t i = 0; i < side->ExternalCount; ++i)
        grown[i] = side->External[i];
    grown[side->ExternalCount] = binding;
    delete[] side->External;
    side->External = grown;
    ++side->ExternalCount;
}

SExternalBinding* FindExternal(SModel* model, const SNodeConstraint* c)
{
    SModelSide* side = GetModelSide(model);
    // The constraint's offset in its own block is the key; an external constraint's target word
    // still holds a hash and cannot serve.
    const uint32_t offset = BlockOffset(model, c);
    for (uint32_t i = 0; i < side->ExternalCount; ++i)
        if (side->External[i].Constraint == offset)
            return &side->External[i];
    return nullptr;
}

// The float of a channel: kinds 0, 1, 2 take scale, angles and translation
// at 4, 8 and 12 plus the component. Channels past the transform block, or
// translation components past z, have none.
int32_t ChannelIndex(uint32_t kind, uint32_t component)
{
    const uint32_t base = kind == 0 ? NODE_SCALE : kind == 1 ? NODE_ANGLES : NODE_TRANSLATION;
    if (kind == 2 && component > 2)
        return -1;
    // Kind 1 with component 2 gives 8 + 2 = 10. Kind 0 with component 13 would give 17, past the
    // 16 floats of the block, and yields -1.
    const uint32_t index = base + component;
    return index < 16 ? int32_t(index) : -1;
}

// Writes the node's transform as separate scale, angles and translation. Null angles leave the
// stored ones untouched.
void SetLocalForm(SModelNode* node, const SVec3& scale, const SVec3* angles, const SVec3& translation)
{
    float* t = node->Transform;
    t[NODE_SCALE] = scale.x, t[NODE_SCALE + 1] = scale.y, t[NODE_SCALE + 2] = scale.z;
    if (angles)
        t[NODE_ANGLES] = angles->x, t[NODE_ANGLES + 1] = angles->y, t[NODE_ANGLES + 2] = angles->z,
        t[NODE_ANGLES + 3] = 0.0f;
    t[NODE_TRANSLATION] = translation.x, t[NODE_TRANSLATION + 1] = translation.y,
    t[NODE_TRANSLATION + 2] = translation.z;
    // The block holds a local form again.
    node->Flags &= ~NODE_WORLD_MATRIX;
}

// The target of a bound constraint with its model.
bool ConstraintTarget(SModel* model, SNodeConstraint* c, SModel** targetModel, SModelNode** target)
{
    // For an external constraint the node's offset counts in the other model's block, so model and
    // node must be used together.
    if (c->Flags & CONSTRAINT_EXTERNAL)
    {
        const SExternalBinding* b = FindExternal(model, c);
        if (!b || !b->Model)
            return false;
        *targetModel = b->Model;
        *target = BlockAt<SModelNode>(b->Model, b->TargetNode);
    }
    else
    {
        *targetModel = model;
        *target = BlockAt<SModelNode>(model, c->Target);
    }
    return *target != nullptr;
}

// The follow constraint's offset: the owner placed as its own values say,
// taken relative to the target.
void ComputeFollowOffset(SModel* model, SNodeConstraint* c)
{
    SModel* targetModel = nullptr;
    SModelNode* target = nullptr;
    // Destination holds the owner's offset at this point, put there by BindNodeConstraints before
    // the constraint was deferred.
    SModelNode* owner = BlockAt<SModelNode>(model, c->Destination);
    if (!owner || !ConstraintTarget(model, c, &targetModel, &target))
        return;
    const float* local = owner->Transform;
    SMatrix44 ownerWorld;
    // The owner's angles and translation are taken as a world placement; its scale plays no part.
    MakeMatrixFromEulerXYZ(ownerWorld, local[NODE_ANGLES], local[NODE_ANGLES + 1], local[NODE_ANGLES + 2]);
    ownerWorld.m[12] = local[NODE_TRANSLATION];
    ownerWorld.m[13] = local[NODE_TRANSLATION + 1];
    ownerWorld.m[14] = local[NODE_TRANSLATION + 2];
    // The owner's matrix is written just when it lies in the model's own block, not when a caller
    // supplied it.
    if (float* buffer = (owner->Flags & NODE_CALLER_MATRIX) ? nullptr : BlockAt<float>(model, owner->Matrix))
        std::memcpy(buffer, ownerWorld.m, sizeof ownerWorld.m);
    SModelNode* targetRoot = GetModelRoot(targetModel);
    // The target's world matrix is read next, so its tree has to be brought up to date first.
    if (SModelNode* first = GetFirstChildNode(targetModel, targetRoot))
        for (int pass = 0; pass < 2; ++pass)
            UpdateNodeTransforms(targetModel, first, nullptr, nullptr, 0, nullptr);
    const float* targetWorld = GetNodeWorldMatrix(targetModel, target);
    if (!targetWorld)
        return;
    SMatrix44 inverse, relative;
    InvertMatrix4(inverse, AsMatrix(targetWorld));
    // Kind 3 stores the owner relative to the target, kind 4 the target's plain inverse.
    // Unrotated, with the owner at x = 5 and the target at 3, kind 3 gives 2 and kind 4 gives -3.
    if (Kind(*c) == 3)
        MultiplyMatrix4(relative, inverse, ownerWorld);
    else
        relative = inverse;
    SVec3 scale, angles, translation;
    DecomposeMatrix4(relative, scale, angles, translation);
    if (Kind(*c) == 3)
        SetLocalForm(owner, scale, &angles, translation);
    else
    {
        SetLocalForm(owner, scale, nullptr, translation);
        // Kind 4 leaves the owner's angles alone and keeps the offset's angles in the constraint's
        // words. Destination stops being a node offset here.
        c->Word1 = FloatWord(angles.x);
        c->Source = FloatWord(angles.y);
        c->Destination = FloatWord(angles.z);
    }
    UpdateNodeTransforms(targetModel, targetRoot, nullptr, nullptr, 0, nullptr);
    // Keeps ComputeDeferred from running this again, which for kind 4 would read angle bits as a
    // node offset.
    c->Flags |= CONSTRAINT_OFFSET_DONE;
}

// Kinds above 4 may also be in the list; they stay bound but get no offset.
void ComputeDeferred(SModel* model, SNodeConstraint** deferred, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if ((deferred[i]->Flags & CONSTRAINT_BOUND) && !(deferred[i]->Flags & CONSTRAINT_OFFSET_DONE) &&
            (Kind(*deferred[i]) == 3 || Kind(*deferred[i]) == 4))
            ComputeFollowOffset(model, deferred[i]);
}

// Binds one constraint of node: false when nothing holds its target.
void BindConstraint(SModel* model, SModelNode* node, SNodeConstraint* c)
{
    // The model's own nodes are tried first, then the linked models in order, and the first match
    // wins. The outcome is left in the constraint's flags.
    const uint32_t kind = Kind(*c);
    const uint32_t component = c->Flags & CONSTRAINT_COMPONENT_MASK;
    const int32_t channel = kind <= 2 ? ChannelIndex(kind, component) : -1;
    if (SModelNode* target = FindNodeByHash(model, c->Target))
    {
        c->Flags |= CONSTRAINT_BOUND;
        // From here on the word is an offset and no longer a hash, so the constraint must not be
        // looked up again until it has been unbound.
        c->Target = BlockOffset(model, target);
        if (kind <= 2)
        {
            // Both ends become offsets of single floats in this block; a channel that does not
            // exist is marked with NO_OFFSET at both.
            c->Source = channel < 0 ? NO_OFFSET : BlockOffset(model, &target->Transform[channel]);
            c->Destination = channel < 0 ? NO_OFFSET : BlockOffset(model, &node->Transform[channel]);
        }
        return;
    }
    SSkinRecord* skin = GetModelSkin(model);
    c->Flags |= CONSTRAINT_EXTERNAL;
    // Without a skin record there are no linked models to search, and the constraint stays
    // unbound.
    if (!skin)
        return;
    const SModelSide* side = GetModelSide(model);
    const uint32_t linked = LinkedCount(skin);
    for (uint32_t i = 0; i < linked; ++i)
    {
        SModel* other = side->LinkedModels[i];
        SModelNode* target = other ? FindNodeByHash(other, c->Target) : nullptr;
        if (!target)
            continue;
        // The target word keeps the name hash; the binding holds the node.
        SExternalBinding binding{BlockOffset(model, c), BlockOffset(other, target), other, nullptr, nullptr};
        if (kind <= 2 && channel >= 0)
        {
            // Direct pointers are used because the source float lies in another model's block,
            // where an offset into this one has no meaning.
            binding.Source = &target->Transform[channel];
            binding.Destination = &node->Transform[channel];
        }
        AddExternalBinding(model, binding);
        c->Flags |= CONSTRAINT_BOUND;
        return;
    }
    // A missing target is fatal once the required models are linked. Before that the constraint
    // stays unbound and a later bind tries again.
    if (skin->Flags & SKIN_LINKED)
        FatalErrorWithPath("Constraint Not Found: ", GetNodeName(model, node));
}

// Takes the node out of its parent's child list.
void DetachNode(SModel* model, SModelNode* node)
{
    // The node's Parent word is left as it was; the caller sets the new one.
    SNodeLinks* links = GetNodeLinks(model, node);
    SModelNode* parent = GetNodeParent(model, node);
    SNodeLinks* parentLinks = parent ? GetNodeLinks(model, parent) : nullptr;
    const uint32_t offset = BlockOffset(model, node);
    // A first child is referenced by the parent, a later one by the sibling before it, so the two
    // cases patch different links.
    if (parentLinks && parentLinks->FirstChild == offset)
        parentLinks->FirstChild = links->NextSibling;
    else if (parentLinks)
        for (SModelNode* s = GetFirstChildNode(model, parent); s; s = GetNextSiblingNode(model, s))
        {
            SNodeLinks* sl = GetNodeLinks(model, s);
            if (sl->NextSibling == offset)
            {
                sl->NextSibling = links->NextSibling;
                break;
            }
        }
    links->NextSibling = NO_OFFSET;
}

// A limb end goes under the last bone of its limb, keeping its place.
void AttachLimbEnd(SModel* model, SModelNode* end)
{
    SModelNode* base = GetNodeParent(model, end);
    // Climbs from the end to the nearest base above it; the limb's first bone is then sought among
    // that base's children.
    while (base && Role(base) != ROLE_BASE)
        base = GetNodeParent(model, base);
    SModelNode* bone = base ? GetFirstChildNode(model, base) : nullptr;
    while (bone && Role(bone) != ROLE_BONE)
        bone = GetNextSiblingNode(model, bone);
    // A limb without base or bones is left as it is.
    if (!bone)
        return;
    // Goes down through first children only, so the chain's last bone is the one whose first child
    // is not a bone.
    while (Role(GetFirstChildNode(model, bone)) == ROLE_BONE)
        bone = GetFirstChildNode(model, bone);
    SNodeLinks* links = GetNodeLinks(model, end);
    SNodeLinks* boneLinks = GetNodeLinks(model, bone);
    const float* endWorld = GetNodeWorldMatrix(model, end);
    const float* boneWorld = GetNodeWorldMatrix(model, bone);
    if (GetNodeParent(model, end) == bone || !links || !boneLinks || !endWorld || !boneWorld)
        return;
    // Runs after all checks, so an end that cannot be attached keeps its place in the hierarchy.
    DetachNode(model, end);
    SMatrix44 inverse, relative;
    InvertMatrix4(inverse, AsMatrix(boneWorld));
    // Expresses the end in the bone's frame so that it does not jump: unrotated, with the end at x
    // = 9 and the bone at 6, it gets a local 3.
    MultiplyMatrix4(relative, inverse, AsMatrix(endWorld));
    SVec3 scale, angles, translation;
    DecomposeMatrix4(relative, scale, angles, translation);
    SetLocalForm(end, scale, &angles, translation);
    // The rest pose has to follow the new parent; otherwise a reset would place the end with
    // values meant for the old one.
    std::memcpy(links->RestScale, &scale, sizeof links->RestScale);
    std::memcpy(links->RestAngles, &angles, sizeof links->RestAngles);
    std::memcpy(links->RestTranslation, &translation, sizeof links->RestTranslation);
    links->Parent = BlockOffset(model, bone);
    // The bone's old first child is saved as the next sibling before the line below overwrites it;
    // the other way round those children would be lost.
    links->NextSibling = boneLinks->FirstChild;
    boneLinks->FirstChild = BlockOffset(model, end);
}

void UpdateModel(SModel* model)
{
    UpdateNodeTransforms(model, GetModelRoot(model), nullptr, nullptr, 0, nullptr);
}
} // namespace

// May be called repeatedly: bound constraints are skipped, and those that found no target earlier
// get another try.
void BindNodeConstraints(SModel* model)
{
    if (!model)
        return;
    SNodeConstraint* deferred[DEFERRED_CAPACITY];
    uint32_t count = 0;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        uint32_t n = 0;
        SNodeConstraint* constraints = GetNodeConstraints(model, node, &n);
        for (uint32_t i = 0; i < n && constraints; ++i)
        {
            SNodeConstraint* c = &constraints[i];
            if (c->Flags & CONSTRAINT_BOUND)
                continue;
            BindConstraint(model, node, c);
            if (!(c->Flags & CONSTRAINT_BOUND) || Kind(*c) < 3)
                continue;
            // ComputeFollowOffset finds the owner through this word, so it is set before the
            // constraint enters the list.
            c->Destination = BlockOffset(model, node);
            // A full list is worked off before more are taken.
            if (count == DEFERRED_CAPACITY)
            {
                ComputeDeferred(model, deferred, count);
                count = 0;
            }
            deferred[count++] = c;
        }
    }
    // Works off what is left after the walk, when the constraints of this model have had their
    // chance to bind.
    ComputeDeferred(model, deferred, count);
}

void PrepareModelNodes(SModel* model)
{
    if (!model || !GetModelRoot(model))
        return;
    BindNodeConstraints(model);
    // Binding and this update run on every call; what follows the flag test runs once per model.
    UpdateModel(model);
    if (model->Flags & MODEL_NODES_PREPARED)
        return;
    model->Flags |= MODEL_NODES_PREPARED;
    // The ends are gathered first: moving one changes the walk.
    SModelNode* ends[CNodeWalk::DEPTH];
    uint32_t endCount = 0;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
        if (Role(node) == ROLE_END && endCount < CNodeWalk::DEPTH)
            ends[endCount++] = node;
    for (uint32_t i = 0; i < endCount; ++i)
        AttachLimbEnd(model, ends[i]);
    // The ends have new parents and local values, so the world matrices are refreshed before they
    // are inverted below.
    UpdateModel(model);
    CNodeWalk bind(model);
    while (SModelNode* node = bind.Next())
    {
        if (GetNodeType(node) != NODE_TYPE_BIND_MATRIX)
            continue;
        float* data = BlockAt<float>(model, node->Data);
        const float* world = GetNodeWorldMatrix(model, node);
        if (!data || !world)
            continue;
        SMatrix44 inverse;
        // Stores the inverse of the node's current world matrix in its data, so the pose at this
        // moment is the one that is captured.
        InvertMatrix4(inverse, AsMatrix(world));
        std::memcpy(data, inverse.m, sizeof inverse.m);
    }
}

// Restores local scale, angles and translation from the links, then updates the world matrices.
// The root keeps its placement.
void ResetNodesToRestPose(SModel* model)
{
    SModelNode* root = model ? GetModelRoot(model) : nullptr;
    if (!root)
        return;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SNodeLinks* links = GetNodeLinks(model, node);
        if (node == root || !links)
            continue;
        uint32_t n = 0;
        const SNodeConstraint* constraints = GetNodeConstraints(model, node, &n);
        bool follows = false;
        // A bound follow constraint keeps its computed offset in the node's transform, which the
        // rest values would overwrite.
        for (uint32_t i = 0; i < n && constraints; ++i)
            follows = follows || ((constraints[i].Flags & CONSTRAINT_BOUND) && Kind(constraints[i]) >= 3 &&
                                  Kind(constraints[i]) <= 4);
        if (follows)
            continue;
        float* t = node->Transform;
        std::memcpy(t + NODE_SCALE, links->RestScale, sizeof links->RestScale);
        std::memcpy(t + NODE_ANGLES, links->RestAngles, sizeof links->RestAngles);
        std::memcpy(t + NODE_TRANSLATION, links->RestTranslation, sizeof links->RestTranslation);
    }
    UpdateModel(model);
}

void UnbindNodeConstraints(SModel* model)
{
    if (!model)
        return;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        uint32_t n = 0;
        SNodeConstraint* constraints = GetNodeConstraints(model, node, &n);
        for (uint32_t i = 0; i < n && constraints; ++i)
        {
            SNodeConstraint& c = constraints[i];
            if (!(c.Flags & CONSTRAINT_BOUND))
                continue;
            // An outside target's word holds its name hash already.
            if (!(c.Flags & CONSTRAINT_EXTERNAL))
                if (const SModelNode* target = BlockAt<SModelNode>(model, c.Target))
                    c.Target = target->NameHash;
            // Dropping the offset mark as well makes a later bind compute follow offsets anew.
            c.Flags &= ~(CONSTRAINT_BOUND | CONSTRAINT_OFFSET_DONE);
        }
    }
    SModelSide* side = GetModelSide(model);
    // The bindings may point into other models' blocks, so they go together with the bound flags.
    delete[] side->External;
    side->External = nullptr;
    side->ExternalCount = 0;
    // Comes after the flags are cleared, so nodes that followed a target are put back to rest as
    // well.
    ResetNodesToRestPose(model);
}

// Releases the table of bound nodes and marks each skin palette as unbound.
void UnbindSkinBones(SModel* model)
{
    if (!model)
        return;
    // Bones keep their name hashes in the block; the nodes they were bound
    // to are in the side record.
    SModelSide* side = GetModelSide(model);
    delete[] side->BoundBones;
    side->BoundBones = nullptr;
    side->BoundBoneCount = 0;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SMeshLod* level = GetNodeMeshData(model, node);
        if (!level || !(level->Word0 & LEVEL_SKIN_PALETTE))
            continue;
        const uint32_t* holder = BlockAt<uint32_t>(model, level->Holder);
        // The constant is a byte offset and the holder is read as 32-bit words, so 8 / 4 picks
        // index 2.
        uint8_t* palette = holder ? BlockAt<uint8_t>(model, holder[HOLDER_PALETTE_WORD / 4]) : nullptr;
        if (!palette)
            continue;
        uint16_t flags;
        std::memcpy(&flags, palette + PALETTE_FLAGS_HALFWORD, sizeof flags);
        // Clears bit 0 and leaves the palette's other flags as they are.
        flags &= uint16_t(~1u);
        std::memcpy(palette + PALETTE_FLAGS_HALFWORD, &flags, sizeof flags);
    }
}

// Does nothing unless other is among the linked models. If it is, all links are dropped, not just
// that one.
void UnlinkSkinnedModel(SModel* model, const SModel* other)
{
    SSkinRecord* skin = model ? GetModelSkin(model) : nullptr;
    if (!skin || !(skin->Flags & SKIN_LINKED) || !other)
        return;
    SModelSide* side = GetModelSide(model);
    // Counted while SKIN_LINKED is still set, because LinkedCount reads a different field once the
    // flag is gone.
    const uint32_t count = LinkedCount(skin);
    bool linked = false;
    for (uint32_t i = 0; i < count; ++i)
        linked = linked || side->LinkedModels[i] == other;
    if (!linked)
        return;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (const SModelNode* root = side->LinkedModels[i] ? GetModelRoot(side->LinkedModels[i]) : nullptr)
            skin->LinkedModels[i] = root->NameHash;
        side->LinkedModels[i] = nullptr;
    }
    skin->Flags &= ~SKIN_LINKED;
    // Bones and constraints may refer to nodes of the models just dropped, so both are released
    // along with the links.
    UnbindSkinBones(model);
    UnbindNodeConstraints(model);
    FreeSkinData(model);
}

void FreeSkinData(SModel* model)
{
    SSkinRecord* skin = model ? GetModelSkin(model) : nullptr;
    // A layer field of zero means there is nothing to free, which also makes a second call
    // harmless.
    if (!skin || !((skin->Flags >> SKIN_LAYER_SHIFT) & SKIN_LAYER_MASK))
        return;
    SModelSide* side = GetModelSide(model);
    // Taken by reference so that the slot itself is cleared after its layer has been freed.
    for (void*& layer : side->AnimLayers)
    {
        FreeAnimLayer(static_cast<SAnimLayer*>(layer));
        layer = nullptr;
    }
    skin->Flags &= ~(SKIN_LAYER_MASK << SKIN_LAYER_SHIFT);
}

} // namespace VELMOR
