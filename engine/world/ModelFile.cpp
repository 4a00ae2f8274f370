/*
 * Loads the body of a model file: models go into a library's pool, vertices and indices into
 * shared buffers, textures and materials into the resource library. ProcessModelFile checks the
 * header and calls ReadSceneBody, whose CBodyReader moves one cursor through the chunks in file
 * order. Kept models first hold the file's own numbers; later steps replace these with pool slots,
 * library slots and buffer offsets, so the order of the steps matters. A request may want names
 * only, or models chosen by name hash, and the cursor must still pass the shape block of each
 * model left out.
 */
#include "engine/world/ModelFile.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/FatalError.h"
#include "engine/kernel/HashName.h"
#include "engine/render/BufferManager.h"
#include "engine/render/RenderSeams.h"
#include "engine/world/ByteOrder.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/FileCursor.h"
#include "engine/world/ModelImage.h"
#include "engine/world/ModelLibrary.h"
#include "engine/world/ModelLibraryRelease.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/MorphData.h"
#include "engine/world/NodeRig.h"
#include "engine/world/NodeTransforms.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace VELMOR
{

const char* const MODEL_FILE_INVALID = "Invalid model format file";
const char* const MODEL_FILE_VERSION_BOX = "Invalid model file version";

namespace
{

// Ties a block from AllocModelBlock to FreeModelBlock, so a model that LoadModelImage drops as
// already loaded is freed on return. A kept one leaves through release().
struct SBlockDeleter
{
    void operator()(SModel* model) const { FreeModelBlock(model); }
};
using ModelBlockPtr = std::unique_ptr<SModel, SBlockDeleter>;

// Where one model's vertices and indices lie in the file's blocks.
struct SModelRange
{
    // A start of 0xFFFFFFFF or a byte count of zero means there is nothing to upload, and the
    // readers pass over it. Starts count from the beginning of the file's vertex or index block,
    // not of the device buffer.
    uint32_t VertexStart = 0xFFFFFFFF;
    uint32_t VertexBytes = 0;
    uint32_t IndexStart = 0xFFFFFFFF;
    uint32_t IndexBytes = 0;
    // Stays null for a file model that was passed over or was already in the library, so the list
    // keeps the file's numbering.
    SModel* Model = nullptr;
};

// Bytes per vertex as the file stores them, which can differ from the size after conversion. Range
// checks and stream runs must both use this value, since they measure the file's block. It stays 0
// if the lookup writes nothing, and such a part then adds no run.
uint32_t StoredStride(const SMeshPart* part)
{
    uint32_t stored = 0;
    FindVertexElementFormat(GetRenderPlatformIndex(), GetPartVertexFormat(part), nullptr, &stored, nullptr);
    return stored;
}

std::string Upper(const char* s)
{
    std::string out(s);
    // The cast to uint8_t is needed because toupper is undefined for negative values, which a
    // plain char above 127 can be.
    for (char& c : out)
        c = char(std::toupper(uint8_t(c)));
    return out;
}

bool SameText(const std::string& a, const std::string& b)
{
    return Upper(a.c_str()) == Upper(b.c_str());
}

// The texture set: its first word A and the name that replaces a texture named A.
struct STextureSet
{
    std::string From;
    std::string To;
    bool Active = false;
};

// Splits the upper-cased text at its first blank. "red blue" gives From "RED" and To "REDBLUE";
// "red" alone gives To "RED", the same name again. "red red" has equal halves and leaves the set
// inactive, as does null or empty text.
STextureSet ParseTextureSet(const char* text)
{
    STextureSet set;
    if (!text || !*text)
        return set;
    const std::string all = Upper(text);
    const size_t blank = all.find(' ');
    const std::string a = all.substr(0, blank);
    const std::string b = blank == std::string::npos ? std::string() : all.substr(blank + 1);
    set.From = a;
    if (a != b)
    {
        set.To = a + b;
        set.Active = true;
    }
    return set;
}

// The root's name hash and name of an image still in file order, read in place.
struct SImageRoot
{
    uint32_t Hash = 0;
    const char* Name = nullptr;
};

// Works on the raw image before any copy or relocation, so offsets are still file offsets and each
// word is swapped on its own. The returned name points into the image and lives only as long as
// the file's bytes.
SImageRoot PeekImageRoot(const uint8_t* image, uint32_t bytes, uint8_t littleEndian, bool wantName,
                         CFileCursor& cursor)
{
    if (bytes < MODEL_HEADER_BYTES)
        cursor.Invalid();
    uint32_t root = LoadWord32(image + offsetof(SModel, Root));
    SwapWords32(littleEndian, &root, 1);
    // The first test must come before the subtraction: with bytes 1000 and root 1100, bytes - root
    // would wrap to a huge number and pass. The root must also be a multiple of four and leave
    // room for a whole node.
    if (root > bytes || bytes - root < NODE_BYTES || (root & 3))
        cursor.Invalid();
    SImageRoot r;
    r.Hash = LoadWord32(image + root + offsetof(SModelNode, NameHash));
    SwapWords32(littleEndian, &r.Hash, 1);
    if (wantName)
    {
        uint32_t name = LoadWord32(image + root + offsetof(SModelNode, Name));
        SwapWords32(littleEndian, &name, 1);
        // The name is handed on as a C string, so its terminating zero has to lie inside the
        // image.
        if (name >= bytes || !std::memchr(image + name, 0, bytes - name))
            cursor.Invalid();
        r.Name = reinterpret_cast<const char*>(image + name);
    }
    return r;
}

// Every part of every level of every mesh node, in walk order.
template <class F> void ForEachModelPart(SModel* model, F&& f)
{
    CNodeWalk walk(model);
    while (SModelNode* node = walk.Next())
    {
        const SMeshLod* first = GetNodeMeshData(model, node);
        // A node without mesh data gives a null first level and the loop ends at once. The levels
        // of a node lie one after another, so first + l is level l.
        for (uint32_t l = 0; first && l < GetLevelCount(first); ++l)
            for (uint32_t p = 0; p < GetLevelPartCount(first + l); ++p)
                f(GetLevelPart(model, first + l, p));
    }
}

// Part indices must name entries of the file's lists: every material index
// below M, every used texture index below K.
bool PartIndicesInRange(SModel* model, uint32_t materials, uint32_t textures)
{
    // Textures have a "none" value that passes, but materials do not: a model with any part fails
    // when the file lists no materials. These limits let the later remapping index its tables
    // directly.
    bool ok = true;
    ForEachModelPart(model,
                     [&](const SMeshPart* part)
                     {
                         ok = ok && part->Material < materials;
                         for (uint32_t t = 0; t < GetPartTextureCount(part); ++t)
                             ok =
                                 ok && (IsPartTextureNone(part->Textures[t]) || part->Textures[t] < textures);
                     });
    return ok;
}

// True when start and length fit wholly in the given range. The sum is made in 64 bits so that it
// cannot wrap. For a range at 80 of 60 bytes, start 100 with length 30 fits (20 + 30 = 50), while
// length 50 does not (70).
bool Inside(uint32_t start, uint64_t length, uint32_t rangeStart, uint64_t rangeLength)
{
    return start >= rangeStart && uint64_t(start - rangeStart) + length <= rangeLength;
}

// Each part's vertices must lie inside its model's range, and the range inside the block.
bool VertexRangesConsistent(const SModelRange& r, uint32_t blockBytes)
{
    // The outer range is tested against the block first; after that, a part inside the range is
    // also inside the block.
    if (!Inside(r.VertexStart, r.VertexBytes, 0, blockBytes))
        return false;
    bool ok = true;
    ForEachModelPart(r.Model,
                     [&](const SMeshPart* part)
                     {
                         ok = ok &&
                              Inside(part->VertexOffset, uint64_t(part->VertexCount) * StoredStride(part),
                                     r.VertexStart, r.VertexBytes);
                     });
    return ok;
}

// The same for the indices, each part's at an even offset, and every index
// below its part's vertex count.
bool IndexRangesConsistent(const SModelRange& r, const uint8_t* block, uint32_t blockBytes,
                           uint8_t littleEndian)
{
    if (!Inside(r.IndexStart, r.IndexBytes, 0, blockBytes) || (r.IndexStart & 1))
        return false;
    bool ok = true;
    ForEachModelPart(r.Model,
                     [&](const SMeshPart* part)
                     {
                         // Three 16-bit indices per triangle: 10 triangles take 60 bytes.
                         const uint64_t length = uint64_t(part->TriangleCount) * 6;
                         // The part's place is settled before the loop below reads from it. Once
                         // one part has failed, later parts return here without their bytes being
                         // touched.
                         if (!ok || (part->IndexOffset & 1) ||
                             !Inside(part->IndexOffset, length, r.IndexStart, r.IndexBytes))
                         {
                             ok = false;
                             return;
                         }
                         const uint8_t* at = block + part->IndexOffset;
                         for (uint32_t i = 0; i < part->TriangleCount * 3u && ok; ++i)
                         {
                             // The block is still in file byte order here, so each index is
                             // swapped in a local copy and the block stays unchanged for the
                             // upload.
                             uint16_t index = LoadHalf16(at + 2 * i);
                             SwapHalves16(littleEndian, &index, 1);
                             ok = index < part->VertexCount;
                         }
                     });
    return ok;
}

// The stream runs must tile the model's vertex range: the conversion walks
// it from start to end and takes every byte from some run.
bool StreamsTile(const std::vector<SVertexStreamRange>& streams, const SModelRange& r)
{
    // Relies on the runs being sorted by start, as AddVertexStream keeps them. For a range at 100
    // of 60 bytes, runs 100+40 and 140+20 end at 160 and pass; a second run at 144 leaves a gap
    // and fails, and one at 136 overlaps and fails.
    uint32_t at = r.VertexStart;
    for (const SVertexStreamRange& s : streams)
    {
        if (s.Start != at)
            return false;
        at += s.Size;
    }
    return at == r.VertexStart + r.VertexBytes;
}

// A range of the buffer, locked; a full buffer (or one the device could not make) stops the program.
int32_t AllocateRange(CBufferManager* manager, uint32_t bytes, uint8_t kind, const char* path)
{
    // The first allocation makes the device buffer; later ones must fit in it.
    const int32_t at = manager->Allocate(bytes, kind, manager->Size != 0, false);
    // On success the buffer is returned still locked: the caller writes through its Data pointer
    // and must call Unlock before the next range is allocated.
    const bool locked = at >= 0 && manager->Lock();
    if (!locked)
    {
        // A range that was allocated but could not be locked is given back before the error is
        // raised.
        if (at >= 0)
        {
            manager->Unlock();
            manager->Free(uint32_t(at), bytes);
        }
        FatalErrorWithPath(kind == CBufferManager::KIND_VERTEX ? "Model vertex buffer full"
                                                               : "Model index buffer full",
                           path);
    }
    return at;
}

// Reads one file body, used once: the constructor sets up the cursor and Read runs the steps. The
// file's bytes must stay in place until Read returns, because material records and texture entries
// are kept as pointers into them.
class CBodyReader
{
public:
    CBodyReader(int32_t* slots, uint16_t* textureList, CWorld* world, SPendingLoad* pending,
                CBufferManager* vb, CBufferManager* ib, const uint8_t* data, uint32_t bytes, uint32_t offset,
                bool scene)
        : Scene(scene), Slots(slots), TextureList(textureList), World(world), Pending(pending), Vertices(vb),
          Indices(ib), Cursor(data, bytes, offset, world->LittleEndian, pending->Path, MODEL_FILE_INVALID)
    {
    }

    void Read();
    uint32_t Offset() const { return Cursor.At; }

private:
    bool Scene; // node transforms are computed for every model read
    // Pool slot by file model number, or -1 for a model that was not kept. LinkKeptModels
    // translates through it.
    int32_t* Slots;
    // Receives the library slots of the used textures, without gaps, at the end of
    // MergeTexturesAndMaterials.
    uint16_t* TextureList;
    CWorld* World;
    SPendingLoad* Pending;
    CBufferManager* Vertices;
    CBufferManager* Indices;
    CFileCursor Cursor;

    STextureSet TextureSet;
    uint32_t MaterialCount = 0, TextureCount = 0;
    const uint8_t* MaterialRecords = nullptr;
    std::vector<const uint8_t*> TextureEntries; // each: its 24-byte header, then the name
    std::vector<SModelRange> Ranges;            // one per file model
    std::vector<SModel*> Kept;                  // in file order

    // The range records, those with a model first, by ascending start.
    std::vector<SModelRange> SortedRanges(uint32_t SModelRange::*start) const
    {
        // Models that were not kept sort to the end, which lets the readers stop at the first null
        // Model. The sort works on a copy because Ranges itself must stay in file order. Starts of
        // 400 and 0 plus an unkept entry come out as 0, 400, unkept.
        std::vector<SModelRange> order(Ranges);
        std::stable_sort(order.begin(), order.end(),
                         [start](const SModelRange& a, const SModelRange& b)
                         {
                             if (!a.Model != !b.Model)
                                 return a.Model != nullptr;
                             return a.*start < b.*start;
                         });
        return order;
    }
    // Zero means no selection: every model is read, apart from those the library already has.
    uint32_t WantedCount() const { return Pending->NameCount ? *Pending->NameCount : 0; }
    bool IsWanted(uint32_t hash) const
    {
        for (uint32_t i = 0; i < WantedCount(); ++i)
            if (Pending->WantedHashes && Pending->WantedHashes[i] == hash)
                return true;
        return false;
    }

    void ReadMaterialLibrary();
    void ReadModels();
    SModel* LoadModelImage(const uint8_t* image, uint32_t bytes);
    void ReadShapes(SModel* model);
    void SkipShapes();
    void LinkKeptModels();
    void MergeTexturesAndMaterials();
    void ReadVertices();
    void ReadIndices();
};

// The material library comes first because its counts bound the part indices of the models. A
// names-only request ends after the models, with nothing kept and no buffer used. Links wait until
// all models are read, since a model can name one that comes later in the file. Textures and
// materials are merged before the geometry because the chunks behind them touch only offsets.
void CBodyReader::Read()
{
    TextureSet = ParseTextureSet(Pending->TextureSet);
    ReadMaterialLibrary();
    ReadModels();
    if (Pending->NamesOnly)
        return;
    if (Scene)
        for (SModel* model : Kept)
            UpdateNodeTransforms(model, GetModelRoot(model), nullptr, nullptr, 0, nullptr);
    LinkKeptModels();
    MergeTexturesAndMaterials();
    ReadVertices();
    ReadIndices();
}

void CBodyReader::ReadMaterialLibrary()
{
    Cursor.Tag(CHUNK_MATERIALS, "Cannot find marerial lib in scene file");
    MaterialCount = Cursor.Word();
    TextureCount = Cursor.Word();
    // Both counts are limited before they size any table, and before the texture count is narrowed
    // to 16 bits. Callers size their slot and texture arrays by the same limits.
    if (MaterialCount > MODEL_FILE_MAX_MATERIALS || TextureCount > MODEL_FILE_MAX_TEXTURES)
        Cursor.Invalid();
    Pending->TextureCount = uint16_t(TextureCount);
    MaterialRecords = Cursor.Take(uint64_t(MaterialCount) * MATERIAL_RECORD_BYTES);
    TextureEntries.reserve(TextureCount);
    for (uint32_t k = 0; k < TextureCount; ++k)
    {
        const uint32_t length = Cursor.Word();
        const uint8_t* entry = Cursor.Take(length);
        // A header and a name that ends inside the entry.
        if (length < TEXTURE_HEADER_BYTES ||
            !std::memchr(entry + TEXTURE_HEADER_BYTES, 0, length - TEXTURE_HEADER_BYTES))
            Cursor.Invalid();
        TextureEntries.push_back(entry);
    }
}

// Each entry is two size words, an image as long as their sum, and an optional shape block.
// Whatever happens to a model, its shape block has to be consumed, or the next entry would be read
// from the wrong place.
void CBodyReader::ReadModels()
{
    Cursor.Tag(CHUNK_MODELS, "Cannot find model lib in scene file");
    const uint32_t count = Cursor.Word();
    if (count > MODEL_FILE_MAX_MODELS)
        Cursor.Invalid();
    // The count is the full number in the file, even when the caller's name list is shorter; the
    // names past its capacity are just not copied.
    if (Pending->NamesOnly && Pending->NameCount)
        *Pending->NameCount = count;
    Ranges.assign(count, SModelRange());
    const bool choose = WantedCount() != 0 || Pending->NamesOnly;
    for (uint32_t i = 0; i < count; ++i)
    {
        Slots[i] = -1;
        const uint32_t a = Cursor.Word();
        const uint32_t b = Cursor.Word();
        // Added in 64 bits, so two large words cannot wrap to a small size. The test against the
        // file's size also makes the later casts to 32 bits lossless.
        const uint64_t imageBytes = uint64_t(a) + b;
        if (imageBytes > Cursor.Bytes)
            Cursor.Invalid();
        const uint8_t* image = Cursor.Take(imageBytes);
        if (choose)
        {
            // The test reads the image where it lies: one bigger than the
            // read scratch needs no copy to be looked at.
            const SImageRoot root = PeekImageRoot(image, uint32_t(imageBytes), World->LittleEndian,
                                                  Pending->NamesOnly != 0, Cursor);
            if (Pending->NamesOnly)
            {
                // Null entries in the list are left out, and a name longer than the caller's text
                // field is cut, still with its terminating zero.
                if (Pending->Names && i < Pending->NameCapacity && Pending->Names[i])
                    std::snprintf(Pending->Names[i], PENDING_TEXT_BYTES, "%s", root.Name);
                SkipShapes();
                continue;
            }
            if (!IsWanted(root.Hash))
            {
                SkipShapes();
                continue;
            }
        }
        SModel* model = LoadModelImage(image, uint32_t(imageBytes));
        // The slot stays -1 and the range stays empty, so links to this model are cut and its
        // vertices and indices are not uploaded.
        if (!model)
            continue;
        SModelLibrary* library = Pending->Library;
        SModelRange& range = Ranges[i];
        // Taken now, while the model still holds offsets into the file's blocks; the vertex and
        // index steps rewrite them later.
        const SBufferRanges r = GetModelBufferRanges(model);
        range = {r.VertexStart, r.VertexBytes, r.IndexStart, r.IndexBytes, model};
        SetModelLibrarySlot(model, uint8_t(library->Slot));
        const int32_t slot = library->Pool.Add(model, GetModelRoot(model)->NameHash);
        SetModelPoolSlot(model, uint32_t(slot));
        Slots[i] = slot;
        Kept.push_back(model);
        if (GetModelKind(model) == MODEL_KIND_SPECIAL)
        {
            SModel** free = nullptr;
            bool listed = false;
            // The whole table is searched even after a free entry turns up, because the model may
            // be listed further on and must not be entered twice. When the table is full the model
            // is simply not listed.
            for (SModel*& special : World->SpecialModels)
            {
                listed |= special == model;
                if (!special && !free)
                    free = &special;
            }
            if (!listed && free)
                *free = model;
        }
    }
}

// Copies the image into its own block, relocates it there and reads the shapes behind it. Returns
// null if the library already has the model; otherwise the caller gets the block and puts it in
// the pool.
SModel* CBodyReader::LoadModelImage(const uint8_t* image, uint32_t bytes)
{
    ModelBlockPtr model(AllocModelBlock(bytes));
    std::memcpy(model.get(), image, bytes);
    // The slot of the vertex buffer goes into the relocation, with -1 standing for no buffer.
    const int32_t slot = Vertices ? int32_t(Vertices->Slot) : -1;
    if (!RelocateModelRecord(model.get(), bytes, slot, World->LittleEndian, HOST_LITTLE_ENDIAN) ||
        !PartIndicesInRange(model.get(), MaterialCount, TextureCount))
        Cursor.Invalid();
    if (Pending->Request && Pending->Request->Mark)
        model->Word0 |= 1;
    if (HasMorphData(model.get()))
    {
        ReadShapes(model.get());
    }
    else
    {
        // Shape channels on levels without parts would have no block to point into.
        uint32_t elements = 0;
        GetMorphDataBlock(model.get(), &elements);
        if (elements)
            Cursor.Invalid();
        SkipShapes();
    }
    // This comes after the shapes so that the cursor is already past them when the model is
    // dropped. It applies only without a selection: a model picked by hash is loaded even if the
    // library has one of that name.
    if (WantedCount() == 0 && FindModelInLibrary(Pending->Library, GetModelRoot(model.get())->NameHash))
        return nullptr; // already loaded: dropped
    return model.release();
}

void CBodyReader::ReadShapes(SModel* model)
{
    uint32_t elements = 0;
    GetMorphDataBlock(model, &elements);
    // Eight bytes are the tag and the length word, so both can be read after this one test.
    if (!Cursor.Has(8) || Cursor.Peek() != CHUNK_SHAPES)
        FatalErrorWithPath("Cannot find shape animations", Cursor.Path);
    Cursor.At += 4;
    // The stored length must match exactly what the model's own shape channels ask for. The
    // product is made in 64 bits, so an oversized element count cannot wrap into a match.
    if (Cursor.Word() != uint64_t(elements) * MORPH_ELEMENT_BYTES)
        FatalErrorWithPath("Cannot find shape animations", Cursor.Path);
    const uint32_t bytes = elements * MORPH_ELEMENT_BYTES;
    const uint8_t* data = Cursor.Take(bytes);
    // Rounded up to 16 bytes plus 16 more, all zeroed: 60 bytes of data get a block of 80, and the
    // 20 behind the data stay zero.
    std::unique_ptr<uint8_t[]> block(new uint8_t[(bytes + 15) / 16 * 16 + 16]());
    std::memcpy(block.get(), data, bytes);
    // The block holds one 32-bit word per element, followed by one 16-bit value per element. With
    // 10 elements the words fill bytes 0 to 39 and the halves start at byte 40.
    SwapWords32(World->LittleEndian, block.get(), elements);
    SwapHalves16(World->LittleEndian, block.get() + 4 * elements, elements);
    if (elements && RelocateMorphData(model, block.get(), bytes) == NO_OFFSET)
        Cursor.Invalid();
    // From here the model points into the block, so the local owner lets go of it. With no
    // elements nothing points there and it is freed on return.
    if (elements)
        block.release();
}

void CBodyReader::SkipShapes()
{
    // A model not loaded still has its shape block behind it.
    if (!Cursor.Has(4) || Cursor.Peek() != CHUNK_SHAPES)
        return;
    Cursor.At += 4;
    Cursor.Take(Cursor.Word());
}

// Next and Prev hold file model numbers until this step and pool slots after it. If models 0 to 2
// have slots 7, -1 and 8, a link to 2 becomes 8, while a link to 1 becomes NO_OFFSET because that
// model was not kept.
void CBodyReader::LinkKeptModels()
{
    const uint32_t count = uint32_t(Ranges.size());
    for (SModel* model : Kept)
        for (uint32_t* link : {&model->Next, &model->Prev})
        {
            if (*link == NO_OFFSET)
                continue;
            if (*link >= count)
                Cursor.Invalid();
            *link = Slots[*link] < 0 ? NO_OFFSET : uint32_t(Slots[*link]);
        }
}

void CBodyReader::MergeTexturesAndMaterials()
{
    std::vector<uint16_t> textureUse(TextureCount), textureCounts(TextureCount);
    std::vector<uint16_t> materialUse(MaterialCount), materialCounts(MaterialCount);
    uint32_t texturesUsed = 0, materialsUsed = 0;
    for (SModel* model : Kept)
    {
        // The running count goes in and comes back, so the two lists grow across all kept models:
        // entry i of one is a file index, entry i of the other how often it is used.
        texturesUsed =
            CollectModelTextures(model, texturesUsed, textureUse.data(), textureCounts.data(), TextureCount);
        materialsUsed = CollectModelMaterials(model, materialsUsed, materialUse.data(), materialCounts.data(),
                                              MaterialCount);
    }
    // Uses per file index (0 for an entry no kept model names).
    std::vector<uint32_t> textureUses(TextureCount, 0), materialUses(MaterialCount, 0);
    for (uint32_t i = 0; i < texturesUsed; ++i)
        textureUses[textureUse[i]] = textureCounts[i];
    for (uint32_t i = 0; i < materialsUsed; ++i)
        materialUses[materialUse[i]] = materialCounts[i];

    CResourceLibrary* library = World->Library;
    const bool withFolder = Pending->Flags & 1;
    // Entries no kept model uses keep PART_NO_TEXTURE and never enter the library.
    std::vector<uint16_t> textureMap(TextureCount, PART_NO_TEXTURE);
    for (uint32_t k = 0; k < TextureCount; ++k)
    {
        if (!textureUses[k])
            continue;
        STextureHeader header;
        std::memcpy(&header, TextureEntries[k], sizeof header);
        SwapWords32(World->LittleEndian, &header.NameHash, 1);
        SwapWords32(World->LittleEndian, &header.SizeWord, 1);
        SwapWords32(World->LittleEndian, &header.Flags, 1);
        SwapWords32(World->LittleEndian, &header.LibraryWord, 1);
        std::string name = reinterpret_cast<const char*>(TextureEntries[k] + TEXTURE_HEADER_BYTES);
        // The replacement is made on the bare name, before the folder is put in front. Both need
        // bit 0 of the request's flags.
        if (withFolder && TextureSet.Active && SameText(name, TextureSet.From))
            name = TextureSet.To;
        // The lookup key is folder plus name in upper case, with the first '&' turned into '_':
        // folder "cars/" and name "door&1" give "CARS/DOOR_1". A new record is made from the
        // unprefixed name but entered under this key, so the next search finds it.
        std::string lookup =
            Upper(((withFolder ? std::string(Pending->ModelFolder) : std::string()) + name).c_str());
        const size_t amp = lookup.find('&');
        if (amp != std::string::npos)
            lookup[amp] = '_';
        STextureRecord* record = FindLibraryName(library, lookup.c_str());
        if (!record)
        {
            // The file's texture word is never a texture: only the attribute
            // byte and the flags come from the header.
            SLibraryTextureHeader given;
            given.FormatByte = uint8_t(header.SizeWord >> 24);
            given.StateFlags = header.Flags;
            record = FindOrAddLibraryName(library, name.c_str(), &given, true);
            SetLibraryNameCount(record, textureUses[k]);
            SetLibraryNameSlot(record, uint32_t(library->Names.Add(record, LibraryNameKey(lookup.c_str()))));
        }
        else
        {
            AddLibraryNameReferences(record, textureUses[k]);
        }
        // Set for new and found records alike, since both now have a slot in the library.
        textureMap[k] = uint16_t(GetLibraryNameSlot(record));
    }

    std::vector<uint16_t> materialMap(MaterialCount, 0);
    for (uint32_t m = 0; m < MaterialCount; ++m)
    {
        if (!materialUses[m])
            continue;
        SMaterial material;
        std::memcpy(&material, MaterialRecords + m * MATERIAL_RECORD_BYTES, sizeof material);
        // Only the leading words up to MATERIAL_COMPARED_BYTES are swapped as words; Slot is a
        // 16-bit value and is swapped separately.
        SwapWords32(World->LittleEndian, &material, MATERIAL_COMPARED_BYTES / 4);
        SwapHalves16(World->LittleEndian, &material.Slot, 1);
        // Every use counts, as for the textures: a model destroyed later
        // releases only its own references to a shared material.
        SMaterial* shared = FindLibraryMaterial(library, &material);
        if (shared)
        {
            shared->RefCount = uint16_t(shared->RefCount + materialUses[m]);
        }
        else
        {
            // The slot and count read from the file are overwritten here; the library's own values
            // take their place.
            shared = new SMaterial(material);
            shared->Slot = uint16_t(library->Materials.Add(shared));
            shared->RefCount = uint16_t(materialUses[m]);
        }
        materialMap[m] = shared->Slot;
    }

    // Runs once both maps are complete. Before this the parts hold file indices, after it library
    // slots, so a second pass would translate slots as if they were file indices.
    for (SModel* model : Kept)
        RemapPartIndices(model, materialMap.data(), MaterialCount, textureMap.data(), TextureCount);
    // Replaces the file's count set earlier with the number actually used, which is the number of
    // entries written to TextureList.
    Pending->TextureCount = uint16_t(texturesUsed);
    for (uint32_t i = 0; i < texturesUsed; ++i)
        TextureList[i] = textureMap[textureUse[i]];
}

// Uploads each kept model's vertices by ascending file position. All checks on a model come before
// its range is allocated, so bad data is found while the buffer is unlocked.
void CBodyReader::ReadVertices()
{
    Cursor.Tag(CHUNK_VERTICES, "Cannot find vertices data in scene file");
    const uint32_t size = Cursor.Word();
    const uint8_t* block = Cursor.Take(size);
    const std::vector<SModelRange> order = SortedRanges(&SModelRange::VertexStart);
    std::vector<SVertexStreamRange> streams;
    std::vector<uint8_t> stored;
    for (const SModelRange& r : order)
    {
        if (!r.Model)
            break;
        if (r.VertexStart == 0xFFFFFFFF || !r.VertexBytes)
            continue;
        CollectVertexStreams(r.Model, streams);
        uint32_t converted = 0, storedBytes = 0;
        const bool convert =
            ComputeVertexConversionSize(&converted, streams.data(), uint32_t(streams.size()), &storedBytes);
        if (!VertexRangesConsistent(r, size) || (convert && !StreamsTile(streams, r)))
            Cursor.Invalid();
        const int32_t at = AllocateRange(Vertices, converted, CBufferManager::KIND_VERTEX, Cursor.Path);
        uint8_t* data = Vertices->Data;
        // Run starts become relative to the model's own range, because the conversion source
        // begins at that range and not at the block.
        for (SVertexStreamRange& s : streams)
            s.Start -= r.VertexStart;
        // Without conversion the bytes are copied and swapped in place as 32-bit words. With it
        // they are swapped in a scratch copy first, so that the conversion reads values in host
        // order.
        if (!convert)
        {
            std::memcpy(data + at, block + r.VertexStart, r.VertexBytes);
            SwapWords32(World->LittleEndian, data + at, r.VertexBytes / 4);
            RebaseVertexOffsets(r.Model, r.VertexStart, uint32_t(at), nullptr, 0);
        }
        else
        {
            stored.assign(block + r.VertexStart, block + r.VertexStart + r.VertexBytes);
            SwapWords32(World->LittleEndian, stored.data(), r.VertexBytes / 4);
            ConvertVertices(data, uint32_t(at), stored.data(), 0, r.VertexBytes, streams.data(),
                            uint32_t(streams.size()));
            RebaseVertexOffsets(r.Model, r.VertexStart, uint32_t(at), streams.data(),
                                uint32_t(streams.size()));
        }
        Vertices->Unlock();
        // Records where the data lies in the device buffer, with the size after conversion, which
        // can differ from the size in the file.
        SModelRanges& taken = GetModelSide(r.Model)->Ranges;
        taken.VertexOffset = at;
        taken.VertexBytes = converted;
    }
}

void CBodyReader::ReadIndices()
{
    Cursor.Tag(CHUNK_INDICES, "Cannot find indices data in scene file");
    const uint32_t size = Cursor.Word();
    if (!size)
        return;
    const uint8_t* block = Cursor.Take(size);
    const std::vector<SModelRange> order = SortedRanges(&SModelRange::IndexStart);
    for (const SModelRange& r : order)
    {
        if (!r.Model)
            break;
        if (r.IndexStart == 0xFFFFFFFF || !r.IndexBytes)
            continue;
        // Covers every index value as well as the ranges, so after this no triangle can name a
        // vertex beyond its part's count.
        if (!IndexRangesConsistent(r, block, size, World->LittleEndian))
            Cursor.Invalid();
        const int32_t at = AllocateRange(Indices, r.IndexBytes, CBufferManager::KIND_INDEX, Cursor.Path);
        uint8_t* data = Indices->Data;
        std::memcpy(data + at, block + r.IndexStart, r.IndexBytes);
        // Indices are 16-bit, so they are swapped as halves; the vertices above are swapped as
        // words.
        SwapHalves16(World->LittleEndian, data + at, r.IndexBytes / 2);
        RebaseIndexOffsets(r.Model, r.IndexStart, uint32_t(at));
        Indices->Unlock();
        MarkModelSmallIndexParts(r.Model, Indices);
        SModelRanges& taken = GetModelSide(r.Model)->Ranges;
        taken.IndexOffset = at;
        taken.IndexBytes = r.IndexBytes;
    }
}

} // namespace

// Adds a run to a list sorted by start, joining it to neighbours of the same format that touch it.
// With 0+40 and 80+40 in the list, adding 40+40 closes the gap and leaves one run 0+120. Runs of
// another format, or with a gap, stay separate. Overlaps are not merged: the same range added
// twice gives two entries, which StreamsTile rejects.
void AddVertexStream(std::vector<SVertexStreamRange>& streams, uint32_t format, uint32_t start, uint32_t size)
{
    size_t at = 0;
    while (at < streams.size() && streams[at].Start <= start)
        ++at;
    SVertexStreamRange* prev = at ? &streams[at - 1] : nullptr;
    SVertexStreamRange* next = at < streams.size() ? &streams[at] : nullptr;
    if (prev && prev->Format == format && prev->Start + prev->Size == start)
    {
        prev->Size += size;
        if (next && next->Format == format && next->Start == start + size)
        {
            prev->Size += next->Size;
            streams.erase(streams.begin() + ptrdiff_t(at));
        }
        return;
    }
    if (next && next->Format == format && next->Start == start + size)
    {
        next->Start = start;
        next->Size += size;
        return;
    }
    streams.insert(streams.begin() + ptrdiff_t(at), SVertexStreamRange{format, start, size, 0, 0, 0});
}

// Rebuilds the list from scratch, so one vector can serve model after model. Part offsets must
// still be file offsets, as they are before the upload.
void CollectVertexStreams(const SModel* model, std::vector<SVertexStreamRange>& streams)
{
    streams.clear();
    ForEachModelPart(const_cast<SModel*>(model),
                     [&](const SMeshPart* part)
                     {
                         const uint32_t bytes = part->VertexCount * StoredStride(part);
                         if (bytes)
                             AddVertexStream(streams, GetPartVertexFormat(part), part->VertexOffset, bytes);
                     });
}

// Needs room for MODEL_FILE_MAX_MODELS slots and MODEL_FILE_MAX_TEXTURES list entries. Reading
// starts at *offset, which is moved to the end of what was read only once the whole body is done.
uint32_t ReadSceneBody(int32_t* modelSlots, uint16_t* textureList, CWorld* world, SPendingLoad* pending,
                       CBufferManager* vertices, CBufferManager* indices, const uint8_t* data, uint32_t bytes,
                       uint32_t* offset, bool scene)
{
    CBodyReader reader(modelSlots, textureList, world, pending, vertices, indices, data, bytes, *offset,
                       scene);
    reader.Read();
    *offset = reader.Offset();
    return 0;
}

bool ProcessModelFile(SPendingLoad* pending, CWorld* world, VMRKERNEL::SEntityMessage* message,
                      int completion)
{
    EnsureFatalScratch();
    // The work area: the model-slot table, then the texture list.
    std::vector<int32_t> slots(MODEL_FILE_MAX_MODELS, -1);
    std::vector<uint16_t> textures(MODEL_FILE_MAX_TEXTURES, 0);
    // Data carried by the message goes before the request's own pointer, but the size comes from
    // the request in both cases. No data means a size of zero for the header check.
    const uint8_t* data =
        message && message->Data ? static_cast<const uint8_t*>(message->Data) : pending->Data;
    const uint32_t bytes = data ? pending->DataBytes : 0;

    const bool engineFile =
        ReadEngineFileHeader(data, bytes, FILE_KIND_MODEL, MODEL_FILE_VERSION, MODEL_FILE_INVALID,
                             MODEL_FILE_VERSION_BOX, pending->Path, world->LittleEndian);
    if (engineFile)
    {
        if (!pending->NamesOnly)
        {
            // Must come before ReadSceneBody, which is given the two buffer pointers by value and
            // writes into them.
            EnsureModelBuffers(world);
        }
        // A request without a counter gets one inside itself. Its zero means no selection, so
        // every model is read, and a names-only request has somewhere to put its count.
        if (!pending->NameCount)
        {
            pending->InlineNameCount = 0;
            pending->NameCount = &pending->InlineNameCount;
        }
        uint32_t offset = ENGINE_HEADER_BYTES;
        ReadSceneBody(slots.data(), textures.data(), world, pending, world->ModelVertexBuffer,
                      world->ModelIndexBuffer, data, bytes, &offset, false);
    }
    if (!pending->NamesOnly && pending->Library)
    {
        CHandlePool& pool = pending->Library->Pool;
        // Goes over the whole library, earlier models included, from the highest slot down; a
        // capacity of 3 visits 2, 1 and 0. Empty slots give null and are passed over.
        for (uint32_t slot = pool.GetCapacity(); slot-- > 0;)
            if (SModel* model = pool.ItemAs<SModel>(slot))
            {
                // Rig nodes are prepared before the constraints of the same model are bound.
                if (model->Flags & MODEL_RIG)
                    PrepareModelNodes(model);
                BindNodeConstraints(model);
            }
    }
    const uint32_t wanted = pending->ModelName[0] ? HashName(pending->ModelName) : 0;
    // The type behind Result depends on the request: a model if a name was given, otherwise the
    // library itself.
    pending->Result = pending->ModelName[0] ? static_cast<void*>(FindModelInLibrary(pending->Library, wanted))
                                            : static_cast<void*>(pending->Library);
    // Comes after the body has filled the texture list with library slots; a names-only request
    // has none to load.
    if (engineFile && !pending->NamesOnly)
        LoadModelFileTextures(world, pending, textures.data(), uint8_t(completion));
    return true;
}

} // namespace VELMOR
