/*
 * Derives a 16-bit language id from the locale variables. The first variable that is set goes to
 * UiLanguageFromLocale, which cuts out the two-letter code and looks it up in a fixed table;
 * whatever fails on the way ends as default English.
 */
#include "platform/os/UiLanguage.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace plat::os
{

namespace
{

struct SLanguageCode
{
    const char* Code; // ISO 639-1, lower case
    uint16_t Primary; // primary language id
};

// Several codes may share an id, as nb, no and nn do; the first entry with a matching code is
// used.
constexpr SLanguageCode LANGUAGE_CODES[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

constexpr uint16_t SUBLANG_DEFAULT = 1;

bool IsSet(const char* value)
{
    return value && *value;
}

} // namespace

LanguageId UiLanguageFromLocale(const char* locale)
{
    if (!IsSet(locale))
        return LANGUAGE_ENGLISH_DEFAULT;
    // The language is the part before '_', '.', '@' or '-'.
    char code[4] = {};
    size_t n = 0;
    // Reading up to three characters lets a longer code show itself as n == 3 and be refused, not
    // cut to two.
    for (; locale[n] && n < 3; ++n)
    {
        const char c = locale[n];
        if (c == '_' || c == '.' || c == '@' || c == '-')
            break;
        code[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const char next = locale[n];
    const bool ended = next == 0 || next == '_' || next == '.' || next == '@' || next == '-';
    if (n != 2 || !ended)
        return LANGUAGE_ENGLISH_DEFAULT; // "C", "POSIX", three-letter codes
    // "fr_FR.UTF-8" leaves "fr", which gives (1 << 10) | 0x0C = 0x40C.
    for (const SLanguageCode& entry : LANGUAGE_CODES)
        if (std::strcmp(entry.Code, code) == 0)
            return static_cast<LanguageId>((SUBLANG_DEFAULT << 10) | entry.Primary);
    return LANGUAGE_ENGLISH_DEFAULT;
}

LanguageId UiLanguageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang)
{
    // The first set variable decides even if its language is unknown: LC_ALL "C" with LANG "de"
    // gives English.
    if (IsSet(lcAll))
        return UiLanguageFromLocale(lcAll);
    if (IsSet(lcMessages))
        return UiLanguageFromLocale(lcMessages);
    return UiLanguageFromLocale(lang);
}

LanguageId GetUserUiLanguage()
{
    return UiLanguageFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

} // namespace plat::os
