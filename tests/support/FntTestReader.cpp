/*
 * Takes the text apart into lines, demands the header as the first of them, then sorts each later
 * line by its prefix into the bitmap name or a glyph. A line that fits neither or does not parse
 * is skipped, so one bad glyph leaves Valid and the other glyphs as they are.
 */
#include "support/FntTestReader.h"

#include <cstdio>
#include <cstdlib>

namespace zvtest
{
namespace
{
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size())
    {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(i, end - i));
        // Skipping the whole run drops blank lines; only text that opens with a line end yields an
        // empty entry, which then fails the header check.
        i = text.find_first_not_of("\r\n", end);
        if (i == std::string::npos)
            break;
    }
    return lines;
}

// The text after the equals sign and any blanks, or npos.
size_t ValueStart(const std::string& line)
{
    const size_t eq = line.find('=');
    return eq == std::string::npos ? eq : line.find_first_not_of(' ', eq + 1);
}
} // namespace

SFntRead ReadFntForTest(const std::string& text)
{
    SFntRead font;
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines[0] != "[HGEFONT]")
        return font;
    font.Valid = true;
    for (size_t n = 1; n < lines.size(); ++n)
    {
        const std::string& line = lines[n];
        const size_t v = ValueStart(line);
        if (v == std::string::npos)
            continue;
        if (line.rfind("Bitmap", 0) == 0)
        {
            // With no blank after the name, npos - v still exceeds what is left, so substr runs to
            // the end.
            font.Bitmap = line.substr(v, line.find(' ', v) - v);
            continue;
        }
        if (line.rfind("Char", 0) != 0)
            continue;
        SFntReadGlyph g;
        const char* rest = nullptr;
        // Read by position, so a quote or comma can itself be the character.
        if (line[v] == '"' && v + 2 < line.size() && line[v + 2] == '"')
        {
            g.Code = uint8_t(line[v + 1]);
            rest = line.c_str() + v + 3;
        }
        else
        {
            char* end = nullptr;
            g.Code = uint32_t(std::strtoul(line.c_str() + v, &end, 16));
            rest = end;
        }
        if (std::sscanf(rest, " , %d , %d , %d , %d , %d , %d", &g.X, &g.Y, &g.W, &g.H, &g.A, &g.C) != 6)
            continue;
        if (g.Code <= 0xFF)
            font.Glyphs.push_back(g);
    }
    return font;
}

} // namespace zvtest
