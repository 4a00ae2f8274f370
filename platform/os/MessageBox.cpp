/*
 * Decides for each box whether to show it through SDL or to keep it in a list and print it to
 * stderr. The mode and the list share one lock, so boxes may come from several threads.
 */
#include "platform/os/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat::os
{
namespace
{
std::mutex s_Lock;
MessageBoxMode s_Mode = MessageBoxMode::Auto;
std::vector<SMessageBoxRecord> s_Recorded;
} // namespace

bool HasDisplay()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        return false;
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

void ShowMessageBox(const char* caption, const char* text, uint32_t flags)
{
    const char* c = caption ? caption : "";
    const char* t = text ? text : "";
    bool record;
    {
        // The lock covers the decision and the record but ends before the modal box, which would
        // otherwise hold up other callers until the user presses OK.
        std::lock_guard<std::mutex> lock(s_Lock);
        record = s_Mode == MessageBoxMode::Record || !HasDisplay();
        if (record)
            s_Recorded.push_back({c, t, flags});
    }
    if (record)
    {
        std::fprintf(stderr, "[%s] %s\n", c, t);
        return;
    }
    uint32_t sdlFlags = SDL_MESSAGEBOX_INFORMATION;
    if (flags == MB_ICON_ERROR)
        sdlFlags = SDL_MESSAGEBOX_ERROR;
    else if (flags == MB_ICON_WARNING)
        sdlFlags = SDL_MESSAGEBOX_WARNING;
    if (SDL_ShowSimpleMessageBox(sdlFlags, c, t, nullptr) != 0)
        std::fprintf(stderr, "[%s] %s\n", c, t);
}

void SetMessageBoxMode(MessageBoxMode mode)
{
    std::lock_guard<std::mutex> lock(s_Lock);
    s_Mode = mode;
}

std::vector<SMessageBoxRecord> TakeRecordedMessageBoxes()
{
    std::lock_guard<std::mutex> lock(s_Lock);
    std::vector<SMessageBoxRecord> out;
    // The swap leaves the shared list empty, so a second call returns nothing until another box is
    // recorded.
    out.swap(s_Recorded);
    return out;
}

} // namespace plat::os
