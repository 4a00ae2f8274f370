#pragma once
#include <cstddef>
#include <cstdint>

namespace plat::os
{

// The game's one-byte text: Windows-1252, except Polish, whose texts and
// fonts are ISO 8859-2. Text from Linux arrives as UTF-8 and is converted
// where it enters.
enum class CodePage : uint8_t
{
    Windows1252,
    Latin2,
};

// The code page of a UI language (5 is Polish).
CodePage CodePageForLanguage(int language);

// The byte that holds a Unicode code point in the code page, or -1 when the
// code page cannot hold it. Code points below 0x80 map to themselves.
int UnicodeToCodePage(uint32_t codePoint, CodePage page);

// The Unicode code point a byte of the code page stands for (0 for the few
// bytes Windows-1252 leaves undefined; ISO 8859-2's 0x80..0x9F are controls).
uint32_t CodePageToUnicode(uint8_t byte, CodePage page);

// Decodes one UTF-8 sequence from text (length bytes available, at least 1).
// Returns the bytes used (at least 1); a malformed sequence yields 0xFFFD.
size_t DecodeUtf8(const char* text, size_t length, uint32_t* codePoint);

// Converts NUL-terminated UTF-8 into the code page, dropping what it cannot
// hold, always terminating out (outSize at least 1). Returns the bytes written.
size_t Utf8ToCodePage(const char* text, char* out, size_t outSize, CodePage page);

} // namespace plat::os
