#pragma once
#include "game/data/StringTable.h"
#include "game/menu/PageTexts.h"

#include <cstddef>
#include <cstdint>

// The menus' own text entries, beside the text table's: the pages fill their
// buffers (or point them at texts of their own) and InitMenuTextEntries
// gives them their fonts, alignments and scales.
extern SStringEntry g_MoneyText;         // the player's money, 32 bytes
extern SStringEntry g_PreviousMoneyText; // the money before the last payment, 32 bytes
extern SStringEntry g_ArcadeInfoTexts[6];
extern SStringEntry g_GarageTitleText; // set by the garage page

constexpr size_t MONEY_TEXT_SIZE = 32;
constexpr size_t ARCADE_INFO_SIZE = 128;       // entries 0 to 2
constexpr size_t ARCADE_INFO_SHORT_SIZE = 16;  // entry 4
constexpr size_t ARCADE_INFO_MEDIUM_SIZE = 64; // entry 5
constexpr size_t GARAGE_SPEC_SIZE = 64;
constexpr size_t GARAGE_INFO_SIZE = 32;

// Sets the font, alignment, scale and factor of every entry above and
// points the buffered ones at their buffers; empties the garage's spec
// texts. Run again after the language fonts are reloaded: entries hold font
// pointers.
void InitMenuTextEntries();

// The money sign of the game's fonts.
constexpr char MONEY_SIGN = char(0x80);

// Money as every page shows it: the money sign, then the amount with its
// thousands separated by points ("1.234.567"); a negative amount gets one
// minus before the sign. Always terminated, cut to the buffer; returns the
// length it wanted, as snprintf does.
int FormatMoney(char* out, size_t size, int64_t amount);

// The money display as the pages and the payment box show it: three blanks,
// the money sign, four blanks and the amount ("   \x80    12.500"); a
// negative amount keeps its minus before the sign. Same return as above.
int FormatMoneyDisplay(char* out, size_t size, int64_t amount);
// A price in a list row: the amount, a blank and the money sign
// ("25.000 \x80"); a negative amount starts with its minus. Same return.
int FormatMoneySignAfter(char* out, size_t size, int64_t amount);
// Rewrites g_MoneyText's buffer with the display form of the amount.
void SetMoneyText(int64_t amount);

class CGameData;
// The game data under its kernel key (null before it is registered), and a
// text-table entry by id (null when the table has none).
CGameData* FindMenuGameData();
SStringEntry* FindMenuText(const char* id);
