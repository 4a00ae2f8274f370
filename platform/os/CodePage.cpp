/*
 * Converts between Unicode and two single-byte code pages, and turns UTF-8 text into either.
 * Utf8ToCodePage drives the rest: DecodeUtf8 takes one code point at a time from the text and
 * UnicodeToCodePage looks up its byte. Bytes below 0x80 are the same throughout, so the tables
 * cover only the upper range.
 */
#include "platform/os/CodePage.h"

#include <cstring>

namespace plat::os
{
namespace
{
// Code points of bytes 0x80..0x9F in Windows-1252 (0 where undefined).
constexpr uint16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Code points of bytes 0xA0..0xFF in ISO 8859-2.
constexpr uint16_t LATIN2_HIGH[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164,
    0x0179, 0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170,
    0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

constexpr int POLISH_LANGUAGE = 5;
} // namespace

CodePage CodePageForLanguage(int language)
{
    return language == POLISH_LANGUAGE ? CodePage::Latin2 : CodePage::Windows1252;
}

uint32_t CodePageToUnicode(uint8_t byte, CodePage page)
{
    if (byte < 0x80)
        return byte;
    // Windows-1252 differs from Unicode only in 0x80..0x9F, while Latin2 maps that range to itself
    // and uses its table from 0xA0: 0xB1 becomes 0x0105.
    if (page == CodePage::Windows1252)
        return byte < 0xA0 ? WINDOWS_1252_HIGH[byte - 0x80] : byte;
    return byte < 0xA0 ? byte : LATIN2_HIGH[byte - 0xA0];
}

// Returns -1 when the page has no such character. The tables are searched backwards, from value to
// index: 0x0141 stands at index 3 of the Latin2 table, so its byte is 0xA3.
int UnicodeToCodePage(uint32_t codePoint, CodePage page)
{
    if (codePoint < 0x80)
        return static_cast<int>(codePoint);
    if (page == CodePage::Windows1252)
    {
        if (codePoint >= 0xA0 && codePoint <= 0xFF)
            return static_cast<int>(codePoint);
        for (int i = 0; i < 32; ++i)
            if (WINDOWS_1252_HIGH[i] != 0 && WINDOWS_1252_HIGH[i] == codePoint)
                return 0x80 + i;
        return -1;
    }
    for (int i = 0; i < 96; ++i)
        if (LATIN2_HIGH[i] == codePoint)
            return 0xA0 + i;
    return -1;
}

// Returns the bytes used, at least 1 even for malformed input, so a caller's loop moves on. It
// reads the first byte unchecked, so length must not be 0.
size_t DecodeUtf8(const char* text, size_t length, uint32_t* codePoint)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    const uint8_t lead = bytes[0];
    *codePoint = 0xFFFD;
    size_t count = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80)
    {
        *codePoint = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0)
    {
        count = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        count = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        count = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    }
    else
        return 1;
    if (count > length)
        return 1;
    for (size_t i = 1; i < count; ++i)
    {
        // Stops before the byte that broke the sequence, so it is read again as a new start: in C3
        // 41 the letter A survives.
        if ((bytes[i] & 0xC0) != 0x80)
            return i;
        // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are malformed.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return count;
    *codePoint = value;
    return count;
}

// The terminator is written in any case, so outSize must be at least 1; text that does not fit is
// cut.
size_t Utf8ToCodePage(const char* text, char* out, size_t outSize, CodePage page)
{
    size_t written = 0;
    size_t length = text ? std::strlen(text) : 0;
    size_t pos = 0;
    while (pos < length && written + 1 < outSize)
    {
        uint32_t codePoint = 0;
        pos += DecodeUtf8(text + pos, length - pos, &codePoint);
        const int byte = UnicodeToCodePage(codePoint, page);
        // Characters the page lacks are left out, not replaced, and so are malformed sequences,
        // since 0xFFFD is in neither table.
        if (byte > 0)
            out[written++] = static_cast<char>(byte);
    }
    out[written] = '\0';
    return written;
}

} // namespace plat::os
