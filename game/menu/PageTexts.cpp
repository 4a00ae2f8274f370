#include "game/menu/PageTexts.h"

namespace
{

// Records of a static array start with no text and line spacing 1.0.
template <int N> struct SStaticTexts
{
    SStaticTexts(SStringEntry (&entries)[N])
    {
        for (SStringEntry& entry : entries)
            entry = SStringEntry{nullptr, nullptr, 0, 0.0f, 1.0f};
    }
};

} // namespace

SStringEntry g_InfoLineTexts[8];
SStringEntry g_GarageListTexts[16];
SStringEntry g_GarageSpecTexts[7];
SStringEntry g_GarageInfoTexts[13];

namespace
{
const SStaticTexts<8> g_InfoLineInit(g_InfoLineTexts);
const SStaticTexts<16> g_GarageListInit(g_GarageListTexts);
const SStaticTexts<7> g_GarageSpecInit(g_GarageSpecTexts);
const SStaticTexts<13> g_GarageInfoInit(g_GarageInfoTexts);
} // namespace
