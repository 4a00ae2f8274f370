/*
 * Renders TrueType faces through FreeType into bitmap fonts and gathers the files that hold them.
 * BakeFont does the main work: it renders the codes, finds a line height common to all, lays the
 * cells out and copies the coverage into the picture's alpha. ToFnt and ToAbc turn the finished
 * cells into the two description formats, and both depend on the ascending code order that
 * BakeFont sets up. BakeSampleFonts runs this for the interface table and the debug font and keeps
 * the results in memory, and WriteSampleFonts passes them on for writing.
 */
#include "tools/FontBaker.h"

#include "tools/DdsWriter.h"

#include "platform/os/CodePage.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace zvtools
{
namespace
{
constexpr uint32_t EURO_SIGN = 0x20AC;
constexpr int GUTTER = 1; // transparent texels around every cell, so filtering never reaches a neighbour

// One glyph as rendered, before packing.
struct SRendered
{
    uint8_t Code = 0;
    int Left = 0;    // bitmap left bearing
    int Top = 0;     // bitmap rows above the baseline
    int Advance = 0; // whole pixels
    int Width = 0;
    int Rows = 0;
    std::vector<uint8_t> Coverage; // Width x Rows
};

// Owns the library and the face, so every way out releases both.
class CFace
{
public:
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so in the
    // other order FT_Done_Face would get a dead handle.
    ~CFace()
    {
        if (Face)
            FT_Done_Face(Face);
        if (Library)
            FT_Done_FreeType(Library);
    }
    // Call it once per object, because a second call would overwrite the handles without releasing
    // them. After a failure the object holds just what was really opened, which the destructor
    // then releases.
    bool Open(const std::string& path, int pixelSize, std::string& error)
    {
        if (FT_Init_FreeType(&Library) != 0)
        {
            Library = nullptr;
            error = "cannot start FreeType";
            return false;
        }
        if (FT_New_Face(Library, path.c_str(), 0, &Face) != 0)
        {
            Face = nullptr;
            error = "cannot open font " + path;
            return false;
        }
        // A width of 0 tells FreeType to use the height for both.
        if (FT_Set_Pixel_Sizes(Face, 0, FT_UInt(pixelSize)) != 0)
        {
            error = "cannot size font " + path;
            return false;
        }
        return true;
    }
    // False when the face has no glyph for the character.
    bool Render(uint32_t unicode, SRendered& out)
    {
        // FreeType returns index 0 for a character the face lacks; loading it would draw the
        // "missing glyph" shape instead.
        const FT_UInt index = FT_Get_Char_Index(Face, unicode);
        if (index == 0 || FT_Load_Glyph(Face, index, FT_LOAD_RENDER) != 0)
            return false;
        const FT_GlyphSlot slot = Face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        // The copy below reads one byte per pixel, so a bitmap with ink has to be 8-bit grey. A
        // blank has width 0 and passes whatever its mode.
        if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.width > 0)
            return false;
        out.Left = slot->bitmap_left;
        out.Top = slot->bitmap_top;
        // FreeType gives the advance in 1/64 pixel; adding 32 before the shift rounds to the
        // nearest pixel. 600 is 9.375 pixels and gives 9, 620 is 9.69 and gives 10.
        out.Advance = int((slot->advance.x + 32) >> 6);
        out.Width = int(bm.width);
        out.Rows = int(bm.rows);
        // The pixels are copied because the face has a single glyph slot, which the next load
        // overwrites. Rows are pitch bytes apart in the source, which can be more than the width,
        // but are packed tightly here.
        out.Coverage.assign(size_t(out.Width) * out.Rows, 0);
        for (int y = 0; y < out.Rows; ++y)
            for (int x = 0; x < out.Width; ++x)
                out.Coverage[size_t(y) * out.Width + x] = bm.buffer[y * bm.pitch + x];
        return true;
    }
    int Ascender() const { return int((Face->size->metrics.ascender + 32) >> 6); }
    // FreeType counts the descender as negative below the baseline, so the sign is turned to get a
    // row count: -320 gives 5.
    int Descender() const { return int((-Face->size->metrics.descender + 32) >> 6); }

private:
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
};

// Cells are placed in rows, left to right; false when they overflow the height.
bool Pack(std::vector<SBakedGlyph>& cells, int width, int height)
{
    int x = GUTTER, y = GUTTER;
    for (SBakedGlyph& c : cells)
    {
        // Such a cell would not fit even in an empty row, and wrapping would put it past the right
        // edge. At width 128 the widest cell allowed is 126.
        if (c.W + 2 * GUTTER > width)
            return false;
        // The gutter to the right counts too: with width 128 and x at 100, a cell of 27 still fits
        // and one of 28 wraps.
        if (x + c.W + GUTTER > width)
        {
            x = GUTTER;
            y += c.H + GUTTER;
        }
        if (y + c.H + GUTTER > height)
            return false;
        c.X = x;
        c.Y = y;
        x += c.W + GUTTER;
    }
    return true;
}

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The interface fonts: names are the game's, faces and sizes fit their use
// (titles and numbers bold, body text condensed, small text for lists).
struct SInterfaceFont
{
    const char* Name;
    const char* Face;
    int PixelSize;
    bool MonospaceDigits;
    // Makes BakeSampleFonts bake the font a second time from the ISO 8859-2 page, with "_Latin2"
    // added to the name.
    bool HasLatin2;
};
constexpr SInterfaceFont INTERFACE_FONTS[] = {
    {"IONC", "DejaVuSansCondensed-Bold.ttf", 24, true, false},
    {"ProximaNova_ThinCndSmallMonospDgt", "DejaVuSansCondensed.ttf", 16, true, false},
    {"lizzy", "DejaVuSansCondensed-BoldOblique.ttf", 22, false, true},
    {"ProximaNova_BoldCnd", "DejaVuSansCondensed-Bold.ttf", 22, false, true},
    {"ProximaNova_ThinCnd", "DejaVuSansCondensed.ttf", 22, false, true},
    {"ProximaNova_ThinCndSmall", "DejaVuSansCondensed.ttf", 16, false, true},
};
constexpr const char* DEBUG_FONT_FACE = "DejaVuSansMono.ttf";
constexpr int DEBUG_FONT_SIZE = 12;
} // namespace

uint32_t CodePageToUnicode(CodePage page, uint8_t code)
{
    // The game's money sign sits at 0x80 in both code pages.
    if (code == 0x80)
        return EURO_SIGN;
    return plat::os::CodePageToUnicode(code, page == CodePage::Windows1252 ? plat::os::CodePage::Windows1252
                                                                           : plat::os::CodePage::Latin2);
}

std::vector<uint8_t> PrintableCodes(CodePage page)
{
    std::vector<uint8_t> codes;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int c = 0x20; c <= 0xFF; ++c)
    {
        const uint32_t u = CodePageToUnicode(page, uint8_t(c));
        // The test looks at the Unicode value and not at the byte, so byte 0x80 passes as 0x20AC
        // while bytes that map to the controls 0x80 to 0x9F are dropped.
        if (u != 0 && u != 0x7F && !(u >= 0x80 && u < 0xA0))
            codes.push_back(uint8_t(c));
    }
    return codes;
}

// Use the result only when this returns true. Failures up to the check for the needed codes leave
// it untouched, but a failure to pack leaves cells without a picture.
bool BakeFont(const SFontBakeSpec& spec, const std::vector<uint8_t>& codes, SBakedFont& out,
              std::string& error)
{
    CFace face;
    if (!face.Open(spec.FaceFile, spec.PixelSize, error))
        return false;
    // Sorting gives the ascending order that ToAbc needs to find the highest code, and removing
    // duplicates gives one cell per code.
    std::vector<uint8_t> sorted(codes);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    std::vector<SRendered> glyphs;
    // The face's own metrics are the starting point and grow for glyphs that reach beyond them.
    // With an ascent of 15, a glyph whose Top is 17 raises it to 17; 20 rows with a Top of 14 need
    // a descent of 6.
    int ascent = face.Ascender(), descent = face.Descender();
    for (uint8_t code : sorted)
    {
        SRendered g;
        g.Code = code;
        if (!face.Render(CodePageToUnicode(spec.Page, code), g))
            continue;
        if (g.Width > 0)
        {
            ascent = std::max(ascent, g.Top);
            descent = std::max(descent, g.Rows - g.Top);
        }
        glyphs.push_back(std::move(g));
    }
    for (uint8_t needed : {uint8_t('?'), uint8_t(0x80)})
        if (std::none_of(glyphs.begin(), glyphs.end(), [&](const SRendered& g) { return g.Code == needed; }))
        {
            error = spec.FaceFile + " has no glyph for code " + std::to_string(needed);
            return false;
        }

    int digitAdvance = 0;
    if (spec.MonospaceDigits)
        for (const SRendered& g : glyphs)
            if (g.Code >= '0' && g.Code <= '9')
                digitAdvance = std::max(digitAdvance, g.Advance);

    out = SBakedFont{};
    out.LineHeight = ascent + descent;
    out.Baseline = ascent;
    // Cells are added in the order of the rendered glyphs, and the copy loop at the end pairs the
    // two lists by index.
    for (const SRendered& g : glyphs)
    {
        SBakedGlyph c;
        c.Code = g.Code;
        c.H = out.LineHeight;
        // A glyph without ink (the blanks) is an empty cell as wide as its advance.
        c.W = g.Width > 0 ? g.Width : std::max(g.Advance, 1);
        c.Pre = g.Width > 0 ? g.Left : 0;
        // Whatever the bearing and the cell leave of the advance. Advance 10, left 1 and width 7
        // give 2; it turns negative when the ink reaches past the advance.
        c.Post = g.Advance - c.Pre - c.W;
        if (spec.MonospaceDigits && g.Code >= '0' && g.Code <= '9')
        {
            // Centres a narrow digit, with an odd pixel going to the right. If the widest advance
            // is 13 and this one is 10, Pre grows by 1 and Post by 2, so the sum becomes 13.
            const int extra = digitAdvance - g.Advance;
            c.Pre += extra / 2;
            c.Post += extra - extra / 2;
        }
        out.Glyphs.push_back(c);
    }

    static constexpr int SIZES[][2] = {{128, 64},  {128, 128}, {256, 128},  {256, 256},
                                       {512, 256}, {512, 512}, {1024, 512}, {1024, 1024}};
    bool packed = false;
    // The sizes go up in area, so the first that holds all the cells is the smallest of the list.
    for (const auto& size : SIZES)
        if (Pack(out.Glyphs, size[0], size[1]))
        {
            // Texels without ink are white too, only with alpha 0, so filtering at a glyph's edge
            // doesn't mix in a dark colour.
            out.Picture = SImage(uint32_t(size[0]), uint32_t(size[1]), SPixel{255, 255, 255, 0});
            packed = true;
            break;
        }
    if (!packed)
    {
        error = spec.Name + ": glyphs do not fit in 1024 x 1024";
        return false;
    }
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const SRendered& g = glyphs[i];
        const SBakedGlyph& c = out.Glyphs[i];
        // Puts the glyph's baseline on the cell's: with the cell at 1, an ascent of 15 and a Top
        // of 11, the first row is 5. The ascent is at least the Top of any glyph with ink, so this
        // never lies above the cell.
        const int top = c.Y + ascent - g.Top;
        for (int y = 0; y < g.Rows; ++y)
            for (int x = 0; x < g.Width; ++x)
                out.Picture.At(uint32_t(c.X + x), uint32_t(top + y)).A = g.Coverage[size_t(y) * g.Width + x];
    }
    return true;
}

SFntFile ToFnt(const SBakedFont& font, const std::string& bitmapName)
{
    SFntFile fnt;
    fnt.Bitmap = bitmapName;
    for (const SBakedGlyph& g : font.Glyphs)
        fnt.Glyphs.push_back({g.Code, g.X, g.Y, g.W, g.H, g.Pre, g.Post, FntCodeForm::Auto});
    return fnt;
}

SAbcFile ToAbc(const SBakedFont& font)
{
    SAbcFile abc;
    abc.LineHeight = float(font.LineHeight);
    auto record = [](const SBakedGlyph& g)
    {
        // The record takes the right and bottom edges as one past the cell, so X 1 and W 7 give 8,
        // and the whole advance in place of Post.
        return SAbcGlyph{uint16_t(g.X),  uint16_t(g.Y), uint16_t(g.X + g.W),           uint16_t(g.Y + g.H),
                         int16_t(g.Pre), int16_t(g.W),  int16_t(g.Pre + g.W + g.Post), 0};
    };
    const auto question = std::find_if(font.Glyphs.begin(), font.Glyphs.end(),
                                       [](const SBakedGlyph& g) { return g.Code == '?'; });
    if (question != font.Glyphs.end())
        abc.Glyphs.push_back(record(*question));
    // The last glyph has the highest code. The map needs one entry more than that: a highest code
    // of 0x80 makes 129 entries.
    const uint8_t highest = font.Glyphs.empty() ? 0 : font.Glyphs.back().Code;
    abc.CharMap.assign(size_t(highest) + 1, 0);
    for (const SBakedGlyph& g : font.Glyphs)
    {
        // It is already glyph 0, which is what its untouched map entry says.
        if (g.Code == '?')
            continue;
        abc.CharMap[g.Code] = uint16_t(abc.Glyphs.size());
        abc.Glyphs.push_back(record(g));
    }
    return abc;
}

// On failure the list still holds the fonts baked before the one that failed.
bool BakeSampleFonts(const std::string& faceFolder, std::vector<SContentFile>& files, std::string& error)
{
    files.clear();
    const std::string folder = faceFolder + "/";
    for (const SInterfaceFont& f : INTERFACE_FONTS)
        for (int latin2 = 0; latin2 < (f.HasLatin2 ? 2 : 1); ++latin2)
        {
            SFontBakeSpec spec;
            spec.Name = std::string(f.Name) + (latin2 ? "_Latin2" : "");
            spec.FaceFile = folder + f.Face;
            spec.PixelSize = f.PixelSize;
            spec.Page = latin2 ? CodePage::Iso8859_2 : CodePage::Windows1252;
            spec.MonospaceDigits = f.MonospaceDigits;
            SBakedFont font;
            if (!BakeFont(spec, PrintableCodes(spec.Page), font, error))
                return false;
            const std::string bitmap = spec.Name + ".dds";
            files.push_back(
                {"Graphics/Interface/" + spec.Name + ".fnt", Bytes(WriteFnt(ToFnt(font, bitmap)))});
            files.push_back({"Graphics/Interface/" + bitmap, WriteDds(DdsFormat::A8R8G8B8, font.Picture)});
        }

    // The debug font: plain ASCII and the money sign, monospaced.
    SFontBakeSpec spec;
    spec.Name = "DebugFont";
    spec.FaceFile = folder + DEBUG_FONT_FACE;
    spec.PixelSize = DEBUG_FONT_SIZE;
    std::vector<uint8_t> codes;
    for (int c = 0x20; c < 0x7F; ++c)
        codes.push_back(uint8_t(c));
    // 95 ASCII codes and this one; BakeFont fails without it.
    codes.push_back(0x80);
    SBakedFont font;
    if (!BakeFont(spec, codes, font, error))
        return false;
    files.push_back({"Shaders/DebugFont.abc", WriteAbc(ToAbc(font))});
    files.push_back({"Shaders/DebugFont.dds", WriteDds(DdsFormat::A8R8G8B8, font.Picture)});
    return true;
}

bool WriteSampleFonts(const std::string& contentRoot, const std::string& faceFolder, std::string& error)
{
    std::vector<SContentFile> files;
    // The files are written only after all the fonts have been baked, so a missing face leaves the
    // content folder as it was.
    return BakeSampleFonts(faceFolder, files, error) && WriteContentFiles(contentRoot, files, error);
}

} // namespace zvtools
