#pragma once
#include <cstdint>

#include "engine/kernel/SortedMap.h"

class HGE_Font;
struct lua_State;

// A text and how it is drawn. The text table's entries own their text;
// pages that format texts themselves use the same record over their own
// buffers.
struct SStringEntry
{
    char* Text;        // one-byte code-page text (Windows-1252; ISO 8859-2 for Polish)
    HGE_Font* Font;    // one of g_InterfaceFonts, not owned; null when no fonts are loaded
    int32_t Alignment; // 2 when the script gives none
    float Scale;
    float Factor; // 1.0 for every entry of the table
};

// HashName(text id) -> SStringEntry, filled by "strings.def" of the current
// language. The first definition of an id wins.
extern CSortedMap g_StringTable;

// Script function DefineString(text, scale, font name, alignment), all but
// the text optional; the id is the script's global StringID. Returns nothing
// to the script.
int DefineString(lua_State* L);

// Binds DefineString in the script host's function table.
void RegisterStringFunctions();

// Empties the table, reloads the language fonts (InterfaceFonts.h) and runs
// PATH_TEXT\<code>\strings.def with the program's script functions. False
// when that file cannot be read (the table stays empty).
bool LoadStringTable(int32_t languageIndex);

// Deletes every entry with its text and empties the table.
void FreeStringTable();
