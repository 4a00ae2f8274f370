#include "engine/world/ModelInstances.h"
#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/world/GridLayer.h"
#include "engine/world/MeshBuffers.h"
#include "engine/world/ModelFile.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/MorphTargets.h"
#include "engine/world/NodeRig.h"
#include "engine/world/PartSetters.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <cctype>
#include <cstring>
#include <string>

namespace VELMOR
{
namespace
{

// The distinct materials and textures of a model: what it holds one
// reference on.
struct SModelUses
{
    uint16_t Textures[MODEL_FILE_MAX_TEXTURES];
    uint16_t TextureUses[MODEL_FILE_MAX_TEXTURES];
    uint32_t TextureCount = 0;
    uint16_t Materials[MODEL_FILE_MAX_MATERIALS];
    uint16_t MaterialUses[MODEL_FILE_MAX_MATERIALS];
    uint32_t MaterialCount = 0;

    explicit SModelUses(const SModel* model)
    {
        TextureCount = CollectModelTextures(model, 0, Textures, TextureUses, MODEL_FILE_MAX_TEXTURES);
        MaterialCount = CollectModelMaterials(model, 0, Materials, MaterialUses, MODEL_FILE_MAX_MATERIALS);
    }
};

STextureRecord* NameRecord(CWorld* world, uint16_t slot)
{
    return world->Library->Names.ItemAs<STextureRecord>(slot);
}

SMaterial* MaterialRecord(CWorld* world, uint16_t slot)
{
    return world->Library->Materials.ItemAs<SMaterial>(slot);
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = char(std::toupper(uint8_t(c)));
    return s;
}

// A texture set "A B": textures named from A on become A followed by B, or
// A alone when the two words are equal.
struct STextureSwap
{
    std::string Prefix;
    std::string Replacement;
};

bool ParseTextureSwap(const char* textureSet, STextureSwap* swap)
{
    if (!textureSet || !*textureSet)
        return false;
    const std::string all = Upper(textureSet);
    const size_t blank = all.find(' ');
    swap->Prefix = all.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : all.substr(blank + 1);
    swap->Replacement = swap->Prefix == rest ? swap->Prefix : swap->Prefix + rest;
    return !swap->Prefix.empty();
}

// The key the model reader files a model's texture under: the model folder
// (the texture folder without its "pic") and the name, upper-cased, the
// first '&' made '_'.
std::string ReaderTextureKey(const char* textureFolder, const std::string& name)
{
    std::string folder = textureFolder;
    if (folder.size() >= 3 && Upper(folder.substr(folder.size() - 3)) == "PIC")
        folder.resize(folder.size() - 3);
    std::string key = Upper(folder + name);
    if (const size_t amp = key.find('&'); amp != std::string::npos)
        key[amp] = '_';
    return key;
}

// Points the instance's parts that name a texture starting with the prefix
// at the replacement texture of the same folder, made and loaded when the
// library has none.
void ApplyTextureSet(CWorld* world, SModel* instance, const SModelUses& uses, const STextureSwap& swap)
{
    CResourceLibrary* library = world->Library;
    for (uint32_t i = 0; i < uses.TextureCount; ++i)
    {
        const uint16_t oldSlot = uses.Textures[i];
        STextureRecord* old = NameRecord(world, oldSlot);
        if (!old || !old->Name || std::strncmp(old->Name, swap.Prefix.c_str(), swap.Prefix.size()) != 0)
            continue;
        const char* folder = GetTextureFolder(world, old->FolderIndex);
        if (!folder)
            folder = "";
        const std::string key = ReaderTextureKey(folder, swap.Replacement);
        STextureRecord* record = FindLibraryName(library, key.c_str());
        // A set naming the texture itself ("A A") swaps nothing; the copy
        // already holds its one reference on it.
        if (record == old)
            continue;
        if (record)
            AddLibraryNameReferences(record, 1);
        else
        {
            const SLibraryTextureHeader header{};
            record = FindOrAddLibraryName(library, swap.Replacement.c_str(), &header, true);
            if (!record)
                continue;
            SetLibraryNameSlot(record, uint32_t(library->Names.Add(record, LibraryNameKey(key.c_str()))));
            record->FolderIndex = old->FolderIndex;
            const uint16_t slot = uint16_t(GetLibraryNameSlot(record));
            LoadTexturePack(&slot, world, folder, 1, 0, 0);
        }
        ReplacePartTexture(instance, oldSlot, uint16_t(GetLibraryNameSlot(record)));
        // The colour entry the copy took over from its model belongs to the
        // texture just replaced: the next GetPartTexture looks it up anew.
        GetModelRoot(instance)->ColourEntry = 0;
        // The instance no longer names the texture it replaced: the
        // reference it took on it goes back.
        ReleaseLibraryName(old, library);
    }
}

// A skinned copy starts without animation layers and linked models.
void ResetCopiedSkin(SModel* copy, const SModel* model)
{
    SSkinRecord* skin = GetModelSkin(copy);
    if (!skin)
        return;
    skin->Flags &= ~(SKIN_LAYER_MASK << SKIN_LAYER_SHIFT);
    if (!(skin->Flags & SKIN_LINKED))
        return;
    // The copy unlinks from the models its source is linked to: the block's
    // link words go back to their root name hashes and the copy's bindings
    // are undone.
    SModelSide* side = GetModelSide(copy);
    const SModelSide* source = GetModelSide(model);
    SModel* linked = nullptr;
    for (uint32_t i = 0; i < 4; ++i)
    {
        side->LinkedModels[i] = source->LinkedModels[i];
        linked = linked ? linked : side->LinkedModels[i];
    }
    if (linked)
        UnlinkSkinnedModel(copy, linked);
    else
        skin->Flags &= ~SKIN_LINKED;
}

SModel* CopyModelBlock(const SModel* model)
{
    const SModelSide* source = GetModelSide(model);
    SModel* copy = AllocModelBlock(source->BlockBytes);
    std::memcpy(copy, model, source->BlockBytes);
    // What lies outside the block: the shape data and the device ranges are
    // shared along the chain (the last model of it gives them back); the
    // caller's matrix and a grid layer are referred to as they were.
    SModelSide* side = GetModelSide(copy);
    side->CallerMatrix = source->CallerMatrix;
    side->ShapeBlock = source->ShapeBlock;
    side->ShapeBytes = source->ShapeBytes;
    side->OwnsShapeBlock = 0;
    side->GridLayer = source->GridLayer;
    side->Ranges = source->Ranges;
    copy->Next = copy->Prev = NO_OFFSET;
    return copy;
}

bool HasChainLinks(const SModel* model)
{
    return model->Next != NO_OFFSET || model->Prev != NO_OFFSET;
}

} // namespace

SModel* CreateModelInstance(CWorld* world, SModel* model, SModelLibrary* library, const char* textureSet)
{
    if (!world || !model)
        return nullptr;
    SModelLibrary* own = GetModelLibrary(world, model);
    if (!library)
        library = own;
    if (!library)
        return nullptr;
    SModel* copy = CopyModelBlock(model);
    ResetCopiedSkin(copy, model);
    ResetMorphPreparation(copy);
    copy->Flags |= MODEL_INSTANCE;
    // Instances stay out of the key map, which finds library models by
    // their root name hash; they are found and removed by value.
    SetModelPoolSlot(copy, uint32_t(library->Pool.AddUnkeyed(copy)));
    SetModelLibrarySlot(copy, uint8_t(library->Slot));
    // Chain words are pool slots of one library.
    if (library == own)
    {
        SModel* next = GetChainNext(library, model);
        copy->Prev = GetModelPoolSlot(model);
        copy->Next = model->Next;
        if (next)
            next->Prev = GetModelPoolSlot(copy);
        model->Next = GetModelPoolSlot(copy);
    }
    const SModelUses uses(copy);
    for (uint32_t i = 0; i < uses.MaterialCount; ++i)
        if (SMaterial* material = MaterialRecord(world, uses.Materials[i]))
            ++material->RefCount;
    for (uint32_t i = 0; i < uses.TextureCount; ++i)
        if (STextureRecord* record = NameRecord(world, uses.Textures[i]))
            AddLibraryNameReferences(record, 1);
    if (STextureSwap swap; ParseTextureSwap(textureSet, &swap))
        ApplyTextureSet(world, copy, uses, swap);
    ClearPartTagBits(copy);
    return copy;
}

SModel* FindLibraryModel(CWorld* world, uint32_t nameHash)
{
    if (!world)
        return nullptr;
    for (const SModelLibrary* library : world->Libraries)
        if (SModel* model = library ? FindModelInLibrary(library, nameHash) : nullptr)
            return model;
    return nullptr;
}

bool DestroyModelInstance(CWorld* world, SModel* model)
{
    if (!world || !model)
        return false;
    SModelLibrary* library = GetModelLibrary(world, model);
    if (!library || library->Pool.Find(model) < 0)
        return false;
    // The first view forgets its cached model; its pending occlusion results are ignored.
    if (world->Renderer)
        world->Renderer->RemoveOcclusionKey(model);
    if (CRenderView* view = world->Renderer ? world->Renderer->ViewList : nullptr)
    {
        view->CachedModel = nullptr;
        view->CachedIndex = -1;
    }
    {
        const SModelUses uses(model);
        for (uint32_t i = 0; i < uses.TextureCount; ++i)
            ReleaseLibraryName(NameRecord(world, uses.Textures[i]), world->Library);
        for (uint32_t i = 0; i < uses.MaterialCount; ++i)
            ReleaseLibraryMaterial(world, MaterialRecord(world, uses.Materials[i]));
    }
    const bool chained = HasChainLinks(model);
    if (chained)
        UnchainModel(library, model);
    if (GetModelKind(model) == MODEL_KIND_SPECIAL)
        for (SModel*& special : world->SpecialModels)
            if (special == model)
                special = nullptr;
    if (model->Flags & MODEL_RIG)
        UnlinkModelFromSkins(world, model);
    FreeSkinData(model);
    // Every model holds streams of its own, chained or not.
    FreeModelDynamicBuffers(world, model);
    // The last model of a chain gives its device ranges back.
    if (!chained)
        FreeModelBuffers(model, world->ModelVertexBuffer, world->ModelIndexBuffer);
    const SModelNode* root = GetModelRoot(model);
    library->Pool.Remove(model, !chained && root ? root->NameHash : 0);
    ReleaseGridLayerModel(world, model);
    FreeModelBlock(model);
    if (library->Pool.GetCount() == 0)
    {
        ReleaseModelLibrary(library, world);
        for (SModelLibrary*& slot : world->Libraries)
            if (slot == library)
                slot = nullptr;
        delete library;
    }
    return true;
}

void UnlinkModelFromSkins(CWorld* world, SModel* model)
{
    if (!world || !model)
        return;
    for (SModelLibrary* library : world->Libraries)
    {
        if (!library)
            continue;
        for (uint32_t slot = 0; slot < library->Pool.GetCapacity(); ++slot)
        {
            SModel* other = library->Pool.ItemAs<SModel>(slot);
            const SSkinRecord* skin = other && other != model ? GetModelSkin(other) : nullptr;
            if (skin && (skin->Flags & SKIN_LINKED))
                UnlinkSkinnedModel(other, model);
        }
    }
}

} // namespace VELMOR
