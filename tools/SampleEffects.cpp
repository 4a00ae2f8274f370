/*
 * Paints the effect textures from formulas and packs them as DDS files. Paint walks the cells of a
 * picture and asks a painter function for a colour and cover at each pixel; the painters combine
 * falloff shapes such as Puff, Disc and Streak, layered with Over. Animated sheets take a
 * different tint per cell from CellTint, and CellOfTint turns a colour back into the cell number.
 * BuildSampleEffects joins these with the plain ground textures and encodes the lot.
 */
#include "tools/SampleEffects.h"

#include "tools/DdsWriter.h"

#include <algorithm>
#include <functional>

namespace zvtools
{
namespace
{

// A shape's cover at one point: alpha 0 to 1 and the colour it brings.
struct SCover
{
    // The colour channels run from 0 to 255 and are not multiplied by A, so a painter can set
    // cover and colour separately.
    float R = 0, G = 0, B = 0, A = 0;
};

SCover Cover(SPixel colour, float alpha)
{
    // The colour's own alpha is ignored; cover comes from the argument alone.
    return {float(colour.R), float(colour.G), float(colour.B), std::clamp(alpha, 0.0f, 1.0f)};
}

// Porter-Duff "over": top over bottom.
SCover Over(const SCover& top, const SCover& bottom)
{
    const float a = top.A + bottom.A * (1 - top.A);
    // Where neither layer covers anything there is no colour to recover, and the division below
    // would be by zero.
    if (a <= 0)
        return {};
    // Dividing by the joint cover takes the weighting out again. With both covers at 0.5, a is
    // 0.75, and 200 over 100 gives (100 + 25) / 0.75, about 167.
    auto mix = [&](float t, float b) { return (t * top.A + b * bottom.A * (1 - top.A)) / a; };
    return {mix(top.R, bottom.R), mix(top.G, bottom.G), mix(top.B, bottom.B), a};
}

uint8_t Byte(float v)
{
    return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Polynomial falloffs only, so every build paints the same bytes: 1 at the
// centre, 0 from distance 1 on.
float Soft(float d2)
{
    // The argument is a squared distance, which spares a square root: halfway out it is 0.25 and
    // the result 0.75 squared, 0.5625.
    if (d2 >= 1)
        return 0;
    const float k = 1 - d2;
    return k * k;
}

float Puff(float u, float v, float cx, float cy, float radius)
{
    const float dx = (u - cx) / radius, dy = (v - cy) / radius;
    return Soft(dx * dx + dy * dy);
}

// A disc with a one-pixel soft edge, for solid chips and stones.
float Disc(float u, float v, float cx, float cy, float radius)
{
    const float dx = u - cx, dy = v - cy;
    const float d2 = dx * dx + dy * dy, r2 = radius * radius;
    const float edge = 2.0f * radius / float(SAMPLE_EFFECT_CELL);
    if (d2 <= r2)
        return 1;
    // The divisor equals (radius + edge) squared minus radius squared, so the cover falls from 1
    // at the radius to 0 exactly one edge width further out, again without a root.
    const float over = (d2 - r2) / (edge * (2 * radius + edge));
    return over >= 1 ? 0 : 1 - over;
}

// A streak along v: narrow across u (half width w), fading towards both ends.
float Streak(float u, float v, float w)
{
    const float x = (u - 0.5f) / w;
    // y runs from -1 to 1 along the streak. The fourth power holds the strength up for most of the
    // length: at y = 0.5 it is still 0.9375, and at the ends 0.
    const float y = 2 * (v - 0.5f);
    const float y2 = y * y;
    return Soft(x * x) * std::max(0.0f, 1 - y2 * y2);
}

// Paints rows x columns cells of SAMPLE_EFFECT_CELL pixels; the painter gets
// the pixel centre in the cell's own 0..1 coordinates and the cell index.
SImage Paint(uint32_t rows, uint32_t columns, const std::function<SCover(float, float, uint32_t)>& painter)
{
    const uint32_t n = SAMPLE_EFFECT_CELL;
    SImage image(columns * n, rows * n);
    for (uint32_t y = 0; y < image.Height; ++y)
        for (uint32_t x = 0; x < image.Width; ++x)
        {
            // Cells are numbered row by row from the top left, so a 2 x 2 sheet has 0 and 1 above
            // 2 and 3.
            const uint32_t cell = (y / n) * columns + x / n;
            const float u = (float(x % n) + 0.5f) / float(n), v = (float(y % n) + 0.5f) / float(n);
            const SCover c = painter(u, v, cell);
            // Cover is scaled to a byte here for the first time. A painter that returns Cover
            // directly keeps its colour at zero alpha, while Over gives black there.
            image.At(x, y) = {Byte(c.R), Byte(c.G), Byte(c.B), Byte(c.A * 255)};
        }
    return image;
}

// Three overlapping puffs, placed differently in each cell so that the
// frames of an animated puff differ in shape as well as in tint.
SCover LumpyPuff(float u, float v, uint32_t cell, SPixel colour, float peak)
{
    static const float lumps[4][3][3] = {
        {{0.5f, 0.5f, 0.42f}, {0.36f, 0.4f, 0.25f}, {0.64f, 0.62f, 0.22f}},
        {{0.5f, 0.5f, 0.4f}, {0.62f, 0.36f, 0.24f}, {0.38f, 0.64f, 0.24f}},
        {{0.5f, 0.52f, 0.43f}, {0.4f, 0.3f, 0.2f}, {0.6f, 0.7f, 0.2f}},
        {{0.48f, 0.5f, 0.41f}, {0.66f, 0.5f, 0.23f}, {0.34f, 0.52f, 0.23f}},
    };
    float a = 0;
    for (const auto& l : lumps[cell % 4])
        a = std::max(a, Puff(u, v, l[0], l[1], l[2]));
    return Cover(colour, a * peak);
}

SPixel Tinted(uint32_t cell, int shift)
{
    const SPixel t = CellTint(cell);
    // The same shift on each channel preserves the differences that CellOfTint compares, as long
    // as nothing is clamped. The brightest tint channel is 235, so a shift of 20 just reaches 255.
    auto s = [shift](uint8_t c) { return uint8_t(std::clamp(int(c) + shift, 0, 255)); };
    return {s(t.R), s(t.G), s(t.B), 255};
}

} // namespace

SPixel CellTint(uint32_t cell)
{
    static const SPixel tints[4] = {
        {235, 175, 175, 255}, // red
        {175, 235, 175, 255}, // green
        {175, 175, 235, 255}, // blue
        {235, 235, 170, 255}, // yellow
    };
    return tints[cell % 4];
}

int CellOfTint(float r, float g, float b, float margin)
{
    // The channels and the margin must share one scale. On the byte scale, red leads by 235 - 175
    // = 60, so the margin has to stay below that, and not below zero, or the yellow tint's equal
    // red and green would pass this test.
    if (r > std::max(g, b) + margin)
        return 0;
    if (g > std::max(r, b) + margin)
        return 1;
    if (b > std::max(r, g) + margin)
        return 2;
    // Yellow has no single leading channel, so both red and green must beat blue. Greys such as
    // (200, 200, 200) match nothing and give -1.
    if (std::min(r, g) > b + margin)
        return 3;
    return -1;
}

std::vector<SSampleEffect> SampleEffects()
{
    std::vector<SSampleEffect> effects;
    auto add = [&](const char* name, uint32_t rows, uint32_t columns,
                   const std::function<SCover(float, float, uint32_t)>& painter) {
        // The picture is painted at once, so the painter need not outlive this call.
        effects.push_back({name, rows, columns, Paint(rows, columns, painter)});
    };

    add("Smoke4", 2, 2,
        [](float u, float v, uint32_t cell) { return LumpyPuff(u, v, cell, Tinted(cell, 0), 0.85f); });
    // With two cells, this sheet uses just the first two tints and lump layouts, red and green.
    add("Smoke2", 1, 2,
        [](float u, float v, uint32_t cell) { return LumpyPuff(u, v, cell, Tinted(cell, -20), 0.8f); });
    add("watervapor", 2, 2,
        [](float u, float v, uint32_t cell) { return LumpyPuff(u, v, cell, Tinted(cell, 20), 0.6f); });
    add("WaterSplash", 1, 1,
        [](float u, float v, uint32_t)
        {
            static const float drops[6][3] = {{0.5f, 0.55f, 0.3f},   {0.25f, 0.3f, 0.12f},
                                              {0.75f, 0.28f, 0.12f}, {0.5f, 0.18f, 0.1f},
                                              {0.18f, 0.62f, 0.1f},  {0.82f, 0.6f, 0.1f}};
            // Starting from an empty cover, the first drop keeps its own colour. The drops share
            // one colour, so layering them changes the alpha alone.
            SCover c;
            for (const auto& d : drops)
                c = Over(Cover({230, 240, 255, 255}, Puff(u, v, d[0], d[1], d[2]) * 0.9f), c);
            return c;
        });
    add("foam", 1, 1,
        [](float u, float v, uint32_t)
        {
            const float dx = u - 0.5f, dy = v - 0.5f;
            const float r = (dx * dx + dy * dy) * 4; // 0 at the centre, 1 at the edge
            // The ring peaks at r = 0.55 and vanishes at 0.2 and 0.9. As r is a squared distance,
            // that peak lies about 0.37 of the cell from the centre, and the foam ends before the
            // border.
            const float ring = (r - 0.55f) / 0.35f;
            // The second term is a faint fill that keeps the middle from being empty.
            const float a = std::max(Soft(ring * ring) * 0.9f, Soft(r) * 0.35f);
            return Cover({245, 250, 250, 255}, a);
        });
    add("SparkPoint", 1, 1,
        [](float u, float v, uint32_t)
        {
            const float dx = (u - 0.5f) * 2, dy = (v - 0.5f) * 2;
            const float d2 = dx * dx + dy * dy;
            // Multiplying the squared distance by 9 shrinks the core to a third of the glow's
            // radius. Squaring the glow below steepens its fall, from 0.56 to 0.32 halfway out.
            const float core = Soft(d2 * 9), glow = Soft(d2);
            const SCover orange = Cover({255, 150, 50, 255}, glow * glow);
            return Over(Cover({255, 255, 240, 255}, core), orange);
        });
    add("SparkLine", 1, 1,
        [](float u, float v, uint32_t)
        {
            const SCover core = Cover({255, 255, 235, 255}, Streak(u, v, 0.12f));
            // The pale core is a third as wide as the orange streak beneath it, which shows on
            // both sides.
            return Over(core, Cover({255, 170, 60, 255}, Streak(u, v, 0.35f) * 0.7f));
        });
    add("Debris", 1, 1,
        [](float u, float v, uint32_t)
        {
            // The maximum joins three discs into one uneven outline in the rim colour.
            float a = std::max({Disc(u, v, 0.5f, 0.5f, 0.3f), Disc(u, v, 0.35f, 0.62f, 0.2f),
                                Disc(u, v, 0.66f, 0.4f, 0.18f)});
            // A darker rim shows the chip's shape against bright smoke.
            const float inner = Disc(u, v, 0.5f, 0.5f, 0.22f);
            // The inner disc is opaque and smaller than the main one, 0.22 against 0.3, so the
            // dark colour remains visible around it.
            return Over(Cover({150, 115, 80, 255}, inner), Cover({90, 65, 45, 255}, a));
        });
    add("gravel", 1, 1,
        [](float u, float v, uint32_t)
        {
            static const float stones[5][3] = {{0.3f, 0.3f, 0.13f},
                                               {0.68f, 0.28f, 0.1f},
                                               {0.5f, 0.62f, 0.15f},
                                               {0.22f, 0.72f, 0.09f},
                                               {0.78f, 0.74f, 0.11f}};
            static const SPixel shades[5] = {{128, 120, 110, 255},
                                             {150, 140, 125, 255},
                                             {110, 100, 92, 255},
                                             {140, 128, 112, 255},
                                             {120, 116, 108, 255}};
            SCover c;
            for (int i = 0; i < 5; ++i)
                c = Over(Cover(shades[i], Disc(u, v, stones[i][0], stones[i][1], stones[i][2])), c);
            return c;
        });
    add("RainDrop", 1, 1,
        [](float u, float v, uint32_t) {
            return Cover({200, 215, 255, 255}, Streak(u, v, 0.1f) * 0.8f);
        });
    add("SlipStream", 1, 1,
        [](float u, float v, uint32_t) {
            // The half width of 0.45 brings the cover to zero at u = 0.05 and 0.95, just inside
            // the cell.
            return Cover({230, 240, 255, 255}, Streak(u, v, 0.45f) * 0.7f);
        });
    add("Powerdrift", 1, 1,
        [](float u, float v, uint32_t) {
            return Cover({255, 235, 210, 255}, Streak(u, v, 0.4f) * 0.8f);
        });
    return effects;
}

std::vector<SSampleEffect> SampleGroundEffects()
{
    const uint32_t n = SAMPLE_EFFECT_CELL;
    std::vector<SSampleEffect> textures;
    SImage skids(n, n);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
            skids.At(x, y) = x < n / 2 ? SPixel{40, 40, 40, 255} : SPixel{110, 90, 70, 200};
    textures.push_back({"skids", 1, 1, skids});
    textures.push_back({"skidsNRM", 1, 1, SImage(n, n, {128, 128, 255, 255})});
    // The eight colours all differ, so a strip drawn with the wrong texture can be recognised by
    // its colour.
    const struct
    {
        const char* Name;
        SPixel Colour;
    } strips[] = {{"StripDecal", {200, 60, 60, 255}},   {"StripDecal2", {60, 200, 60, 255}},
                  {"StripPuddle", {60, 60, 200, 255}},  {"StripPuddle2", {200, 200, 60, 255}},
                  {"StripWater", {60, 200, 200, 255}},  {"StripWater2", {200, 60, 200, 255}},
                  {"FlashLight", {255, 240, 120, 255}}, {"FlashLight2", {120, 240, 255, 255}}};
    for (const auto& s : strips)
        textures.push_back({s.Name, 1, 1, SImage(n, n, s.Colour)});
    return textures;
}

bool BuildSampleEffects(std::vector<SContentFile>& files, std::string& error)
{
    std::vector<SSampleEffect> all = SampleEffects();
    // The loop keeps the returned vector alive, and the non-const reference lets its pictures be
    // moved instead of copied.
    for (SSampleEffect& e : SampleGroundEffects())
        all.push_back(std::move(e));
    for (const SSampleEffect& e : all)
    {
        // Only the image is encoded, without Rows and Columns, so whoever draws a sheet has to
        // know its layout from elsewhere.
        std::vector<uint8_t> bytes = WriteDds(DdsFormat::A8R8G8B8, e.Image);
        if (bytes.empty())
        {
            error = "cannot write " + e.Name;
            // Stops at the first failure; files appended before it stay in the caller's list.
            return false;
        }
        files.push_back({"Graphics/Effects/" + e.Name + ".dds", std::move(bytes)});
    }
    return true;
}

} // namespace zvtools
