// Broken model files: each missing chunk, wrong tag, kind or version gives
// its box; inconsistent counts and offsets give "Invalid model format file";
// mutants of real files load or give a box, and never read outside their
// bytes (ASan, UBSan).
#include "ModelFileFixture.h"

#include "support/Mutations.h"

#include <functional>

using namespace VELMOR;
using namespace modeltest;

namespace
{

// Each test builds model file bytes, spoils them and loads them into a world. The damage is done
// either by the writer, through SModelFileFaults, or afterwards, by patching words at places that
// SModelFileLayout reports. A refusal shows up as the text of a box, which LoadBox returns and
// which is empty when the load went through. NewWorld comes before a load that must not see models
// left in the library by an earlier one.
struct MalformedModelFile : WorldFixture
{
    static bool StartsWith(const std::string& s, const std::string& prefix)
    {
        return s.rfind(prefix, 0) == 0;
    }
};

// A 16-bit field at a file offset in the file's byte order.
void PatchHalf(std::vector<uint8_t>& file, size_t at, uint16_t v)
{
    // The first byte of the file tells the order: 'B' means high byte first, anything else low
    // byte first. So 3 is stored as 00 03 in a big-endian file and as 03 00 in a little-endian
    // one. The file must not be empty, and at + 1 must lie inside it.
    const bool big = file[0] == 'B';
    file[at] = uint8_t(big ? v >> 8 : v);
    file[at + 1] = uint8_t(big ? v : v >> 8);
}

// Only the start of the box: the tests append a space, the folder, the file name and a newline
// before they compare.
const std::string INVALID = "Invalid model format file";

} // namespace

TEST_F(MalformedModelFile, ChunksTagsKindsAndVersionsGiveTheirBoxes)
{
    struct SCase
    {
        const char* Label;
        std::function<void(SModelFileFaults&)> Spoil;
        std::string Box;
    };
    // A case sets one fault and leaves the rest of the file as the writer makes it, so the box can
    // be traced to that fault. The counts 2049, 8193 and 16385 are each one more than a power of
    // two. The model count of 4 is small in itself and is refused because the data holds fewer
    // models.
    const std::vector<SCase> cases = {
        {"no materials", [](SModelFileFaults& f) { f.OmitMaterials = true; },
         "Cannot find marerial lib in scene file"},
        {"no models", [](SModelFileFaults& f) { f.OmitModels = true; },
         "Cannot find model lib in scene file"},
        {"no shapes", [](SModelFileFaults& f) { f.OmitShapes = true; }, "Cannot find shape animations"},
        {"shape size", [](SModelFileFaults& f) { f.ShapeSize = 30; }, "Cannot find shape animations"},
        {"no vertices", [](SModelFileFaults& f) { f.OmitVertices = true; },
         "Cannot find vertices data in scene file"},
        {"ends after models", [](SModelFileFaults& f) { f.EndAfterModels = true; },
         "Cannot find vertices data in scene file"},
        {"no indices", [](SModelFileFaults& f) { f.OmitIndices = true; },
         "Cannot find indices data in scene file"},
        {"engine tag", [](SModelFileFaults& f) { f.EngineTag = ModelTag("VMX_"); }, INVALID},
        {"scene kind", [](SModelFileFaults& f) { f.Kind = ModelTag("SCN_"); }, INVALID},
        {"version 388", [](SModelFileFaults& f) { f.Version = 388; }, "Invalid model file version"},
        {"material count", [](SModelFileFaults& f) { f.MaterialCount = 2049; }, INVALID},
        {"texture count", [](SModelFileFaults& f) { f.TextureCount = 8193; }, INVALID},
        {"model count", [](SModelFileFaults& f) { f.ModelCount = 16385; }, INVALID},
        {"model count past the data", [](SModelFileFaults& f) { f.ModelCount = 4; }, INVALID},
        {"vertex size", [](SModelFileFaults& f) { f.VertexSize = 0x7FFFFFFF; }, INVALID},
        {"index size", [](SModelFileFaults& f) { f.IndexSize = 100000; }, INVALID},
        {"short texture entry", [](SModelFileFaults& f) { f.TextureEntryLength = 23; }, INVALID},
        {"texture name without NUL", [](SModelFileFaults& f) { f.TextureNameWithoutNul = true; }, INVALID},
    };
    // 18 cases in two byte orders make 36 loads, so a check that works in only one order shows up.
    for (const SCase& c : cases)
        for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
        {
            // A load can return what the library already holds, so every case starts from an empty
            // one.
            NewWorld();
            SModelFileFaults faults;
            c.Spoil(faults);
            const std::string box = LoadBox(WriteModelFile(SampleFile(), order, faults));
            EXPECT_EQ(box, c.Box + " " + Folder + "Test.mdl\n")
                << c.Label << (order == ModelByteOrder::Big ? " BEND" : " LEND");
        }
}

TEST_F(MalformedModelFile, NoEndianTagAddsNothing)
{
    // Puts "cone" in the library first, so that the later loads have something to find without
    // adding it themselves.
    void* cone = Load(WriteModelFile(SampleFile(), ModelByteOrder::Little), {"cone"});
    ASSERT_NE(cone, nullptr);
    const uint32_t models = LibraryFor(Folder + "Test.mdl")->Pool.GetCount();
    SModelFileFaults faults;
    faults.NoEndianTag = true;
    // Whatever the library holds under the wanted name is the result.
    EXPECT_EQ(Load(WriteModelFile(SampleFile(), ModelByteOrder::Little, faults), {"cone"}), cone);
    // "crate" was not asked for in the first load, so the library has none, and an untagged file
    // cannot supply it.
    EXPECT_EQ(Load(WriteModelFile(SampleFile(), ModelByteOrder::Big, faults), {"crate"}), nullptr);
    EXPECT_EQ(LibraryFor(Folder + "Test.mdl")->Pool.GetCount(), models);
    // Two bytes are too short for a whole four-letter tag, and they end the same way as a file
    // with no tag.
    EXPECT_EQ(Load(std::vector<uint8_t>{'L', 'E'}, {"cone"}), cone);
}

TEST_F(MalformedModelFile, InconsistentImagesAreRefused)
{
    struct SCase
    {
        const char* Label;
        std::function<void(std::vector<uint8_t>&, const SModelFileLayout&)> Spoil;
    };
    // Returns a copy of the image's layout. The cases that bind it to a const reference keep that
    // copy alive to the end of their block.
    auto image = [](const SModelFileLayout& l, int i) { return l.Images[size_t(i)]; };
    // Offsets in an image's layout count from the image's start, as do the words stored inside it.
    // A patch therefore adds Image to get the file position, but writes a plain node offset as the
    // value.
    const std::vector<SCase> cases = {
        {"root outside", [&](auto& f, auto& l) { PatchModelWord(f, image(l, 1).Image + 20, 100000); }},
        {"root misaligned", [&](auto& f, auto& l) { PatchModelWord(f, image(l, 1).Image + 20, 37); }},
        {"links outside", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 1).Image + image(l, 1).Nodes[1] + 84, 0x7FFFFFF0); }},
        {"links over the header",
         [&](auto& f, auto& l) { PatchModelWord(f, image(l, 1).Image + image(l, 1).Nodes[1] + 84, 0); }},
        {"name outside", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 0).Image + image(l, 0).Nodes[0] + 72, 0xFFFFFF00); }},
        {"last name without NUL",
         [&](auto& f, auto& l) { f[image(l, 2).Image + image(l, 2).A + image(l, 2).B - 1] = 'x'; }},
        {"child is itself",
         [&](auto& f, auto& l)
         {
             // In a links block the parent is at 4, the child at 8 and the sibling at 12. Node 1
             // becomes its own child here, so a walk that follows children would never end.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Links[1] + 8, im.Nodes[1]);
         }},
        {"sibling is the root",
         [&](auto& f, auto& l)
         {
             // This loop goes through the sibling word instead: the walk would come from the root
             // to node 1 and back to the root.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Links[1] + 12, im.Nodes[0]);
         }},
        {"parent disagrees",
         [&](auto& f, auto& l)
         {
             // The child and sibling words stay good, so the walk still reaches node 1; only its
             // parent word contradicts the way it was reached.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Links[1] + 4, im.Nodes[1]);
         }},
        {"level count past the levels",
         [&](auto& f, auto& l)
         {
             // Sets bits 20 and 21 and leaves the rest of the word alone, so the level count rises
             // while the other fields stay valid.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Levels[0], ReadModelWord(f, im.Image + im.Levels[0]) | 3u << 20);
         }},
        {"part array outside", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 1).Image + image(l, 1).Levels[0] + 12, 0xFFFFF000); }},
        {"unknown vertex format",
         [&](auto& f, auto& l)
         {
             // Sets bits 26 to 29 and keeps the others, so only the vertex format becomes unknown.
             const size_t part = image(l, 0).Image + image(l, 0).Parts[0][0];
             PatchModelWord(f, part + 4, ReadModelWord(f, part + 4) | 15u << 26);
         }},
        {"material past the list",
         [&](auto& f, auto& l) { PatchHalf(f, image(l, 0).Image + image(l, 0).Parts[0][1] + 12, 3); }},
        {"texture past the list",
         [&](auto& f, auto& l) { PatchHalf(f, image(l, 0).Image + image(l, 0).Parts[0][0] + 14, 4); }},
        {"vertices past the block", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 0).Image + image(l, 0).Parts[0][1] + 28, 0x10000); }},
        {"vertex range with a gap",
         [&](auto& f, auto& l)
         {
             // A shift of 28 is small, unlike the 0x10000 of the case above: the fault is the gap
             // left before the range, not its distance from the block.
             const size_t at = image(l, 0).Image + image(l, 0).Parts[0][1] + 28;
             PatchModelWord(f, at, ReadModelWord(f, at) + 28);
         }},
        {"indices past the block", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 1).Image + image(l, 1).Parts[0][0] + 32, 0x40000); }},
        {"odd index offset",
         [&](auto& f, auto& l)
         {
             const size_t at = image(l, 1).Image + image(l, 1).Parts[0][1] + 32;
             PatchModelWord(f, at, ReadModelWord(f, at) + 1);
         }},
        {"index past its part's vertices",
         [&](auto& f, auto& l) { PatchHalf(f, l.IndexData + image(l, 0).IndexStart + 2, 4); }},
        {"chain link past the models",
         [&](auto& f, auto& l) { PatchModelWord(f, image(l, 0).Image + 24, 3); }},
        {"skin record elsewhere", [&](auto& f, auto& l) { PatchModelWord(f, image(l, 2).Image + 32, 40); }},
        {"palette outside", [&](auto& f, auto& l)
         { PatchModelWord(f, image(l, 2).Image + image(l, 2).Holders[0] + 8, 0x100000); }},
        {"bone array outside",
         [&](auto& f, auto& l)
         {
             // The groups offset is read from the file, in the file's byte order, and then used
             // like a layout offset from the image's start.
             const auto& im = image(l, 2);
             const uint32_t groups = ReadModelWord(f, im.Image + im.Palettes[0] + 132);
             PatchModelWord(f, im.Image + groups + 4, 0xFFFFFFF0);
         }},
        {"target name outside",
         [&](auto& f, auto& l)
         {
             const auto& im = image(l, 2);
             const uint32_t targets = ReadModelWord(f, im.Image + im.MorphSets[0] + 4);
             PatchModelWord(f, im.Image + targets + 4, 0x1000000);
         }},
        {"channel data past the shape block",
         [&](auto& f, auto& l)
         {
             // Two stored offsets are followed, from the morph set to its targets and from there
             // to the channels, before the channel's data word is spoiled.
             const auto& im = image(l, 2);
             const uint32_t targets = ReadModelWord(f, im.Image + im.MorphSets[0] + 4);
             const uint32_t channels = ReadModelWord(f, im.Image + targets + 28 + 24);
             PatchModelWord(f, im.Image + channels + 8, 32);
         }},
        {"constraint bound to no node",
         [&](auto& f, auto& l)
         {
             // The node offset plus 4 points inside a node but not at its start, so a test of the
             // range alone would let it pass.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Constraints[1], 0x100 | 3u << 4);
             PatchModelWord(f, im.Image + im.Constraints[1] + 16, im.Nodes[1] + 4);
         }},
        {"bound channel outside a node",
         [&](auto& f, auto& l)
         {
             // A links block lies inside the image but in no node, so this offset is wrong only
             // because a bound channel has to be in a node.
             const auto& im = image(l, 0);
             PatchModelWord(f, im.Image + im.Constraints[1] + 20 + 12, im.Links[1]);
         }},
        {"shape channels on a level without parts",
         [&](auto& f, auto& l)
         {
             // Clears the low six bits, which leaves the level without parts while its shape
             // channels remain.
             const auto& im = image(l, 2);
             PatchModelWord(f, im.Image + im.Levels[0], ReadModelWord(f, im.Image + im.Levels[0]) & ~63u);
         }},
        {"image past the file",
         [&](auto& f, auto& l) { PatchModelWord(f, image(l, 2).SizesAt, 0x7FFFFFFF); }},
    };
    // This definition must itself load without a box, since each case spoils a fresh file written
    // from it. The two constraint cases patch the second constraint added here.
    SModelFileDef def = SampleFile();
    // An unbound constraint, and one bound inside the model that drives the
    // root's translation y from its scale x.
    def.Models[0].Nodes[1].Constraints = {{3, 0, 0, 0x3F800000, 0, 0, "cone", -1},
                                          {0, 1, 0, 0x3F800000, 0, 0, "crate", 0}};
    {
        // The bound constraint needs the root's offset, which is known only once the file has been
        // written. A first write yields the layout, and the offset is then put into the
        // definition. Changing those two words moves nothing, so the offset still holds in the
        // later writes.
        SModelFileLayout first;
        WriteModelFile(def, ModelByteOrder::Little, {}, &first);
        const uint32_t root = first.Images[0].Nodes[0];
        def.Models[0].Nodes[1].Constraints[1].Word8 = root + 16;
        def.Models[0].Nodes[1].Constraints[1].Word12 = root + 52;
    }
    for (const SCase& c : cases)
        for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
        {
            NewWorld();
            SModelFileLayout layout;
            std::vector<uint8_t> file = WriteModelFile(def, order, {}, &layout);
            // Loading the unspoiled file first proves that the box that follows comes from the
            // patch and not from the base file.
            ASSERT_EQ(LoadBox(file), "") << c.Label;
            // The good load has just filled the library, so the spoiled file gets a new world.
            NewWorld();
            c.Spoil(file, layout);
            EXPECT_EQ(LoadBox(file), INVALID + " " + Folder + "Test.mdl\n")
                << c.Label << (order == ModelByteOrder::Big ? " BEND" : " LEND");
        }
}

TEST_F(MalformedModelFile, TreesBeyondTheWalkStackAreRefused)
{
    // Siblings that each have a child: the walk's stack holds one child per sibling.
    auto wide = [](uint32_t siblings)
    {
        SModelFileDef def;
        def.Materials = {Material(1)};
        SModelDef m = MeshModel("wide", {Fan(0, 0, {})});
        // Keeps only the root, so the nodes added below have known indices: s0 is 1 and c0 is 2,
        // s1 is 3 and c1 is 4.
        m.Nodes.resize(1);
        for (uint32_t i = 0; i < siblings; ++i)
        {
            SModelNodeDef s;
            s.Name = "s" + std::to_string(i);
            s.Parent = 0;
            m.Nodes.push_back(s);
            SModelNodeDef c;
            c.Name = "c" + std::to_string(i);
            // The sibling was pushed just before, so it is the last node at this moment. The index
            // must be taken before the child is pushed.
            c.Parent = int(m.Nodes.size() - 1);
            m.Nodes.push_back(c);
        }
        def.Models = {m};
        return WriteModelFile(def, ModelByteOrder::Little);
    };
    // 500 siblings give 1001 nodes and load; 520 give 1041 and are refused. The two sizes bracket
    // the stack's limit without stating it.
    EXPECT_EQ(LoadBox(wide(500)), "");
    NewWorld();
    EXPECT_EQ(LoadBox(wide(520)), INVALID + " " + Folder + "Test.mdl\n");
}

TEST_F(MalformedModelFile, MutantsLoadOrGiveABox)
{
    struct SSource
    {
        std::string Label;
        std::vector<uint8_t> File;
        std::vector<std::string> Wanted;
    };
    // A small file with a skinned morph model and a plain mesh, written big-endian, so that
    // mutants also reach the skin, shape and byte-swapping paths.
    SModelFileDef morph;
    morph.Materials = {Material(1), Material(2)};
    morph.Textures = {{"a"}, {"b&c"}};
    morph.Models = {SkinnedMorphModel("flag"), MeshModel("pole", {Fan(0, 0, {0}, 2)})};
    const std::vector<SSource> sources = {
        {"Common.mdl",
         zvtest::ReadFileBytes(zvtest::SourceDir() / "content/sample/Graphics/Objects/Common.mdl"),
         {}},
        {"morph BEND", WriteModelFile(morph, ModelByteOrder::Big), {"flag", "pole"}},
    };
    zvtest::SMutationPlan plan;
    plan.RandomCount = 200;
    plan.SampledTruncations = 60;
    plan.HeaderBytes = 64;
    for (const SSource& s : sources)
    {
        ASSERT_FALSE(s.File.empty()) << s.Label;
        // Counted for each source, so that one file cannot make up for another whose mutants all
        // end the same way.
        size_t boxes = 0, loads = 0;
        zvtest::ForEachMutant(s.File, plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  NewWorld();
                                  try
                                  {
                                      // The load is given a copy, so the mutant itself stays as it
                                      // was made.
                                      std::vector<uint8_t> bytes = m.Bytes;
                                      SPendingLoad* p =
                                          StartModelLoad(World.get(), LibraryFor(Folder + "M.mdl"), "M.mdl",
                                                         Folder, bytes, s.Wanted);
                                      ProcessModelFile(p, World.get(), nullptr, 0);
                                      FreePendingLoad(p, World.get());
                                      // Reached only when the start, the processing and the
                                      // release have all gone through; a box throws before this,
                                      // so a mutant is counted once.
                                      ++loads;
                                  }
                                  catch (const zvtest::FatalErrorThrown& e)
                                  {
                                      // A box is an accepted end, but only with this caption.
                                      // Other exceptions are not caught here and fail the test.
                                      EXPECT_EQ(e.Caption, "ERROR") << m.Label;
                                      ++boxes;
                                  }
                              });
        // Both ends must occur. With no boxes the mutations did no harm that was noticed, and with
        // no loads the mutants never got through the whole path.
        EXPECT_GT(boxes, 0u) << s.Label;
        EXPECT_GT(loads, 0u) << s.Label;
    }
}
