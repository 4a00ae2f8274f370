/*
 * Keeps the buffers behind the menus' changing texts and writes money amounts in three layouts.
 * InitMenuTextEntries ties the buffers to their entries; after that, rewriting a buffer is enough
 * to change the text, as SetMoneyText does. The two wider layouts take FormatMoney's result apart
 * and reassemble it, so grouping and the minus are handled in one place.
 */
#include "game/menu/MenuTexts.h"

#include "engine/kernel/HashName.h"
#include "engine/kernel/Kernel.h"
#include "game/data/GameData.h"
#include "game/data/InterfaceFonts.h"

#include <cstdio>
#include <cstring>

SStringEntry g_MoneyText;
SStringEntry g_PreviousMoneyText;
SStringEntry g_ArcadeInfoTexts[6];
SStringEntry g_GarageTitleText;

namespace
{

char s_MoneyBuffer[MONEY_TEXT_SIZE];
char s_PreviousMoneyBuffer[MONEY_TEXT_SIZE];
char s_ArcadeInfoBuffers[3][ARCADE_INFO_SIZE];
char s_ArcadeInfoShortBuffer[ARCADE_INFO_SHORT_SIZE];
char s_ArcadeInfoMediumBuffer[ARCADE_INFO_MEDIUM_SIZE];
char s_GarageSpecBuffers[7][GARAGE_SPEC_SIZE];
char s_GarageInfoBuffers[13][GARAGE_INFO_SIZE];

// Leaves Text alone, so a second run for reloaded fonts keeps the texts that were set on entries
// without a buffer.
void Style(SStringEntry& entry, EInterfaceFont font, int32_t alignment, float scale)
{
    entry.Font = g_InterfaceFonts[font];
    entry.Alignment = alignment;
    entry.Scale = scale;
    entry.Factor = 1.0f;
}

void Style(SStringEntry& entry, EInterfaceFont font, int32_t alignment, float scale, char* buffer)
{
    Style(entry, font, alignment, scale);
    entry.Text = buffer;
}

} // namespace

void InitMenuTextEntries()
{
    Style(g_MoneyText, FONT_PROXIMABOLD, 0, 0.9f, s_MoneyBuffer);
    Style(g_PreviousMoneyText, FONT_PROXIMABOLD, 0, 0.9f, s_PreviousMoneyBuffer);
    for (int i = 0; i < 3; ++i)
        Style(g_ArcadeInfoTexts[i], FONT_PROXIMATHIN, 1, 0.5f, s_ArcadeInfoBuffers[i]);
    Style(g_ArcadeInfoTexts[3], FONT_PROXIMATHIN, 2, 0.9f);
    Style(g_ArcadeInfoTexts[4], FONT_PROXIMATHIN, 2, 0.5f, s_ArcadeInfoShortBuffer);
    Style(g_ArcadeInfoTexts[5], FONT_PROXIMATHIN, 2, 0.45f, s_ArcadeInfoMediumBuffer);
    Style(g_GarageTitleText, FONT_PROXIMATHIN, 1, 0.75f);
    // Unlike the other entries without a buffer, this one loses its text on each run until it is
    // set again.
    g_GarageTitleText.Text = nullptr;
    for (SStringEntry& e : g_InfoLineTexts)
        Style(e, FONT_PROXIMATHIN, 0, 0.65f);
    for (SStringEntry& e : g_GarageListTexts)
        Style(e, FONT_PROXIMATHIN, 0, 0.5f);
    for (int i = 0; i < 7; ++i)
    {
        Style(g_GarageSpecTexts[i], i == 0 ? FONT_PROXIMABOLD : FONT_PROXIMATHIN, 0, 0.65f,
              s_GarageSpecBuffers[i]);
        // Only the spec lines are emptied; the other buffers keep their contents through a second
        // run.
        s_GarageSpecBuffers[i][0] = 0;
    }
    for (int i = 0; i < 13; ++i)
        Style(g_GarageInfoTexts[i], FONT_PROXIMATHIN, 1, 0.55f, s_GarageInfoBuffers[i]);
}

int FormatMoney(char* out, size_t size, int64_t amount)
{
    // The magnitude as unsigned, so that the most negative amount has one too.
    const uint64_t magnitude = amount < 0 ? 0 - uint64_t(amount) : uint64_t(amount);
    // The longest amount has 19 digits and 6 points, which with minus, money sign and terminator
    // makes 28 bytes.
    char groups[32];
    int length = 0;
    uint64_t rest = magnitude;
    // Groups of three from the right, points between them.
    char digits[32];
    int n = 0;
    // Runs at least once, so that zero still gives a digit.
    do
    {
        // A full group fills four places, three digits and a point: for 1234567 the points land at
        // places 3 and 7, giving "765.432.1" before the reversal.
        if (n > 0 && n % 4 == 3)
            digits[n++] = '.';
        digits[n++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (amount < 0)
        groups[length++] = '-';
    groups[length++] = MONEY_SIGN;
    while (n > 0)
        groups[length++] = digits[--n];
    groups[length] = 0;
    return out && size ? std::snprintf(out, size, "%s", groups) : length;
}

namespace
{

// The amount as FormatMoney writes it, split at the money sign: the minus
// (empty or "-") and the grouped digits.
struct SMoneyParts
{
    char money[32];
    int minus;
    const char* digits;
    explicit SMoneyParts(int64_t amount)
    {
        FormatMoney(money, sizeof money, amount);
        // FormatMoney puts the sign into every result, so the search cannot come back null.
        const char* sign = std::strchr(money, MONEY_SIGN);
        minus = int(sign - money); // 0 or 1
        digits = sign + 1;
    }
};

} // namespace

int FormatMoneyDisplay(char* out, size_t size, int64_t amount)
{
    const SMoneyParts m(amount);
    // The precision prints the minus or nothing, as the money sign follows it directly in the
    // buffer.
    return std::snprintf(out, out ? size : 0, "   %.*s%c    %s", m.minus, m.money, MONEY_SIGN, m.digits);
}

int FormatMoneySignAfter(char* out, size_t size, int64_t amount)
{
    const SMoneyParts m(amount);
    return std::snprintf(out, out ? size : 0, "%.*s%s %c", m.minus, m.money, m.digits, MONEY_SIGN);
}

void SetMoneyText(int64_t amount)
{
    FormatMoneyDisplay(s_MoneyBuffer, sizeof s_MoneyBuffer, amount);
}

CGameData* FindMenuGameData()
{
    // The cast also gives null when the key holds an entity of another type.
    return dynamic_cast<CGameData*>(GetKernel()->FindEntity(ENTITY_KEY_GAMEDATA));
}

SStringEntry* FindMenuText(const char* id)
{
    return g_StringTable.FindAs<SStringEntry>(HashName(id));
}
