// The visibility map's lookup and row decoding, and the entity that closes
// visibility-file reads.
#include "engine/world/Visibility.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "engine/world/PvsLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELMOR;

// In a compressed row 0xFF is a mark and the byte after it a count of zero bytes, so {0xFF, 3, 7}
// gives 0, 0, 0, 7. A count of 0xFF means one literal 0xFF instead, which limits a run to 254
// zeros. A mark with nothing after it, or output larger than the row buffer, refuses the row with
// -1.
TEST(DecodePvsRow, ExpandsRunsAndRefusesWhatDoesNotFit)
{
    struct SCase
    {
        const char* Label;
        std::vector<uint8_t> In;
        uint32_t Compressed;
        int32_t Bytes; // -1: refused
        std::vector<uint8_t> Out;
    };
    std::vector<uint8_t> overlong;
    // 33 runs are the fewest that overflow: 32 x 254 is 8128 and still fits, 33 x 254 is 8382.
    for (int i = 0; i < 33; ++i)
        overlong.insert(overlong.end(), {0xFF, 0xFE}); // 33 x 254 zero bytes: past 8192
    const std::vector<SCase> cases = {
        {"a run of three, then a byte", {0xFF, 3, 7}, 1, 4, {0, 0, 0, 7}},
        {"a marked mark", {0xFF, 0xFF}, 1, 1, {0xFF}},
        {"an empty run", {0xFF, 0}, 1, 0, {}},
        {"plain bytes among runs", {1, 0xFF, 2, 9, 0xFF, 0xFF}, 1, 5, {1, 0, 0, 9, 0xFF}},
        {"a trailing mark", {5, 0xFF}, 1, -1, {}},
        {"a lone mark", {0xFF}, 1, -1, {}},
        {"runs past the buffer", overlong, 1, -1, {}},
        {"stored as it is", {0xFF, 3, 7}, 0, 3, {0xFF, 3, 7}},
        {"stored, past the buffer", std::vector<uint8_t>(PVS_ROW_BUFFER_BYTES + 1, 1), 0, -1, {}},
        {"stored, the whole buffer", std::vector<uint8_t>(PVS_ROW_BUFFER_BYTES, 2), 0,
         int32_t(PVS_ROW_BUFFER_BYTES), std::vector<uint8_t>(PVS_ROW_BUFFER_BYTES, 2)},
    };
    for (const SCase& c : cases)
    {
        const int32_t n = DecodePvsRow(SPvsRow{c.In.data(), uint32_t(c.In.size()), c.Compressed});
        ASSERT_EQ(n, c.Bytes) << c.Label;
        // The result lies in a buffer shared by all calls, so it is compared before the next row
        // is decoded. A refused row has no output to compare.
        if (n >= 0)
            EXPECT_EQ(std::vector<uint8_t>(GetPvsRowBuffer(), GetPvsRowBuffer() + n), c.Out) << c.Label;
    }
    // A refused row leaves the buffer as the last good one left it.
    const uint8_t good[] = {0xFF, 2, 5};
    // Decodes to 0, 0, 5, so index 2 holds the 5 looked for below.
    ASSERT_EQ(DecodePvsRow(SPvsRow{good, 3, 1}), 3);
    const uint8_t bad[] = {9, 9, 0xFF};
    EXPECT_EQ(DecodePvsRow(SPvsRow{bad, 3, 1}), -1);
    EXPECT_EQ(GetPvsRowBuffer()[2], 5);
}

namespace
{
// Buckets of 10 from x = 0: bucket 0 boxes 0-1, bucket 1 box 2, bucket 2
// none (its index 0xFFFF), bucket 3 box 3.
struct PvsMapFixture : ::testing::Test
{
    SPvsMap* Map = nullptr;

    void SetUp() override
    {
        // The boxes, the index array, the items and the row are allocated separately with new,
        // since DestroySceneMap frees them along with the map.
        Map = new SPvsMap{new SPvsBox[4](), new uint16_t[4]{0, 2, PVS_NO_BOX, 3}, 0.0f, 4, 4, 10.0f};
        Box(0, 0, 5, 0, 10);
        Box(1, 5, 10, 0, 10);
        Box(2, 10, 20, 0, 10);
        Box(3, 30, 40, -10, 0);
        // Two chained items, so that destruction has to follow the list and not just free its
        // head.
        Map->Boxes[0].Items = new SPvsItem{new SPvsItem{nullptr, nullptr}, nullptr};
        Map->Boxes[2].Row = SPvsRow{new uint8_t[2]{1, 2}, 2, 0};
    }
    void TearDown() override { DestroySceneMap(Map); } // leak check: items and rows go with it
    void Box(uint32_t i, float x0, float x1, float z0, float z1)
    {
        SPvsBox& b = Map->Boxes[i];
        b.Min[0] = x0, b.Max[0] = x1, b.Min[2] = z0, b.Max[2] = z1;
        // All boxes share the height 0 to 3, so a test point at y = 4 is outside whichever bucket
        // it falls in.
        b.Min[1] = 0.0f, b.Max[1] = 3.0f;
    }
    const SPvsBox* At(float x, float y, float z) const
    {
        const float p[3] = {x, y, z};
        return FindPvsCell(Map, p);
    }
};
} // namespace

// The bucket is the x distance from the origin divided by 10, so x = 35 gives bucket 3 and x = 45
// gives 4, one past the end. The box must then still contain the point on all three axes. At x =
// -0.5 truncation would give bucket 0, but its first box starts at 0, so nothing is found.
TEST_F(PvsMapFixture, FindsTheBoxOfThePointsBucket)
{
    struct SCase
    {
        const char* Label;
        float X, Y, Z;
        int Box; // -1: none
    };
    const SCase cases[] = {
        {"first box of bucket 0", 2, 1, 5, 0},
        {"second box of bucket 0", 7, 1, 5, 1},
        {"bucket 1", 15, 1, 5, 2},
        {"the last bucket runs to the box count", 35, 1, -5, 3},
        {"left of the origin, bucket 0", -0.5f, 1, 5, -1},
        {"left of the origin by a bucket", -15, 1, 5, -1},
        {"past the buckets", 45, 1, -5, -1},
        {"outside in z", 2, 1, 11, -1},
        {"outside in y", 2, 4, 5, -1},
        {"an empty bucket", 25, 1, 5, -1},
        {"not a number", NAN, 1, 5, -1},
    };
    for (const SCase& c : cases)
    {
        const SPvsBox* box = At(c.X, c.Y, c.Z);
        EXPECT_EQ(box, c.Box < 0 ? nullptr : &Map->Boxes[c.Box]) << c.Label;
    }
}

// Damages one field of the map at a time; the lookup must return null or a box within the count
// and not index outside the arrays.
TEST_F(PvsMapFixture, BadBucketsFindNothing)
{
    Map->BucketWidth = 0.0f;
    EXPECT_EQ(At(2, 1, 5), nullptr) << "bucket width 0";
    Map->BucketWidth = -10.0f;
    // -2 / -10 is 0.2, which would look like a valid bucket 0.
    EXPECT_EQ(At(-2, 1, 5), nullptr) << "a negative width";
    Map->BucketWidth = 10.0f;
    // Indices past the count are kept to the boxes there are.
    Map->BucketFirst[1] = 9;
    EXPECT_EQ(At(15, 1, 5), nullptr) << "first index past the count";
    // Bucket 0 ends where bucket 1 begins. That 9 is cut to the 4 boxes there are, so box 1 is
    // still found.
    EXPECT_EQ(At(7, 1, 5), &Map->Boxes[1]) << "next index past the count";
    Map->BoxCount = 1;
    EXPECT_EQ(At(7, 1, 5), nullptr) << "bucket 0 cut to the count";
    // Put back so that the steps after this, DestroySceneMap in TearDown among them, see all four
    // boxes.
    Map->BoxCount = 4;
    Map->BucketCount = 0;
    EXPECT_EQ(At(2, 1, 5), nullptr) << "no buckets";
    // The null map is caught before the point is read, so the point may be null too.
    EXPECT_EQ(FindPvsCell(nullptr, nullptr), nullptr);
}

// The type id must equal the hash of the class name. A null message is accepted as well and also
// answered with true.
TEST(PvsLoader, ClosesCompletedReadsUnderItsName)
{
    EXPECT_EQ(g_PvsLoader.GetTypeId(), HashName("CPvsLoader"));
    EXPECT_STREQ(g_PvsLoader.GetClassName(), "CPvsLoader");
    VMRKERNEL::SEntityMessage message;
    message.Kind = VMRKERNEL::SEntityMessage::KIND_FILE_READ;
    EXPECT_TRUE(g_PvsLoader.OnMessage(&message)); // handle -1: nothing open to close
    EXPECT_TRUE(g_PvsLoader.OnMessage(nullptr));
}
