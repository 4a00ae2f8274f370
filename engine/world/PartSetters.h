#pragma once
#include <cstdint>

namespace VELMOR
{

class CWorld;
struct SMaterial;
struct SMeshPart;
struct SModel;

// Setters over a model's parts. A value of -1 leaves its field alone; a
// name hash of -1 (NODE_ANY) selects every node; a part index of -1 every
// part of each level. Listed parts come as CollectMeshParts gives them.
constexpr uint32_t NODE_ANY = 0xFFFFFFFF;

void SetNodePassAndVisibility(SModel* model, int32_t pass, bool flag, uint32_t nameHash);
void SetPartsPassAndVisibility(SModel* model, uint32_t count, SMeshPart* const* parts, int32_t pass,
                               bool flag);
void SetPartsPass6(SModel* model, uint32_t count, SMeshPart* const* parts);
void MarkNodeParts(SModel* model, uint32_t count, SMeshPart* const* parts);
void SetNodePartFlags(SModel* model, int32_t partIndex, int32_t value12, int32_t pass, int32_t bit20,
                      int32_t bit2, int32_t shaderKind, int32_t bit21, int32_t bit23, int32_t mode22,
                      uint32_t nameHash);
void SetNodePartShader(SModel* model, int32_t partIndex, int32_t shaderKind, int32_t mode, int32_t value24,
                       int32_t value28);
void SetLampPartsLit(SModel* model, bool flag);
void ClearPartsLit(SModel* model);
void SetNodeShadowFlags(SModel* model, uint32_t nameHash, int32_t cast, int32_t bit15);
void ClearPartShadowCast(SModel* model, SMeshPart* const* parts);
void ResetPartBufferSlots(SModel* model);
void ReplacePartTexture(SModel* model, uint16_t oldIndex, uint16_t newIndex);
void ClearPartTagBits(SModel* model);

// The materials are the world's shared ones: the parameter and slot setters
// change them in place, for every model using them.
void SetPartsMaterialParams(CWorld* world, SModel* model, uint32_t count, SMeshPart* const* parts, float p1,
                            float p2, float p3);
void SetNodeMaterialParams(CWorld* world, SModel* model, float p1, float p2, float p3, uint32_t nameHash);
void SetNodeMaterialSlot(CWorld* world, SModel* model, int32_t value, bool taggedOnly, int32_t dynamic,
                         int32_t field);
// These two give the part a shared copy with the change (an equal library
// material, or a new one) and release the material it had.
void SetNodePartMaterialMode(CWorld* world, SModel* model, int32_t partIndex, int32_t parameter,
                             uint32_t nameHash);
void ChangeNodeMaterials(CWorld* world, SModel* model, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t partIndex, bool privateCopy);

// One reference less; the last one removes the material from the library,
// frees it and clears its mesh-buffer slot entry.
void ReleaseLibraryMaterial(CWorld* world, SMaterial* material);

} // namespace VELMOR
