#pragma once
// Counts heap allocations while switched on. This header replaces the
// global allocation functions of the binary it is compiled into: include it
// in exactly one source of one test binary, never in the support library
// (every test would link the replacements then).
//
// Two ways in, so that every allocation is seen once:
// - operator new and new[] in all their forms are replaced here in every
//   build; they count, then take their memory from malloc or aligned_alloc
//   (and the deletes give it back with free), so a sanitizer still sees
//   every block.
// - The C allocation functions differ by build. Under AddressSanitizer the
//   sanitizer owns malloc, and a replacement malloc would have to hand out
//   memory its free does not know; the sanitizer's own allocation hook is
//   used instead, and it sees malloc, calloc, realloc, the aligned forms and
//   strdup alike. Without it, malloc, calloc, realloc and the aligned forms
//   are replaced by wrappers over glibc's __libc_ entry points, which glibc
//   exports for this use; its free takes their blocks back unchanged.
// A thread-local depth keeps the malloc behind a replaced operator new from
// being counted a second time.
//
// Decoders of outside libraries (libjpeg-turbo, FFmpeg) allocate while they
// stream; this counter does not tell callers apart, so a test that counts
// keeps those paths idle (no grid cell picture or video is streaming) and
// says so where it connects them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_COUNT_WITH_SANITIZER_HOOK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_COUNT_WITH_SANITIZER_HOOK 1
#endif
#endif

#if defined(ZV_COUNT_WITH_SANITIZER_HOOK)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#else
#include <execinfo.h>
#include <unistd.h>
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
#endif

namespace zvtest::allocs
{

inline std::atomic<bool> g_Counting{false};
inline std::atomic<uint64_t> g_Count{0};
inline std::atomic<uint64_t> g_Bytes{0};
// The stacks of the first few counted allocations go to stderr, so a
// failing run names the code that allocated.
inline std::atomic<uint32_t> g_StacksLeft{0};
inline thread_local int t_Depth = 0;

inline void PrintStack()
{
#if defined(ZV_COUNT_WITH_SANITIZER_HOOK)
    __sanitizer_print_stack_trace();
#else
    void* frames[32];
    const int n = backtrace(frames, 32);
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
#endif
}

inline void Note(size_t size)
{
    if (!g_Counting.load(std::memory_order_relaxed) || t_Depth > 0)
        return;
    g_Count.fetch_add(1, std::memory_order_relaxed);
    g_Bytes.fetch_add(size, std::memory_order_relaxed);
    uint32_t left = g_StacksLeft.load(std::memory_order_relaxed);
    while (left > 0 && !g_StacksLeft.compare_exchange_weak(left, left - 1))
    {
    }
    if (left > 0)
    {
        ++t_Depth; // printing may allocate
        std::fprintf(stderr, "counted allocation of %zu bytes:\n", size);
        PrintStack();
        --t_Depth;
    }
}

#if defined(ZV_COUNT_WITH_SANITIZER_HOOK)
inline void OnSanitizerMalloc(const volatile void*, size_t size)
{
    Note(size);
}
inline void OnSanitizerFree(const volatile void*) {}
#endif

// What was counted between Start and Stop.
struct SCounted
{
    uint64_t Allocations = 0;
    uint64_t Bytes = 0;
};

// Counting from now on, on every thread; the first `stacks` counted
// allocations print where they came from.
inline void Start(uint32_t stacks = 4)
{
#if defined(ZV_COUNT_WITH_SANITIZER_HOOK)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(&OnSanitizerMalloc, &OnSanitizerFree);
    (void)installed;
#else
    // The first backtrace loads the unwinder, which allocates.
    static const bool warmed = []
    {
        void* frame[1];
        return backtrace(frame, 1) >= 0;
    }();
    (void)warmed;
#endif
    g_Count = 0;
    g_Bytes = 0;
    g_StacksLeft = stacks;
    g_Counting = true;
}

inline SCounted Stop()
{
    g_Counting = false;
    return {g_Count.load(), g_Bytes.load()};
}

inline void* New(size_t size)
{
    Note(size);
    ++t_Depth;
    void* p = std::malloc(size ? size : 1);
    --t_Depth;
    if (!p)
        throw std::bad_alloc();
    return p;
}

inline void* NewAligned(size_t size, std::align_val_t alignment)
{
    Note(size);
    const size_t align = size_t(alignment) < sizeof(void*) ? sizeof(void*) : size_t(alignment);
    ++t_Depth;
    void* p = nullptr;
    const int failed = posix_memalign(&p, align, size ? size : 1);
    --t_Depth;
    if (failed)
        throw std::bad_alloc();
    return p;
}

} // namespace zvtest::allocs

// clang-format off
void* operator new(size_t n) { return zvtest::allocs::New(n); }
void* operator new[](size_t n) { return zvtest::allocs::New(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { try { return zvtest::allocs::New(n); } catch (...) { return nullptr; } }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { try { return zvtest::allocs::New(n); } catch (...) { return nullptr; } }
void* operator new(size_t n, std::align_val_t a) { return zvtest::allocs::NewAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return zvtest::allocs::NewAligned(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { try { return zvtest::allocs::NewAligned(n, a); } catch (...) { return nullptr; } }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { try { return zvtest::allocs::NewAligned(n, a); } catch (...) { return nullptr; } }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
// clang-format on

#if !defined(ZV_COUNT_WITH_SANITIZER_HOOK)
extern "C"
{
    void* malloc(size_t n)
    {
        zvtest::allocs::Note(n);
        return __libc_malloc(n);
    }
    void* calloc(size_t count, size_t n)
    {
        zvtest::allocs::Note(count * n);
        return __libc_calloc(count, n);
    }
    void* realloc(void* p, size_t n)
    {
        zvtest::allocs::Note(n);
        return __libc_realloc(p, n);
    }
    void* aligned_alloc(size_t alignment, size_t n)
    {
        zvtest::allocs::Note(n);
        return __libc_memalign(alignment, n);
    }
    void* memalign(size_t alignment, size_t n)
    {
        zvtest::allocs::Note(n);
        return __libc_memalign(alignment, n);
    }
    int posix_memalign(void** out, size_t alignment, size_t n)
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        zvtest::allocs::Note(n);
        void* p = __libc_memalign(alignment, n);
        if (!p)
            return 12; // ENOMEM
        *out = p;
        return 0;
    }
}
#endif
