#pragma once
#include <cstdint>

#include "engine/render/TextureRecord.h"
#include "engine/world/HandlePool.h"

namespace VELMOR
{

class CWorld;
struct SModel;
struct SMaterial;

constexpr uint32_t COLOUR_TABLE_SIZE = 512;
constexpr uint32_t LIBRARY_NAME_MAX = 1023;

// The last word of a library texture record: bits 0-11 the reference count
// (as far as 12 bits hold it), bits 12-23 the name-pool slot, bits 24-25
// cleared at creation.
constexpr uint32_t LIBRARY_COUNT_MASK = 0xFFF;
constexpr uint32_t LIBRARY_SLOT_SHIFT = 12;
constexpr uint32_t LIBRARY_SLOT_MASK = 0xFFF;

// A texture record as the library makes it: the renderer's record, the full
// reference count (the 12 bits of the library word wrap at 4096, which would
// free a record still in use) and the upper-cased name the record points to.
struct SLibraryTexture
{
    STextureRecord Record;
    uint32_t References = 0; // the full count
    uint32_t Slot = 0;       // the full name-pool slot
    char Name[1];            // NUL-terminated, allocated to its length
};

// What a caller gives for a new record: texture, format byte and state flags.
struct SLibraryTextureHeader
{
    plat::gfx::Texture* Texture = nullptr;
    uint8_t FormatByte = 0;
    uint16_t StateFlags = 0;
};

struct SColourEntry
{
    uint32_t Colour = 0xFFFFFFFF;     // 0xFFFFFFFF when empty
    STextureRecord* Record = nullptr; // null when empty
};

// The world's shared texture names and materials.
class CResourceLibrary
{
public:
    CResourceLibrary();
    // Frees every material and every texture record, releasing their textures.
    ~CResourceLibrary();
    CResourceLibrary(const CResourceLibrary&) = delete;
    CResourceLibrary& operator=(const CResourceLibrary&) = delete;

    CHandlePool Names;     // library texture records; key map: lookup hash -> record
    CHandlePool Materials; // SMaterial records, no key map
    SColourEntry Colours[COLOUR_TABLE_SIZE];
    uint32_t ColourCount = 0; // highest used entry + 1
};

// HashName of the upper-cased name (at most 1023 characters).
uint32_t LibraryNameKey(const char* name);
// The record keyed by the upper-cased name's hash, or null.
STextureRecord* FindLibraryName(CResourceLibrary* library, const char* name);
// The record of a name: null for no name; an existing one (not forced) with
// one more reference; else a new record with count 1, added to the name
// pool unless forced (the caller adds a forced record and sets its slot).
STextureRecord* FindOrAddLibraryName(CResourceLibrary* library, const char* name,
                                     const SLibraryTextureHeader* header, bool forced);
// Drops one reference; at 0 the record, its colour entry and its texture go.
void ReleaseLibraryName(STextureRecord* record, CResourceLibrary* library);
// The colour-table entry that holds the record; else stores it in the first
// free entry and returns 0; -1 when the table is full.
int32_t BindLibraryTexture(CResourceLibrary* library, uint32_t colour, STextureRecord* record);
// The colour of the entry that holds the record, which is emptied; false
// when no entry holds it.
bool TakeLibraryTextureColour(CResourceLibrary* library, const STextureRecord* record, uint32_t* colour);
// The first pooled material whose first 56 bytes equal the given one's, or null.
SMaterial* FindLibraryMaterial(CResourceLibrary* library, const SMaterial* material);
// The models of the world whose first mesh levels name the texture (and the
// slot unless it is -1); at most 256 are listed. Returns how many.
uint32_t CountModelsUsingTexture(SModel** list, CWorld* world, const char* name, int32_t slot);

// The library's fields of a record it made.
SLibraryTexture* AsLibraryTexture(STextureRecord* record);
uint32_t GetLibraryNameCount(const STextureRecord* record);
void SetLibraryNameCount(STextureRecord* record, uint32_t count);
void AddLibraryNameReferences(STextureRecord* record, uint32_t count);
uint32_t GetLibraryNameSlot(const STextureRecord* record);
void SetLibraryNameSlot(STextureRecord* record, uint32_t slot);

} // namespace VELMOR
