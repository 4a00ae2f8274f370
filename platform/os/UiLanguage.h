#pragma once
#include <cstdint>

namespace plat::os
{

// The user-interface language in the form the game's settings code maps
// from: a 16-bit language id whose low 10 bits are the primary language
// (0x07 German, 0x09 English, 0x0A Spanish, 0x0C French, 0x10 Italian,
// 0x15 Polish, 0x16 Portuguese ...) and whose upper 6 bits are the
// sub-language (always 1, the default one, here). Callers that want the
// primary language take the low bits.
using LanguageId = uint16_t;

constexpr uint16_t LANG_PRIMARY_ENGLISH = 0x09;
constexpr LanguageId LANGUAGE_ENGLISH_DEFAULT = (1u << 10) | LANG_PRIMARY_ENGLISH;

// The language of the locale named by the environment, as the C library
// chooses it for messages: LC_ALL, then LC_MESSAGES, then LANG (an unset or
// empty variable is skipped). "C", "POSIX", an unknown language or no
// variable at all give English.
LanguageId GetUserUiLanguage();

// The same choice from given values (null or "" for an unset variable).
LanguageId UiLanguageFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang);

// One locale name ("fr_FR.UTF-8", "de", "pt_BR@euro") to a language id;
// English for "C", "POSIX" and any language the table does not know.
LanguageId UiLanguageFromLocale(const char* locale);

inline uint16_t PrimaryLanguage(LanguageId id)
{
    return id & 0x3FF;
}

} // namespace plat::os
