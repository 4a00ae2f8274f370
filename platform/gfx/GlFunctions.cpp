#include "platform/gfx/GlFunctions.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace plat::gfx
{

bool GlFunctions::Load()
{
    bool complete = true;
#define ZV_GL_LOAD_REQUIRED(name, type)                                                                      \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                        \
    complete = complete && name != nullptr;
#define ZV_GL_LOAD_OPTIONAL(name, type) name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));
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
