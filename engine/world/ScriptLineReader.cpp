/*
 * Splits script text into lines, tokens and runs of separators, copied into buffers the caller
 * supplies. Put stores a character only while there is room and End closes the copy, but the read
 * position advances regardless, so callers step through the text by the returned distances. Apart
 * from ReadScriptLine, which is given a length, the text readers stop at a NUL and need one in
 * their input.
 */
#include "engine/world/ScriptLineReader.h"

#include "platform/os/Path.h"

#include <cstdio>

namespace VELMOR
{
namespace
{

// Appends c when there is room (one byte stays for the NUL).
void Put(char* out, size_t capacity, size_t& used, char c)
{
    if (used + 1 < capacity)
        out[used++] = c;
}

void End(char* out, size_t capacity, size_t used)
{
    // With a capacity of 0 nothing is written, not even the terminator.
    if (capacity)
        out[used < capacity ? used : capacity - 1] = '\0';
}

bool IsCollected(char c)
{
    return c == ':' || c == '=' || c == '(' || c == ')' || c == '"' || c == ',';
}

bool EndsRest(char c)
{
    return c == '\0' || c == '(' || c == ')' || c == '"' || c == ',' || c == '\r' || c == '\n';
}

} // namespace

bool IsScriptSeparator(char c)
{
    // The equals sign is absent here although SkipScriptSeparators collects it, so "a=b" reads as
    // one token.
    return c == ':' || c == '(' || c == ')' || c == '"' || c == ',' || c == ' ' || c == '\r' || c == '\n';
}

size_t ReadScriptLine(const char* text, size_t length, char* line, size_t capacity)
{
    size_t at = 0, used = 0;
    while (at < length && text[at] != '\r' && text[at] != '\n')
        Put(line, capacity, used, text[at++]);
    if (at < length)
    {
        // For "ab\r\ncd" the result is 4: two characters, the CR and its LF.
        Put(line, capacity, used, text[at++]);
        if (at < length && text[at] == '\n')
            Put(line, capacity, used, text[at++]);
    }
    End(line, capacity, used);
    return at;
}

size_t SkipScriptSeparators(const char* text, char* collected, size_t capacity)
{
    size_t at = 0, used = 0;
    for (; text[at] == ' ' || IsCollected(text[at]); ++at)
        if (text[at] != ' ')
            Put(collected, capacity, used, text[at]);
    End(collected, capacity, used);
    return at;
}

size_t ReadScriptToken(const char* text, char* token, size_t capacity, bool skipAfter)
{
    size_t at = 0, used = 0;
    while (text[at] && IsScriptSeparator(text[at]))
        ++at;
    while (text[at] && !IsScriptSeparator(text[at]))
        Put(token, capacity, used, text[at++]);
    if (skipAfter)
        while (text[at] && IsScriptSeparator(text[at]))
            ++at;
    End(token, capacity, used);
    return at;
}

size_t ReadScriptRest(const char* text, char* out, size_t capacity)
{
    size_t at = 0, used = 0;
    while (!EndsRest(text[at]))
        Put(out, capacity, used, text[at++]);
    End(out, capacity, used);
    return at;
}

bool ReadScriptFile(const char* path, std::vector<char>& text)
{
    text.clear();
    std::FILE* f = path ? plat::os::OpenFile(path, "rb") : nullptr;
    if (!f)
        return false;
    // Sized to the limit first and cut to the count fread returned, so a short file leaves no
    // trailing zero bytes.
    text.resize(PARTICLE_SCRIPT_MAX_BYTES);
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(got);
    return true;
}

} // namespace VELMOR
