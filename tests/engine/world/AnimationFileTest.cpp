// Animation files: written by the tool in both byte orders, read into the
// world's animation pool; broken files stop with their box, and mutants
// load or give a box without reading outside their bytes (ASan, UBSan).
#include "engine/world/AnimationFile.h"
#include "ModelFileFixture.h"

#include "engine/kernel/Entity.h"
#include "support/Mutations.h"
#include "tools/AnimationFileWriter.h"

#include <functional>

using namespace VELMOR;
using namespace modeltest;

namespace
{

const std::string PATH = "Graphics\\Anims\\Test.anm";
// Most broken files must stop with exactly this text, final newline included. Read puts PATH into
// the load's Path, so the two have to stay the same string.
const std::string INVALID = std::string("Invalid animation format file ") + PATH + "\n";

// The key count is not passed in, since it follows from the keys. Tests expect the three parts
// joined in one header word: bits, key count and interpolation shifted left by 20. The bits must
// therefore stay clear of both: 0x10000 with interpolation 1 and two keys gives 0x110002.
SAnimationCurveDef Curve(uint32_t interpolation, std::vector<SAnimationKeyDef> keys, uint32_t bits = 0)
{
    return SAnimationCurveDef{interpolation, bits, std::move(keys)};
}

// Three animations: tracks with every interpolation, and one without tracks.
SAnimationFileDef SampleAnimations()
{
    // The broken-file cases below pick records, tracks and curves of this sample by index, so its
    // order matters: Records[2] is "still", Tracks[1][0] is the first track of "run_fast", and
    // Curves, one flat list, has that track's curve at 3. Adding or moving anything here shifts
    // those patches to other words.
    SAnimationFileDef f;
    SAnimationDef walk;
    walk.Name = "walk";
    walk.Words = {1, 0x3F800000, 0xABCDEF01};
    walk.Flags = 0x800;
    walk.Tracks = {
        {0x30010,
         7,
         {Curve(0, {{0.0f, 1.0f, 0.0f}, {0.5f, 2.0f, 0.0f}, {1.0f, -3.0f, 0.0f}}),
          Curve(1, {{0.0f, 0.0f, 0.0f}, {2.0f, 10.0f, 0.0f}}, 0x10000)}},
        {0x40000, 0, {Curve(2, {{0.0f, 0.0f, 1.0f}, {1.0f, 4.0f, -2.0f}, {3.0f, 5.0f, 0.5f}})}},
    };
    SAnimationDef run;
    run.Name = "run_fast";
    run.Words = {2, 3, 4};
    // The curve starts at a negative time, and the second track has no curves at all, so the
    // reader also meets an empty curve list inside an animation that has tracks.
    run.Tracks = {{0, 9, {Curve(3, {{-1.0f, 8.0f, 0.0f}, {4.0f, 9.5f, 0.0f}})}}, {0, 0, {}}};
    SAnimationDef still;
    still.Name = "still";
    f.Animations = {walk, run, still};
    return f;
}

struct AnimationFiles : WorldFixture
{
    SModelLoadRequest Request;

    // Reads the file as a completed animation load; returns its result.
    SAnimation* Read(const std::vector<uint8_t>& file)
    {
        // The load needs writable bytes and the caller's file is const. The copy ends with this
        // call while tests go on reading names, tracks and keys, so nothing loaded may point into
        // it.
        std::vector<uint8_t> bytes = file;
        SPendingLoad* p = AllocPendingLoad(World.get());
        p->Kind = PENDING_ANIMATION;
        p->Data = bytes.data();
        p->DataBytes = uint32_t(bytes.size());
        p->Request = &Request;
        std::snprintf(p->Path, sizeof p->Path, "%s", PATH.c_str());
        // Clears what an earlier Read left behind. Hold starts at 1 so that a test can see the
        // load set it back to 0.
        Request = SModelLoadRequest();
        Request.Hold = 1;
        try
        {
            // True only says that the load was dealt with: a file without an endian tag also gives
            // true, with a null Result.
            EXPECT_TRUE(ProcessAnimationFile(nullptr, World.get(), p));
        }
        catch (const zvtest::FatalErrorThrown&)
        {
            // The box arrives as an exception from the middle of the reader, so the pending load
            // has to be given back here before the test sees the error.
            FreePendingLoad(p, World.get());
            throw;
        }
        // The result is taken out before the load that carries it is freed.
        auto* first = static_cast<SAnimation*>(p->Result);
        FreePendingLoad(p, World.get());
        return first;
    }
    // An empty string means that no box came up, so a broken file that loads after all fails the
    // caller's comparison with the expected text.
    std::string Box(const std::vector<uint8_t>& file)
    {
        try
        {
            Read(file);
        }
        catch (const zvtest::FatalErrorThrown& e)
        {
            return e.Text;
        }
        return "";
    }
    SAnimation* Find(const std::string& name)
    {
        return static_cast<SAnimation*>(World->AnimationPool.FindByKey(HashName(name.c_str())));
    }
};

} // namespace

TEST_F(AnimationFiles, BothByteOrdersReadEveryFieldAndKey)
{
    const SAnimationFileDef def = SampleAnimations();
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        // A fresh world for each order keeps the count at 3 and makes Find return this order's
        // animations, not those of the pass before.
        NewWorld();
        SAnimation* first = Read(WriteAnimationFile(def, order));
        const char* label = order == ModelByteOrder::Big ? "BEND" : "LEND";
        ASSERT_NE(first, nullptr) << label;
        EXPECT_EQ(first, Find("walk"));
        EXPECT_EQ(Request.Hold, 0) << "the request's hold byte is cleared";
        EXPECT_EQ(World->AnimationPool.GetCount(), 3u);
        for (size_t i = 0; i < def.Animations.size(); ++i)
        {
            const SAnimationDef& want = def.Animations[i];
            SAnimation* a = Find(want.Name);
            ASSERT_NE(a, nullptr) << label << " " << want.Name;
            EXPECT_EQ(a->Key, HashName(want.Name.c_str()));
            EXPECT_STREQ(a->Name, want.Name.c_str());
            EXPECT_EQ(a->Words[0], want.Words[0]);
            EXPECT_EQ(a->Words[1], want.Words[1]);
            EXPECT_EQ(a->Words[2], want.Words[2]);
            // Only the file's first animation owns the file's data.
            EXPECT_EQ(a->Flags,
                      want.Flags | uint32_t(want.Tracks.size()) | (i == 0 ? ANIMATION_OWNS_FILE : 0));
            // All animations of a file share one data block, which is why a single one may carry
            // the owner flag: with two owners the block would be freed twice.
            EXPECT_EQ(a->FileData, first->FileData);
            // The track count sits in the flags word: "walk" has 0x800 and 2 tracks beside the
            // owner flag. For "still" it is 0 and the loop below does not run.
            ASSERT_EQ(GetAnimationTrackCount(a), want.Tracks.size());
            for (size_t t = 0; t < want.Tracks.size(); ++t)
            {
                const SAnimationTrack& track = a->Tracks[t];
                const SAnimationTrackDef& wt = want.Tracks[t];
                // The low part of the word holds the curve count, so the first track of "walk",
                // written as 0x30010 with two curves, reads back as 0x30012.
                EXPECT_EQ(track.Word0, wt.Word0 | uint32_t(wt.Curves.size()));
                EXPECT_EQ(track.Word1, wt.Word1);
                ASSERT_EQ(GetTrackCurveCount(&track), wt.Curves.size());
                for (size_t c = 0; c < wt.Curves.size(); ++c)
                {
                    const SKeyCurve& curve = track.Curves[c];
                    const SAnimationCurveDef& wc = wt.Curves[c];
                    EXPECT_EQ(curve.Header,
                              wc.HeaderBits | uint32_t(wc.Keys.size()) | wc.Interpolation << 20);
                    for (size_t k = 0; k < wc.Keys.size(); ++k)
                    {
                        EXPECT_EQ(curve.Keys[k].Time, wc.Keys[k].Time);
                        EXPECT_EQ(curve.Keys[k].Tangent, wc.Keys[k].Tangent);
                        // Each interpolation gives a key's own value at its time.
                        EXPECT_FLOAT_EQ(SampleKeyCurve(curve, wc.Keys[k].Time), wc.Keys[k].Value)
                            << label << " " << want.Name << " track " << t << " curve " << c << " key " << k;
                    }
                }
            }
        }
    }
}

TEST_F(AnimationFiles, OneAnimationWithoutTracksOwnsItsFile)
{
    SAnimationFileDef def;
    def.Animations = {SAnimationDef{"pose", {}, 0x400, {}}};
    SAnimation* a = Read(WriteAnimationFile(def, ModelByteOrder::Big));
    ASSERT_NE(a, nullptr);
    // The file's word comes with 0x400 set and no tracks, and the loaded flags must still be the
    // owner flag and nothing else.
    EXPECT_EQ(a->Flags, ANIMATION_OWNS_FILE);
    EXPECT_EQ(World->AnimationPool.GetCount(), 1u);
    // A second file adds its own owner; the world frees both (leak check).
    def.Animations[0].Name = "pose2";
    // Read while the first animation is still in the pool. The new name gives it another key, and
    // its data must be a block of its own.
    SAnimation* b = Read(WriteAnimationFile(def, ModelByteOrder::Little));
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a->FileData, b->FileData);
    EXPECT_TRUE(b->Flags & ANIMATION_OWNS_FILE);
}

TEST_F(AnimationFiles, AFileWithoutEndianTagIsNotRead)
{
    SAnimationFileFaults faults;
    faults.NoEndianTag = true;
    EXPECT_EQ(Read(WriteAnimationFile(SampleAnimations(), ModelByteOrder::Little, faults)), nullptr);
    // Two bytes are too few for the four-byte tag. The length has to be checked before the tag is
    // compared, and the outcome is null, not a box.
    EXPECT_EQ(Read({'L', 'E'}), nullptr);
    EXPECT_EQ(World->AnimationPool.GetCount(), 0u);
}

TEST_F(AnimationFiles, CompletedReadsOfKindThreeReachTheReader)
{
    // Goes through CompleteRead instead of calling the reader directly, so this covers the choice
    // by kind and the handing of the first animation to the request.
    std::vector<uint8_t> bytes = WriteAnimationFile(SampleAnimations(), ModelByteOrder::Little);
    SPendingLoad* p = AllocPendingLoad(World.get());
    p->Kind = PENDING_ANIMATION;
    SModelLoadRequest request;
    request.Hold = 1;
    EXPECT_TRUE(CompleteRead(World.get(), p, &request, bytes));
    EXPECT_EQ(request.Result, Find("walk"));
    EXPECT_EQ(p->Kind, PENDING_FREE) << "the completed load is freed";
}

TEST_F(AnimationFiles, BrokenFilesGiveTheirBoxes)
{
    // Fault changes what the writer puts out, while Patch overwrites or cuts the finished file at
    // offsets from the layout. Either may be null, and Box needs naming only where the text
    // differs from INVALID.
    struct SCase
    {
        const char* Label;
        std::function<void(SAnimationFileFaults&)> Fault;
        std::function<void(std::vector<uint8_t>&, const SAnimationFileLayout&)> Patch;
        std::string Box = INVALID;
    };
    // Several values aim at 32-bit arithmetic. A count of 0x40000000 times a record size divisible
    // by 4 wraps to 0, and 0xFFFFFFF0 plus 16 does too, so a plain sum or product would seem to
    // fit. Others are just too large: the three names with their terminators need 5 + 9 + 6 = 20
    // bytes, not 6, and a count of 4 asks for one record more than the three written.
    const std::vector<SCase> cases = {
        {"engine tag", [](auto& f) { f.EngineTag = ModelTag("VMX_"); }, nullptr},
        {"model kind", [](auto& f) { f.Kind = ModelTag("MDL_"); }, nullptr},
        {"version 255", [](auto& f) { f.Version = 255; }, nullptr,
         "Invalid animation file version " + PATH + "\n"},
        {"list tag", [](auto& f) { f.ListTag = ModelTag("ANX_"); }, nullptr},
        {"count past the file", [](auto& f) { f.Count = 0x40000000; }, nullptr},
        {"one more animation than written", [](auto& f) { f.Count = 4; }, nullptr},
        {"name block past the file", [](auto& f) { f.NameBytes = 0xFFFFFFF0; }, nullptr},
        {"names beyond their block", [](auto& f) { f.NameBytes = 6; }, nullptr},
        {"unterminated name", [](auto& f) { f.LastNameWithoutNul = true; }, nullptr},
        {"track count past the file", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.Records[2] + 20, 0x3FF); }},
        {"curve headers elsewhere", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.Tracks[0][1] + 8, uint32_t(l.Curves[0])); }},
        {"curve headers past the file", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.Tracks[0][0] + 8, 0xFFFFFFF8); }},
        {"curve count past the keys", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.Tracks[1][0], 15); }},
        {"keys elsewhere", nullptr, [](auto& f, auto& l) { PatchModelWord(f, l.Curves[1] + 4, 24); }},
        {"key count past the file", nullptr,
         [](auto& f, auto& l) { PatchModelWord(f, l.Curves[3], 0xFFFF | 3u << 20); }},
        {"cut in the last record", nullptr, [](auto& f, auto&) { f.resize(f.size() - 4); }},
        {"header only", nullptr, [](auto& f, auto&) { f.resize(16); }},
    };
    for (const SCase& c : cases)
        for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
        {
            NewWorld();
            SAnimationFileFaults faults;
            if (c.Fault)
                c.Fault(faults);
            SAnimationFileLayout layout;
            std::vector<uint8_t> file = WriteAnimationFile(SampleAnimations(), order, faults, &layout);
            if (c.Patch)
                c.Patch(file, layout);
            EXPECT_EQ(Box(file), c.Box) << c.Label << (order == ModelByteOrder::Big ? " BEND" : " LEND");
            // Nothing of a broken file may stay in the pool, even when the fault lies in the last
            // record and the animations before it are sound. The new world above makes 0 the right
            // count for every case.
            EXPECT_EQ(World->AnimationPool.GetCount(), 0u) << c.Label;
        }
}

TEST_F(AnimationFiles, MutantsLoadOrGiveABox)
{
    zvtest::SMutationPlan plan;
    plan.RandomCount = 300;
    for (ModelByteOrder order : {ModelByteOrder::Little, ModelByteOrder::Big})
    {
        size_t boxes = 0, loads = 0;
        zvtest::ForEachMutant(WriteAnimationFile(SampleAnimations(), order), plan,
                              [&](const zvtest::SMutant& m)
                              {
                                  // Without a new world, animations of earlier mutants would stay
                                  // in the pool and be sampled again.
                                  NewWorld();
                                  try
                                  {
                                      Read(m.Bytes);
                                      // What loaded can be sampled.
                                      for (uint32_t s = 0; s < World->AnimationPool.GetCapacity(); ++s)
                                          if (auto* a = World->AnimationPool.ItemAs<SAnimation>(s))
                                              for (uint32_t t = 0; t < GetAnimationTrackCount(a); ++t)
                                                  for (uint32_t c = 0; c < GetTrackCurveCount(&a->Tracks[t]);
                                                       ++c)
                                                      SampleKeyCurve(a->Tracks[t].Curves[c], 0.5f);
                                      // Counts each Read that came back without a box, including a
                                      // mutant whose damaged endian tag made the reader pass it
                                      // over.
                                      ++loads;
                                  }
                                  catch (const zvtest::FatalErrorThrown& e)
                                  {
                                      EXPECT_EQ(e.Caption, "ERROR") << m.Label;
                                      ++boxes;
                                  }
                              });
        // Both outcomes must occur: no boxes would mean that damage goes unnoticed, no loads that
        // the sampling above never had anything to check.
        EXPECT_GT(boxes, 0u);
        EXPECT_GT(loads, 0u);
    }
}
