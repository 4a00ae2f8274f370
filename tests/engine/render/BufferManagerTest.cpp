/*
 * Exercises a suballocator that hands out offsets from one block or device buffer and keeps the
 * unused parts in a free list. Allocate carves from that list, Free merges ranges back into it,
 * and both keep Used in step. The first cases need only a memory block and no renderer; the
 * Buffers cases go through a renderer's slot table and a null device to cover ownership, locking
 * and device resets. Most checks compare the whole free list, so a wrong split or merge shows up
 * at once.
 */
#include "engine/render/BufferManager.h"
#include "ResourceFixture.h"
#include "support/TestSupport.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace VELMOR;
using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

namespace
{
// Copies just the entries in use, since the array's capacity may be larger than the count. The
// order is kept, so comparisons also check that ranges run from low to high offset.
Ranges FreeList(const CBufferManager& m)
{
    Ranges out;
    for (uint16_t i = 0; i < m.FreeRangeCount; ++i)
        out.emplace_back(m.FreeRanges[i].Offset, m.FreeRanges[i].Size);
    return out;
}

// Fatal errors throw while the local guard is alive, which lets a test carry on after one. An
// empty result means that f finished without a fatal error.
std::string FatalText(const std::function<void()>& f)
{
    zvtest::FatalErrorsThrow fatal;
    try
    {
        f();
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        return e.Text;
    }
    return "";
}

struct Buffers : ResourceFixture
{
};
} // namespace

TEST(BufferManager, MemoryBlockGrowsInSteps)
{
    CBufferManager m(nullptr);
    EXPECT_EQ(m.Slot, CBufferManager::NO_SLOT);
    EXPECT_EQ(m.Allocate(100, CBufferManager::KIND_MEMORY, false, false), 0);
    EXPECT_EQ(m.Size, 16384u);
    EXPECT_EQ(FreeList(m), (Ranges{{100, 16284}}));
    m.Data[99] = 7;
    // The free tail of 16284 bytes is too small for 20000, so the block grows. The new space joins
    // the old tail, which is why the range starts at 100 and leaves 49152 - 20100 = 29052 bytes
    // free.
    EXPECT_EQ(m.Allocate(20000, CBufferManager::KIND_MEMORY, false, false), 100);
    EXPECT_EQ(m.Size, 49152u);
    EXPECT_EQ(m.Data[99], 7); // the old bytes moved with the block
    EXPECT_EQ(FreeList(m), (Ranges{{20100, 29052}}));
    EXPECT_EQ(m.Used, 20100u);
    EXPECT_EQ(m.Allocate(0, CBufferManager::KIND_MEMORY, false, false), -1);
    // Only 29052 bytes are free. With the third argument true, a request that does not fit returns
    // -1 and leaves the size alone instead of growing the block.
    EXPECT_EQ(m.Allocate(40000, CBufferManager::KIND_MEMORY, true, false), -1);
    EXPECT_EQ(m.Size, 49152u);
}

TEST(BufferManager, FreeMergesAndWholeBufferReturns)
{
    CBufferManager m(nullptr);
    const int32_t a = m.Allocate(100, 0, false, false);
    const int32_t b = m.Allocate(200, 0, false, false);
    const int32_t c = m.Allocate(300, 0, false, false);
    ASSERT_EQ(c, 300);
    EXPECT_EQ(m.Free(uint32_t(a), 100), 0);
    EXPECT_EQ(FreeList(m), (Ranges{{0, 100}, {600, 15784}}));
    EXPECT_EQ(m.Free(uint32_t(c), 300), 0); // joins the range after it
    EXPECT_EQ(FreeList(m), (Ranges{{0, 100}, {300, 16084}}));
    EXPECT_EQ(m.Free(uint32_t(b), 200), 0); // between two ranges: one range left
    EXPECT_EQ(FreeList(m), (Ranges{{0, 16384}}));
    EXPECT_EQ(m.Used, 0u);
    // First fit takes the lowest range that is large enough.
    m.Allocate(50, 0, false, false);
    m.Allocate(50, 0, false, false);
    m.Free(0, 50);
    // The hole at 0 holds only 50 bytes, so 60 bytes come from the tail at 100. The next request,
    // for 40, does fit the hole.
    EXPECT_EQ(m.Allocate(60, 0, false, false), 100);
    EXPECT_EQ(m.Allocate(40, 0, false, false), 0);
    // WHOLE_BUFFER ignores the offset and drops every live range at once, leaving a single free
    // range.
    EXPECT_EQ(m.Free(12345, CBufferManager::WHOLE_BUFFER), 0);
    EXPECT_EQ(FreeList(m), (Ranges{{0, 16384}}));
    EXPECT_EQ(m.Used, 0u);
}

TEST(BufferManager, RepeatedOverlappingAndOutsideFreesAreRefused)
{
    CBufferManager m(nullptr);
    m.Allocate(100, 0, false, false);
    m.Allocate(100, 0, false, false);
    ASSERT_EQ(m.Free(0, 100), 0);
    const Ranges before = FreeList(m);
    EXPECT_EQ(m.Free(0, 100), -1);    // the same range again
    EXPECT_EQ(m.Free(50, 100), -1);   // overlaps the free range before it
    EXPECT_EQ(m.Free(150, 100), -1);  // overlaps the free tail
    EXPECT_EQ(m.Free(16380, 10), -1); // past the end
    // In 32 bits this offset plus size wraps round to 0x10, so a plain comparison of the sum with
    // the buffer's end would let it through.
    EXPECT_EQ(m.Free(0xFFFFFFF0u, 0x20), -1);
    EXPECT_EQ(FreeList(m), before);
    EXPECT_EQ(m.Used, 100u);
}

TEST(BufferManager, ManyFreeRangesGrowTheListRatherThanOverrunIt)
{
    CBufferManager m(nullptr);
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ(m.Allocate(10, 0, false, false), 10 * i);
    // Every second range back: 40 separate ranges, and the free tail.
    for (int i = 0; i < 80; i += 2)
        ASSERT_EQ(m.Free(uint32_t(10 * i), 10), 0) << i;
    ASSERT_EQ(m.FreeRangeCount, 41);
    EXPECT_GE(m.FreeRangeCapacity, 41);
    // Stops before the last entry, which is the free tail starting at 800 and not one of the
    // 10-byte holes.
    for (uint16_t i = 0; i + 1 < m.FreeRangeCount; ++i)
    {
        EXPECT_EQ(m.FreeRanges[i].Offset, 20u * i);
        EXPECT_EQ(m.FreeRanges[i].Size, 10u);
    }
    // Each of these ranges lies between two free ones, so each free removes an entry from the
    // list, 41 down to 1.
    for (int i = 1; i < 80; i += 2)
        ASSERT_EQ(m.Free(uint32_t(10 * i), 10), 0) << i;
    EXPECT_EQ(FreeList(m), (Ranges{{0, 16384}}));
}

TEST_F(Buffers, SlotsAndDestruction)
{
    CBufferManager* a = CreateBufferManager(Render.get(), 0);
    CBufferManager* b = CreateBufferManager(Render.get(), 64);
    EXPECT_EQ(a->Slot, 0);
    EXPECT_EQ(b->Slot, 1);
    EXPECT_EQ(b->MinimumSize, 64u);
    DestroyBufferManager(Render.get(), a);
    EXPECT_EQ(Render->BufferManagers[0], nullptr);
    CBufferManager* c = CreateBufferManager(Render.get(), 0);
    EXPECT_EQ(c->Slot, 0); // the lowest empty slot
    // Built directly rather than by CreateBufferManager, so it holds no place in the renderer's
    // table and destroying it through the renderer is fatal.
    CBufferManager own(Render.get());
    EXPECT_EQ(FatalText([&] { DestroyBufferManager(Render.get(), &own); }),
              "Buffer manager not allocated by Crender");
    CBufferManager* last = nullptr;
    // Slots 0 and 1 are held by c and b, so this fills the table and the next creation must fail.
    for (uint32_t i = 2; i < BUFFER_MANAGER_SLOTS; ++i)
        last = CreateBufferManager(Render.get(), 0);
    EXPECT_EQ(last->Slot, BUFFER_MANAGER_SLOTS - 1);
    EXPECT_EQ(FatalText([&] { CreateBufferManager(Render.get(), 0); }), "cannot allocate buffer manager");
    // The last slot is destroyed like any other and taken again.
    EXPECT_EQ(FatalText([&] { DestroyBufferManager(Render.get(), last); }), "");
    EXPECT_EQ(Render->BufferManagers[BUFFER_MANAGER_SLOTS - 1], nullptr);
    EXPECT_EQ(CreateBufferManager(Render.get(), 0)->Slot, BUFFER_MANAGER_SLOTS - 1);
    // The rest go with the renderer.
}

TEST_F(Buffers, VertexBufferKeepsItsFirstSize)
{
    // The minimum size sets the length of the device buffer, even though the first request is for
    // only 1000 bytes.
    CBufferManager* m = CreateBufferManager(Render.get(), 0x2000000);
    EXPECT_EQ(m->Allocate(1000, CBufferManager::KIND_VERTEX, false, false), 0);
    ASSERT_NE(m->VertexBuffer, nullptr);
    EXPECT_EQ(m->VertexBuffer->GetLength(), 0x2000000u);
    EXPECT_EQ(m->Data, nullptr); // until a lock
    // With 1000 bytes taken, the full size no longer fits, and a device buffer cannot grow. The
    // third argument decides whether that gives -1 or a fatal error.
    EXPECT_EQ(m->Allocate(0x2000000, CBufferManager::KIND_VERTEX, true, false), -1);
    EXPECT_EQ(FatalText([&] { m->Allocate(0x2000000, CBufferManager::KIND_VERTEX, false, false); }),
              "cannot realloc a vertex or index buffer");
    DestroyBufferManager(Render.get(), m);
}

TEST_F(Buffers, LocksNestAndOnlyTheOutermostReachesTheDevice)
{
    CBufferManager memory(nullptr);
    memory.Allocate(10, CBufferManager::KIND_MEMORY, false, false);
    // A memory block is always addressable, so locking it returns Data and counts nothing.
    EXPECT_EQ(memory.Lock(), memory.Data);
    EXPECT_EQ(memory.LockCount, 0);

    CBufferManager* m = CreateBufferManager(Render.get(), 0);
    m->Allocate(64, CBufferManager::KIND_INDEX, false, false);
    ASSERT_NE(m->IndexBuffer, nullptr);
    uint8_t* p = m->Lock();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->Lock(), p);
    EXPECT_EQ(m->LockCount, 2);
    p[3] = 42;
    // Brings the count from 2 to 1, so the pointer must stay valid. The second Unlock clears Data,
    // and the written byte is then found in the device's buffer.
    m->Unlock();
    EXPECT_EQ(m->Data, p);
    m->Unlock();
    EXPECT_EQ(m->Data, nullptr);
    EXPECT_EQ(plat::gfx::NullDevice::BufferData(m->IndexBuffer)[3], 42);
    DestroyBufferManager(Render.get(), m);
}

TEST_F(Buffers, DynamicBuffersAreRebuiltAroundAResetAndOldRangesStayLost)
{
    CBufferManager* dyn = CreateBufferManager(Render.get(), 4096);
    CBufferManager* fixed = CreateBufferManager(Render.get(), 4096);
    const int32_t r = dyn->Allocate(100, CBufferManager::KIND_VERTEX, false, true);
    // Kept from before the reset, to stand for a holder that still remembers its old range.
    const uint32_t generation = dyn->Generation;
    fixed->Allocate(100, CBufferManager::KIND_VERTEX, false, false);
    plat::gfx::VertexBuffer* kept = fixed->VertexBuffer;
    // Empties the recorded device calls, so the list read after the reset holds only what the
    // reset caused.
    Take();

    Dev().CooperativeLevel.Queue = {plat::gfx::Result::DeviceNotReset};
    ASSERT_TRUE(Render->CreateDisplay(800, 600, 32, 32, false, false));
    const auto lines = Take({"CreateVertexBuffer"});
    EXPECT_EQ(lines, (std::vector<std::string>{"CreateVertexBuffer 4096 usage=0x208 pool=0 -> Ok"}));
    ASSERT_NE(dyn->VertexBuffer, nullptr);
    EXPECT_EQ(FreeList(*dyn), (Ranges{{0, 4096}}));
    EXPECT_EQ(dyn->Used, 0u);
    EXPECT_EQ(fixed->VertexBuffer, kept);
    // The old holder's range went with the reset: freeing it again changes nothing.
    EXPECT_EQ(dyn->Free(uint32_t(r), 100), -1);
    const int32_t fresh = dyn->Allocate(100, CBufferManager::KIND_VERTEX, false, true);
    EXPECT_EQ(fresh, r);
    // The new range has the same offset and size as the old one, so only the generation tells them
    // apart. The stale one is refused and the live range stays allocated.
    EXPECT_EQ(dyn->FreeFromGeneration(uint32_t(r), 100, generation), -1);
    EXPECT_EQ(dyn->Used, 100u);
    EXPECT_EQ(dyn->FreeFromGeneration(uint32_t(fresh), 100, dyn->Generation), 0);
}
