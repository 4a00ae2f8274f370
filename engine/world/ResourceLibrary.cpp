/*
 * Keeps one shared record per texture name, a colour table pointing at such records, and a pool of
 * materials. A name is upper-cased and hashed to a key; a lookup either raises the reference count
 * of the record under that key or builds a new record in one allocation with its name. Count and
 * slot live in full 32-bit fields and are mirrored into the packed LibraryWord, so both change
 * through the setters here. Dropping the last reference first asks the world's models whether they
 * still use the texture, then clears the colour entry, the texture, the pool slot and the memory,
 * in that order.
 */
#include "engine/world/ResourceLibrary.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/SortedMap.h"
#include "engine/render/Render.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/ModelRecords.h"
#include "engine/world/World.h"

#include <cstring>
#include <new>

namespace VELMOR
{
namespace
{
// CountModelsUsingTexture gets no list length and may write this many pointers, so a caller's
// array needs at least this size.
constexpr uint32_t COUNT_LIST_CAPACITY = 256;

// The upper-cased copy of a name, cut to LIBRARY_NAME_MAX characters.
void UpperName(const char* name, char (&out)[LIBRARY_NAME_MAX + 1])
{
    // Stopping at LIBRARY_NAME_MAX leaves the last element of out for the NUL. Only ASCII a-z
    // change, whatever the locale: "wall_a1" becomes "WALL_A1".
    uint32_t i = 0;
    for (; name[i] && i < LIBRARY_NAME_MAX; ++i)
    {
        const char c = name[i];
        out[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    out[i] = '\0';
}

// Null while there is no engine root; callers then skip the texture release but still free their
// records.
CRender* LibraryRenderer()
{
    SEngineRoot* root = FindEngineRoot();
    return root ? root->Renderer : nullptr;
}

// The record was built by placement new in raw storage longer than the struct, so the destructor
// runs by hand and the storage goes back through the matching raw operator delete.
void FreeRecord(SLibraryTexture* record)
{
    record->~SLibraryTexture();
    ::operator delete(record);
}

// Empties the colour entry that holds the record; true when there was one.
bool ClearLibraryTextureColour(CResourceLibrary* library, const STextureRecord* record, uint32_t* colour)
{
    // The scan goes on after a match, so duplicates are emptied too; the colour handed back is
    // that of the first match.
    bool found = false;
    for (uint32_t i = 0; i < library->ColourCount; ++i)
    {
        SColourEntry& e = library->Colours[i];
        if (e.Record != record)
            continue;
        if (colour && !found)
            *colour = e.Colour;
        found = true;
        e.Colour = 0;
        e.Record = nullptr;
        // The used length shrinks only when the last used entry is emptied. With a length of 5,
        // clearing entry 2 leaves 5 and a hole, while clearing entry 4 gives 4.
        if (i + 1 == library->ColourCount)
            --library->ColourCount;
    }
    return found;
}

// Rebuilds the packed copy from the full fields and keeps the top 8 bits. Slot 5 with 3 references
// gives 0x5003 in the low 24 bits; 5000 references are stored as 0xFFF.
void UpdateLibraryWord(SLibraryTexture* t)
{
    // The 12-bit fields saturate: a reader of the word never sees a live
    // record with a count of 0.
    const uint32_t count = t->References < LIBRARY_COUNT_MASK ? t->References : LIBRARY_COUNT_MASK;
    const uint32_t slot = t->Slot < LIBRARY_SLOT_MASK ? t->Slot : LIBRARY_SLOT_MASK;
    t->Record.LibraryWord = (t->Record.LibraryWord & 0xFF000000u) | (slot << LIBRARY_SLOT_SHIFT) | count;
}
} // namespace

CResourceLibrary::CResourceLibrary()
{
    // FindByKey on Names needs the key map. Materials gets none, as FindLibraryMaterial scans its
    // slots.
    Names.EnsureKeyMap();
}

CResourceLibrary::~CResourceLibrary()
{
    CRender* render = LibraryRenderer();
    for (uint32_t i = 0; i < Materials.Capacity; ++i)
        delete Materials.ItemAs<SMaterial>(i);
    for (uint32_t i = 0; i < Names.Capacity; ++i)
    {
        auto* record = Names.ItemAs<STextureRecord>(i);
        if (!record)
            continue;
        // The texture goes first, while the record that describes it is still allocated.
        if (render)
            render->ReleaseTexture(record);
        FreeRecord(AsLibraryTexture(record));
    }
    // The pools go last because the loops above find their items through them.
    Names.Destroy();
    Materials.Destroy();
}

SLibraryTexture* AsLibraryTexture(STextureRecord* record)
{
    // Works because Record is the first member. The record must come from FindOrAddLibraryName; in
    // a bare STextureRecord the fields read behind it would not exist.
    return reinterpret_cast<SLibraryTexture*>(record);
}

uint32_t GetLibraryNameCount(const STextureRecord* record)
{
    return reinterpret_cast<const SLibraryTexture*>(record)->References;
}

void SetLibraryNameCount(STextureRecord* record, uint32_t count)
{
    SLibraryTexture* t = AsLibraryTexture(record);
    t->References = count;
    UpdateLibraryWord(t);
}

void AddLibraryNameReferences(STextureRecord* record, uint32_t count)
{
    SetLibraryNameCount(record, GetLibraryNameCount(record) + count);
}

uint32_t GetLibraryNameSlot(const STextureRecord* record)
{
    return reinterpret_cast<const SLibraryTexture*>(record)->Slot;
}

void SetLibraryNameSlot(STextureRecord* record, uint32_t slot)
{
    // The caller of a forced FindOrAddLibraryName uses this once it has pooled the record.
    SLibraryTexture* t = AsLibraryTexture(record);
    t->Slot = slot;
    UpdateLibraryWord(t);
}

uint32_t LibraryNameKey(const char* name)
{
    if (!name)
        return 0;
    // The same cut and upper-casing as in FindOrAddLibraryName, so both give one key for "Rock"
    // and "ROCK".
    char upper[LIBRARY_NAME_MAX + 1];
    UpperName(name, upper);
    return HashName(upper);
}

STextureRecord* FindLibraryName(CResourceLibrary* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return static_cast<STextureRecord*>(library->Names.FindByKey(LibraryNameKey(name)));
}

STextureRecord* FindOrAddLibraryName(CResourceLibrary* library, const char* name,
                                     const SLibraryTextureHeader* header, bool forced)
{
    if (!library || !name)
        return nullptr;
    char upper[LIBRARY_NAME_MAX + 1];
    UpperName(name, upper);
    const uint32_t id = HashName(upper);
    // A forced call skips both the lookup and the pool, so it makes a new record even when the
    // name already has one.
    if (!forced)
        if (auto* existing = static_cast<STextureRecord*>(library->Names.FindByKey(id)))
        {
            AddLibraryNameReferences(existing, 1);
            return existing;
        }
    const size_t length = std::strlen(upper);
    // Name[1] already has room for the NUL, so the length alone is added: "ROCK" needs 5 bytes, 1
    // in the struct and 4 behind it.
    void* raw = ::operator new(sizeof(SLibraryTexture) + length);
    auto* t = new (raw) SLibraryTexture();
    std::memcpy(t->Name, upper, length + 1);
    STextureRecord& r = t->Record;
    r.Id = id;
    // The name lies in the record's own allocation and lives exactly as long as the record.
    r.Name = t->Name;
    if (header)
    {
        r.Texture = header->Texture;
        r.SizeWord = uint32_t(header->FormatByte) << 24;
        r.StateFlags = header->StateFlags;
    }
    // Must come before the slot and count setters, since UpdateLibraryWord carries the top byte
    // over.
    r.LibraryWord = 0; // bits 24 and 25 start cleared
    if (!forced)
    {
        const int32_t slot = library->Names.Add(&r, id);
        SetLibraryNameSlot(&r, uint32_t(slot));
    }
    SetLibraryNameCount(&r, 1);
    return &r;
}

void ReleaseLibraryName(STextureRecord* record, CResourceLibrary* library)
{
    if (!record || !library)
        return;
    SLibraryTexture* t = AsLibraryTexture(record);
    // The walk over all models is costly, so it is made only when this call would drop the last
    // reference.
    if (t->References == 1)
    {
        // Models that still name the texture keep it alive.
        SModel* users[COUNT_LIST_CAPACITY];
        SEngineRoot* root = FindEngineRoot();
        CWorld* world = root ? root->World : nullptr;
        // Two or more users stop the release with the count still at 1; a single user does not.
        if (world && CountModelsUsingTexture(users, world, t->Name, int32_t(t->Slot)) > 1)
            return;
    }
    if (t->References)
        --t->References;
    UpdateLibraryWord(t);
    if (t->References)
        return;
    ClearLibraryTextureColour(library, record, nullptr);
    if (CRender* render = LibraryRenderer())
        render->ReleaseTexture(record);
    // Record and Id are still read here, so the memory is freed only after the pool has let go of
    // it.
    library->Names.Remove(record, record->Id);
    FreeRecord(t);
}

int32_t BindLibraryTexture(CResourceLibrary* library, uint32_t colour, STextureRecord* record)
{
    if (!library || !record)
        return -1;
    // Entries at or past the used length hold nothing: the scan stops there.
    for (uint32_t i = 0; i < library->ColourCount; ++i)
        if (library->Colours[i].Record == record)
            return int32_t(i);
    for (uint32_t i = 0; i < COLOUR_TABLE_SIZE; ++i)
    {
        SColourEntry& e = library->Colours[i];
        if (e.Record)
            continue;
        e.Colour = colour;
        e.Record = record;
        // A hole below the used length is filled without raising it; only an entry at or past the
        // length extends it.
        if (i >= library->ColourCount)
            library->ColourCount = i + 1;
        return 0;
    }
    return -1;
}

bool TakeLibraryTextureColour(CResourceLibrary* library, const STextureRecord* record, uint32_t* colour)
{
    return library && record && ClearLibraryTextureColour(library, record, colour);
}

SMaterial* FindLibraryMaterial(CResourceLibrary* library, const SMaterial* material)
{
    if (!library || !material)
        return nullptr;
    for (uint32_t i = 0; i < library->Materials.Capacity; ++i)
    {
        auto* m = library->Materials.ItemAs<SMaterial>(i);
        // A byte comparison, so fields past the compared bytes may differ between the two
        // materials.
        if (m && std::memcmp(m, material, MATERIAL_COMPARED_BYTES) == 0)
            return m;
    }
    return nullptr;
}

uint32_t CountModelsUsingTexture(SModel** list, CWorld* world, const char* name, int32_t slot)
{
    if (!list || !world || !world->Library || !name)
        return 0;
    char upper[LIBRARY_NAME_MAX + 1];
    UpperName(name, upper);
    const CHandlePool& names = world->Library->Names;
    // Walks library, model, node, mesh part and texture index in turn. Each index is a slot of the
    // Names pool, so the name comes from the record found there.
    uint32_t listed = 0;
    for (SModelLibrary* library : world->Libraries)
    {
        if (!library)
            continue;
        for (uint32_t m = 0; m < library->Pool.Capacity; ++m)
        {
            auto* model = library->Pool.ItemAs<SModel>(m);
            if (!model)
                continue;
            CNodeWalk walk(model);
            while (SModelNode* node = walk.Next())
            {
                const SMeshLod* level = GetNodeMeshData(model, node);
                if (!level)
                    continue;
                for (uint32_t p = 0; p < GetLevelPartCount(level); ++p)
                {
                    const SMeshPart* part = GetLevelPart(model, level, p);
                    for (uint32_t k = 0; k < GetPartTextureCount(part); ++k)
                    {
                        const uint16_t texture = part->Textures[k];
                        // The cheap slot test comes before the string comparison; -1 accepts a
                        // record of that name in any slot.
                        if (IsPartTextureNone(texture) || (slot != -1 && texture != uint32_t(slot)))
                            continue;
                        auto* record = names.ItemAs<STextureRecord>(texture);
                        if (!record || !record->Name || std::strcmp(record->Name, upper) != 0)
                            continue;
                        // All matches of one model come in a row, so comparing with the last
                        // listed model is enough to list it once.
                        if (listed && list[listed - 1] == model)
                            continue;
                        // A full list ends the walk, so a result of 256 means at least 256.
                        if (listed == COUNT_LIST_CAPACITY)
                            return listed;
                        list[listed++] = model;
                    }
                }
            }
        }
    }
    return listed;
}

} // namespace VELMOR
