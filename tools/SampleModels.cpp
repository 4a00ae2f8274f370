#include "tools/SampleModels.h"

#include "tools/DdsWriter.h"
#include "tools/TexturePackWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace zvtools
{
namespace
{

using Vec3 = std::array<float, 3>;

constexpr float PI = 3.14159265358979f;

Vec3 Add(const Vec3& a, const Vec3& b)
{
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Scale(const Vec3& a, float s)
{
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float Length(const Vec3& a)
{
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
Vec3 Normalise(const Vec3& a)
{
    const float l = Length(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : Vec3{0.0f, 1.0f, 0.0f};
}

uint32_t FloatWord(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

// ---- Geometry: appended to a part, indices from the part's first vertex.

SModelVertex MakeVertex(const Vec3& p, const Vec3& n, float u, float v)
{
    SModelVertex out;
    out.Position = p;
    out.Normal = n;
    out.Tangent = Normalise(Cross({0.0f, 1.0f, 0.0f}, n));
    if (Length(Cross({0.0f, 1.0f, 0.0f}, n)) < 1e-4f)
        out.Tangent = {1.0f, 0.0f, 0.0f};
    out.Uv = {u, v};
    out.Uv1 = {u, v};
    return out;
}

uint16_t NextIndex(const SModelPartDef& part)
{
    return uint16_t(part.Vertices.size());
}

// A quad a, b, c, d, counter-clockwise seen from its front (a at the
// texture's bottom left). The renderer culls as Direct3D does: a front face
// is clockwise on screen, so the triangles take the corners the other way
// round, and in these left-handed coordinates the front's normal is
// (d - a) x (b - a).
void AddQuad(SModelPartDef& part, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
             float uScale = 1.0f, float vScale = 1.0f)
{
    const Vec3 n = Normalise(Cross(Sub(d, a), Sub(b, a)));
    const uint16_t base = NextIndex(part);
    part.Vertices.push_back(MakeVertex(a, n, 0.0f, vScale));
    part.Vertices.push_back(MakeVertex(b, n, uScale, vScale));
    part.Vertices.push_back(MakeVertex(c, n, uScale, 0.0f));
    part.Vertices.push_back(MakeVertex(d, n, 0.0f, 0.0f));
    for (uint16_t i : {0, 2, 1, 0, 3, 2})
        part.Indices.push_back(uint16_t(base + i));
}

void AddBox(SModelPartDef& part, const Vec3& lo, const Vec3& hi, float uvScale = 1.0f)
{
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    AddQuad(part, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, uvScale, uvScale); // -z
    AddQuad(part, {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, uvScale, uvScale); // +z
    AddQuad(part, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, uvScale, uvScale); // -x
    AddQuad(part, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, uvScale, uvScale); // +x
    AddQuad(part, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, uvScale, uvScale); // top
    AddQuad(part, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}, uvScale, uvScale); // bottom
}

// A ring of side quads between two radii and heights (a cylinder when the
// radii are equal, a cone or frustum otherwise), with optional caps.
void AddFrustum(SModelPartDef& part, const Vec3& base, float r0, float r1, float height, int segments,
                bool bottomCap, bool topCap)
{
    const uint16_t ring = NextIndex(part);
    const float slope = (r0 - r1) / height;
    for (int s = 0; s <= segments; ++s)
    {
        const float a = 2.0f * PI * float(s) / float(segments);
        const float c = std::cos(a), sn = std::sin(a);
        const Vec3 n = Normalise({c, slope, sn});
        const float u = float(s) / float(segments);
        part.Vertices.push_back(MakeVertex(Add(base, {r0 * c, 0.0f, r0 * sn}), n, u, 1.0f));
        part.Vertices.push_back(MakeVertex(Add(base, {r1 * c, height, r1 * sn}), n, u, 0.0f));
    }
    for (int s = 0; s < segments; ++s)
    {
        const uint16_t i = uint16_t(ring + 2 * s);
        for (uint16_t k : {0, 1, 3, 0, 3, 2})
            part.Indices.push_back(uint16_t(i + k));
    }
    for (int cap = 0; cap < 2; ++cap)
    {
        if ((cap == 0 && !bottomCap) || (cap == 1 && !topCap))
            continue;
        const float r = cap ? r1 : r0, y = cap ? height : 0.0f;
        const Vec3 n{0.0f, cap ? 1.0f : -1.0f, 0.0f};
        const uint16_t centre = NextIndex(part);
        part.Vertices.push_back(MakeVertex(Add(base, {0.0f, y, 0.0f}), n, 0.5f, 0.5f));
        for (int s = 0; s < segments; ++s)
        {
            const float a = 2.0f * PI * float(s) / float(segments);
            part.Vertices.push_back(MakeVertex(Add(base, {r * std::cos(a), y, r * std::sin(a)}), n,
                                               0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)));
        }
        for (int s = 0; s < segments; ++s)
        {
            const uint16_t a = uint16_t(centre + 1 + s), b = uint16_t(centre + 1 + (s + 1) % segments);
            part.Indices.insert(part.Indices.end(), {centre, cap ? b : a, cap ? a : b});
        }
    }
}

// A grid of (columns + 1) x (rows + 1) vertices in the plane x-y at z = 0.
void AddSheet(SModelPartDef& part, const Vec3& origin, float width, float height, int columns, int rows)
{
    const uint16_t base = NextIndex(part);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= columns; ++c)
        {
            const float u = float(c) / float(columns), v = float(r) / float(rows);
            part.Vertices.push_back(
                MakeVertex(Add(origin, {u * width, (1.0f - v) * height, 0.0f}), {0.0f, 0.0f, -1.0f}, u, v));
        }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            const uint16_t i = uint16_t(base + r * (columns + 1) + c), below = uint16_t(i + columns + 1);
            part.Indices.insert(part.Indices.end(),
                                {i, uint16_t(i + 1), uint16_t(below + 1), i, uint16_t(below + 1), below});
        }
}

// ---- Parts, nodes and models.

// First words: render states of the part (alpha test, depth, blending).
constexpr uint32_t SOLID = 0x00300000;                             // depth test and write
constexpr uint32_t CUTOUT = SOLID | 0x100 | 7u << 9 | 0x80u << 12; // alpha test >= 128
// Mixed by the texture's alpha (source alpha over its inverse), two-sided,
// depth tested but not written.
constexpr uint32_t GLOW = 0x54D00000;
// Second word: with blending on, the part goes with the alpha-sorted ones.
constexpr uint32_t ALPHA_SORTED = 0x40000000;

// Shader kinds the track set-up expects: 20 lamp bodies and checkpoints, 23
// lamps, 27 ordinary objects.
constexpr uint32_t KIND_BODY = 20, KIND_LAMP = 23, KIND_OBJECT = 27;

SModelPartDef MakePart(uint32_t format, uint16_t material, uint16_t texture, uint32_t kind,
                       uint32_t first = SOLID)
{
    SModelPartDef part;
    part.FirstWord = first;
    part.SecondWord = PartDrawPass(5);
    part.ThirdWord = PartShaderKind(kind) | (first == GLOW ? 0 : PART_CASTS_SHADOW);
    part.Material = material;
    part.Textures = {texture};
    part.Format = format;
    return part;
}

SModelNodeDef MeshNode(const std::string& name, int parent, std::vector<SModelLevelDef> levels)
{
    SModelNodeDef node;
    node.Name = name;
    node.Parent = parent;
    node.Type = NODE_MESH;
    node.Levels = std::move(levels);
    return node;
}

SModelLevelDef Level(std::vector<SModelPartDef> parts, bool longParts = false)
{
    SModelLevelDef level;
    level.Parts = std::move(parts);
    level.LongParts = longParts;
    return level;
}

// The bounding radius: the farthest vertex from the model's origin.
SModelDef Finish(std::vector<SModelNodeDef> nodes, uint32_t flags = 0)
{
    SModelDef model;
    model.Nodes = std::move(nodes);
    model.Flags = flags;
    float radius = 0.0f;
    for (const SModelNodeDef& node : model.Nodes)
        for (const SModelLevelDef& level : node.Levels)
            for (const SModelPartDef& part : level.Parts)
                for (const SModelVertex& v : part.Vertices)
                    radius = std::max(radius, Length(Add(v.Position, node.Translation)));
    model.Radius = std::ceil(radius * 100.0f) / 100.0f;
    return model;
}

SModelDef SingleMesh(const std::string& name, std::vector<SModelLevelDef> levels)
{
    return Finish({MeshNode(name, -1, std::move(levels))});
}

// ---- Materials: three constant vectors, the animation and frame words.

SModelMaterialDef Material(const std::array<float, 12>& constants, uint32_t animation = 0, uint32_t frame = 0)
{
    SModelMaterialDef m;
    for (size_t i = 0; i < 12; ++i)
        m.Words[i] = FloatWord(constants[i]);
    m.Words[12] = animation;
    m.Words[13] = frame;
    return m;
}

SModelMaterialDef Matte()
{
    return Material({1, 1, 1, 1, 0.1f, 0.1f, 0.1f, 4, 0, 0, 0, 0});
}
SModelMaterialDef Shiny()
{
    return Material({1, 1, 1, 1, 0.6f, 0.6f, 0.6f, 24, 0, 0, 0, 0});
}
SModelMaterialDef Glow()
{
    return Material({1, 0.95f, 0.8f, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 1);
}
// The sign's light scrolls slowly along U.
SModelMaterialDef Neon()
{
    return Material({0.3f, 0.8f, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 2u << 20);
}

// The advert's flip-book: frames 0 to 7 of a sheet of 4 x 2 cells.
SModelMaterialDef Advert()
{
    return Material({1, 1, 1, 1, 0.1f, 0.1f, 0.1f, 4, 0, 0, 0, 0}, ADVERT_FLIP.AnimationWord(),
                    ADVERT_FLIP.FrameWord());
}

// ---- Textures.

using Pattern = std::function<SPixel(uint32_t x, uint32_t y)>;

struct STextureSpec
{
    DdsFormat Format;
    Pattern Paint;
};

uint8_t Clamp8(float v)
{
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

SPixel Rgb(float r, float g, float b, float a = 255.0f)
{
    return {Clamp8(r), Clamp8(g), Clamp8(b), Clamp8(a)};
}

// A fixed hash of the pixel position: grain that is the same on every run.
float Grain(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFF) / 255.0f - 0.5f;
}

SPixel Shade(float r, float g, float b, uint32_t x, uint32_t y, uint32_t seed, float amount)
{
    const float k = 1.0f + amount * Grain(x, y, seed);
    return Rgb(r * k, g * k, b * k);
}

// The shelter's glass lets 1 - 110 / 255 of what is behind show.
constexpr float SHELTER_GLASS_ALPHA = 110.0f;

const std::map<std::string, STextureSpec>& TextureSpecs()
{
    static const std::map<std::string, STextureSpec> specs = {
        {"cone",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const bool band = y >= 20 && y < 36;
              return band ? Shade(235, 235, 230, x, y, 1, 0.1f) : Shade(240, 100, 20, x, y, 1, 0.15f);
          }}},
        {"barrier",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y) {
              return ((x + y) / 16) % 2 ? Shade(200, 30, 30, x, y, 2, 0.1f)
                                        : Shade(240, 240, 240, x, y, 2, 0.1f);
          }}},
        {"tyre",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const bool tread = (y / 4) % 2 == 0 && x % 16 < 10;
              return tread ? Shade(40, 40, 42, x, y, 3, 0.2f) : Shade(22, 22, 24, x, y, 3, 0.2f);
          }}},
        {"crate",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const bool frame = x < 6 || x >= 58 || y < 6 || y >= 58 || std::abs(int(x) - int(y)) < 4;
              const float grain = 0.5f + 0.5f * std::sin(float(y) * 0.9f + 3.0f * std::sin(float(x) * 0.2f));
              const float k = frame ? 0.75f : 1.0f;
              return Shade(k * (150 + 40 * grain), k * (100 + 25 * grain), k * 55, x, y, 4, 0.1f);
          }}},
        {"lamp_metal",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float stripe = 0.9f + 0.1f * std::sin(float(x) * 0.8f);
              return Shade(120 * stripe, 125 * stripe, 130 * stripe, x, y, 5, 0.08f);
          }}},
        {"lamp_glow",
         {DdsFormat::Dxt5,
          [](uint32_t x, uint32_t y)
          {
              const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
              const float t = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / 32.0f);
              return Rgb(255, 240 * t + 15, 190 * t * t + 20, 255 * t * t);
          }}},
        {"neon_sign",
         {DdsFormat::Dxt5,
          [](uint32_t x, uint32_t y)
          {
              // Three bars of light on a dark board, like letters.
              const bool lit = y >= 16 && y < 48 && (x % 20 < 6 || y % 16 < 4);
              return lit ? Rgb(80, 220, 255, 255) : Rgb(10, 20, 30, 60);
          }}},
        {"shelter_glass",
         {DdsFormat::Dxt5,
          [](uint32_t x, uint32_t y)
          {
              // Tinted glass, a little darker at the frame.
              const bool rim = x < 2 || x >= 62 || y < 2 || y >= 62;
              return rim ? Rgb(40, 60, 70, 230) : Rgb(150, 200, 220, SHELTER_GLASS_ALPHA);
          }}},
        {"advert",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              // The flip-book's eight cells, 4 across and 2 down, each one
              // colour (ADVERT_CELLS) with a light bar whose place counts the cell.
              const uint32_t cell = x / 16 + 4 * (y / 32);
              const uint32_t c = ADVERT_CELLS[cell];
              const bool bar = y % 32 >= 24 && y % 32 < 28 && x % 16 < 2 * (cell + 1);
              return bar ? Rgb(250, 250, 250)
                         : Rgb(float(c >> 16 & 255), float(c >> 8 & 255), float(c & 255));
          }}},
        {"checker",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y)
          { return ((x / 8) + (y / 8)) % 2 ? Rgb(20, 20, 20) : Rgb(235, 235, 235); }}},
        {"arch",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y)
          { return (y / 8) % 2 ? Shade(30, 90, 200, x, y, 6, 0.1f) : Shade(250, 200, 20, x, y, 6, 0.1f); }}},
        {"beacon",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y)
          { return y < 32 ? Shade(255, 60, 20, x, y, 7, 0.1f) : Shade(60, 60, 70, x, y, 7, 0.2f); }}},
        {"container",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float rib = x % 8 < 2 ? 0.7f : 1.0f;
              return Shade(30 * rib, 110 * rib, 150 * rib, x, y, 8, 0.15f);
          }}},
        {"concrete",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float joint = (x % 32 == 0 || y % 32 == 0) ? 0.7f : 1.0f;
              return Shade(150 * joint, 148 * joint, 140 * joint, x, y, 9, 0.3f);
          }}},
        {"crane",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const bool lattice = (x + y) % 16 < 3 || (x + 64 - y) % 16 < 3 || x % 32 < 3;
              return lattice ? Shade(230, 170, 20, x, y, 10, 0.1f) : Shade(150, 110, 20, x, y, 10, 0.1f);
          }}},
        {"warehouse",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const bool window = y % 32 >= 8 && y % 32 < 20 && x % 16 >= 4 && x % 16 < 12;
              return window ? Rgb(60, 70, 80) : Shade(170, 90, 70, x, y, 11, 0.2f);
          }}},
        {"rock",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float layer = 0.85f + 0.15f * std::sin(float(y) * 0.5f + 0.2f * float(x));
              return Shade(170 * layer, 110 * layer, 70 * layer, x, y, 12, 0.35f);
          }}},
        {"cactus",
         {DdsFormat::Dxt5,
          [](uint32_t x, uint32_t y)
          {
              const float rib = 0.8f + 0.2f * std::cos(float(x) * PI / 4.0f);
              const bool spine = (x * 7 + y * 13) % 29 == 0;
              return spine ? Rgb(235, 230, 200, 255) : Rgb(60 * rib, 130 * rib, 60 * rib, 255);
          }}},
        {"wood",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float grain = 0.5f + 0.5f * std::sin(float(x) * 0.6f + 2.0f * std::sin(float(y) * 0.15f));
              return Shade(120 + 40 * grain, 80 + 25 * grain, 45, x, y, 13, 0.1f);
          }}},
        {"flag",
         {DdsFormat::Dxt1, [](uint32_t, uint32_t y)
          { return y < 21   ? Rgb(200, 30, 40)
                   : y < 43 ? Rgb(240, 240, 240)
                            : Rgb(30, 60, 160); }}},
    };
    return specs;
}

std::vector<SModelTextureDef> Textures(std::initializer_list<const char*> names)
{
    std::vector<SModelTextureDef> out;
    for (const char* name : names)
        out.push_back({name});
    return out;
}

// ---- Common.mdl: the objects every track places.

enum CommonTexture : uint16_t
{
    TX_CONE,
    TX_BARRIER,
    TX_TYRE,
    TX_CRATE,
    TX_LAMP_METAL,
    TX_LAMP_GLOW,
    TX_NEON_SIGN,
    TX_CHECKER,
    TX_ARCH,
    TX_BEACON,
    TX_SHELTER_GLASS,
    TX_ADVERT,
};
enum SharedMaterial : uint16_t
{
    MT_MATTE,
    MT_SHINY,
    MT_GLOW,
    MT_NEON,
    MT_ADVERT,
};

SModelDef Cone()
{
    SModelPartDef body = MakePart(0, MT_MATTE, TX_CONE, KIND_OBJECT);
    AddFrustum(body, {0, 0.04f, 0}, 0.18f, 0.02f, 0.66f, 12, false, true);
    AddBox(body, {-0.22f, 0, -0.22f}, {0.22f, 0.04f, 0.22f});
    return SingleMesh("cone", {Level({body})});
}

SModelDef Barrier()
{
    SModelPartDef body = MakePart(0, MT_MATTE, TX_BARRIER, KIND_OBJECT);
    AddBox(body, {-1.0f, 0.15f, -0.1f}, {1.0f, 0.95f, 0.1f});
    SModelPartDef feet = MakePart(0, MT_MATTE, TX_BARRIER, KIND_OBJECT);
    AddBox(feet, {-0.9f, 0, -0.3f}, {-0.7f, 0.15f, 0.3f});
    AddBox(feet, {0.7f, 0, -0.3f}, {0.9f, 0.15f, 0.3f});
    return SingleMesh("barrier", {Level({body, feet})});
}

SModelDef TyreStack()
{
    SModelPartDef tyres = MakePart(1, MT_MATTE, TX_TYRE, KIND_OBJECT);
    for (int i = 0; i < 3; ++i)
        AddFrustum(tyres, {0, 0.25f * float(i), 0}, 0.32f, 0.32f, 0.24f, 14, i == 0, true);
    return SingleMesh("tyrestack", {Level({tyres})});
}

SModelDef Crate()
{
    SModelPartDef box = MakePart(0, MT_MATTE, TX_CRATE, KIND_OBJECT);
    AddBox(box, {-0.5f, 0, -0.5f}, {0.5f, 1.0f, 0.5f});
    return SingleMesh("crate", {Level({box}, true)});
}

// The two kinds of pieces a broken crate leaves: a half and a plank.
SModelDef CratePiece(bool half)
{
    SModelPartDef piece = MakePart(0, MT_MATTE, TX_CRATE, KIND_OBJECT);
    if (half)
        AddBox(piece, {-0.5f, 0, -0.5f}, {0.5f, 0.5f, 0.0f});
    else
        AddBox(piece, {-0.45f, 0, -0.12f}, {0.45f, 0.08f, 0.12f});
    return SingleMesh(half ? "crate_pieceA" : "crate_pieceB", {Level({piece}, true)});
}

// The short stack a smoke source stands on; its smoke is the particle
// emitter of the same name.
SModelDef SmokeVent()
{
    SModelPartDef pipe = MakePart(0, MT_MATTE, TX_TYRE, KIND_OBJECT);
    AddFrustum(pipe, {0, 0, 0}, 0.3f, 0.22f, 1.2f, 10, true, true);
    return SingleMesh("smoke_vent", {Level({pipe})});
}

// Parts 0 (pole), 1 and 2 (the two lamps, kind 23) and 3 (the light's glow),
// as the track set-up addresses them; the far level has fewer segments.
SModelDef Lampione()
{
    std::vector<SModelLevelDef> levels;
    for (int segments : {10, 5})
    {
        SModelPartDef pole = MakePart(0, MT_SHINY, TX_LAMP_METAL, KIND_BODY);
        AddFrustum(pole, {0, 0, 0}, 0.12f, 0.08f, 6.0f, segments, false, true);
        AddBox(pole, {-1.3f, 5.8f, -0.05f}, {1.3f, 5.95f, 0.05f});
        SModelPartDef lamps[2] = {MakePart(0, MT_GLOW, TX_LAMP_GLOW, KIND_LAMP),
                                  MakePart(0, MT_GLOW, TX_LAMP_GLOW, KIND_LAMP)};
        for (int side = 0; side < 2; ++side)
        {
            const float x = side ? 1.15f : -1.15f;
            AddFrustum(lamps[side], {x, 5.55f, 0}, 0.22f, 0.1f, 0.25f, segments, true, false);
        }
        SModelPartDef glow = MakePart(0, MT_GLOW, TX_LAMP_GLOW, KIND_OBJECT, GLOW);
        AddQuad(glow, {-2.0f, 0.02f, -1.0f}, {2.0f, 0.02f, -1.0f}, {2.0f, 0.02f, 1.0f}, {-2.0f, 0.02f, 1.0f});
        levels.push_back(Level({pole, lamps[0], lamps[1], glow}, true));
    }
    return SingleMesh("lampione", std::move(levels));
}

SModelDef CheckpointArch()
{
    SModelPartDef posts = MakePart(1, MT_MATTE, TX_ARCH, KIND_BODY);
    AddBox(posts, {-6.2f, 0, -0.2f}, {-5.8f, 5.0f, 0.2f});
    AddBox(posts, {5.8f, 0, -0.2f}, {6.2f, 5.0f, 0.2f});
    SModelPartDef banner = MakePart(1, MT_MATTE, TX_ARCH, KIND_BODY);
    AddBox(banner, {-6.2f, 5.0f, -0.15f}, {6.2f, 6.0f, 0.15f});
    return SingleMesh("checkpoint_arch", {Level({posts, banner})});
}

// Mesh part 0 is the board's frame, parts 1 and 2 its two lit faces.
SModelDef NeonSign()
{
    SModelPartDef frame = MakePart(0, MT_SHINY, TX_LAMP_METAL, KIND_BODY);
    AddBox(frame, {-0.1f, 0, -0.1f}, {0.1f, 3.0f, 0.1f});
    AddBox(frame, {-1.6f, 3.0f, -0.12f}, {1.6f, 4.2f, 0.12f});
    SModelPartDef front = MakePart(0, MT_NEON, TX_NEON_SIGN, KIND_LAMP);
    AddQuad(front, {-1.5f, 3.1f, -0.13f}, {1.5f, 3.1f, -0.13f}, {1.5f, 4.1f, -0.13f}, {-1.5f, 4.1f, -0.13f});
    SModelPartDef back = MakePart(0, MT_NEON, TX_NEON_SIGN, KIND_LAMP);
    AddQuad(back, {1.5f, 3.1f, 0.13f}, {-1.5f, 3.1f, 0.13f}, {-1.5f, 4.1f, 0.13f}, {1.5f, 4.1f, 0.13f});
    return SingleMesh("neonDIFFUSO", {Level({frame, front, back}, true)});
}

// The start line: its two strips carry the screen-effect kinds 7 and 6 that
// the track set-up sorts into passes 48 and 49.
SModelDef StartLine()
{
    SModelPartDef strips[2] = {MakePart(0, MT_MATTE, TX_CHECKER, KIND_OBJECT),
                               MakePart(0, MT_MATTE, TX_CHECKER, KIND_OBJECT)};
    AddQuad(strips[0], {-6.0f, 0.02f, -0.5f}, {6.0f, 0.02f, -0.5f}, {6.0f, 0.02f, 0.0f}, {-6.0f, 0.02f, 0.0f},
            12.0f, 0.5f);
    AddQuad(strips[1], {-6.0f, 0.02f, 0.0f}, {6.0f, 0.02f, 0.0f}, {6.0f, 0.02f, 0.5f}, {-6.0f, 0.02f, 0.5f},
            12.0f, 0.5f);
    strips[0].ThirdWord |= PartScreenEffect(7);
    strips[1].ThirdWord |= PartScreenEffect(6);
    return SingleMesh("grid_blackwhite", {Level({strips[0], strips[1]})});
}

// A flashing beacon: its dome and lens sit on a node named "Chassis", which
// is where the flashing set-up looks for them.
SModelDef Beacon()
{
    SModelPartDef base = MakePart(0, MT_MATTE, TX_BEACON, KIND_OBJECT);
    AddBox(base, {-0.3f, 0, -0.3f}, {0.3f, 0.9f, 0.3f});
    SModelPartDef dome = MakePart(0, MT_GLOW, TX_BEACON, KIND_OBJECT);
    AddFrustum(dome, {0, 0.9f, 0}, 0.22f, 0.12f, 0.3f, 10, false, true);
    SModelPartDef lens = MakePart(0, MT_GLOW, TX_LAMP_GLOW, KIND_OBJECT, GLOW);
    AddQuad(lens, {-0.4f, 1.05f, 0}, {0.4f, 1.05f, 0}, {0.4f, 1.45f, 0}, {-0.4f, 1.45f, 0});
    return Finish({MeshNode("beacon", -1, {Level({base})}), MeshNode("Chassis", 0, {Level({dome, lens})})});
}

// A bus shelter by the track: posts and a bench; a glass roof and back
// wall mixed over what lies behind them (blend pass 60); two side panes
// sorted with the alpha-sorted parts; an advert board that flips through
// the eight cells of its sheet (ADVERT_FLIP).
SModelDef Shelter()
{
    SModelPartDef frame = MakePart(0, MT_SHINY, TX_LAMP_METAL, KIND_OBJECT);
    for (float x : {-1.9f, 1.9f})
        for (float z : {-0.6f, 0.6f})
            AddBox(frame, {x - 0.05f, 0, z - 0.05f}, {x + 0.05f, 2.4f, z + 0.05f});
    AddBox(frame, {-1.6f, 0.45f, 0.1f}, {1.6f, 0.5f, 0.5f}); // the bench
    SModelPartDef glass = MakePart(0, MT_MATTE, TX_SHELTER_GLASS, KIND_OBJECT, GLOW);
    glass.SecondWord = PartDrawPass(SHELTER_GLASS_PASS);
    AddQuad(glass, {-1.95f, 2.4f, -0.65f}, {1.95f, 2.4f, -0.65f}, {1.95f, 2.4f, 0.65f},
            {-1.95f, 2.4f, 0.65f});
    // The back wall faces the track, as the advert on it does.
    AddQuad(glass, {-1.9f, 0.3f, 0.62f}, {1.9f, 0.3f, 0.62f}, {1.9f, 2.35f, 0.62f}, {-1.9f, 2.35f, 0.62f});
    SModelPartDef sides = MakePart(0, MT_MATTE, TX_SHELTER_GLASS, KIND_OBJECT, GLOW);
    sides.SecondWord = PartDrawPass(5) | ALPHA_SORTED;
    for (float x : {-1.92f, 1.92f})
        AddQuad(sides, {x, 0.3f, -0.55f}, {x, 0.3f, 0.55f}, {x, 2.35f, 0.55f}, {x, 2.35f, -0.55f});
    // One cell of the sheet at a time (long-form bit 20).
    SModelPartDef advert = MakePart(0, MT_ADVERT, TX_ADVERT, KIND_OBJECT);
    advert.LongWord = 0x100000;
    AddQuad(advert, {-1.2f, 0.9f, 0.58f}, {1.2f, 0.9f, 0.58f}, {1.2f, 2.1f, 0.58f}, {-1.2f, 2.1f, 0.58f});
    return SingleMesh("shelter", {Level({frame, glass, sides, advert}, true)});
}

// The sky over every track: a dome round the track's middle, seen from
// inside, drawn unlit from the renderer's texture slot 0 (texture entry
// 0x8000), the sky map the level loads by the race's weather and day time.
// Shader kind 10 (unlit texture, no fog) in an ordinary pass; two-sided, so
// its winding does not matter; it casts no shadow. A skirt reaches below
// the horizon, so that no gap shows past the ground's edge.
SModelDef SkyDome()
{
    SModelPartDef dome;
    dome.FirstWord = SOLID | 0x400000; // no culling
    dome.SecondWord = PartDrawPass(5);
    dome.ThirdWord = PartShaderKind(SAMPLE_SKY_KIND);
    dome.Material = MT_MATTE;
    dome.Textures = {SAMPLE_SKY_TEXTURE};
    dome.Format = 1;
    constexpr int SEGMENTS = 24, RINGS = 6;
    const float r = SAMPLE_SKY_RADIUS;
    // The skirt's ring under the horizon, then rings up to the top.
    const uint16_t base = NextIndex(dome);
    for (int ring = 0; ring <= RINGS + 1; ++ring)
    {
        const float elevation = ring == 0 ? -0.1f : 0.5f * PI * float(ring - 1) / float(RINGS);
        for (int s = 0; s <= SEGMENTS; ++s)
        {
            const float a = 2.0f * PI * float(s) / float(SEGMENTS);
            const Vec3 p{r * std::cos(elevation) * std::cos(a), r * std::sin(elevation),
                         r * std::cos(elevation) * std::sin(a)};
            dome.Vertices.push_back(MakeVertex(p, Scale(Normalise(p), -1.0f), float(s) / float(SEGMENTS),
                                               1.0f - float(ring) / float(RINGS + 1)));
        }
    }
    for (int ring = 0; ring <= RINGS; ++ring)
        for (int s = 0; s < SEGMENTS; ++s)
        {
            const uint16_t i = uint16_t(base + ring * (SEGMENTS + 1) + s), up = uint16_t(i + SEGMENTS + 1);
            dome.Indices.insert(dome.Indices.end(),
                                {i, uint16_t(i + 1), uint16_t(up + 1), i, uint16_t(up + 1), up});
        }
    return SingleMesh(SAMPLE_SKY_MODEL, {Level({dome})});
}

SModelFileDef CommonLibrary()
{
    SModelFileDef file;
    file.Materials = {Matte(), Shiny(), Glow(), Neon(), Advert()};
    file.Textures = Textures({"cone", "barrier", "tyre", "crate", "lamp_metal", "lamp_glow", "neon_sign",
                              "checker", "arch", "beacon", "shelter_glass", "advert"});
    file.Models = {
        Cone(),           Barrier(),  TyreStack(), Crate(),  CratePiece(true), CratePiece(false), Lampione(),
        CheckpointArch(), NeonSign(), StartLine(), Beacon(), Shelter(),        SmokeVent(),       SkyDome()};
    return file;
}

// ---- Harbour.mdl: the harbour's city pieces and its crane.

enum HarbourTexture : uint16_t
{
    TX_H_METAL,
    TX_H_CONTAINER,
    TX_H_CONCRETE,
    TX_H_CRANE,
    TX_H_WAREHOUSE,
};

SModelDef Bollard()
{
    SModelPartDef post = MakePart(1, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddFrustum(post, {0, 0, 0}, 0.25f, 0.2f, 0.7f, 12, false, false);
    AddFrustum(post, {0, 0.7f, 0}, 0.32f, 0.32f, 0.12f, 12, true, true);
    return SingleMesh("harbour_bollard", {Level({post})});
}

SModelDef Container()
{
    SModelPartDef box = MakePart(1, MT_MATTE, TX_H_CONTAINER, KIND_OBJECT);
    AddBox(box, {-3.0f, 0, -1.2f}, {3.0f, 2.6f, 1.2f});
    return SingleMesh("harbour_container", {Level({box})});
}

// Walls in the packed format, the roof in the drawn one: one model of both.
SModelDef Warehouse()
{
    std::vector<SModelLevelDef> levels;
    for (bool near : {true, false})
    {
        SModelPartDef walls = MakePart(0, MT_MATTE, TX_H_WAREHOUSE, KIND_OBJECT);
        AddBox(walls, {-10.0f, 0, -6.0f}, {10.0f, 7.0f, 6.0f}, near ? 4.0f : 1.0f);
        SModelPartDef roof = MakePart(1, MT_MATTE, TX_H_CONCRETE, KIND_OBJECT);
        AddQuad(roof, {-10.5f, 7.0f, -6.5f}, {10.5f, 7.0f, -6.5f}, {10.5f, 9.0f, 0.0f}, {-10.5f, 9.0f, 0.0f});
        AddQuad(roof, {-10.5f, 9.0f, 0.0f}, {10.5f, 9.0f, 0.0f}, {10.5f, 7.0f, 6.5f}, {-10.5f, 7.0f, 6.5f});
        levels.push_back(Level({walls, roof}));
    }
    return SingleMesh("harbour_warehouse", std::move(levels));
}

SModelNodeDef Moving(SModelNodeDef node, const Vec3& at, uint32_t role)
{
    node.Translation = at;
    node.Flags |= NodeRole(role);
    node.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1};
    return node;
}

// A rig: the tower is a limb's base, the jib and the trolley its bones; the
// hook is the limb's end but hangs under the tower in the file, so that
// preparing the rig moves it under the trolley. The counterweight follows
// the jib; the bind-matrix node keeps the tower's rest frame.
SModelDef Crane()
{
    SModelPartDef base = MakePart(0, MT_MATTE, TX_H_CONCRETE, KIND_OBJECT);
    AddBox(base, {-2.5f, 0, -2.5f}, {2.5f, 1.0f, 2.5f});
    SModelPartDef tower = MakePart(0, MT_SHINY, TX_H_CRANE, KIND_OBJECT);
    AddBox(tower, {-0.8f, 0, -0.8f}, {0.8f, 20.0f, 0.8f}, 5.0f);
    SModelPartDef jib = MakePart(0, MT_SHINY, TX_H_CRANE, KIND_OBJECT);
    AddBox(jib, {-5.0f, 0, -0.5f}, {16.0f, 1.0f, 0.5f}, 4.0f);
    SModelPartDef trolley = MakePart(1, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddBox(trolley, {-0.6f, -0.4f, -0.6f}, {0.6f, 0.0f, 0.6f});
    SModelPartDef hook = MakePart(1, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddBox(hook, {-0.03f, 0.0f, -0.03f}, {0.03f, 7.5f, 0.03f});
    AddBox(hook, {-0.3f, -0.5f, -0.3f}, {0.3f, 0.0f, 0.3f});
    SModelPartDef weight = MakePart(0, MT_MATTE, TX_H_CONCRETE, KIND_OBJECT);
    AddBox(weight, {-1.5f, -1.2f, -1.0f}, {1.5f, 0.0f, 1.0f});

    std::vector<SModelNodeDef> nodes;
    nodes.push_back(MeshNode("harbour_crane", -1, {Level({base})}));
    nodes.push_back(Moving(MeshNode("crane_tower", 0, {Level({tower})}), {0, 1.0f, 0}, 1));
    nodes.push_back(Moving(MeshNode("crane_jib", 1, {Level({jib})}), {0, 21.0f, 0}, 2));
    nodes.push_back(Moving(MeshNode("crane_trolley", 2, {Level({trolley})}), {10.0f, 21.0f, 0}, 2));
    nodes.push_back(Moving(MeshNode("crane_hook", 1, {Level({hook})}), {10.0f, 13.0f, 0}, 3));
    SModelNodeDef counterweight =
        Moving(MeshNode("crane_counterweight", 0, {Level({weight})}), {-4.0f, 21.0f, 0}, 0);
    SNodeConstraintDef follow;
    follow.Kind = 3;
    follow.Target = "crane_jib";
    counterweight.Constraints = {follow};
    nodes.push_back(counterweight);
    SModelNodeDef bind;
    bind.Name = "crane_bind";
    bind.Parent = 0;
    bind.Type = NODE_BIND_MATRIX;
    nodes.push_back(bind);
    return Finish(std::move(nodes), MODEL_RIG);
}

// The traffic helicopter: a cabin with a tail boom, the main rotor on its
// own node and a tail rotor, forward along +x.
SModelDef Helicopter()
{
    SModelPartDef cabin = MakePart(0, MT_SHINY, TX_H_CRANE, KIND_OBJECT);
    AddBox(cabin, {-1.5f, 0, -0.8f}, {1.5f, 1.6f, 0.8f});
    AddBox(cabin, {-5.0f, 0.8f, -0.15f}, {-1.5f, 1.2f, 0.15f});
    SModelPartDef side = MakePart(0, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddBox(side, {-5.1f, 0.6f, 0.15f}, {-4.7f, 1.6f, 0.2f});
    SModelPartDef mast = MakePart(0, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddBox(mast, {-0.1f, 1.6f, -0.1f}, {0.1f, 2.0f, 0.1f});
    SModelPartDef blades = MakePart(0, MT_SHINY, TX_H_METAL, KIND_OBJECT);
    AddBox(blades, {-5.0f, 0.0f, -0.15f}, {5.0f, 0.05f, 0.15f});
    AddBox(blades, {-0.15f, 0.0f, -5.0f}, {0.15f, 0.05f, 5.0f});
    SModelNodeDef rotor = MeshNode("roto_blade", 0, {Level({blades})});
    rotor.Translation = {0.0f, 2.0f, 0.0f};
    return Finish({MeshNode("Bell206", -1, {Level({cabin})}), MeshNode("SideBlade", 0, {Level({side})}),
                   MeshNode("Blade", 0, {Level({mast})}), rotor});
}

SModelDef Launch()
{
    SModelPartDef hull = MakePart(0, MT_MATTE, TX_H_CONTAINER, KIND_OBJECT);
    AddBox(hull, {-3.0f, 0, -1.0f}, {3.0f, 0.8f, 1.0f});
    AddBox(hull, {-1.5f, 0.8f, -0.7f}, {0.5f, 1.8f, 0.7f});
    return SingleMesh("harbour_launch", {Level({hull})});
}

SModelFileDef HarbourLibrary()
{
    SModelFileDef file;
    file.Materials = {Matte(), Shiny(), Glow()};
    file.Textures = Textures({"lamp_metal", "container", "concrete", "crane", "warehouse"});
    file.Models = {Bollard(), Container(), Warehouse(), Crane(), Helicopter(), Launch()};
    return file;
}

// ---- Canyon.mdl: the canyon's pieces, stored big-endian.

enum CanyonTexture : uint16_t
{
    TX_C_ROCK,
    TX_C_CACTUS,
    TX_C_WOOD,
    TX_C_FLAG,
    TX_C_CONCRETE,
};

SModelDef Rock()
{
    std::vector<SModelLevelDef> levels;
    for (int segments : {9, 5})
    {
        SModelPartDef rock = MakePart(0, MT_MATTE, TX_C_ROCK, KIND_OBJECT);
        AddFrustum(rock, {0, 0, 0}, 2.2f, 1.1f, 2.4f, segments, false, true);
        AddFrustum(rock, {0.6f, 2.4f, 0.3f}, 1.0f, 0.3f, 1.2f, segments, false, true);
        levels.push_back(Level({rock}));
    }
    return SingleMesh("canyon_rock", std::move(levels));
}

SModelDef Cactus()
{
    SModelPartDef trunk = MakePart(1, MT_MATTE, TX_C_CACTUS, KIND_OBJECT, CUTOUT);
    AddFrustum(trunk, {0, 0, 0}, 0.3f, 0.25f, 3.2f, 8, false, true);
    AddFrustum(trunk, {0.55f, 1.4f, 0}, 0.16f, 0.14f, 1.3f, 6, true, true);
    AddFrustum(trunk, {-0.5f, 1.0f, 0}, 0.15f, 0.13f, 1.1f, 6, true, true);
    return SingleMesh("canyon_cactus", {Level({trunk})});
}

SModelDef Fence()
{
    SModelPartDef posts = MakePart(0, MT_MATTE, TX_C_WOOD, KIND_OBJECT);
    for (float x : {-2.0f, 0.0f, 2.0f})
        AddBox(posts, {x - 0.08f, 0, -0.08f}, {x + 0.08f, 1.2f, 0.08f});
    SModelPartDef rails = MakePart(0, MT_MATTE, TX_C_WOOD, KIND_OBJECT);
    for (float y : {0.45f, 0.95f})
        AddBox(rails, {-2.1f, y, -0.04f}, {2.1f, y + 0.14f, 0.04f});
    return SingleMesh("canyon_fence", {Level({posts, rails}, true)});
}

// A morph offset as the engine packs it: x and z in 11 bits (/ 1023), y in
// 10 bits (/ 511).
uint32_t PackMorphOffset(float x, float y, float z)
{
    auto q = [](float v, float scale, int bits)
    {
        const long limit = (1L << (bits - 1)) - 1;
        return uint32_t(std::clamp(std::lround(v * scale), -limit, limit)) & ((1u << bits) - 1);
    };
    return q(x, 1023.0f, 11) | q(y, 511.0f, 10) << 11 | q(z, 1023.0f, 11) << 21;
}

// A skinned flag whose cloth bends between two bones and waves by a morph
// target.
SModelDef Flag()
{
    SModelPartDef pole = MakePart(0, MT_SHINY, TX_C_CONCRETE, KIND_OBJECT);
    AddFrustum(pole, {0, 0, 0}, 0.06f, 0.05f, 5.0f, 8, false, true);

    constexpr int COLUMNS = 6, ROWS = 3;
    SModelPartDef cloth = MakePart(7, MT_MATTE, TX_C_FLAG, KIND_OBJECT);
    cloth.FirstWord |= 0x400000; // both sides
    cloth.LongWord = 0x200;      // dynamic morph streams
    AddSheet(cloth, {0.06f, 3.6f, 0.0f}, 2.4f, 1.4f, COLUMNS, ROWS);
    SMorphChannelDef wave;
    for (size_t i = 0; i < cloth.Vertices.size(); ++i)
    {
        SModelVertex& v = cloth.Vertices[i];
        const float t = float(i % (COLUMNS + 1)) / float(COLUMNS);
        // Signed normalised weights (32767 the whole), stored pairwise
        // swapped as the loader expects: it draws (w1, w0, w3, w2), so the
        // pole's (bone 0) share goes second.
        const uint16_t outer = uint16_t(std::lround(32767.0f * t));
        v.Weights = {outer, uint16_t(32767 - outer), 0, 0};
        v.Bones = {0, 1, 0, 0};
        if (i % (COLUMNS + 1) == 0)
            continue; // the edge on the pole stays
        wave.A.push_back(uint16_t(i));
        wave.B.push_back(PackMorphOffset(0.0f, -0.05f * t, 0.4f * t * std::sin(PI * t)));
    }
    SModelLevelDef clothLevel = Level({cloth}, true);
    clothLevel.Skin = SSkinPaletteDef{};
    clothLevel.Skin->Groups = {{{ModelNameHash("flag_pole"), ModelNameHash("flag_cloth")}, {}}};
    clothLevel.Morph = SMorphSetDef{};
    SMorphTargetDef target;
    target.Name = "flag_wave";
    target.Channels = {wave};
    clothLevel.Morph->Targets = {target};

    SModelNodeDef root;
    root.Name = "canyon_flag";
    std::vector<SModelNodeDef> nodes{root, MeshNode("flag_pole", 0, {Level({pole})}),
                                     MeshNode("flag_cloth", 0, {clothLevel})};
    SModelDef model = Finish(std::move(nodes));
    model.Skin = std::array<uint32_t, 13>{};
    return model;
}

// Road traffic, forward along +x: a body on a "Chassis" node of its own.
SModelDef RoadCar(const char* name, float length, float height)
{
    SModelPartDef body = MakePart(0, MT_SHINY, TX_C_CONCRETE, KIND_OBJECT);
    AddBox(body, {-length / 2.0f, 0.5f, -0.9f}, {length / 2.0f, height, 0.9f});
    SModelPartDef chassis = MakePart(0, MT_MATTE, TX_C_WOOD, KIND_OBJECT);
    AddBox(chassis, {-length / 2.0f, 0.1f, -0.95f}, {length / 2.0f, 0.5f, 0.95f});
    SModelPartDef trim = MakePart(0, MT_SHINY, TX_C_FLAG, KIND_OBJECT);
    AddBox(trim, {length / 2.0f - 0.1f, 0.3f, -0.8f}, {length / 2.0f, 0.45f, 0.8f});
    return Finish({MeshNode(name, -1, {Level({body})}), MeshNode("Chassis", 0, {Level({chassis, trim})})});
}

SModelDef RailCar(const char* name, float length, uint16_t texture)
{
    SModelPartDef car = MakePart(0, MT_MATTE, texture, KIND_OBJECT);
    AddBox(car, {-length / 2.0f + 0.2f, 0.3f, -1.3f}, {length / 2.0f - 0.2f, 3.2f, 1.3f});
    return SingleMesh(name, {Level({car})});
}

SModelFileDef CanyonLibrary()
{
    SModelFileDef file;
    file.Materials = {Matte(), Shiny()};
    file.Textures = Textures({"rock", "cactus", "wood", "flag", "concrete"});
    file.Models = {Rock(),
                   Cactus(),
                   Fence(),
                   Flag(),
                   RoadCar("canyon_pickup", 4.6f, 1.5f),
                   RoadCar("canyon_van", 5.2f, 2.3f),
                   RailCar("canyon_tractor", 12.0f, TX_C_CONCRETE),
                   RailCar("canyon_wagon", 10.0f, TX_C_WOOD)};
    return file;
}

std::vector<uint8_t> PaintTexture(const STextureSpec& spec)
{
    constexpr uint32_t SIZE = 64;
    SImage image(SIZE, SIZE);
    for (uint32_t y = 0; y < SIZE; ++y)
        for (uint32_t x = 0; x < SIZE; ++x)
            image.At(x, y) = spec.Paint(x, y);
    return WriteDds(spec.Format, image, 0);
}

// ---- Graphics/Cars: the five cars, forward along +x, left along +z, up +y.

SPixel Argb(uint32_t argb, float k = 1.0f)
{
    return Rgb(float(argb >> 16 & 255) * k, float(argb >> 8 & 255) * k, float(argb & 255) * k);
}

// Body paint: the first colour with stripes of the second in a shape of the
// car's own, so that the livery's average colour is near the first colour.
SPixel BodyPaint(uint32_t first, uint32_t second, int stripes, uint32_t x, uint32_t y)
{
    bool stripe = false;
    switch (stripes)
    {
    case 0:
        stripe = (x >= 22 && x < 28) || (x >= 36 && x < 42);
        break; // two racing stripes
    case 1:
        stripe = y >= 40 && y < 46;
        break; // a side band
    case 2:
        stripe = (x + y) % 32 < 4;
        break; // diagonal flashes
    case 3:
        stripe = x >= 28 && x < 36;
        break; // one wide stripe
    default:
        stripe = y < 4 || (y >= 30 && y < 34);
        break; // pinstripes
    }
    return stripe ? Argb(second) : Argb(first, 1.0f + 0.06f * Grain(x, y, uint32_t(20 + stripes)));
}

struct SCarShape
{
    float Length, Width, Roof, CabinRear, CabinFront, WheelRadius, Wheelbase;
    bool Spoiler;
};

enum CarTexture : uint16_t
{
    TX_CAR_BODY,
    TX_CAR_TYRE,
    TX_CAR_RIM,
    TX_CAR_GLASS,
    TX_CAR_HEADLIGHT,
    TX_CAR_TAILLIGHT,
    TX_CAR_COCKPIT,
};
enum CarMaterial : uint16_t
{
    MT_CAR_PAINT,
    MT_CAR_MATTE,
    MT_CAR_GLASS,
    MT_CAR_LAMP,
};

// Classes the car set-up looks for in bits 19-23 of the third word: 5 the
// body, 1 the glass, 19 parts that cast no shadow, 20 the brake lights.
constexpr uint32_t CLASS_BODY = 5, CLASS_GLASS = 1, CLASS_NO_SHADOW = 19, CLASS_BRAKE_LIGHT = 20;
constexpr uint32_t KIND_CAR = 27;

SModelPartDef CarPart(uint32_t format, uint16_t material, uint16_t texture, uint32_t partClass)
{
    SModelPartDef part = MakePart(format, material, texture, KIND_CAR);
    part.ThirdWord |= PartScreenEffect(partClass);
    return part;
}

// The shared textures of Graphics/Cars/pic, in the car files' entry order
// after the body.
const char* const CAR_SHARED_TEXTURES[] = {"car_tyre",      "car_rim",       "car_glass",
                                           "car_headlight", "car_taillight", "car_cockpit"};

// One level of the body node: body, glass, headlights, two brake lights and
// (near level) the dashboard.
SModelLevelDef CarBodyLevel(const SCarShape& c, bool near)
{
    const float hl = c.Length / 2, hw = c.Width / 2, sill = 0.22f, belt = 0.78f;
    SModelPartDef body = CarPart(0, MT_CAR_PAINT, TX_CAR_BODY, CLASS_BODY);
    AddBox(body, {-hl, sill, -hw}, {hl, belt, hw});
    AddBox(body, {c.CabinRear, belt, -hw + 0.1f}, {c.CabinFront, c.Roof, hw - 0.1f});
    if (near && c.Spoiler)
    {
        AddBox(body, {-hl, belt + 0.25f, -hw + 0.05f}, {-hl + 0.3f, belt + 0.3f, hw - 0.05f});
        for (float z : {-hw + 0.25f, hw - 0.35f})
            AddBox(body, {-hl + 0.1f, belt, z}, {-hl + 0.2f, belt + 0.25f, z + 0.1f});
    }
    SModelPartDef glass = CarPart(1, MT_CAR_GLASS, TX_CAR_GLASS, CLASS_GLASS);
    const float y0 = belt + 0.05f, y1 = c.Roof - 0.06f;
    AddBox(glass, {c.CabinFront, y0, -hw + 0.16f}, {c.CabinFront + 0.02f, y1, hw - 0.16f}); // windscreen
    AddBox(glass, {c.CabinRear - 0.02f, y0, -hw + 0.16f}, {c.CabinRear, y1, hw - 0.16f});   // rear window
    for (float z : {-hw + 0.08f, hw - 0.1f})                                                // side windows
        AddBox(glass, {c.CabinRear + 0.12f, y0, z}, {c.CabinFront - 0.12f, y1, z + 0.02f});
    SModelPartDef headlights = CarPart(0, MT_CAR_LAMP, TX_CAR_HEADLIGHT, CLASS_NO_SHADOW);
    for (float z : {-hw + 0.12f, hw - 0.42f})
        AddBox(headlights, {hl, 0.55f, z}, {hl + 0.02f, 0.68f, z + 0.3f});
    SModelPartDef brake[2] = {CarPart(0, MT_CAR_LAMP, TX_CAR_TAILLIGHT, CLASS_BRAKE_LIGHT),
                              CarPart(0, MT_CAR_LAMP, TX_CAR_TAILLIGHT, CLASS_BRAKE_LIGHT)};
    AddBox(brake[0], {-hl - 0.02f, 0.58f, hw - 0.4f}, {-hl, 0.7f, hw - 0.1f}); // left
    AddBox(brake[1], {-hl - 0.02f, 0.58f, -hw + 0.1f}, {-hl, 0.7f, -hw + 0.4f});
    std::vector<SModelPartDef> parts{body, glass, headlights, brake[0], brake[1]};
    if (near)
    {
        SModelPartDef dash = CarPart(0, MT_CAR_MATTE, TX_CAR_COCKPIT, 0);
        AddBox(dash, {c.CabinFront - 0.35f, belt - 0.1f, -hw + 0.12f},
               {c.CabinFront - 0.05f, belt + 0.05f, hw - 0.12f});
        parts.push_back(dash);
    }
    return Level(std::move(parts), near);
}

// A part's geometry turned a quarter about x: an upright frustum becomes a
// wheel whose axis is the car's side axis.
void TurnToSideAxis(SModelPartDef& part)
{
    auto turn = [](Vec3 v) { return Vec3{v[0], -v[2], v[1]}; };
    for (SModelVertex& v : part.Vertices)
    {
        v.Position = turn(v.Position);
        v.Normal = turn(v.Normal);
        v.Tangent = turn(v.Tangent);
    }
}

SModelNodeDef CarWheel(const std::string& name, const Vec3& at, float radius)
{
    std::vector<SModelLevelDef> levels;
    for (int segments : {16, 8})
    {
        SModelPartDef tyre = CarPart(1, MT_CAR_MATTE, TX_CAR_TYRE, 0);
        AddFrustum(tyre, {0, -0.11f, 0}, radius, radius, 0.22f, segments, false, false);
        TurnToSideAxis(tyre);
        SModelPartDef rim = CarPart(1, MT_CAR_PAINT, TX_CAR_RIM, 0);
        AddFrustum(rim, {0, -0.115f, 0}, radius * 0.68f, radius * 0.68f, 0.23f, segments, true, true);
        TurnToSideAxis(rim);
        levels.push_back(Level({tyre, rim}));
    }
    return Moving(MeshNode(name, 0, std::move(levels)), at, 0);
}

// Node blocks hold model-space placements: every node sits at its own
// translation (a child does not add its parent's position) placed by the
// model's matrix, so the wheels move and turn with the car. The front wheels and the steering
// wheel own matrix buffers, so that new angles apply on every update; the
// steering wheel's y angle is driven by "LWheel"'s.
SModelDef CarModel(const std::string& key, const SCarShape& c)
{
    SModelNodeDef root = MeshNode(key, -1, {CarBodyLevel(c, true), CarBodyLevel(c, false)});
    root.MatrixBuffer = std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float axle = c.Wheelbase / 2, track = c.Width / 2 - 0.02f, r = c.WheelRadius;
    std::vector<SModelNodeDef> nodes{root};
    nodes.push_back(CarWheel("LWheel", {axle, r, track}, r));
    nodes.push_back(CarWheel("RWheel", {axle, r, -track}, r));
    nodes.push_back(CarWheel("LRearWheel", {-axle, r, track}, r));
    nodes.push_back(CarWheel("RRearWheel", {-axle, r, -track}, r));

    SModelPartDef rim = CarPart(0, MT_CAR_MATTE, TX_CAR_COCKPIT, 0);
    AddFrustum(rim, {0, -0.015f, 0}, 0.18f, 0.18f, 0.03f, 12, true, true);
    SModelPartDef hub = CarPart(1, MT_CAR_MATTE, TX_CAR_COCKPIT, 0);
    AddBox(hub, {-0.03f, -0.2f, -0.03f}, {0.03f, 0.0f, 0.03f});
    SModelNodeDef steering =
        Moving(MeshNode("SteeringWheel", 0, {Level({rim, hub})}), {c.CabinFront - 0.45f, 0.95f, 0.35f}, 0);
    SNodeConstraintDef follow;
    follow.Kind = 1;      // angle drive
    follow.Component = 1; // y
    follow.Target = "LWheel";
    steering.Constraints = {follow};
    nodes.push_back(steering);
    return Finish(std::move(nodes));
}

struct SCarSpec
{
    const char* File;
    const char* Body;
    SCarShape Shape;
    int Stripes;
};

// Liveries of every car: red and white, then blue and black (the colours
// the car definitions list as FirstColor and SecondColor).
constexpr uint32_t LIVERY_FIRST[2] = {0xFFD02020, 0xFF2050D0};
constexpr uint32_t LIVERY_SECOND[2] = {0xFFFFFFFF, 0xFF101010};

const SCarSpec CAR_SPECS[] = {
    {"Sparrow", "SparrowBody", {4.0f, 1.75f, 1.42f, -1.3f, 0.5f, 0.31f, 2.5f, false}, 0},
    {"Kestrel", "KestrelBody", {4.3f, 1.8f, 1.32f, -1.2f, 0.45f, 0.32f, 2.6f, true}, 1},
    {"Falcon", "FalconBody", {4.5f, 1.85f, 1.28f, -1.1f, 0.55f, 0.33f, 2.7f, false}, 2},
    {"Condor", "CondorBody", {4.7f, 1.9f, 1.3f, -1.4f, 0.35f, 0.34f, 2.8f, false}, 3},
    {"Raptor", "RaptorBody", {4.4f, 1.95f, 1.16f, -0.9f, 0.6f, 0.34f, 2.65f, true}, 4},
};

SModelFileDef CarFile(const SCarSpec& spec)
{
    SModelFileDef file;
    file.Materials = {Shiny(), Matte(), Material({0.6f, 0.7f, 0.8f, 0.5f, 0.9f, 0.9f, 0.9f, 48, 0, 0, 0, 0}),
                      Glow()};
    file.Textures = {{spec.Body}};
    for (const char* name : CAR_SHARED_TEXTURES)
        file.Textures.push_back({name});
    file.Models = {CarModel(spec.Body, spec.Shape)};
    return file;
}

// Sprites of the car set-up, loaded by path: the halos and the ground circle.
SPixel Halo(uint32_t x, uint32_t y, float reach, float r, float g, float b)
{
    const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
    const float t = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / reach);
    return Rgb(r, g * (0.6f + 0.4f * t), b * (0.4f + 0.6f * t), 255 * t * t);
}

const std::map<std::string, STextureSpec>& CarTextureSpecs()
{
    static const std::map<std::string, STextureSpec> specs = {
        {"car_tyre",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y) {
              return (x / 4 + y / 8) % 2 ? Shade(34, 34, 36, x, y, 30, 0.2f)
                                         : Shade(20, 20, 22, x, y, 30, 0.2f);
          }}},
        {"car_rim",
         {DdsFormat::Dxt1,
          [](uint32_t x, uint32_t y)
          {
              const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
              const bool spoke =
                  std::abs(dx) < 3 || std::abs(dy) < 3 || std::abs(std::abs(dx) - std::abs(dy)) < 3;
              return spoke ? Rgb(200, 202, 208) : Rgb(70, 72, 78);
          }}},
        {"car_glass",
         {DdsFormat::Dxt5, [](uint32_t x, uint32_t y)
          { return Rgb(30 + float(y), 45 + float(y), 60 + float(y), x + y < 20 ? 220 : 150); }}},
        {"car_headlight",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y) { return Halo(x, y, 40.0f, 255, 250, 230); }}},
        {"car_taillight",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y)
          { return y % 16 < 2 ? Rgb(90, 10, 10) : Shade(220, 20, 20, x, y, 31, 0.1f); }}},
        {"car_cockpit",
         {DdsFormat::Dxt1, [](uint32_t x, uint32_t y)
          { return (x % 16 < 1 || y % 16 < 1) ? Rgb(60, 60, 64) : Shade(28, 28, 30, x, y, 32, 0.3f); }}},
        {"CarLights",
         {DdsFormat::Dxt5, [](uint32_t x, uint32_t y) { return Halo(x, y, 32.0f, 255, 240, 200); }}},
        {"CarLightsStrong",
         {DdsFormat::Dxt5, [](uint32_t x, uint32_t y) { return Halo(x, y, 44.0f, 255, 255, 240); }}},
        {"CarCircle",
         {DdsFormat::Dxt5,
          [](uint32_t x, uint32_t y)
          {
              const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
              const float ring = std::max(0.0f, 1.0f - std::abs(std::sqrt(dx * dx + dy * dy) - 26.0f) / 4.0f);
              return Rgb(255, 255, 255, 255 * ring);
          }}},
    };
    return specs;
}

// The one object texture left out of the pack, so that loose files are
// read beside the pack.
constexpr const char* LOOSE_OBJECT_TEXTURE = "cone";
} // namespace

std::vector<SSampleModelLibrary> SampleModelLibraries()
{
    return {
        {"Common", "Graphics/Objects/Common.mdl", ModelByteOrder::Little, CommonLibrary()},
        {"Harbour", "Graphics/Objects/Harbour.mdl", ModelByteOrder::Little, HarbourLibrary()},
        {"Canyon", "Graphics/Objects/Canyon.mdl", ModelByteOrder::Big, CanyonLibrary()},
    };
}

std::vector<SSampleCar> SampleCars()
{
    std::vector<SSampleCar> cars;
    for (const SCarSpec& spec : CAR_SPECS)
    {
        SSampleCar car;
        car.File = spec.File;
        car.Path = std::string("Graphics/Cars/") + spec.File + ".mdl";
        car.Body = spec.Body;
        car.LiverySuffix = "_2";
        for (int i = 0; i < 2; ++i)
        {
            car.FirstColour[i] = LIVERY_FIRST[i];
            car.SecondColour[i] = LIVERY_SECOND[i];
        }
        car.Model = CarFile(spec);
        cars.push_back(std::move(car));
    }
    return cars;
}

bool SampleTextureFolders(std::vector<SSampleTextureFolder>& folders, std::string& error)
{
    auto paint = [&](const std::map<std::string, STextureSpec>& specs, const std::string& name,
                     std::vector<uint8_t>& out)
    {
        const auto spec = specs.find(name);
        if (spec == specs.end())
        {
            error = "no picture for the texture " + name;
            return false;
        }
        out = PaintTexture(spec->second);
        return true;
    };

    SSampleTextureFolder objects{"Graphics/Objects/pic", {}, {}};
    std::map<std::string, bool> names;
    for (const SSampleModelLibrary& library : SampleModelLibraries())
        for (const SModelTextureDef& t : library.File.Textures)
            names[t.Name] = true;
    for (const auto& [name, used] : names)
    {
        STexturePackEntry entry{name, {}};
        if (!paint(TextureSpecs(), name, entry.Bytes))
            return false;
        (name == LOOSE_OBJECT_TEXTURE ? objects.Loose : objects.Packed).push_back(std::move(entry));
    }

    // Cars: the shared textures packed; each body and its second livery
    // loose, as are the sprites' textures, which the car set-up names by
    // path.
    SSampleTextureFolder cars{"Graphics/Cars/pic", {}, {}};
    for (const char* name : CAR_SHARED_TEXTURES)
    {
        STexturePackEntry entry{name, {}};
        if (!paint(CarTextureSpecs(), name, entry.Bytes))
            return false;
        cars.Packed.push_back(std::move(entry));
    }
    for (const SCarSpec& spec : CAR_SPECS)
        for (int livery = 0; livery < 2; ++livery)
        {
            const uint32_t first = LIVERY_FIRST[livery], second = LIVERY_SECOND[livery];
            const int stripes = spec.Stripes;
            cars.Loose.push_back({std::string(spec.Body) + (livery ? "_2" : ""),
                                  PaintTexture({DdsFormat::Dxt1, [=](uint32_t x, uint32_t y)
                                                { return BodyPaint(first, second, stripes, x, y); }})});
        }
    for (const char* name : {"CarLights", "CarLightsStrong", "CarCircle"})
    {
        STexturePackEntry entry{name, {}};
        if (!paint(CarTextureSpecs(), name, entry.Bytes))
            return false;
        cars.Loose.push_back(std::move(entry));
    }
    folders = {std::move(objects), std::move(cars)};
    return true;
}

bool BuildSampleModels(std::vector<SContentFile>& files, std::string& error)
{
    std::vector<std::pair<std::string, std::pair<ModelByteOrder, const SModelFileDef*>>> models;
    const auto libraries = SampleModelLibraries();
    const auto cars = SampleCars();
    for (const SSampleModelLibrary& library : libraries)
        models.push_back({library.Path, {library.Order, &library.File}});
    for (const SSampleCar& car : cars)
        models.push_back({car.Path, {ModelByteOrder::Little, &car.Model}});
    for (const auto& [path, model] : models)
    {
        std::vector<uint8_t> bytes = WriteModelFile(*model.second, model.first);
        if (bytes.empty())
        {
            error = path + ": the description breaks the model format";
            return false;
        }
        files.push_back({path, std::move(bytes)});
    }
    std::vector<SSampleTextureFolder> folders;
    if (!SampleTextureFolders(folders, error))
        return false;
    for (const SSampleTextureFolder& folder : folders)
    {
        files.push_back({folder.Folder + "/pic.xpr", WriteTexturePack(folder.Packed)});
        for (const STexturePackEntry& loose : folder.Loose)
            files.push_back({folder.Folder + "/" + loose.Name + ".dds", loose.Bytes});
    }
    return true;
}

bool WriteSampleModels(const std::string& contentRoot, std::string& error)
{
    std::vector<SContentFile> files;
    return BuildSampleModels(files, error) && WriteContentFiles(contentRoot, files, error);
}

} // namespace zvtools
