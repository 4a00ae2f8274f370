#pragma once
#include "engine/render/HgeSprite.h"

// Alignment word: bits 0-1 horizontal, bits 2-3 vertical (boxed text only).
constexpr int32_t HGE_TEXT_LEFT = 0;
constexpr int32_t HGE_TEXT_RIGHT = 1;
constexpr int32_t HGE_TEXT_CENTER = 2;
constexpr int32_t HGE_TEXT_HORZMASK = 3;
constexpr int32_t HGE_TEXT_TOP = 0;
constexpr int32_t HGE_TEXT_BOTTOM = 4;
constexpr int32_t HGE_TEXT_MIDDLE = 8;
constexpr int32_t HGE_TEXT_VERTMASK = 12;

// A bitmap font read from a ".fnt" text file: one sprite per character code.
// Text is one-byte code-page text; glyphs are indexed by the unsigned byte.
// Text from data, players or peers is passed to Printf and PrintfBox as the
// argument of "%s", never as the format.
class HGE_Font
{
public:
    explicit HGE_Font(const char* fileName, bool mipmaps = false);
    ~HGE_Font();
    HGE_Font(const HGE_Font&) = delete;
    HGE_Font& operator=(const HGE_Font&) = delete;

    void Render(float x, float y, int32_t align, const char* text);
    __attribute__((format(printf, 5, 6))) void Printf(float x, float y, int32_t align, const char* format,
                                                      ...);
    __attribute__((format(printf, 7, 8))) void PrintfBox(float x, float y, float w, float h, int32_t align,
                                                         const char* format, ...);
    float GetStringWidth(const char* text, bool multiline = true) const;

    void SetColor(uint32_t colour);
    void SetZ(float z);
    void SetBlendMode(int32_t blend);

    // Copies the characters up to the next CR, LF or end into line (256
    // bytes; a longer line comes back empty), then skips the run of CR and
    // LF. Null when position is already at the end.
    static const char* GetLine(const char* position, char* line);

    HTEXTURE Texture;
    HGE_Sprite* Glyphs[256];
    float Pre[256];  // advance before each glyph
    float Post[256]; // advance after it
    float Height;    // tallest glyph
    float Scale;
    float Proportion; // horizontal stretch
    float Rotation;   // radians
    float Tracking;   // extra advance per character
    float Spacing;    // line spacing factor
    uint32_t Colour;
    float Z;
    int32_t Blend;

private:
    void Parse(const char* fileName, const char* text, bool mipmaps);
    // Where a line starting here begins for the alignment.
    float LineStart(float x, int32_t align, const char* line) const;

    static HGE* Hge;
};
