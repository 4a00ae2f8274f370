/*
 * Builds small inputs in memory, with no file read, and the same arguments give the same content
 * on each call. Some functions return finished bytes, while others return a description or a
 * writer that the caller can still change before turning it into bytes. The track builders stack:
 * GridSpline starts from StraightSpline, and FullTrack uses both. The constants at file level hold
 * text inputs for the store state and the catalogue.
 */
#include "support/ValidFiles.h"

#include "platform/os/Ini.h"
#include "tools/EventFileWriter.h"

#include <cmath>

namespace zvtest
{

std::vector<uint8_t> RaceText(size_t size)
{
    std::vector<uint8_t> out;
    // The inner loop tests the size too, so the text stops in mid-phrase at exactly the size asked
    // for; size 0 gives an empty vector.
    while (out.size() < size)
        for (const char* w = "Lap 1 Checkpoint 2 Zorvane tyre "; *w && out.size() < size; ++w)
            out.push_back(uint8_t(*w));
    return out;
}

std::vector<uint8_t> BytePattern(size_t size)
{
    std::vector<uint8_t> out(size);
    // i * 131 alone would repeat every 256 bytes, so i / 97 shifts the sequence by one more at
    // each 97th byte. Byte 96 is 12576 mod 256 = 32, and byte 97 is (12707 + 1) mod 256 = 164
    // where the product alone gives 163.
    for (size_t i = 0; i < size; ++i)
        out[i] = uint8_t(i * 131 + i / 97);
    return out;
}

zvtools::SImage NoisePicture(uint32_t width, uint32_t height, uint32_t seed)
{
    zvtools::SImage image(width, height);
    uint32_t x = seed;
    for (zvtools::SPixel& p : image.Pixels)
    {
        // A linear congruential step that relies on unsigned 32-bit wrap-around. Its low bits
        // repeat after short periods, so no channel uses bits 0 to 7. Alpha takes bits 12 to 19
        // and so shares four bits each with red and green.
        x = x * 214013u + 2531011u;
        p = {uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24), uint8_t(x >> 12)};
    }
    return image;
}

std::vector<int16_t> TonePcm(uint32_t frames, uint32_t channels)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    // i / channels is the frame and i % channels the channel, so each channel runs one radian
    // ahead of the one before it. The peak of 8000 stays well inside 16 bits. With no channels the
    // vector is empty and the division is never reached.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(8000.0 * std::sin(double(i / channels) * 0.07 + double(i % channels)));
    return pcm;
}

zvtools::FsbSample ToneSample(const char* name, zvtools::FsbFormat format, uint32_t channels, uint32_t frames)
{
    zvtools::FsbSample s;
    s.Name = name;
    s.Format = format;
    s.Channels = channels;
    s.Frequency = 22050;
    s.Pcm = TonePcm(frames, channels);
    s.Loop = true;
    s.LoopStart = 3;
    return s;
}

zvtools::CProfileWriter FilledProfileWriter(uint32_t version)
{
    namespace off = zvtools::profile_offsets;
    zvtools::CProfileWriter w(version);
    w.SetI32(off::MONEY, 123456);
    w.SetText(off::PLAYER_NAME, 128, "Driver");
    zvtools::SProfileFileGarageEntry g;
    g.carFileId = 0x100;
    g.liveryCount = 2;
    g.selectedLivery = 1;
    w.garage.push_back(g);
    // push_back stored a copy, so g can be reused: the second car differs in its id alone and
    // keeps two liveries with number 1 selected.
    g.carFileId = 0x200;
    w.garage.push_back(g);
    zvtools::SProfileFileRace r;
    r.raceId = 0x11;
    r.bestTime = 60.0f;
    w.races.push_back(r);
    w.groups.push_back({0, 0, 0, 3, 2, 1});
    w.events.push_back({0, 0x31, 0, 1, 0});
    w.liveries.push_back({2, 0x300});
    w.cards.push_back({0x41, 1});
    w.achievements.push_back({3, 1, 0, 0});
    return w;
}

std::vector<uint8_t> TwoEventFile()
{
    zvtools::EventDef engine;
    engine.Group = "cars";
    engine.Name = "engine";
    engine.BankFile = "Sounds\\cars.fsb";
    engine.Parameters = {{0, 9000, 0.5f, 2.0f, 0.8f, 1.0f}, {0, 1}};
    // The copy takes over the group, bank file and parameters of the engine, so the parameters
    // must be cleared for the horn to have none.
    zvtools::EventDef horn = engine;
    horn.Name = "horn";
    horn.Parameters.clear();
    return zvtools::WriteEventFile({engine, horn});
}

zvtools::SFntFile SmallFnt()
{
    zvtools::SFntFile font;
    font.Bitmap = "glyphs.dds";
    font.Glyphs = {{'A', 0, 0, 10, 20, 1, 2},
                   {'B', 10, 0, 8, 20, 0, 1},
                   {' ', 20, 0, 6, 20, 0, 0},
                   {'%', 30, 0, 12, 20, 0, 0},
                   {0xE9, 42, 0, 9, 20, 0, 0, zvtools::FntCodeForm::Hex}};
    return font;
}

zvtools::SAbcFile SmallGlyphTable()
{
    zvtools::SAbcFile table;
    table.LineHeight = 18;
    // Codes without a glyph of their own map to glyph 0. Each value in the map is an index into
    // Glyphs, so it must stay below 3 here.
    table.CharMap.assign(128, 0);
    table.CharMap['A'] = 1;
    table.CharMap['B'] = 2;
    table.Glyphs = {{0, 0, 4, 4, 0, 4, 5}, {4, 0, 14, 18, 1, 10, 12}, {14, 0, 24, 18, 0, 9, 10}};
    return table;
}

// Fields are separated by tabs, and the second LAP_BERLIN entry ends in one because its last list
// is empty; trimming that tab would drop the field. The DRIFT entry holds edge values: a negative
// number and 2^64 - 1, the largest unsigned 64-bit value.
const char* const STORE_STATE = "zvstore 1\n"
                                "ach\tACH_WIN_RACE\n"
                                "user\t76561197960287930\tAnn\n"
                                "user\t12\tBo\n"
                                "board\tLAP_BERLIN\t1\t3\n"
                                "board\tDRIFT\t2\t0\n"
                                "entry\tLAP_BERLIN\t76561197960287930\t61500\t4\t1,2,3\n"
                                "entry\tLAP_BERLIN\t12\t60000\t9\t\n"
                                "entry\tDRIFT\t12\t-5\t18446744073709551615\t7\n";

void AskEveryIniKey(const plat::os::IniFile& ini)
{
    // The last pair has an empty section and an empty key. Results are thrown away, since the
    // calls themselves are what is exercised; for an absent key the number parser gets the word
    // "default", which is not a number.
    const struct
    {
        const char* Section;
        const char* Key;
    } keys[] = {{"General", "Language"}, {"General", "Name"}, {"Video", "Width"},
                {"Video", "Depth"},      {"Input", "ff_max"}, {"", ""}};
    for (const auto& k : keys)
    {
        ini.HasKey(k.Section, k.Key);
        const std::string v = ini.GetString(k.Section, k.Key, "default");
        plat::os::ParseIniInt(v.c_str());
        ini.GetInt(k.Section, k.Key, -7);
    }
}

// The files refer to each other in differing case: race_a for Race_A.def, ev_one and EV_one for
// Ev_One.def. The event's second race, Missing, has no file here. FavCar1 50100 matches the Index
// of the first car, and the race's CityIndex 2 matches the track's. The size 10 is also in the
// header's declaration, so both change when a file is added.
const SCatalogueFile CATALOGUE_FILES[10] = {
    {"Cars/a_car.def", "CarName = 'First'\nClass = 3\nPrice = 1000\nIndex = 50100\nTextures = 2\n"
                       "Texture = { [0] = { FirstColor = '0x10', SecondColor = '010', BaseLivery = true },\n"
                       "            [1] = { FirstColor = '0xFFFFFFFF' } }\n"},
    {"Cars/b_include.def", "IncludeScript('Shared\\\\CarCommon')\nCarName = 'Own'\n"},
    {"Shared/CarCommon.def", "BrandName = 'Shared brand'\nDlc = 4\n"},
    {"Scripts/Tracks/Berlin.def", "CityName = 'Berlin'\nCityIndex = 2\nDlc = 2\nDefaultReverb = 5\n"},
    {"Scripts/Races/Race_A.def", "RaceName = 'A'\nCityIndex = 2\n"},
    {"Scripts/Events/Ev_One.def",
     "EventType = 'timetrial'\nRaces = 2\n"
     "Race = { [0] = { RaceFile = 'race_a' }, [1] = { RaceFile = 'Missing' } }\n"
     "SectionTimes = 2\nSectionTime = { [0] = { Time = 1.5 }, [1] = { Time = 2 } }\n"
     "PrimaryObjType = 'rank'\nPrimaryObjCondition = 3\n"},
    {"Scripts/Groups/g1.def", "GroupIndex = 3\nGroupNameEN = 'Group'\nEventColor = '0xFF00FF00'\nEvents = 1\n"
                              "Event = { [0] = { Name = 'ev_one' } }\n"},
    {"Scripts/Cards/Card_1.def", "Level = 1\nEventFile = 'EV_one'\nCardNameEN = 'Card'\n"},
    {"Scripts/Drivers.def", "FavDrivers = 1\nGenDrivers = 1\n"
                            "FavDriver = { [0] = { Name = 'Ann', CpuLevel = 4, FavCar1 = 50100 } }\n"
                            "GenDriver = { [0] = { Name = 'Gen 0' } }\n"},
    {"Scripts/Achievements.def", "Achievements = 2\n"
                                 "Achievement = { [0] = { ID = 11, NameEN = 'Eleven', Online = true },\n"
                                 "                [1] = { ID = 4, NameEN = 'Four' } }\n"},
};

zvtools::SSampleMovie SmallMovieSpec(uint32_t width, uint32_t height, uint32_t frames, bool alpha,
                                     uint32_t toneHz)
{
    return zvtools::SSampleMovie{"small", width, height, frames, alpha, toneHz};
}

std::vector<uint8_t> SmallMovie(const zvtools::SSampleMovie& spec)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // Bytes from a failed write are dropped, so an empty result is the caller's sign of failure;
    // the error text is not passed on.
    if (!zvtools::WriteMovie(zvtools::SampleMovieDef(spec), bytes, error))
        bytes.clear();
    return bytes;
}

zvtools::STrackSplineDesc StraightSpline(const std::string& name, float ax, float az, float bx, float bz)
{
    zvtools::STrackSplineDesc s;
    s.Name = name;
    for (int i = 0; i < 4; ++i)
    {
        // t runs 0, 1/3, 2/3, 1, so a straight from x = 0 to 120 gets points at 0, 40, 80 and 120.
        // Even spacing makes the cubic advance in proportion to its parameter.
        const float t = float(i) / 3.0f;
        s.Points.insert(s.Points.end(), {ax + (bx - ax) * t, 0.0f, az + (bz - az) * t, 0.0f});
    }
    return s;
}

zvtools::STrackSplineDesc GridSpline(float ax, float bx, uint32_t slots, float spacing)
{
    zvtools::STrackSplineDesc s = StraightSpline("STARTING_GRID", ax, 0.0f, bx, 0.0f);
    // One record for each of the four points; the last three keep their default values.
    s.Records.resize(4);
    s.Records[0].WordA = slots;
    s.Records[0].ValueA = spacing;
    return s;
}

zvtools::STrackFileDesc FullTrack(uint32_t version)
{
    zvtools::STrackFileDesc t;
    t.Version = version;
    // Layers 1 to 3 stay at their defaults between the two filled ones, so a layer read back at
    // the wrong index shows.
    t.GridLayers[0] = {"Test_Ground", 0, 1, 0.0f, 0.0f};
    t.GridLayers[4] = {"Test_Bridge", 2, 0, 0.0f, 0.0f};
    t.Reserved = 77;
    t.Floats = {1.5f, 2.5f, 3.5f, 4.5f};
    t.Words[0] = 11;
    t.Words[12] = 13;
    t.ReservedWords = {5, 6, 7};
    // Quarters are exact in binary floating point, so these values can be compared for equality
    // after a round trip.
    for (uint32_t i = 0; i < zvtools::TRACK_WRITER_LIGHTING_FIELDS; ++i)
        t.Lighting[i] = 1.0f + float(i) / 4.0f;
    t.Splines.push_back(StraightSpline("RACING_LINE", 0, 0, 120, 0));
    t.Splines.push_back(StraightSpline("ROAD_CENTER", 0, 0, 120, 0));
    t.Splines.push_back(GridSpline(0, 100, 4, 3));
    t.Collisions.push_back({100, {0, 0, 1, 0, 0, 1}, 1.0f, 3, 0, 0xDEADBEEF});
    t.Collisions.push_back({4, {0, 0, 1, 0, 0, 1}, 2.0f, 5, 0, 0});
    t.Placements.push_back({"Barrier", 10, 2, 0.5f, 3, 1});
    zvtools::STrackStripDesc strip;
    strip.Kind = 3;
    strip.Points = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    t.StripGroups.push_back({"First", "Second", {strip}});
    return t;
}

} // namespace zvtest
