#include "tools/SampleRaceContent.h"

#include "tools/DdsWriter.h"
#include "tools/Image.h"
#include "tools/OggWriter.h"
#include "tools/PictureWriter.h"
#include "tools/SoundSynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zvtools
{
namespace
{

constexpr double TWO_PI = 6.283185307179586;

// The rectangles the race cuts its HUD sprites from; the race's sprite
// table (game/race/RaceLoading.cpp) names the same rectangles, and
// tests/game/race/RaceLoadingTest.cpp checks that every row finds its own
// here. Larger rectangles come first, so the smaller ones lie on top.
const std::vector<SMenuAtlas>& Atlases()
{
    static const std::vector<SMenuAtlas> atlases = {
        {"interface",
         1024,
         1024,
         {
             {"radar", 0, 104, 272, 272, 1},
             {"carnageCount", 64, 346, 64, 64, 10},
             {"timePanel", 296, 200, 216, 144, 1},
             {"lapPanel", 296, 88, 216, 112, 1},
             {"carnagePanel", 596, 700, 162, 146, 1},
             {"positionPanel", 296, 0, 216, 88, 1},
             {"bonusPanel", 0, 0, 176, 104, 1},
             {"gapBarRight", 206, 362, 126, 24, 1},
             {"gapBarLeft", 76, 362, 126, 24, 1},
             {"gapBarRightBack", 206, 396, 126, 24, 1},
             {"gapBarLeftBack", 76, 396, 126, 24, 1},
             {"radarMarker", 340, 387, 38, 38, 1},
             {"playerDot", 176, 24, 32, 32, 1},
             {"rivalDot", 216, 24, 32, 32, 1},
             {"carnageIcon", 984, 10, 32, 32, 1},
             {"checkpointDot", 340, 362, 20, 20, 1},
             {"finishDot", 366, 362, 20, 20, 1},
         }},
        {"ingame_anim00",
         1024,
         1024,
         {
             {"raceTypeBanner", 0, 0, 272, 74, 8},
             {"countdownDigits", 576, 166, 192, 72, 10},
             {"bonusFlash", 576, 310, 192, 72, 10},
             {"messagePanel", 0, 528, 268, 98, 1},
             {"recordPanel", 576, 454, 266, 102, 1},
             {"wrongWay", 0, 624, 74, 70, 10},
             {"chatPanel", 818, 0, 172, 60, 1},
             {"chatLine", 818, 68, 170, 30, 1},
             {"respawnIcon", 326, 528, 48, 48, 1},
             {"hintIcon", 276, 528, 44, 44, 1},
             {"hintBar", 276, 588, 98, 28, 1},
         }},
        {"speedometer_00",
         256,
         256,
         {
             {"dial", 0, 0, 200, 215, 1},
             {"needle", 206, 0, 20, 120, 1},
             {"gearLamp", 0, 216, 22, 22, 2},
         }},
        {"speedometer_00_m", 256, 256, {{"dialMask", 0, 0, 200, 215, 1}}},
        {"preview",
         2048,
         1024,
         {
             {"bannerBackdrop", 0, 0, 1280, 720, 1},
             {"bannerDisc", 1282, 2, 668, 668, 1},
             {"bannerPlate", 1282, 668, 300, 104, 1},
         }},
    };
    return atlases;
}

constexpr SPixel WHITE = {240, 240, 240, 255};

// The white mark of bend sign k at (u, v) in 0 .. 1: an arrow to the right
// ("dx") or the left ("sx"), doubled for hard bends, hooked for hairpins,
// a zigzag for chicanes, closing bars for narrowings, a bar and dot for
// danger.
bool SignMark(uint32_t kind, float u, float v)
{
    const bool left = kind < 10 && kind % 2 == 1;
    const float x = left ? 1.0f - u : u;
    auto chevron = [v](float x, float tip)
    {
        return x < tip && x > tip - 0.18f && std::fabs(v - 0.5f) < (tip - x) * 1.2f + 0.02f &&
               std::fabs(v - 0.5f) > (tip - 0.12f - x) * 1.2f;
    };
    switch (kind / 2)
    {
    case 0: // a bend
        return chevron(x, 0.7f);
    case 1: // a hard bend
        return chevron(x, 0.55f) || chevron(x, 0.8f);
    case 2: // a hairpin: an arc back
        return std::fabs(std::hypot(x - 0.5f, v - 0.5f) - 0.25f) < 0.06f && x > 0.45f;
    case 3: // a chicane
        return std::fabs(v - 0.5f - 0.2f * std::sin(float(TWO_PI) * x)) < 0.06f && x > 0.15f && x < 0.85f;
    case 4: // a narrowing on one side
        return (x > 0.2f && x < 0.3f && v > 0.2f && v < 0.8f) ||
               (std::fabs(x - (0.6f + 0.2f * std::fabs(v - 0.5f) * 2.0f)) < 0.05f && v > 0.2f && v < 0.8f);
    default:
        if (kind == 10) // a narrowing on both sides
            return std::fabs(std::fabs(u - 0.5f) - (0.12f + 0.25f * std::fabs(v - 0.5f))) < 0.05f &&
                   v > 0.2f && v < 0.8f;
        return std::fabs(u - 0.5f) < 0.07f && ((v > 0.18f && v < 0.62f) || (v > 0.7f && v < 0.82f));
    }
}

SImage BendSign(uint32_t kind)
{
    constexpr uint32_t SIDE = 64;
    SImage image(SIDE, SIDE);
    const SPixel back = HsvPixel(0.07f * float(kind), 0.75f, 0.8f);
    const SPixel rim = {uint8_t(back.R / 2), uint8_t(back.G / 2), uint8_t(back.B / 2), 255};
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x)
        {
            const float u = (float(x) + 0.5f) / SIDE, v = (float(y) + 0.5f) / SIDE;
            const bool onRim = x < 3 || y < 3 || x + 3 >= SIDE || y + 3 >= SIDE;
            image.At(x, y) = SignMark(kind, u, v) ? WHITE : onRim ? rim : back;
        }
    return image;
}

// A city icon: a disc in the city's colour with a white mark (an anchor's
// cross for the harbour, a peak for the canyon), clear around it.
SImage CityIcon(bool harbour)
{
    constexpr uint32_t SIDE = 64;
    SImage image(SIDE, SIDE);
    const SPixel disc = harbour ? SPixel{40, 90, 180, 255} : SPixel{200, 110, 40, 255};
    for (uint32_t y = 0; y < SIDE; ++y)
        for (uint32_t x = 0; x < SIDE; ++x)
        {
            const float u = (float(x) + 0.5f) / SIDE, v = (float(y) + 0.5f) / SIDE;
            if (std::hypot(u - 0.5f, v - 0.5f) > 0.47f)
                continue;
            const bool mark =
                harbour ? (std::fabs(u - 0.5f) < 0.06f && v > 0.2f && v < 0.8f) ||
                              (std::fabs(v - 0.35f) < 0.05f && u > 0.3f && u < 0.7f) ||
                              (std::fabs(std::hypot(u - 0.5f, v - 0.5f) - 0.25f) < 0.05f && v > 0.6f)
                        : v > 0.3f && v < 0.75f && std::fabs(u - 0.5f) < (v - 0.3f) * 0.9f;
            image.At(x, y) = mark ? WHITE : disc;
        }
    return image;
}

// A loading picture: a sky over a road in the track's colours, a horizon
// band and the road narrowing towards it; ZVN's own is dark.
SImage LoadingPicture(float hue, bool dark)
{
    constexpr uint32_t W = 1024, H = 576;
    SImage image(W, H);
    const SPixel sky = dark ? SPixel{30, 30, 36, 255} : HsvPixel(hue, 0.45f, 0.9f);
    const SPixel ground = dark ? SPixel{12, 12, 16, 255} : HsvPixel(hue + 0.5f, 0.5f, 0.45f);
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x)
        {
            const float u = float(x) / W, v = float(y) / H;
            SPixel c = v < 0.55f ? sky : ground;
            const float shade = v < 0.55f ? 0.7f + 0.3f * v / 0.55f : 1.0f - 0.4f * (v - 0.55f) / 0.45f;
            c = {uint8_t(c.R * shade), uint8_t(c.G * shade), uint8_t(c.B * shade), 255};
            if (v >= 0.55f && std::fabs(u - 0.5f) < 0.02f + 0.45f * (v - 0.55f))
                c = {70, 70, 76, 255}; // the road
            if (v >= 0.55f && std::fabs(u - 0.5f) < 0.004f + 0.01f * (v - 0.55f) && int(v * 60) % 2 == 0)
                c = WHITE; // its centre dashes
            if (std::fabs(v - 0.55f) < 0.004f)
                c = WHITE;
            image.At(x, y) = c;
        }
    return image;
}

} // namespace

std::vector<SMenuAtlas> RaceHudAtlases()
{
    return Atlases();
}

std::vector<std::string> BendSignNames()
{
    return {"Benddx",    "Bendsx",    "HardBenddx",  "HardBendsx",  "Hairpindx", "Hairpinsx",
            "CHICANEdx", "CHICANEsx", "Narrowingdx", "Narrowingsx", "Narrowing", "Danger"};
}

bool BuildSampleRacePictures(std::vector<SContentFile>& files, std::string& /*error*/)
{
    for (const SMenuAtlas& atlas : Atlases())
        files.push_back(
            {"Graphics/Interface/" + atlas.Name + ".dds", WriteDds(DdsFormat::Dxt5, PaintMenuAtlas(atlas))});
    const std::vector<std::string> signs = BendSignNames();
    for (uint32_t k = 0; k < signs.size(); ++k)
        files.push_back({"Graphics/Interface/" + signs[k] + ".dds", WriteDds(DdsFormat::Dxt5, BendSign(k))});
    files.push_back({"Graphics/Interface/Cities/harbour_icon.png", WritePng(CityIcon(true))});
    files.push_back({"Graphics/Interface/Cities/canyon_icon.png", WritePng(CityIcon(false))});
    struct SLoading
    {
        const char* Name;
        float Hue;
        bool Dark;
    };
    for (const SLoading& l : {SLoading{"Harbour01", 0.58f, false}, SLoading{"Harbour02", 0.48f, false},
                              SLoading{"Canyon01", 0.08f, false}, SLoading{"ZVN", 0.0f, true}})
        files.push_back({std::string("Graphics/Interface/Loading/") + l.Name + ".jpg",
                         WriteJpeg(LoadingPicture(l.Hue, l.Dark), 85)});
    return true;
}

FsbSample SynthesiseAmbientSound(uint32_t index)
{
    // Half a second of whole periods (even frequencies) so that each loops
    // cleanly: a hum of its own pitch with a wash of filtered noise.
    FsbSample s = SilentAdpcmSample("amb", index, SAMPLE_RACE_SOUND_RATE / 2, SAMPLE_RACE_SOUND_RATE, true);
    const uint32_t frames = uint32_t(s.Pcm.size());
    SNoise noise{0xA3B1000u + index};
    const double f = 60.0 + 8.0 * double(index);
    const double k = 0.5 + 0.45 * double(index % 5) / 4.0;
    double low = 0.0;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / SAMPLE_RACE_SOUND_RATE;
        low = k * low + (1.0 - k) * noise.Next();
        const double wobble = 1.0 + 0.3 * std::sin(TWO_PI * 2.0 * t);
        s.Pcm[i] = PcmValue(0.25 * wobble * std::sin(TWO_PI * f * t) + 0.3 * low);
    }
    return s;
}

FsbSample SynthesiseEffectSound(uint32_t index)
{
    // A quarter second: a pitched ping that falls away, a little noise at its attack.
    FsbSample s = SilentAdpcmSample("fx", index, SAMPLE_RACE_SOUND_RATE / 4, SAMPLE_RACE_SOUND_RATE, false);
    const uint32_t frames = uint32_t(s.Pcm.size());
    SNoise noise{0xEF00u + index};
    const double f = 420.0 + 45.0 * double(index);
    const double glide = index % 2 ? 0.5 : -0.3;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const double t = double(i) / SAMPLE_RACE_SOUND_RATE;
        const double tone = std::sin(TWO_PI * f * t * (1.0 + glide * t)) * std::exp(-t * 10.0);
        const double click = noise.Next() * std::exp(-t * 150.0);
        s.Pcm[i] = PcmValue(0.5 * tone + 0.2 * click);
    }
    return s;
}

bool BuildSampleRaceSounds(std::vector<SContentFile>& files, std::string& /*error*/)
{
    std::vector<FsbSample> ambient, effects;
    for (uint32_t i = 0; i < SAMPLE_AMBIENT_SOUND_COUNT; ++i)
        ambient.push_back(SynthesiseAmbientSound(i));
    for (uint32_t i = 0; i < SAMPLE_EFFECT_SOUND_COUNT; ++i)
        effects.push_back(SynthesiseEffectSound(i));
    files.push_back({"Sound/Sfx/ambient.fsb", WriteFsb4(ambient)});
    files.push_back({"Sound/Sfx/sfxsound.fsb", WriteFsb4(effects)});
    static constexpr double INTRO[4] = {220.0, 196.0, 174.6, 196.0};
    static constexpr double THEME[4] = {164.8, 220.0, 146.8, 196.0};
    files.push_back({"Sound/Music/ZvnIntro.ogg",
                     WriteOggVorbis(ChordMusic(INTRO, 0.25, 6.0, SAMPLE_RACE_SOUND_RATE, true), 2,
                                    SAMPLE_RACE_SOUND_RATE, 0.1f)});
    files.push_back({"Sound/Music/ZvnTheme.ogg",
                     WriteOggVorbis(ChordMusic(THEME, 0.18, 8.0, SAMPLE_RACE_SOUND_RATE, true), 2,
                                    SAMPLE_RACE_SOUND_RATE, 0.1f)});
    return true;
}

} // namespace zvtools
