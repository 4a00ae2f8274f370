#pragma once
#include <mutex>
#include <string>
#include <vector>

namespace plat::gfx
{

// The calls a null system and its devices were given, one line each, in
// order ("SetRenderState ZFunc LessEqual"), so tests can compare exact sequences.
class NullCallLog
{
public:
    // Records a line, formatted as printf does, while Enabled. The check is
    // inline: a device call with the record off then costs no formatting
    // call at all.
    template <class... Args> void Add(const char* format, Args... args)
    {
        if (Enabled)
            Record(format, args...);
    }
    // Loader threads create textures beside the main thread's drawing, so
    // recording and taking are serialised.
    // Hands over and forgets the lines recorded so far.
    std::vector<std::string> Take();
    const std::vector<std::string>& Lines() const { return Calls; }

    bool Enabled = true;

private:
    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::mutex Lock;
    std::vector<std::string> Calls;
};

} // namespace plat::gfx
