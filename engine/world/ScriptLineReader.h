#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace VELMOR
{

// The particle script's line reader. Every copy goes into a buffer of the
// caller's capacity and is NUL-terminated; what does not fit is cut, but
// the returned distances always cover the whole line or token, so a cut
// never turns the rest of a line into a new statement.

// The most of a script file that is read; the text of a longer file ends there.
constexpr size_t PARTICLE_SCRIPT_MAX_BYTES = 0x20000;
// Bytes the reader keeps of one line and of one token.
constexpr size_t SCRIPT_LINE_BYTES = 1024;
constexpr size_t SCRIPT_TOKEN_BYTES = 256;

// Copies the line at text (length bytes left): up to the first CR or LF,
// that character, and one LF directly after it. Returns the line's length
// in the text, terminator included (at least 1 while length > 0).
size_t ReadScriptLine(const char* text, size_t length, char* line, size_t capacity);

// Skips spaces and collects the colons, equals signs, parentheses, double
// quotes and commas that follow (spaces between them are skipped too).
// Returns how far it went.
size_t SkipScriptSeparators(const char* text, char* collected, size_t capacity);

// Skips leading separators and copies the characters up to the next one.
// With skipAfter the separators after the token are skipped as well, so
// that the returned distance is that of the next token's start.
size_t ReadScriptToken(const char* text, char* token, size_t capacity, bool skipAfter);

// Copies the characters up to the next parenthesis, double quote, comma, CR
// or LF; spaces are part of the text. Returns how far it went.
size_t ReadScriptRest(const char* text, char* out, size_t capacity);

// The file's first PARTICLE_SCRIPT_MAX_BYTES bytes as raw bytes; false
// when it cannot be opened.
bool ReadScriptFile(const char* path, std::vector<char>& text);

// True for the separators of tokens: colon, parentheses, double quote,
// comma, space, CR and LF.
bool IsScriptSeparator(char c);

} // namespace VELMOR
