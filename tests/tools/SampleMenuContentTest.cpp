// The front end's sample pictures and sounds: the committed files are what
// the writers make today and are every picture the scripts name; they have
// the sizes the menus draw them at; each garage picture is painted in its
// livery's colours as the car script gives them; the bank holds 26 distinct
// one-shots and the music decodes.
#include "tools/SampleMenuContent.h"

#include "platform/audio/FsbReader.h"
#include "platform/audio/OggDecoder.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/DxtDecoder.h"
#include "tools/MovieWriter.h"
#include "tools/PictureWriter.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <png.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// Compares the menu pictures and sounds with the scripts that name them, the committed copies and
// the sizes and colours the menus rely on. The scripts are read in two ways: QuotedValues searches
// their text for a key, while ScriptCars runs each car script in Lua and reads its globals.
// Pictures builds the picture set once for all tests, Built picks a file from a set by path, and
// DecodePng or DecodeDds turns its bytes into pixels. The sounds are built again in each test that
// needs them and go through the same readers as other audio files.
fs::path SampleDir()
{
    return zvtest::SourceDir() / "content" / "sample";
}

// Looks at the folder itself without descending, and sorts because directory iteration has no
// fixed order.
std::vector<fs::path> Scripts(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".def")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every value of `key = "..."` in the scripts of a folder.
std::set<std::string> QuotedValues(const fs::path& folder, const std::string& key)
{
    std::set<std::string> values;
    // The first group demands the start or white space before the key, so a longer name that
    // merely ends in it does not match; the second captures the text between the quotes. The key
    // goes in unescaped and must hold no regex characters.
    const std::regex pattern("(^|\\s)" + key + "\\s*=\\s*\"([^\"]*)\"");
    for (const fs::path& file : Scripts(folder))
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (auto it = std::sregex_iterator(s.begin(), s.end(), pattern); it != std::sregex_iterator(); ++it)
            values.insert((*it)[2].str());
    }
    return values;
}

// A car script's miniature name and liveries, from running it as the game
// does (it is plain data: no library needed).
struct SScriptCar
{
    std::string File;
    // Stem of the garage picture names: the livery's index and then ".png" or "_B.png" are
    // appended to it.
    std::string MiniatureName;
    // Names the logo file under Garage/Logos; several cars may share one.
    std::string BrandName;
    std::vector<std::array<uint32_t, 2>> Liveries; // FirstColor, SecondColor
};

// Runs each script in its own state and copies the globals out. A missing name becomes an empty
// string and a missing colour becomes 0, so gaps surface in the tests that compare them.
std::vector<SScriptCar> ScriptCars()
{
    std::vector<SScriptCar> cars;
    for (const fs::path& file : Scripts(SampleDir() / "Cars"))
    {
        SScriptCar car{file.filename().string(), {}, {}, {}};
        lua_State* L = luaL_newstate();
        // A failed script is recorded but does not stop the loop. Globals it did not set read as
        // nil, and the error text left on the stack does no harm because later reads count from
        // the top.
        EXPECT_EQ(luaL_dofile(L, file.c_str()), 0) << file;
        lua_getglobal(L, "MiniatureName");
        car.MiniatureName = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_getglobal(L, "BrandName");
        car.BrandName = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_getglobal(L, "Textures");
        const int count = int(lua_tointeger(L, -1));
        lua_getglobal(L, "Texture");
        // Every pass must leave the Texture table on top of the stack, as the condition and the
        // next lookup both use index -1.
        for (int i = 0; i < count && lua_istable(L, -1); ++i)
        {
            // Liveries are keyed from 0, so this index is also the number in the picture's file
            // name.
            lua_rawgeti(L, -1, i);
            std::array<uint32_t, 2> colours{};
            for (int c = 0; c < 2; ++c)
            {
                lua_getfield(L, -1, c == 0 ? "FirstColor" : "SecondColor");
                // Base 16 accepts the "0x" prefix: "0xFF102030" gives alpha FF, red 10, green 20
                // and blue 30.
                colours[c] = lua_isstring(L, -1) ? uint32_t(std::stoul(lua_tostring(L, -1), nullptr, 16)) : 0;
                lua_pop(L, 1);
            }
            car.Liveries.push_back(colours);
            lua_pop(L, 1);
        }
        // Closing the state frees whatever is still on its stack; the names were copied into
        // std::string before this.
        lua_close(L);
        cars.push_back(car);
    }
    return cars;
}

// Returns a default image when libpng rejects the data, leaving it to the caller's size checks to
// fail.
SImage DecodePng(const std::vector<uint8_t>& bytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return {};
    // Set between the two read calls, this makes libpng convert any stored format to 8-bit RGBA.
    // The result is written straight into Pixels, so SPixel must be four bytes in the order R, G,
    // B, A.
    png.format = PNG_FORMAT_RGBA;
    SImage image(png.width, png.height);
    if (!png_image_finish_read(&png, nullptr, image.Pixels.data(), 0, nullptr))
        return {};
    return image;
}

// Puts the value together byte by byte, so neither alignment nor the host's byte order matters.
// The caller must make sure that four bytes follow the offset.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The top level of a DXT1 or DXT5 file.
SImage DecodeDds(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 128)
        return {};
    const uint32_t h = Le32(bytes, 12), w = Le32(bytes, 16), fourCC = Le32(bytes, 84);
    // Anything that is not marked DXT1 is decoded as DXT5, so only files of these two kinds may be
    // passed in.
    const DxtFormat format = fourCC == MakeFourCC('D', 'X', 'T', '1') ? DxtFormat::Dxt1 : DxtFormat::Dxt5;
    // Each block covers 4 by 4 pixels: a 1024 by 512 DXT1 level has 256 * 128 blocks of 8 bytes,
    // 262144 in all. Smaller levels after the first are ignored.
    if (bytes.size() < 128 + size_t(w / 4) * (h / 4) * DxtBlockBytes(format))
        return {};
    return DecodeDxtImage(format, w, h, bytes.data() + 128);
}

// The width and height of a baseline JPEG's frame.
std::pair<uint32_t, uint32_t> JpegSize(const std::vector<uint8_t>& b)
{
    // Starts behind the two-byte start marker and hops from segment to segment; the bound keeps
    // the furthest byte read, i + 8, inside the file.
    for (size_t i = 2; i + 8 < b.size();)
    {
        if (b[i] != 0xFF)
            return {0, 0};
        // C0 marks the baseline frame header, which stores height before width, both big-endian;
        // the pair is returned with the width first. Other frame types are skipped like any
        // segment, so a progressive file ends as 0 by 0.
        if (b[i + 1] == 0xC0)
            return {uint32_t(b[i + 7]) << 8 | b[i + 8], uint32_t(b[i + 5]) << 8 | b[i + 6]};
        // The stored length counts its own two bytes but not the marker: length bytes 00 10 mean a
        // step of 2 + 16 = 18.
        i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
    }
    return {0, 0};
}

// Built on the first call and shared from then on. If the build fails, only the test that called
// first records it; later ones just see the list as it was left.
const std::vector<SContentFile>& Pictures()
{
    static const std::vector<SContentFile> files = []
    {
        std::vector<SContentFile> out;
        std::string error;
        EXPECT_TRUE(BuildSampleMenuPictures(zvtest::SourceDir().string(), out, error)) << error;
        return out;
    }();
    return files;
}

// The result refers into files, so the list must outlive it. For an unknown path the test is
// marked as failed and an empty buffer comes back, which the decoders turn into a default image.
const std::vector<uint8_t>& Built(const std::vector<SContentFile>& files, const std::string& path)
{
    static const std::vector<uint8_t> none;
    for (const SContentFile& f : files)
        if (f.Path == path)
            return f.Bytes;
    ADD_FAILURE() << path << " is not built";
    return none;
}

void ExpectCommitted(const std::vector<SContentFile>& files, const char* tool)
{
    // Compared inside EXPECT_TRUE so that a mismatch prints the path and the command to run, not
    // the bytes of both files.
    for (const SContentFile& f : files)
        EXPECT_TRUE(zvtest::ReadFileBytes(SampleDir() / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/" << tool;
}

} // namespace

TEST(SampleMenuContent, CommittedPicturesAreEveryPictureTheScriptsName)
{
    ExpectCommitted(Pictures(), "zvsamplemenupictures . content/sample");
    std::set<std::string> named, built;
    for (const char* folder : {"Races", "Events"})
        for (const char* key : {"MiniatureName", "MiniatureOverlay"})
            for (const std::string& name : QuotedValues(SampleDir() / "Scripts" / folder, key))
                named.insert("Graphics/Interface/" + name);
    // A car with two liveries adds four names, ending in _0.png, _0_B.png, _1.png and _1_B.png.
    for (const SScriptCar& car : ScriptCars())
        for (size_t livery = 0; livery < car.Liveries.size(); ++livery)
            for (const char* suffix : {".png", "_B.png"})
                named.insert("Graphics/Interface/Garage/" + car.MiniatureName + "_" + std::to_string(livery) +
                             suffix);
    for (const SScriptCar& car : ScriptCars())
        named.insert("Graphics/Interface/Garage/Logos/" + car.BrandName + ".png");
    for (const char* key : {"GroupIconBig", "GroupIconSmall"})
        for (const std::string& name : QuotedValues(SampleDir() / "Scripts" / "Groups", key))
            named.insert("Graphics/Interface/" + name);
    // These two come from no script key read here, so they are listed by hand.
    named.insert("Graphics/Interface/Cards/card_unlocked.png");
    named.insert("Graphics/Interface/Maps/8bit_map3_map.png");
    for (const SContentFile& f : Pictures())
        built.insert(f.Path);
    // Equality works both ways: a picture that a script names but nobody builds fails, and so does
    // one that is built without being named.
    EXPECT_EQ(built, named);
}

TEST(SampleMenuContent, CommittedSoundsMatchAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleMenuSounds(files, error)) << error;
    std::set<std::string> built;
    for (const SContentFile& f : files)
        built.insert(f.Path);
    EXPECT_EQ(built, (std::set<std::string>{"Sound/Sfx/menusound.fsb", "Sound/Music/menu_track.ogg"}));
    ExpectCommitted(files, "zvsamplemenusounds content/sample");
}

TEST(SampleMenuContent, PicturesHaveTheSizesTheMenusDrawThemAt)
{
    struct Case
    {
        std::regex Path;
        uint32_t W, H;
    };
    // The first row whose pattern matches the whole path applies, so a more specific pattern has
    // to come before a wider one.
    const Case cases[] = {
        {std::regex(".*/Garage/.*_[0-9]+\\.png"), 160, 80},
        {std::regex(".*/Garage/.*_B\\.png"), 592, 296},
        {std::regex(".*/card_unlocked\\.png"), 205, 205},
        {std::regex(".*/Groups/.*_big\\.png"), 3 * 144, 176},
        {std::regex(".*/Groups/.*_small\\.png"), 104, 120},
        {std::regex(".*/8bit_map3_map\\.png"), 570, 328},
        {std::regex(".*/Maps/.*\\.dds"), 1024, 512},
        {std::regex(".*/Garage/Logos/.*\\.png"), 0, 32}, // as wide as the name
    };
    for (const SContentFile& f : Pictures())
    {
        const Case* c = std::find_if(std::begin(cases), std::end(cases),
                                     [&](const Case& c) { return std::regex_match(f.Path, c.Path); });
        // A path that fits no row fails, so a new kind of picture needs its size added to the
        // table.
        ASSERT_NE(c, std::end(cases)) << f.Path;
        const SImage image = f.Path.ends_with(".dds") ? DecodeDds(f.Bytes) : DecodePng(f.Bytes);
        // A width of 0 in the table means that any width will do.
        if (c->W)
        {
            EXPECT_EQ(image.Width, c->W) << f.Path;
        }
        EXPECT_EQ(image.Height, c->H) << f.Path;
    }
    // The pictures another tool writes that the front end shows whole: the
    // loading picture and the city icons the track scripts name.
    EXPECT_EQ(JpegSize(zvtest::ReadFileBytes(SampleDir() / "Graphics/Interface/Loading/ZVN.jpg")),
              std::make_pair(1024u, 576u));
    const std::set<std::string> icons = QuotedValues(SampleDir() / "Scripts" / "Tracks", "CityIconName");
    // An empty set would let the loop below pass without checking a single icon.
    ASSERT_FALSE(icons.empty());
    for (const std::string& icon : icons)
    {
        const SImage image = DecodePng(zvtest::ReadFileBytes(SampleDir() / "Graphics" / "Interface" / icon));
        EXPECT_EQ(image.Width, 64u) << icon;
        EXPECT_EQ(image.Height, 64u) << icon;
    }
    // The menu backgrounds play unscaled on the 1280 x 720 screen.
    for (const char* movie : {"ZVN_Main_menu", "movie_03"})
    {
        const auto& all = SampleMovies();
        const auto it = std::find_if(all.begin(), all.end(),
                                     [&](const SSampleMovie& m) { return m.Name == std::string(movie); });
        ASSERT_NE(it, all.end()) << movie;
        EXPECT_EQ(it->Width, 1280u) << movie;
        EXPECT_EQ(it->Height, 720u) << movie;
    }
}

TEST(SampleMenuContent, MapsShowTheRouteInTheirCornerAndNothingOutside)
{
    for (const SContentFile& f : Pictures())
    {
        if (!f.Path.ends_with(".dds"))
            continue;
        SCOPED_TRACE(f.Path);
        const bool overlay = f.Path.ends_with("_overlay.dds");
        const SImage image = DecodeDds(f.Bytes);
        ASSERT_EQ(image.Width, MENU_MAP_TEXTURE_WIDTH);
        uint32_t outside = 0, route = 0, clear = 0;
        std::set<uint32_t> colours;
        for (uint32_t y = 0; y < image.Height; ++y)
            for (uint32_t x = 0; x < image.Width; ++x)
            {
                const SPixel p = image.At(x, y);
                if (x >= MENU_MAP_WIDTH || y >= MENU_MAP_HEIGHT)
                {
                    // Beyond the part the menus show, an overlay must be fully transparent and a
                    // base map black; or-ing the channels gives 0 only when all three are 0.
                    outside += overlay ? p.A != 0 : (p.R | p.G | p.B) != 0;
                    continue;
                }
                // The limits are loose because DXT compression shifts colours a little. The cap on
                // blue keeps white out: 255, 255, 255 passes the red and green tests but not this
                // one.
                route += p.A == 255 && p.R > 200 && p.G > 150 && p.B < 100; // the overlay's yellow line
                clear += p.A == 0;
                colours.insert(uint32_t(p.R) << 16 | p.G << 8 | p.B);
            }
        EXPECT_EQ(outside, 0u);
        // For a look: the picture as the menus cut it from the texture.
        SImage shown(MENU_MAP_WIDTH, MENU_MAP_HEIGHT);
        for (uint32_t y = 0; y < MENU_MAP_HEIGHT; ++y)
            for (uint32_t x = 0; x < MENU_MAP_WIDTH; ++x)
                shown.At(x, y) = image.At(x, y);
        // Written to the output folder for people to look at; no expectation depends on it.
        SaveBytes((zvtest::OutputDir() / fs::path(f.Path).filename().replace_extension(".png")).string(),
                  WritePng(shown));
        // The shares below are taken of the visible part, not of the whole texture, whose unused
        // margin would distort them.
        const uint32_t area = MENU_MAP_WIDTH * MENU_MAP_HEIGHT;
        if (overlay)
        {
            EXPECT_GT(route, area / 100);    // a line round the track
            EXPECT_GT(clear, area * 8 / 10); // on transparency
        }
        else
        {
            EXPECT_EQ(clear, 0u);
            EXPECT_GT(colours.size(), 3u); // ground, land, road, its edges
        }
    }
}

TEST(SampleMenuContent, GaragePicturesShowEachLiveryInTheCarScriptsColours)
{
    const std::vector<SScriptCar> cars = ScriptCars();
    ASSERT_EQ(cars.size(), 5u);
    std::set<std::vector<uint8_t>> distinct;
    for (const SScriptCar& car : cars)
    {
        ASSERT_FALSE(car.Liveries.empty()) << car.File;
        for (size_t livery = 0; livery < car.Liveries.size(); ++livery)
            for (const char* suffix : {".png", "_B.png"})
            {
                const std::string path =
                    "Graphics/Interface/Garage/" + car.MiniatureName + "_" + std::to_string(livery) + suffix;
                SCOPED_TRACE(path);
                const std::vector<uint8_t>& bytes = Built(Pictures(), path);
                // Duplicates vanish in the set, so its final size shows whether any two pictures
                // are byte for byte the same.
                distinct.insert(bytes);
                const SImage image = DecodePng(bytes);
                ASSERT_GT(image.Width, 0u);
                uint32_t opaque = 0, first = 0, second = 0;
                for (const SPixel& p : image.Pixels)
                {
                    // Packed like the script's colours, with alpha on top, so only opaque pixels
                    // of exactly that colour match; blended edge pixels count for neither. PNG is
                    // lossless, which makes the exact comparison possible.
                    const uint32_t argb = uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | p.G << 8 | p.B;
                    opaque += p.A == 255;
                    first += argb == car.Liveries[livery][0];
                    second += argb == car.Liveries[livery][1];
                }
                // With 1000 opaque pixels, more than 300 must have the first colour and more than
                // 60 the second.
                EXPECT_GT(first, opaque * 30 / 100); // the body
                EXPECT_GT(second, opaque * 6 / 100); // its stripes
                EXPECT_LT(second, first);
                EXPECT_EQ(image.At(0, 0).A, 0); // clear round the car
            }
    }
    // Five cars with two liveries each, in two sizes, make 20 pictures.
    EXPECT_EQ(distinct.size(), 20u); // no two cars or liveries alike
}

TEST(SampleMenuContent, GroupIconsShowLockedGreyUnlockedInTheGroupsColourHighlightedLighter)
{
    const std::vector<fs::path> groups = Scripts(SampleDir() / "Scripts" / "Groups");
    ASSERT_FALSE(groups.empty());
    for (const fs::path& script : groups)
    {
        SCOPED_TRACE(script.filename().string());
        std::ifstream in(script);
        std::stringstream text;
        text << in.rdbuf();
        // Must stay alive while big and colour are in use, as the matches only point into this
        // string.
        const std::string s = text.str();
        std::smatch big, colour;
        ASSERT_TRUE(std::regex_search(s, big, std::regex("GroupIconBig\\s*=\\s*\"([^\"]*)\"")));
        ASSERT_TRUE(std::regex_search(s, colour, std::regex("EventColor\\s*=\\s*\"([^\"]*)\"")));
        const uint32_t argb = uint32_t(std::stoul(colour[1].str(), nullptr, 16));
        const SImage image = DecodePng(Built(Pictures(), "Graphics/Interface/" + big[1].str()));
        // Three frames of 144 pixels lie side by side. This has to hold before the loop, where x /
        // 144 indexes arrays of three: x = 431 still gives 2, but 432 would run over.
        ASSERT_EQ(image.Width, 3u * 144u);
        // Per frame: pixels of the group's colour, pixels that are not grey
        // and the sum of the channels.
        uint32_t own[3] = {}, coloured[3] = {};
        uint64_t light[3] = {};
        for (uint32_t y = 0; y < image.Height; ++y)
            for (uint32_t x = 0; x < image.Width; ++x)
            {
                const SPixel& p = image.At(x, y);
                own[x / 144] += (uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | p.G << 8 | p.B) == argb;
                // A pixel is grey when its three channels are equal; fully clear pixels are left
                // out, whatever colour they carry.
                coloured[x / 144] += p.A > 0 && !(p.R == p.G && p.G == p.B);
                light[x / 144] += p.A > 0 ? uint32_t(p.R) + p.G + p.B : 0;
            }
        EXPECT_EQ(coloured[0], 0u);              // frame 0: locked, grey
        // A fifth of the frame's 25344 pixels, so more than 5068 must have exactly the group's
        // colour.
        EXPECT_GT(own[1], 144u * 176u / 5);      // frame 1: unlocked, the group's colour
        EXPECT_GT(coloured[2], 144u * 176u / 5); // frame 2: highlighted, lighter
        // The sum over the highlighted frame must be more than a tenth higher: 1000000 in frame 1
        // asks for over 1100000 in frame 2.
        EXPECT_GT(light[2], light[1] + light[1] / 10);
    }
}

TEST(SampleMenuContent, BankHoldsTwentySixDistinctShortOneShots)
{
    std::vector<SContentFile> files;
    std::string error;
    ASSERT_TRUE(BuildSampleMenuSounds(files, error));
    const std::vector<uint8_t>& bank = Built(files, "Sound/Sfx/menusound.fsb");
    std::vector<plat::audio::SampleData> samples;
    ASSERT_TRUE(plat::audio::ReadFsb4(bank.data(), bank.size(), samples, error)) << error;
    ASSERT_EQ(samples.size(), MENU_SOUND_COUNT);
    std::set<std::vector<int16_t>> distinct;
    for (const plat::audio::SampleData& s : samples)
    {
        EXPECT_FALSE(s.Loop);
        EXPECT_EQ(s.Frequency, MENU_SOUND_RATE);
        EXPECT_LE(s.Samples.size(), MENU_SOUND_RATE); // under a second
        int32_t peak = 0;
        // Widened first because the magnitude of -32768 does not fit in 16 bits.
        for (const int16_t v : s.Samples)
            peak = std::max(peak, std::abs(int32_t(v)));
        EXPECT_GT(peak, 4000); // heard
        distinct.insert(s.Samples);
    }
    EXPECT_EQ(distinct.size(), MENU_SOUND_COUNT);

    plat::audio::SampleData music;
    const std::vector<uint8_t>& ogg = Built(files, "Sound/Music/menu_track.ogg");
    ASSERT_TRUE(plat::audio::DecodeOggVorbis(ogg.data(), ogg.size(), music, error)) << error;
    EXPECT_EQ(music.Channels, 2u);
    // The two channels are interleaved, so half the values are frames: 705600 values at 44100 Hz
    // are 352800 frames, or 8 seconds.
    const double seconds = double(music.Samples.size()) / 2.0 / music.Frequency;
    EXPECT_GT(seconds, 4.0);
    EXPECT_LT(seconds, 12.0);
    // It loops: not faded out (its last quarter second is as loud as the
    // rest), and the last frames run into the first without a step.
    const auto& pcm = music.Samples;
    // Root mean square from the given value to the end of the track, over both channels together;
    // from must be less than the size, or the mean divides by zero.
    const auto rms = [&](size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < pcm.size(); ++i)
            sum += double(pcm[i]) * pcm[i];
        return std::sqrt(sum / double(pcm.size() - from));
    };
    // Half the frequency, counted in values, is a quarter second of stereo: 22050 values at 44100
    // Hz are 11025 frames.
    EXPECT_GT(rms(pcm.size() - music.Frequency / 2), 0.5 * rms(0));
    // size - 2 + c is channel c of the last frame, which is compared with the same channel of the
    // first.
    for (size_t c = 0; c < 2; ++c)
        EXPECT_LT(std::abs(int32_t(pcm[pcm.size() - 2 + c]) - int32_t(pcm[c])), 1500) << "channel " << c;
}

// The rows draw a brand's logo at half size beside the car's name: its name
// in white on its colour, clear round the rounded plate, one per brand.
TEST(SampleMenuContent, BrandLogosCarryTheirNameOnTheirColour)
{
    // A set, because five cars share three brands.
    std::set<std::string> brands;
    for (const SScriptCar& car : ScriptCars())
        brands.insert(car.BrandName);
    ASSERT_EQ(brands.size(), 3u);
    std::set<uint32_t> plates;
    for (const SSampleBrand& brand : SampleBrands())
    {
        SCOPED_TRACE(brand.Name);
        EXPECT_EQ(brands.count(brand.Name), 1u);
        const SImage image = DecodePng(
            Built(Pictures(), std::string("Graphics/Interface/Garage/Logos/") + brand.Name + ".png"));
        ASSERT_EQ(image.Height, BRAND_LOGO_HEIGHT);
        // Twelve pixels a letter at least: a name of five letters needs a logo wider than 60.
        ASSERT_GT(image.Width, 6u * std::string(brand.Name).size() * 2);
        uint32_t white = 0, plate = 0;
        for (const SPixel& p : image.Pixels)
        {
            const uint32_t argb = uint32_t(p.A) << 24 | uint32_t(p.R) << 16 | p.G << 8 | p.B;
            white += p.A == 255 && p.R > 230 && p.G > 230 && p.B > 230;
            plate += argb == brand.Colour;
        }
        // Asks for more than 45 white pixels a letter, so 225 for a name of five.
        EXPECT_GT(white, 5u * 3 * 3 * std::string(brand.Name).size()); // a few blocks a letter
        EXPECT_GT(plate, image.Width * image.Height / 3);
        for (uint32_t x : {0u, image.Width - 1})
            for (uint32_t y : {0u, image.Height - 1})
                EXPECT_EQ(image.At(x, y).A, 0) << x << ", " << y;
        // Only the corners are cut away: in the middle the plate reaches the top row.
        EXPECT_EQ(image.At(image.Width / 2, 0).A, 255); // the plate's edge
        plates.insert(brand.Colour);
    }
    // Three different colours also mean that the loop saw at least three brands, so an empty list
    // cannot pass.
    EXPECT_EQ(plates.size(), 3u);
}
