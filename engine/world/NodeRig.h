#pragma once
#include <cstdint>

struct SMatrix44;

namespace VELMOR
{

struct SModel;
struct SModelNode;

// Binds every constraint not yet bound: to a node of the model, else of its
// linked models (a skinned model's required targets must be found: an
// "ERROR" box "Constraint Not Found: " with the node's name stops the
// program). Follow constraints (kinds 3 and 4) get their offsets, in
// batches of 512.
void BindNodeConstraints(SModel* model);
// Binds, updates and, the first time only, moves limb ends under the last
// bone of their limb and stores the bind matrices of type-4 nodes.
void PrepareModelNodes(SModel* model);
// Nodes with links and no bound follow constraint take their rest values.
void ResetNodesToRestPose(SModel* model);
void UnbindNodeConstraints(SModel* model);
void UnbindSkinBones(SModel* model);
// Undoes a skinned model's links when other is one of its linked models.
void UnlinkSkinnedModel(SModel* model, const SModel* other);
// Frees the animation layers of a skinned model.
void FreeSkinData(SModel* model);
// The limb solver on the chain starting at node: frame and scale are what
// the node inherits, target the world matrix of the linked model's root
// (its rows are normalised in place).
void SolveNodeChainIk(SModel* model, const SMatrix44& frame, const float* scale, SModelNode* node,
                      float* target);

} // namespace VELMOR
