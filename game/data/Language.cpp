/*
 * Maps a language index to its two-letter code, falling back to the first entry.
 */
#include "game/data/Language.h"

namespace
{
const char* const LANGUAGE_CODES[LANGUAGE_COUNT] = {"EN", "DE", "FR", "ES", "IT", "PL", "PT"};
}

const char* GetLanguageCode(int32_t languageIndex)
{
    if (languageIndex < 0 || languageIndex >= LANGUAGE_COUNT)
        return LANGUAGE_CODES[0];
    return LANGUAGE_CODES[languageIndex];
}
