/*
 * Drives the 2D layer through its HGE interface and compares what comes back: states, random
 * numbers, resource bytes, texels, settings and log text, and snapshot files. A test builds an
 * HgeTestLayer, whose Device lets it count live textures, read their texels and make their
 * creation fail. Many calls report failure by a null, zero or false result and leave a text for
 * System_GetErrorMessage, so that text is read right after the failing call. Tests that use
 * relative file names first move into a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "HgeTestLayer.h"
#include "support/TestSupport.h"
#include "tools/DdsWriter.h"
#include "tools/PictureWriter.h"
#include "tools/ZipWriter.h"

using zvtest::HgeTestLayer;

namespace
{

// A file that can't be opened reads as an empty string. Text mode makes line ends compare as a
// single newline on every platform.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The terminating zero is left out, so a pack entry is exactly as long as its string.
std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST(HgeImpl, OnlyVersion0x180MakesTheLayerAndReferencesAreCounted)
{
    EXPECT_EQ(CreateHgeInterface(0x181), nullptr);
    EXPECT_EQ(CreateHgeInterface(0), nullptr);
    // A refused version must not take a reference, or the count of 2 below would be off.
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 0);
    HGE* a = CreateHgeInterface(HGE_VERSION);
    HGE* b = CreateHgeInterface(HGE_VERSION);
    ASSERT_NE(a, nullptr);
    // Both calls hand out the same object, and each call needs its own Release before the count is
    // back at 0.
    EXPECT_EQ(a, b);
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 2);
    b->Release();
    a->Release();
    EXPECT_EQ(HGE_Impl::ReferenceCount(), 0);
}

TEST(HgeImpl, StateTable)
{
    // The last argument leaves the device unattached, because some states can only be changed
    // before System_Initiate, which this test calls itself halfway down.
    HgeTestLayer layer(1280, 720, false);
    HGE* hge = layer.Hge;
    // Values at construction (canvas and back buffer set by the fixture).
    EXPECT_FALSE(hge->System_GetStateBool(HGE_STATE_WINDOWED));
    EXPECT_TRUE(hge->System_GetStateBool(HGE_STATE_BILINEAR));
    EXPECT_TRUE(hge->System_GetStateBool(HGE_STATE_BOOL_4));
    EXPECT_TRUE(hge->System_GetStateBool(HGE_STATE_HIDE_CURSOR));
    // An unknown state reads as false here and as 0 from System_GetStateInt below; neither is an
    // error.
    EXPECT_FALSE(hge->System_GetStateBool(99));
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_COLOUR_DEPTH), 32);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_INT_20), 44100);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_INT_23), 100);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_FRAME_RATE), 0);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_MARGIN_X), 0); // write only
    EXPECT_EQ(hge->System_GetStateInt(77), 0);
    EXPECT_STREQ(hge->System_GetStateString(HGE_STATE_TITLE), "HGE");
    EXPECT_EQ(hge->System_GetStateString(HGE_STATE_INI_FILE), nullptr);
    EXPECT_EQ(hge->System_GetStateString(HGE_STATE_LOG_FILE), nullptr);
    EXPECT_EQ(hge->System_GetStateHwnd(HGE_STATE_WINDOW), nullptr);

    hge->System_SetStateInt(HGE_STATE_FRAME_RATE, 60);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_FRAME_RATE), 60);
    // Longer titles are cut, not refused: of these 300 characters 255 remain.
    hge->System_SetStateString(HGE_STATE_TITLE, std::string(300, 'x').c_str());
    EXPECT_EQ(std::strlen(hge->System_GetStateString(HGE_STATE_TITLE)), 255u);
    // Static, so that a lambda without captures can still set it.
    static bool called = false;
    hge->System_SetStateFunc(HGE_STATE_FRAME_FUNC, [] { return called = true; });
    hge->System_SetStateFunc(HGE_STATE_RESTORE_FUNC, [] { return true; });
    EXPECT_NE(hge->System_GetStateFunc(HGE_STATE_FRAME_FUNC), nullptr);
    // Setting the restore function is accepted without effect on the getter: it reads back as
    // null, unlike the frame function.
    EXPECT_EQ(hge->System_GetStateFunc(HGE_STATE_RESTORE_FUNC), nullptr);
    hge->System_SetStateBool(HGE_STATE_DEPTH_BUFFER, true);
    EXPECT_TRUE(hge->System_GetStateBool(HGE_STATE_DEPTH_BUFFER));

    // Once the device is attached, the sizes and the depth buffer stay as they are.
    ASSERT_TRUE(hge->System_Initiate(&layer.Device));
    hge->System_SetStateInt(HGE_STATE_CANVAS_WIDTH, 5);
    hge->System_SetStateInt(HGE_STATE_BACK_BUFFER_WIDTH, 5);
    hge->System_SetStateBool(HGE_STATE_DEPTH_BUFFER, false);
    // The windowed flag is held as well: it still reads false after this call.
    hge->System_SetStateBool(HGE_STATE_WINDOWED, true);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_CANVAS_WIDTH), 1280);
    EXPECT_EQ(hge->System_GetStateInt(HGE_STATE_BACK_BUFFER_WIDTH), 1280);
    EXPECT_TRUE(hge->System_GetStateBool(HGE_STATE_DEPTH_BUFFER));
    EXPECT_FALSE(hge->System_GetStateBool(HGE_STATE_WINDOWED));
    // The value depends on the machine that runs the test, so it is only checked to be -1, -2 or
    // within 0 to 100.
    const int32_t power = hge->System_GetStateInt(HGE_STATE_POWER_STATUS);
    EXPECT_TRUE(power == -1 || power == -2 || (power >= 0 && power <= 100)) << power;

    // System_Start refuses even though the device was attached above, and the time and frame rate
    // stay at zero.
    EXPECT_FALSE(hge->System_Start());
    EXPECT_STREQ(hge->System_GetErrorMessage(), "System_Start: System_Initiate wasn't called");
    EXPECT_EQ(hge->Timer_GetTime(), 0.0f);
    EXPECT_EQ(hge->Timer_GetFPS(), 0);
}

TEST(HgeImpl, InitiateWithoutADeviceFails)
{
    HgeTestLayer layer(1280, 720, false);
    EXPECT_FALSE(layer.Hge->System_Initiate(nullptr));
    // After a failed System_Initiate there is no device to draw on, so a scene must be refused
    // too.
    EXPECT_FALSE(layer.Hge->Gfx_BeginScene());
}

TEST(HgeImpl, RandomNumbers)
{
    HgeTestLayer layer;
    // The first draw after a fixed seed can be worked out by hand: the range 0 to 999 holds 1000
    // values, so the result is the remainder 979 added to the start 0.
    layer.Hge->Random_Seed(1);
    // s = 1 x 214013 + 2531011 = 2745024; 2745024 ^ (2745024 >> 15) = 2744979.
    EXPECT_EQ(layer.Hge->Random_Int(0, 999), 2744979 % 1000);
    // Both ends belong to the range: 5 to 5 has one possible value and -3 to 3 has seven. The
    // ranges that cross zero check that the result is counted from the start, also when that is
    // negative.
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(layer.Hge->Random_Int(5, 5), 5);
        const float f = layer.Hge->Random_Float(-2.0f, 3.0f);
        EXPECT_GE(f, -2.0f);
        EXPECT_LE(f, 3.0f);
        const int32_t n = layer.Hge->Random_Int(-3, 3);
        EXPECT_GE(n, -3);
        EXPECT_LE(n, 3);
    }
    EXPECT_EQ(layer.Hge->Random_Int(5, 4), 5); // an empty range gives its start
    layer.Hge->Random_Seed(0);                 // the clock: any value, no stop
    layer.Hge->Random_Int(0, 10);
}

TEST(HgeImpl, ResourcesComeFromPacksNewestFirstThenFiles)
{
    zvtest::TempDir dir;
    // The order of these three matters: locals are destroyed in reverse, so the layer goes first,
    // then the change of folder, and the temporary folder last.
    zvtest::ScopedChdir here(dir.Path());
    HgeTestLayer layer;
    HGE* hge = layer.Hge;
    dir.Write("Data/a.txt", "from the file");
    dir.Write("Data/only.txt", "only a file");
    ASSERT_TRUE(zvtools::WriteZip((dir.Path() / "old.zip").string(),
                                  {{"Data/a.txt", Bytes("old pack")}, {"Data/b.txt", Bytes("b")}}));
    // The entry name differs in case from the one in old.zip and from the file, so finding it
    // shows that lookups ignore case.
    ASSERT_TRUE(zvtools::WriteZip((dir.Path() / "new.zip").string(), {{"data/A.TXT", Bytes("new pack")}}));
    ASSERT_TRUE(zvtools::WriteZip((dir.Path() / "other.zip").string(), {{"s.txt", Bytes("plain")}}));

    uint32_t size = 0;
    // With no pack attached the search goes straight to the disk. The block has to be given back
    // with Resource_Free, and its length is known only from size.
    void* block = hge->Resource_Load("Data\\a.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "from the file");
    hge->Resource_Free(block);

    EXPECT_TRUE(hge->Resource_AttachPack("old.zip"));
    EXPECT_TRUE(hge->Resource_AttachPack("new.zip"));
    EXPECT_FALSE(hge->Resource_AttachPack("NEW.ZIP")); // the same pack
    EXPECT_FALSE(hge->Resource_AttachPack("absent.zip"));
    // All three places now hold this name; the pack attached last wins over the older pack and the
    // file.
    block = hge->Resource_Load("data\\a.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "new pack");
    hge->Resource_Free(block);
    // new.zip has no such entry, so the search goes on to old.zip.
    block = hge->Resource_Load("Data/B.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "b");
    hge->Resource_Free(block);
    // No pack holds this name, so the search ends at the file on disk.
    block = hge->Resource_Load("Data\\only.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "only a file");
    hge->Resource_Free(block);

    // Taking away the newest pack uncovers the same name in the older one, still ahead of the
    // file.
    hge->Resource_RemovePack("new.zip");
    block = hge->Resource_Load("Data\\a.txt", &size);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "old pack");
    hge->Resource_Free(block);

    // A pack attached with a password still gives its plain entries.
    EXPECT_TRUE(hge->Resource_AttachPack("other.zip", "pass"));
    block = hge->Resource_Load("s.txt", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "plain");
    hge->Resource_Free(block);
    hge->Resource_RemoveAllPacks();

    // An entry that cannot be read ends the search with the error.
    std::vector<uint8_t> broken = zvtest::ReadFileBytes(dir.Path() / "old.zip");
    // The loop below changes bytes 40 to 49, so the archive has to be longer than that.
    ASSERT_GT(broken.size(), 60u);
    // The first entry has a 30-byte header and the 10-byte name Data/a.txt, so its data starts at
    // byte 40. The directory at the end of the archive stays intact, which is why attaching still
    // succeeds and only reading the entry fails.
    for (size_t i = 40; i < 50; ++i)
        broken[i] ^= 0x5A; // inside the first entry's deflated data
    dir.Write("broken.zip", broken);
    EXPECT_TRUE(hge->Resource_AttachPack("broken.zip"));
    // Data/a.txt still exists on disk, but a damaged entry must not silently fall back to it. The
    // size argument may be left out.
    EXPECT_EQ(hge->Resource_Load("Data\\a.txt"), nullptr);
    EXPECT_STREQ(hge->System_GetErrorMessage(), "Can't load resource: Data\\a.txt");
    hge->Resource_RemoveAllPacks();

    // An entry name too long for the name buffer matches nothing, neither
    // its whole name nor the part that fits; the entries after it are found.
    const std::string longName(300, 'x');
    ASSERT_TRUE(zvtools::WriteZip((dir.Path() / "long.zip").string(),
                                  {{longName, Bytes("long")}, {"c.txt", Bytes("after")}}));
    EXPECT_TRUE(hge->Resource_AttachPack("long.zip"));
    // If an overlong entry name were cut to fit, this 259-character lookup would match it and
    // return the wrong entry.
    EXPECT_EQ(hge->Resource_Load(longName.substr(0, 259).c_str()), nullptr);
    EXPECT_EQ(hge->Resource_Load(longName.c_str()), nullptr);
    block = hge->Resource_Load("C.TXT", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), size), "after");
    hge->Resource_Free(block);
    hge->Resource_RemoveAllPacks();

    EXPECT_EQ(hge->Resource_Load("nothing.txt"), nullptr);
    EXPECT_STREQ(hge->System_GetErrorMessage(), "Can't load resource: nothing.txt");
    // Forward slashes become backslashes, and a null name gives an empty string.
    EXPECT_STREQ(hge->Resource_MakePath("a/b\\c"), "a\\b\\c");
    EXPECT_STREQ(hge->Resource_MakePath(nullptr), "");
}

TEST(HgeImpl, EnumerationListsFilesOrFolders)
{
    zvtest::TempDir dir;
    zvtest::ScopedChdir here(dir.Path());
    HgeTestLayer layer;
    dir.Write("Pics/b.png", "x");
    dir.Write("Pics/A.png", "x");
    dir.Write("Pics/c.txt", "x");
    dir.Write("Pics/Sub/d.png", "x");
    std::vector<std::string> names;
    // A call with a pattern starts a listing and calls without one continue it until null. Names
    // come without their folder.
    for (const char* n = layer.Hge->Resource_EnumFiles("Pics\\*.png"); n; n = layer.Hge->Resource_EnumFiles())
        names.push_back(n);
    // The order is part of the check: A.png comes first although b.png was written first. c.txt
    // fails the pattern, and d.png is left out because subfolders are not entered.
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.png"}));
    EXPECT_EQ(layer.Hge->Resource_EnumFiles(), nullptr);
    // The pattern also matches the three files in Pics, but only the folder is listed, without any
    // dot entries.
    const char* folder = layer.Hge->Resource_EnumFolders("Pics\\*");
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder, "Sub");
    EXPECT_EQ(layer.Hge->Resource_EnumFolders(), nullptr);
}

TEST(HgeImpl, SettingsAndLogFiles)
{
    zvtest::TempDir dir;
    zvtest::ScopedChdir here(dir.Path());
    HgeTestLayer layer;
    HGE* hge = layer.Hge;
    EXPECT_EQ(hge->Ini_GetInt("A", "n", 7), 7); // no file set
    hge->Ini_SetInt("A", "n", 3);               // does nothing
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "settings.ini"));
    hge->System_SetStateString(HGE_STATE_INI_FILE, "settings.ini");
    EXPECT_STREQ(hge->System_GetStateString(HGE_STATE_INI_FILE), "settings.ini");
    hge->Ini_SetInt("A", "n", -12);
    hge->Ini_SetFloat("A", "f", 2.5f);
    hge->Ini_SetString("B", "s", "text");
    EXPECT_EQ(hge->Ini_GetInt("A", "n", 0), -12);
    EXPECT_FLOAT_EQ(hge->Ini_GetFloat("A", "f", 0), 2.5f);
    EXPECT_STREQ(hge->Ini_GetString("B", "s", "d"), "text");
    // A missing name gives the default passed in, both for strings and for numbers.
    EXPECT_STREQ(hge->Ini_GetString("B", "missing", "d"), "d");
    EXPECT_EQ(hge->Ini_GetInt("B", "missing", 9), 9);

    dir.Write("game.log", "old text");
    hge->System_SetStateString(HGE_STATE_LOG_FILE, "game.log");
    EXPECT_EQ(ReadText(dir.Path() / "game.log"), ""); // emptied when set
    hge->System_Log("%d %s", 5, "five");
    // A failing call writes its error text to the log as well, which gives the second line
    // expected below.
    EXPECT_EQ(hge->Texture_Load("missing.png"), 0u);
    EXPECT_EQ(ReadText(dir.Path() / "game.log"), "5 five\nCan't load resource: missing.png\n");
    // A log that can't be opened clears the name; the earlier game.log is not kept.
    hge->System_SetStateString(HGE_STATE_LOG_FILE, "no/such/folder/x.log");
    EXPECT_EQ(hge->System_GetStateString(HGE_STATE_LOG_FILE), nullptr);
}

TEST(HgeImpl, PicturesBecomePowerOfTwoTexturesWithTheImageTopLeft)
{
    HgeTestLayer layer;
    HGE* hge = layer.Hge;
    zvtools::SImage image(5, 3, {10, 20, 30, 255});
    // The last pixel differs from the rest in colour and alpha, so the checks can tell whether the
    // margin repeats it and whether alpha survives.
    image.At(4, 2) = {200, 100, 50, 128};
    struct Case
    {
        const char* kind;
        std::vector<uint8_t> bytes;
        bool exact; // lossless: texels compare exactly
    };
    const Case cases[] = {
        {"png", zvtools::WritePng(image), true},
        {"jpeg", zvtools::WriteJpeg(zvtools::SImage(5, 3, {10, 20, 30, 255})), false},
        {"dds", zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, image), true},
    };
    for (const Case& c : cases)
    {
        // With a size the first argument is the picture in memory; without one, as in the log
        // test, it is a file name.
        const HTEXTURE tex =
            hge->Texture_Load(reinterpret_cast<const char*>(c.bytes.data()), uint32_t(c.bytes.size()));
        ASSERT_NE(tex, 0u) << c.kind;
        EXPECT_EQ(hge->Texture_GetWidth(tex, true), 5) << c.kind;
        EXPECT_EQ(hge->Texture_GetHeight(tex, true), 3) << c.kind;
        // Each side grows to the next power of two: 5 x 3 becomes 8 x 4, which makes the 32 texels
        // counted below.
        EXPECT_EQ(hge->Texture_GetWidth(tex), 8) << c.kind;
        EXPECT_EQ(hge->Texture_GetHeight(tex), 4) << c.kind;
        const auto texels = layer.Device.Texels(tex);
        ASSERT_EQ(texels.size(), 32u);
        if (c.exact)
        {
            // Texels are alpha, red, green, blue from the top byte down: 10, 20, 30 with alpha 255
            // is FF 0A 14 1E.
            EXPECT_EQ(texels[0], 0xFF0A141Eu) << c.kind;
            // Rows are 8 texels wide in the texture, not 5, so pixel (4, 2) is at 2 x 8 + 4 = 20.
            EXPECT_EQ(texels[2 * 8 + 4], 0x80C86432u) << c.kind;
            // The margin repeats the last column and row.
            EXPECT_EQ(texels[2 * 8 + 7], 0x80C86432u) << c.kind;
            EXPECT_EQ(texels[3 * 8 + 4], 0x80C86432u) << c.kind;
        }
        else
            EXPECT_NEAR(int(texels[0] & 0xFF), 30, 3) << c.kind;
        hge->Texture_Free(tex);
        // Freeing also drops the remembered picture size, so the old handle gives 0.
        EXPECT_EQ(hge->Texture_GetWidth(tex, true), 0) << c.kind;
    }
    EXPECT_EQ(layer.Device.LiveTextures(), 0u);
}

TEST(HgeImpl, MipmapsMakeAFullChain)
{
    HgeTestLayer layer;
    const auto png = zvtools::WritePng(zvtools::SImage(16, 4, {0, 0, 255, 255}));
    const HTEXTURE tex =
        layer.Hge->Texture_Load(reinterpret_cast<const char*>(png.data()), uint32_t(png.size()), true);
    ASSERT_NE(tex, 0u);
    // The longer side sets the count: 16, 8, 4, 2, 1 are five levels, while the height stops at 1
    // after 4 and 2.
    EXPECT_EQ(layer.Device.GetTextureLevelCount(tex), 5u); // 16x4 down to 1x1
    // Averaging a picture of one colour gives that colour again, so the 1 x 1 level can be
    // compared exactly.
    EXPECT_EQ(layer.Device.Texels(tex, 4), std::vector<uint32_t>{0xFF0000FFu});
    const auto dds = zvtools::WriteDds(zvtools::DdsFormat::A8R8G8B8, zvtools::SImage(8, 8, {9, 9, 9, 9}), 0);
    const HTEXTURE own =
        layer.Hge->Texture_Load(reinterpret_cast<const char*>(dds.data()), uint32_t(dds.size()), true);
    EXPECT_EQ(layer.Device.GetTextureLevelCount(own), 4u);
    const HTEXTURE single =
        layer.Hge->Texture_Load(reinterpret_cast<const char*>(dds.data()), uint32_t(dds.size()));
    // The same picture loaded without the mipmap argument gets one level only.
    EXPECT_EQ(layer.Device.GetTextureLevelCount(single), 1u);
}

TEST(HgeImpl, APictureThatFailsGivesCantCreateTextureAndZero)
{
    zvtest::TempDir dir;
    HgeTestLayer layer;
    const std::string junk = "not a picture at all";
    EXPECT_EQ(layer.Hge->Texture_Load(junk.c_str(), uint32_t(junk.size())), 0u);
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Can't create texture");
    // This file is found but ends after 10 bytes, so the error must be about the texture and not
    // about loading the resource.
    const auto file =
        dir.Write("bad.jpg", std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
    layer.Hge->System_SetStateString(HGE_STATE_LOG_FILE, nullptr);
    EXPECT_EQ(layer.Hge->Texture_Load(file.c_str()), 0u);
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Can't create texture");

    // Set only now, so that the failures above come from the pictures alone; from here a good
    // picture fails as well.
    layer.Device.FailTextures = true;
    const auto png = zvtools::WritePng(zvtools::SImage(4, 4));
    EXPECT_EQ(layer.Hge->Texture_Load(reinterpret_cast<const char*>(png.data()), uint32_t(png.size())), 0u);
    EXPECT_EQ(layer.Hge->Texture_Create(4, 4), 0u);
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Can't create texture");
    EXPECT_EQ(layer.Hge->Target_Create(4, 4, false), 0u);
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Can't create render target texture");
    EXPECT_EQ(layer.Hge->Texture_Lock(0), nullptr);
    EXPECT_STREQ(layer.Hge->System_GetErrorMessage(), "Can't lock texture");
}

TEST(HgeImpl, CreatedTexturesLockAndKnowNoImageSize)
{
    HgeTestLayer layer;
    const HTEXTURE tex = layer.Hge->Texture_Create(16, 8);
    ASSERT_NE(tex, 0u);
    // Only loaded pictures have a picture size; for a created texture that question gives 0, while
    // the real width is 16.
    EXPECT_EQ(layer.Hge->Texture_GetWidth(tex, true), 0);
    EXPECT_EQ(layer.Hge->Texture_GetWidth(tex, false), 16);
    uint32_t* texels = layer.Hge->Texture_Lock(tex, false);
    ASSERT_NE(texels, nullptr);
    // Index 17 is x 1, y 1 in rows of 16 texels.
    texels[17] = 0x12345678;
    layer.Hge->Texture_Unlock(tex);
    // Locking a rectangle gives a pointer to its own first texel, so part[0] here is the texel
    // written as texels[17].
    uint32_t* part = layer.Hge->Texture_Lock(tex, true, 1, 1, 2, 2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part[0], 0x12345678u);
    layer.Hge->Texture_Unlock(tex);

    const HTARGET target = layer.Hge->Target_Create(32, 16, true);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(layer.Hge->Texture_GetWidth(layer.Hge->Target_GetTexture(target)), 32);
    EXPECT_EQ(layer.Hge->Target_GetTexture(0), 0u);
    layer.Hge->Target_Free(target);
}

// Loader threads load pictures while the main thread reads the texture
// list; they wait while the device is lost and serialise on the busy flag.
TEST(HgeImpl, LoaderThreadsWaitForALostDeviceAndTakeTurnsOnTheBusyFlag)
{
    HgeTestLayer layer;
    HGE_Impl* hge = layer.Hge;
    const auto png = zvtools::WritePng(zvtools::SImage(3, 3, {1, 2, 3, 255}));
    // Set before any thread starts, so that none can create a texture early. It has to be cleared
    // again before the joins, or the threads would never finish.
    DeviceLostFlag.store(true);
    // Counts the threads that hold the busy flag; overlap is set if there is ever more than one.
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    std::vector<HTEXTURE> textures(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                bool expected = false;
                while (!hge->Busy.compare_exchange_weak(expected, true))
                {
                    // A failed exchange stores the value it found in expected. Without this reset
                    // the next try would compare against true and take a flag that another thread
                    // holds.
                    expected = false;
                    std::this_thread::yield();
                }
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread is still inside.
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                textures[t] =
                    hge->Texture_Load(reinterpret_cast<const char*>(png.data()), uint32_t(png.size()));
                // The count goes down before the flag is released; the other way round, the next
                // thread could still see 1 and report a false overlap.
                inside.fetch_sub(1);
                hge->Busy.store(false);
            });
    // Gives the threads time to reach the wait. A slow machine can't make the check below fail,
    // since a late thread has made no texture either.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(layer.Device.LiveTextures(), 0u); // nothing made while the device is lost
    DeviceLostFlag.store(false);
    for (int i = 0; i < 200; ++i)
        hge->Texture_GetWidth(textures[0], true);
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(overlap);
    for (HTEXTURE tex : textures)
    {
        ASSERT_NE(tex, 0u);
        EXPECT_EQ(hge->Texture_GetWidth(tex, true), 3);
    }
    EXPECT_EQ(layer.Device.LiveTextures(), 4u);
    // Left set on purpose, as if a loader had never released it. The shutdown frees the four
    // textures, and the layer can then be started again on the same device.
    hge->Busy.store(true);
    layer.Hge->System_Shutdown();
    EXPECT_EQ(layer.Device.LiveTextures(), 0u);
    ASSERT_TRUE(layer.Hge->System_Initiate(&layer.Device));
    EXPECT_FALSE(hge->Busy.load()); // cleared by System_Initiate
}

TEST(HgeImpl, SnapshotsContinueTheSeries)
{
    zvtest::TempDir dir;
    zvtest::ScopedChdir here(dir.Path());
    HgeTestLayer layer(16, 8);
    // Numbers 000 and 001 are taken, so a snapshot without a name must become 002. The content of
    // the old files plays no part.
    dir.Write("shot000.bmp", "x");
    dir.Write("shot001.bmp", "x");
    layer.Hge->System_Snapshot(nullptr);
    ASSERT_TRUE(std::filesystem::exists(dir.Path() / "shot002.bmp"));
    const auto bmp = zvtest::ReadFileBytes(dir.Path() / "shot002.bmp");
    // A 24-bit bitmap has 54 bytes of headers. A row is 16 x 3 = 48 bytes, already a multiple of 4
    // and so without padding, and 8 rows make 438 bytes in all.
    ASSERT_EQ(bmp.size(), 54u + 16 * 3 * 8);
    EXPECT_EQ(bmp[0], 'B');
    // The width is stored from byte 18, lowest byte first, so 16 fits in this one byte.
    EXPECT_EQ(bmp[18], 16);
    layer.Hge->System_Snapshot("named.bmp");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "named.bmp"));
}
