/*
 * Builds and draws the marks that sliding wheels leave, as textured triangle strips. Each
 * simulation step UpdateSkidTrail smooths a wheel's slip, finds or starts a strip for it and hands
 * the position to AddSkidPoint, which writes vertex pairs into the strip's chain of segments.
 * Strips and segments come from fixed pools in CSkidMarks and are recycled through their InUse
 * flags; a strip's Generation tells a trail that its strip was restarted for someone else.
 * DrawSkidMarks renders one layer and counts what it visits, and UpdateSkidMarks uses those counts
 * to decide when old strips should fade.
 */
#include "engine/world/SkidMarks.h"

#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>

namespace VELMOR
{
namespace
{
constexpr int32_t SKID_VERTEX_SHADER = 10;
constexpr int32_t SKID_PIXEL_SHADER = 11;
constexpr int32_t SKID_VERTEX_FORMAT = 4;
constexpr uint32_t PRIMITIVE_TRIANGLE_STRIP = 1;
// Compared with squared distances, as is the jump limit below, so no root is needed for the test.
constexpr float TENTATIVE_RANGE2 = 0.04f; // closer than 0.2: not committed
constexpr float JUMP_RANGE2 = 1.0f;

float Dot3(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Cross3(float* out, const float* a, const float* b)
{
    // The results go through locals so that out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x, out[1] = y, out[2] = z;
}

void Copy3(float* out, const float* a)
{
    out[0] = a[0], out[1] = a[1], out[2] = a[2];
}

void Scale3(float* v, float k)
{
    v[0] *= k, v[1] *= k, v[2] *= k;
}

// The half-width vector across the strip for a travel direction: the side
// (direction x up) kept on the strip's side, times the half width and the
// foreshortening of the reference direction.
void SideOffset(SSkidStrip* strip, const float* reference, const float* up, float width, float* h)
{
    // The width shrinks as the travel direction turns away from the reference, but not below 0.4
    // of it: a width of 0.2 gives an offset of 0.1 when they are parallel and 0.04 when they are
    // at right angles.
    const float c = std::max(std::fabs(Dot3(reference, strip->Direction)), 0.4f);
    float s[3];
    Cross3(s, strip->Direction, up);
    const float s2 = Dot3(s, s);
    // When the direction is nearly parallel to up, or still zero, the cross product has no usable
    // length and is left unscaled to avoid dividing by almost nothing.
    if (s2 > 0.00001f)
        Scale3(s, 1.0f / std::sqrt(s2));
    // Without this flip a wheel that reverses its direction would swap left and right, and the
    // strip would cross over itself.
    if (Dot3(s, strip->Side) < 0.0f)
        Scale3(s, -1.0f);
    Copy3(strip->Side, s);
    Copy3(h, s);
    Scale3(h, width * 0.5f * c);
}

void GrowBounds(SSkidSegment* segment, const SSkidVertex& v)
{
    const float p[3] = {v.X, v.Y, v.Z};
    for (int k = 0; k < 3; ++k)
    {
        segment->BoundsMin[k] = std::min(segment->BoundsMin[k], p[k]);
        segment->BoundsMax[k] = std::max(segment->BoundsMax[k], p[k]);
    }
}

void WriteVertex(SSkidVertex& v, const float* p, float u, float texV, uint32_t colour, uint8_t packed)
{
    v.X = p[0], v.Y = p[1], v.Z = p[2];
    v.U = u, v.V = texV;
    // The packed alpha and shade replace the colour's top byte: packed 0x7C with colour 0xFF102030
    // gives 0x7C102030.
    v.Colour = (uint32_t(packed) << 24) | (colour & 0xFFFFFFu);
}

// Returns the strip and its whole segment chain to the pools. Generation is left alone, so a trail
// still holding the strip sees InUse at 0 and may restart it, unless another trail has started it
// first.
void FreeSkidStrip(SSkidStrip* strip)
{
    strip->InUse = 0;
    strip->TentativeValid = 0;
    for (SSkidSegment* s = strip->FirstSegment; s; s = s->Next)
        s->InUse = 0;
    strip->FirstSegment = strip->CurrentSegment = nullptr;
}

// Takes a reset segment into the strip's chain with the strip's layer.
void TakeSegment(SSkidStrip* strip, SSkidSegment* segment)
{
    // The reset clears InUse and Layer, so it has to come before they are set.
    ResetSkidSegment(segment);
    segment->Strip = strip;
    segment->InUse = 1;
    segment->Layer = strip->Layer;
}

uint8_t PackPoint(float alpha, float alphaFactor, float shade)
{
    // Alpha 200 with factor 1 keeps its high four bits, 12; shade 0.5 becomes 7. The result is
    // 0x7C. The clamps keep each part within its four bits.
    const uint32_t a = uint32_t(std::clamp(alpha * alphaFactor, 0.0f, 255.0f));
    const uint32_t s = uint32_t(std::clamp(shade * 15.0f, 0.0f, 15.0f));
    return uint8_t(((a >> 4) & 0xF) | (s << 4));
}
} // namespace

SSkidSegment::SSkidSegment()
    : Points(new SSkidPoint[SKID_POINT_ROOM]()), Vertices(new SSkidVertex[SKID_VERTEX_PAIRS * 2]())
{
}

SSkidSegment::~SSkidSegment()
{
    delete[] Points;
    delete[] Vertices;
}

CSkidMarks::CSkidMarks()
    : Strips(new SSkidStrip[SKID_STRIPS_ALLOCATED]()), Segments(new SSkidSegment[SKID_SEGMENTS_ALLOCATED])
{
}

CSkidMarks::~CSkidMarks()
{
    ReleaseSkidTextures(this);
    delete[] Strips;
    delete[] Segments;
}

// Creates the manager on first use. The renderer and library are copied again on each call, so the
// manager follows the world if those pointers change.
CSkidMarks* GetSkidMarks(CWorld* world)
{
    if (!world)
        return nullptr;
    if (!world->SkidMarks)
        world->SkidMarks = new CSkidMarks();
    world->SkidMarks->Renderer = world->Renderer;
    world->SkidMarks->Library = world->Library;
    return world->SkidMarks;
}

void SetSkidTexture(CSkidMarks* manager, const char* folder, const char* name, uint32_t slot)
{
    // A filled slot is left as it is; ReleaseSkidTextures has to empty it before another texture
    // can go in.
    if (!manager || slot >= SKID_TEXTURE_SLOTS || manager->Textures[slot] || !manager->Library || !name)
        return;
    STextureRecord* record = FindOrAddLibraryName(manager->Library, name, nullptr, false);
    manager->Textures[slot] = record;
    if (record && manager->Renderer)
        manager->Renderer->LoadTexture(folder, record, nullptr, 0, nullptr, false, -1);
}

void ReleaseSkidTextures(CSkidMarks* manager)
{
    if (!manager)
        return;
    for (STextureRecord*& record : manager->Textures)
    {
        // The record is given back through the manager's library, so that library must still exist
        // here, also when the destructor makes the call.
        if (record && manager->Library)
            ReleaseLibraryName(record, manager->Library);
        record = nullptr;
    }
}

// Only finds a segment and does not reserve it: the caller must pass it to TakeSegment before
// searching again, or the same one is returned. Null means the pool is exhausted.
SSkidSegment* FindFreeSkidSegment(CSkidMarks* manager)
{
    for (uint32_t i = 0; i < SKID_SEGMENT_COUNT; ++i)
        if (!manager->Segments[i].InUse)
            return &manager->Segments[i];
    return nullptr;
}

void ResetSkidSegment(SSkidSegment* segment)
{
    for (int k = 0; k < 3; ++k)
    {
        // The bounds start inside out, so the first vertex given to GrowBounds sets both ends.
        segment->BoundsMin[k] = 1000000.0f;
        segment->BoundsMax[k] = -1000000.0f;
    }
    segment->Next = nullptr;
    // Old points and vertices stay in their arrays; the zero count is what keeps them from being
    // used.
    segment->PointCount = 0;
    segment->InUse = 0;
    segment->Layer = 0;
}

// Returns the first strip not in use. If there is none, it frees the strip with the smallest Time
// and hands that out. The result is not in use yet; StartSkidStrip must follow.
SSkidStrip* AllocateSkidStrip(CSkidMarks* manager)
{
    SSkidStrip* oldest = &manager->Strips[0];
    for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
    {
        SSkidStrip* strip = &manager->Strips[i];
        if (strip->Time < oldest->Time)
            oldest = strip;
        if (!strip->InUse)
        {
            strip->Owner = manager;
            return strip;
        }
    }
    FreeSkidStrip(oldest);
    // The raised count makes the trail that held this strip drop it at its next step instead of
    // drawing into the new owner's mark.
    ++oldest->Generation;
    oldest->Owner = manager;
    return oldest;
}

// Begins an empty mark in the strip, keeping its first segment if it has one. The strip's Layer
// must be set beforehand because TakeSegment copies it into the segment.
void StartSkidStrip(SSkidStrip* strip)
{
    CSkidMarks* manager = strip->Owner;
    if (!strip->FirstSegment)
    {
        strip->FirstSegment = manager ? FindFreeSkidSegment(manager) : nullptr;
        // With no free segment the strip stays out of use, and AddSkidPoint then ignores points
        // for it because CurrentSegment is null.
        if (!strip->FirstSegment)
            return;
    }
    else
    {
        // The rest of the chain is released before TakeSegment clears the first segment's Next,
        // which is the only way to reach it.
        for (SSkidSegment* s = strip->FirstSegment->Next; s; s = s->Next)
            s->InUse = 0;
    }
    strip->Fade = 1.0f;
    strip->CurrentSegment = strip->FirstSegment;
    strip->TextureV = 0.0f;
    strip->InUse = 1;
    strip->Fading = 0;
    strip->TentativeValid = 0;
    strip->PointState = 0;
    strip->HasLastPoint = 0;
    ++strip->Generation;
    TakeSegment(strip, strip->FirstSegment);
    strip->Time = manager ? manager->Time : 0;
}

// Adds one wheel position to the strip. A point far enough from the last one is committed with its
// vertex pair; a nearer one only moves the tentative end, which DrawSkidStrip appends. The first
// point has no direction yet, so its pair is written when the second arrives.
void AddSkidPoint(SSkidStrip* strip, const float* pos, const float* reference, const float* up, float alpha,
                  float width, float shade, uint32_t colour, float alphaFactor)
{
    SSkidSegment* segment = strip->CurrentSegment;
    // A segment stays full and current when no successor was free, so the mark stops growing here
    // until the trail drops or restarts the strip.
    if (!segment || segment->PointCount >= SKID_POINTS_PER_SEGMENT)
        return;
    const float uLeft = strip->TextureHalf ? 0.5f : 0.0f;
    const float uRight = strip->TextureHalf ? 0.0f : 0.5f;
    // Points are lifted 0.15 along up, and LastPoint stores the lifted position, so distances are
    // taken between lifted points.
    float p[3] = {pos[0] + 0.15f * up[0], pos[1] + 0.15f * up[1], pos[2] + 0.15f * up[2]};
    strip->TentativeValid = 0;
    const uint32_t n = segment->PointCount;
    float d[3] = {p[0] - strip->LastPoint[0], p[1] - strip->LastPoint[1], p[2] - strip->LastPoint[2]};
    const float d2 = Dot3(d, d);
    float h[3];
    if (n > 0 && d2 < TENTATIVE_RANGE2)
    {
        // Too close to commit: only the strip's end follows the wheel.
        if (d2 > 0.0001f)
        {
            Copy3(strip->Direction, d);
            Scale3(strip->Direction, 1.0f / std::sqrt(d2));
        }
        SideOffset(strip, reference, up, width, h);
        Copy3(strip->TentativePoint, p);
        for (int k = 0; k < 3; ++k)
        {
            strip->TentativeLeft[k] = p[k] + h[k];
            strip->TentativeRight[k] = p[k] - h[k];
        }
        strip->TentativeValid = 1;
        return;
    }
    SSkidPoint& point = segment->Points[n];
    Copy3(point.Position, p);
    point.Width = width;
    point.Packed = PackPoint(alpha, alphaFactor, shade);
    SSkidVertex* pair = &segment->Vertices[n * 2];
    if (strip->PointState == 0)
    {
        strip->PointState = 1;
        // These are placeholders; the second point overwrites them with real edges before they are
        // blended.
        Copy3(strip->LastLeft, p);
        Copy3(strip->LastRight, p);
    }
    else
    {
        const float length = std::sqrt(d2);
        if (length != 0.0f)
        {
            Copy3(strip->Direction, d);
            Scale3(strip->Direction, 1.0f / length);
        }
        SideOffset(strip, reference, up, width, h);
        float left[3], right[3];
        if (strip->PointState == 1)
        {
            // The second point: the first pair lies across the first point.
            strip->PointState = 2;
            for (int k = 0; k < 3; ++k)
            {
                left[k] = strip->LastPoint[k] + h[k];
                right[k] = strip->LastPoint[k] - h[k];
                strip->LastLeft[k] = p[k] + h[k];
                strip->LastRight[k] = p[k] - h[k];
            }
            SSkidVertex* first = &segment->Vertices[(n - 1) * 2];
            const uint8_t a0 = segment->Points[n - 1].Packed;
            WriteVertex(first[0], left, uLeft, strip->TextureV, colour, a0);
            WriteVertex(first[1], right, uRight, strip->TextureV, colour, a0);
            GrowBounds(segment, first[0]);
            GrowBounds(segment, first[1]);
        }
        // The edges follow the points smoothed by one half.
        for (int k = 0; k < 3; ++k)
        {
            // For the second point LastLeft was just set to p + h, so the blend returns that edge
            // unchanged; smoothing takes effect from the third point.
            left[k] = 0.5f * (p[k] + h[k]) + 0.5f * strip->LastLeft[k];
            right[k] = 0.5f * (p[k] - h[k]) + 0.5f * strip->LastRight[k];
        }
        // The texture coordinate grows with the distance travelled, so the pattern keeps its scale
        // however far apart the points lie.
        strip->TextureV += length;
        WriteVertex(pair[0], left, uLeft, strip->TextureV, colour, point.Packed);
        WriteVertex(pair[1], right, uRight, strip->TextureV, colour, point.Packed);
        GrowBounds(segment, pair[0]);
        GrowBounds(segment, pair[1]);
        Copy3(strip->LastLeft, left);
        Copy3(strip->LastRight, right);
    }
    segment->PointCount = n + 1;
    Copy3(strip->LastPoint, p);
    strip->HasLastPoint = 1;
    if (segment->PointCount < SKID_POINTS_PER_SEGMENT || !strip->Owner)
        return;
    // A full segment goes on in the next free one, which starts with the
    // same point and the same vertex pair so the mark has no seam.
    SSkidSegment* next = FindFreeSkidSegment(strip->Owner);
    if (!next)
        return;
    TakeSegment(strip, next);
    segment->Next = next;
    strip->CurrentSegment = next;
    // PointState stays at 2 and the copied point counts as number one, so the next commit writes
    // the second pair of this segment without the start-up steps.
    next->Points[0] = point;
    next->Vertices[0] = pair[0];
    next->Vertices[1] = pair[1];
    GrowBounds(next, pair[0]);
    GrowBounds(next, pair[1]);
    next->PointCount = 1;
}

// Runs one step for a wheel: smooths the slip, drops the strip if it no longer applies, takes or
// restarts one if needed, and adds the point. A dropped strip is not freed; it stays visible until
// it fades, is recycled or is cleared.
bool UpdateSkidTrail(SSkidTrail* trail, const float* pos, const float* a, const float* b, float x, float dt,
                     uint8_t layer)
{
    x = std::max(x, 0.0f);
    // Raising the factor to dt makes the smoothing independent of the step size. The factor is
    // about 0.0001, so a step of 0.5 s keeps about 0.01 of the old difference and covers 99% of
    // the way to x.
    trail->Intensity += (1.0f - std::pow(SKID_SLIP_KEEP, dt)) * (x - trail->Intensity);
    const bool drawing = trail->Intensity >= SKID_DRAW_INTENSITY;
    trail->Drawing = drawing;
    if (layer != trail->Layer)
    {
        // A segment carries a single layer, so a wheel changing layers has to continue in a new
        // strip.
        trail->Strip = nullptr;
        trail->Layer = layer;
    }
    if (!drawing)
    {
        trail->Strip = nullptr;
        return false;
    }
    const float alpha = std::min(255.0f, trail->Intensity * 255.0f);
    SSkidStrip* strip = trail->Strip;
    // A strip started since the trail took it belongs to another wheel now.
    if (strip && strip->Generation != trail->StripGeneration)
        strip = trail->Strip = nullptr;
    if (strip && strip->CurrentSegment && strip->CurrentSegment->PointCount > 0)
    {
        const float d[3] = {pos[0] - strip->LastPoint[0], pos[1] - strip->LastPoint[1],
                            pos[2] - strip->LastPoint[2]};
        // A wheel that moved more than one unit since the last committed point must not be joined
        // to it by a long stretch. With more than two points in the current segment the strip is
        // left behind; otherwise it starts again in place.
        if (Dot3(d, d) > JUMP_RANGE2)
        {
            if (strip->CurrentSegment->PointCount > 2)
                strip = trail->Strip = nullptr;
            else
                StartSkidStrip(strip);
        }
    }
    // Reached when the strip was freed by fading or ClearSkidMarks and nobody has started it
    // since: the trail takes it back.
    if (strip && !strip->InUse)
    {
        StartSkidStrip(strip);
        strip->TextureHalf = trail->TextureHalf;
        strip->TextureSlot = trail->TextureSlot;
    }
    if (!strip)
    {
        if (!trail->Manager)
            return drawing;
        strip = AllocateSkidStrip(trail->Manager);
        if (!strip)
            return drawing;
        trail->Strip = strip;
        // Set before the start, which copies the layer into the first segment.
        strip->Layer = trail->Layer;
        StartSkidStrip(strip);
        strip->TextureHalf = trail->TextureHalf;
        strip->TextureSlot = trail->TextureSlot;
    }
    // StartSkidStrip raises the count, so it is recorded again after any start; otherwise the next
    // step would take the trail's own strip for a foreign one.
    trail->StripGeneration = strip->Generation;
    strip->Shade = trail->Shade;
    strip->Colour = trail->Colour;
    AddSkidPoint(strip, pos, a, b, alpha, trail->Width, trail->Shade, trail->Colour, trail->AlphaFactor);
    return drawing;
}

void UpdateSkidMarks(CSkidMarks* manager, float seconds)
{
    if (!manager)
        return;
    // The upper limit keeps the milliseconds within 32 bits; zero, negative and NaN values fail
    // the test and add nothing.
    if (seconds > 0.0f && seconds < 4294967.0f)
        manager->Time += uint32_t(seconds * 1000.0f);
    // The counts come from the latest DrawSkidMarks call, not from the InUse flags, so without
    // drawing no new fade begins.
    const bool full =
        manager->SegmentsDrawn >= SKID_SEGMENT_COUNT || manager->StripsDrawn >= SKID_STRIP_COUNT;
    for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
    {
        SSkidStrip* strip = &manager->Strips[i];
        if (!strip->InUse)
            continue;
        // Unsigned subtraction gives the right age even after the millisecond clock wraps.
        const uint32_t age = manager->Time - strip->Time;
        if (strip->Fading)
        {
            // While fading, Time holds the moment the fade began: an age of 1250 ms gives f = 0.25
            // and Fade = 0.75.
            const float f = std::min(1.0f, float(age) / float(SKID_FADE_MS));
            strip->Fade = 1.0f - f;
            if (f >= 1.0f)
                FreeSkidStrip(strip);
        }
        else if (full && age > SKID_KEEP_MS)
        {
            strip->Fading = 1;
            // Time changes meaning here from the start of the mark to the start of its fade.
            strip->Time = manager->Time;
        }
    }
}

void ClearSkidMarks(CSkidMarks* manager)
{
    if (!manager)
        return;
    for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
        FreeSkidStrip(&manager->Strips[i]);
}

void DrawSkidStrip(SSkidStrip* strip, uint8_t layer)
{
    CSkidMarks* manager = strip->Owner;
    CRender* render = manager ? manager->Renderer : nullptr;
    for (SSkidSegment* s = strip->FirstSegment; s; s = s->Next)
    {
        if (s->Layer != layer)
            continue;
        // Counted before the renderer check, so the pool test in UpdateSkidMarks works without a
        // renderer too.
        ++manager->SegmentsDrawn;
        if (!render)
            continue;
        const float fade[4] = {strip->Fade, 40.0f, 60.0f, 1.0f};
        render->SetPixelConstants(2, fade, 1);
        const uint32_t n = s->PointCount;
        // One point makes no area, and on a fresh strip its vertex pair has not been written yet.
        if (n <= 1)
            continue;
        if (s == strip->CurrentSegment && strip->TentativeValid)
        {
            // The end follows the wheel up to the point not yet committed.
            const float d[3] = {strip->TentativePoint[0] - strip->LastPoint[0],
                                strip->TentativePoint[1] - strip->LastPoint[1],
                                strip->TentativePoint[2] - strip->LastPoint[2]};
            const float v = strip->TextureV + std::sqrt(Dot3(d, d));
            const uint8_t packed = s->Points[n - 1].Packed;
            // The tentative pair goes just past the committed ones without raising PointCount, so
            // the next committed point overwrites it.
            SSkidVertex* pair = &s->Vertices[n * 2];
            WriteVertex(pair[0], strip->TentativeLeft, s->Vertices[0].U, v, strip->Colour, packed);
            WriteVertex(pair[1], strip->TentativeRight, s->Vertices[1].U, v, strip->Colour, packed);
            // The extra pair makes n + 1 pairs, or 2n + 2 vertices, which form 2n triangles in a
            // strip.
            render->DrawUserPrimitives(PRIMITIVE_TRIANGLE_STRIP, 2 * n, 2 * n, 0, nullptr, s->Vertices,
                                       sizeof(SSkidVertex));
        }
        else
        {
            // Three points give 6 vertices and so 4 triangles.
            render->DrawUserPrimitives(PRIMITIVE_TRIANGLE_STRIP, 2 * n - 2, 2 * n - 2, 0, nullptr,
                                       s->Vertices, sizeof(SSkidVertex));
        }
    }
}

void DrawSkidMarks(CSkidMarks* manager, CRenderView* view, uint8_t layer)
{
    if (!manager || !view)
        return;
    CRender* render = manager->Renderer;
    if (render)
    {
        render->ResetDrawState(0);
        render->SetCullMode(0x8000000);
        render->SetDepthBias(1);
        render->SetBlendMode(0xA8008, 0);
        render->SetDepthState(7);
        // Our programs take the matrices as stored (see BuiltinShaders).
        render->SetViewProjection(view->ViewProjection.m);
        render->SetWorldMatrix(view->View.m);
        render->SetIndexBuffer(nullptr, 0);
        const SVertexStream stream{SKID_VERTEX_FORMAT, 0, nullptr, SKID_VERTEX_SHADER, 0, 0, nullptr};
        render->SetVertexSource(1, &stream, false, 0);
        render->SetPixelShader(SKID_PIXEL_SHADER);
        render->SetTexture(render->GetBackBufferCopyTexture(), 3, 0, 0);
        STextureRecord* normals = manager->Textures[1];
        render->SetTexture(normals ? normals->Texture : nullptr, 1, 0, 0);
        render->SetTexture(nullptr, 0, 0, 0);
    }
    manager->StripsDrawn = 0;
    manager->SegmentsDrawn = 0;
    // Null matches the texture cleared above, so a strip without one needs no call; later strips
    // rebind only when their texture differs from the last.
    const STextureRecord* bound = nullptr;
    for (uint32_t i = 0; i < SKID_STRIP_COUNT; ++i)
    {
        SSkidStrip* strip = &manager->Strips[i];
        if (!strip->InUse)
            continue;
        const STextureRecord* texture =
            strip->TextureSlot < SKID_TEXTURE_SLOTS ? manager->Textures[strip->TextureSlot] : nullptr;
        if (render && texture != bound)
        {
            render->SetTexture(texture ? texture->Texture : nullptr, 0, 0, 0);
            bound = texture;
        }
        DrawSkidStrip(strip, layer);
        // Counts each strip in use, whichever layer its segments are on, whereas SegmentsDrawn
        // covers only the requested layer.
        ++manager->StripsDrawn;
    }
    if (render)
    {
        render->ResetDrawState(0);
        render->SetBlendMode(0x10000, 0);
        render->SetDepthState(0x17);
    }
}

} // namespace VELMOR
