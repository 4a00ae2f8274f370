#pragma once
#include "engine/kernel/MathTypes.h"

// 0xAARRGGBB, each channel truncated from c x 255.
uint32_t PackColorARGB(const SColorF& c);
void UnpackColorARGB(uint32_t argb, SColorF& out);
