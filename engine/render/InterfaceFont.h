#pragma once
#include <cstdint>

#include "engine/kernel/Entity.h"

namespace VELMOR
{

class CInterfaceFontLoader;
class CInterfaceManager;
struct STextureRecord;

// One glyph as the interface draws it.
struct SInterfaceGlyph
{
    float Left; // texture coordinates: texels over the font texture's width or height
    float Top;
    float Right;
    float Bottom;
    float XOffset; // pixels from the pen to the glyph's left edge
    float Width;   // drawn width in pixels
    float Advance; // pen step in pixels
};

// One ".abc" glyph table with its texture.
struct SInterfaceFont
{
    uint32_t GlyphCount = 0;
    uint16_t MapLength = 0;          // N: the highest mapped character code
    float LineHeight = 0.0f;         // pixels, from the file
    float Scale = 0.0f;              // -2 x line height / screen height
    const uint8_t* Data = nullptr;   // the file data
    uint8_t* CharMap = nullptr;      // N + 1 glyph indices in native order, inside the file data
    uint8_t* GlyphRecords = nullptr; // G records of 8 native 16-bit values, inside the file data
    SInterfaceGlyph* Glyphs = nullptr;
    STextureRecord* Texture = nullptr; // the registry entry of the same name, or null
    uint8_t* FileBuffer = nullptr;
    uint32_t FileSize = 0;
    int32_t File = 0; // the handle while the table is being read, else 0
    CInterfaceFontLoader* Loader = nullptr;

    // The glyph of a character: glyph 0 for codes above N and for map
    // entries past the glyph records; null when the font has no glyphs.
    const SInterfaceGlyph* FindGlyph(uint8_t code) const;
};

// Reads a font's glyph table asynchronously; the completion arrives at the
// file system's next Poll.
class CInterfaceFontLoader final : public VMRKERNEL::CEntity
{
public:
    CInterfaceFontLoader(CInterfaceManager& manager, SInterfaceFont& font);

    // Starts reading "<interface folder>\<name>.abc"; the font takes the
    // registry's texture of that name. False when the read did not start.
    bool Load(const char* name);
    bool OnMessage(VMRKERNEL::SEntityMessage* message) override;
    const char* GetClassName() override;

private:
    CInterfaceManager& Manager; // the interface folder, registry and screen height
    SInterfaceFont& Font;
};

// Starts an asynchronous whole-file read into the font's buffer, completed
// to its loader. False for a missing or empty file.
bool RequestFileRead(SInterfaceFont& font, const char* path);
// Builds the glyphs from the file data the font holds; screenHeight gives the scale.
void ParseGlyphTable(SInterfaceFont& font, float screenHeight);
// Frees the glyphs, the buffer and the loader (closing a read still under way) and the record.
void FreeInterfaceFont(SInterfaceFont* font);

} // namespace VELMOR
