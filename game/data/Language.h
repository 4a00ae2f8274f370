#pragma once
#include <cstdint>

// The languages of the game's texts, by the index that "config.ini" stores.
constexpr int32_t LANGUAGE_COUNT = 7;
// Polish: its texts and fonts are in ISO 8859-2, every other language in
// Windows-1252.
constexpr int32_t LANGUAGE_POLISH = 5;

// The two-letter code of a language ("EN", "DE", "FR", "ES", "IT", "PL",
// "PT"): the text folder's name and the suffix of the catalogue's localised
// keys. An index outside the table (a hand-edited settings file) reads as
// English rather than past the table.
const char* GetLanguageCode(int32_t languageIndex);
