/*
 * Fetches OpenGL function addresses and puts a counting thunk in front of each one found. Load
 * records the calling thread, then fills the members; later calls through them compare thread ids,
 * bump a shared atomic counter on a mismatch, and still go through. Load must come first, as it
 * supplies the thread id and the thunks' targets.
 */
#include "platform/gfx/GlFunctions.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace plat::gfx
{
namespace
{
std::atomic<uint64_t> g_OffThreadCalls{0};
std::atomic<std::thread::id> g_GlThread{};

// One thunk per entry point (Tag tells them apart): it counts a call from
// another thread than the one that loaded GL, then makes it.
template <typename Tag, typename F> struct Checked;
template <typename Tag, typename R, typename... A> struct Checked<Tag, R (*)(A...)>
{
    // One target per entry point: BlendColor and ClearColor have the same signature, so without
    // Tag they would share this pointer.
    static inline R (*Real)(A...) = nullptr;
    static R Call(A... a)
    {
        if (std::this_thread::get_id() != g_GlThread.load(std::memory_order_relaxed))
            g_OffThreadCalls.fetch_add(1, std::memory_order_relaxed);
        return Real(a...);
    }
};

#define ZV_GL_TAG(name, type) struct Tag##name;
ZV_GL_REQUIRED(ZV_GL_TAG)
ZV_GL_OPTIONAL(ZV_GL_TAG)
#undef ZV_GL_TAG

template <typename Tag, typename F> F Wrap(F real)
{
    // A null address stays null, so a missing function can still be detected by testing the
    // member.
    if (!real)
        return nullptr;
    Checked<Tag, F>::Real = real;
    return &Checked<Tag, F>::Call;
}
} // namespace

uint64_t CountGlCallsOffThread()
{
    return g_OffThreadCalls.load();
}

bool GlFunctions::Load()
{
    bool complete = true;
    g_GlThread = std::this_thread::get_id();
// The lookup goes on after a missing name, so the other members are still filled.
#define ZV_GL_LOAD_REQUIRED(name, type)                                                                      \
    name = Wrap<Tag##name>(reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)));                       \
    complete = complete && name != nullptr;
#define ZV_GL_LOAD_OPTIONAL(name, type)                                                                      \
    name = Wrap<Tag##name>(reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)));
    ZV_GL_REQUIRED(ZV_GL_LOAD_REQUIRED)
    ZV_GL_OPTIONAL(ZV_GL_LOAD_OPTIONAL)
#undef ZV_GL_LOAD_REQUIRED
#undef ZV_GL_LOAD_OPTIONAL
    return complete;
}

bool GlFunctions::HasExtension(const char* name) const
{
    GLint count = 0;
    GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const auto* ext = reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, GLuint(i)));
        if (ext && std::strcmp(ext, name) == 0)
            return true;
    }
    return false;
}

} // namespace plat::gfx
