#pragma once
#include "tools/AbcWriter.h"
#include "tools/ContentFile.h"
#include "tools/FntWriter.h"
#include "tools/Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zvtools
{

// The one-byte code pages the game's texts use.
enum class CodePage
{
    Windows1252,
    Iso8859_2, // Polish texts and the "_Latin2" fonts
};

// The Unicode character at a byte of the code page, 0 where it has none.
// 0x80 is the euro sign in both: the game's texts use it as the money sign.
uint32_t CodePageToUnicode(CodePage page, uint8_t code);

// Every byte from the blank up that has a character in the code page
// (controls left out), in ascending order.
std::vector<uint8_t> PrintableCodes(CodePage page);

struct SFontBakeSpec
{
    std::string Name;     // output files are <Name>.fnt and <Name>.dds, or <Name>.abc
    std::string FaceFile; // TrueType file
    int PixelSize = 16;   // em size in pixels
    CodePage Page = CodePage::Windows1252;
    bool MonospaceDigits = false; // every digit gets the widest digit's advance
};

// A glyph cell in the picture. Cells are as tall as the line, with the
// baseline at the same height in each, so a glyph is drawn at the pen's y.
struct SBakedGlyph
{
    uint8_t Code = 0;
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    int Pre = 0;  // pen step before the cell (the glyph's left bearing)
    int Post = 0; // pen step after it: Pre + W + Post is the advance
};

struct SBakedFont
{
    SImage Picture; // power-of-two sides; white, coverage in alpha
    int LineHeight = 0;
    int Baseline = 0;                // rows from a cell's top to the baseline
    std::vector<SBakedGlyph> Glyphs; // ascending codes
};

// Renders the codes' glyphs (hinted, 8-bit coverage) and packs them in rows
// into the smallest picture of 128 x 64 up to 1024 x 1024 that holds them.
// Codes the face has no glyph for are left out; "?" and 0x80 must be there.
bool BakeFont(const SFontBakeSpec& spec, const std::vector<uint8_t>& codes, SBakedFont& out,
              std::string& error);

SFntFile ToFnt(const SBakedFont& font, const std::string& bitmapName);
// A glyph table whose glyph 0 is "?", which codes without a glyph and codes
// above the map then show.
SAbcFile ToAbc(const SBakedFont& font);

constexpr const char* DEJAVU_FOLDER = "/usr/share/fonts/truetype/dejavu";

// The interface fonts the game loads by name (plain and "_Latin2"), and the
// engine's debug font for the shader folder.
bool BakeSampleFonts(const std::string& faceFolder, std::vector<SContentFile>& files, std::string& error);
// Bakes them and writes them below the content root, creating folders.
bool WriteSampleFonts(const std::string& contentRoot, const std::string& faceFolder, std::string& error);

} // namespace zvtools
