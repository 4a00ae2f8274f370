/*
 * Passes a fatal message to the installed handler and ends the process if the handler returns.
 */
#include "engine/kernel/FatalError.h"

#include "platform/os/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
void DefaultFatalHandler(const char* caption, const char* text)
{
    plat::os::ShowMessageBox(caption, text, plat::os::MB_ICON_ERROR);
}

std::atomic<FatalErrorHandler> s_Handler{&DefaultFatalHandler};
} // namespace

FatalErrorHandler SetFatalErrorHandler(FatalErrorHandler handler)
{
    // Null brings the default back, so FatalError never loads a null pointer. The caller gets the
    // previous handler to restore later.
    return s_Handler.exchange(handler ? handler : &DefaultFatalHandler);
}

void FatalError(const char* caption, const char* text)
{
    s_Handler.load()(caption, text);
    std::exit(1);
}

void FatalErrorWithPath(const char* message, const char* path)
{
    char line[1024];
    std::snprintf(line, sizeof line, "%s %s\n", message ? message : "", path ? path : "");
    FatalError("ERROR", line);
}
