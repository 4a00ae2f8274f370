// The sample model libraries: the committed files are what the tool writes
// today, and they hold what the track set-up looks for by name.
#include "tools/SampleModels.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace zvtools;
namespace fs = std::filesystem;

namespace
{

// A model goes by the name of its first node, so each model here needs at least one node. The
// result points into the library and must not outlive it. Null means no match, and the tests rule
// it out with ASSERT_NE before they dereference it.
const SModelDef* FindModel(const SSampleModelLibrary& library, const std::string& name)
{
    for (const SModelDef& m : library.File.Models)
        if (m.Nodes[0].Name == name)
            return &m;
    return nullptr;
}

// Throws where FindModel returns null, because a reference has no empty value; GoogleTest reports
// the exception as a failure of the test. The reference points into the caller's vector, which is
// why the tests keep that vector in a local.
const SSampleModelLibrary& Library(const std::vector<SSampleModelLibrary>& all, const std::string& name)
{
    for (const SSampleModelLibrary& l : all)
        if (l.Name == name)
            return l;
    throw std::runtime_error("no library " + name);
}

uint32_t Kind(const SModelPartDef& part)
{
    // Shifts bind tighter than &, so this takes bits 8 to 13: a word of 0x1734 gives 0x17, which
    // is kind 23.
    return part.ThirdWord >> 8 & 63;
}

// Gives the position of the first node with the name. The result is signed to leave room for -1,
// which a caller must rule out before using it as an index.
int NodeIndex(const SModelDef& model, const std::string& name)
{
    for (size_t i = 0; i < model.Nodes.size(); ++i)
        if (model.Nodes[i].Name == name)
            return int(i);
    return -1;
}

} // namespace

TEST(SampleModels, CommittedContentMatchesAFreshBuild)
{
    std::vector<SContentFile> files;
    std::string error;
    // A failed build ends the test here with the tool's own message, before the list is compared
    // with anything.
    ASSERT_TRUE(BuildSampleModels(files, error)) << error;

    const fs::path content = zvtest::SourceDir() / "content" / "sample";
    std::set<std::string> built, committed;
    for (const SContentFile& f : files)
    {
        built.insert(f.Path);
        // Comparing inside EXPECT_TRUE keeps a mismatch down to the path and the command to run,
        // where EXPECT_EQ would print both byte arrays.
        EXPECT_TRUE(zvtest::ReadFileBytes(content / f.Path) == f.Bytes)
            << f.Path << " is out of date: run build/asan/tools/zvsamplemodels content/sample";
    }
    // The loop above starts from the built list, so it cannot notice a leftover file on disk; this
    // walk starts from the disk. generic_string gives forward slashes on every platform, as the
    // built paths have, so the two sets can compare equal.
    for (const char* folder : {"Objects", "Cars"})
        for (const auto& e : fs::recursive_directory_iterator(content / "Graphics" / folder))
            if (e.is_regular_file())
                committed.insert(fs::relative(e.path(), content).generic_string());
    EXPECT_EQ(committed, built)
        << "a file under Graphics/Objects or Graphics/Cars that the tool no longer writes";

    // A second build writes the same bytes (nothing depends on the run).
    zvtest::TempDir temp;
    ASSERT_TRUE(WriteSampleModels(temp.Str(), error)) << error;
    for (const SContentFile& f : files)
        EXPECT_TRUE(zvtest::ReadFileBytes(temp.Path() / f.Path) == f.Bytes) << f.Path;
}

TEST(SampleModels, LibrariesHoldTheModelsTracksName)
{
    const auto libraries = SampleModelLibraries();
    // The model names are in vectors, so their order counts: swapping two models inside a library
    // fails the test even though a search by name would still find both.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"Common",
         {"cone", "barrier", "tyrestack", "crate", "crate_pieceA", "crate_pieceB", "lampione",
          "checkpoint_arch", "neonDIFFUSO", "grid_blackwhite", "beacon", "shelter", "smoke_vent",
          "sky_dome"}},
        {"Harbour",
         {"harbour_bollard", "harbour_container", "harbour_warehouse", "harbour_crane", "Bell206",
          "harbour_launch"}},
        {"Canyon",
         {"canyon_rock", "canyon_cactus", "canyon_fence", "canyon_flag", "canyon_pickup", "canyon_van",
          "canyon_tractor", "canyon_wagon"}},
    };
    ASSERT_EQ(libraries.size(), expected.size());
    for (const SSampleModelLibrary& library : libraries)
    {
        SCOPED_TRACE(library.Name);
        EXPECT_EQ(library.Path, "Graphics/Objects/" + library.Name + ".mdl");
        std::vector<std::string> names;
        for (const SModelDef& m : library.File.Models)
            names.push_back(m.Nodes[0].Name);
        EXPECT_EQ(names, expected.at(library.Name));

        const auto bytes = WriteModelFile(library.File, library.Order);
        ASSERT_GE(bytes.size(), 16u);
        // The tag follows the library's Order, and with Canyon set apart from the other two both
        // tags get written and checked. The size check before it makes reading four bytes valid.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), library.Name == "Canyon" ? "BEND" : "LEND");

        // Every index stays inside the file's lists, every entry is used and
        // has its picture.
        std::set<uint16_t> usedTextures;
        for (const SModelDef& m : library.File.Models)
            for (const SModelNodeDef& n : m.Nodes)
                for (const SModelLevelDef& l : n.Levels)
                    for (const SModelPartDef& p : l.Parts)
                    {
                        EXPECT_LT(p.Material, library.File.Materials.size()) << n.Name;
                        for (uint16_t t : p.Textures)
                        {
                            // The skip comes before both the range check and the insert. The
                            // dome's index does not refer to this file's list, so it must neither
                            // be judged by the list's size nor count as a use of one of its
                            // entries.
                            if (n.Name == SAMPLE_SKY_MODEL && t == SAMPLE_SKY_TEXTURE)
                                continue; // the renderer's slot, not the file's
                            EXPECT_LT(t, library.File.Textures.size()) << n.Name;
                            usedTextures.insert(t);
                        }
                    }
        // The set holds distinct indices that were each checked against the list's size, so equal
        // sizes mean no texture is left over. With three textures and used indices 0 and 2, the
        // sizes are 2 and 3 and the test fails.
        EXPECT_EQ(usedTextures.size(), library.File.Textures.size());
    }
}

TEST(SampleModels, ObjectTexturesArePackedButOneLooseFile)
{
    std::vector<SSampleTextureFolder> folders;
    std::string error;
    ASSERT_TRUE(SampleTextureFolders(folders, error)) << error;
    ASSERT_EQ(folders.size(), 2u);
    const SSampleTextureFolder& objects = folders[0];
    EXPECT_EQ(objects.Folder, "Graphics/Objects/pic");
    ASSERT_EQ(objects.Loose.size(), 1u);

    // Every name a library uses is in exactly one of the two places, and
    // nothing else is.
    std::map<std::string, int> places;
    for (const auto* list : {&objects.Packed, &objects.Loose})
        for (const STexturePackEntry& e : *list)
        {
            ++places[e.Name];
            // A DDS file starts with a 4-byte tag and a 124-byte header, 128 bytes together. The
            // check also has to come before the first four bytes are read.
            ASSERT_GE(e.Bytes.size(), 128u) << e.Name;
            EXPECT_EQ(std::string(e.Bytes.begin(), e.Bytes.begin() + 4), "DDS ") << e.Name;
        }
    std::set<std::string> used;
    for (const SSampleModelLibrary& library : SampleModelLibraries())
        for (const SModelTextureDef& t : library.File.Textures)
            used.insert(t.Name);
    // A name found in neither list is added by operator[] with a count of 0, and one found in both
    // has 2, so either fails here. A stored name that no library uses passes this loop and shows
    // up in the size comparison after it.
    for (const std::string& name : used)
        EXPECT_EQ(places[name], 1) << name;
    EXPECT_EQ(places.size(), used.size());
    // Ids must not collide, or the first entry of the id would shadow another.
    std::set<uint32_t> ids;
    // insert returns false in second when an earlier name gave the same id, so the message names
    // the later of the two.
    for (const STexturePackEntry& e : objects.Packed)
        EXPECT_TRUE(ids.insert(TexturePackId(e.Name)).second) << e.Name;
}

TEST(SampleModels, LampsSignsAndTheStartLineHaveThePartsTheSetUpAddresses)
{
    const auto libraries = SampleModelLibraries();
    const SSampleModelLibrary& common = Library(libraries, "Common");

    // The lamp: parts 0-3 in each of two levels, 1 and 2 of shader kind 23.
    const SModelDef* lamp = FindModel(common, "lampione");
    ASSERT_NE(lamp, nullptr);
    ASSERT_EQ(lamp->Nodes[0].Levels.size(), 2u);
    // Both levels must have the same layout, so that a part number means the same part in either.
    // Part 3 has to exist, but its kind is left open.
    for (const SModelLevelDef& level : lamp->Nodes[0].Levels)
    {
        ASSERT_EQ(level.Parts.size(), 4u);
        EXPECT_TRUE(level.LongParts);
        EXPECT_EQ(Kind(level.Parts[0]), 20u);
        EXPECT_EQ(Kind(level.Parts[1]), 23u);
        EXPECT_EQ(Kind(level.Parts[2]), 23u);
    }
    const SModelDef* sign = FindModel(common, "neonDIFFUSO");
    ASSERT_NE(sign, nullptr);
    ASSERT_EQ(sign->Nodes[0].Levels[0].Parts.size(), 3u);
    EXPECT_EQ(Kind(sign->Nodes[0].Levels[0].Parts[1]), 23u);

    // The start line sorts its parts by the screen-effect bits 19-23.
    const SModelDef* grid = FindModel(common, "grid_blackwhite");
    ASSERT_NE(grid, nullptr);
    // A multiset keeps repeats, so a third part, or two parts with the same effect, makes the
    // comparison fail.
    std::multiset<uint32_t> effects;
    for (const SModelPartDef& p : grid->Nodes[0].Levels[0].Parts)
        effects.insert(p.ThirdWord & 0xF80000);
    // The mask leaves the bits where they are, so these are unshifted values: 0x300000 is 6 in
    // bits 19 to 23, and 0x380000 is 7.
    EXPECT_EQ(effects, (std::multiset<uint32_t>{0x300000, 0x380000}));

    // The beacon flashes parts 0 and 1 of its "Chassis" node.
    const SModelDef* beacon = FindModel(common, "beacon");
    ASSERT_NE(beacon, nullptr);
    const int chassis = NodeIndex(*beacon, "Chassis");
    ASSERT_GE(chassis, 0);
    EXPECT_EQ(beacon->Nodes[chassis].Levels[0].Parts.size(), 2u);

    // Texture shared by two models of one file; formats 0 and 1 in one model.
    std::set<std::string> usersOfMetal;
    // Looks at the first level of each root node and at the first texture of each part. The order
    // of the && tests matters: an empty list is ruled out first, then an index outside the file's
    // list, which the sky dome's slot may be, and the name is read last.
    for (const SModelDef& m : common.File.Models)
        for (const SModelPartDef& p : m.Nodes[0].Levels[0].Parts)
            if (!p.Textures.empty() && p.Textures[0] < common.File.Textures.size() &&
                common.File.Textures[p.Textures[0]].Name == "lamp_metal")
                usersOfMetal.insert(m.Nodes[0].Name);
    EXPECT_EQ(usersOfMetal, (std::set<std::string>{"lampione", "neonDIFFUSO", "shelter"}));
    const SModelDef* warehouse = FindModel(Library(libraries, "Harbour"), "harbour_warehouse");
    ASSERT_NE(warehouse, nullptr);
    EXPECT_EQ(warehouse->Nodes[0].Levels[0].Parts[0].Format, 0u);
    EXPECT_EQ(warehouse->Nodes[0].Levels[0].Parts[1].Format, 1u);
}

// The sky dome draws the renderer's texture slot 0 unlit and unshadowed,
// all round the eye from the horizon up, with a skirt below it.
TEST(SampleModels, TheSkyDomeDrawsTheSkyMapSlot)
{
    const auto libraries = SampleModelLibraries();
    const SModelDef* sky = FindModel(Library(libraries, "Common"), SAMPLE_SKY_MODEL);
    ASSERT_NE(sky, nullptr);
    ASSERT_EQ(sky->Nodes[0].Levels.size(), 1u);
    ASSERT_EQ(sky->Nodes[0].Levels[0].Parts.size(), 1u);
    const SModelPartDef& dome = sky->Nodes[0].Levels[0].Parts[0];
    EXPECT_EQ(Kind(dome), SAMPLE_SKY_KIND);
    EXPECT_EQ(dome.Textures, std::vector<uint16_t>{SAMPLE_SKY_TEXTURE});
    EXPECT_EQ(dome.ThirdWord & PART_CASTS_SHADOW, 0u);
    // Both start at the height of the eye, so low stays 0 unless a vertex lies below the horizon,
    // and the skirt check then fails.
    float low = 0.0f, high = 0.0f;
    for (const SModelVertex& v : dome.Vertices)
    {
        // The length of the position is its distance from the model's origin, so every vertex has
        // to lie on one sphere, the skirt's included.
        EXPECT_NEAR(std::hypot(v.Position[0], v.Position[1], v.Position[2]), SAMPLE_SKY_RADIUS, 0.5f);
        low = std::min(low, v.Position[1]);
        high = std::max(high, v.Position[1]);
    }
    // The skirt must reach down by more than 4 % of the radius: for a radius of 500, some vertex
    // must be below -20.
    EXPECT_LT(low, -0.04f * SAMPLE_SKY_RADIUS);
    EXPECT_NEAR(high, SAMPLE_SKY_RADIUS, 0.5f);
}

TEST(SampleModels, CraneIsARigWithALimbToSetUp)
{
    const auto libraries = SampleModelLibraries();
    const SModelDef* crane = FindModel(Library(libraries, "Harbour"), "harbour_crane");
    ASSERT_NE(crane, nullptr);
    // Comparing the masked flags with the mask itself requires every bit of MODEL_RIG, where a
    // plain non-zero test would accept just one of them.
    EXPECT_EQ(crane->Flags & MODEL_RIG, MODEL_RIG);

    const int tower = NodeIndex(*crane, "crane_tower"), jib = NodeIndex(*crane, "crane_jib"),
              trolley = NodeIndex(*crane, "crane_trolley"), hook = NodeIndex(*crane, "crane_hook");
    ASSERT_TRUE(tower >= 0 && jib >= 0 && trolley >= 0 && hook >= 0);
    // The role is in bits 8 to 11 of the node's flags: 0x0200 gives 2. The four nodes must read 1,
    // 2, 2 and 3, with 3 on the hook, the end of the limb.
    auto role = [&](int i) { return crane->Nodes[i].Flags >> 8 & 15; };
    EXPECT_EQ(role(tower), 1u);
    EXPECT_EQ(role(jib), 2u);
    EXPECT_EQ(role(trolley), 2u);
    EXPECT_EQ(role(hook), 3u);
    // Bones follow one another as first children; the end hangs elsewhere.
    EXPECT_EQ(crane->Nodes[jib].Parent, tower);
    EXPECT_EQ(crane->Nodes[trolley].Parent, jib);
    EXPECT_EQ(crane->Nodes[hook].Parent, tower);
    // The jib and the hook share a parent, so their order in the node list decides which is the
    // first child. With the hook in front, following first children from the tower would miss the
    // jib.
    EXPECT_LT(jib, hook); // the jib is the tower's first child

    int bindNodes = 0, followConstraints = 0;
    for (const SModelNodeDef& n : crane->Nodes)
    {
        // The comparison adds 0 or 1. The type is in the low four bits, so higher bits of the word
        // do not affect the count.
        bindNodes += (n.Type & 15) == NODE_BIND_MATRIX;
        for (const SNodeConstraintDef& c : n.Constraints)
            if (c.Kind == 3 && NodeIndex(*crane, c.Target) >= 0)
            {
                ++followConstraints;
                EXPECT_TRUE(n.MatrixBuffer.has_value()) << n.Name; // binding writes the owner's buffer
            }
    }
    EXPECT_EQ(bindNodes, 1);
    EXPECT_EQ(followConstraints, 1);
}

TEST(SampleModels, FlagIsSkinnedAndMorphed)
{
    const auto libraries = SampleModelLibraries();
    const SModelDef* flag = FindModel(Library(libraries, "Canyon"), "canyon_flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->Skin.has_value());
    const int cloth = NodeIndex(*flag, "flag_cloth");
    ASSERT_GE(cloth, 0);
    const SModelLevelDef& level = flag->Nodes[cloth].Levels[0];
    ASSERT_TRUE(level.Skin && level.Morph);
    // Bones are stored as hashes of node names and not as node indices, so renaming a node without
    // updating the group leaves a bone that matches nothing.
    for (uint32_t bone : level.Skin->Groups[0].Bones)
    {
        bool named = false;
        for (const SModelNodeDef& n : flag->Nodes)
            named |= ModelNameHash(n.Name) == bone;
        EXPECT_TRUE(named) << bone;
    }
    const SMorphChannelDef& wave = level.Morph->Targets[0].Channels[0];
    // The indices refer to the vertices of the part that the channel names, so that part sets the
    // limit: with 40 vertices, 0 to 39 are valid.
    for (uint16_t v : wave.A)
        EXPECT_LT(v, level.Parts[wave.Part].Vertices.size());
}

// The shelter has a part of each of the draw lists' blended paths and a
// flip-book: a blended part in a blend pass, an alpha-sorted blended part
// and a long-form part whose material flips through its whole sheet, one
// cell at a time.
TEST(SampleModels, TheShelterHasBlendedAlphaSortedAndFlipBookParts)
{
    const auto libraries = SampleModelLibraries();
    const SSampleModelLibrary& common = Library(libraries, "Common");
    const SModelDef* shelter = FindModel(common, "shelter");
    ASSERT_NE(shelter, nullptr);
    const auto& parts = shelter->Nodes[0].Levels[0].Parts;
    // The flags collect results over all parts, since no single part can set all three: blendPass
    // needs bit 30 of SecondWord clear and alphaSorted needs it set.
    bool blendPass = false, alphaSorted = false, flipBook = false;
    for (const SModelPartDef& p : parts)
    {
        const bool blended = p.FirstWord & 0x800000;
        // The pass is the eight bits from bit 7 up: pass 60 is stored as 0x1E00.
        const uint32_t pass = p.SecondWord >> 7 & 0xFF;
        // The lower bound also guards the constant: if SHELTER_GLASS_PASS were moved below 50, no
        // part could satisfy both conditions and the test would fail.
        blendPass |= blended && pass >= 50 && !(p.SecondWord & 0xC0000000) && pass == SHELTER_GLASS_PASS;
        alphaSorted |= blended && (p.SecondWord & 0x40000000);
        const SModelMaterialDef& m = common.File.Materials.at(p.Material);
        // Picks materials whose word 13 is non-zero with its top twelve bits clear: 0x000FFFFF
        // qualifies, 0x00100000 does not. Other materials are passed over, so flipBook also proves
        // that the checks inside ran.
        if (m.Words[13] != 0 && (m.Words[13] >> 20) == 0)
        {
            flipBook = true;
            EXPECT_EQ(m.Words[12], ADVERT_FLIP.AnimationWord());
            EXPECT_EQ(m.Words[13], ADVERT_FLIP.FrameWord());
            // Last is inclusive, hence the + 1: frames 0 to 7 are 8 frames and fill a sheet of 4
            // columns by 2 rows.
            EXPECT_EQ(ADVERT_FLIP.Last - ADVERT_FLIP.First + 1, ADVERT_FLIP.Columns * ADVERT_FLIP.Rows);
            EXPECT_TRUE(p.LongWord & 0x100000) << "one cell at a time";
            EXPECT_TRUE(shelter->Nodes[0].Levels[0].LongParts);
        }
    }
    EXPECT_TRUE(blendPass);
    EXPECT_TRUE(alphaSorted);
    EXPECT_TRUE(flipBook);
}
