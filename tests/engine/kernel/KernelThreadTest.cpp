/*
 * Registers entities from threads other than the one that runs the kernel. Such a call waits until
 * the kernel's thread serves it, which happens inside Run, ServiceEntityRegistrations or
 * RemoveAllEntities, or until the kernel is destroyed and turns it away. Each test covers one of
 * these ways out. An accepted entity belongs to the kernel, which deletes it; a refused one stays
 * with the caller, so refused entities can live on the stack.
 */
#include "engine/kernel/Kernel.h"
#include "support/FakeOs.h"
#include "support/KernelFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace VMRKERNEL;
using plat::os::SMessage;
using zvtest::MakeMessage;

namespace
{

// Stays until the registering thread has seen it in the map, then finishes.
class SeenEntity : public CEntity
{
public:
    // The count rises and falls with construction and destruction, so a leaked entity shows at the
    // end.
    explicit SeenEntity(std::atomic<int>& alive) : CEntity("SeenEntity"), Alive(alive) { ++Alive; }
    ~SeenEntity() override { --Alive; }
    bool OnMessage(SEntityMessage*) override { return true; }
    const char* GetClassName() override { return "SeenEntity"; }
    // True tells the kernel that the entity is finished and may be removed on its walk.
    bool Update() override { return Seen.load(); }

    std::atomic<bool> Seen{false};
    std::atomic<int>& Alive;
};

TEST(KernelThreads, RegistrationFromAnotherThreadIsInTheMapWhenItReturns)
{
    zvtest::FakeOs os;
    CKernelPC kernel;
    kernel.SetStateBool(KERNEL_BOOL_CREATE_WINDOW, false);
    kernel.EntityMode = true;
    std::atomic<int> alive{0};
    // Its Seen flag is never set, so this entity stays for the whole run. The reader must
    // therefore find key 256 each time.
    ASSERT_TRUE(kernel.RegisterEntity(256, new SeenEntity(alive)));
    ASSERT_TRUE(kernel.Init());

    constexpr int ROUNDS = 400;
    std::atomic<bool> loaderDone{false};
    std::atomic<int> failures{0};
    std::thread loader;
    std::thread reader;
    std::atomic<bool> stopReader{false};
    os.Messages.OnPass = [&](uint32_t pass, SMessage& out)
    {
        if (pass == 0)
        {
            // Started from the first pass, when the main thread is already in the loop that serves
            // the waiting registrations.
            loader = std::thread(
                [&]
                {
                    for (int i = 0; i < ROUNDS; ++i)
                    {
                        // Eight keys are used in turn, so round 8 asks for 4096 again while round
                        // 0's entity may still be there.
                        const uint32_t key = 4096 + uint32_t(i % 8);
                        auto* e = new SeenEntity(alive);
                        // The key of a finished round may still be taken until the
                        // main thread's next walk: try again.
                        while (!kernel.RegisterEntity(key, e))
                            std::this_thread::yield();
                        if (kernel.FindEntity(key) != e)
                            ++failures;
                        // Until this store the entity cannot finish, so the lookup above is sound.
                        // After it the main thread may delete the entity at any moment, so e must
                        // not be touched again.
                        e->Seen = true;
                    }
                    loaderDone = true;
                });
            reader = std::thread(
                [&]
                {
                    while (!stopReader)
                    {
                        for (uint32_t key = 4096; key < 4104; ++key)
                            kernel.FindEntity(key);
                        if (!kernel.FindEntity(256))
                            ++failures;
                    }
                });
        }
        os.Clock.Advance(100); // a frame every pass
        // A count of 1 means that only entity 256 is left and the loader's last entity has been
        // removed.
        if (loaderDone && kernel.Entities.GetCount() == 1)
        {
            out = MakeMessage(plat::os::MSG_QUIT);
            return true;
        }
        return false;
    };
    EXPECT_FALSE(kernel.Run());
    stopReader = true;
    loader.join();
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(alive.load(), 1);
    kernel.RemoveAllEntities();
    EXPECT_EQ(alive.load(), 0);
}

TEST(KernelThreads, DuplicateKeyFromAnotherThreadIsRefused)
{
    CKernelPC kernel;
    zvtest::CallJournal journal;
    auto* first = new zvtest::ProbeEntity(journal, 4096);
    ASSERT_TRUE(kernel.RegisterEntity(4096, first));
    zvtest::ProbeEntity second(journal, 4096);
    std::atomic<bool> done{false};
    bool result = true;
    std::thread t(
        [&]
        {
            result = kernel.RegisterEntity(4096, &second);
            done = true;
        });
    while (!done)
    {
        // The other thread waits inside RegisterEntity, so this thread must keep serving until it
        // is done; joining at once would hang.
        kernel.ServiceEntityRegistrations();
        std::this_thread::yield();
    }
    t.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(kernel.FindEntity(4096), first);
    kernel.RemoveAllEntities();
}

TEST(KernelThreads, WaitingRegistrationIsServedByRemoveAllEntities)
{
    CKernelPC kernel;
    zvtest::CallJournal journal;
    std::atomic<bool> started{false};
    bool result = false;
    std::thread t(
        [&]
        {
            started = true;
            result = kernel.RegisterEntity(4096, new zvtest::ProbeEntity(journal, 4096));
        });
    while (!started)
        std::this_thread::yield();
    // Until the request is in, the removal loop finds nothing; poll until it
    // has ended the late entity.
    while (journal.Count("delete 4096") == 0)
        kernel.RemoveAllEntities();
    t.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(journal.Calls, (std::vector<std::string>{"exit 4096", "delete 4096"}));
}

TEST(KernelThreads, KernelGoingAwayTurnsWaitingRegistrationsAway)
{
    auto kernel = std::make_unique<CKernelPC>();
    zvtest::CallJournal journal;
    zvtest::ProbeEntity entity(journal, 4096);
    bool result = true;
    VMRKERNEL::CKernelPC* raw = kernel.get();
    std::thread t([&result, raw, &entity] { result = raw->RegisterEntity(4096, &entity); });
    // Waiting for the request makes sure that the destructor meets a blocked caller, not one that
    // has yet to call.
    while (!kernel->HasPendingRegistrations())
        std::this_thread::yield();
    kernel.reset();
    t.join();
    // Refused: the entity stays with its owner.
    EXPECT_FALSE(result);
}

} // namespace
