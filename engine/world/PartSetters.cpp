/*
 * Rewrites packed bit fields in the parts of a model, and in the library materials those parts
 * name by slot number. The setters hand a visitor to ForEachPart, which picks the nodes, levels
 * and part indices, so each setter holds just the change for one part. Part words change in place.
 * Materials are counted by reference: some setters edit them where they are, while
 * SetNodePartMaterialMode and ChangeNodeMaterials swap in another material through
 * ReplacePartMaterial and then call ReleaseLibraryMaterial on the old one, in that order.
 */
#include "engine/world/PartSetters.h"

#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

namespace VELMOR
{
namespace
{
// Because -1 means "keep", it cannot itself be written as a value. A switch argument such as bit20
// therefore has three states: -1 keeps, 0 clears, anything else sets.
constexpr int32_t KEEP = -1;
constexpr int32_t ALL_PARTS = -1;
constexpr uint32_t GRID_LAYER_PASS_BYTE = 22;

// Part word 0.
constexpr uint32_t PART_BIT2 = 0x4;
constexpr uint32_t PART_VALUE12_SHIFT = 12;
constexpr uint32_t PART_BIT20 = 0x100000, PART_BIT21 = 0x200000, PART_BIT22 = 0x400000, PART_BIT23 = 0x800000;
// The two 4-bit halves of the top byte. SetNodePartFlags writes the byte whole: its 0x54 reads
// back as 4 in the half at 24 and 5 in the half at 28.
constexpr uint32_t PART_VALUE24_SHIFT = 24, PART_VALUE28_SHIFT = 28;
// Part word 1.
constexpr uint32_t PART_DRAW_PASS_SHIFT = 7;
constexpr uint32_t PART_MARKED = 0x200000;
// Part word 2.
constexpr uint32_t PART_PASS_CODE_MASK = 0xFF;
constexpr uint32_t PART_PASS_DEPTH_FIRST = 8;
constexpr uint32_t PART_KIND_SHIFT = 8;
constexpr uint32_t PART_KIND_MASK = 0x3F;
constexpr uint32_t PART_KIND_KEPT = 4;
constexpr uint32_t PART_KIND_LAMP = 23;
constexpr uint32_t PART_CAST_SHADOW = 0x4000, PART_SHADOW_SWITCH = 0x8000;
// Long-form word.
constexpr uint32_t PART_TAG = 0x40000000;
// Material words.
constexpr uint32_t MATERIAL_PARAMS_SET = 0x2;
constexpr uint32_t MATERIAL_USES_SLOT = 0x4;
// Bits 22 to 27 of Word48, just above the 6-bit fields at 4, 10 and 16 that ChangeNodeMaterials
// writes.
constexpr uint32_t MATERIAL_CLEARED_BITS = 0x3Fu << 22;
// This 20 is a bit position in Word52; the 20 below is the value stored there.
constexpr uint32_t MATERIAL_MODE_SHIFT = 20;
constexpr uint32_t MATERIAL_MODE_PARAMETER = 20;

// The value is cut to the mask, so an oversized one cannot spill into neighbouring fields. With
// word 0x12345678, shift 8, mask 0xFF and value 0x1AB the result is 0x1234AB78.
void SetBits(uint32_t& word, uint32_t shift, uint32_t mask, uint32_t value)
{
    word = (word & ~(mask << shift)) | ((value & mask) << shift);
}

void SetBit(uint32_t& word, uint32_t bit, bool on)
{
    word = on ? word | bit : word & ~bit;
}

bool Selected(const SModelNode* node, uint32_t nameHash)
{
    return nameHash == NODE_ANY || node->NameHash == nameHash;
}

// A linear search by address, run once per visited part. A null list matches nothing, whatever the
// count says.
bool Listed(const SMeshPart* part, uint32_t count, SMeshPart* const* parts)
{
    for (uint32_t i = 0; parts && i < count; ++i)
        if (parts[i] == part)
            return true;
    return false;
}

// The byte is reached through the model, not the node, so a model with several grid layer nodes
// just repeats the same write. A model without a grid layer is skipped.
void SetGridLayerPass(SModel* model, int32_t pass)
{
    if (pass == KEEP)
        return;
    if (auto* layer = static_cast<uint8_t*>(GetModelSide(model)->GridLayer))
        layer[GRID_LAYER_PASS_BYTE] = uint8_t(pass);
}

// Hands every selected part to the visitor: nodes with the name hash (grid
// layers, whatever their name, to onGridLayer), the first or all levels,
// the part of the index or all parts.
template <class Visit, class GridVisit>
void ForEachPart(SModel* model, uint32_t nameHash, bool allLevels, int32_t partIndex, Visit visit,
                 GridVisit onGridLayer)
{
    if (!model)
        return;
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        // Tested before the name, so a grid layer reaches its callback even when the hash selects
        // another node, and its parts are never visited.
        if (GetNodeType(node) == NODE_TYPE_GRID_LAYER)
        {
            onGridLayer();
            continue;
        }
        if (!Selected(node, nameHash))
            continue;
        const SMeshLod* first = GetNodeMeshData(model, node);
        if (!first)
            continue;
        // Levels lie side by side in memory, so the first one leads to the rest by plain indexing.
        const uint32_t levels = allLevels ? GetLevelCount(first) : 1;
        for (uint32_t l = 0; l < levels; ++l)
        {
            const SMeshLod* level = first + l;
            // The index counts afresh in each level, so index 2 visits the third part of every
            // chosen level; a level with fewer parts is passed over without an error.
            for (uint32_t p = 0; p < GetLevelPartCount(level); ++p)
                if (partIndex == ALL_PARTS || uint32_t(partIndex) == p)
                    visit(GetLevelPart(model, level, p));
        }
    }
}

template <class Visit>
void ForEachPart(SModel* model, uint32_t nameHash, bool allLevels, int32_t partIndex, Visit visit)
{
    ForEachPart(model, nameHash, allLevels, partIndex, visit, [] {});
}

uint32_t ShaderKind(const SMeshPart* part)
{
    return (part->Word2 >> PART_KIND_SHIFT) & PART_KIND_MASK;
}

// The flag picks between two codes for the low byte of Word2, 8 or 0, and is written even when the
// pass is kept. The pass fills bits 7 to 14 of Word1.
void SetPassAndVisibility(SMeshPart* part, int32_t pass, bool flag)
{
    SetBits(part->Word2, 0, PART_PASS_CODE_MASK, flag ? PART_PASS_DEPTH_FIRST : 0);
    if (pass != KEEP)
        SetBits(part->Word1, PART_DRAW_PASS_SHIFT, 0xFF, uint32_t(pass));
}

// Null when there is no world or no library; callers test the result before touching the material.
SMaterial* PartMaterial(CWorld* world, const SMeshPart* part)
{
    return world && world->Library ? world->Library->Materials.ItemAs<SMaterial>(part->Material) : nullptr;
}

// Short parts have no long word, so for them this does nothing.
void SetPartSlot(SMeshPart* part, uint32_t slot)
{
    if (SLongMeshPart* longPart = GetLongPart(part))
        SetBits(longPart->LongWord, PART_SLOT_SHIFT, PART_SLOT_MASK, slot);
}

void SetMaterialParams(CWorld* world, const SMeshPart* part, float p1, float p2, float p3)
{
    if (SMaterial* m = PartMaterial(world, part))
    {
        m->Param4 = p1;
        m->Param8 = p2;
        m->Param28 = p3;
        m->Word48 |= MATERIAL_PARAMS_SET;
    }
}

// The part takes a shared material equal to the copy (unless a private one
// is asked for) or a new one; the slot bits go with the old material.
void ReplacePartMaterial(CWorld* world, SMeshPart* part, const SMaterial& copy, bool privateCopy)
{
    // The caller must have checked world and library; both callers do so by getting the old
    // material through PartMaterial first.
    CHandlePool& pool = world->Library->Materials;
    SMaterial* chosen = privateCopy ? nullptr : FindLibraryMaterial(world->Library, &copy);
    if (chosen)
        ++chosen->RefCount;
    else
    {
        // The copy brings along the slot and reference count of the material it was made from, so
        // both are overwritten: the slot with the pool's new number, the count with 1 for this
        // part.
        chosen = new SMaterial(copy);
        chosen->Slot = uint16_t(pool.Add(chosen));
        chosen->RefCount = 1;
    }
    part->Material = chosen->Slot;
    SetPartSlot(part, 0);
}

// A kept value counts as not held. ChangeNodeMaterials can therefore skip a part only when all
// five values are given and all match.
bool HoldsField(uint32_t word, uint32_t shift, uint32_t mask, int32_t value)
{
    return value != KEEP && ((word >> shift) & mask) == uint32_t(value);
}
} // namespace

void ReleaseLibraryMaterial(CWorld* world, SMaterial* material)
{
    if (!world || !world->Library || !material)
        return;
    // Other parts still use it, so its library slot and its mesh-buffer entries must stay.
    if (material->RefCount > 1)
    {
        --material->RefCount;
        return;
    }
    // Table entries store the slot plus one, as SetNodeMaterialSlot writes them: slot 0 is stored
    // as 1, so an entry holding 0 matches no material.
    const uint32_t tableWord = uint32_t(material->Slot) + 1;
    // Entries go first, while the material's slot number still belongs to it. Left behind, they
    // would match whichever material got that number next.
    for (uint32_t i = world->MeshBufferSlotCount; i-- > 0;)
        if (world->MeshBufferSlots[i].Material == tableWord)
            FreeMeshBufferSlot(int32_t(i), world);
    world->Library->Materials.Remove(material);
    delete material;
}

void SetNodePassAndVisibility(SModel* model, int32_t pass, bool flag, uint32_t nameHash)
{
    ForEachPart(
        model, nameHash, true, ALL_PARTS, [&](SMeshPart* part) { SetPassAndVisibility(part, pass, flag); },
        [&] { SetGridLayerPass(model, pass); });
}

void SetPartsPassAndVisibility(SModel* model, uint32_t count, SMeshPart* const* parts, int32_t pass,
                               bool flag)
{
    ForEachPart(
        model, NODE_ANY, true, ALL_PARTS,
        [&](SMeshPart* part)
        {
            if (Listed(part, count, parts))
                SetPassAndVisibility(part, pass, flag);
        },
        [&] { SetGridLayerPass(model, pass); });
}

// Pass 6 lands in Word1 as 0x300, since the field starts at bit 7. Both flag bits of Word0 change
// in one assignment, and other bits stay.
void SetPartsPass6(SModel* model, uint32_t count, SMeshPart* const* parts)
{
    ForEachPart(
        model, NODE_ANY, true, ALL_PARTS,
        [&](SMeshPart* part)
        {
            if (!Listed(part, count, parts))
                return;
            SetBits(part->Word1, PART_DRAW_PASS_SHIFT, 0xFF, 6);
            part->Word0 = (part->Word0 & ~PART_BIT2) | PART_BIT21;
        },
        [&] { SetGridLayerPass(model, 6); });
}

// The bit is only ever set here; parts off the list keep whatever mark they had.
void MarkNodeParts(SModel* model, uint32_t count, SMeshPart* const* parts)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    if (Listed(part, count, parts))
                        part->Word1 |= PART_MARKED;
                });
}

// Each argument is judged by itself, and the fields do not overlap, except that setting bit23 also
// rewrites the top byte. Grid layers take only the pass.
void SetNodePartFlags(SModel* model, int32_t partIndex, int32_t value12, int32_t pass, int32_t bit20,
                      int32_t bit2, int32_t shaderKind, int32_t bit21, int32_t bit23, int32_t mode22,
                      uint32_t nameHash)
{
    ForEachPart(
        model, nameHash, true, partIndex,
        [&](SMeshPart* part)
        {
            if (pass != KEEP)
                SetBits(part->Word1, PART_DRAW_PASS_SHIFT, 0xFF, uint32_t(pass));
            if (bit20 != KEEP)
                SetBit(part->Word0, PART_BIT20, bit20 != 0);
            if (bit21 != KEEP)
                SetBit(part->Word0, PART_BIT21, bit21 != 0);
            if (value12 != KEEP)
                SetBits(part->Word0, PART_VALUE12_SHIFT, 0xFF, uint32_t(value12));
            if (bit2 != KEEP)
                SetBit(part->Word0, PART_BIT2, bit2 != 0);
            // Parts of kind 4 hold on to it here even when addressed by index, unlike in
            // SetNodePartShader.
            if (shaderKind != KEEP && ShaderKind(part) != PART_KIND_KEPT)
                SetBits(part->Word2, PART_KIND_SHIFT, PART_KIND_MASK, uint32_t(shaderKind));
            if (bit23 != KEEP)
            {
                SetBit(part->Word0, PART_BIT23, bit23 != 0);
                if (bit23)
                    SetBits(part->Word0, PART_VALUE24_SHIFT, 0xFF, 0x54);
            }
            // Only the value 2 sets the bit; 0, 1 and any other value except -1 clear it.
            if (mode22 != KEEP)
                SetBit(part->Word0, PART_BIT22, mode22 == 2);
        },
        [&] { SetGridLayerPass(model, pass); });
}

void SetNodePartShader(SModel* model, int32_t partIndex, int32_t shaderKind, int32_t mode, int32_t value24,
                       int32_t value28)
{
    ForEachPart(model, NODE_ANY, true, partIndex,
                [&](SMeshPart* part)
                {
                    // Kind 4 is protected only in a sweep over all parts. Naming one part index
                    // overrides it.
                    const bool kept = partIndex == ALL_PARTS && ShaderKind(part) == PART_KIND_KEPT;
                    if (shaderKind != KEEP && !kept)
                        SetBits(part->Word2, PART_KIND_SHIFT, PART_KIND_MASK, uint32_t(shaderKind));
                    if (value24 != KEEP)
                        SetBits(part->Word0, PART_VALUE24_SHIFT, 0xF, uint32_t(value24));
                    if (value28 != KEEP)
                        SetBits(part->Word0, PART_VALUE28_SHIFT, 0xF, uint32_t(value28));
                    // Comes after the two 4-bit writes and clears both, so with mode 5 the values
                    // for 24 and 28 have no effect.
                    if (mode == 5)
                        SetBits(part->Word0, PART_VALUE24_SHIFT, 0xFF, 0);
                    // Set on every visited part, even if all the arguments say keep.
                    part->Word0 |= PART_BIT23;
                });
}

// A true flag sets the hidden bit and false clears it, on parts of kind 23 in the first level
// only. ClearPartsLit clears the same bit there for parts of any kind.
void SetLampPartsLit(SModel* model, bool flag)
{
    ForEachPart(model, NODE_ANY, false, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    if (ShaderKind(part) == PART_KIND_LAMP)
                        SetBit(part->Word1, PART_HIDDEN, flag);
                });
}

void ClearPartsLit(SModel* model)
{
    ForEachPart(model, NODE_ANY, false, ALL_PARTS, [](SMeshPart* part) { part->Word1 &= ~PART_HIDDEN; });
}

void SetNodeShadowFlags(SModel* model, uint32_t nameHash, int32_t cast, int32_t bit15)
{
    ForEachPart(model, nameHash, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    if (cast != KEEP)
                        SetBit(part->Word2, PART_CAST_SHADOW, cast != 0);
                    if (bit15 != KEEP)
                        SetBit(part->Word2, PART_SHADOW_SWITCH, bit15 != 0);
                });
}

// Reads just the first entry of the list, so a non-null list must hold at least one. Besides
// dropping the cast bit it sets the switch bit, which SetNodeShadowFlags can change separately.
void ClearPartShadowCast(SModel* model, SMeshPart* const* parts)
{
    if (!parts)
        return;
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    if (part == parts[0])
                        part->Word2 = (part->Word2 & ~PART_CAST_SHADOW) | PART_SHADOW_SWITCH;
                });
}

void ResetPartBufferSlots(SModel* model)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [](SMeshPart* part)
                {
                    // The texture array is as long as the part's count, so the second entry may be
                    // written only when there are two or more.
                    if (GetPartTextureCount(part) >= 2)
                        part->Textures[1] = 0x8000; // bit 15: no texture, which every texture walk skips
                });
}

// Compares all 16 bits, bit 15 included, and replaces every match in a part, not just the first.
// Only the indices change; no texture is loaded or released.
void ReplacePartTexture(SModel* model, uint16_t oldIndex, uint16_t newIndex)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    for (uint32_t t = 0; t < GetPartTextureCount(part); ++t)
                        if (part->Textures[t] == oldIndex)
                            part->Textures[t] = newIndex;
                });
}

void ClearPartTagBits(SModel* model)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [](SMeshPart* part)
                {
                    if (SLongMeshPart* longPart = GetLongPart(part))
                        longPart->LongWord &= ~PART_TAG;
                });
}

void SetPartsMaterialParams(CWorld* world, SModel* model, uint32_t count, SMeshPart* const* parts, float p1,
                            float p2, float p3)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    if (Listed(part, count, parts))
                        SetMaterialParams(world, part, p1, p2, p3);
                });
}

void SetNodeMaterialParams(CWorld* world, SModel* model, float p1, float p2, float p3, uint32_t nameHash)
{
    ForEachPart(model, nameHash, true, ALL_PARTS,
                [&](SMeshPart* part) { SetMaterialParams(world, part, p1, p2, p3); });
}

// Edits the material in place, then sets the part's slot bits in one of two ways: without dynamic
// they take the value directly, with dynamic they take the index of a table entry that holds the
// value as its frame offset.
void SetNodeMaterialSlot(CWorld* world, SModel* model, int32_t value, bool taggedOnly, int32_t dynamic,
                         int32_t field)
{
    ForEachPart(model, NODE_ANY, true, ALL_PARTS,
                [&](SMeshPart* part)
                {
                    SMaterial* m = PartMaterial(world, part);
                    if (!m)
                        return;
                    // Passes only if the fields at bits 10 and 16 are both non-zero. Word48 of
                    // 0x00010400 passes; 0x00010300 fails, as its low half is 768, and 0x00000400
                    // fails for its empty upper field.
                    if (taggedOnly && ((m->Word48 & 0xFFFF) < 1024 || !((m->Word48 >> 16) & 0x3F)))
                        return;
                    m->Word48 &= ~MATERIAL_CLEARED_BITS;
                    if (field != KEEP)
                        SetBits(m->Word48, 4, 0x3F, uint32_t(field));
                    if (dynamic != KEEP)
                        SetBit(m->Word48, MATERIAL_USES_SLOT, dynamic != 0);
                    // Keeping dynamic takes the direct path too, whatever the material's own bit
                    // says.
                    if (dynamic == KEEP || !dynamic)
                    {
                        if (value != KEEP)
                            SetPartSlot(part, uint32_t(value));
                        return;
                    }
                    // The entry is for the part's slot bits, which only long parts have;
                    // a full table leaves the part's slot and every entry as they were.
                    const int32_t entry =
                        GetLongPart(part) ? AllocMeshBufferSlot(world, uint32_t(m->Slot) + 1) : -1;
                    if (entry < 0)
                        return;
                    SetPartSlot(part, uint32_t(entry));
                    world->MeshBufferSlots[entry].FrameOffset = uint32_t(value);
                });
}

// Needs a definite part index and does nothing for -1, so one call cannot change every part of a
// level.
void SetNodePartMaterialMode(CWorld* world, SModel* model, int32_t partIndex, int32_t parameter,
                             uint32_t nameHash)
{
    if (partIndex == ALL_PARTS)
        return;
    ForEachPart(model, nameHash, true, partIndex,
                [&](SMeshPart* part)
                {
                    SMaterial* old = PartMaterial(world, part);
                    if (!old)
                        return;
                    const uint32_t w = old->Word52;
                    const uint32_t p = uint32_t(parameter) & 0x3F;
                    // The part already has this exact mode, parameter and zeroes around them, so
                    // no copy is made and its slot bits survive.
                    if (((w >> MATERIAL_MODE_SHIFT) & 0x3F) == MATERIAL_MODE_PARAMETER && !(w >> 26) &&
                        ((w >> 8) & 0x3F) == p && !((w >> 14) & 0x3F))
                        return;
                    SMaterial copy = *old;
                    // Bits 0 to 7 are carried over and the rest is rebuilt. Parameter 5 with a low
                    // byte of 0x37 gives 0x01400537.
                    copy.Word52 = MATERIAL_MODE_PARAMETER << MATERIAL_MODE_SHIFT | p << 8 | (w & 0xFF);
                    // The new reference is taken before the old one is released. If the search
                    // finds the old material itself, its count goes up and down again; the other
                    // order could delete it in between.
                    ReplacePartMaterial(world, part, copy, false);
                    ReleaseLibraryMaterial(world, old);
                });
}

// Values a and b are the 10-bit fields of Word52 at 0 and 10; c, d and e are the 6-bit fields of
// Word48 at 16, 10 and 4.
void ChangeNodeMaterials(CWorld* world, SModel* model, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                         int32_t partIndex, bool privateCopy)
{
    ForEachPart(model, NODE_ANY, true, partIndex,
                [&](SMeshPart* part)
                {
                    SMaterial* old = PartMaterial(world, part);
                    if (!old)
                        return;
                    const bool holds =
                        HoldsField(old->Word52, 0, 0x3FF, a) && HoldsField(old->Word52, 10, 0x3FF, b) &&
                        HoldsField(old->Word48, 16, 0x3F, c) && HoldsField(old->Word48, 10, 0x3F, d) &&
                        HoldsField(old->Word48, 4, 0x3F, e);
                    // A private copy is still made when the values already match, because the
                    // point is then to stop sharing.
                    if (holds && !privateCopy)
                        return;
                    SMaterial copy = *old;
                    if (a != KEEP)
                        SetBits(copy.Word52, 0, 0x3FF, uint32_t(a));
                    if (b != KEEP)
                        SetBits(copy.Word52, 10, 0x3FF, uint32_t(b));
                    if (c != KEEP)
                        SetBits(copy.Word48, 16, 0x3F, uint32_t(c));
                    if (d != KEEP)
                        SetBits(copy.Word48, 10, 0x3F, uint32_t(d));
                    if (e != KEEP)
                        SetBits(copy.Word48, 4, 0x3F, uint32_t(e));
                    copy.Word48 &= ~MATERIAL_CLEARED_BITS;
                    SLongMeshPart* longPart = GetLongPart(part);
                    // A tagged long part keeps the material it has, and the edited copy is
                    // dropped. ClearPartTagBits lifts the tag.
                    if (!(longPart && (longPart->LongWord & PART_TAG)))
                    {
                        ReplacePartMaterial(world, part, copy, privateCopy);
                        ReleaseLibraryMaterial(world, old);
                    }
                    // Short parts have nowhere to hold the tag, so each private request gives them
                    // a new material again.
                    if (privateCopy && longPart)
                        longPart->LongWord |= PART_TAG;
                });
}

} // namespace VELMOR
