#include "engine/kernel/Kernel.h"
#include "engine/render/KernelRenderSeam.h"
#include "engine/render/RenderPC.h"
#include "engine/world/EngineRoot.h"
#include "engine/world/World.h"
#include "engine/world/WorldKernelSeam.h"
#include "platform/gfx/NullSystem.h"
#include "platform/os/MessagePump.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of this test binary is counted while counting is on.
namespace
{
std::atomic<bool> g_Counting{false};
std::atomic<uint32_t> g_Allocations{0};

void* CountedAlloc(size_t size)
{
    if (g_Counting)
        ++g_Allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t size)
{
    return CountedAlloc(size);
}
void* operator new[](size_t size)
{
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

using namespace VELMOR;

namespace
{
constexpr uint64_t FRAME = 100; // ticks of the fake clock at 60 frames a second
}

TEST(WorldFrame, FramesWithTheWorldConnectedAllocateNothing)
{
    zvtest::FakeOs os;
    SEngineRoot* root = GetEngineRoot();
    // A renderer on the null device with a window that is only passed along;
    // the kernel's start keeps it.
    static int window;
    CRender* renderer =
        CreateRender(nullptr, reinterpret_cast<SDL_Window*>(&window), plat::gfx::Backend::Null);
    renderer->Root = root;
    root->SetRootRenderer(renderer);
    // The null device's call log is the test's own allocation.
    static_cast<plat::gfx::NullSystem*>(static_cast<CRenderPC*>(renderer)->GetGfxSystem())->Log->Enabled =
        false;
    CKernelRenderSeam render(root, plat::gfx::Backend::Null);
    CWorldKernelSeam world;
    {
        zvtest::ScopedKernelSeams connect(nullptr, &render, &world, nullptr, nullptr);
        SetRenderWorldSeams(root);
        VMRKERNEL::CKernelPC kernel;
        kernel.SetStateBool(VMRKERNEL::KERNEL_BOOL_CREATE_WINDOW, false);
        kernel.EntityMode = true;
        ASSERT_TRUE(kernel.Init());
        ASSERT_NE(root->World, nullptr);
        ASSERT_NE(root->Renderer, nullptr);
        os.Messages.OnPass = [&os](uint32_t pass, plat::os::SMessage& out)
        {
            // The first frames may set things up; the ones after must not allocate.
            g_Counting = pass >= 10;
            if (pass >= 70)
            {
                g_Counting = false;
                out = zvtest::MakeMessage(plat::os::MSG_QUIT);
                return true;
            }
            os.Clock.Advance(pass % 3 ? FRAME : 2 * FRAME);
            return false;
        };
        kernel.Run();
        g_Counting = false;
        SetRenderWorldSeams(nullptr);
    }
    EXPECT_EQ(g_Allocations, 0u);
    EXPECT_GE(root->FrameCounter, 60u);
    DestroyEngineRoot();
}
