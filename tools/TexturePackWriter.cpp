/*
 * Builds a texture pack in memory, entry after entry, noting where each size word lands. The
 * faults are worked in on the way, except the oversized entry, which is patched once the total
 * length is known.
 */
#include "tools/TexturePackWriter.h"

#include "tools/ModelWriter.h"

namespace zvtools
{
namespace
{

void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void SetWord(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

uint32_t TexturePackId(const std::string& name)
{
    std::string upper = name;
    // Only ASCII letters are changed, whatever the locale, so "cone" and "Cone" get the same id.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return ModelNameHash(upper);
}

std::vector<uint8_t> WriteTexturePack(const std::vector<STexturePackEntry>& entries,
                                      const STexturePackFaults& faults, STexturePackLayout* layout)
{
    std::vector<uint8_t> out;
    PutWord(out, faults.Magic.value_or(TEXTURE_PACK_MAGIC));
    PutWord(out, faults.Count.value_or(uint32_t(entries.size())));
    std::vector<size_t> at;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        at.push_back(out.size());
        PutWord(out, uint32_t(entries[i].Bytes.size()));
        PutWord(out, TexturePackId(entries[i].Name));
        const size_t data = out.size();
        out.insert(out.end(), entries[i].Bytes.begin(), entries[i].Bytes.end());
        if (int(i) == faults.BadTextureEntry && entries[i].Bytes.size() >= 1)
            out[data] = 'X';
    }
    if (faults.OversizedEntry >= 0 && size_t(faults.OversizedEntry) < at.size())
    {
        const size_t sizeWord = at[size_t(faults.OversizedEntry)];
        // The size is counted from the entry's data, 8 bytes past its size word, to the end of the
        // file. A lone 100-byte entry has its size word at 8 in a 116-byte file, so an Overrun of
        // 1 stores 101.
        SetWord(out, sizeWord, uint32_t(out.size() - (sizeWord + 8) + faults.Overrun));
    }
    if (layout)
        layout->Entries = std::move(at);
    return out;
}

} // namespace zvtools
