/*
 * Loads a glyph table from disk and turns it into drawable glyphs. Load picks the texture and
 * RequestFileRead starts the read, addressed to the font's Loader, which must be set by then. When
 * the completion arrives, OnMessage parses the buffer and closes the file. The character map and
 * records stay inside the file buffer, which therefore has to live as long as glyphs are looked
 * up.
 */
#include "engine/render/InterfaceFont.h"

#include "engine/kernel/FileSystem.h"
#include "engine/render/InterfaceManager.h"
#include "engine/render/TextureRecord.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace VELMOR
{
namespace
{
constexpr uint32_t GLYPH_TABLE_VERSION = 5;
constexpr uint32_t MAP_OFFSET = 22;         // after version, line height, 12 unread bytes and N
constexpr uint32_t GLYPH_RECORD_BYTES = 16; // 8 values of 16 bits

// Built from single bytes, so the result depends neither on the host's byte order nor on
// alignment: bytes 1 and 2 give 258.
uint32_t Be16(const uint8_t* p)
{
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Be32(const uint8_t* p)
{
    return Be16(p) << 16 | Be16(p + 2);
}
// Rewrites count big-endian 16-bit values as native ones.
void ToNative16(uint8_t* p, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i, p += 2)
    {
        const uint16_t v = uint16_t(Be16(p));
        std::memcpy(p, &v, 2);
    }
}
uint16_t Native16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
// CharMap and GlyphRecords only point into the file buffer, so they are dropped here, not freed.
void ClearGlyphs(SInterfaceFont& font)
{
    delete[] font.Glyphs;
    font.Glyphs = nullptr;
    font.GlyphCount = 0;
    font.MapLength = 0;
    font.CharMap = nullptr;
    font.GlyphRecords = nullptr;
}
} // namespace

const SInterfaceGlyph* SInterfaceFont::FindGlyph(uint8_t code) const
{
    if (!Glyphs || GlyphCount == 0)
        return nullptr;
    // MapLength is the highest mapped code, so the comparison includes it: the map has MapLength +
    // 1 entries of two bytes.
    uint32_t index = code <= MapLength ? Native16(CharMap + 2 * code) : 0;
    // A map entry past the glyph records falls back as an unmapped code does.
    if (index >= GlyphCount)
        index = 0;
    return &Glyphs[index];
}

CInterfaceFontLoader::CInterfaceFontLoader(CInterfaceManager& manager, SInterfaceFont& font)
    : CEntity("CInterfaceFontLoader"), Manager(manager), Font(font)
{
}

bool CInterfaceFontLoader::Load(const char* name)
{
    // Looks the texture up without adding it, so it must be registered before this call or the
    // font has none.
    Font.Texture = Manager.FindTexture(name);
    char path[1024];
    std::snprintf(path, sizeof path, "%s\\%s.abc", Manager.GetInterfaceFolder(), name ? name : "");
    return RequestFileRead(Font, path);
}

bool CInterfaceFontLoader::OnMessage(VMRKERNEL::SEntityMessage* message)
{
    // The data is converted in place, so only the font's own read is parsed, once.
    if (!message || message->Kind != VMRKERNEL::SEntityMessage::KIND_FILE_READ || !Font.File ||
        message->File != Font.File)
        return true;
    ParseGlyphTable(Font, Manager.GetScreenHeight());
    GetFileSystem()->Close(Font.File);
    Font.File = 0;
    return true;
}

const char* CInterfaceFontLoader::GetClassName()
{
    SetTypeIdFromName("CInterfaceFontLoader");
    return "CInterfaceFontLoader";
}

bool RequestFileRead(SInterfaceFont& font, const char* path)
{
    VMRFILESYSTEM::CFileSystem* fs = GetFileSystem();
    uint32_t size = 0;
    if (fs->GetFileSize(path, &size) != VMRFILESYSTEM::FS_OK || size == 0)
        return false;
    delete[] font.FileBuffer;
    font.FileBuffer = new uint8_t[size];
    font.FileSize = size;
    int32_t handle = 0;
    if (fs->Open(0, path, &handle, true) != VMRFILESYSTEM::FS_OK)
        return false;
    // A short read never completes, so the font would wait for nothing.
    if (fs->Read(handle, font.FileBuffer, size, 0, &VMRKERNEL::CEntity::OnMessage, font.Loader, nullptr) !=
        VMRFILESYSTEM::FS_OK)
    {
        fs->Close(handle);
        return false;
    }
    // Set only once the read is under way. The completion comes at a later Poll, so OnMessage
    // finds the handle to compare with.
    font.File = handle;
    return true;
}

void ParseGlyphTable(SInterfaceFont& font, float screenHeight)
{
    ClearGlyphs(font);
    font.Data = font.FileBuffer;
    uint8_t* d = font.FileBuffer;
    const uint64_t size = d ? font.FileSize : 0;
    const uint32_t version = size >= 4 ? Be32(d) : 0;
    // Tables of other versions, and tables whose map or records would run
    // past the end of the file, leave the font without glyphs.
    if (version == GLYPH_TABLE_VERSION && size >= MAP_OFFSET)
    {
        // The four bytes are the bits of a float, not an integer to convert.
        font.LineHeight = std::bit_cast<float>(Be32(d + 4));
        const uint32_t n = Be16(d + 20);
        // 64-bit sums keep a huge count from wrapping past the size check. With n = 255 the map
        // takes 512 bytes, the record count sits at 534 and the records start at 538; 100 of them
        // end at 2138.
        const uint64_t countAt = MAP_OFFSET + 2 * uint64_t(n + 1);
        const uint32_t g = countAt + 4 <= size ? Be32(d + countAt) : 0;
        const uint64_t end = countAt + 4 + GLYPH_RECORD_BYTES * uint64_t(g);
        if (countAt + 4 <= size && end <= size && g > 0)
        {
            font.MapLength = uint16_t(n);
            font.CharMap = d + MAP_OFFSET;
            ToNative16(font.CharMap, n + 1);
            font.GlyphRecords = d + countAt + 4;
            ToNative16(font.GlyphRecords, 8 * g);
            // Without a texture, 256 by 256 texels are assumed. Texel 64 then becomes 0.25, while
            // on a texture 128 wide it becomes 0.5.
            float sx = 1.0f / 256.0f, sy = 1.0f / 256.0f;
            bool divide = false;
            if (font.Texture)
            {
                sx = float(TextureWidth(font.Texture->SizeWord));
                sy = float(TextureHeight(font.Texture->SizeWord));
                divide = true;
            }
            font.Glyphs = new SInterfaceGlyph[g];
            font.GlyphCount = g;
            for (uint32_t i = 0; i < g; ++i)
            {
                const uint8_t* r = font.GlyphRecords + GLYPH_RECORD_BYTES * i;
                const float texel[4] = {float(Native16(r)), float(Native16(r + 2)), float(Native16(r + 4)),
                                        float(Native16(r + 6))};
                SInterfaceGlyph& out = font.Glyphs[i];
                out.Left = divide ? texel[0] / sx : texel[0] * sx;
                out.Top = divide ? texel[1] / sy : texel[1] * sy;
                out.Right = divide ? texel[2] / sx : texel[2] * sx;
                out.Bottom = divide ? texel[3] / sy : texel[3] * sy;
                // These three are signed, unlike the texels: 0xFFFF is -1, which as an offset
                // starts the glyph left of the pen.
                out.XOffset = float(int16_t(Native16(r + 8)));
                out.Width = float(int16_t(Native16(r + 10)));
                out.Advance = float(int16_t(Native16(r + 12)));
            }
        }
    }
    // Negative because y grows upwards, and doubled because the screen spans 2 units: line height
    // 18 on a height of 720 gives -0.05.
    font.Scale = screenHeight > 0.0f ? -2.0f * font.LineHeight / screenHeight : 0.0f;
}

void FreeInterfaceFont(SInterfaceFont* font)
{
    if (!font)
        return;
    // A read still under way must not complete to a loader that is gone.
    if (font->File)
        GetFileSystem()->Close(font->File);
    // The texture record is left alone, as the manager's registry owns it.
    ClearGlyphs(*font);
    delete font->Loader;
    delete[] font->FileBuffer;
    delete font;
}

} // namespace VELMOR
