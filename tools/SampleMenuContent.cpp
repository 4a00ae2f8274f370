#include "tools/SampleMenuContent.h"

#include "tools/BlockLetters.h"
#include "tools/DdsWriter.h"
#include "tools/OggWriter.h"
#include "tools/PictureWriter.h"
#include "tools/SampleGridLayers.h"
#include "tools/SampleTracks.h"
#include "tools/SoundSynthesis.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zvtools
{
namespace
{

constexpr double TWO_PI = 6.283185307179586;
constexpr SPixel CLEAR = {0, 0, 0, 0};

SPixel Argb(uint32_t argb)
{
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
}

SPixel Scaled(SPixel p, float f)
{
    auto c = [f](uint8_t v) { return uint8_t(std::clamp(std::lround(float(v) * f), 0L, 255L)); };
    return {c(p.R), c(p.G), c(p.B), p.A};
}

// Averages n x n samples of paint(x, y) (coordinates in pixels) into each
// pixel, the colours weighted by their alpha: a pixel whose samples all
// agree keeps the sample's exact colour.
template <class Paint> SImage Supersample(uint32_t width, uint32_t height, uint32_t n, Paint paint)
{
    SImage image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t r = 0, g = 0, b = 0, a = 0;
            SPixel first = paint((float(x) + 0.5f / float(n)), (float(y) + 0.5f / float(n)));
            bool same = true;
            for (uint32_t j = 0; j < n; ++j)
                for (uint32_t i = 0; i < n; ++i)
                {
                    const SPixel p = paint(float(x) + (float(i) + 0.5f) / float(n),
                                           float(y) + (float(j) + 0.5f) / float(n));
                    same = same && p == first;
                    r += uint32_t(p.R) * p.A;
                    g += uint32_t(p.G) * p.A;
                    b += uint32_t(p.B) * p.A;
                    a += p.A;
                }
            if (same)
                image.At(x, y) = first;
            else if (a > 0)
                image.At(x, y) = {uint8_t((r + a / 2) / a), uint8_t((g + a / 2) / a),
                                  uint8_t((b + a / 2) / a), uint8_t((a + n * n / 2) / (n * n))};
        }
    return image;
}

// ---------------------------------------------------------------- cars

// One sample of the car at (X, Y) in its 2 x 1 frame; alpha 0 off the car.
SPixel CarSample(const SSampleCarPicture& car, const SSampleLivery& livery, float X, float Y)
{
    constexpr float WHEEL_Y = 0.75f, WHEEL_R = 0.16f;
    const SPixel body = Argb(livery.FirstColor), stripe = Argb(livery.SecondColor);
    for (const float wx : {0.42f, 1.58f})
    {
        const float d = std::hypot(X - wx, Y - WHEEL_Y);
        if (d < WHEEL_R * 0.16f)
            return {90, 90, 96, 255}; // the hub
        if (d < WHEEL_R * 0.62f)
            return std::fmod(std::atan2(Y - WHEEL_Y, X - wx) + 7.0f, 1.2566f) < 0.25f
                       ? SPixel{120, 120, 128, 255}
                       : SPixel{190, 190, 200, 255};
        if (d < WHEEL_R)
            return {26, 26, 30, 255}; // the tyre
    }
    // The body's outline: a shoulder line that falls to the nose and the
    // tail, the bottom chamfered at both ends.
    const float top = car.BodyTop + std::max(0.0f, X - 1.55f) * 0.32f + std::max(0.0f, 0.3f - X) * 0.2f;
    const float bottom = 0.82f - std::max(0.0f, X - 1.8f) * 0.8f - std::max(0.0f, 0.2f - X) * 0.8f;
    const bool inBody = X > 0.08f && X < 1.92f && Y >= top && Y < bottom;
    for (const float wx : {0.42f, 1.58f})
        if (inBody && std::hypot(X - wx, Y - WHEEL_Y) < WHEEL_R + 0.035f)
            return {40, 40, 44, 255}; // the wheel arch
    // The cabin narrows from the shoulder to the roof.
    const float k = std::clamp((car.BodyTop - Y) / (car.BodyTop - car.RoofTop), 0.0f, 1.0f);
    const float rear = car.Cabin[0] + (car.Roof[0] - car.Cabin[0]) * k;
    const float front = car.Cabin[1] + (car.Roof[1] - car.Cabin[1]) * k;
    const bool inCabin = Y >= car.RoofTop && Y < car.BodyTop + 0.01f && X > rear && X < front;
    if (inCabin)
    {
        const float pillar = (car.Roof[0] + car.Roof[1]) * 0.5f;
        const bool glass = Y > car.RoofTop + 0.035f && Y < car.BodyTop - 0.015f && X > rear + 0.04f &&
                           X < front - 0.045f && std::fabs(X - pillar) > 0.025f;
        if (!glass)
            return Y < car.RoofTop + 0.022f ? stripe : body;
        return std::fabs(X - Y * 0.8f - pillar + 0.2f) < 0.05f ? SPixel{170, 205, 225, 255}
                                                               : SPixel{95, 135, 165, 255};
    }
    if (!inBody)
    {
        const float shadow =
            (X - 1.0f) * (X - 1.0f) / (0.98f * 0.98f) + (Y - 0.91f) * (Y - 0.91f) / (0.045f * 0.045f);
        return shadow < 1.0f ? SPixel{0, 0, 0, 96} : CLEAR;
    }
    if (X > 1.84f && Y < top + 0.07f && Y > top + 0.015f)
        return {250, 240, 190, 255}; // the headlight
    if (X < 0.14f && Y > car.BodyTop + 0.03f && Y < car.BodyTop + 0.08f)
        return {255, 90, 60, 255}; // the tail light
    if (Y > car.BodyTop + 0.09f && Y < car.BodyTop + 0.16f)
        return stripe;
    if (std::fabs(X - (car.Cabin[0] + car.Cabin[1]) * 0.5f) < 0.006f && Y < 0.7f)
        return Scaled(body, 0.7f); // the door's seam
    return body;
}

// ---------------------------------------------------------------- maps

struct SMapStyle
{
    SPixel Back; // water or open ground
    SPixel Land; // round the road
    SPixel Grid; // the map's grid lines over the back
    bool Blocks; // buildings in rows within the loop (warehouses on the quays)
};

const SMapStyle MAP_STYLES[] = {
    {{34, 78, 132, 255}, {128, 128, 120, 255}, {48, 96, 150, 255}, true},  // Harbour01: quays in the bay
    {{26, 96, 110, 255}, {140, 134, 118, 255}, {40, 114, 128, 255}, true}, // Harbour02: a greener sea
    {{150, 84, 44, 255}, {214, 170, 110, 255}, {166, 98, 56, 255}, false}, // Canyon01: sand between rock
};

constexpr SPixel ROAD = {58, 58, 64, 255};
constexpr SPixel ROUTE = {255, 204, 40, 255};
constexpr SPixel WHITE = {245, 245, 245, 255};

// The centre line fitted into the map with a margin, its aspect kept, x
// to the right and z up.
std::vector<std::array<float, 2>> FitToMap(const std::vector<std::array<float, 2>>& centre, float w, float h,
                                           float margin)
{
    float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    for (const auto& p : centre)
    {
        x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
        z0 = std::min(z0, p[1]), z1 = std::max(z1, p[1]);
    }
    const float scale =
        std::min((w - 2 * margin) / std::max(x1 - x0, 1.0f), (h - 2 * margin) / std::max(z1 - z0, 1.0f));
    const float ox = (w - (x1 - x0) * scale) * 0.5f, oy = (h - (z1 - z0) * scale) * 0.5f;
    std::vector<std::array<float, 2>> out;
    for (const auto& p : centre)
        out.push_back({ox + (p[0] - x0) * scale, oy + (z1 - p[1]) * scale});
    return out;
}

// Distance from each pixel centre of a w x h picture to the closed line,
// up to reach (farther pixels keep reach).
std::vector<float> LineDistance(const std::vector<std::array<float, 2>>& line, uint32_t w, uint32_t h,
                                float reach)
{
    std::vector<float> dist(size_t(w) * h, reach);
    for (size_t i = 0; i < line.size(); ++i)
    {
        const auto& a = line[i];
        const auto& b = line[(i + 1) % line.size()];
        const int xa = std::max(0, int(std::floor(std::min(a[0], b[0]) - reach)));
        const int xb = std::min(int(w) - 1, int(std::ceil(std::max(a[0], b[0]) + reach)));
        const int ya = std::max(0, int(std::floor(std::min(a[1], b[1]) - reach)));
        const int yb = std::min(int(h) - 1, int(std::ceil(std::max(a[1], b[1]) + reach)));
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x)
            {
                const float px = float(x) + 0.5f - a[0], py = float(y) + 0.5f - a[1];
                const float t = std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f);
                float& d = dist[size_t(y) * w + x];
                d = std::min(d, std::hypot(px - t * dx, py - t * dy));
            }
    }
    return dist;
}

// Inside the closed polygon of n points (the even-odd test).
bool InsidePolygon(const std::array<float, 2>* p, size_t n, float x, float y)
{
    bool inside = false;
    for (size_t k = 0, j = n - 1; k < n; j = k++)
        if ((p[k][1] > y) != (p[j][1] > y) &&
            x < p[j][0] + (y - p[j][1]) * (p[k][0] - p[j][0]) / (p[k][1] - p[j][1]))
            inside = !inside;
    return inside;
}

// Pixels within r of the line's first point: the start.
bool AtStart(const std::vector<std::array<float, 2>>& line, float x, float y, float r)
{
    return std::hypot(x - line[0][0], y - line[0][1]) < r;
}

// A texture of the given size holding the picture in its top-left corner.
SImage InCorner(const SImage& picture, uint32_t w, uint32_t h)
{
    SImage out(w, h);
    for (uint32_t y = 0; y < picture.Height; ++y)
        for (uint32_t x = 0; x < picture.Width; ++x)
            out.At(x, y) = picture.At(x, y);
    return out;
}

constexpr float MAP_MARGIN = 30.0f;

// ---------------------------------------------------------------- card

// A star of five points round (cx, cy), one point up, outer radius r
// (the notches at 0.4 r).
bool InStar(float x, float y, float cx, float cy, float r)
{
    std::array<std::array<float, 2>, 10> star;
    for (uint32_t k = 0; k < 10; ++k)
    {
        const float a = float(TWO_PI) * float(k) / 10.0f, d = k % 2 ? 0.4f * r : r;
        star[k] = {cx + d * std::sin(a), cy - d * std::cos(a)};
    }
    return InsidePolygon(star.data(), star.size(), x, y);
}

// The card won box's picture: a card with a gold rim and a white star on
// deep blue, its rounded corners clear.
SPixel CardSample(float x, float y)
{
    constexpr float SIDE = 205.0f, INSET = 6.0f, RADIUS = 20.0f, RIM = 9.0f;
    constexpr SPixel GOLD = {232, 190, 70, 255};
    // Signed distance to the rounded rectangle's edge, negative inside.
    const float a = INSET + RADIUS, b = SIDE - INSET - RADIUS;
    const float qx = std::max(a - x, x - b), qy = std::max(a - y, y - b);
    const float sd =
        std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - RADIUS;
    if (sd >= 0.0f)
        return CLEAR;
    if (sd > -RIM)
        return x + y < SIDE ? GOLD : SPixel{190, 146, 44, 255}; // lit from the top left
    if (InStar(x, y, SIDE * 0.5f, SIDE * 0.53f, 64.0f))
        return InStar(x, y, SIDE * 0.5f, SIDE * 0.53f, 52.0f) ? WHITE : GOLD;
    const float t = y / SIDE;
    return {uint8_t(24 + 20 * t), uint8_t(34 + 30 * t), uint8_t(80 + 60 * t), 255};
}

// ---------------------------------------------------------------- groups

// The badge's frames as the group page shows the tile.
enum : uint32_t
{
    BADGE_LOCKED,
    BADGE_UNLOCKED,
    BADGE_HIGHLIGHTED,
};

// A career group's badge at (u, v) in 0 .. 1 of its frame: a shield in the
// group's colour with a rim and group + 1 white chevrons; locked greyed,
// highlighted lighter with a white rim.
SPixel BadgeSample(uint32_t group, uint32_t state, SPixel colour, float u, float v)
{
    const auto halfWidth = [](float v, float inset)
    { return v < 0.62f ? 0.4f - inset : (0.4f - inset) * (0.95f - inset - v) / (0.33f - inset); };
    const float du = std::fabs(u - 0.5f);
    if (v < 0.06f || du >= halfWidth(v, 0.0f))
        return CLEAR;
    const auto lighter = [](uint8_t c) { return uint8_t(c + (255 - c) * 3 / 10); };
    SPixel c = state == BADGE_HIGHLIGHTED
                   ? SPixel{lighter(colour.R), lighter(colour.G), lighter(colour.B), colour.A}
                   : colour;
    if (v < 0.11f || du >= halfWidth(v, 0.05f))
        c = state == BADGE_HIGHLIGHTED ? WHITE : Scaled(colour, 0.6f);
    for (uint32_t k = 0; k <= group; ++k)
        if (du < 0.22f && std::fabs(v - (0.2f + 0.085f * float(k) + 0.3f * du)) < 0.025f)
            c = WHITE;
    if (state == BADGE_LOCKED)
    {
        const uint8_t grey = uint8_t((c.R * 3 + c.G * 6 + c.B) / 20);
        c = {grey, grey, grey, 255};
    }
    return c;
}

// ---------------------------------------------------------------- sounds

// The shape of each sub-sound, after what the pages play it for: the
// hover sounds tick, the reward boxes' sounds are jingles, the online error
// box's buzzes, the box-opening sound and a few others fall; the presses
// (the rest) rise. The index sets the pitch, so no two are alike.
enum class EMenuSound
{
    Tick,   // a hover: a short click of a tone
    Chirp,  // a press: a rising sweep
    Fall,   // a falling sweep
    Buzz,   // an error: a low square tone
    Jingle, // a reward box: three notes up
};

EMenuSound MenuSoundKind(uint32_t index)
{
    switch (index)
    {
    case 0x03:
    case 0x04:
    case 0x0d:
    case 0x0f:
        return EMenuSound::Tick;
    case 0x14: // track won and the bonus map
    case 0x15: // car won
    case 0x16:
    case 0x18: // card won
        return EMenuSound::Jingle;
    case 0x17:
        return EMenuSound::Buzz;
    case 0x06:
    case 0x12:
    case 0x13:
    case 0x19:
        return EMenuSound::Fall;
    default:
        return EMenuSound::Chirp;
    }
}

} // namespace

std::vector<SSampleCarPicture> SampleCarPictures()
{
    // The liveries of every car script: red with white stripes, blue with black ones.
    const std::vector<SSampleLivery> liveries = {{0xFFD02020u, 0xFFFFFFFFu}, {0xFF2050D0u, 0xFF101010u}};
    return {
        {"SPARROW", 0.44f, 0.20f, {0.30f, 1.36f}, {0.40f, 1.05f}, liveries}, // a hatch
        {"KESTREL", 0.45f, 0.25f, {0.52f, 1.42f}, {0.74f, 1.14f}, liveries}, // a coupé
        {"FALCON", 0.44f, 0.22f, {0.44f, 1.46f}, {0.68f, 1.20f}, liveries},  // a saloon
        {"CONDOR", 0.42f, 0.24f, {0.58f, 1.36f}, {0.80f, 1.14f}, liveries},  // long-bonneted
        {"RAPTOR", 0.49f, 0.31f, {0.58f, 1.48f}, {0.86f, 1.22f}, liveries},  // low and wide
    };
}

SImage PaintCarPicture(const SSampleCarPicture& car, uint32_t livery, uint32_t width, uint32_t height)
{
    const SSampleLivery& colours = car.Liveries.at(livery);
    const float unit = float(height);
    return Supersample(width, height, 3,
                       [&](float x, float y) { return CarSample(car, colours, x / unit, y / unit); });
}

std::vector<SSampleBrand> SampleBrands()
{
    return {{"Aviona", 0xFF2A6CC8u}, {"Strato", 0xFFD06A1Eu}, {"Vireo", 0xFF2A9A50u}};
}

SImage PaintBrandLogo(const SSampleBrand& brand)
{
    std::string word = brand.Name;
    for (char& c : word)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    constexpr uint32_t CELL = 3, MARGIN = 8, RADIUS = 6;
    const uint32_t width = BlockWordWidth(word, CELL) + 2 * MARGIN, height = BRAND_LOGO_HEIGHT;
    const SPixel plate = Argb(brand.Colour), rim = Scaled(plate, 0.6f);
    SImage image(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            // The distance into the plate's rounded corner, 0 away from the corners.
            const float cx = float(std::min(x, width - 1 - x)), cy = float(std::min(y, height - 1 - y));
            const float r = float(RADIUS);
            const float d = cx < r && cy < r ? std::hypot(r - cx - 0.5f, r - cy - 0.5f) : 0.0f;
            if (d > r)
                continue;
            const bool onRim = cx < 2 || cy < 2 || d > r - 2.0f;
            image.At(x, y) = onRim ? rim : plate;
        }
    DrawBlockWord(image, word, MARGIN, (height - 7 * CELL) / 2, CELL, WHITE);
    return image;
}

SImage PaintTrackMiniature(const std::vector<std::array<float, 2>>& centre, uint32_t style)
{
    const SMapStyle& s = MAP_STYLES[style % std::size(MAP_STYLES)];
    const auto line = FitToMap(centre, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, MAP_MARGIN);
    const std::vector<float> dist = LineDistance(line, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, MAP_MARGIN);
    SImage image(MENU_MAP_WIDTH, MENU_MAP_HEIGHT);
    for (uint32_t y = 0; y < MENU_MAP_HEIGHT; ++y)
        for (uint32_t x = 0; x < MENU_MAP_WIDTH; ++x)
        {
            const float d = dist[size_t(y) * MENU_MAP_WIDTH + x];
            SPixel c = (x % 38 == 0 || y % 38 == 0) ? s.Grid : s.Back;
            // The land round the road and within the loop, its outer shore darker.
            if (InsidePolygon(line.data(), line.size(), float(x) + 0.5f, float(y) + 0.5f))
                c = s.Blocks && d > 16.0f && x % 36 > 6 && y % 24 > 6 ? Scaled(s.Land, 0.82f) : s.Land;
            else if (d < 22.0f)
                c = d > 19.0f ? Scaled(s.Land, 0.8f) : s.Land;
            if (d < 5.0f)
                c = d > 4.0f ? WHITE : ROAD; // the road, its edges white
            image.At(x, y) = c;
        }
    return image;
}

SImage PaintTrackOverlay(const std::vector<std::array<float, 2>>& centre)
{
    const auto line = FitToMap(centre, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, MAP_MARGIN);
    const std::vector<float> dist = LineDistance(line, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, 8.0f);
    SImage image(MENU_MAP_WIDTH, MENU_MAP_HEIGHT);
    for (uint32_t y = 0; y < MENU_MAP_HEIGHT; ++y)
        for (uint32_t x = 0; x < MENU_MAP_WIDTH; ++x)
        {
            const float d = dist[size_t(y) * MENU_MAP_WIDTH + x];
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            SPixel c = CLEAR;
            if (d < 4.5f)
                c = {0, 0, 0, 200}; // a dark outline keeps the route readable on any ground
            if (d < 3.0f)
                c = ROUTE;
            if (AtStart(line, px, py, 9.0f))
                c = AtStart(line, px, py, 6.5f) ? WHITE : SPixel{0, 0, 0, 255}; // the start
            image.At(x, y) = c;
        }
    return image;
}

bool BuildSampleMenuPictures(const std::string& sourceRoot, std::vector<SContentFile>& files,
                             std::string& error)
{
    const std::string interface = "Graphics/Interface/";
    const std::vector<std::string> tracks = SampleTracks();
    std::vector<std::array<float, 2>> bonusLine;
    for (uint32_t t = 0; t < tracks.size(); ++t)
    {
        std::vector<std::array<float, 2>> centre;
        if (!ReadCentreLine(sourceRoot + "/tools/tracks/" + tracks[t] + ".centre.txt", centre, error))
            return false;
        const uint32_t style = tracks[t].rfind("Canyon", 0) == 0 ? 2 : tracks[t] == "Harbour02" ? 1 : 0;
        files.push_back(
            {interface + "Maps/" + tracks[t] + ".dds",
             WriteDds(DdsFormat::Dxt1, InCorner(PaintTrackMiniature(centre, style), MENU_MAP_TEXTURE_WIDTH,
                                                MENU_MAP_TEXTURE_HEIGHT))});
        files.push_back({interface + "Maps/" + tracks[t] + "_overlay.dds",
                         WriteDds(DdsFormat::Dxt5, InCorner(PaintTrackOverlay(centre), MENU_MAP_TEXTURE_WIDTH,
                                                            MENU_MAP_TEXTURE_HEIGHT))});
        if (bonusLine.empty())
            bonusLine = centre;
    }
    for (const SSampleCarPicture& car : SampleCarPictures())
        for (uint32_t livery = 0; livery < car.Liveries.size(); ++livery)
        {
            const std::string stem = interface + "Garage/" + car.MiniatureName + "_" + std::to_string(livery);
            files.push_back({stem + ".png", WritePng(PaintCarPicture(car, livery, GARAGE_PICTURE_WIDTH,
                                                                     GARAGE_PICTURE_HEIGHT))});
            files.push_back({stem + "_B.png", WritePng(PaintCarPicture(car, livery, GARAGE_LARGE_WIDTH,
                                                                       GARAGE_LARGE_HEIGHT))});
        }
    for (const SSampleBrand& brand : SampleBrands())
        files.push_back({interface + "Garage/Logos/" + brand.Name + ".png", WritePng(PaintBrandLogo(brand))});
    for (uint32_t g = 0; g < std::size(GROUP_COLOURS); ++g)
    {
        const SPixel colour = Argb(GROUP_COLOURS[g]);
        const std::string stem = interface + "Groups/group" + std::to_string(g);
        const SImage big = Supersample(
            3 * GROUP_ICON_WIDTH, GROUP_ICON_HEIGHT, 3,
            [&](float x, float y)
            {
                const uint32_t frame = std::min(uint32_t(x) / GROUP_ICON_WIDTH, 2u);
                return BadgeSample(g, frame, colour, (x - float(frame * GROUP_ICON_WIDTH)) / GROUP_ICON_WIDTH,
                                   y / GROUP_ICON_HEIGHT);
            });
        const SImage small =
            Supersample(GROUP_SMALL_ICON_WIDTH, GROUP_SMALL_ICON_HEIGHT, 3,
                        [&](float x, float y) {
                            return BadgeSample(g, BADGE_UNLOCKED, colour, x / GROUP_SMALL_ICON_WIDTH,
                                               y / GROUP_SMALL_ICON_HEIGHT);
                        });
        files.push_back({stem + "_big.png", WritePng(big)});
        files.push_back({stem + "_small.png", WritePng(small)});
    }
    files.push_back({interface + "Cards/card_unlocked.png", WritePng(Supersample(205, 205, 3, CardSample))});
    // The bonus map: the first track in blocks of 8 pixels and four flat
    // colours, as an old console would draw it.
    const auto line = FitToMap(bonusLine, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, MAP_MARGIN);
    const std::vector<float> dist = LineDistance(line, MENU_MAP_WIDTH, MENU_MAP_HEIGHT, MAP_MARGIN);
    SImage blocks(MENU_MAP_WIDTH, MENU_MAP_HEIGHT);
    for (uint32_t y = 0; y < MENU_MAP_HEIGHT; ++y)
        for (uint32_t x = 0; x < MENU_MAP_WIDTH; ++x)
        {
            const uint32_t bx = std::min(x / 8 * 8 + 4, MENU_MAP_WIDTH - 1);
            const uint32_t by = std::min(y / 8 * 8 + 4, MENU_MAP_HEIGHT - 1);
            const float d = dist[size_t(by) * MENU_MAP_WIDTH + bx];
            SPixel c = {0, 88, 248, 255}; // water
            if (d < 22.0f || InsidePolygon(line.data(), line.size(), float(bx), float(by)))
                c = {0, 168, 0, 255}; // grass
            if (d < 6.0f)
                c = {252, 216, 68, 255}; // the road
            if (AtStart(line, float(bx), float(by), 8.0f))
                c = {216, 40, 0, 255}; // the start
            blocks.At(x, y) = c;
        }
    files.push_back({interface + "Maps/8bit_map3_map.png", WritePng(blocks, false)});
    return true;
}

FsbSample SynthesiseMenuSound(uint32_t index)
{
    const EMenuSound kind = MenuSoundKind(index);
    const double seconds = kind == EMenuSound::Tick     ? 0.06
                           : kind == EMenuSound::Jingle ? 0.6
                           : kind == EMenuSound::Buzz   ? 0.25
                                                        : 0.15;
    FsbSample s =
        SilentAdpcmSample("menu", index, uint32_t(seconds * MENU_SOUND_RATE), MENU_SOUND_RATE, false);
    const double f = 500.0 + 41.0 * double(index);
    double phase = 0.0;
    for (uint32_t i = 0; i < s.Pcm.size(); ++i)
    {
        const double t = double(i) / MENU_SOUND_RATE;
        const double left = seconds - t;
        double freq = f, env = std::min({1.0, t * 400.0, left * 100.0});
        switch (kind)
        {
        case EMenuSound::Tick:
            freq = f * 2.0;
            env *= std::exp(-t * 60.0);
            break;
        case EMenuSound::Chirp:
            freq = f * (1.0 + 2.0 * t / seconds);
            break;
        case EMenuSound::Fall:
            freq = f * (1.6 - 0.8 * t / seconds);
            break;
        case EMenuSound::Buzz:
            freq = f * 0.3;
            break;
        case EMenuSound::Jingle:
        {
            static constexpr double NOTES[3] = {1.0, 1.25, 1.5};
            const uint32_t note = std::min(2u, uint32_t(t / 0.15));
            freq = f * NOTES[note];
            env *= std::exp(-(t - 0.15 * note) * (note == 2 ? 4.0 : 8.0));
            break;
        }
        }
        phase += TWO_PI * freq / MENU_SOUND_RATE;
        const double wave = kind == EMenuSound::Buzz ? (std::sin(phase) > 0.0 ? 0.6 : -0.6) : std::sin(phase);
        s.Pcm[i] = PcmValue(0.55 * env * wave);
    }
    return s;
}

bool BuildSampleMenuSounds(std::vector<SContentFile>& files, std::string& /*error*/)
{
    std::vector<FsbSample> sounds;
    for (uint32_t i = 0; i < MENU_SOUND_COUNT; ++i)
        sounds.push_back(SynthesiseMenuSound(i));
    files.push_back({"Sound/Sfx/menusound.fsb", WriteFsb4(sounds)});
    // Roots on quarter hertz: over the 8 s every bass fills whole periods,
    // so the end meets the start.
    static constexpr double CHORDS[4] = {196.0, 164.75, 174.5, 146.75};
    files.push_back(
        {"Sound/Music/menu_track.ogg",
         WriteOggVorbis(ChordMusic(CHORDS, 0.25, 8.0, MENU_SOUND_RATE, false), 2, MENU_SOUND_RATE, 0.1f)});
    return true;
}

} // namespace zvtools
