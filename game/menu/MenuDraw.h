#pragma once
#include <cstdint>

#include "engine/render/Hge.h"

class CMenuControl;
struct SMenuItem;
struct SMenuPage;

// One untextured quad (blend mode 3) into the current 2D scene: at pos
// (null: 0, 0), of size (null: the kernel's width and height), in colour
// (0xAARRGGBB).
void DrawSolidRect(const float* pos, const float* size, uint32_t colour);

// A page's visible items in index order, into the current 2D scene.
void DrawPageItems(SMenuPage& page);

// The sparkle effect's particles, shared by every menu entity.
struct SSparkleParticle
{
    float life;
    float opacity;
    int32_t frame;
    float x, y;
    float scaleY;
    float growth; // vertical scale per frame
};
constexpr int32_t SPARKLE_PARTICLES = 32;
extern SSparkleParticle g_SparkleParticles[SPARKLE_PARTICLES];
extern float g_SparkleSpawnTimer;
// The draw's frame tick, 0 to 1.
extern float g_MenuFrameTick;
