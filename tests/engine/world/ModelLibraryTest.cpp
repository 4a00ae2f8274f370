/*
 * Checks the world's two fixed tables, model libraries and pending loads, through their
 * allocators. Both hand out the lowest free slot, but differ when full: the library allocator
 * returns -1, while the pending one raises a fatal error. Models in a library are chained by pool
 * slot numbers, not pointers.
 */
#include "engine/world/ModelLibrary.h"

#include "WorldFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace VELMOR;

namespace
{
using ModelLibrary = WorldFixture;
}

TEST_F(ModelLibrary, LibrariesTakeTheFirstEmptySlotUntilAllAreUsed)
{
    EXPECT_EQ(AllocModelLibrary(World), 0);
    EXPECT_EQ(AllocModelLibrary(World), 1);
    delete World->Libraries[0];
    // The slot counts as empty only once its pointer is null; the delete alone would leave it
    // dangling.
    World->Libraries[0] = nullptr;
    EXPECT_EQ(AllocModelLibrary(World), 0);
    for (uint32_t i = 2; i < MODEL_LIBRARY_COUNT; ++i)
        ASSERT_EQ(AllocModelLibrary(World), int32_t(i));
    EXPECT_EQ(AllocModelLibrary(World), -1);
    const SModelLibrary* last = World->Libraries[255];
    EXPECT_EQ(last->Slot, 255);
    // The bounds start inverted, minimum 1e6 above maximum -1e6, so they enclose nothing yet.
    EXPECT_EQ(last->BoundsMin[0], 1e6f);
    EXPECT_EQ(last->BoundsMax[2], -1e6f);
    EXPECT_EQ(last->Pool.GetCapacity(), 0u);
    // A chain of a model and its instance by pool slots.
    SModelLibrary* library = World->Libraries[7];
    SModel* model = MakeMeshModel({});
    SModel* instance = MakeMeshModel({});
    SetModelLibrarySlot(model, 7);
    // Pool slots must be stored before the links below, which read them back.
    SetModelPoolSlot(model, uint32_t(library->Pool.Add(model)));
    SetModelPoolSlot(instance, uint32_t(library->Pool.Add(instance)));
    model->Next = GetModelPoolSlot(instance);
    instance->Prev = GetModelPoolSlot(model);
    EXPECT_EQ(GetChainNext(library, model), instance);
    EXPECT_EQ(GetChainPrev(library, instance), model);
    EXPECT_EQ(GetChainNext(library, instance), nullptr);
    EXPECT_EQ(GetChainPrev(library, model), nullptr);
    EXPECT_EQ(GetModelLibrary(World, model), library);
    // The world frees them all, with the models in them.
}

TEST_F(ModelLibrary, PendingLoadsAreFreedWithWhatTheyOwnAndOverflowStops)
{
    SPendingLoad* load = AllocPendingLoad(World);
    EXPECT_NE(g_FatalScratch, nullptr);
    ASSERT_EQ(load, &World->PendingLoads[0]);
    SModelLoadRequest request;
    load->Kind = PENDING_MODEL;
    load->Request = &request;
    request.Pending = load;
    load->OwnsData = 1;
    load->Data = new uint8_t[32];
    load->WantedHashes = new uint32_t[9];
    // This array lies inside the load itself, so unlike the two heap buffers above it must not be
    // deleted.
    load->Textures = load->InlineTextures;
    load->PathHash = 5;
    EXPECT_EQ(AllocPendingLoad(World), &World->PendingLoads[1]);
    FreePendingLoad(load, World);
    EXPECT_EQ(load->Kind, PENDING_FREE);
    EXPECT_EQ(request.Pending, nullptr);
    EXPECT_EQ(load->Request, nullptr);
    EXPECT_EQ(load->Data, nullptr);
    EXPECT_EQ(load->PathHash, 0u);

    zvtest::FatalErrorsThrow throwing;
    // Setting Kind alone is enough to make every slot count as taken.
    for (uint32_t i = 0; i < PENDING_LOAD_COUNT; ++i)
        World->PendingLoads[i].Kind = PENDING_TEXTURE_LIST;
    try
    {
        AllocPendingLoad(World);
        // Reached only if the allocation returns instead of throwing.
        FAIL();
    }
    catch (const zvtest::FatalErrorThrown& e)
    {
        EXPECT_EQ(e.Caption, "ERROR");
        EXPECT_EQ(e.Text, "Pending load overflow");
    }
}
