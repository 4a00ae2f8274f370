#pragma once
#include <cstdint>

struct SMatrix44;

namespace VELMOR
{

class CWorld;
struct SMeshPart;
struct SModel;
struct SModelNode;

// Links are block offsets, so every node operation takes the node's model
// with the node.

// With a matrix buffer on the root the caller's matrix is copied into it
// (root flag 0x80); otherwise the root designates the caller's matrix from
// now on (flag 0x20) and the caller keeps it alive. Then the whole tree is
// updated.
void SetModelMatrix(SModel* model, const SMatrix44* matrix);
// Evaluates the node, then its children under its frame and its next
// siblings under the parent's frame, stopping below the stop node. Pending
// siblings wait on a stack of 512: a tree needing more is not evaluated past it.
void UpdateNodeTransforms(SModel* model, SModelNode* node, const SMatrix44* parentMatrix,
                          const float* parentScale, uint32_t value, const SModelNode* stop);
// One node's step: frame and scale (four floats, the fourth unused) come in
// as the parent's and leave as what the node's children inherit.
void EvaluateNodeTransform(SModel* model, SModelNode* node, float* scale, SMatrix44* frame);

// The model when the node lies in its block and its parents lead to the
// block's root (right after the 36- or 88-byte header); else null.
SModel* GetNodeModel(SModel* model, const SModelNode* node);
// The node's world matrix: its own block with flag 0x10, else its matrix
// buffer (or the caller's matrix); null without one.
float* GetNodeWorldMatrix(SModel* model, SModelNode* node);
// The translation row (floats 12-14) of that matrix, or null.
float* GetNodePosition(SModel* model, SModelNode* node);
// The first node in walk order with the name hash (a sibling before a child).
SModelNode* FindNodeByHash(SModel* model, uint32_t hash);
// Parts of the first level of each mesh node whose third word masked equals
// the value, at most capacity of them; the count stored.
uint32_t CollectMeshParts(SModel* model, SMeshPart** parts, uint32_t capacity, uint32_t mask, uint32_t value);
// The average colour of the texture of the model's first textured part (or
// of the given part); 0xFFFFFFFF when none is known. The colour entry found
// is cached in the holding node's byte 88 when it fits there (1 to 255).
uint32_t GetPartTexture(CWorld* world, SModel* model, const SMeshPart* part);
// Against the renderer's first view; no view, no instance in view.
bool IsInstanceInView(CWorld* world, const SModel* model);

// The instance colour (0xAARRGGBB, default 0xFF404040 until first set).
// Alpha in 0-1, colour components in 0-4 (4 full, 1 a quarter); values
// outside are clamped.
void SetInstanceColor(SModel* model, float a, float r, float g, float b, uint32_t flag);
void SetInstanceAlpha(SModel* model, float a);
void SetInstanceRGB(SModel* model, float r, float g, float b);

// Rows 0-2 divided by their lengths (a zero row stays zero), fourth column
// 0, row 3 kept; the lengths go to scale[0..2].
void SplitMatrixScale(const SMatrix44& m, SMatrix44& out, float* scale);
// Identity with the row lengths on the diagonal and m's translation.
void ExtractScaleMatrix(const SMatrix44& m, SMatrix44& out);
// Rows 0-2 divided by their lengths in place; a zero row stays zero.
void NormalizeMatrixRows(SMatrix44& m);
// The inverse of the parent's world matrix with the node's world position as
// translation, rows normalised. No parent, no parent matrix or a singular
// one (a zero scale): identity with that translation.
void GetNodeParentFrame(SMatrix44& out, SModel* model, SModelNode* node);
// Grows the box (min at 0-2, max at 4-6) past the point by 1e-6.
void ExpandBoundingBox(const float* point, float* box);

} // namespace VELMOR
