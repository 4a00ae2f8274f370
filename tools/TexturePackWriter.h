#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvtools
{

// Writes texture packs ("pic.xpr"): one file holding many textures of a
// texture folder, little-endian:
//
//     u32 magic 13449, u32 entry count,
//     then per entry: u32 size S, u32 texture id, S bytes of a DDS file.
//
// The texture id is the engine's name hash of the texture's name (as a
// model names it: no folder, no extension), upper-cased (ASCII letters
// only), which is how the engine keys its texture records.

constexpr uint32_t TEXTURE_PACK_MAGIC = 13449; // 0x3489

struct STexturePackEntry
{
    std::string Name;           // the texture's name as models name it ("cone")
    std::vector<uint8_t> Bytes; // a DDS file
};

// The id an entry is stored under.
uint32_t TexturePackId(const std::string& name);

// Ways to spoil a pack for the reader's tests.
struct STexturePackFaults
{
    std::optional<uint32_t> Magic; // in place of 13449
    std::optional<uint32_t> Count; // in place of the number of entries
    // This entry's size word reaches Overrun bytes past the end of the file
    // (the bytes stay as they are).
    int OversizedEntry = -1;
    uint32_t Overrun = 1;
    // This entry's DDS loses its magic ("DDS " becomes "XDS "), its size kept.
    int BadTextureEntry = -1;
};

// Where each entry went: the file offsets of its size words.
struct STexturePackLayout
{
    std::vector<size_t> Entries;
};

std::vector<uint8_t> WriteTexturePack(const std::vector<STexturePackEntry>& entries,
                                      const STexturePackFaults& faults = {},
                                      STexturePackLayout* layout = nullptr);

} // namespace zvtools
