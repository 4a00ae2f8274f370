/*
 * Turns Box2D's debug shapes into engine debug lines. Polygons, circles and segments are cut into
 * straight edges that all pass through Line, which drops them when there is no view. A shape's
 * colour is packed once, before its edges are drawn.
 */
#include <cmath>

#include "engine/render/RenderView.h"
#include "game/race/GameControl.h"

vmrDebugDraw2D::vmrDebugDraw2D(VELMOR::CRenderView* view, uint32_t flags) : View(view)
{
    SetFlags(flags);
}

uint32_t vmrDebugDraw2D::PackColor(const b2Color& color)
{
    // Each channel is scaled to 0..255 and truncated: (1, 0.5, 0) gives 0xFFFF7F00. Components
    // must lie in 0..1, since a larger one would spill into the channel above.
    return COLOR_ALPHA | uint32_t(color.r * 255.0f) << 16 | uint32_t(color.g * 255.0f) << 8 |
           uint32_t(color.b * 255.0f);
}

void vmrDebugDraw2D::Line(const b2Vec2& a, const b2Vec2& b, float height, uint32_t color)
{
    if (!View)
        return;
    // The physics plane's y is the world's z.
    const float from[3] = {a.x, height, a.y};
    const float to[3] = {b.x, height, b.y};
    VELMOR::AddDebugLine(*View, from, to, color, 1.0f);
}

void vmrDebugDraw2D::DrawPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    const uint32_t packed = PackColor(color);
    // The modulo closes the outline: with 4 vertices the last edge joins 3 to 0.
    for (int32 i = 0; i < vertexCount; ++i)
        Line(vertices[i], vertices[(i + 1) % vertexCount], 0.0f, packed);
}

void vmrDebugDraw2D::DrawSolidPolygon(const b2Vec2* vertices, int32 vertexCount, const b2Color& color)
{
    DrawPolygon(vertices, vertexCount, color);
}

void vmrDebugDraw2D::Circle(const b2Vec2& center, float radius, float height, const b2Color& color)
{
    const uint32_t packed = PackColor(color);
    const float step = 2.0f * b2_pi / float(CIRCLE_SEGMENTS);
    b2Vec2 previous(center.x + radius, center.y);
    // Sixteen steps of 22.5 degrees; the last one, let in by <=, returns to the start and closes
    // the ring.
    for (int32_t i = 1; i <= CIRCLE_SEGMENTS; ++i)
    {
        const b2Vec2 next(center.x + radius * std::cos(step * float(i)),
                          center.y + radius * std::sin(step * float(i)));
        Line(previous, next, height, packed);
        previous = next;
    }
}

void vmrDebugDraw2D::DrawCircle(const b2Vec2& center, float radius, const b2Color& color)
{
    Circle(center, radius, 0.0f, color);
}

void vmrDebugDraw2D::DrawSolidCircle(const b2Vec2& center, float radius, const b2Vec2&, const b2Color& color)
{
    Circle(center, radius, SOLID_CIRCLE_HEIGHT, color);
}

void vmrDebugDraw2D::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& color)
{
    Line(p1, p2, 0.0f, PackColor(color));
}
