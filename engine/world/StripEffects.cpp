/*
 * Builds, queries and draws triangle strips of water or wet ground, each with a skirt around its
 * outline that fades along the flow. One manager per world owns a single vertex array and gives
 * each new strip a run of it. AddStripEffect welds the corners, finds the outline, lays out the
 * strip's memory and calls BuildStripEffect, which fills in the skirt, texture coordinates and
 * colours. DrawStripEffects then scrolls and submits the strips, while GetStripEffectFactor tests
 * a point against the wet ones. Strip pointers stay valid until RemoveStripEffect or
 * ClearStripEffects frees them.
 */
#include "engine/world/StripEffects.h"

#include "engine/render/Render.h"
#include "engine/render/RenderView.h"
#include "engine/render/TextureRecord.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/GeometryHelpers.h"
#include "engine/world/ResourceLibrary.h"
#include "engine/world/TexturePacks.h"
#include "engine/world/World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace VELMOR
{
namespace
{
constexpr int32_t WATER_VERTEX_SHADER = 77;
constexpr int32_t WATER_FLOW_VERTEX_SHADER = 78;
constexpr int32_t WATER_PIXEL_SHADER = 135;
constexpr int32_t WATER_SHADOWED_PIXEL_SHADER = 136;
constexpr int32_t WATER_FLOW_PIXEL_SHADER = 137;
constexpr int32_t STRIP_VERTEX_FORMAT = 4;
constexpr uint32_t PRIMITIVE_TRIANGLE_LIST = 0;
constexpr float TWO_PI = 6.28318530718f;

CRender* ManagerRenderer(const CStripEffectManager* m)
{
    return m && m->World ? m->World->Renderer : nullptr;
}

// Puts alpha in the top byte over the colour's low 24 bits. The fraction is cut, not rounded:
// alpha 0.5 gives 127.5, stored as 0x7F, so white becomes 0x7FFFFFFF. The clamp comes first
// because converting an out-of-range float to an integer is undefined.
uint32_t AlphaOver(float alpha, uint32_t colour)
{
    const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
    return uint32_t(a) << 24 | (colour & 0xFFFFFFu);
}

// Reaches the library through the manager's world, so it has to run while World is still set.
// Nulling the entries lets a second pass over the table do nothing.
void FreeTextureTable(CStripEffectManager* m, STextureRecord** table)
{
    CResourceLibrary* library = m->World ? m->World->Library : nullptr;
    for (uint32_t i = 0; i < STRIP_TEXTURE_SLOTS; ++i)
    {
        if (table[i] && library)
            ReleaseLibraryName(table[i], library);
        table[i] = nullptr;
    }
}

// The chain's vertices: the edges come loop after loop, each edge sharing a
// vertex with the one before, and a loop closes where it began. loopStart
// receives, for every entry, the first entry of its loop.
void ChainOutline(const SOutlineEdge* edges, uint32_t count, uint16_t* chain, uint16_t* loopStart)
{
    uint16_t start = 0, end = 0;
    uint32_t first = 0;
    bool open = false;
    for (uint32_t k = 0; k < count; ++k)
    {
        if (!open)
        {
            first = k;
            start = edges[k].A;
            chain[k] = start;
            end = edges[k].B;
            open = true;
        }
        else
        {
            // An edge may be stored either way round, so the new end is whichever vertex is not
            // the shared one. Edges (0,1), (2,1), (2,0) give the chain 0, 1, 2: the end moves to
            // 1, 2, then 0, which is the start and closes the loop.
            chain[k] = end;
            end = edges[k].A == end ? edges[k].B : edges[k].A;
        }
        loopStart[k] = uint16_t(first);
        if (end == start)
            open = false;
    }
}
} // namespace

CStripEffectManager::CStripEffectManager() : Vertices(new SStripVertex[STRIP_VERTEX_CAPACITY]()) {}

CStripEffectManager::~CStripEffectManager()
{
    ClearStripEffects(this);
}

CStripEffectManager* GetStripEffectManager(CWorld* world)
{
    if (!world)
        return nullptr;
    if (!world->StripEffects)
    {
        world->StripEffects = new CStripEffectManager();
        world->StripEffects->World = world;
    }
    return world->StripEffects;
}

// The destructor clears a second time and finds only nulls. The world's pointer must be reset, or
// GetStripEffectManager would hand out the deleted manager.
void FreeStripEffectManager(CWorld* world)
{
    if (!world || !world->StripEffects)
        return;
    ClearStripEffects(world->StripEffects);
    delete world->StripEffects;
    world->StripEffects = nullptr;
}

// Points a slot at the named texture and loads it at once if its record has none. True means the
// name has a record, not that the texture loaded. After a failed lookup the slot is empty, its
// former entry already released.
bool SetStripEffectTexture(CStripEffectManager* m, uint32_t slot, const char* path, uint32_t table)
{
    if (!m || !path || slot >= STRIP_TEXTURE_SLOTS || !m->World || !m->World->Library)
        return false;
    char folder[TEXTURE_PATH_BYTES], name[TEXTURE_PATH_BYTES];
    SplitTexturePath(path, folder, sizeof folder, name, sizeof name);
    STextureRecord*& entry = table == 1 ? m->FirstTextures[slot] : m->SecondTextures[slot];
    STextureRecord* record = FindOrAddLibraryName(m->World->Library, name, nullptr, false);
    if (entry)
        ReleaseLibraryName(entry, m->World->Library);
    entry = record;
    if (!record)
        return false;
    if (!record->Texture)
    {
        // A local variable can serve as the list because the load is immediate: LoadTexturePack is
        // done with it on return.
        const uint16_t librarySlot = uint16_t(GetLibraryNameSlot(record));
        LoadTexturePack(&librarySlot, m->World, folder, 1, 0, 0);
    }
    return true;
}

// Whatever can refuse the strip is tested before the manager is touched, so a null return leaves
// its slots and counts as they were. The manager owns the strip returned.
SStripEffect* AddStripEffect(const float* direction, CStripEffectManager* m, const float* points,
                             uint32_t triangleCount, float flowSpeed, float fadeStart, float fadeEnd,
                             uint32_t textureSlotA, uint32_t textureSlotB, float textureU)
{
    const uint32_t n = triangleCount;
    if (!m || !m->Vertices || !points || !direction || n == 0 ||
        3 * n > STRIP_VERTEX_CAPACITY - m->VerticesUsed)
        return nullptr;
    uint32_t index = m->StripCount;
    // Holes counts the null entries below StripCount. With entries 0 and 2 filled, StripCount is
    // 3, Holes is 1 and the new strip takes index 1. Without holes it goes at the end.
    if (m->Holes)
    {
        index = 0;
        while (index < m->StripCount && m->Strips[index])
            ++index;
    }
    if (index >= STRIP_EFFECT_CAPACITY)
        return nullptr;

    // The outline first: its length decides whether the strip fits.
    const uint32_t corners = 3 * n;
    std::vector<uint32_t> remap(corners);
    WeldVertices(remap.data(), points, n);
    std::vector<uint16_t> welded(corners);
    for (uint32_t i = 0; i < corners; ++i)
        welded[i] = uint16_t(remap[i]);
    std::vector<SOutlineEdge> edges(corners);
    uint32_t e = BuildOutlineEdges(edges.data(), corners, welded.data(), n);
    if (e > corners)
        e = 0; // cannot happen with one entry per corner; no skirt rather than a cut one
    // A strip takes its corners plus two vertices per outline edge, the same sum VerticesUsed
    // grows by below. A square of two triangles with four outline edges needs 6 + 8 = 14.
    if (corners + 2 * e > STRIP_VERTEX_CAPACITY - m->VerticesUsed)
        return nullptr;

    // One zeroed block holds the strip and its arrays, so a single delete[] of the bytes frees
    // them together. The zeroing matters: Centre and Radius accumulate from 0, and Kind,
    // OutlineWidth, InnerAlpha, the texture scales and the scroll offsets are not set here. The
    // square above gets 6 + 24 = 30 indices.
    const size_t edgeBytes = size_t(corners) * sizeof(SOutlineEdge);
    const size_t indexBytes = size_t(corners + 6 * e) * sizeof(uint16_t);
    const size_t chainBytes = size_t(6 * n) * sizeof(uint16_t);
    auto* block = new uint8_t[sizeof(SStripEffect) + edgeBytes + indexBytes + chainBytes]();
    auto* s = reinterpret_cast<SStripEffect*>(block);
    s->Edges = reinterpret_cast<SOutlineEdge*>(block + sizeof(SStripEffect));
    s->Indices = reinterpret_cast<uint16_t*>(block + sizeof(SStripEffect) + edgeBytes);
    s->OutlineChain = reinterpret_cast<uint16_t*>(block + sizeof(SStripEffect) + edgeBytes + indexBytes);

    if (index == m->StripCount)
        ++m->StripCount;
    else
        --m->Holes;
    m->Strips[index] = s;
    s->Index = uint16_t(index);
    s->FlowSpeed = flowSpeed;
    s->FadeStart = fadeStart;
    s->FadeEnd = fadeEnd;
    s->TextureU = textureU;
    s->TriangleCount = uint16_t(n);
    s->One = 1;
    // Clamped, because cutting to a byte would turn 256 into slot 0, whereas 255 lies past the
    // 32-entry tables and draws untextured.
    s->TextureSlots[0] = uint8_t(std::min<uint32_t>(textureSlotA, 255));
    s->TextureSlots[1] = uint8_t(std::min<uint32_t>(textureSlotB, 255));
    s->ShaderValues[0] = s->ShaderValues[1] = s->ShaderValues[2] = 1.0f;
    s->Colour = 0xFFFFFF;
    const float length =
        std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    const float scale = length > 0.0f ? 1.0f / length : 0.0f; // a zero direction stays zero
    for (int k = 0; k < 3; ++k)
        s->Direction[k] = s->FlowDirection[k] = direction[k] * scale;
    s->Direction[3] = s->FlowDirection[3] = direction[3];

    // Averages the corners, then takes the distance to the farthest one as the radius, giving
    // GetStripEffectFactor a sphere around all the triangles.
    for (uint32_t i = 0; i < corners; ++i)
        for (int k = 0; k < 4; ++k)
            s->Centre[k] += points[i * 4 + k] / float(corners);
    for (uint32_t i = 0; i < corners; ++i)
    {
        const float* p = points + i * 4;
        const float dx = p[0] - s->Centre[0], dy = p[1] - s->Centre[1], dz = p[2] - s->Centre[2];
        s->Radius = std::max(s->Radius, std::sqrt(dx * dx + dy * dy + dz * dz));
    }

    s->FirstVertex = m->VerticesUsed;
    SStripVertex* v = m->Vertices + s->FirstVertex;
    for (uint32_t i = 0; i < corners; ++i)
    {
        v[i].X = points[i * 4], v[i].Y = points[i * 4 + 1], v[i].Z = points[i * 4 + 2];
        v[i].V = points[i * 4 + 3];
        s->Indices[i] = uint16_t(i);
    }
    std::copy(edges.begin(), edges.begin() + e, s->Edges);
    s->OutlineCount = uint16_t(e);
    std::vector<uint16_t> loopStart(e);
    ChainOutline(s->Edges, e, s->OutlineChain, loopStart.data());
    // The skirt: two triangles from each outline edge out to the outline
    // vertices, each loop wrapping to its own start.
    uint16_t* skirt = s->Indices + corners;
    for (uint32_t k = 0; k < e; ++k)
    {
        // The last edge of a loop joins its own first. With two loops of three, loopStart is 0 0 0
        // 3 3 3, so edge 2 goes on to 0 and edge 5 to 3.
        const uint32_t next = (k + 1 < e && loopStart[k + 1] == loopStart[k]) ? k + 1 : loopStart[k];
        const uint16_t qk = s->OutlineChain[k], qn = s->OutlineChain[next];
        const uint16_t ok = uint16_t(corners + k), on = uint16_t(corners + next);
        const uint16_t tri[6] = {qk, qn, ok, qn, on, ok};
        std::copy(tri, tri + 6, skirt + 6 * k);
    }
    BuildStripEffect(m, s);
    m->VerticesUsed += corners + 2 * e;
    return s;
}

// Derives the skirt, texture coordinates and colours from the strip's fields and leaves the corner
// positions alone, so it can be repeated. Run it after changing OutlineWidth, InnerAlpha, Colour,
// TextureU, FlowDirection or the fades, since drawing sends the vertices as they stand. On the
// call from AddStripEffect the width is still 0 and the skirt has no breadth.
void BuildStripEffect(CStripEffectManager* m, SStripEffect* s)
{
    if (!m || !s)
        return;
    const uint32_t corners = 3u * s->TriangleCount;
    SStripVertex* v = m->Vertices + s->FirstVertex;
    // l is the distance along the flow: x cos a + z sin a. (Rotating by -a
    // would mirror z, so a flow with a z part would fade across itself.)
    const float a = std::atan2(s->FlowDirection[2], s->FlowDirection[0]);
    const float sn = std::sin(a), cs = std::cos(a);
    const float w = s->OutlineWidth;
    float minL = 0.0f, maxL = 0.0f;
    for (uint32_t k = 0; k < s->OutlineCount; ++k)
    {
        const SStripVertex& q = v[s->OutlineChain[k]];
        // V holds the angle plus 10. A V of 10 is angle 0, which lowers Z by w and leaves X alone.
        SStripVertex& o = v[corners + k];
        // Kept at the outline point's height, so the skirt lies on the ground it rims.
        o.X = q.X - w * std::sin(q.V - 10.0f);
        o.Y = q.Y;
        o.Z = q.Z - w * std::cos(q.V - 10.0f);
        o.V = q.V;
        o.U = s->TextureU;
        const float l = o.X * cs + o.Z * sn;
        minL = k ? std::min(minL, l) : l;
        maxL = k ? std::max(maxL, l) : l;
    }
    // A second pass, because the range of l must be known first. With l from 2 to 6, a vertex at 3
    // has t = 0.25, and a fade from 1 to 0 gives alpha 0.75, stored as 191. If the range is empty,
    // FadeStart applies.
    for (uint32_t k = 0; k < s->OutlineCount; ++k)
    {
        SStripVertex& o = v[corners + k];
        const float l = o.X * cs + o.Z * sn;
        const float t = maxL > minL ? (l - minL) / (maxL - minL) : 0.0f;
        o.Colour = AlphaOver(s->FadeStart + t * (s->FadeEnd - s->FadeStart), s->Colour);
    }
    for (uint32_t i = 0; i < corners; ++i)
    {
        v[i].U = s->TextureU;
        v[i].Colour = AlphaOver(s->InnerAlpha, s->Colour);
    }
}

// The strip is read to find its slot, so the pointer must still be live. A strip of another
// manager fails the comparison and is refused.
bool RemoveStripEffect(CStripEffectManager* m, SStripEffect* s)
{
    if (!m || !s || s->Index >= m->StripCount || m->Strips[s->Index] != s)
        return false;
    const uint32_t index = s->Index;
    m->Strips[index] = nullptr;
    if (index + 1 == m->StripCount)
        --m->StripCount;
    else
        ++m->Holes;
    delete[] reinterpret_cast<uint8_t*>(s);
    return true;
}

// Leaves the manager without a vertex array, after which adding, querying and drawing all return
// early. To use strips again, call FreeStripEffectManager and get a new manager.
void ClearStripEffects(CStripEffectManager* m)
{
    if (!m)
        return;
    FreeTextureTable(m, m->FirstTextures);
    FreeTextureTable(m, m->SecondTextures);
    for (SStripEffect*& s : m->Strips)
    {
        delete[] reinterpret_cast<uint8_t*>(s);
        s = nullptr;
    }
    m->StripCount = m->Holes = 0;
    delete[] m->Vertices;
    m->Vertices = nullptr;
}

float GetStripEffectFactor(const CStripEffectManager* m, const float* p, SStripEffect** outStrip)
{
    if (outStrip)
        *outStrip = nullptr;
    if (!m || !p || !m->Vertices)
        return 0.0f;
    for (uint32_t i = 0; i < m->StripCount; ++i)
    {
        SStripEffect* s = m->Strips[i];
        if (!s || s->Kind != STRIP_KIND_WET)
            continue;
        const float dx = p[0] - s->Centre[0], dy = p[1] - s->Centre[1], dz = p[2] - s->Centre[2];
        const float d2 = dx * dx + dy * dy + dz * dz, r2 = s->Radius * s->Radius;
        // Written as a negation so that a NaN distance is skipped too. Passing also means r2 is
        // above 0, as the division below needs.
        if (!(d2 < r2))
            continue;
        const SStripVertex* v = m->Vertices + s->FirstVertex;
        for (uint32_t t = 0; t < s->TriangleCount; ++t)
        {
            // Counts, in the XZ plane, the edges crossed from the point towards lower X; an odd
            // count means inside. For the triangle (0,0), (4,0), (0,4) and the point (1,1), the
            // slanted edge lies at X 3 and does not count, the one at X 0 does, so the point is
            // inside.
            bool inside = false;
            for (uint32_t k = 0; k < 3; ++k)
            {
                const SStripVertex& a = v[t * 3 + k];
                const SStripVertex& b = v[t * 3 + (k + 1) % 3];
                // An edge whose ends have equal Z cannot satisfy this half-open range, which keeps
                // the divisor from being 0.
                if (p[2] > std::min(a.Z, b.Z) && p[2] <= std::max(a.Z, b.Z) &&
                    a.X + (p[2] - a.Z) / (b.Z - a.Z) * (b.X - a.X) < p[0])
                    inside = !inside;
            }
            if (inside)
            {
                if (outStrip)
                    *outStrip = s;
                // Halfway out from the centre gives 1 - 0.25 = 0.75. The first matching strip in
                // slot order decides.
                return 1.0f - d2 / r2;
            }
        }
    }
    return 0.0f;
}

void DrawStripEffects(CStripEffectManager* m, CRenderView* view)
{
    CRender* render = ManagerRenderer(m);
    if (!m || !view || !render || !m->Vertices || m->StripCount == 0)
        return;
    const SEngineRoot* root = m->World->Root;
    const int64_t now = root ? int64_t(root->EngineTime) : 0;
    // Seconds since the last draw, or 0 on the first, when LastDrawTime is still -1. A pause
    // zeroes the step but the time is still stored, so the water resumes without a jump.
    float f = m->LastDrawTime < 0 ? 0.0f : float(now - m->LastDrawTime) / 1000.0f;
    if (root && root->Pause)
        f = 0.0f;
    m->LastDrawTime = now;

    render->ResetDrawState(0);
    render->SetViewProjection(view->ViewProjection.m); // as stored: see BuiltinShaders
    render->SetAlphaTest(0x81);
    render->SetDepthBias(0);
    render->SetCullMode(0x8000000);
    render->SetDepthState(6);
    render->SetUvTransform(false, false, 0.0f, 0.0f, 1.0f, 1.0f);
    render->SetVertexSource(0, nullptr, true, 0);
    render->SetIndexBuffer(nullptr, 0);
    render->SetWireframe(false);
    render->SetLightDirection(0, render->SceneLight.Direction);
    render->SetVertexShader(WATER_VERTEX_SHADER, STRIP_VERTEX_FORMAT, 1);
    render->SetBlendMode(0xA8008, 0);
    render->SetTexture(render->GetSlotTexture(0), 2, 0, 0);
    render->SetTexture(render->GetShadowBufferTexture(), 4, 0, 0);

    for (uint32_t i = 0; i < m->StripCount; ++i)
    {
        SStripEffect* s = m->Strips[i];
        if (!s)
            continue;
        if (s->Kind == 2)
        {
            render->SetVertexShader(WATER_FLOW_VERTEX_SHADER, STRIP_VERTEX_FORMAT, 1);
            render->SetPixelShader(WATER_FLOW_PIXEL_SHADER);
        }
        else
        {
            render->SetVertexShader(WATER_VERTEX_SHADER, STRIP_VERTEX_FORMAT, 1);
            render->SetPixelShader(s->Kind == 1 ? WATER_SHADOWED_PIXEL_SHADER : WATER_PIXEL_SHADER);
        }
        // Entries past the tables draw untextured.
        const uint32_t a = s->TextureSlots[0], b = s->TextureSlots[1];
        const STextureRecord* first = a < STRIP_TEXTURE_SLOTS ? m->SecondTextures[a] : nullptr;
        const STextureRecord* second = b < STRIP_TEXTURE_SLOTS ? m->FirstTextures[b] : nullptr;
        render->SetTexture(first ? first->Texture : nullptr, 0, 0, 0);
        render->SetTexture(second ? second->Texture : nullptr, 1, 0, 0);

        // Scrolling follows Direction, while the fade follows FlowDirection; AddStripEffect sets
        // both alike. A FlowSpeed of 2 over 0.5 seconds gives 0.05, taken off FirstU in full when
        // Direction is (1, 0, 0).
        const float o = s->FlowSpeed * f * 0.05f;
        s->FirstU -= s->Direction[0] * o;
        s->FirstV -= s->Direction[2] * o;
        s->SecondU -= s->Direction[0] * o;
        s->SecondV -= s->Direction[2] * o;
        s->Third -= f * 0.001f;
        for (float* value : {&s->FirstU, &s->FirstV, &s->Third})
            if (*value > 1.0f)
                *value -= 1.0f;

        // The offset passed on is SecondU and SecondV turned by this angle: a quarter turn has
        // sine 1 and cosine 0 and passes (SecondV, -SecondU).
        const float r = s->Rotation * TWO_PI;
        const float sr = std::sin(r), cr = std::cos(r);
        const float layer[4] = {s->FirstU, s->FirstV, s->TextureScaleU, s->TextureScaleV};
        render->SetVertexConstants(39, layer, 1);
        render->SetUvTransform(false, false, s->TextureScaleU * sr, s->TextureScaleV * cr,
                               sr * s->SecondV + cr * s->SecondU, cr * s->SecondV - sr * s->SecondU);
        const float values[4] = {s->ShaderValues[0] / 2.0f, s->ShaderValues[1] / 2.0f, s->ShaderValues[2],
                                 0.0f};
        const float further[4] = {s->Further[0], s->Further[1], 0.0f, 0.0f};
        render->SetPixelConstants(5, values, 1);
        render->SetPixelConstants(6, further, 1);
        // The indices count from the strip's own first vertex, so the vertex pointer is moved
        // instead. The square with four outline edges sends 2 + 8 = 10 triangles.
        const uint32_t corners = 3u * s->TriangleCount;
        render->DrawUserPrimitives(PRIMITIVE_TRIANGLE_LIST, corners + 2u * s->OutlineCount,
                                   s->TriangleCount + 2u * s->OutlineCount, 0, s->Indices,
                                   m->Vertices + s->FirstVertex, sizeof(SStripVertex));
    }
}

} // namespace VELMOR
