#pragma once
#include "game/data/StringTable.h"

// Static text records that pages fill and point their items at; each starts
// with no text and line spacing 1.0.
extern SStringEntry g_InfoLineTexts[8];
extern SStringEntry g_GarageListTexts[16];
extern SStringEntry g_GarageSpecTexts[7];
extern SStringEntry g_GarageInfoTexts[13];
