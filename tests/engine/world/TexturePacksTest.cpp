// Texture lists bound from a folder's "pic.xpr" and from loose files, at
// once and through the file system's completions; packs built by hand.
#include "TexturePackFixture.h"
#include "engine/render/DdsLoader.h"
#include "engine/world/ModelLibrary.h"
#include "platform/gfx/Resource.h"

#include <cstdio>
#include <cstring>

using namespace VELMOR;

namespace
{

struct TexturePacks : TexturePackFixture
{
};

// Three names take three routes in one list: road is bound from the pack, grass is missing there
// and comes from its own file, and gone has neither and is marked unreadable. The different sides,
// 8, 16 and 32, show which file a texture came from.
TEST_F(TexturePacks, PackHitBindsFromThePackAndMissesLoadTheirOwnFiles)
{
    // The entry is spelled "Road" and the record "road", so the match must ignore case.
    Dir.Write("Tex/pic.xpr", Pack({{"Road", Dds(8)}}));
    Dir.Write("Tex/ROAD.dds", Dds(16)); // never read: the pack has it
    Dir.Write("Tex/grass.dds", Dds(32));
    auto [road, roadSlot] = Record("road");
    auto [grass, grassSlot] = Record("grass");
    auto [gone, goneSlot] = Record("gone");
    Load("Tex", {roadSlot, grassSlot, goneSlot});

    ASSERT_NE(road->Texture, nullptr);
    EXPECT_TRUE(road->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(Width(road), 8u);
    EXPECT_EQ(TextureHeight(road->SizeWord), 8u);
    EXPECT_EQ(road->PackIndex, 0u);
    ASSERT_NE(grass->Texture, nullptr);
    EXPECT_FALSE(grass->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(Width(grass), 32u);
    EXPECT_EQ(gone->Texture, nullptr);
    EXPECT_TRUE(gone->StateFlags & TEXTURE_STATE_UNREADABLE);
    // The first folder takes the last of the 16 slots.
    EXPECT_EQ(road->FolderIndex, TEXTURE_FOLDER_SLOTS - 1);
    EXPECT_STREQ(World->TextureFolders[TEXTURE_FOLDER_SLOTS - 1], "Tex");
    EXPECT_EQ(PendingLoadsInUse(), 0u);

    // The same folder with its final backslash names the same pack record.
    auto [lane, laneSlot] = Record("lane");
    Dir.Write("Tex/lane.dds", Dds(64));
    // No second pack record may appear for the other spelling. The pack has no lane, so the width
    // of 64 can only come from the loose file.
    Load("Tex\\", {laneSlot});
    EXPECT_EQ(PacksKept(), 1u);
    EXPECT_EQ(Width(lane), 64u);
}

// Packs are searched by slot over the whole world, not just in the folder being loaded, so the
// order in which folders are first loaded decides which texture a shared name gets.
TEST_F(TexturePacks, FirstPackSlotWinsAndTexturedRecordsAreSkipped)
{
    Dir.Write("A/pic.xpr", Pack({{"sign", Dds(8)}}));
    Dir.Write("B/pic.xpr", Pack({{"sign", Dds(16)}, {"wall", Dds(32)}}));
    auto [first, firstSlot] = Record("first");
    Dir.Write("A/first.dds", Dds(8));
    // A's pack has no entry for first, yet this load puts the pack in slot 0, ahead of B's.
    Load("A", {firstSlot});
    auto [sign, signSlot] = Record("sign");
    auto [wall, wallSlot] = Record("wall");
    // Both packs hold sign with different sides: 8 means slot 0 answered, 16 would mean B's own
    // pack did. Only B has wall, so that one gets pack index 1.
    Load("B", {signSlot, wallSlot});
    EXPECT_EQ(PacksKept(), 2u);
    EXPECT_EQ(Width(sign), 8u) << "the pack in slot 0 holds the id too";
    EXPECT_EQ(sign->PackIndex, 0u);
    EXPECT_EQ(Width(wall), 32u);
    EXPECT_EQ(wall->PackIndex, 1u);

    // A record with a texture keeps it whatever the folder holds.
    plat::gfx::Texture* had = first->Texture;
    // B has neither an entry nor a file for first, so the unchanged pointer also shows that the
    // miss does not clear an earlier texture.
    Load("B", {firstSlot});
    EXPECT_EQ(first->Texture, had);
    EXPECT_FALSE(first->StateFlags & TEXTURE_STATE_FROM_PACK);
}

// A wrong magic makes the pack count as empty rather than failing the load: road falls back to its
// loose file of side 16, and gone ends up unreadable as with no pack at all.
TEST_F(TexturePacks, PackWithoutItsMagicLeavesEverythingToLooseFiles)
{
    Dir.Write("Tex/pic.xpr", Pack({{"road", Dds(8)}}, TEXTURE_PACK_MAGIC + 1));
    Dir.Write("Tex/road.dds", Dds(16));
    auto [road, roadSlot] = Record("road");
    auto [gone, goneSlot] = Record("gone");
    Load("Tex", {roadSlot, goneSlot});
    EXPECT_EQ(Width(road), 16u);
    EXPECT_FALSE(road->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(gone->StateFlags & TEXTURE_STATE_UNREADABLE, TEXTURE_STATE_UNREADABLE);
    // The rejected pack still has its record in slot 0, with no entries in it.
    ASSERT_NE(World->TexturePacks[0], nullptr);
    EXPECT_EQ(World->TexturePacks[0]->EntryCount, 0u);
}

// Counts and sizes that pass the data bind the entries before them; the
// entry array holds what the data holds.
TEST_F(TexturePacks, CountsAndSizesPastTheDataBindTheEarlierEntries)
{
    // Parsed is the number of entries expected to survive. A bad last size costs only entry c, so
    // 2 remain; a count above the data stops at the 3 entries that are there.
    struct SCase
    {
        const char* Label;
        int64_t Count;        // -1: the entries' own
        int32_t GrowLastSize; // added to the last entry's size word
        uint32_t Parsed;
    };
    // In the last case the file size cancels out: size + (-size - 9) is -9, which is stored as
    // 0xFFFFFFF7. Added to an offset in 32 bits, that wraps to 9 bytes before it, so a plain
    // end-of-data comparison on the sum would let it pass.
    const SCase cases[] = {
        {"count above the data", 1000, 0, 3},
        {"count of 0xFFFFFFFF", 0xFFFFFFFF, 0, 3},
        {"count below the entries", 2, 0, 2},
        {"last size one past the end", -1, 1, 2},
        {"last size wraps", -1, -int32_t(Dds(8).size()) - 9, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.Label);
        // The framework has already run SetUp for the first case and runs TearDown after the last
        // one, so tearing down first keeps the pairs balanced. Each case gets a new world with
        // pack slot 0 free; the temporary folder stays and its pack is overwritten.
        TearDown();
        SetUp();
        zvtools::STexturePackLayout layout;
        std::vector<uint8_t> pack =
            Pack({{"a", Dds(8)}, {"b", Dds(8)}, {"c", Dds(8)}}, TEXTURE_PACK_MAGIC, c.Count, &layout);
        // Written for all cases alike: where GrowLastSize is 0, the word gets the size it already
        // had.
        zvtest::PutLE32(pack, layout.Entries[2], uint32_t(int64_t(Dds(8).size()) + c.GrowLastSize));
        Dir.Write("Tex/pic.xpr", pack);
        auto [a, aSlot] = Record("a");
        auto [b, bSlot] = Record("b");
        auto [cr, cSlot] = Record("c");
        Load("Tex", {aSlot, bSlot, cSlot});
        ASSERT_NE(World->TexturePacks[0], nullptr);
        EXPECT_EQ(World->TexturePacks[0]->EntryCount, c.Parsed);
        EXPECT_TRUE(a->StateFlags & TEXTURE_STATE_FROM_PACK);
        EXPECT_TRUE(b->StateFlags & TEXTURE_STATE_FROM_PACK);
        // No loose c.dds exists, so when c drops out of the pack its record has to end up
        // unreadable. The two flags are therefore opposites here.
        EXPECT_EQ((cr->StateFlags & TEXTURE_STATE_FROM_PACK) != 0, c.Parsed == 3);
        EXPECT_EQ((cr->StateFlags & TEXTURE_STATE_UNREADABLE) != 0, c.Parsed < 3);
    }
}

// Entries fail one by one: each of the three damaged ones gives its own message box, and the
// intact one between them is still bound.
TEST_F(TexturePacks, MalformedEntryShowsStatusAndTheOthersLoad)
{
    std::vector<uint8_t> bad = Dds(8);
    // In a DDS file byte 84 starts the four-character format code, so DXT1 becomes QXT1.
    bad[84] = 'Q'; // a pixel format nothing reads
    std::vector<uint8_t> shortFile = Dds(8);
    // A DDS header with its magic takes 128 bytes, so 100 bytes end inside the header.
    shortFile.resize(100);
    zvtools::STexturePackFaults noMagic;
    // Index 3 is the entry "xds", damaged through the writer instead of by hand.
    noMagic.BadTextureEntry = 3;
    Dir.Write("Tex/pic.xpr",
              zvtools::WriteTexturePack(
                  {{"bad", bad}, {"short", shortFile}, {"good", Dds(8)}, {"xds", Dds(8)}}, noMagic));
    auto [badRecord, badSlot] = Record("bad");
    auto [shortRecord, shortSlot] = Record("short");
    auto [good, goodSlot] = Record("good");
    // xds is not asked for, yet its box is expected below: textures are made for the pack's
    // entries when it is parsed, not when a record wants one.
    Load("Tex", {badSlot, shortSlot, goodSlot});
    const auto boxes = Boxes.Take();
    ASSERT_EQ(boxes.size(), 3u);
    for (const auto& box : boxes)
    {
        EXPECT_EQ(box.Caption, "Status");
        EXPECT_EQ(box.Text, "D3DXCreateTextureFromFileInMemoryEx Failed!\n");
    }
    EXPECT_TRUE(good->StateFlags & TEXTURE_STATE_FROM_PACK);
    // An entry without texture does not count: its own file is tried.
    EXPECT_EQ(badRecord->Texture, nullptr);
    EXPECT_TRUE(badRecord->StateFlags & TEXTURE_STATE_UNREADABLE);
    // The entry is in the pack under this key, but without a texture the lookup treats it as not
    // found.
    EXPECT_EQ(FindPackedTexture(World, LibraryNameKey("short"), nullptr), nullptr);
}

// The expected colour is worked out from the compressed bytes rather than from 200, 100, 40,
// because DXT1 stores its end colours in 16 bits and so rounds them. The image has a single
// colour, so its first 4x4 block stands for the whole texture.
TEST_F(TexturePacks, RecordsTakingAPackTextureTakeItsAverageColour)
{
    const std::vector<uint8_t> dds = Dds(8, {200, 100, 40, 255});
    uint32_t pixels[16];
    DecodeDXT1Block(dds.data() + DDS_DATA_OFFSET, pixels);
    const uint32_t colour = AverageBlock4x4(pixels);
    Dir.Write("Tex/pic.xpr", Pack({{"body", dds}, {"unused", Dds(8)}}));
    auto [body, bodySlot] = Record("body");
    Load("Tex", {bodySlot});
    // Only the record that took a texture is in the table, with the colour.
    ASSERT_EQ(World->Library->ColourCount, 1u);
    EXPECT_EQ(World->Library->Colours[0].Record, body);
    EXPECT_EQ(World->Library->Colours[0].Colour, colour);
    EXPECT_NE(colour, 0u);
}

// The pack must keep its texture alive by itself: after the record is released, a second load of
// the same name binds it again from the pack.
TEST_F(TexturePacks, ReleasedRecordsLeaveThePackItsTexture)
{
    Dir.Write("Tex/pic.xpr", Pack({{"road", Dds(8)}}));
    auto [road, roadSlot] = Record("road");
    Load("Tex", {roadSlot});
    ReleaseLibraryName(road, World->Library);
    auto [again, againSlot] = Record("road");
    Load("Tex", {againSlot});
    ASSERT_NE(again->Texture, nullptr);
    plat::gfx::SurfaceDesc desc;
    // Asking the texture for its size shows that it is still a live object, not just a pointer
    // that is not null.
    EXPECT_EQ(again->Texture->GetLevelDesc(0, desc), plat::gfx::Result::Ok);
    EXPECT_EQ(desc.Width, 8u);
}

// A folder that is already known gives back its slot, so the second spelling uses up none of the
// 16. The loop then fills slots 14 down to 0 with folders named after the slot they should get,
// and the next new folder gets -1.
TEST_F(TexturePacks, FoldersFillFromTheLastSlotAndMatchWithoutCase)
{
    EXPECT_EQ(AddTextureFolder(World, "Graphics\\Objects\\pic"), 15);
    EXPECT_EQ(AddTextureFolder(World, "graphics\\OBJECTS\\PIC"), 15);
    for (int i = 14; i >= 0; --i)
        EXPECT_EQ(AddTextureFolder(World, ("F" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(AddTextureFolder(World, "one too many"), -1);
    // An index outside the table gives null instead of reading past it; records whose folder found
    // no slot hold this value.
    EXPECT_EQ(GetTextureFolder(World, 0xFF), nullptr);
    EXPECT_STREQ(GetTextureFolder(World, 0), "F0");
}

// More than 64 packs and more than 16 folders: the 65th pack serves its own
// load and goes with it; records of folders past 16 hold 0xFF, which names
// no folder.
TEST_F(TexturePacks, PacksPastSixtyFourServeTheirLoadAndGoWithIt)
{
    std::vector<STextureRecord*> records;
    // The bound is inclusive: with 64 slots this makes 65 loads, and only the last finds no free
    // slot. Names and folders are unique, so no earlier pack can answer for a later record.
    for (uint32_t i = 0; i <= TEXTURE_PACK_SLOTS; ++i)
    {
        const std::string name = "t" + std::to_string(i), folder = "P" + std::to_string(i);
        Dir.Write(folder + "/pic.xpr", Pack({{name, Dds(8)}}));
        auto [r, slot] = Record(name.c_str());
        Load(folder.c_str(), {slot});
        records.push_back(r);
    }
    EXPECT_EQ(PacksKept(), TEXTURE_PACK_SLOTS);
    STextureRecord* last = records.back();
    ASSERT_NE(last->Texture, nullptr);
    EXPECT_TRUE(last->StateFlags & TEXTURE_STATE_FROM_PACK);
    // This index marks a texture from a pack that has no slot, so it must not be used to look one
    // up in TexturePacks.
    EXPECT_EQ(last->PackIndex, TEXTURE_PACK_UNKEPT);
    plat::gfx::SurfaceDesc desc;
    // The pack is gone by now, so the texture has to live on through the record that took it.
    EXPECT_EQ(last->Texture->GetLevelDesc(0, desc), plat::gfx::Result::Ok);
    EXPECT_EQ(last->FolderIndex, 0xFF);
    EXPECT_EQ(GetTextureFolder(World, last->FolderIndex), nullptr);
    // The first folder got slot 15 and the sixteenth slot 0, so the folders from P16 on are the
    // ones without an index.
    EXPECT_EQ(records[0]->FolderIndex, TEXTURE_FOLDER_SLOTS - 1);
    EXPECT_EQ(PendingLoadsInUse(), 0u);
}

// Asynchronous lists read one file at a time through the completions that
// the file system's Poll delivers; a registered request is published once
// every record it waits for has a texture or is missing.
TEST_F(TexturePacks, AsynchronousListsCompleteThroughPoll)
{
    Dir.Write("Tex/pic.xpr", Pack({{"road", Dds(8)}}));
    Dir.Write("Tex/grass.dds", Dds(16));
    // The variant is the bigger file here: the read buffer must be sized by it.
    Dir.Write("Tex/sky.dds", Dds(8));
    Dir.Write("Tex/sky_lRes.dds", Dds(32));
    auto [road, roadSlot] = Record("road");
    auto [grass, grassSlot] = Record("grass");
    auto [gone, goneSlot] = Record("gone");
    auto [sky, skySlot] = Record("sky");

    int published = 0;
    SModelLoadRequest request{};
    // Only the address matters: publishing copies Result to Instance, so a plain int can stand for
    // the model as long as nothing reads through it.
    request.Result = &published;
    const uint16_t waited[] = {roadSlot, grassSlot, goneSlot, skySlot};
    // Registered before the loads begin, while the four records are still without a texture. Hold
    // goes to 1 here and back to 0 when the request is published.
    EXPECT_EQ(AddTextureList(4, &request, World, waited), 0);
    EXPECT_EQ(request.Hold, 1u);

    // Low resolution is asked for throughout, but only sky has an _lRes file; grass falls back to
    // its plain one.
    Load("Tex", {roadSlot, grassSlot}, 1, 1);
    Load("Tex", {goneSlot, skySlot}, 1, 1); // joins the pending list
    // Two calls but one pending load: the second list is appended to the first, so its files are
    // read after it.
    EXPECT_EQ(PendingLoadsInUse(), 1u);
    EXPECT_EQ(road->Texture, nullptr);
    EXPECT_EQ(request.Instance, nullptr);

    // A single Poll carries the whole chain to its end, from the pack through the loose files,
    // including those of the joined list.
    GetFileSystem()->Poll(0);
    EXPECT_TRUE(road->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(Width(grass), 16u);
    EXPECT_TRUE(gone->StateFlags & TEXTURE_STATE_UNREADABLE);
    EXPECT_EQ(Width(sky), 32u) << "the low-resolution file";
    for (STextureRecord* r : {road, grass, sky})
        EXPECT_FALSE(r->StateFlags & TEXTURE_STATE_PENDING);
    EXPECT_EQ(request.Instance, reinterpret_cast<SModel*>(&published));
    EXPECT_EQ(request.Hold, 0u);
    EXPECT_EQ(request.TextureList, nullptr);
    EXPECT_EQ(World->TextureLists[0], nullptr);
    EXPECT_EQ(PendingLoadsInUse(), 0u);
    // A second Poll has nothing left to deliver, so no read was started without being finished.
    EXPECT_EQ(GetFileSystem()->Poll(0), 0u) << "every file closed";
}

// A model file's textures come from "pic" beside it; on completion its
// request waits for them.
TEST_F(TexturePacks, ModelFileTexturesLoadFromThePicFolderBesideTheFile)
{
    Dir.Write("Graphics/Objects/pic/pic.xpr", Pack({{"cone", Dds(8)}}));
    Dir.Write("Graphics/Objects/pic/crate.dds", Dds(16));
    auto [cone, coneSlot] = Record("cone");
    auto [crate, crateSlot] = Record("crate");
    const uint16_t list[] = {coneSlot, crateSlot};
    SModelLoadRequest request{};
    int model = 0;
    request.Result = &model;
    SPendingLoad load{};
    // The folder keeps its final backslash, since "pic" is put straight after it: the result is
    // "Graphics\\Objects\\pic", as checked below.
    std::snprintf(load.ModelFolder, sizeof load.ModelFolder, "Graphics\\Objects\\");
    load.TextureCount = 2;
    load.Request = &request;
    // The last argument selects asynchronous reading, so the request has to be parked in the
    // world's table until Poll delivers the files.
    LoadModelFileTextures(World, &load, list, 1);
    EXPECT_EQ(World->TextureLists[0], &request) << "waits for the asynchronous reads";
    GetFileSystem()->Poll(0);
    EXPECT_STREQ(GetTextureFolder(World, cone->FolderIndex), "Graphics\\Objects\\pic");
    EXPECT_TRUE(cone->StateFlags & TEXTURE_STATE_FROM_PACK);
    EXPECT_EQ(Width(crate), 16u);
    EXPECT_EQ(request.Instance, reinterpret_cast<SModel*>(&model));
    EXPECT_EQ(World->TextureLists[0], nullptr);

    auto [sign, signSlot] = Record("sign");
    load.TextureCount = 1;
    // With 0 the load runs at once: sign has no entry and no file, and it is already marked
    // unreadable on return, without a Poll.
    LoadModelFileTextures(World, &load, &signSlot, 0);
    EXPECT_TRUE(sign->StateFlags & TEXTURE_STATE_UNREADABLE);
    EXPECT_EQ(PendingLoadsInUse(), 0u);
}

// The committed sample packs: every entry makes its texture, without a box.
TEST_F(TexturePacks, SamplePacksMakeEveryTexture)
{
    for (const char* folder : {"Graphics/Objects/pic", "Graphics/Cars/pic"})
    {
        SCOPED_TRACE(folder);
        const std::vector<uint8_t> file =
            zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample" / folder / "pic.xpr");
        ASSERT_GT(file.size(), 8u);
        // Built by hand, without the file system. Data comes from new[] because ParseTexturePack
        // takes the buffer over and leaves the pointer null, which the mutation test checks.
        auto* pack = new STexturePack();
        pack->Data = new uint8_t[file.size()];
        std::memcpy(pack->Data, file.data(), file.size());
        pack->DataBytes = uint32_t(file.size());
        bool ok = false;
        ParseTexturePack(nullptr, pack, &ok, World);
        EXPECT_GT(pack->EntryCount, 0u);
        // EntryCount is what was parsed and HeaderCount what the file claims; they differ when
        // parsing stops early, so equality means the whole pack was read.
        EXPECT_EQ(pack->EntryCount, pack->HeaderCount);
        for (uint32_t i = 0; i < pack->EntryCount; ++i)
            EXPECT_NE(pack->Entries[i].Texture, nullptr) << i;
        // Putting the pack in a slot hands it to the world, so FreeTexturePacks releases it
        // together with its textures and the next folder starts with an empty slot.
        World->TexturePacks[0] = pack;
        FreeTexturePacks(World);
    }
    EXPECT_TRUE(Boxes.Take().empty());
}

// Mutants of a valid pack parse without a fault: what they hold is bound,
// a bad entry gives its box.
TEST_F(TexturePacks, MutatedPacksParseCleanly)
{
    const std::vector<uint8_t> valid =
        zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample/Graphics/Objects/pic/pic.xpr");
    // 200 random changes and 40 sampled cuts; trying every length of a whole sample pack would
    // take far more parses.
    zvtest::SMutationPlan plan;
    plan.RandomCount = 200;
    plan.AllTruncationsUpTo = 0;
    plan.SampledTruncations = 40;
    zvtest::ForEachMutant(valid, plan,
                          [&](const zvtest::SMutant& m)
                          {
                              SCOPED_TRACE(m.Label);
                              auto* pack = new STexturePack();
                              pack->Data = new uint8_t[m.Bytes.size() + 1];
                              std::memcpy(pack->Data, m.Bytes.data(), m.Bytes.size());
                              pack->DataBytes = uint32_t(m.Bytes.size());
                              bool ok = false;
                              // Parsing reports true even for damaged data, because a pack with
                              // fewer entries, or none, is a valid outcome. The buffer must be
                              // given up in all cases.
                              EXPECT_TRUE(ParseTexturePack(nullptr, pack, &ok, World));
                              EXPECT_EQ(pack->Data, nullptr);
                              World->TexturePacks[0] = pack;
                              FreeTexturePacks(World);
                          });
    // Empties the record of boxes without counting them, since their number depends on which bytes
    // the mutants hit.
    Boxes.Take();
}

} // namespace
