/*
 * Holds the application's settings under numeric ids, along with its paths, random numbers,
 * language and live entities. The thread that constructs the kernel counts as the main thread, and
 * it inserts into the entity map directly. Other threads queue a request in RegisterEntity and
 * sleep until ServiceEntityRegistrations inserts it for them. UpdateEntities runs the entities and
 * frees those that report they are done. RemoveAllEntities has to come before DeleteKernel,
 * because the destructor does not end entities.
 */
#include "engine/kernel/Kernel.h"

#include "engine/kernel/Entity.h"
#include "engine/kernel/HashName.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace VMRKERNEL
{

CKernel::CKernel() : MainThread(std::this_thread::get_id())
{
    static const char DEFAULT_TITLE[] = "vmrKernel Noname Application";
    for (uint32_t i = 0; DEFAULT_TITLE[i]; ++i)
        Title[i] = char16_t(DEFAULT_TITLE[i]);
}

CKernel::~CKernel()
{
    // Threads still waiting to register are turned away, and the kernel
    // waits until they have left its lock.
    {
        std::unique_lock<std::mutex> lock(EntityLock);
        Closing = true;
        for (SRegistration* r = PendingRegistrations; r; r = r->Next)
        {
            // The waiter cannot wake and drop its stack-held request during this walk, because the
            // lock is still held; reading r->Next afterwards depends on that.
            r->Done = true;
            r->Result = false;
        }
        PendingRegistrations = nullptr;
        RegistrationsPending = false;
        RegistrationServed.notify_all();
        // Waiting releases the lock so the refused threads can return from RegisterEntity. The
        // last one out brings the count to 0; destroying the mutex and condition variable earlier
        // would pull them from under those threads.
        RegistrationServed.wait(lock, [this] { return RegistrationWaiters == 0; });
    }
    // The maps' arrays only: the entities are ended by RemoveAllEntities first.
    Entities.Clear();
    PathMap.Clear();
}

void CKernel::SetStateString(int32_t id, const char* text)
{
    if (!text)
        text = "";
    if (id == KERNEL_STRING_TITLE)
    {
        uint32_t i = 0;
        // Each byte becomes one UTF-16 unit. The unsigned cast keeps 0xE9 as U+00E9 instead of
        // sign-extending it to 0xFFE9. At most TITLE_LENGTH characters are copied, so the
        // terminator needs one more element.
        for (; i < TITLE_LENGTH && text[i]; ++i)
            Title[i] = char16_t(static_cast<unsigned char>(text[i]));
        Title[i] = 0;
    }
    else if (id == KERNEL_STRING_LOG_FILE)
    {
        std::strncpy(LogFileName, text, LOG_NAME_LENGTH);
        // strncpy writes no terminator when the text fills the whole length, so it is set by hand.
        LogFileName[LOG_NAME_LENGTH] = 0;
    }
}

void CKernel::SetStateInt(int32_t id, int32_t value)
{
    if (id == KERNEL_INT_WIDTH)
        Width = value;
    else if (id == KERNEL_INT_HEIGHT)
        Height = value;
}

void CKernel::SetStateFunc(int32_t id, KernelFunc func)
{
    switch (id)
    {
    case KERNEL_FUNC_FRAME:
        FrameFunc = func;
        break;
    case KERNEL_FUNC_RENDER:
        RenderFunc = func;
        break;
    case KERNEL_FUNC_SPARE3:
        SpareFunc3 = func;
        break;
    case KERNEL_FUNC_SPARE4:
        SpareFunc4 = func;
        break;
    case KERNEL_FUNC_EXIT:
        ExitFunc = func;
        break;
    case KERNEL_FUNC_IDLE:
        IdleFunc = func;
        break;
    case KERNEL_FUNC_START:
        StartFunc = func;
        break;
    default:
        break;
    }
}

void CKernel::SetStateBool(int32_t id, bool value)
{
    switch (id)
    {
    case KERNEL_BOOL_WINDOWED:
        Windowed = value;
        break;
    case KERNEL_BOOL_PAUSE_WHEN_NOT_RUNNING:
        PauseWhenNotRunning = value;
        break;
    case KERNEL_BOOL_HIDE_CURSOR:
        HideCursor = value;
        break;
    case KERNEL_BOOL_CREATE_WINDOW:
        CreateWindowFlag = value;
        break;
    default:
        break;
    }
}

const char* CKernel::GetStateString(int32_t)
{
    return nullptr;
}

int32_t CKernel::GetStateInt(int32_t id)
{
    if (id == KERNEL_INT_WIDTH)
        return Width;
    if (id == KERNEL_INT_HEIGHT)
        return Height;
    return 0;
}

KernelFunc CKernel::GetStateFunc(int32_t id)
{
    switch (id)
    {
    case KERNEL_FUNC_FRAME:
        return FrameFunc;
    case KERNEL_FUNC_RENDER:
        return RenderFunc;
    case KERNEL_FUNC_SPARE3:
        return SpareFunc3;
    case KERNEL_FUNC_SPARE4:
        return SpareFunc4;
    case KERNEL_FUNC_EXIT:
        return ExitFunc;
    default:
        return nullptr; // the idle and start callbacks cannot be read back
    }
}

bool CKernel::GetStateBool(int32_t id)
{
    switch (id)
    {
    case KERNEL_BOOL_WINDOWED:
        return Windowed;
    case KERNEL_BOOL_PAUSE_WHEN_NOT_RUNNING:
        return PauseWhenNotRunning;
    case KERNEL_BOOL_HIDE_CURSOR:
        return HideCursor;
    case KERNEL_BOOL_CREATE_WINDOW:
        return CreateWindowFlag;
    default:
        return false;
    }
}

void* CKernel::GetWindowHandle()
{
    return nullptr;
}

void* CKernel::GetInstanceHandle()
{
    return nullptr;
}

void CKernel::SetWindowMenu(void* menu)
{
    // Null is ignored, so a menu once set can be replaced but not cleared.
    if (menu)
        WindowMenu = menu;
}

void* CKernel::GetWindowMenu()
{
    return WindowMenu;
}

void CKernel::SetDialogWindow(void* dialog)
{
    if (dialog)
        DialogWindow = dialog;
}

const plat::os::SMessage* CKernel::GetLastMessage()
{
    return &LastMessage;
}

bool CKernel::LoadFile(const char*, void**, uint32_t*)
{
    return false;
}

void CKernel::ReleaseBuffer(void* buffer)
{
    // The buffer must come from new uint8_t[]; null is harmless.
    delete[] static_cast<uint8_t*>(buffer);
}

uint32_t CKernel::GetRandomSeed()
{
    return RandomSeed;
}

void CKernel::SetRandomSeed(uint32_t seed)
{
    RandomSeed = seed;
}

int32_t CKernel::RandomInt(int32_t a, int32_t b)
{
    // Unsigned overflow wraps, which gives the generator its modulo 2^32. RandomFloat advances the
    // same seed, so the order of calls to either one shapes the whole sequence.
    RandomSeed = RandomSeed * 214013u + 2531011u;
    // The low bits of such a generator repeat quickly and the modulo below leans on them, so
    // higher bits are folded in. From seed 0 with bounds 3 and 5: the seed becomes 2531011, mixed
    // is 2530958, span is 3, the remainder is 2, and the result is 5.
    const uint32_t mixed = RandomSeed ^ (RandomSeed >> 15);
    // Reversed bounds draw between them all the same.
    const uint32_t low = uint32_t(a < b ? a : b);
    const uint32_t high = uint32_t(a < b ? b : a);
    // Both bounds are included. Unsigned arithmetic keeps negative bounds right: for -2 to 1, the
    // wrapped difference plus one is 4.
    const uint32_t span = high - low + 1u;
    // A span of 0 is the full 32-bit range: every value is already in it.
    return int32_t(low + (span ? mixed % span : mixed));
}

float CKernel::RandomFloat(float a, float b)
{
    RandomSeed = RandomSeed * 214013u + 2531011u;
    // 65537 / 2^32 is exact in a float; the factor runs from 0 to just under 1.
    constexpr float SCALE = 65537.0f / 4294967296.0f;
    // Only the upper 16 bits are used, so there are 65536 possible steps. From seed 0 the new
    // seed's upper half is 38, and a range of 0 to 100 yields about 0.058.
    const float value = a + (b - a) * (float(RandomSeed >> 16) * SCALE);
    // Float rounding can carry the top factors onto b itself (1 - 2^-32 is
    // 1.0f); b stays out of the range, so a draw there steps back toward a.
    return (value == b && a != b) ? std::nextafter(b, a) : value;
}

bool CKernel::SetPath(const char* name, const char* value)
{
    if (!value)
        value = "";
    const uint32_t key = HashName(name);
    const size_t length = std::strlen(value);
    // The 1 leaves room for the terminator, so even an empty value takes one byte of the pool.
    if (length + PathPoolUsed > PATH_POOL_SIZE - 1)
        return false;
    // A name already set keeps its first value; the call still succeeds, and
    // the refused copy spends no pool space.
    if (PathMap.Contains(key))
        return true;
    char* copy = PathPool + PathPoolUsed;
    std::memcpy(copy, value, length + 1);
    // The map stores a pointer into the pool, not a copy. GetPath hands that pointer out, so bytes
    // already used must not be moved or overwritten.
    PathMap.Insert(key, copy);
    PathPoolUsed += static_cast<uint32_t>(length + 1);
    return true;
}

const char* CKernel::GetPath(const char* name) const
{
    return static_cast<const char*>(PathMap.Find(HashName(name)));
}

void CKernel::SetThreadName(uint64_t threadId, const char* name)
{
    plat::os::SetThreadName(threadId, name);
}

uint32_t CKernel::GetSeconds()
{
    // Whole seconds, rounded down; a zero frequency gives 0 instead of a division by zero.
    return Frequency ? uint32_t(CurrentTime / Frequency) : 0;
}

HGE* CKernel::GetHge()
{
    return nullptr;
}

float CKernel::GetMouseX()
{
    return MouseX;
}

float CKernel::GetMouseY()
{
    return MouseY;
}

float CKernel::GetMouseWheel()
{
    // Reading the delta marks the movement as seen, so ask IsMouseWheelMoved first. The delta
    // itself is kept and can be read again.
    WheelMoved = false;
    return LastWheelDelta;
}

bool CKernel::IsMouseWheelMoved()
{
    return WheelMoved;
}

void CKernel::ClearMouseWheel()
{
    WheelMoved = false;
}

uint32_t CKernel::GetLanguage()
{
    return LanguageIndex;
}

int32_t CKernel::SetLanguage(const char* code)
{
    // Returns 0 on success and 1 for a null or unknown code, which leaves the language as it was.
    // Case is ignored and several codes share an index: "DE" and "ge" both select 2.
    struct SCode
    {
        const char* Code;
        uint32_t Index;
    };
    static const SCode CODES[] = {{"en", 0}, {"it", 1}, {"ge", 2}, {"de", 2}, {"fr", 3},
                                  {"es", 4}, {"sp", 4}, {"nl", 5}, {"du", 5}};
    if (!code)
        return 1;
    for (const SCode& c : CODES)
    {
        if (strcasecmp(code, c.Code) == 0)
        {
            LanguageIndex = c.Index;
            return 0;
        }
    }
    return 1;
}

void CKernel::SetKeyCallback(KernelKeyCallback) {}

void CKernel::SetMessageHook(KernelMessageHook) {}

bool CKernel::ReportError(const char* text)
{
    if (!text)
        text = "";
    // The text is passed as an argument, so percent signs in it are not taken as format
    // directives.
    Log("%s", text);
    std::strncpy(LastError, text, sizeof(LastError) - 1);
    LastError[sizeof(LastError) - 1] = 0;
    // The constant false lets a failing caller report and return in one statement.
    return false;
}

void CKernel::RemoveEntityFromMap(CEntity* entity)
{
    // Must not be called with EntityLock held, since std::mutex cannot be locked twice by one
    // thread. The entity is only unlisted; freeing it is left to the caller.
    std::lock_guard<std::mutex> lock(EntityLock);
    Entities.RemoveValue(entity);
}

void CKernel::UpdateEntities()
{
    uint32_t pos = 0;
    while (pos < Entities.GetCount())
    {
        CEntity* entity = Entities.ValueAtAs<CEntity>(pos);
        // A true result from Update means the entity is finished. Null entries are stepped over.
        if (!entity || !entity->Update())
        {
            ++pos;
            continue;
        }
        entity->Exit();
        RemoveEntityFromMap(entity);
        // Freed only after leaving the map, so a lookup cannot return a deleted entity.
        delete entity;
        // Removal shifts positions, and Exit may have changed the map too, so the walk starts
        // over. Entities ahead of the removed one are updated again in the same call: with A, B, C
        // and B finishing, the order is A, B, A, C.
        pos = 0;
    }
}

void CKernel::RemoveAllEntities()
{
    for (;;)
    {
        // A thread waiting to register is let in, so it is ended here too
        // and never left waiting for a loop that has stopped.
        ServiceEntityRegistrations();
        // Counted afresh on each pass, because Exit or a newly served request can change the map.
        // The loop ends only once the map is found empty.
        const uint32_t count = Entities.GetCount();
        if (count == 0)
            break;
        CEntity* entity = Entities.ValueAtAs<CEntity>(count - 1);
        if (entity)
            entity->Exit();
        RemoveEntityFromMap(entity);
        delete entity;
    }
}

bool CKernel::RegisterEntity(uint32_t key, CEntity* entity)
{
    if (!entity)
        return false;
    std::unique_lock<std::mutex> lock(EntityLock);
    // The main thread must not queue: it is the one that serves requests, so it would wait for
    // itself.
    if (std::this_thread::get_id() == MainThread)
        return Entities.Insert(key, entity);
    if (Closing)
        return false;
    // The request lives on this thread's stack and is linked into the list without a copy. That
    // holds because the function does not return until Done is set.
    SRegistration request{key, entity, PendingRegistrations, false, false};
    PendingRegistrations = &request;
    RegistrationsPending = true;
    ++RegistrationWaiters;
    // The lock is released while sleeping. The predicate matters because notify_all wakes every
    // waiter, including those whose own request is not yet served.
    RegistrationServed.wait(lock, [&request] { return request.Done; });
    --RegistrationWaiters;
    if (Closing)
        RegistrationServed.notify_all();
    return request.Result;
}

CEntity* CKernel::FindEntity(uint32_t key) const
{
    // Only the main thread changes the map, so it reads without waiting.
    if (std::this_thread::get_id() == MainThread)
        return Entities.FindAs<CEntity>(key);
    std::lock_guard<std::mutex> lock(EntityLock);
    return Entities.FindAs<CEntity>(key);
}

void CKernel::ServiceEntityRegistrations()
{
    // Keeps the usual case, with nothing queued, free of locking. A request that arrives just
    // after this check is picked up by the next call.
    if (!RegistrationsPending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(EntityLock);
    // Oldest first, so that requests are served in the order they came.
    SRegistration* reversed = nullptr;
    // New requests are pushed at the head, so arrivals A, B, C are stored as C, B, A; relinking
    // them turns the list back to A, B, C.
    while (PendingRegistrations)
    {
        SRegistration* r = PendingRegistrations;
        PendingRegistrations = r->Next;
        r->Next = reversed;
        reversed = r;
    }
    for (SRegistration* r = reversed; r;)
    {
        SRegistration* next = r->Next; // the waiter may leave once Done is set
        r->Result = Entities.Insert(r->Key, r->Entity);
        r->Done = true;
        r = next;
    }
    // Cleared under the same lock that RegisterEntity sets it under, so a request queued later
    // raises it again and is not lost.
    RegistrationsPending = false;
    RegistrationServed.notify_all();
}

} // namespace VMRKERNEL

namespace
{
VMRKERNEL::CKernel* s_Kernel = nullptr;
}

VMRKERNEL::CKernel* GetKernel()
{
    // The first call constructs the kernel and so decides which thread is the main one. Creation
    // takes no lock, so make that call on the main thread before others start using the kernel.
    if (!s_Kernel)
        s_Kernel = new VMRKERNEL::CKernelPC();
    return s_Kernel;
}

void DeleteKernel()
{
    delete s_Kernel;
    // With the pointer reset, a later GetKernel builds a new kernel, and a second delete does
    // nothing.
    s_Kernel = nullptr;
}
