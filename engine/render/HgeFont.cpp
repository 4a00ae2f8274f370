/*
 * Reads a bitmap font from a text file into one sprite per character code, then measures, wraps
 * and draws text with those sprites. The constructor loads the file and Parse makes the glyphs,
 * giving each the font's current colour, depth and blend mode; later changes must go through the
 * setters to reach them. Render asks LineStart, and so GetStringWidth, where each aligned line
 * begins. Printf and PrintfBox format into one shared buffer and end in Render, PrintfBox after
 * turning blanks into line breaks there.
 */
#include "engine/render/HgeFont.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/Path.h"

HGE* HGE_Font::Hge = nullptr;

namespace
{

constexpr size_t LINE_BYTES = 256;
constexpr float TAB_STOP = 32.0f;

// Printf and PrintfBox format here; the two never run on two threads at once.
char s_TextBuffer[1024];

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

const char* SkipBlanks(const char* p)
{
    while (IsBlank(*p))
        ++p;
    return p;
}

bool StartsWith(const char* line, const char* word)
{
    return std::strncmp(line, word, std::strlen(word)) == 0;
}

// After the keyword: blanks, the equals sign, blanks. Null without the sign.
const char* AfterEquals(const char* p)
{
    p = SkipBlanks(p);
    if (*p != '=')
        return nullptr;
    return SkipBlanks(p + 1);
}

// Six integers separated by commas, blanks allowed around them.
bool ReadSixInts(const char* p, int values[6])
{
    // Each integer needs a comma before it, the first one too: after Char="A" the rest reads
    // ,0,0,10,12,1,2. Text after the sixth integer is ignored.
    for (int i = 0; i < 6; ++i)
    {
        p = SkipBlanks(p);
        if (*p != ',')
            return false;
        p = SkipBlanks(p + 1);
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // strtol leaves end at its start when it finds no digits, which tells a missing number
        // from a real 0.
        if (end == p)
            return false;
        values[i] = int(v);
        p = end;
    }
    return true;
}

} // namespace

HGE_Font::HGE_Font(const char* fileName, bool mipmaps)
{
    // Each font pairs this call with one Release in the destructor. The fields are all set before
    // the first early return, so a font that fails to load is still valid and simply has no
    // glyphs.
    Hge = CreateHgeInterface(HGE_VERSION);
    Texture = 0;
    for (int i = 0; i < 256; ++i)
    {
        Glyphs[i] = nullptr;
        Pre[i] = Post[i] = 0.0f;
    }
    Height = 0.0f;
    Scale = 1.0f;
    Proportion = 1.0f;
    Rotation = 0.0f;
    Tracking = 0.0f;
    Spacing = 1.0f;
    Colour = 0xFFFFFFFF;
    Z = 0.5f;
    Blend = HGE_BLEND_DEFAULT;
    if (!Hge || !fileName)
        return;
    uint32_t size = 0;
    void* data = Hge->Resource_Load(fileName, &size);
    if (!data)
        return;
    // The resource is a size and bytes, while GetLine needs a terminating zero; the copy supplies
    // it and lets the resource be freed before parsing.
    const std::string text(static_cast<const char*>(data), size);
    Hge->Resource_Free(data);
    Parse(fileName, text.c_str(), mipmaps);
}

HGE_Font::~HGE_Font()
{
    // The sprites go before the texture they were made on, and the texture before the interface
    // that frees it.
    for (HGE_Sprite*& glyph : Glyphs)
    {
        delete glyph;
        glyph = nullptr;
    }
    if (Hge)
    {
        if (Texture)
            Hge->Texture_Free(Texture);
        Hge->Release();
    }
}

const char* HGE_Font::GetLine(const char* position, char* line)
{
    if (!position || !*position)
        return nullptr;
    size_t n = 0;
    bool tooLong = false;
    while (position[n] && position[n] != '\r' && position[n] != '\n')
    {
        // At most 255 characters are stored, leaving the last byte for the terminator. A line of
        // 255 fits; one of 256 sets tooLong and comes back empty, but is still walked to its end
        // so the next call starts on the next line.
        if (n < LINE_BYTES - 1)
            line[n] = position[n];
        else
            tooLong = true;
        ++n;
    }
    line[tooLong ? 0 : n] = 0;
    position += n;
    while (*position == '\r' || *position == '\n')
        ++position;
    return position;
}

void HGE_Font::Parse(const char* fileName, const char* text, bool mipmaps)
{
    char line[LINE_BYTES];
    const char* p = GetLine(text, line);
    if (!p || std::strcmp(line, "[HGEFONT]") != 0)
    {
        Hge->System_Log("Font %s has incorrect format.", fileName);
        return;
    }
    // The picture sits beside the .fnt file.
    std::string folder(fileName);
    // The cut keeps the separator: "fonts/a.fnt" gives "fonts/", and a bare file name gives an
    // empty folder.
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);

    while ((p = GetLine(p, line)) != nullptr)
    {
        if (StartsWith(line, "Bitmap"))
        {
            // A font has one picture: a later Bitmap line would load another
            // texture over the first and lose it for good.
            if (Texture)
                continue;
            const char* name = AfterEquals(line + 6);
            if (!name)
                continue;
            // The name ends at the first blank or tab, so a picture's name cannot contain one.
            std::string bitmap(name, std::strcspn(name, " \t"));
            // The name comes from the file: it stays inside the font's folder.
            if (bitmap.empty() || !plat::os::IsSafeDataPath(bitmap))
                return;
            Texture = Hge->Texture_Load((folder + bitmap).c_str(), 0, mipmaps);
            // Without its picture the font stops here, and the Char lines that follow make no
            // glyphs.
            if (!Texture)
                return;
        }
        else if (StartsWith(line, "Char"))
        {
            const char* q = AfterEquals(line + 4);
            if (!q)
                continue;
            unsigned long code;
            if (*q == '"')
            {
                // The character after the quote is tested first, so a line ending there is not
                // read past its terminator.
                if (!q[1] || q[2] != '"')
                    continue;
                code = static_cast<unsigned char>(q[1]);
                q += 3;
            }
            else
            {
                char* end = nullptr;
                // An unquoted code is hexadecimal: Char=41 is the same glyph as Char="A".
                code = std::strtoul(q, &end, 16);
                if (end == q)
                    continue;
                q = end;
            }
            int v[6];
            // The limit keeps code inside the 256-entry arrays. A bad line is skipped and the rest
            // of the file still counts.
            if (code > 0xFF || !ReadSixInts(q, v))
                continue;
            // A repeated code replaces the earlier glyph. Of the six values, the first four are
            // the sprite's place and size in the picture, the last two the advances before and
            // after it.
            delete Glyphs[code];
            Glyphs[code] = new HGE_Sprite(Texture, float(v[0]), float(v[1]), float(v[2]), float(v[3]));
            Glyphs[code]->SetColor(Colour);
            Glyphs[code]->SetZ(Z);
            Glyphs[code]->Quad.blend = Blend;
            Pre[code] = float(v[4]);
            Post[code] = float(v[5]);
            if (float(v[3]) > Height)
                Height = float(v[3]);
        }
    }
}

float HGE_Font::GetStringWidth(const char* text, bool multiline) const
{
    if (!text)
        return 0.0f;
    float widest = 0.0f;
    while (*text)
    {
        float width = 0.0f;
        for (; *text && *text != '\n'; ++text)
        {
            const unsigned char c = static_cast<unsigned char>(*text);
            if (c == ' ' && text[1] == 0)
                continue; // a blank that ends the text takes no room
            // A character without a glyph is skipped, exactly as Render skips
            // it, so alignment and wrapping measure what is drawn.
            if (const HGE_Sprite* glyph = Glyphs[c])
                width += Pre[c] + glyph->Width + Post[c] + Tracking;
        }
        // Single-line measuring stops at the first line break, so LineStart can pass the whole
        // rest of the text. With advances 1 and 2, width 10, Tracking 0, Scale 2 and Proportion
        // 0.5, one glyph measures 13.
        if (!multiline)
            return width * Scale * Proportion;
        if (width > widest)
            widest = width;
        if (*text == '\n')
            ++text;
    }
    return widest * Scale * Proportion;
}

float HGE_Font::LineStart(float x, int32_t align, const char* line) const
{
    switch (align & HGE_TEXT_HORZMASK)
    {
    case HGE_TEXT_RIGHT:
        return x - GetStringWidth(line, false);
    case HGE_TEXT_CENTER:
        return x - std::trunc(GetStringWidth(line, false) / 2.0f);
    default:
        return x;
    }
}

void HGE_Font::Render(float x, float y, int32_t align, const char* text)
{
    if (!text)
        return;
    const float stretch = Scale * Proportion;
    float fx = LineStart(x, align, text);
    for (const char* p = text; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n')
        {
            // Lines step by whole units, and each new line is aligned afresh from the original x.
            y += std::trunc(Height * Scale * Spacing);
            fx = LineStart(x, align, p + 1);
        }
        else if (c == '\t')
        {
            // Stops are multiples of the scaled tab width counted from coordinate 0, not from the
            // line's start. At stretch 1, fx 40 moves to 64, and 64 itself moves on to 96. A
            // stretch of 0 would divide by zero, hence the test.
            const float stop = TAB_STOP * stretch;
            if (stop > 0.0f)
                fx = (std::floor(fx / stop) + 1.0f) * stop;
        }
        else if (HGE_Sprite* glyph = Glyphs[c])
        {
            fx += Pre[c] * stretch;
            glyph->RenderEx(fx, y, Rotation, stretch, Scale);
            fx += (glyph->Width + Post[c] + Tracking) * stretch;
        }
    }
}

void HGE_Font::Printf(float x, float y, int32_t align, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_TextBuffer, sizeof s_TextBuffer, format, args);
    va_end(args);
    Render(x, y, align, s_TextBuffer);
}

void HGE_Font::PrintfBox(float x, float y, float w, float h, int32_t align, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_TextBuffer, sizeof s_TextBuffer, format, args);
    va_end(args);

    // Word by word: a word that makes its line wider than the box, and is
    // not the first of it, starts the next line in place of its blank.
    int32_t lines = 1;
    char* lineStart = s_TextBuffer;
    for (char* p = s_TextBuffer;; ++p)
    {
        char* word = p;
        while (*p && *p != ' ' && *p != '\n')
            ++p;
        const char end = *p;
        *p = 0;
        const float width = GetStringWidth(lineStart, true);
        *p = end;
        if (width > w && word != lineStart)
        {
            word[-1] = '\n';
            lineStart = word;
            ++lines;
        }
        if (!*p)
            break;
        if (*p == '\n')
        {
            lineStart = p + 1;
            ++lines;
        }
    }

    switch (align & HGE_TEXT_HORZMASK)
    {
    case HGE_TEXT_RIGHT:
        x += w;
        break;
    case HGE_TEXT_CENTER:
        x += std::trunc(w / 2.0f);
        break;
    default:
        break;
    }
    // The height left over in the box. With h 100, Height 20, three lines and both factors 1 it is
    // 40: bottom alignment moves down 40, middle 20. Text taller than the box gives a negative
    // value and starts above it.
    const float u = h - Spacing * Height * Scale * float(lines);
    switch (align & HGE_TEXT_VERTMASK)
    {
    case HGE_TEXT_BOTTOM:
        y += u;
        break;
    case HGE_TEXT_MIDDLE:
        y += std::trunc(u / 2.0f);
        break;
    default:
        break;
    }
    Render(x, y, align, s_TextBuffer);
}

void HGE_Font::SetColor(uint32_t colour)
{
    // Kept for glyphs made later by Parse; the existing ones hold their own copy and are updated
    // one by one.
    Colour = colour;
    for (HGE_Sprite* glyph : Glyphs)
        if (glyph)
            glyph->SetColor(colour);
}

void HGE_Font::SetZ(float z)
{
    Z = z;
    for (HGE_Sprite* glyph : Glyphs)
        if (glyph)
            glyph->SetZ(z);
}

void HGE_Font::SetBlendMode(int32_t blend)
{
    Blend = blend;
    for (HGE_Sprite* glyph : Glyphs)
        if (glyph)
            glyph->Quad.blend = blend;
}
